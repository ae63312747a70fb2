// Small fixed text formats: Roman numerals, the escapings of name=value&name=value parameter
// strings, C backslash escapes, the leaf of a path, and splitting at a separator.
#pragma once

#include <string>
#include <vector>

namespace q_lib2 {

// Upper-case numeral, additive (IIII) or subtractive (IV); a value below 1 gives its decimal
// text. roman_numeral<std::wstring>(...) gives wide text.
template <typename S = std::string>
S roman_numeral(int value, bool subtractive);

// Full percent-encoding: letters and digits stay, a blank becomes '+' (or %20), every other
// byte %XX.
std::string url_encode(const std::string& text, bool spacesAsPercent = false);

// Parameter-string escaping: '&', '+', '=' and '%' as %XX, a blank as '+', control characters
// and characters 127 to 255 as %XX; everything else unchanged. Decoded by url_decode.
std::string escape_query_delimiters(const std::string& text);
std::wstring url_encode(const std::wstring& text);

// '+' is a blank; '%' and the next two characters (fewer at the end) are the character of that
// hex value; the wide form makes one character (0 to 255) per escape.
std::string url_decode(const std::string& text);
std::wstring url_decode(const std::wstring& text);

// \\ \0 \t \n \xHH; before any other character the backslash is dropped.
std::string unescape_c(const std::string& text);

// The text after the last ':', '\' or '/'.
std::string path_leaf(const std::string& path);

// Pieces between occurrences of the separator (matched without regard to case); inner and
// leading empty pieces stay, one trailing empty piece is dropped. An empty separator gives the
// whole text as one piece.
void split(const std::string& text, const std::string& separator, std::vector<std::string>& out);
void split(const std::wstring& text, const std::wstring& separator, std::vector<std::wstring>& out);

extern template std::string roman_numeral<std::string>(int, bool);
extern template std::wstring roman_numeral<std::wstring>(int, bool);

}  // namespace q_lib2
