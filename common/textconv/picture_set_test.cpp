/*
 * Builds picture sets byte by byte, little-endian, in the layout picture_set reads, then checks
 * rendition choice, an empty set and damaged data. make_set writes the tag, the count and the
 * resolutions, then the main WMF entry "main", then for each rendition the word 0x7777, which the
 * reader skips, and a PNG entry.
 */
#include "common/textconv/picture_set.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/core/q_exception.h"

namespace {

// Low byte first; a negative v such as -1 gives FF FF, which reads back as -1.
void put16(std::string& s, int v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void put32(std::string& s, uint32_t v) {
    for (int k = 0; k < 4; ++k) s.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}

void put_entry(std::string& s, const std::string& kind, const std::string& data) {
    put32(s, static_cast<uint32_t>(kind.size()));
    s += kind;
    put32(s, static_cast<uint32_t>(data.size()));
    s += data;
}

// A set whose main picture is "main" and whose rendition i holds "r<i>".
std::string make_set(const std::string& tag, const std::vector<int>& res) {
    std::string s = tag;
    put16(s, static_cast<int>(res.size()));
    for (int r : res) put16(s, r);
    put_entry(s, "WMF", "main");
    for (size_t i = 1; i <= res.size(); ++i) {
        put16(s, 0x7777);
        put_entry(s, "PNG", "r" + std::to_string(i));
    }
    return s;
}

TEST(PictureSet, NearestRendition) {
    struct row {
        std::vector<int> res;
        int wanted;
        std::string expected;
    };
    // In the second row, 72 matches rendition 2 exactly. In the last row the distances are 24, 8
    // and 2, so rendition 3 is chosen.
    const row rows[] = {
        {{96, 300}, 72, "r1"},
        {{300, 72, 96}, 72, "r2"},
        {{60, 84}, 72, "r1"},
        {{96, 80, 74}, 72, "r3"},
    };
    for (const auto& r : rows) {
        q_parse::picture_set set;
        set.Load(make_set("QHWMF_IMG", r.res));
        EXPECT_EQ(set.kind, q_parse::picture_set::kind_metafile);
        std::string data, kind;
        set.SelectNearest(r.wanted, data, kind);
        EXPECT_EQ(data, r.expected);
        EXPECT_EQ(kind, "PNG");
        set.ReadEntry(data, kind);
        EXPECT_EQ(data, "main");
    }
}

TEST(PictureSet, EmptySetStillHasItsMainPicture) {
    q_parse::picture_set set;
    set.Load(make_set("QHMACPICT", {}));
    EXPECT_EQ(set.kind, q_parse::picture_set::kind_pict);
    std::string data = "x", kind = "y";
    set.SelectNearest(72, data, kind);
    EXPECT_EQ(data + kind, "");
    set.ReadEntry(data, kind);
    EXPECT_EQ(data, "main");
    EXPECT_EQ(kind, "WMF");
}

TEST(PictureSet, DamagedData) {
    q_parse::picture_set set;
    // An unknown tag closes the stream, so reading the count throws and kind stays none.
    EXPECT_THROW(set.Load("NOTAPICTX\x01\x00"), q_lib2::q_io_readnotallowed);
    EXPECT_EQ(set.kind, q_parse::picture_set::kind_none);
    // Five bytes cannot hold the nine-byte tag.
    EXPECT_THROW(set.Load("QHWMF"), q_lib2::q_io_endoffile);
    std::string s = "QHWMF_IMG";
    put16(s, -1);
    EXPECT_THROW(set.Load(s), q_lib2::q_x_outofbounds);
    // A count of 32767 over four bytes is refused before the list is sized.
    s = "QHWMF_IMG";
    put16(s, 32767);
    put32(s, 0);
    EXPECT_THROW(set.Load(s), q_lib2::q_io_endoffile);

    // Lengths that pass the end of the data, in the main entry and in a skipped one.
    s = make_set("QHWMF_IMG", {300, 72});
    // Cutting three bytes removes "r2" and part of its length, so reading rendition 2, the one
    // nearest 72, throws.
    std::string cut = s.substr(0, s.size() - 3);
    set.Load(cut);
    std::string data, kind;
    EXPECT_THROW(set.SelectNearest(72, data, kind), q_lib2::q_io_endoffile);
    s = "QHWMF_IMG";
    put16(s, 2);
    put16(s, 300);
    put16(s, 72);
    put32(s, 0);
    // The main entry has an empty kind, then a data length of 0xFFFFFFF0, far past the end.
    // SelectNearest throws in skip_entry's check, and ReadEntry's read of the same string throws
    // too.
    put32(s, 0xFFFFFFF0u);
    set.Load(s);
    EXPECT_THROW(set.SelectNearest(72, data, kind), q_lib2::q_io_endoffile);
    EXPECT_THROW(set.ReadEntry(data, kind), q_lib2::q_io_endoffile);
}

}  // namespace
