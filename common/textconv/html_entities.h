// The HTML tables the converters and exporters share: character entities with their output
// flags, the block-level element names and the colour names, with the lookups over them.
#pragma once

#include <cstdint>
#include <string>

namespace q_parse {

struct html_entity {
    const char* name;  // without "&" and ";"; null ends the table
    int32_t code;
    uint8_t writes_name;  // XHTML writers write the character as a named reference
    uint8_t plain;        // the character shows as plain text (else it goes into math markup)
};

struct html_color {
    const char* name;  // lower case; null ends the table
    const char* value;  // "#rrggbb"
};

extern const html_entity html_entity_table[];
extern const char* const html_block_elements[];
extern const html_color html_color_table[];

bool entity_writes_name(int code);
bool entity_is_plain(int code);
// The code point an entity reference ("&amp;", "amp", "#169", "&#x20ac;") denotes, or -1.
int entity_to_code(const std::string& text);
// "&name;" when named and the table has the code point, else "&#code;".
std::string code_to_entity(int code, bool named);
bool is_block_element(const std::string& tag);
// 0x00BBGGRR of a colour name or "#rrggbb"; 0 for anything else. An empty text reads fallback.
int color_value(const std::string& text, const std::string& fallback);

}  // namespace q_parse
