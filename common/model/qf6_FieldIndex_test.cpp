/*
 * Tests the field index through its public members: sort keys for each kind, how values match and
 * are ordered, users and modified marks under an owning file, round trips through Write and Read,
 * parsing of version-1 records, rejection of damaged counts, re-keying of stale number keys, and
 * merging. The helpers at the top turn an index into its list of values, write an index and read
 * it back through a memory stream, and build version-1 records byte by byte.
 */
#include "common/model/qf6_FieldIndex.h"

#include <gtest/gtest.h>

#include "common/core/q_exception.h"
#include "common/model/model_test_util.h"
#include "common/model/qf6_File.h"

using q6::qf6_FieldIndex;

namespace {

std::vector<std::wstring> values(const qf6_FieldIndex& index) {
    std::vector<std::wstring> out;
    index.GetValues(out);
    return out;
}

// Writes the index and reads it back into a fresh one, from a memory stream.
void round_trip(qf6_FieldIndex& index, qf6_FieldIndex& back) {
    q6_test::memory_stream out;
    index.Write(out.s);
    // Rewinding is needed because Read would otherwise start after the record that Write just
    // produced.
    out.s.position = 0;
    back.Read(out.s);
}

// A version-1 record: name, kind, entries (stored value, users), then an empty map.
std::string legacy_record(int32_t kind, const std::vector<std::pair<std::wstring, std::vector<int32_t>>>& entries) {
    q6_test::memory_stream body;
    body.s.write_wstring(L"Colour");
    body.s.write_int32(kind);
    body.s.write_int32(static_cast<int32_t>(entries.size()));
    for (const auto& [stored, users] : entries) {
        body.s.write_wstring(stored);
        body.s.write_int32(static_cast<int32_t>(users.size()));
        for (int32_t u : users) body.s.write_int32(u);
    }
    body.s.write_int32(0);
    q6_test::memory_stream record;
    // The version word and the body's byte length come before the body, the frame that Read
    // expects.
    record.s.write_int32(1);
    record.s.write_int32(static_cast<int32_t>(body.s.size()));
    record.s.write_from(body.s, body.s.size());
    return record.bytes();
}

}  // namespace

TEST(FieldIndex, NumericSortKeys) {
    struct row {
        const wchar_t* value;
        const wchar_t* key;
    } rows[] = {
        {L"12", L"+0000000000012.0 12"}, {L"12.5", L"+0000000000012.5"}, {L"012", L"+0000000000012.0"},
        {L".5", L"+0000000000000.5"},    {L"0.5", L"+0000000000000.5"},  {L"", L"+0000000000000"},
        {L"000", L"+0000000000000"},     {L"abc", L"abc"},               {L"-3", L"*0999999999997"},
        {L"-3.5", L"*0999999999996.5"},  {L"-10", L"*0999999999990"},    {L"12.0", L"+0000000000012.0"},
        {L" 7 ", L"+0000000000007.0 7"},
        // The complement carries every fraction digit of the double it is held in.
        {L"-0.1", L"*0999999999999.9000244140625"}, {L"-0.3", L"*0999999999999.699951171875"},
        {L"-2000000000000.25", L"*1000000000000.25"},
    };
    // The streamed value names the row that failed.
    for (const auto& r : rows) EXPECT_EQ(qf6_FieldIndex::NumericSortKey(r.value), r.key) << r.value;
}

TEST(FieldIndex, KindsOrderAndMatchValues) {
    qf6_FieldIndex text;
    // Five adds give three entries: the three spellings of apple match, and the first one added is
    // the one kept.
    for (const wchar_t* v : {L"banana", L"apple", L"Cherry", L"APPLE", L"Apple"}) text.AddValue(v, 0);
    EXPECT_EQ(values(text), (std::vector<std::wstring>{L"apple", L"banana", L"Cherry"}));

    qf6_FieldIndex number;
    number.SetValueKind(qf6_FieldIndex::kNumber);
    // "-10" sorts before "-3.5" because its complement key is smaller. "abc" is not a number, so
    // it keys as itself and sorts after every '+' or '*' key.
    for (const wchar_t* v : {L"abc", L"12.5", L"0", L"-3", L"12", L"0.5", L"-10", L"-3.5", L".5"}) number.AddValue(v, 0);
    EXPECT_EQ(values(number), (std::vector<std::wstring>{L"-10", L"-3.5", L"-3", L"0", L"0.5", L"12", L"12.5", L"abc"}));

    qf6_FieldIndex entry;
    entry.SetValueKind(qf6_FieldIndex::kEntryOrder);
    // Sequences follow the order of adding. "x" matches "X" and makes no new entry, so "mid" is
    // fourth with sequence 4.
    for (const wchar_t* v : {L"zeta", L"alpha", L"X", L"x", L"mid"}) entry.AddValue(v, 0);
    EXPECT_EQ(values(entry), (std::vector<std::wstring>{L"zeta", L"alpha", L"X", L"mid"}));
    EXPECT_EQ(entry.entries[1].sortKey, L"00000001ZETA");
    EXPECT_EQ(entry.entries[4].sequence, 4);
    // Entry-order matching also ignores case: "MID" finds the entry stored as "mid".
    EXPECT_EQ(entry.FindValue(L"MID", L"", false), 4u);
}

class FieldIndexInFile : public q6_test::temp_folder_test {
protected:
    q6::qf6_File file;
};

TEST_F(FieldIndexInFile, UsersAndModifiedMarks) {
    qf6_FieldIndex index;
    // With an owner set, a change marks both the index and the file.
    index.owner = &file;
    index.AddValue(L"Algebra", 3);
    index.AddValue(L"Algebra", 1);
    EXPECT_EQ(index.entries[1].users, (std::vector<int32_t>{1, 3}));
    EXPECT_TRUE(file.modified);

    index.modified = file.modified = false;
    // Adding a question that is already listed changes nothing, so neither mark is set.
    index.AddValue(L"algebra", 3);  // already listed
    EXPECT_FALSE(index.modified || file.modified);
    index.RemoveValue(L"Geometry", 7);  // not there, still marks
    EXPECT_TRUE(index.modified && file.modified);
    // Moves question 3 from Algebra to Geometry. Algebra still has question 1, so its entry stays.
    index.ReplaceValue(L"Algebra", L"Geometry", 3);
    EXPECT_EQ(values(index), (std::vector<std::wstring>{L"Algebra", L"Geometry"}));
    EXPECT_EQ(index.entries[1].users, (std::vector<int32_t>{1}));
    EXPECT_EQ(index.entries[2].users, (std::vector<int32_t>{3}));

    index.modified = false;
    index.SetValueKind(qf6_FieldIndex::kText);  // the current kind
    // Setting the kind the index already has, or 3, which is not one of the enum's kinds, leaves
    // modified false.
    index.SetValueKind(3);
    EXPECT_FALSE(index.modified);
}

TEST(FieldIndex, StoredValuesRoundTrip) {
    qf6_FieldIndex index;
    index.name = L"Colour";
    index.SetValueKind(qf6_FieldIndex::kEntryOrder);
    index.AddValue(L"Red", 2);
    index.AddValue(L"Green", 0);
    // The stored form appends the sequence in brackets, giving "Blue [3]".
    index.AddSequencedValue(L"Blue", 3);
    qf6_FieldIndex plain;
    plain.AddValue(L"a [b]", 1);
    EXPECT_EQ(qf6_FieldIndex::FormatStoredValue(index.entries[3]), L"Blue [3]");
    // A value that already ends in brackets gets an empty "[]" after it, so reading strips only
    // that suffix and gives back "a [b]".
    EXPECT_EQ(qf6_FieldIndex::FormatStoredValue(plain.entries[1]), L"a [b] []");

    qf6_FieldIndex back;
    round_trip(index, back);
    EXPECT_EQ(back.name, L"Colour");
    EXPECT_EQ(back.valueKind, qf6_FieldIndex::kEntryOrder);
    EXPECT_EQ(values(back), values(index));
    EXPECT_EQ(back.entries[1].users, (std::vector<int32_t>{2}));
    EXPECT_EQ(back.entries[3].sortKey, index.entries[3].sortKey);
    // Write stamps "_field_sorted" as "1" into the attributes, and the reader finds it there.
    EXPECT_EQ(back.attributes.GetValue(std::wstring(L"_field_sorted")), L"1");
    qf6_FieldIndex plain_back;
    round_trip(plain, plain_back);
    EXPECT_EQ(values(plain_back), (std::vector<std::wstring>{L"a [b]"}));

    qf6_FieldIndex empty, empty_back;
    // An index with no entries round-trips to a count of 0.
    round_trip(empty, empty_back);
    EXPECT_EQ(empty_back.Count(), 0u);
}

TEST(FieldIndex, VersionOneRecordsAreParsedAndSorted) {
    // A kind-0 record holding the stored values "Red [4, 7]" with users 9 and 2, "Blue" with user
    // 5, and an empty value with no users.
    q6_test::memory_stream in(legacy_record(0, {{L"Red [4, 7]", {9, 2}}, {L"Blue", {5}}, {L"", {}}}));
    qf6_FieldIndex index;
    index.Read(in.s);
    // No "_field_sorted": entries and users are sorted after reading.
    EXPECT_EQ(values(index), (std::vector<std::wstring>{L"", L"Blue", L"Red"}));
    // The stored "Red [4, 7]" becomes the value "Red" with sequence 4.
    EXPECT_EQ(index.entries[3].sequence, 4);
    EXPECT_EQ(index.entries[3].users, (std::vector<int32_t>{2, 9}));
    // A text key carries no sequence prefix, even when the stored value had one.
    EXPECT_EQ(index.entries[3].sortKey, L"RED");

    index.modified = false;
    q6_test::memory_stream out;
    index.Write(out.s);  // the first write sets "_field_sorted" and so marks the index
    EXPECT_TRUE(index.modified);
}

TEST(FieldIndex, DamagedRecordsFailCleanly) {
    // An entry count far beyond the payload, and a user count far beyond it.
    for (const std::string& record :
         {legacy_record(0, {}).replace(8 + 4 + 12 + 4, 4, std::string("\xff\xff\xff\x7f", 4)),
          legacy_record(0, {{L"x", {1}}}).replace(8 + 16 + 4 + 4 + 6, 4, std::string("\x00\x00\x00\x40", 4))}) {
        q6_test::memory_stream in(record);
        qf6_FieldIndex index;
        EXPECT_THROW(index.Read(in.s), q_lib2::q_io_endoffile);
    }
}

// A number index written with keys of an older rule: on reading, each value is found under the key
// it has today, and two entries of one value become one.
TEST(FieldIndex, StoredNumberKeysOfAnOlderRuleMerge) {
    qf6_FieldIndex index;
    index.SetValueKind(qf6_FieldIndex::kNumber);
    index.AddValue(L"-0.1", 1);
    index.AddValue(L"5", 2);
    // Adds a second "-0.1" entry with today's key at position 2, between the first one and "5".
    index.entries.insert_at(2);
    index.entries[2].value = L"-0.1";
    index.entries[2].kind = qf6_FieldIndex::kNumber;
    index.entries[2].UpdateSortKey();
    index.entries[2].users = {3};
    index.entries[1].sortKey = L"*0999999999999.9";  // the shortest digits, as once written

    qf6_FieldIndex back;
    round_trip(index, back);
    // Reading re-keys each number value, so the two "-0.1" entries become one and their users are
    // joined.
    EXPECT_EQ(values(back), (std::vector<std::wstring>{L"-0.1", L"5"}));
    back.AddValue(L"-0.1", 4);
    ASSERT_EQ(back.Count(), 2u);
    // The users of both merged entries, 1 and 3, plus the new 4, in ascending order.
    EXPECT_EQ(back.entries[1].users, (std::vector<int32_t>{1, 3, 4}));
    EXPECT_EQ(back.entries[1].sortKey, qf6_FieldIndex::NumericSortKey(L"-0.1"));
}

TEST(FieldIndex, MergeKeepsEachKindsOrder) {
    qf6_FieldIndex a, b;
    a.SetValueKind(qf6_FieldIndex::kEntryOrder);
    a.AddValue(L"second", 1);
    a.AddValue(L"first", 1);
    b.AddValue(L"zz", 1);
    // The target takes the source's kind, and the source's values come after "zz" in the source's
    // own order.
    a.MergeInto(b);
    EXPECT_EQ(b.valueKind, qf6_FieldIndex::kEntryOrder);
    EXPECT_EQ(values(b), (std::vector<std::wstring>{L"zz", L"second", L"first"}));
    // Only "zz", the target's own entry, keeps users; the merged values arrive without any.
    for (uint32_t i = 1; i <= b.Count(); ++i) EXPECT_TRUE(b.entries[i].users.empty() || i == 1);
}
