/*
 * Tests of building, finding and field-filtering item rows against a six-item question file that
 * the fixture builds in a temporary folder. Most cases compare a compact "R1 Q1 I1" rendering of
 * the rows and a "questions/references/instructions" count string with expected texts. Several
 * cases rebuild the same list, which relies on BuildFromFile discarding earlier rows and counts.
 */
#include "desktop/items/CItemRowList.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/model/model_test_util.h"
#include "common/model/qf6_File.h"
#include "desktop/items/CItemRowOwner.h"

namespace {

using q6::qf6_File;

// Q1(r1) Q2(r1) I1 Q3(r1) Q4(r2) Q5(r1) with references 1 to 3; Q2 and Q5 are true/false,
// the others multiple choice. Q1 and Q4 carry the user field "Schule".
class ItemRowListTest : public q6_test::temp_folder_test {
protected:
    ItemRowListTest() {
        const int references[] = {1, 1, 0, 1, 2, 1};
        // Reference 3 is given to no question, so an unfiltered build must append it as the last
        // row.
        file.InsertReferences(0, 3);
        for (int reference : references) {
            if (reference == 0) {
                file.InsertItems(qf6_File::kItemInstruction, 0, 1);
                continue;
            }
            const uint32_t p = file.InsertItems(qf6_File::kItemQuestion, 0, 1);
            file.GetQuestion(uint32_t(file.GetItem(p).index)).referenceIndex = reference;
        }
        file.GetQuestion(2).type = q6::qf6_Question::kTrueFalse;
        file.GetQuestion(5).type = q6::qf6_Question::kTrueFalse;
        // The accented upper- and lower-case values test that the field filter compares text
        // without regard to case.
        file.GetQuestion(1).userFields[L"Schule"]->insert(L"\u00C9COLE");  // ÉCOLE
        file.GetQuestion(4).userFields[L"Schule"]->insert(L"lyc\u00E9e");
        file.GetQuestion(4).userFields[L"Schule"]->insert(L"\u00E9cole");
        // The number labels this sets are what CollectReferenceQuestions is expected to return.
        file.RenumberQuestions();
    }

    // The rows as "R1 Q1 I1 ...": kind letter and record index.
    static std::string Rows(const CItemRowList& rows) {
        std::string out;
        for (SInt32 i = 0; i < rows.GetCount(); ++i) {
            // The letters are indexed by kind: kReference 0, kQuestion 1, kInstruction 2.
            const char kind[] = {'R', 'Q', 'I'};
            if (!out.empty()) out += ' ';
            out += kind[rows.GetKind(i)] + std::to_string(rows.GetRecordIndex(i));
        }
        return out;
    }
    static std::string Counts(const CItemRowList& rows) {
        return std::to_string(rows.GetQuestionCount()) + "/" + std::to_string(rows.GetReferenceCount()) + "/" +
               std::to_string(rows.GetInstructionCount());
    }

    qf6_File file;
};

TEST_F(ItemRowListTest, AReferenceHeadsEachRunOfItsQuestionsAndUnusedReferencesComeLast) {
    struct Case {
        UInt16 filter;
        const char* rows;
        const char* counts;
    } cases[] = {
        {0, "R1 Q1 Q2 I1 R1 Q3 R2 Q4 R1 Q5 R3", "5/5/1"},
        // A filter lists no instructions (which then end no run) and no unused references.
        {q6::qf6_Question::kMultipleChoice, "R1 Q1 Q3 R2 Q4", "3/2/0"},
        {q6::qf6_Question::kTrueFalse, "R1 Q2 Q5", "2/1/0"},
        {q6::qf6_Question::kEssay, "", "0/0/0"},
    };
    CItemRowList rows;
    // The same list is rebuilt for each case, so each expectation also checks that no earlier row
    // or count remains.
    for (const Case& c : cases) {
        EXPECT_EQ(rows.BuildFromFile(file, c.filter, nullptr), 0);
        EXPECT_EQ(Rows(rows), c.rows) << c.filter;
        EXPECT_EQ(Counts(rows), c.counts) << c.filter;
    }
    rows.BuildFromFile(file, 0, nullptr);
    // A reference row has order position -1. Row 3 is I1, the third entry of the item order.
    EXPECT_EQ(rows.GetItem(0)->GetOrderPosition(), -1);
    EXPECT_EQ(rows.GetItem(3)->GetOrderPosition(), 3);  // I1 stands third in the item order

    // A reference the file does not hold heads no row.
    file.GetQuestion(1).referenceIndex = 9;
    EXPECT_EQ(rows.BuildFromFile(file, 0, nullptr), 0);
    // Q1 now has no heading and resets the run, so Q2 starts a new R1 run.
    EXPECT_EQ(Rows(rows), "Q1 R1 Q2 I1 R1 Q3 R2 Q4 R1 Q5 R3");
}

TEST_F(ItemRowListTest, AnOrderEntryOfAnotherKindStopsTheBuildAndKeepsTheRowsSoFar) {
    // The changed entry is the one after I1, so the build stops with the four rows before it.
    file.itemOrder[4].kind = 7;
    CItemRowList rows;
    EXPECT_EQ(rows.BuildFromFile(file, 0, nullptr), CItemRowList::kBadItemKind);
    EXPECT_EQ(Rows(rows), "R1 Q1 Q2 I1");
    EXPECT_EQ(Counts(rows), "2/1/1");
}

TEST_F(ItemRowListTest, AFieldFilterKeepsMatchingQuestionsAndTheReferencesThatHeadThem) {
    CItemRowList rows;
    rows.BuildFromFile(file, 0, nullptr);
    // An empty value leaves every row in place.
    rows.ApplyFieldFilter(file, L"SCHULE", L"");
    EXPECT_EQ(Rows(rows), "R1 Q1 Q2 I1 R1 Q3 R2 Q4 R1 Q5 R3");

    // Names and values match without regard to case, by Unicode rules.
    rows.ApplyFieldFilter(file, L"SCHULE", L"\u00E9cole");
    // Q1 matches on its upper-case value and Q4 on its second value. Q2, Q3, Q5 and I1 go, as do
    // R3 and the R1 rows that head no kept question.
    EXPECT_EQ(Rows(rows), "R1 Q1 R2 Q4");
    EXPECT_EQ(Counts(rows), "2/2/0");

    struct Case {
        const wchar_t* name;
        const wchar_t* value;
        bool matches;
    } cases[] = {
        {L"", L"x", true},
        {L"schule", L"LYC\u00C9E", true},
        {L"schule", L"lyc", false},
        {L"Ort", L"\u00E9cole", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CItemRowList::QuestionMatchesFilter(c.name, c.value, file.GetQuestion(4)), c.matches)
            << std::string(c.name, c.name + wcslen(c.name));
}

TEST_F(ItemRowListTest, QuestionsFindTheirRowsAndTheirReferenceRows) {
    CItemRowList rows;
    rows.BuildFromFile(file, 0, nullptr);
    // Q3 sits at row 5 under its own R1 at row 4. Q2 walks up past Q1 to row 0, and Q5 at row 9
    // finds R1 at row 8.
    EXPECT_EQ(rows.FindQuestionRow(3), 5);
    EXPECT_EQ(rows.FindReferenceRowOfQuestion(3), 4);
    EXPECT_EQ(rows.FindReferenceRowOfQuestion(2), 0);
    EXPECT_EQ(rows.FindReferenceRowOfQuestion(5), 8);
    EXPECT_EQ(rows.FindQuestionRow(9), -1);
    EXPECT_EQ(rows.FindReferenceRowOfQuestion(9), -1);
    file.GetQuestion(1).referenceIndex = 0;
    rows.BuildFromFile(file, 0, nullptr);
    // Q1 is now the first row, so there is no row above it to find.
    EXPECT_EQ(rows.FindReferenceRowOfQuestion(1), -1);

    std::vector<std::pair<SInt32, std::wstring>> questions;
    // Q1 no longer has reference 1, so only records 2, 3 and 5 are returned, in record order.
    CItemRowList::CollectReferenceQuestions(file, 1, questions);
    ASSERT_EQ(questions.size(), 3u);
    EXPECT_EQ(questions[0].first, 2);
    EXPECT_EQ(questions[2].first, 5);
    EXPECT_EQ(questions[2].second, file.GetQuestion(5).numberLabel);
    EXPECT_FALSE(questions[2].second.empty());
}

}  // namespace
