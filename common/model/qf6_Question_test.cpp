/*
 * Tests the question record: defaults and choice letters, how the correct answer and change flags
 * follow choice edits and type changes, and user fields and resources looked up through a
 * reference. It also covers reading older or inconsistent bodies, and round trips through the
 * stream and saved forms. The Questions fixture adds questions to a file in a temporary folder and
 * fills choices 1..n with "c1", "c2" and so on. Two free helpers build raw records byte by byte,
 * so the reader meets counts and codes the writer would not produce.
 */
#include "common/model/qf6_Question.h"

#include <gtest/gtest.h>

#include "common/core/q_exception.h"
#include "common/model/model_test_util.h"
#include "common/model/qf6_File.h"
#include "common/model/record_test_util.h"

using q6::qf6_Question;

namespace {

class Questions : public q6_test::temp_folder_test {
protected:
    qf6_Question& add(int32_t type, int32_t choices) {
        qf6_Question& q = q6_test::add_question(file);
        q.SetType(type);
        q.SetChoiceCount(choices);
        for (int32_t i = 1; i <= choices; ++i) q.GetChoice(static_cast<uint32_t>(i)).SetText("c" + std::to_string(i));
        return q;
    }

    // Collects choices 1 to count and leaves out element 0, the question text.
    static std::vector<std::string> texts(qf6_Question& q) {
        std::vector<std::string> out;
        for (int32_t i = 1; i <= q.body.GetChoiceCount(); ++i) out.push_back(q.GetChoice(static_cast<uint32_t>(i)).GetText());
        return out;
    }

    q6::qf6_File file;
};

// A question record with a hand-made body of the given version.
std::string record_with_body(int32_t type, int32_t version, const std::string& body) {
    // The header is built in its own stream first, because the record stores the header's length
    // before its bytes. Only the type varies; every other header field is empty or zero.
    q6_test::memory_stream header;
    header.s.write_int32(type);
    header.s.write_wstring(L"");
    header.s.write_wstring(L"");
    header.s.write_int32(0);
    header.s.write_int8(0);
    header.s.write_int32(0);
    for (int i = 0; i < 3; ++i) header.s.write_wstring(L"");
    header.s.write_int32(0);
    header.s.write_int32(0);
    // The record starts with a leading 1, then the header size and header, then the body version,
    // body size and body bytes.
    q6_test::memory_stream record;
    record.s.write_int32(1);
    record.s.write_int32(static_cast<int32_t>(header.s.size()));
    record.s.write_from(header.s, header.s.size());
    record.s.write_int32(version);
    record.s.write_int32(static_cast<int32_t>(body.size()));
    record.s.write(static_cast<uint32_t>(body.size()), body.data());
    return record.bytes();
}

// Body elements 0..n with the given texts and lock codes, stopping after the algorithm.
std::string short_body(int16_t n, const std::vector<std::string>& elements, int8_t lock, int16_t answer) {
    // n is written as given and need not match the elements that follow. The rows below use this
    // for a count of -1 and for counts larger than the data.
    q6_test::memory_stream b;
    b.s.write_int16(n);
    for (const std::string& t : elements) {
        // Each element is written as its text, an empty feedback and the shared lock byte.
        b.s.write_string32(t);
        b.s.write_string32("");
        b.s.write_int8(lock);
    }
    // The correct answer comes after the elements, then a zero 16-bit value and an empty wide
    // string.
    b.s.write_int16(answer);
    b.s.write_int16(0);
    b.s.write_wstring(L"");
    return b.bytes();
}

}  // namespace

TEST(Question, NewQuestionAndLetters) {
    qf6_Question q;
    EXPECT_EQ(q.type, qf6_Question::kMultipleChoice);
    // changeFlags starts at -1, with every bit set.
    EXPECT_EQ(q.changeFlags, -1);
    EXPECT_EQ(q.referenceIndex, 0);
    EXPECT_EQ(q.body.GetChoiceCount(), 0);
    EXPECT_TRUE(q.userFields.empty());
    struct row {
        int32_t n;
        const char* lower;
        const char* upper;
    } rows[] = {{1, "a", "A"}, {26, "z", "Z"}, {27, "aa", "AA"}, {52, "zz", "ZZ"}, {53, "aaa", "AAA"}};
    for (const auto& r : rows) {
        EXPECT_EQ(qf6_Question::GetChoiceLetter(r.n, false), r.lower);
        EXPECT_EQ(qf6_Question::GetChoiceLetter(r.n, true), r.upper);
    }
    // Type names are looked up by number; 8 and -1 fall outside the table and give an empty
    // string.
    EXPECT_STREQ(q6::QuestionTypeName(6), "Matching");
    EXPECT_STREQ(q6::QuestionTypeName(8), "");
    EXPECT_STREQ(q6::QuestionTypeName(-1), "");
}

TEST_F(Questions, CorrectAnswerFollowsInsertAndDelete) {
    qf6_Question& q = add(qf6_Question::kMultipleChoice, 3);
    q.SetCorrectAnswer(2);
    // Choice 2 is correct, so inserting at 1 moves the answer to 3. Inserting at 0 still adds a
    // choice but leaves the answer at 3.
    q.InsertChoice(1);
    EXPECT_EQ(q.body.GetCorrectAnswer(), 3);
    q.InsertChoice(0);
    EXPECT_EQ(q.body.GetChoiceCount(), 5);
    EXPECT_EQ(q.body.GetCorrectAnswer(), 3);
    // Deleting the correct choice clears the answer to 0.
    q.DeleteChoice(3);
    EXPECT_EQ(q.body.GetCorrectAnswer(), 0);
    q.DeleteChoice(5);  // beyond the four left
    EXPECT_EQ(q.body.GetChoiceCount(), 4);
    // Indexes are renumbered so the last choice's index equals the count; asking for index 5
    // throws out of bounds.
    EXPECT_EQ(q.GetChoice(4).index, 4);
    EXPECT_THROW(q.GetChoice(5), q_lib2::q_x_outofbounds);
}

TEST_F(Questions, AnswersOutOfRangeAreIgnored) {
    qf6_Question& tf = add(qf6_Question::kTrueFalse, 2);
    tf.changeFlags = 0;
    tf.modified = false;
    // True/false keeps two choices. The insert changes neither the change flags nor the record's
    // modified flag, though the body still reports modified.
    tf.InsertChoice(0);
    EXPECT_EQ(tf.changeFlags, 0);
    EXPECT_FALSE(tf.modified);
    EXPECT_TRUE(tf.body.modified);
    // Answer 3 lies past the two choices and is ignored. Answer 2 is kept and sets bit 0x02 of the
    // change flags.
    tf.SetCorrectAnswer(3);
    EXPECT_EQ(tf.body.GetCorrectAnswer(), 0);
    tf.SetCorrectAnswer(2);
    EXPECT_EQ(tf.body.GetCorrectAnswer(), 2);
    EXPECT_EQ(tf.changeFlags, 0x02);

    qf6_Question& sa = add(qf6_Question::kShortAnswer, 2);
    // A short-answer question keeps no single correct answer.
    sa.SetCorrectAnswer(2);
    EXPECT_EQ(sa.body.GetCorrectAnswer(), 0);
}

TEST_F(Questions, TypeConversions) {
    qf6_Question& q = add(qf6_Question::kTrueFalse, 2);
    q.SetCorrectAnswer(2);
    // Going from true/false to multiple choice fills the texts with the True and False RTF
    // constants and keeps answer 2.
    q.SetType(qf6_Question::kMultipleChoice);
    EXPECT_EQ(texts(q), (std::vector<std::string>{qf6_Question::kTrueRtf, qf6_Question::kFalseRtf}));
    EXPECT_EQ(q.body.GetCorrectAnswer(), 2);
    // Going back to true/false empties the texts and clears the answer, and sets both low change
    // bits.
    q.SetType(qf6_Question::kTrueFalse);
    EXPECT_EQ(texts(q), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(q.body.GetCorrectAnswer(), 0);
    EXPECT_EQ(q.changeFlags & 0x03, 0x03);

    qf6_Question& ms = add(qf6_Question::kMultipleSelection, 5);
    ms.GetChoice(2).SetCorrect(true);
    ms.GetChoice(4).SetCorrect(true);
    // Going from multiple selection to short answer keeps only the texts of the correct choices, 2
    // and 4.
    ms.SetType(qf6_Question::kShortAnswer);
    EXPECT_EQ(texts(ms), (std::vector<std::string>{"c2", "c4"}));

    qf6_Question& mc = add(qf6_Question::kMultipleChoice, 4);
    mc.SetCorrectAnswer(3);
    // Going from multiple choice to essay keeps only the correct choice. The later change to
    // matching keeps that single choice.
    mc.SetType(qf6_Question::kEssay);
    EXPECT_EQ(texts(mc), (std::vector<std::string>{"c3"}));
    mc.SetType(qf6_Question::kMatching);
    EXPECT_EQ(mc.body.GetChoiceCount(), 1);

    // The type index follows.
    const uint32_t matching = file.typeIndex.FindValue(L"6", L"", false);
    ASSERT_NE(matching, 0u);
    EXPECT_EQ(file.typeIndex.entries[matching].users, (std::vector<int32_t>{mc.index}));

    const int32_t before = mc.changeFlags;
    // Types 0 and 8 throw. Setting the type the question already has leaves the change flags
    // untouched.
    EXPECT_THROW(mc.SetType(0), q_lib2::q_x_outofbounds);
    EXPECT_THROW(mc.SetType(8), q_lib2::q_x_outofbounds);
    mc.SetType(qf6_Question::kMatching);
    EXPECT_EQ(mc.type, qf6_Question::kMatching);
    EXPECT_EQ(mc.changeFlags, before);
}

TEST_F(Questions, UserFieldsAndResources) {
    qf6_Question& q = add(qf6_Question::kMultipleChoice, 1);
    std::vector<std::wstring> got;
    // An unknown name gives no values, yet HasField reports true until the record is written.
    q.GetFieldValues(L"Topic", got);
    EXPECT_TRUE(got.empty());
    EXPECT_TRUE(q.HasField(L"Topic"));
    q.userFields[L"Level"]->insert(L"");
    q.userFields[L"Source"]->insert(L"Book");
    q6_test::memory_stream out;
    // After writing, Topic, which has no value, and Level, whose only value is empty, are both
    // gone; Source remains.
    q.WriteRecord(out.s, false);
    EXPECT_FALSE(q.HasField(L"Topic"));
    EXPECT_FALSE(q.HasField(L"Level"));
    EXPECT_TRUE(q.HasField(L"Source"));

    // Names the question lacks come from its reference, the last one included.
    q6_test::add_reference(file);
    q6_test::add_reference(file).SetResourceData("fig", "reference data");
    q.SetReference(2);
    EXPECT_EQ(q.get_data("fig"), "reference data");
    // While a reference is set, writes go to the reference, not the question's own resources.
    // After unlinking, the question holds its own "fig" entry, but it reads empty.
    q.set_data("fig", "changed");
    EXPECT_EQ(file.references[2].GetResourceData("fig"), "changed");
    EXPECT_FALSE(q.body.resources.has_resource("fig"));
    q.SetReference(0);
    EXPECT_EQ(q.get_data("fig"), "");
    EXPECT_TRUE(q.body.resources.has_resource("fig"));
}

TEST_F(Questions, BodiesOfOlderAndShortenedForms) {
    qf6_Question& q = add(qf6_Question::kShortAnswer, 0);
    struct row {
        int32_t type, version;
        std::string body;
        int32_t elements;
    } rows[] = {
        {4, 2, short_body(-1, {"only"}, 0, 0), 1},
        {4, 1, short_body(3, {"q", "a1", "a2", "a3"}, 0, 0), 2},  // version 1 keeps one answer
        {4, 2, short_body(3, {"q", "a1", "a2", "a3"}, 0, 0), 4},
        {2, 2, short_body(1, {"q", "t"}, 0, 0), 3},  // true/false grows to two choices
    };
    for (const auto& r : rows) {
        q.type = r.type;
        q6_test::memory_stream in(record_with_body(r.type, r.version, r.body));
        // Every body read this way has an element 0 that is not correct and whose identifier
        // begins with a brace.
        q.ReadRecord(in.s, true);
        EXPECT_EQ(q.body.GetChoiceCount() + 1, r.elements) << r.version;
        EXPECT_FALSE(q.GetChoice(0).IsCorrect());
        EXPECT_EQ(q.GetChoice(0).GetIdentifier().front(), L'{');
    }
    // Lock code 5 and answer -4 read back as lock 0 and answer 0.
    q6_test::memory_stream locked(record_with_body(1, 2, short_body(1, {"q", "a"}, 5, -4)));
    q.type = 1;
    q.ReadRecord(locked.s, true);
    EXPECT_EQ(q.GetChoice(1).GetLockMode(), 0);
    EXPECT_EQ(q.body.GetCorrectAnswer(), 0);
    q.body.lockCodes[1] = 5;
    q6_test::memory_stream out;
    q.body.Serialize(out.s);
    // The offset skips the 16-bit count, the 32-bit length and one byte of "q", and the 32-bit
    // length of the empty feedback.
    EXPECT_EQ(out.bytes()[2 + 4 + 1 + 4 + 0 + 0], 0);  // element 0's lock code

    // A count of 3 with only two elements runs out of data and throws end of file.
    const std::string truncated = record_with_body(1, 2, short_body(3, {"q", "a"}, 0, 0));
    q6_test::memory_stream bad(truncated);
    EXPECT_THROW(q.ReadRecord(bad.s, true), q_lib2::q_io_endoffile);
}

TEST_F(Questions, RecordRoundTripAndStoreNames) {
    qf6_Question& q = add(qf6_Question::kMultipleSelection, 3);
    q.SetDescription(L"Pick two");
    q.GetChoice(0).SetText("{\\rtf1 Which?}");
    q.GetChoice(2).SetCorrect(true);
    q.body.feedback[1] = "fb";
    q.values.SetValue(L"_vqz", L"1");
    q.values.SetValue(L"GradingXML", L"<g/>");
    q.userFields[L"Topic"]->insert(L"Sets");
    const std::wstring id = q.GetChoice(3).GetIdentifier();

    q6_test::memory_stream clip;
    // WriteToStream produces the form that keeps the temporary _vqz key; the saved record below
    // drops it.
    q.WriteToStream(clip.s);
    q6_test::memory_stream saved;
    q.WriteRecord(saved.s, false);  // modified: temporary keys dropped

    qf6_Question& copy = add(qf6_Question::kMultipleChoice, 0);
    clip.s.position = 0;
    // The second argument of Assign becomes referenceIndex, as the call with 3 below shows.
    copy.Assign(clip.s, -1);
    EXPECT_EQ(copy.type, qf6_Question::kMultipleSelection);
    EXPECT_EQ(copy.description, L"Pick two");
    // The title is rebuilt as the plain text of element 0, so the RTF markup is gone.
    EXPECT_EQ(copy.title, L"Which?");
    EXPECT_EQ(copy.values.GetValue(std::wstring(L"_vqz")), L"1");
    EXPECT_TRUE(copy.GetChoice(2).IsCorrect());
    EXPECT_EQ(copy.GetChoice(1).GetFeedback(), "fb");
    EXPECT_EQ(copy.GetChoice(3).GetIdentifier(), id);
    EXPECT_EQ(texts(copy), texts(q));
    // Assigning files the copy under its Topic value in the file's field index.
    EXPECT_EQ(file.GetFieldIndex(L"Topic").entries[1].users, (std::vector<int32_t>{copy.index}));

    for (int i = 0; i < 3; ++i) q6_test::add_reference(file);
    qf6_Question& fromFile = add(qf6_Question::kMultipleChoice, 0);
    saved.s.position = 0;
    fromFile.Assign(saved.s, 3);
    EXPECT_EQ(fromFile.referenceIndex, 3);
    EXPECT_FALSE(fromFile.values.Contains(L"_vqz"));
    EXPECT_EQ(fromFile.values.GetValue(std::wstring(L"GradingXML")), L"<g/>");

    // Assign parks the body; an entry "Q<index>" left by someone else gets a suffix.
    EXPECT_TRUE(copy.body.inStore);
    EXPECT_EQ(copy.body.storeName, "Q" + std::to_string(copy.index));
    q6_test::memory_stream other("x");
    // A foreign entry written under Q<index> before unloading forces the body onto a longer name
    // that starts with Q<index>. The texts still come back intact.
    file.swapStore->Write("Q" + std::to_string(q.index), other.s);
    q.body.Unload();
    EXPECT_NE(q.body.storeName, "Q" + std::to_string(q.index));
    EXPECT_EQ(q.body.storeName.rfind("Q" + std::to_string(q.index), 0), 0u);
    EXPECT_EQ(texts(q), texts(copy));
}

TEST_F(Questions, FiveHundredGeneratedQuestionsRoundTrip) {
    std::vector<std::string> encoded;
    for (int32_t n = 0; n < 500; ++n) {
        // Types cycle through 1..7, and true/false always gets two choices. Descriptions end in a
        // character from 0x400 upward, and every tenth question gets a picture of n bytes.
        const int32_t type = 1 + n % 7;
        qf6_Question& q = add(type, type == qf6_Question::kTrueFalse ? 2 : n % 6);
        q.GetChoice(0).SetText("{\\rtf1 Question " + std::to_string(n) + std::string(static_cast<size_t>(n % 50), '~') + "}");
        q.SetDescription(L"desc " + std::to_wstring(n) + std::wstring(1, static_cast<wchar_t>(0x400 + n)));
        if (q.type == qf6_Question::kMultipleChoice && q.body.GetChoiceCount() > 0) q.SetCorrectAnswer(1);
        for (int32_t c = 1; c <= q.body.GetChoiceCount(); ++c) {
            q.GetChoice(static_cast<uint32_t>(c)).SetLockMode(c % 3);
            q.body.feedback[static_cast<uint32_t>(c)] = "fb" + std::to_string(c);
            if (q.type == qf6_Question::kMultipleSelection) q.GetChoice(static_cast<uint32_t>(c)).SetCorrect(c % 2 == 0);
        }
        q.userFields[L"Difficulty"]->insert(std::to_wstring(n % 3));
        q.values.SetValue(L"Key" + std::to_wstring(n % 4), L"v");
        if (n % 10 == 0) q.set_data("pic", std::string(static_cast<size_t>(n), '\x7f'));
        q6_test::memory_stream out;
        q.WriteToStream(out.s);
        encoded.push_back(out.bytes());
    }
    for (int32_t n = 0; n < 500; ++n) {
        qf6_Question& original = file.questions[static_cast<uint32_t>(n + 1)];
        // A question that belongs to no file reads each encoded record, so every value compared
        // must come from the bytes.
        qf6_Question copy;
        q6_test::memory_stream in(encoded[static_cast<size_t>(n)]);
        copy.ReadRecord(in.s, true);
        ASSERT_EQ(copy.type, original.type) << n;
        EXPECT_EQ(copy.description, original.description);
        EXPECT_EQ(copy.title, original.title);
        EXPECT_EQ(copy.changeFlags, original.changeFlags);
        EXPECT_EQ(copy.values.entries, original.values.entries);
        EXPECT_EQ(*copy.userFields[L"Difficulty"], *original.userFields[L"Difficulty"]);
        ASSERT_EQ(copy.body.GetChoiceCount(), original.body.GetChoiceCount()) << n;
        EXPECT_EQ(copy.body.GetCorrectAnswer(), original.body.GetCorrectAnswer());
        for (uint32_t c = 0; c <= static_cast<uint32_t>(copy.body.GetChoiceCount()); ++c) {
            EXPECT_EQ(copy.GetChoice(c).GetText(), original.GetChoice(c).GetText());
            EXPECT_EQ(copy.GetChoice(c).GetFeedback(), original.GetChoice(c).GetFeedback());
            EXPECT_EQ(copy.GetChoice(c).GetLockMode(), original.GetChoice(c).GetLockMode());
            EXPECT_EQ(copy.GetChoice(c).IsCorrect(), original.GetChoice(c).IsCorrect());
        }
        EXPECT_EQ(copy.get_data("pic"), original.get_data("pic"));
    }
}

TEST_F(Questions, StoredTypesOutsideTheTableAreCarried) {
    qf6_Question& q = add(qf6_Question::kMultipleChoice, 0);
    for (int32_t stored : {9, 0, -3}) {
        q6_test::memory_stream in(record_with_body(stored, 2, short_body(2, {"q", "a", "b"}, 0, 0)));
        q.ReadRecord(in.s, true);
        // Negative stored types read as 0, while 9 and 0 are kept as stored.
        EXPECT_EQ(q.type, stored < 0 ? 0 : stored);
        EXPECT_EQ(q.body.GetChoiceCount(), 2);
        // The insert and delete still work for such a type and leave two choices, which the copy
        // must carry.
        q.InsertChoice(0);
        q.DeleteChoice(1);
        q.SetCorrectAnswer(1);  // no answer kept for such a type
        EXPECT_EQ(q.body.GetCorrectAnswer(), 0);
        q6_test::memory_stream out;
        q.WriteRecord(out.s, true);
        q6_test::memory_stream back(out.bytes());
        qf6_Question copy;
        copy.Assign(back.s, -1);  // a question of no file keeps its body in memory
        EXPECT_EQ(copy.type, q.type);
        EXPECT_EQ(copy.body.GetChoiceCount(), 2);
        q.SetType(qf6_Question::kEssay);  // converts nothing, but becomes a known type
        EXPECT_EQ(q.type, qf6_Question::kEssay);
        EXPECT_EQ(q.body.GetChoiceCount(), 2);
        q.type = qf6_Question::kMultipleChoice;
    }
}
