/*
 * Maps single bytes of Windows code pages, named tables and font encodings to Unicode code points
 * and back by scanning the descriptor tables. Each table's entries end at byte 0, and a value of 0
 * means no mapping, so byte 0 is never mapped and 0 is returned for none. Where several entries or
 * tables match, an exact entry beats the first inexact one. font_char_to_unicode caches font
 * readings per thread, keyed by its arguments.
 */
#include "common/core/q_codepage.h"

#include <array>
#include <bitset>
#include <vector>

#include "common/core/q_codepage_tables.h"
#include "common/core/q_string.h"

namespace q_lib2 {

using codepage_data::cp_descriptor;
using codepage_data::cp_entry;
using codepage_data::descriptor_count;
using codepage_data::descriptors;

namespace {

// RTF \fcharset -> Windows code page, ended by (-1, -1).
const int charset_table[][2] = {
    {0, 1252},  {2, 42},     {128, 932},  {129, 949},  {130, 1361}, {134, 936},
    {136, 950}, {161, 1253}, {162, 1254}, {163, 1258}, {177, 1255}, {178, 1256},
    {186, 1257}, {204, 1251}, {222, 874}, {238, 1250}, {-1, -1},
};

// A byte's reading in one table: the first exact entry, else the first entry, else 0.
struct reading {
    uint32_t value = 0;
    bool exact = false;
};

reading read_table(const cp_entry* e, uint8_t byte) {
    reading first;
    for (; e->byte != 0; ++e) {
        if (e->byte != byte) continue;
        if (e->exact) return {e->value, true};
        // An inexact entry whose value is 0 is not taken as the first.
        if (first.value == 0) first.value = e->value;
    }
    return first;
}

bool same(const char* a, const std::string& b) { return a != nullptr && b == a; }

}  // namespace

// An unlisted charset gives -1.
int codepage_from_charset(int charset) {
    for (const auto& pair : charset_table) {
        if (pair[0] == -1) break;
        if (pair[0] == charset) return pair[1];
    }
    return -1;
}

uint32_t codepage_to_unicode(int codepage, uint8_t byte) {
    for (std::size_t i = 0; i < descriptor_count; ++i) {
        const cp_descriptor& d = descriptors[i];
        // Only the first code-page table with that number is read, and an inexact reading is
        // returned as it is.
        if (d.kind == codepage_data::kind_codepage && d.codepage == codepage) return read_table(d.entries, byte).value;
    }
    return 0;
}

uint32_t named_table_char_to_unicode(const std::string& table_name, uint8_t byte) {
    // Names are compared in lower case, so only tables stored under lower-case names can match.
    const std::string name = to_lower(table_name);
    uint32_t result = 0;
    for (std::size_t i = 0; i < descriptor_count; ++i) {
        const cp_descriptor& d = descriptors[i];
        if (name != d.table) continue;
        reading r = read_table(d.entries, byte);
        // An exact reading in any table of the name wins; otherwise the first non-zero reading
        // among them is returned.
        if (r.exact) return r.value;
        if (result == 0) result = r.value;
    }
    return result;
}

// Gives the first exact byte in any table of the name, else the first inexact one. It returns
// false, with byte 0, when no entry has the code point.
bool named_table_unicode_to_char(const std::string& table_name, uint32_t code_point, uint8_t& byte, bool& exact) {
    const std::string name = to_lower(table_name);
    byte = 0;
    exact = false;
    for (std::size_t i = 0; i < descriptor_count; ++i) {
        const cp_descriptor& d = descriptors[i];
        if (name != d.table) continue;
        for (const cp_entry* e = d.entries; e->byte != 0; ++e) {
            if (e->value != code_point) continue;
            if (e->exact) {
                byte = e->byte;
                exact = true;
                return true;
            }
            if (byte == 0) byte = e->byte;
        }
    }
    return byte != 0;
}

namespace {

uint32_t read_font_char(int kind, const std::string& font_name, uint8_t byte, bool fallback) {
    const std::string name = to_lower(font_name);
    // Kind 0 asks for the Mac kind.
    const int wanted = kind == 0 ? codepage_data::kind_mac : kind;
    uint32_t result = 0;
    int found_kind = 0;  // the kind of the table whose exact entry gave the result
    for (std::size_t i = 0; i < descriptor_count; ++i) {
        const cp_descriptor& d = descriptors[i];
        if (!same(d.font, name)) continue;
        reading r = read_table(d.entries, byte);
        // The font's first table with a non-zero reading gives the result. A later exact reading
        // in a table of the wanted kind replaces it, unless the result already came from an exact
        // entry of that kind.
        if (result == 0) {
            if (r.value == 0) continue;
            result = r.value;
            if (r.exact) found_kind = d.kind;
        } else if (found_kind != wanted && d.kind == wanted && r.exact) {
            // A table of the wanted kind overrides an earlier reading of another kind.
            result = r.value;
            found_kind = d.kind;
        }
    }
    // Only when the font's tables give nothing and fallback is set are the fontless tables of the
    // wanted kind read: exact first, else the first non-zero.
    if (result != 0 || !fallback) return result;
    for (std::size_t i = 0; i < descriptor_count; ++i) {
        const cp_descriptor& d = descriptors[i];
        if (d.font != nullptr || d.kind != wanted) continue;
        reading r = read_table(d.entries, byte);
        if (r.exact) return r.value;
        if (result == 0) result = r.value;
    }
    return result;
}

// A reading depends on its arguments alone, and text reads a few fonts many times: each
// thread keeps the readings of its last few fonts.
struct font_readings {
    int kind;
    bool fallback;
    std::string name;
    std::array<uint32_t, 256> values;
    std::bitset<256> known;
};

const std::size_t kFontReadingsKept = 16;

}  // namespace

uint32_t font_char_to_unicode(int kind, const std::string& font_name, uint8_t byte, bool fallback) {
    // Keeps up to 16 fonts per thread, and a new font evicts the one added earliest, since a hit
    // does not move its entry. The name is kept as given, so names differing only in case take
    // separate entries though they read alike.
    thread_local std::vector<font_readings> kept;
    font_readings* font = nullptr;
    for (font_readings& f : kept)
        if (f.kind == kind && f.fallback == fallback && f.name == font_name) {
            font = &f;
            break;
        }
    if (font == nullptr) {
        if (kept.size() >= kFontReadingsKept) kept.erase(kept.begin());
        kept.push_back(font_readings{kind, fallback, font_name, {}, {}});
        // The pointer stays valid because kept is not changed again before it is used.
        font = &kept.back();
    }
    // Each byte is read once per entry and then served from values.
    if (!font->known[byte]) {
        font->values[byte] = read_font_char(kind, font_name, byte, fallback);
        font->known[byte] = true;
    }
    return font->values[byte];
}

// Looks only at font tables of the Mac, symbol and math kinds. The first exact entry anywhere
// returns at once; otherwise the first table with an inexact entry gives the font and byte. An
// empty name and byte 0 mean no font has the code point.
void find_codepage_for_unicode(uint32_t code_point, std::string& font_name, uint8_t& byte) {
    font_name.clear();
    byte = 0;
    for (std::size_t i = 0; i < descriptor_count; ++i) {
        const cp_descriptor& d = descriptors[i];
        if (d.font == nullptr) continue;
        if (d.kind != codepage_data::kind_mac && d.kind != codepage_data::kind_symbol &&
            d.kind != codepage_data::kind_math)
            continue;
        uint8_t inexact = 0;
        for (const cp_entry* e = d.entries; e->byte != 0; ++e) {
            if (e->value != code_point) continue;
            if (e->exact) {
                font_name = d.font;
                byte = e->byte;
                return;
            }
            if (inexact == 0) inexact = e->byte;
        }
        if (inexact != 0 && byte == 0) {
            font_name = d.font;
            byte = inexact;
        }
    }
}

}  // namespace q_lib2
