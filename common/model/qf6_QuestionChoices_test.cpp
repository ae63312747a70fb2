/*
 * Tests a question's choice services: which choices may move in a shuffle, judged by their text
 * and lock codes, and the shuffled order itself. It also covers the algorithm context that can
 * carry a saved order, and the title and checksum kept up as texts are set. Each test builds
 * questions through the fixture's add helper in a temporary-folder file. The fixture's destructor
 * releases every question's algorithm context.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/algorithm/q6_alg_handles.h"
#include "common/core/q_crc.h"
#include "common/core/q_number.h"
#include "common/model/model_test_util.h"
#include "common/model/qf6_BasicRecord.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_Question.h"
#include "common/model/record_test_util.h"

using q6::qf6_Question;

namespace {

class QuestionServices : public q6_test::temp_folder_test {
protected:
    // The destructor body runs before the file member is destroyed, so every question still exists
    // when its context, made while texts were set, is released.
    ~QuestionServices() override {
        for (uint32_t i = 1; i <= file.questions.count; ++i) file.questions[i].ReleaseAlgorithmContext();
    }

    // The type is set before the count so the count applies to that type. Choices are filled from
    // 1, because element 0 is the question's own text: choices[0] lands on choice 1.
    qf6_Question& add(int32_t type, const std::vector<std::string>& choices) {
        qf6_Question& q = q6_test::add_question(file);
        q.SetType(type);
        q.SetChoiceCount(static_cast<int32_t>(choices.size()));
        for (size_t i = 0; i < choices.size(); ++i) q.GetChoice(static_cast<uint32_t>(i + 1)).SetText(choices[i]);
        return q;
    }

    q6::qf6_File file;
};

// Holds one row: the choice texts and the expected FindMovableByText result. That result lists the
// 1-based numbers of the movable choices between dashes, and is a lone dash when none move.
struct movable_case {
    std::vector<std::string> choices;
    std::string movable;
};

class MovableByText : public QuestionServices, public testing::WithParamInterface<movable_case> {};

TEST_P(MovableByText, FixesChoicesThatNameOthers) {
    qf6_Question& q = add(qf6_Question::kMultipleChoice, GetParam().choices);
    EXPECT_EQ(q.FindMovableByText(), GetParam().movable);
}

// Reading the rows: "B & D" as choice 4 pins itself and choices 2 and 4, leaving 1 and 3 movable.
// "(A) OR (C)." pins 1 and 3 despite the parentheses and period. "A AND E" names a fifth choice of
// four, and "Bob" is no letter, so nothing is pinned in either row. Case does not matter, and RTF
// markup around "None" still matches.
INSTANTIATE_TEST_SUITE_P(
    Table, MovableByText,
    testing::Values(movable_case{{"Red", "Blue", "All of the above"}, "-1-2-"},
                    movable_case{{"Paris", "Rome", "Both A and B", "Madrid"}, "-4-"},
                    movable_case{{"1", "2", "3", "A, B, and C"}, "-"},
                    movable_case{{"1", "2", "3", "Only B, C, AND D"}, "-"},
                    movable_case{{"w", "x", "y", "A AND E"}, "-1-2-3-4-"},
                    movable_case{{"w", "x", "a and b", "z"}, "-4-"},
                    movable_case{{"w", "x", "(A) OR (C).", "z"}, "-2-4-"},
                    movable_case{{"w", "x", "y", "B & D"}, "-1-3-"},
                    movable_case{{"w", "x", "y", "A and Bob"}, "-1-2-3-4-"},
                    movable_case{{"w", "ALL OF THE ABOVE", "y", "z"}, "-1-"},
                    movable_case{{"Each of these", "x"}, "-"},
                    movable_case{{"{\\rtf1 {\\b None} of these}", "x", "y"}, "-"},
                    // Only the first 60 characters are compared.
                    movable_case{{"w", std::string(50, 'x') + " none of the above"}, "-1-2-"}));

// Each expected vector has one entry per element, with index 0 for the question text. The lock
// codes outweigh the "None of the above" text on choice 3. The boolean argument changes the answer
// only for choices 1 and 3.
TEST_F(QuestionServices, LockCodesOverrideTheTextAnalysis) {
    qf6_Question& q = add(qf6_Question::kMultipleChoice, {"Red", "Blue", "None of the above", "Green"});
    q.GetChoice(1).SetLockMode(1);
    q.GetChoice(2).SetLockMode(7);
    q.GetChoice(3).SetLockMode(2);
    std::vector<bool> movable;
    q.GetMovableChoices(movable, false);
    EXPECT_EQ(movable, (std::vector<bool>{false, false, true, true, false}));
    q.GetMovableChoices(movable, true);
    EXPECT_EQ(movable, (std::vector<bool>{false, true, true, false, false}));

    // For a short-answer question the text analysis reports no movable choice. Lock code 2 on
    // choice 2 still makes that one movable.
    qf6_Question& essay = add(qf6_Question::kShortAnswer, {"a", "b"});
    essay.GetChoice(2).SetLockMode(2);
    EXPECT_EQ(essay.FindMovableByText(), "-");
    essay.GetMovableChoices(movable, false);
    EXPECT_EQ(movable, (std::vector<bool>{false, false, true}));
}

TEST_F(QuestionServices, ScramblesContinueUntilTheQuestionChanges) {
    qf6_Question& q = add(qf6_Question::kMultipleChoice, {"a", "b", "c", "d", "All of the above"});
    // Seeding the C generator fixes the draws, so each later reseed with 7 repeats them exactly.
    std::srand(7);
    std::vector<int32_t> first;
    q.ScrambleChoices(first);
    EXPECT_EQ(q.choiceOrder, first);
    // Index 0, the question text, and index 5, the "All of the above" choice, keep their places;
    // only places 1 to 4 are permuted.
    EXPECT_EQ(first[0], 0);
    EXPECT_EQ(first[5], 5);
    EXPECT_TRUE(std::is_permutation(first.begin() + 1, first.begin() + 5, std::vector<int32_t>{1, 2, 3, 4}.begin()));
    EXPECT_NE(first, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));

    // The same draws on an unchanged question shuffle the last permutation again.
    std::srand(7);
    std::vector<int32_t> again;
    q.ScrambleChoices(again);
    EXPECT_NE(again, first);

    // A change restarts from ascending order.
    q.SetDescription(L"changed");
    // With the same seed, the result after the change equals the first one, which shows the
    // shuffle did not start from the stored order.
    std::srand(7);
    q.ScrambleChoices(again);
    EXPECT_EQ(again, first);

    // A single movable choice keeps its place.
    qf6_Question& pinned = add(qf6_Question::kMultipleChoice, {"Paris", "Rome", "Both A and B", "Madrid"});
    // "Both A and B" pins choices 1, 2 and 3, leaving only choice 4 movable, so the order stays
    // ascending.
    pinned.ScrambleChoices(again);
    EXPECT_EQ(again, (std::vector<int32_t>{0, 1, 2, 3, 4}));
}

TEST_F(QuestionServices, SavedChoiceOrderNamesTheConstants) {
    qf6_Question& q = add(qf6_Question::kMultipleChoice, {"x", "y", "z"});
    // Letter k of ChoiceOrder names the original choice shown at place k. "CAB" shows C first, so
    // the order reads {0, 3, 1, 2}.
    const int32_t h = q.GetAlgorithmContext(nullptr, true, "<ContextXML><ChoiceOrder>CAB</ChoiceOrder></ContextXML>");
    EXPECT_EQ(q.choiceOrder, (std::vector<int32_t>{0, 3, 1, 2}));
    // Each _X constant gives the letter under which original choice X is now shown: C moved to the
    // first place, so _C is "A".
    EXPECT_EQ(q6_alg::context_evaluate_text(h, "_C", nullptr, false, false), "A");
    EXPECT_EQ(q6_alg::context_evaluate_text(h, "_A", nullptr, false, false), "B");
    EXPECT_EQ(q6_alg::context_evaluate_text(h, "_B", nullptr, false, false), "C");
    EXPECT_EQ(q6_alg::context_get_user_data(h), static_cast<q_lib2::q_res_resolver*>(&q));
    // An empty context string with a live context returns the same handle.
    EXPECT_EQ(q.GetAlgorithmContext(nullptr, true, ""), h);

    // A wrong length, or a letter naming no choice, leaves the order; the context is renewed.
    for (const char* order : {"CA", "CAZ"}) {
        q.GetAlgorithmContext(nullptr, true, std::string("<ContextXML><ChoiceOrder>") + order + "</ChoiceOrder></ContextXML>");
        EXPECT_EQ(q.choiceOrder, (std::vector<int32_t>{0, 3, 1, 2})) << order;
    }
    EXPECT_NE(q.algorithmContext, h);
    // An unclosed tag throws instead of being ignored like the bad orders above.
    EXPECT_ANY_THROW(q.GetAlgorithmContext(nullptr, true, "<ContextXML><ChoiceOrder>"));
}

TEST_F(QuestionServices, BrokenAlgorithmLeavesABareContext) {
    qf6_Question& q = add(qf6_Question::kMultipleChoice, {"x", "y"});
    // A condition that no value of v satisfies.
    q.body.algorithm = L"<algorithm><var_range><name>v</name><low>1</low><high>2</high><increment></increment>"
                       L"</var_range><condition><expr>v &gt; 5</expr></condition></algorithm>";
    q.ReleaseAlgorithmContext();  // setting the texts made one already
    // With true as the second argument, the failing algorithm still gives a valid handle. Neither
    // v nor the choice constants are defined, and the question is still attached as user data.
    const int32_t h = q.GetAlgorithmContext(nullptr, true, "");
    EXPECT_GT(h, 0);
    EXPECT_EQ(q6_alg::context_variable_kind(h, "v"), 0);
    EXPECT_EQ(q6_alg::context_variable_kind(h, "_A"), 0);
    EXPECT_EQ(q6_alg::context_get_user_data(h), static_cast<q_lib2::q_res_resolver*>(&q));

    q.ReleaseAlgorithmContext();
    // With false, the same failure throws, yet a bare context is still left on the question.
    EXPECT_ANY_THROW(q.GetAlgorithmContext(nullptr, false, ""));
    EXPECT_GT(q.algorithmContext, 0);
    EXPECT_EQ(q6_alg::context_variable_kind(q.algorithmContext, "_A"), 0);

    qf6_Question& good = add(qf6_Question::kMultipleChoice, {"x", "y"});
    // A question with no algorithm does define _B. So the zero kinds above mean the constants were
    // skipped, not that they are never made.
    EXPECT_NE(q6_alg::context_variable_kind(good.GetAlgorithmContext(nullptr, false, ""), "_B"), 0);
}

TEST_F(QuestionServices, SettingATextFiltersTheOthersThenTitleAndChecksum) {
    qf6_Question& q = add(qf6_Question::kMultipleChoice, {"plain"});
    // The resource must exist before a choice text names it, so that the later pass can mark it
    // used.
    q.body.resources.set_data("_resobj_plot", "<plot/>");
    const std::string choice = "Caf\\'e9{\\QHRESOBJ{\\QHRESOBJNAME plot}{\\QHRESOBJVALUE (plot)}}";
    q.GetChoice(1).SetText(choice);
    q.GetChoice(1).GetFeedback() = "{\\b good}\r\n";
    EXPECT_EQ(q.GetChoice(1).GetText(), choice);  // the text just set is not filtered

    // Setting element 0 runs a pass over the other texts. Choice 1's hex escape becomes upper case
    // and its feedback loses the trailing line break, while the text just set keeps its lower-case
    // escape.
    q.GetChoice(0).SetText("{\\rtf1 What is \\'e9?}");
    EXPECT_EQ(q.GetChoice(0).GetText(), "{\\rtf1 What is \\'e9?}");
    EXPECT_EQ(q.GetChoice(1).GetText(), "Caf\\'E9{\\QHRESOBJ{\\QHRESOBJNAME plot}{\\QHRESOBJVALUE (plot)}}");
    EXPECT_EQ(q.GetChoice(1).GetFeedback(), "{\\b good}");
    EXPECT_EQ(q.body.resources.get_attribute("_resobj_plot", "_used"), "true");
    EXPECT_EQ(q.GetTitle(), L"What is \u00e9?");

    // The checksum covers the texts as the pass left them.
    uint32_t crc = 0xFFFFFFFFu;
    // The expected value mirrors UpdateTextCRC32: it starts from all ones, feeds elements 0 and 1
    // in order, and is inverted at the end.
    for (uint32_t i = 0; i <= 1; ++i) {
        const std::string& t = q.GetChoice(i).GetText();
        crc = q_lib2::crc32_update(crc, t.data(), static_cast<int32_t>(t.size()));
    }
    EXPECT_EQ(q.GetTextCRC32(true), ~crc);
}

TEST_F(QuestionServices, StoredChecksumUnlessTheReferenceMayHaveChanged) {
    qf6_Question& q = add(qf6_Question::kEssay, {});
    q.body.texts[0] = "abc";
    // Blanking the stored value makes GetTextCRC32 compute it and store it as decimal text, as the
    // next check reads back.
    q.values.SetValue(L"_CRC32", L"");
    EXPECT_EQ(q.GetTextCRC32(true), 891568578u);
    EXPECT_EQ(q.values.GetValue(std::wstring(L"_CRC32")), L"891568578");

    q6::qf6_Reference& ref = q6_test::add_reference(file);
    ref.SetText("def");
    // Linking a reference adds its text to the checksum, so the value differs from the one above.
    q.SetReference(1);
    const uint32_t withReference = q.GetTextCRC32(true);
    EXPECT_NE(withReference, 891568578u);
    // Writing the reference body directly bypasses SetText, so nothing recomputes the stored
    // value. With allowStored true the stale value comes back; with false it is recomputed,
    // because a reference is set.
    ref.body.text = "ghi";
    EXPECT_EQ(q.GetTextCRC32(true), withReference);
    EXPECT_NE(q.GetTextCRC32(false), withReference);
}

}  // namespace
