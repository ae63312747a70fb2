/*
 * Exercises q_res through its public calls: case-insensitive resource names with case-sensitive
 * attributes, lookups that create what they look for, list and find results that keep index 0
 * empty, copies that share entries, and the flat form's size, bytes and reading back. The stream
 * tests build the expected bytes by hand with le32 and str32 and compare whole memory buffers read
 * through bytes_of. Damaged input must fail with q_io_endoffile, and names holding NUL bytes must
 * survive renaming and a read-write round trip.
 */
#include "common/core/q_res.h"
#include "common/core/q_stream.h"

#include <gtest/gtest.h>

#include <vector>

using q_lib2::q_res;

namespace {

// Copies elements a.low through a.high in order; when count is 0 nothing is copied.
std::vector<std::string> items(const BoundedArray<std::string>& a) {
    std::vector<std::string> v;
    for (uint32_t i = a.low; a.count != 0 && i <= a.high; ++i) v.push_back(a[i]);
    return v;
}

}  // namespace

TEST(QRes, NamesIgnoreCaseAttributesDoNot) {
    q_res res;
    res.set_data("pic", "1");
    // The same name under name_less, so this replaces the data of the "pic" entry instead of
    // adding a second one.
    res.set_data("PIC", "2");
    EXPECT_TRUE(res.has_resource("Pic"));
    EXPECT_EQ(res.resources().size(), 1u);
    EXPECT_EQ(res.get_data("pIc"), "2");
    EXPECT_EQ(res.resources().begin()->first, "pic");  // keeps the spelling it was first given

    res.set_attribute("pic", "k", "lower", false);
    // Attribute keys compare as bytes, so "K" is a second key beside "k"; q_res ignores the quiet
    // flag.
    res.set_attribute("pic", "K", "upper", true);
    EXPECT_EQ(res.resource_attributes("PIC").size(), 2u);
    EXPECT_EQ(res.get_attribute("Pic", "k"), "lower");
    EXPECT_EQ(res.get_attribute("Pic", "K"), "upper");
}

TEST(QRes, LookupsCreateWhatTheyLookFor) {
    q_res res;
    EXPECT_FALSE(res.has_resource("x"));
    EXPECT_EQ(res.get_data("x"), "");
    EXPECT_TRUE(res.has_resource("x"));
    // get_attribute creates both the resource "y" and its attribute "a", as the count below
    // checks.
    EXPECT_EQ(res.get_attribute("y", "a"), "");
    EXPECT_EQ(res.resource_attributes("y").count("a"), 1u);
    // get_data returns a reference into the stored entry, so assigning through it changes the data
    // itself.
    res.get_data("x") = "through the reference";
    EXPECT_EQ(res.resource_data("X"), "through the reference");
    res.clear();
    EXPECT_FALSE(res.has_resource("x"));
}

TEST(QRes, ListAndFindKeepIndexZeroEmpty) {
    q_res res;
    BoundedArray<std::string> out;
    // Even with no resources, list_names leaves one element at index 0.
    res.list_names(out);
    EXPECT_EQ(out.low, 0u);
    EXPECT_EQ(items(out), std::vector<std::string>{""});

    res.set_attribute("b", "type", "PNG", false);
    res.set_attribute("A", "type", "png", false);
    res.set_data("c", "no type");
    res.list_names(out);
    EXPECT_EQ(items(out), (std::vector<std::string>{"", "A", "b", "c"}));

    // Case-sensitive: only "A" holds exactly "png", while "b" holds "PNG".
    res.find_by_attribute(out, "type", "png", false);
    EXPECT_EQ(items(out), (std::vector<std::string>{"", "A"}));
    // to_upper on both sides makes "Png", "png" and "PNG" equal.
    res.find_by_attribute(out, "type", "Png", true);
    EXPECT_EQ(items(out), (std::vector<std::string>{"", "A", "b"}));
    // A resource without the attribute gets it empty, so an empty value finds it.
    res.find_by_attribute(out, "type", "", false);
    EXPECT_EQ(items(out), (std::vector<std::string>{"", "c"}));
}

TEST(QRes, CopiesShareEntries) {
    q_res a;
    a.set_data("pic", "old");
    // The copy holds the same CountedPtr entries, so changing an existing entry shows in both,
    // while a name added to b goes into b's map only.
    q_res b = a;
    b.set_data("pic", "new");
    EXPECT_EQ(a.get_data("pic"), "new");
    b.set_data("other", "x");
    EXPECT_FALSE(a.has_resource("other"));
}

TEST(QRes, FlattenedSizeCountsNamedResources) {
    q_res res;
    res.set_data("a", "xy");
    res.set_attribute("a", "k", "v", false);
    res.set_attribute("a", "empty", "", false);  // not written, not counted
    res.get_data("B");                           // no data: not written, but counted
    // 4 for the count, 4+1+4+4+2 = 15 for "a", 8+1+1 = 10 for the k/v pair, and 4+1+4+4+0 = 13 for
    // "B": 42.
    EXPECT_EQ(res.flattened_size(), 42u);
    EXPECT_EQ(q_res().flattened_size(), 4u);
}

namespace {

std::string bytes_of(q_lib2::q_stream& s) {
    std::string out(s.size(), '\0');
    s.read_all(out.data());
    return out;
}

std::string le32(int32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
    return s;
}

std::string str32(const std::string& s) { return le32(static_cast<int32_t>(s.size())) + s; }

}  // namespace

TEST(QRes, WritesTheFlatForm) {
    q_res res;
    res.set_data("a", "xy");
    res.set_attribute("a", "k", "v", false);
    res.set_attribute("a", "", "no name", false);
    res.get_data("B");
    q_lib2::q_stream s;
    s.open_memory("");
    s.write_int8(7);  // the form starts wherever the stream stands
    res.write(s);
    // 1 byte of 7, then 4 for the count, 5 for "a", 4 for the pair count, 5 each for "k" and "v",
    // 6 for "xy": 30; the unnamed pair and "B" without data are skipped.
    EXPECT_EQ(s.position, 30u);
    EXPECT_EQ(bytes_of(s), "\x07" + le32(1) + str32("a") + le32(1) + str32("k") + str32("v") + str32("xy"));
}

TEST(QRes, ReadsBackWithAndWithoutMerge) {
    q_res src;
    src.set_data("pic", std::string("\0\1\2", 3));
    src.set_attribute("pic", "imgType", "PNG", false);
    src.set_data("Other", "o");
    q_lib2::q_stream s;
    s.open_memory("");
    src.write(s);

    q_res dst;
    dst.set_data("old", "gone");
    s.position = 0;
    // merge false clears "old" before the first record is read.
    dst.read(s, false, false);
    EXPECT_FALSE(dst.has_resource("old"));
    EXPECT_EQ(dst.get_data("PIC"), std::string("\0\1\2", 3));
    EXPECT_EQ(dst.get_attribute("pic", "imgType"), "PNG");
    EXPECT_TRUE(s.at_end());

    // Merge without rename reuses a resource of the same name and keeps its other attributes.
    q_res merged;
    merged.set_data("PIC", "replaced");
    merged.set_attribute("PIC", "kept", "1", false);
    s.position = 0;
    merged.read(s, true, false);
    EXPECT_EQ(merged.get_data("pic"), std::string("\0\1\2", 3));
    EXPECT_EQ(merged.get_attribute("pic", "kept"), "1");
    EXPECT_EQ(merged.get_attribute("pic", "imgType"), "PNG");

    // Merge with rename takes the first free name.
    q_res renamed;
    renamed.set_data("pic", "1");
    renamed.set_data("PIC_1", "2");
    s.position = 0;
    // "pic" clashes, and "pic_1" is taken by "PIC_1" because names ignore case, so the search
    // moves on to "pic_2".
    renamed.read(s, true, true);
    EXPECT_EQ(renamed.get_data("pic_2"), std::string("\0\1\2", 3));
    EXPECT_EQ(renamed.get_attribute("pic_2", "_original_name"), "pic");
    EXPECT_EQ(renamed.get_data("pic"), "1");
}

TEST(QRes, RenameCountsInHex) {
    q_res res;
    res.set_data("p", "x");
    for (int i = 1; i <= 9; ++i) res.set_data("p_" + std::to_string(i), "x");
    q_res one;
    one.set_data("p", "new");
    q_lib2::q_stream s;
    s.open_memory("");
    one.write(s);
    s.position = 0;
    res.read(s, true, true);
    // p_1 to p_9 are taken, so the tenth try, 10, is written as the hex digit A.
    EXPECT_EQ(res.get_data("p_A"), "new");
}

TEST(QRes, DamagedFormsFailWithoutReadingPastTheEnd) {
    q_res ok;
    ok.set_data("a", "xy");
    q_lib2::q_stream s;
    s.open_memory("");
    ok.write(s);
    const std::string good = bytes_of(s);

    // good is 19 bytes: count 1, str32("a"), pair count 0, str32("xy").
    const std::string cases[] = {
        "",                                        // no count
        good.substr(0, good.size() - 1),           // data cut short
        le32(3) + good.substr(4),                  // more resources than present
        le32(1) + le32(0x7FFFFFFF) + "a",          // name longer than the form
        le32(1) + str32("a") + le32(100000000),    // attribute count beyond the data
    };
    for (const auto& bytes : cases) {
        q_res res;
        q_lib2::q_stream in;
        in.open_memory(bytes);
        // Each case stops at a length or count check in q_stream; the input size labels a failing
        // case.
        EXPECT_THROW(res.read(in, false, false), q_lib2::q_io_endoffile) << bytes.size();
    }
    // Counts below 1 read nothing.
    q_res res;
    q_lib2::q_stream in;
    in.open_memory(le32(-5));
    // read loops only while i < count, so a count of -5 reads nothing.
    res.read(in, false, false);
    EXPECT_TRUE(res.resources().empty());
}

// Names that hold a NUL byte are whole names: "a\0x" and "a\0y" are two resources, and a clash
// on such a name renames without looping.
TEST(QRes, NamesWithNulBytes) {
    const std::string ax("a\0x", 3), ay("a\0y", 3);
    q_res res;
    res.set_data(ax, "1");
    res.set_data(ay, "2");
    EXPECT_EQ(res.resources().size(), 2u);
    // name_less compares the whole length, so "a" sorts before "a\0x" instead of matching it.
    EXPECT_FALSE(res.has_resource("a"));

    q_lib2::q_stream s;
    s.open_memory("");
    res.write(s);
    const std::string written = bytes_of(s);
    q_res merged;
    merged.set_data(ax, "0");
    q_lib2::q_stream in;
    // The count is set to 4 and both records repeated, so each name is read twice.
    in.open_memory(le32(4) + written.substr(4) + written.substr(4));  // both resources twice
    merged.read(in, true, true);
    EXPECT_EQ(merged.get_data(ax), "0");
    // The first ax clashes and takes ax_1, leaving first_free for ax at 1; the second ax tries
    // ax_1 again, finds it taken and moves on to ax_2. ay is free the first time and becomes ay_1
    // the second.
    EXPECT_EQ(merged.get_data(ax + "_1"), "1");
    EXPECT_EQ(merged.get_data(ax + "_2"), "1");
    EXPECT_EQ(merged.get_attribute(ax + "_2", "_original_name"), ax);
    EXPECT_EQ(merged.get_data(ay + "_1"), "2");

    // What was read writes back to the same bytes.
    q_res back;
    q_lib2::q_stream again;
    again.open_memory(written);
    back.read(again, false, false);
    q_lib2::q_stream out;
    out.open_memory("");
    back.write(out);
    EXPECT_EQ(bytes_of(out), written);
}
