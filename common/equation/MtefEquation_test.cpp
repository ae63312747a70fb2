/*
 * Builds MTEF byte sequences with the Bytes helper and checks the model that ReadHeader produces:
 * header fields, value encodings, each object kind and its option bits, definitions and the
 * lookups through them, old-version tag packing, the nesting limit, and the exceptions on cut or
 * altered data. Several tests reuse one MtefEquation across reads, which also checks that each
 * read starts from an empty model.
 */
#include "common/equation/MtefEquation.h"

#include <gtest/gtest.h>

#include <random>

#include "common/core/q_exception.h"
#include "common/equation/MtefTestBytes.h"

using mtef_test::Bytes;

namespace {

// Header of version 5 data as new equations carry it.
Bytes V5() { return Bytes{}.b({5, 1, 1, 4, 0}).str("QHEE4").b({0}); }

// Dereferences element k of a 1-based record list; the caller must know k is in range.
MtefRecord& At(MtefRecordList& list, uint32_t k) { return *list[k]; }

}  // namespace

// The two ends close the line and then end the top-level list; the header fields must match the
// version 5 bytes of V5.
TEST(MtefEquation, ReadsVersion5LineWithOneCharacter) {
    MtefEquation eq;
    const Bytes data = V5().line().chr(3, 'x').end().end();
    ASSERT_TRUE(eq.ReadHeader(data.s));
    EXPECT_EQ(eq.version, 5);
    EXPECT_EQ(eq.platform, 1);
    EXPECT_EQ(eq.product, 1);
    EXPECT_EQ(eq.product_version, 4);
    EXPECT_EQ(eq.product_subversion, 0);
    EXPECT_EQ(eq.application_key, "QHEE4");
    ASSERT_EQ(eq.records.high, 1u);
    MtefRecord& line = At(eq.records, 1);
    EXPECT_EQ(line.type, kMtefLine);
    ASSERT_EQ(line.objects.high, 1u);
    EXPECT_EQ(At(line.objects, 1).type, kMtefChar);
    EXPECT_EQ(At(line.objects, 1).typeface, 3);
    EXPECT_EQ(At(line.objects, 1).mtcode, 'x');
}

// Reset runs before the version byte is judged, so each refused version returns false and the line
// read first is gone. Empty data throws on the version byte itself.
TEST(MtefEquation, RefusesUnknownVersionsAndDiscardsEarlierContent) {
    MtefEquation eq;
    ASSERT_TRUE(eq.ReadHeader(V5().line().chr(3, 'x').end().end().s));
    for (int v : {0, 6, 7, 100, 102, 255}) {
        EXPECT_FALSE(eq.ReadHeader(Bytes{}.b({static_cast<uint8_t>(v), 1, 2, 3}).s)) << v;
        EXPECT_EQ(eq.records.high, 0u);
        EXPECT_EQ(eq.records.count, 0u);
    }
    EXPECT_THROW(eq.ReadHeader(""), q_lib2::q_io_endoffile);
    EXPECT_EQ(eq.records.count, 0u);
}

// Each case is read from the start both unsigned and signed, and at_end checks that the escaped
// form takes exactly three bytes. 0xFE is not the escape, so it gives 254 unsigned and 126 signed.
TEST(MtefEquation, ValueEncodings) {
    const struct {
        Bytes in;
        int32_t unsigned_value, signed_value;
    } cases[] = {
        {Bytes{}.b({0xFF, 0x34, 0x12}), 0x1234, 0x1234 - 32768},
        {Bytes{}.b({0x80}), 0x80, 0},
        {Bytes{}.b({0x00}), 0, -128},
        {Bytes{}.b({0xFF, 0x00, 0x80}), 0x8000, 0},
        {Bytes{}.b({0xFE}), 0xFE, 126},
    };
    for (const auto& c : cases) {
        q_lib2::q_stream s;
        s.open_memory(c.in.s);
        EXPECT_EQ(ReadMtefValue(s), c.unsigned_value);
        s.position = 0;
        EXPECT_EQ(ReadMtefSignedValue(s), c.signed_value);
        EXPECT_TRUE(s.at_end());
    }
    // After "ab" the NUL is consumed, so the second read meets "c" with no terminator and runs off
    // the end.
    q_lib2::q_stream s;
    s.open_memory(std::string("ab\0c", 4));
    EXPECT_EQ(ReadMtefString(s), "ab");
    EXPECT_THROW(ReadMtefString(s), q_lib2::q_io_endoffile);
    // The escape byte is followed by only one of the two value bytes.
    s.open_memory("\xFF\x01");
    EXPECT_THROW(ReadMtefValue(s), q_lib2::q_io_endoffile);
}

// Variation 0x81 has bit 7 set, so 0x02 is its high byte: 2*256+1 = 0x0201, then options 7. The
// second template's 0x05 takes no extra byte.
TEST(MtefEquation, TemplateVariationTakesASecondByteWhenBit7IsSet) {
    MtefEquation eq;
    ASSERT_TRUE(eq.ReadHeader(V5().b({3, 0, 11, 0x81, 0x02, 7}).end().b({3, 0, 11, 0x05, 0}).end().end().s));
    ASSERT_EQ(eq.records.high, 2u);
    EXPECT_EQ(At(eq.records, 1).selector, 11);
    EXPECT_EQ(At(eq.records, 1).variation, 0x0201);
    EXPECT_EQ(At(eq.records, 1).template_options, 7);
    EXPECT_EQ(At(eq.records, 2).variation, 5);
}

TEST(MtefEquation, MatrixPartitionLinesArePackedFourToAByte) {
    MtefEquation eq;
    // 3 rows: four row values in one byte; 2 columns: three column values in one byte.
    const Bytes data = V5().b({5, 0, 1, 2, 3, 3, 2, 0b11100100, 0b00011001}).line().chr(8, '1').end().end().end();
    // Row byte 0b11100100, two bits at a time from the bottom, gives 0, 1, 2, 3; column byte
    // 0b00011001 gives 1, 2, 1 and its top two bits are unused.
    ASSERT_TRUE(eq.ReadHeader(data.s));
    MtefRecord& m = At(eq.records, 1);
    EXPECT_EQ(m.type, kMtefMatrix);
    EXPECT_EQ(m.rows, 3);
    EXPECT_EQ(m.columns, 2);
    ASSERT_EQ(m.row_lines.high, 4u);
    ASSERT_EQ(m.column_lines.high, 3u);
    EXPECT_EQ((std::vector<int>{m.row_lines[1], m.row_lines[2], m.row_lines[3], m.row_lines[4]}),
              (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ((std::vector<int>{m.column_lines[1], m.column_lines[2], m.column_lines[3]}), (std::vector<int>{1, 2, 1}));
    ASSERT_EQ(m.objects.high, 1u);
    EXPECT_EQ(At(m.objects, 1).type, kMtefLine);

    // Five row values take two bytes.
    ASSERT_TRUE(eq.ReadHeader(V5().b({5, 0, 0, 0, 0, 4, 0, 0xFF, 0x01, 0x00}).end().end().s));
    // Four rows need five values: 0xFF gives four 3s and the low bits of 0x01 give the fifth, 1;
    // zero columns still means one column value, read from 0x00.
    EXPECT_EQ(At(eq.records, 1).row_lines[5], 1);
    EXPECT_EQ(At(eq.records, 1).column_lines[1], 0);
}

TEST(MtefEquation, SkippedRecordsAndNullLines) {
    MtefEquation eq;
    const Bytes data = V5()
                           .b({100, 3, 9, 9, 9})     // future record: three bytes passed over
                           .b({20, 99})              // undefined: tag alone
                           .b({18, 0, 2, 0x2F, 0xF1, 2, 0xFF, 2, 5, 1, 0})  // preferences
                           .b({1, 1})                // null line
                           .chr(3, 'a')              // belongs to the top-level list
                           .end()
                           .b({2, 0, 0x83, 'z', 0}); // after the final end: not read
    // Tag 100 with length 3 skips three bytes; 20 and 99 are tags alone; the preferences pass
    // dimension bytes 0x2F and 0xF1 (one terminator each) and 0xFF (two at once), then two styles,
    // the first with value 5 and an extra byte. The null line opens no list, so the character goes
    // to the top level, and the end stops reading before the trailing character.
    ASSERT_TRUE(eq.ReadHeader(data.s));
    ASSERT_EQ(eq.records.high, 2u);
    EXPECT_EQ(At(eq.records, 1).type, kMtefLine);
    EXPECT_EQ(At(eq.records, 1).objects.high, 0u);
    EXPECT_EQ(At(eq.records, 2).mtcode, 'a');

    // A length of 3 with only two bytes left makes Skip throw end of file.
    EXPECT_THROW(eq.ReadHeader(V5().b({100, 3, 9, 9}).s), q_lib2::q_io_endoffile);
}

TEST(MtefEquation, CharacterOptionsAndEmbellishments) {
    MtefEquation eq;
    const Bytes data = V5()
                           .b({9, 101}).u16(384)                 // size in 32nds of a point
                           .b({15, 3})                           // colour 3
                           .b({2, 8 | 4 | 16 | 1, 128, 128}).u16(-5).u16(7)  // nudge, wide form
                           .b({0x80 + 1}).u16(0x3B1).b({0x41}).u16(0x1234)
                           .b({6, 0, 5}).end()                   // one embellishment
                           .b({11})                              // subscript size
                           .b({2, 32 | 4, 0x80 + 2, 0x61})       // no code: 8-bit position stands in
                           .b({2, 32 | 4 | 16, 0x80 + 2, 0x61}).u16(0xF700)
                           .end();
    // Size tag 9 with code 101 gives 384, and colour 3 becomes current. The first character has a
    // nudge, both font positions and embellishments; 128, 128 selects the wide nudge, and typeface
    // 0x81 is 1 after the 128 bias. Its embellishment list is closed by the end after the
    // embellishment.
    ASSERT_TRUE(eq.ReadHeader(data.s));
    ASSERT_EQ(eq.records.high, 3u);
    MtefRecord& c1 = At(eq.records, 1);
    EXPECT_TRUE(c1.has_nudge);
    EXPECT_EQ(c1.nudge_dx, -5);
    EXPECT_EQ(c1.nudge_dy, 7);
    EXPECT_EQ(c1.typeface, 1);
    EXPECT_EQ(c1.mtcode, 0x3B1);
    EXPECT_TRUE(c1.has_font_position8 && c1.has_font_position16 && c1.has_embellishments);
    EXPECT_FALSE(c1.no_mtcode);
    EXPECT_EQ(c1.font_position8, 0x41);
    EXPECT_EQ(c1.font_position16, 0x1234);
    EXPECT_EQ(c1.size_code, 101);
    EXPECT_EQ(c1.size_value, 384);
    EXPECT_EQ(c1.color, 3);
    ASSERT_EQ(c1.objects.high, 1u);
    EXPECT_EQ(At(c1.objects, 1).embellishment, 5);
    // Tag 11 sets size code 1 with value 0 after the first character was read, so only later
    // characters carry it; option 32 takes the code from the 8-bit position, or from the 16-bit
    // one when bit 16 is also set.
    MtefRecord& c2 = At(eq.records, 2);
    EXPECT_TRUE(c2.no_mtcode);
    EXPECT_EQ(c2.mtcode, 0x61);
    EXPECT_EQ(c2.size_code, 1);
    EXPECT_EQ(c2.size_value, 0);
    EXPECT_EQ(At(eq.records, 3).mtcode, 0xF700);
}

TEST(MtefEquation, DefinitionsNameFontsAndEncodings) {
    MtefEquation eq;
    const Bytes data = V5()
                           .b({19}).str("MyEnc")          // encoding 5
                           .b({17, 3}).str("Symbol")      // font 1
                           .b({17, 5}).str("Euclid")      // font 2, encoding 5
                           .b({17, 9}).str("Lost")        // font 3, encoding 9: none
                           .b({8, 2, 1})                  // style 1: font 2, bold
                           .b({8, 1, 2})                  // style 2: font 1, italic
                           .b({8, 3, 0})                  // style 3: font 3
                           .b({8, 7, 3})                  // style 4: font 7 does not exist
                           .b({16, 4, 0x80, 0x81, 0x82}).str("teal")
                           .b({16, 1, 0x80, 0x80, 0x80, 0x80})
                           .chr(-1, 'a').chr(-2, 'b').chr(-3, 'c').chr(-4, 'd').chr(-9, 'e').chr(2, 'f')
                           .end();
    // The encoding gets number 5 and the fonts 1 to 3 in order. Font 1's encoding 3 is the
    // built-in Symbol; font 3's encoding 9 would be encodings[5], but there is one encoding. Style
    // 4 points at a missing font 7 but keeps character style 3; typeface -9 has no style and 2 is
    // positive, so both give 4.
    ASSERT_TRUE(eq.ReadHeader(data.s));
    const struct {
        int char_style;
        const char* font;
        const char* encoding;
    } expect[] = {{1, "Euclid", "MyEnc"}, {2, "Symbol", "Symbol"}, {0, "Lost", ""},
                  {3, "", ""},           {4, "", ""},            {4, "", ""}};
    ASSERT_EQ(eq.records.high, 6u);
    for (uint32_t k = 1; k <= 6; ++k) {
        const MtefRecord& c = At(eq.records, k);
        EXPECT_EQ(eq.CharStyleOf(c), expect[k - 1].char_style) << k;
        EXPECT_EQ(eq.FontNameOf(c), expect[k - 1].font) << k;
        EXPECT_EQ(eq.EncodingNameOf(c), expect[k - 1].encoding) << k;
    }
    // The named colour's bytes 0x80, 0x81, 0x82 become 0, 1, 2 after the 128 bias; the CMYK colour
    // reads four values and is numbered 2.
    ASSERT_EQ(eq.colors.high, 2u);
    EXPECT_TRUE(At(eq.colors, 1).color_named);
    EXPECT_EQ(At(eq.colors, 1).name, "teal");
    EXPECT_EQ(At(eq.colors, 1).color_values[2], 2);
    EXPECT_TRUE(At(eq.colors, 2).color_cmyk);
    EXPECT_EQ(At(eq.colors, 2).number, 2);
    EXPECT_EQ(eq.next_encoding, 6);
    EXPECT_EQ(At(eq.fonts, 3).number, 3);
}

TEST(MtefEquation, RulersInLinesAndPiles) {
    MtefEquation eq;
    const Bytes data = V5()
                           .b({4, 2, 1, 2, 7, 2, 1}).u16(100).b({2}).u16(200)  // pile with a ruler of two tabs
                           .line().chr(3, 'x').end()
                           .end()
                           .b({7, 0})   // a ruler of no tabs
                           .end();
    // The pile's inline ruler is read before the pile's list opens, so it becomes top-level record
    // 2 and the pile holds only its line. The ruler with no tabs is record 3.
    ASSERT_TRUE(eq.ReadHeader(data.s));
    ASSERT_EQ(eq.records.high, 3u);
    EXPECT_EQ(At(eq.records, 1).type, kMtefPile);
    EXPECT_TRUE(At(eq.records, 1).has_ruler);
    MtefRecord& ruler = At(eq.records, 2);
    EXPECT_EQ(ruler.type, kMtefRuler);
    ASSERT_EQ(ruler.tab_count, 2);
    EXPECT_EQ(ruler.tab_types[2], 2);
    EXPECT_EQ(ruler.tab_offsets[2], 200);
    EXPECT_EQ(At(eq.records, 1).objects.high, 1u);
    EXPECT_EQ(At(eq.records, 3).tab_count, 0);
}

TEST(MtefEquation, OldVersionsPackOptionsIntoTheTag) {
    MtefEquation eq;
    // Version 3: 16-bit character codes; a typeface byte of 0xFF is -1.
    Bytes v3 = Bytes{}.b({3, 0, 1, 3, 1}).b({0x08, 0xFF, 1}).str("Euclid")  // font record
                   .b({0x01}).b({0x22, 0xFF}).u16(0x3B1).b({0x06, 2}).b({0}).b({0x0F})  // line, char with embellishment
                   .b({0x13, 15, 3, 0}).b({0x11, 0x11, 0}).b({0})  // template with two null lines
                   .b({0}).b({0});
    // Header bytes give platform 0, product 1, version 3 and subversion 1. Under old rules, 0x22
    // is a character with option 2 (embellished), 0x0F a tag 15 passed over, 0x13 a template with
    // option 1, and each 0x11 a null line.
    ASSERT_TRUE(eq.ReadHeader(v3.s));
    EXPECT_EQ(eq.version, 5);
    EXPECT_EQ(eq.product, 1);
    EXPECT_EQ(eq.product_version, 3);
    ASSERT_EQ(eq.records.high, 1u);
    MtefRecord& line = At(eq.records, 1);
    ASSERT_EQ(line.objects.high, 2u);
    MtefRecord& ch = At(line.objects, 1);
    EXPECT_EQ(ch.typeface, -1);
    EXPECT_EQ(ch.mtcode, 0x3B1);
    EXPECT_EQ(At(ch.objects, 1).embellishment, 2);
    EXPECT_EQ(eq.FontNameOf(ch), "");  // the font record's typeface 0xFF is no font number
    EXPECT_EQ(At(eq.font_styles, 1).char_style, 1);
    EXPECT_EQ(At(eq.fonts, 1).name, "Euclid");
    EXPECT_EQ(At(eq.fonts, 1).encoding_number, 2);
    MtefRecord& tmpl = At(line.objects, 2);
    EXPECT_EQ(tmpl.selector, 15);
    EXPECT_EQ(tmpl.variation, 3);
    EXPECT_EQ(tmpl.objects.high, 2u);

    // Versions 1 and 101: one byte per character, kept as its font position.
    for (uint8_t version : {1, 101}) {
        // A line, a character whose typeface byte 0x84 reads as signed -124 with one code byte,
        // then two ends.
        ASSERT_TRUE(eq.ReadHeader(Bytes{}.b({version, 0x01, 0x02, 0x84, 'q', 0, 0}).s));
        EXPECT_EQ(eq.platform, version == 1 ? 0 : 1);
        MtefRecord& c = At(At(eq.records, 1).objects, 1);
        EXPECT_TRUE(c.no_mtcode);
        EXPECT_EQ(c.typeface, -124);
        EXPECT_EQ(c.mtcode, 'q');
    }
}

TEST(MtefEquation, DeepNestingIsRefused) {
    MtefEquation eq;
    Bytes deep = V5();
    for (int k = 0; k < 100000; ++k) deep.line();
    // Each line opens a list, so the 200th line reaches kMaxDepth.
    EXPECT_THROW(eq.ReadHeader(deep.s), q_lib2::q_io_cannotread);
    // Just under the limit reads.
    Bytes ok = V5();
    for (size_t k = 1; k < MtefEquation::kMaxDepth; ++k) ok.line();
    ok.chr(3, 'x');
    // 199 lines plus the top-level entry fill the stack exactly; with no end records, the flush at
    // the end of the data still builds the tree.
    EXPECT_TRUE(eq.ReadHeader(ok.s));
}

TEST(MtefEquation, DamagedDataEndsInTheStreamsExceptionOrReads) {
    const Bytes valid = V5()
                            .b({17, 3}).str("Symbol").b({8, 1, 1}).b({9, 101}).u16(384)
                            .line().chr(3, 'x').b({2, 1, 0x83, 'y', 0, 6, 0, 5}).end()
                            .b({3, 0, 15, 0x81, 0x01, 0}).line().chr(-1, 'n').end().b({1, 1}).end()
                            .b({5, 0, 0, 0, 0, 2, 2, 0x55, 0x55}).line().chr(8, '1').end().b({1, 1}).b({1, 1}).b({1, 1}).end()
                            .b({4, 2, 0, 0, 7, 1, 1}).u16(9).line().end().end()
                            .b({100, 2, 1, 2}).b({16, 4, 1, 2, 3}).str("n").b({18, 0, 1, 0x0F, 0, 0})
                            .end().end();
    MtefEquation eq;
    ASSERT_TRUE(eq.ReadHeader(valid.s));
    // Every prefix of the valid data must either read or throw end of file; any other exception
    // fails the test.
    for (size_t n = 0; n < valid.s.size(); ++n) {
        try {
            eq.ReadHeader(valid.s.substr(0, n));
        } catch (const q_lib2::q_io_endoffile&) {
        }
    }
    // A fixed seed makes runs repeatable; each round changes one to four bytes and accepts only
    // the two stream exceptions.
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; ++round) {
        std::string s = valid.s;
        const int flips = 1 + static_cast<int>(rng() % 4);
        for (int f = 0; f < flips; ++f) s[rng() % s.size()] = static_cast<char>(rng() % 256);
        try {
            eq.ReadHeader(s);
        } catch (const q_lib2::q_io_endoffile&) {
        } catch (const q_lib2::q_io_cannotread&) {
        }
    }
}

TEST(MtefEquation, AppendRecordAddsAtTheEnd) {
    MtefRecordList list;
    // Two appends to an empty list place records at 1 and 2; the returned reference must be the
    // stored record, with default fields.
    MtefEquation::AppendRecord(list, kMtefLine);
    MtefRecord& c = MtefEquation::AppendRecord(list, kMtefChar);
    EXPECT_EQ(list.low, 1u);
    EXPECT_EQ(list.high, 2u);
    EXPECT_EQ(&c, list[2].get());
    EXPECT_EQ(list[1]->type, kMtefLine);
    EXPECT_FALSE(c.has_nudge);
    EXPECT_EQ(c.objects.high, 0u);
}
