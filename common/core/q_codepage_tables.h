// Layout of the constant character tables (generated into q_codepage_tables.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace q_lib2::codepage_data {

// One reading of a byte. A table ends with an entry whose byte is 0.
struct cp_entry {
    uint8_t byte;
    uint32_t value;
    bool exact;  // the preferred reading; the others are used only when no exact one exists
};

// Table kinds.
enum : int {
    kind_windows = 1,   // Windows-1252
    kind_mac = 2,       // Mac OS Roman
    kind_symbol = 3,    // the Symbol font
    kind_math = 4,      // other symbol and mathematics fonts
    kind_codepage = 5,  // a numbered code page
};

struct cp_descriptor {
    const char* font;   // lower-case font name, or null
    const char* table;  // lower-case table name
    int kind;
    const cp_entry* entries;
    int32_t codepage;   // -1 when the table is not a numbered code page
};

// Every lookup walks this list from the start: its order is part of the behaviour.
extern const cp_descriptor descriptors[];
extern const std::size_t descriptor_count;

}  // namespace q_lib2::codepage_data
