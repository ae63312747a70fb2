/*
 * Tests qf6_KeyValueMap through its public members and fields. recording_owner captures the keys
 * that SetValue announces, and q6_test::memory_stream is used both to inspect the exact bytes
 * Write produces and to feed chosen bytes to Read.
 */
#include "common/model/qf6_KeyValueMap.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/core/q_exception.h"
#include "common/core/q_stream.h"
#include "common/model/model_test_util.h"

using q6::qf6_KeyValueMap;

namespace {

// Records the announced keys in call order, so a test can compare the whole sequence.
struct recording_owner : q6::qf6_KeyValueContainer {
    void OnValueChanged(const std::wstring& key) override { changed.push_back(key); }
    std::vector<std::wstring> changed;
};

}  // namespace

TEST(KeyValueMap, KeysMatchWithoutCaseAndKeepTheirFirstSpelling) {
    qf6_KeyValueMap map;
    map.SetValue(L"GradingXML", L"<g/>");
    for (const wchar_t* form : {L"GradingXML", L"gradingxml", L"GRADINGxml"}) {
        EXPECT_TRUE(map.Contains(form)) << form;
        EXPECT_EQ(map.GetValue(std::wstring(form)), L"<g/>");
    }
    map.SetValue(L"GRADINGXML", L"<h>\u00e9</h>");
    // The std::string overload widens the key, looks it up without case and narrows the value, so
    // U+00E9 comes back as the single byte 0xE9.
    EXPECT_EQ(map.GetValue(std::string("gradingXML")), "<h>\xe9</h>");  // the 8-bit form
    ASSERT_EQ(map.entries.size(), 1u);
    // The SetValue under "GRADINGXML" replaced only the value; the map key keeps its first
    // spelling.
    EXPECT_EQ(map.entries.begin()->first, L"GradingXML");
    EXPECT_EQ(map.entries.begin()->second, L"<h>\u00e9</h>");
    // Only ASCII letters fold: an accented capital stays a different key.
    map.SetValue(L"\u00c9t\u00e9", L"1");
    EXPECT_FALSE(map.Contains(L"\u00e9t\u00e9"));
}

TEST(KeyValueMap, PersistentKeyRule) {
    struct row {
        const wchar_t* key;
        bool persistent;
    } rows[] = {
        {L"", false},          {L"_", false},        {L"Title", true},         {L"_macStyle", true},
        {L"_mac", true},       {L"_Mac", false},     {L"_ma", false},          {L"_CRC32", true},
        {L"_crc32", false},    {L"_field_sorted", true}, {L"_t_synced", false}, {L"_t_mod_token", false},
        {L"_vqz", false},      {L"USER_Abbreviation", true},
    };
    // The rows reach each branch of IsPersistentKey: the empty key, no leading underscore, the
    // case-sensitive "_mac" prefix, the two exact names, and other underscored keys.
    for (const auto& r : rows) EXPECT_EQ(qf6_KeyValueMap::IsPersistentKey(r.key), r.persistent) << r.key;
}

TEST(KeyValueMap, SetValueMarksAndAnnouncesOnlyRealChangesOfPersistentKeys) {
    recording_owner owner;
    qf6_KeyValueMap map;
    map.owner = &owner;

    map.SetValue(L"missing", L"");  // an empty value on a missing key leaves only an empty entry
    EXPECT_FALSE(map.modified);
    EXPECT_TRUE(map.Contains(L"missing"));

    // "_vqz" is not persistent, so the change sets modified but the owner hears nothing.
    map.SetValue(L"_vqz", L"1");
    EXPECT_TRUE(map.modified);
    EXPECT_TRUE(owner.changed.empty());

    map.Clear();
    EXPECT_FALSE(map.modified);
    map.SetValue(L"Topic", L"Algebra");
    map.SetValue(L"TOPIC", L"Algebra");  // same value: nothing
    map.SetValue(L"_CRC32", L"-12");
    // The repeat under "TOPIC" with an equal value adds nothing to the list.
    EXPECT_EQ(owner.changed, (std::vector<std::wstring>{L"Topic", L"_CRC32"}));
    map.SetValue(L"topic", L"Geometry");
    EXPECT_EQ(owner.changed.back(), L"topic");  // announced in the caller's spelling
}

TEST(KeyValueMap, ReadingCreatesEmptyEntriesThatAreNeverWritten) {
    qf6_KeyValueMap map;
    // GetValueOr returns the fallback yet inserts an empty "Font", which Contains then reports.
    EXPECT_EQ(map.GetValueOr(L"Font", L"Times"), L"Times");
    EXPECT_EQ(map.GetValue(std::wstring(L"Other")), L"");
    EXPECT_TRUE(map.Contains(L"Font"));
    EXPECT_FALSE(map.modified);
    map.SetValue(L"Font", L"Helvetica");
    EXPECT_EQ(map.GetValueOr(L"font", L"Times"), L"Helvetica");

    q6_test::memory_stream out;
    qf6_KeyValueMap empties;
    empties.GetValue(std::wstring(L"a"));
    empties.GetValue(std::wstring(L"b"));
    empties.Write(out.s, false);
    // Both entries are empty, so Write emits only a zero count.
    EXPECT_EQ(out.bytes(), std::string("\0\0\0\0", 4));
}

TEST(KeyValueMap, WriteLaysOutPairsInKeyOrderAndPatchesTheCount) {
    qf6_KeyValueMap map;
    map.SetValue(L"b", L"2");
    map.SetValue(L"A", L"1");
    map.SetValue(L"_t_mod_token", L"9");
    q6_test::memory_stream out;
    out.s.write_int32(0x11223344);  // the map is written at the stream's position
    map.Write(out.s, true);
    // The expected bytes are the preceding int, the patched count 2, and then each pair as a
    // four-byte little-endian length of 2 followed by the two bytes of its one character. "A"
    // comes before "b" because keys order without case, and persistentOnly drops "_t_mod_token".
    const std::string expected = std::string("\x44\x33\x22\x11", 4) + std::string("\x02\0\0\0", 4) +
                                 std::string("\x02\0\0\0A\0\x02\0\0\0" "1\0", 12) +
                                 std::string("\x02\0\0\0b\0\x02\0\0\0" "2\0", 12);
    EXPECT_EQ(out.bytes(), expected);
    // The position ends after the last pair, not at the count that Write patched.
    EXPECT_EQ(out.s.position, expected.size());
}

TEST(KeyValueMap, PersistentOnlyDropsTemporaryKeysAndReadRestoresTheRest) {
    qf6_KeyValueMap map;
    map.SetValue(L"_t_mod_token", L"7");
    map.SetValue(L"_field_sorted", L"1");
    map.SetValue(L"_CRC32", L"123");
    map.SetValue(L"Name", L"Colour");

    for (bool persistentOnly : {false, true}) {
        q6_test::memory_stream out;
        map.Write(out.s, persistentOnly);
        out.s.position = 0;
        qf6_KeyValueMap back;
        // Read has to clear this entry and reset the modified flag that this SetValue set.
        back.SetValue(L"stale", L"x");
        back.Read(out.s);
        EXPECT_FALSE(back.modified);
        EXPECT_FALSE(back.Contains(L"stale"));
        EXPECT_EQ(back.Contains(L"_t_mod_token"), !persistentOnly);
        EXPECT_EQ(back.GetValue(std::wstring(L"_field_sorted")), L"1");
        EXPECT_EQ(back.GetValue(std::wstring(L"_CRC32")), L"123");
        EXPECT_EQ(back.GetValue(std::wstring(L"name")), L"Colour");
    }
}

TEST(KeyValueMap, ReadOfDamagedInput) {
    {  // a negative count reads nothing
        q6_test::memory_stream in(std::string("\xff\xff\xff\xff", 4));
        qf6_KeyValueMap map;
        map.SetValue(L"x", L"y");
        // The loop never runs, yet Read has already cleared "x" and resets modified.
        map.Read(in.s);
        EXPECT_TRUE(map.entries.empty());
        EXPECT_FALSE(map.modified);
    }
    {  // a count far beyond the bytes present ends at the stream's end, keeping what was read
        std::string bytes = std::string("\xff\xff\xff\x7f", 4) + std::string("\x02\0\0\0k\0\x02\0\0\0v\0", 12);
        q6_test::memory_stream in(bytes);
        qf6_KeyValueMap map;
        map.SetValue(L"x", L"y");
        // The pair k=v is stored before the second key runs out of bytes; the throw skips the
        // final reset, so modified stays true from the SetValue above.
        EXPECT_THROW(map.Read(in.s), q_lib2::q_io_endoffile);
        EXPECT_EQ(map.GetValue(std::wstring(L"k")), L"v");
        EXPECT_TRUE(map.modified);
    }
    {  // a string length beyond the bytes present
        // The count is 1 and the key's length field is 0xffff, which the two remaining bytes
        // cannot meet, so read_wstring throws.
        q6_test::memory_stream in(std::string("\x01\0\0\0\xff\xff\0\0k\0", 10));
        qf6_KeyValueMap map;
        EXPECT_THROW(map.Read(in.s), q_lib2::q_io_endoffile);
    }
}

TEST(KeyValueMap, FromQueryString) {
    qf6_KeyValueMap map;
    map.SetValue(L"old", L"1");
    // "flag" has no '=' and is dropped, "eq%3Dkey=a=b" splits at its first '=' before each side is
    // URL-decoded, "=nokey" gives the empty key, and '+' decodes to a space.
    map.FromQueryString(L"user=Ann+Lee&flag&eq%3Dkey=a=b&=nokey");
    // FromQueryString clears earlier entries before parsing.
    EXPECT_FALSE(map.Contains(L"old"));
    EXPECT_FALSE(map.Contains(L"flag"));
    EXPECT_EQ(map.GetValue(std::wstring(L"user")), L"Ann Lee");
    EXPECT_EQ(map.GetValue(std::wstring(L"eq=key")), L"a=b");
    EXPECT_EQ(map.GetValue(std::wstring(L"")), L"nokey");
    EXPECT_TRUE(map.modified);  // left as it was
}
