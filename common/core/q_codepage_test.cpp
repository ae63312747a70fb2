#include "common/core/q_codepage.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <optional>

using namespace q_lib2;

namespace {

// What glibc's iconv reads for one byte of an encoding, or nothing.
std::optional<uint32_t> iconv_byte(const char* encoding, uint8_t b) {
    iconv_t cd = iconv_open("UTF-32LE", encoding);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    char in[1] = {static_cast<char>(b)};
    unsigned char out[16] = {};
    char* ip = in;
    char* op = reinterpret_cast<char*>(out);
    size_t il = 1, ol = sizeof out;
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    // Code pages with combining marks hold a base letter back until the final flush.
    if (r != static_cast<size_t>(-1)) r = iconv(cd, nullptr, nullptr, &op, &ol);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1) || il != 0 || sizeof out - ol != 4) return std::nullopt;
    return uint32_t(out[0]) | uint32_t(out[1]) << 8 | uint32_t(out[2]) << 16 | uint32_t(out[3]) << 24;
}

}  // namespace

TEST(Codepage, CharsetTable) {
    const int cases[][2] = {{0, 1252}, {2, 42},  {128, 932}, {136, 950}, {238, 1250},
                            {204, 1251}, {1, -1}, {-1, -1},   {255, -1}};
    for (const auto& c : cases) EXPECT_EQ(codepage_from_charset(c[0]), c[1]) << c[0];
}

TEST(Codepage, CodepageReadings) {
    struct {
        int cp;
        uint8_t byte;
        uint32_t want;
    } cases[] = {
        {1252, 128, 0x20AC}, {1250, 138, 0x0160}, {37, 193, 0x0041},
        {1252, 150, 0x2013},  // the exact entry wins over the U+2212 alternative
        {1252, 61, 0x003D},   {1252, 0x81, 0},    // undefined in Windows-1252
        {37, 37, 0},          // EBCDIC line feed: controls are left out
        {42, 97, 0x03B1},     // the Symbol table
        {1006, 0xA1, 0x06F0}, {932, 0x41, 0},     // no table for double-byte pages
        {1252, 31, 0},
        {1255, 0xE0, 0x05D0}, {1255, 0xFA, 0x05EA},  // Hebrew letters
        {1258, 0x41, 0x0041}, {1258, 0xC3, 0x0102},  // Vietnamese: ASCII letters and A with breve
        {1258, 0xCC, 0x0300},                         // a combining mark stands for itself
    };
    for (const auto& c : cases) EXPECT_EQ(codepage_to_unicode(c.cp, c.byte), c.want) << c.cp << "/" << int(c.byte);
}

// Every byte of every numbered code page agrees with glibc, except where the tables
// deliberately differ.
TEST(Codepage, NumberedPagesMatchIconv) {
    const struct {
        int cp;
        const char* name;
    } pages[] = {{37, "IBM037"},   {424, "IBM424"},   {437, "IBM437"},   {500, "IBM500"},   {737, "CP737"},
                 {775, "CP775"},   {850, "IBM850"},   {852, "IBM852"},   {855, "IBM855"},   {856, "IBM856"},
                 {857, "IBM857"},  {860, "IBM860"},   {861, "IBM861"},   {862, "IBM862"},   {863, "IBM863"},
                 {864, "IBM864"},  {865, "IBM865"},   {866, "IBM866"},   {869, "IBM869"},   {874, "CP874"},
                 {875, "IBM875"},  {1026, "IBM1026"}, {1250, "CP1250"},  {1251, "CP1251"},  {1252, "CP1252"},
                 {1253, "CP1253"}, {1254, "CP1254"},  {1255, "CP1255"},  {1256, "CP1256"},  {1257, "CP1257"},
                 {1258, "CP1258"}};
    for (const auto& p : pages) {
        for (int b = 32; b < 256; ++b) {
            auto u = iconv_byte(p.name, uint8_t(b));
            uint32_t want = (u && *u >= 32) ? *u : 0;
            EXPECT_EQ(codepage_to_unicode(p.cp, uint8_t(b)), want) << p.name << " byte " << b;
        }
    }
}

// The program's 8-bit question text is Mac OS Roman as the Mac reads it today: what the editor
// shows for a byte is what every reader of the stored byte gives (0xDB was the currency sign
// once; typed and shown, it is the euro sign).
TEST(Codepage, MacRomanAsTheEditorShowsIt) {
    for (int b = 32; b < 256; ++b) {
        uint32_t got = named_table_char_to_unicode("MacStd", uint8_t(b));
        if (b == 240) EXPECT_EQ(got, 0u);  // Apple's logo: no entry
        else EXPECT_EQ(got, iconv_byte("MACINTOSH", uint8_t(b)).value_or(0)) << b;
    }
    EXPECT_EQ(named_table_char_to_unicode("macstd", 219), 0x20ACu);
    EXPECT_EQ(font_char_to_unicode(2, "Times New Roman", 219, false), 0x20ACu);
    EXPECT_EQ(named_table_char_to_unicode("macstd", 189), 0x03A9u);
    // Reverse readings: an exact one, an alternative one, none.
    uint8_t byte = 0;
    bool exact = false;
    EXPECT_TRUE(named_table_unicode_to_char("macstd", 0x20AC, byte, exact));
    EXPECT_EQ(byte, 219);
    EXPECT_TRUE(exact);
    EXPECT_TRUE(named_table_unicode_to_char("MacStd", 0x2126, byte, exact));  // the ohm sign
    EXPECT_EQ(byte, 189);
    EXPECT_FALSE(exact);
    EXPECT_TRUE(named_table_unicode_to_char("symbol", 0x2215, byte, exact));  // the second exact reading
    EXPECT_EQ(byte, 164);
    EXPECT_TRUE(exact);
    EXPECT_FALSE(named_table_unicode_to_char("macstd", 0x00A4, byte, exact));
    EXPECT_FALSE(named_table_unicode_to_char("nosuchtable", 0x41, byte, exact));
}

TEST(Codepage, FontReadings) {
    struct {
        int kind;
        const char* font;
        uint8_t byte;
        bool fallback;
        uint32_t want;
    } cases[] = {
        {3, "Symbol", 97, false, 0x03B1},
        {2, "Times New Roman", 128, false, 0x00C4},  // Mac OS Roman answers the Mac kind
        {0, "Times New Roman", 128, false, 0x00C4},  // kind 0 means Mac
        {1, "Times New Roman", 128, false, 0x20AC},
        {2, "Times New Roman", 240, false, 0x00F0},  // not in Mac OS Roman: Windows-1252 stays
        {2, "No Such Font", 128, true, 0x00C4},
        {1, "No Such Font", 128, true, 0x20AC},
        {2, "No Such Font", 128, false, 0},
        {3, "SYMBOL", 45, false, 0x2212},            // the minus sign over the en dash alternative
        {3, "MT Symbol", 87, false, 0x03A9},
        {4, "qhnspecl", 200, false, 0xFFFF},
        {4, "qhnspecl", 31, false, 0},
        {4, "MT Extra", 65, false, 0x2259},
        {4, "Euclid Fraktur", 'R', false, 0x211C},   // letters the Fraktur block leaves out
        {4, "Euclid Math Two", 'Z', false, 0x2124},
    };
    for (const auto& c : cases)
        EXPECT_EQ(font_char_to_unicode(c.kind, c.font, c.byte, c.fallback), c.want) << c.font << " " << int(c.byte);
}

TEST(Codepage, NamedTables) {
    EXPECT_EQ(named_table_char_to_unicode("MTEXTRA", 65), 0x2259u);
    EXPECT_EQ(named_table_char_to_unicode("mtextra", 97), 0x21A6u);
    EXPECT_EQ(named_table_char_to_unicode("symbol", 164), 0x2044u);  // first of two exact readings
    EXPECT_EQ(named_table_char_to_unicode("winallbasiccodepages", 61), 0x3Du);
    EXPECT_EQ(named_table_char_to_unicode("texcmsymbol", 0x31), 0x221Eu);
    EXPECT_EQ(named_table_char_to_unicode("nosuchtable", 65), 0u);
}

TEST(Codepage, FindFontForCodePoint) {
    struct {
        uint32_t cp;
        const char* font;
        int byte;
    } cases[] = {
        {0x03B1, "symbol", 97},
        {0x00E9, "times new roman", 142},  // its Mac OS Roman byte
        {0x2126, "times new roman", 189},  // an alternative reading of the Omega byte
        {0x03A9, "times new roman", 189},
        {0x2212, "symbol", 45},
        {0x2013, "times new roman", 208},
        {0x2215, "symbol", 164},           // the second exact reading of a byte
        {0x2259, "mt extra", 65},
        {0x1D538, "euclid math two", 65},  // a font after Symbol in the list
        {0x10FFFF, "", 0},
    };
    for (const auto& c : cases) {
        std::string font = "stale";
        uint8_t byte = 99;
        find_codepage_for_unicode(c.cp, font, byte);
        EXPECT_EQ(font, c.font) << std::hex << c.cp;
        EXPECT_EQ(byte, c.byte) << std::hex << c.cp;
    }
}
