// Code-page tables: RTF character sets and symbol fonts to Unicode, and back.
#pragma once

#include <cstdint>
#include <string>

namespace q_lib2 {

// The Windows code page of an RTF \fcharset number, or -1.
int codepage_from_charset(int charset);

// The code point of a byte in a numbered code page; 0 when none.
uint32_t codepage_to_unicode(int codepage, uint8_t byte);

// The code point of a byte in a font's own table (kind 1 Windows, 2 Mac, 3 Symbol, 4 other
// fonts; 0 means 2); with fallback, a font without a reading is read in the fontless tables of
// the kind. 0 when none.
uint32_t font_char_to_unicode(int kind, const std::string& font_name, uint8_t byte, bool fallback);

// The code point of a byte in the tables of that name (case-insensitive); 0 when none.
uint32_t named_table_char_to_unicode(const std::string& table_name, uint8_t byte);

// The byte of a code point in the tables of that name (case-insensitive): a byte whose exact
// reading it is first, else one of whose alternative readings; false when none holds it.
bool named_table_unicode_to_char(const std::string& table_name, uint32_t code_point, uint8_t& byte, bool& exact);

// A font and byte that show the code point; an empty name and byte 0 when no font has it.
void find_codepage_for_unicode(uint32_t code_point, std::string& font_name, uint8_t& byte);

}  // namespace q_lib2
