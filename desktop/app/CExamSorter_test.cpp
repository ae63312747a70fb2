#include "desktop/app/CExamSorter.h"

#include <gtest/gtest.h>

#include <sstream>

#include "common/core/q_exception.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_Question.h"

namespace {

using q6::qf6_File;

// Builds the items from words: a digit is a question of that type without a reference, "A3" a
// question of type 3 under reference 1 ("B" reference 2), "I" an instruction.
void Build(qf6_File& file, const std::string& words) {
    file.InsertReferences(0, 2);
    std::istringstream in(words);
    for (std::string word; in >> word;) {
        if (word == "I") {
            file.InsertItems(qf6_File::kItemInstruction, 0, 1);
            continue;
        }
        const uint32_t p = file.InsertItems(qf6_File::kItemQuestion, 0, 1);
        q6::qf6_Question& question = file.GetQuestion(uint32_t(file.GetItem(p).index));
        const bool grouped = word[0] == 'A' || word[0] == 'B';
        question.referenceIndex = grouped ? word[0] - 'A' + 1 : 0;
        question.SetType(word[grouped ? 1 : 0] - '0');
    }
    file.Reindex();
    file.RenumberQuestions();
}

// The items in order, in the words Build takes.
std::string Words(qf6_File& file) {
    std::string out;
    for (uint32_t p = 1; p <= file.GetItemCount(); ++p) {
        const q6::FileStructureEntry entry = file.GetItem(p);
        if (!out.empty()) out += ' ';
        if (entry.kind == qf6_File::kItemInstruction) {
            out += 'I';
            continue;
        }
        const q6::qf6_Question& question = file.GetQuestion(uint32_t(entry.index));
        if (question.referenceIndex != 0) out += char('A' + question.referenceIndex - 1);
        out += std::to_string(question.type);
    }
    return out;
}

// The record indexes in order.
std::string Records(qf6_File& file) {
    std::string out;
    for (uint32_t p = 1; p <= file.GetItemCount(); ++p)
        out += (out.empty() ? "" : " ") + std::to_string(file.GetItem(p).index);
    return out;
}

TEST(ExamSorter, SortsQuestionsByTypeWithinTheirRuns) {
    struct Case {
        const char* items;
        const char* sorted;
    };
    const Case cases[] = {
        {"5 1 3", "1 3 5"},
        {"5 1 I 3 2", "1 5 I 2 3"},             // an instruction splits the runs and stays
        {"3 A5 A1 A4 2 1", "3 A1 A4 A5 1 2"},   // a reference group sorts within itself
        {"A3 A1 B2 B1", "A1 A3 B1 B2"},         // two groups one after the other
        {"A2 A1 B3 A3 A1", "A1 A2 B3 A1 A3"},   // a group listed twice sorts each stretch
        {"7 6 5 4 3 2 1", "1 2 3 4 5 6 7"},
        {"", ""},
        {"I I", "I I"},
    };
    for (const Case& c : cases) {
        qf6_File file;
        Build(file, c.items);
        CExamSorter(&file).Sort();
        EXPECT_EQ(Words(file), c.sorted) << c.items;
    }
}

TEST(ExamSorter, KeepsTheOrderOfEqualTypesAndLeavesPositionsAndNumbersCurrent) {
    qf6_File file;
    Build(file, "2 1 2 1 I 4");
    CExamSorter sorter(&file);
    EXPECT_GT(sorter.CompareTypes(1, 2), 0);
    EXPECT_EQ(sorter.CompareTypes(1, 3), 0);
    sorter.Sort();
    EXPECT_EQ(Records(file), "2 4 1 3 1 5");
    for (uint32_t p : {1u, 2u, 3u, 4u, 6u}) {
        const q6::qf6_Question& question = file.GetQuestion(uint32_t(file.GetItem(p).index));
        EXPECT_EQ(question.orderPosition, int32_t(p));
    }
    EXPECT_EQ(file.GetQuestion(2).numberLabel, L"1");
    EXPECT_EQ(file.GetQuestion(3).numberLabel, L"4");
}

TEST(MoveFileRecords, MovesTheItemsTogetherBeforeOrAfterTheTarget) {
    struct Case {
        std::vector<SInt32> positions;
        SInt32 target;
        const char* order;
    };
    const Case cases[] = {
        {{2, 3}, 1, "2 3 1 4 5 6 7 8"},
        {{2, 3}, 6, "1 4 5 6 2 3 7 8"},
        {{2}, 2, "1 2 3 4 5 6 7 8"},      // its own place
        {{2}, 3, "1 3 2 4 5 6 7 8"},
        {{2, 3}, 3, "1 2 3 4 5 6 7 8"},   // the target is one of them
        {{1, 4}, 9, "2 3 5 6 7 8 1 4"},   // to the end
        {{7, 8}, 1, "7 8 1 2 3 4 5 6"},
        {{2, 8}, 5, "1 3 4 5 2 8 6 7"},   // from both sides: after the item at the target
        {{2, 3}, 10, "1 2 3 4 5 6 7 8"},  // past count + 1: nothing
        {{2, 3}, 0, "1 2 3 4 5 6 7 8"},
        {{}, 4, "1 2 3 4 5 6 7 8"},
    };
    for (const Case& c : cases) {
        qf6_File file;
        Build(file, "1 1 1 1 1 1 1 1");
        MoveFileRecords(&file, c.positions, c.target);
        EXPECT_EQ(Records(file), c.order) << "target " << c.target;
        EXPECT_EQ(file.GetQuestion(uint32_t(file.GetItem(1).index)).numberLabel, L"1");
        EXPECT_EQ(file.GetQuestion(uint32_t(file.GetItem(1).index)).orderPosition, 1);
    }
    qf6_File file;
    Build(file, "1 2 3");
    EXPECT_THROW(MoveFileRecords(&file, {1, 4}, 1), q_lib2::q_x_outofbounds);
    EXPECT_EQ(Records(file), "1 2 3");
}

}  // namespace
