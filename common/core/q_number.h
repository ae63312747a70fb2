// Number text for 8-bit and wide strings, independent of the process locale. Readers are
// lenient: they take the longest prefix that looks like a number and report how many characters
// they took. Character 150 (the Windows-1252 en dash) is a typographic minus sign.
//
// Writers produce either string type: int_to_string(5) gives a std::string,
// int_to_string<std::wstring>(5) a wide string.
#pragma once

#include <cstdint>
#include <string>

namespace q_lib2 {

int32_t string_to_int(const std::string& text);
int32_t string_to_int(const std::wstring& text);
int32_t string_to_int(const std::string& text, unsigned& used);
int32_t string_to_int(const std::wstring& text, unsigned& used);

// With checkExponent an exponent outside -307..308 throws q_x_exponent; without it the result is
// 0 with 0 characters taken.
double string_to_double(const std::string& text);
double string_to_double(const std::wstring& text);
double string_to_double(const std::string& text, unsigned& used, bool checkExponent = false);
double string_to_double(const std::wstring& text, unsigned& used, bool checkExponent = false);

// Decimal digits; padded in front with blanks to width and cut to width when width is not 0;
// dash writes every '-' as character 150.
template <typename S = std::string>
S int_to_string(int32_t value, unsigned width = 0, bool dash = false);

// Fixed notation with `places` decimals (rounded halves away from zero; a negative count writes
// every fraction digit made), or e-notation when scientific is set or the value is above
// 9999999999.
template <typename S = std::string>
S double_to_string(double value, int32_t places, bool scientific = false, bool dash = false);

// Upper-case hex digits, zero-padded to width; a longer text keeps its last width digits.
template <typename S = std::string>
S to_hex(uint32_t value, unsigned width = 0);

// Hex digits from the last character back; any other character counts as a zero digit.
uint32_t hex_to_int(const std::string& text);
uint32_t hex_to_int(const std::wstring& text);

extern template std::string int_to_string<std::string>(int32_t, unsigned, bool);
extern template std::wstring int_to_string<std::wstring>(int32_t, unsigned, bool);
extern template std::string double_to_string<std::string>(double, int32_t, bool, bool);
extern template std::wstring double_to_string<std::wstring>(double, int32_t, bool, bool);
extern template std::string to_hex<std::string>(uint32_t, unsigned);
extern template std::wstring to_hex<std::wstring>(uint32_t, unsigned);

}  // namespace q_lib2
