// String utilities for 8-bit (std::string) and wide (std::wstring) text: comparison, character
// classes, case, 1-based searching (0 = not found), replacing, trimming, hex data and the bridge
// between 8-bit and wide text. Character classes and case are ASCII only, whatever the locale.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "common/core/CountedPtr.h"

namespace q_lib2 {

// Orderings of keyed maps: -1, 0 or 1; characters compared signed after lower-casing.
int stricmp(const char* a, const char* b);
int wcsicmp(const wchar_t* a, const wchar_t* b);
int wcsnicmp(const wchar_t* a, const wchar_t* b, size_t n);

// True when every character is in the class or is one of its extras; true for "".
bool is_alnum(const std::string& s);  // letters, digits, space, '-'
bool is_alnum(const std::wstring& s);
bool is_alpha(const std::string& s);  // letters, space
bool is_alpha(const std::wstring& s);
bool is_lower(const std::string& s);  // lower-case letters, space
bool is_lower(const std::wstring& s);
bool is_upper(const std::string& s);  // upper-case letters, space
bool is_upper(const std::wstring& s);
bool is_punct(const std::string& s);
bool is_punct(const std::wstring& s);
bool is_space(const std::string& s);
bool is_space(const std::wstring& s);
bool is_xdigit(const std::string& s);
bool is_xdigit(const std::wstring& s);
bool is_digits(const std::string& s);  // digits and '-'
bool is_digits(const std::wstring& s);

std::string to_lower(const std::string& s);
std::wstring to_lower(const std::wstring& s);
std::string to_upper(const std::string& s);
std::wstring to_upper(const std::wstring& s);

// Searches: 1-based positions, 0 for none; a start of 0 counts as 1.
unsigned find(const std::string& s, const std::string& what, unsigned start = 1, bool ignoreCase = false);
unsigned find(const std::wstring& s, const std::wstring& what, unsigned start = 1, bool ignoreCase = false);
unsigned find_char(const std::string& s, char c, unsigned start = 1, bool ignoreCase = false);
unsigned find_char(const std::wstring& s, wchar_t c, unsigned start = 1, bool ignoreCase = false);
// Last occurrence beginning at or before start; 0 or beyond the length means the end.
unsigned rfind(const std::string& s, const std::string& what, unsigned start = 0, bool ignoreCase = false);
unsigned rfind(const std::wstring& s, const std::wstring& what, unsigned start = 0, bool ignoreCase = false);
unsigned rfind_char(const std::string& s, char c, unsigned start = 0, bool ignoreCase = false);
unsigned rfind_char(const std::wstring& s, wchar_t c, unsigned start = 0, bool ignoreCase = false);
// Smallest position of any item, each sought case-insensitively from position 1.
unsigned find_any(const std::string& s, const std::vector<std::string>& list);
unsigned find_any(const std::wstring& s, const std::vector<std::wstring>& list);
// An occurrence of what that is not the end of an occurrence of longer (which ends with what).
unsigned find_not_within(const std::string& s, const std::string& what, const std::string& longer,
                         unsigned start = 1, bool ignoreCase = false);
unsigned find_not_within(const std::wstring& s, const std::wstring& what, const std::wstring& longer,
                         unsigned start = 1, bool ignoreCase = false);
// An occurrence of what at which longer does not begin (case-sensitive).
unsigned find_not_starting(const std::string& s, const std::string& what, const std::string& longer,
                           unsigned start = 1);
unsigned find_not_starting(const std::wstring& s, const std::wstring& what, const std::wstring& longer,
                           unsigned start = 1);

// Replacing scans left to right and never rescans inserted text. An empty search text replaces
// nothing.
std::string replace_all(const std::string& s, const std::string& what, const std::string& with,
                        bool ignoreCase = false);
std::wstring replace_all(const std::wstring& s, const std::wstring& what, const std::wstring& with,
                         bool ignoreCase = false);
std::string replace_char(const std::string& s, char c, char r, bool ignoreCase = false);
std::wstring replace_char(const std::wstring& s, wchar_t c, wchar_t r, bool ignoreCase = false);
std::string replace_all_not_within(const std::string& s, const std::string& what, const std::string& longer,
                                   const std::string& with, bool ignoreCase = false);
std::wstring replace_all_not_within(const std::wstring& s, const std::wstring& what,
                                    const std::wstring& longer, const std::wstring& with,
                                    bool ignoreCase = false);
std::string replace_all_not_starting(const std::string& s, const std::string& what, const std::string& longer,
                                     const std::string& with);
std::wstring replace_all_not_starting(const std::wstring& s, const std::wstring& what,
                                      const std::wstring& longer, const std::wstring& with);

std::string trim_left(const std::string& s);
std::wstring trim_left(const std::wstring& s);
std::string trim_right(const std::string& s);
std::wstring trim_right(const std::wstring& s);
// The wide trim also removes no-break spaces (160) at both ends.
std::string trim(const std::string& s);
std::wstring trim(const std::wstring& s);
// trim of the part before the first NUL.
std::string trim_cut(const std::string& s);
std::wstring trim_cut(const std::wstring& s);

std::string cut_at_nul(const std::string& s);
std::wstring cut_at_nul(const std::wstring& s);
std::string reverse(const std::string& s);
std::wstring reverse(const std::wstring& s);

// Two upper-case hex digits per byte; with lineBreaks CR LF after every 50th byte.
void hex_encode(std::string& out, const void* bytes, long count, bool lineBreaks);
void hex_encode_string(std::string& out, const std::string& bytes, bool lineBreaks);
// size: capacity in, bytes decoded out. Non-hex characters count as nibble 0.
void hex_decode(void* buffer, long& size, const std::string& hex);
void hex_decode_string(std::string& out, const std::string& hex);
std::string hex_decode_string(const std::string& hex);

// 8-bit text is Windows-1252. The text is composed canonically first; a character (or one with
// combining marks) without an 8-bit form becomes one '?', and replaced tells whether one did.
std::string narrow(const std::wstring& s);
std::string narrow(const std::wstring& s, bool& replaced);
// mode 0 reads Windows-1252 explicitly, any other mode the 8-bit encoding (the same one).
std::wstring& widen(std::wstring& out, const std::string& s, int mode = 2);
std::wstring widen(const std::string& s, int mode = 2);
// Each byte as the character of the same value, no conversion.
std::wstring widen_bytes(const std::string& s);

// Reads key=value&key=value: both sides URL-decoded, a later key wins, pieces without '=' are
// skipped. The map is emptied first.
void parse_query_string(std::map<std::string, CountedPtr<std::string>>& out, const std::string& text);
void parse_query_string(std::map<std::string, std::string>& out, const std::string& text);

}  // namespace q_lib2
