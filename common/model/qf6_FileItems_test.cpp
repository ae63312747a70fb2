/*
 * Tests the item operations of qf6_File with gtest, each test starting from a fresh file in a
 * fixture that provides a temporary folder. Helpers build a file from short words and render its
 * labels, item order and whole derived state as text, so expectations compare plain strings. The
 * tests cover numbering, inserts, deletes and moves with their record and loaded-body indexes,
 * reference shifts, scrambling with groups, field index rebuilds, source stamps and accessor
 * bounds. The last test drives two files through the same random operations, one left to the
 * shortcuts and batches and one rebuilt in full, and requires identical derived state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/core/q_exception.h"
#include "common/model/model_test_util.h"
#include "common/model/qf6_File.h"

namespace {

using q6::qf6_File;

// Builds the items of a file from words: "Q" a question without reference, "Q2" one of
// reference 2, "I" an instruction. References are made as needed.
void build(qf6_File& file, const std::string& items) {
    // Each question is appended and its reference set straight on the record; references up to 4
    // are created first by appending, while larger numbers name a reference that does not exist.
    std::istringstream words(items);
    std::string word;
    while (words >> word) {
        if (word[0] == 'I') {
            file.InsertItems(qf6_File::kItemInstruction, 0, 1);
            continue;
        }
        const uint32_t p = file.InsertItems(qf6_File::kItemQuestion, 0, 1);
        const int32_t reference = word.size() > 1 ? std::stoi(word.substr(1)) : 0;
        if (reference > int32_t(file.GetReferenceCount()) && reference < 5)
            file.InsertReferences(0, uint32_t(reference) - file.GetReferenceCount());
        // The item's index is its question's record index, the last one for an appended question.
        file.GetQuestion(uint32_t(file.GetItem(p).index)).referenceIndex = reference;
    }
    // Sets the labels; per the Q9 case, this also resets a reference that does not exist to 0.
    file.RenumberQuestions();
}

// The number labels of the questions in item order ("-" for an instruction).
std::string labels(qf6_File& file) {
    std::string out;
    for (uint32_t p = 1; p <= file.GetItemCount(); ++p) {
        const q6::FileStructureEntry& entry = file.GetItem(p);
        if (!out.empty()) out += ' ';
        if (entry.kind != qf6_File::kItemQuestion) {
            out += '-';
            continue;
        }
        // Wide labels are narrowed one character at a time, which is enough for digits and
        // letters.
        for (wchar_t c : file.GetQuestion(uint32_t(entry.index)).numberLabel) out += char(c);
    }
    return out;
}

// The item order as "Qn" (question index n) and "In" words.
std::string order(qf6_File& file) {
    std::string out;
    for (uint32_t p = 1; p <= file.GetItemCount(); ++p) {
        const q6::FileStructureEntry& entry = file.GetItem(p);
        out += (entry.kind == qf6_File::kItemQuestion ? "Q" : "I") + std::to_string(entry.index) + " ";
    }
    return out;
}

// Every record knows its place, as after every operation but a move.
void expect_indexed(qf6_File& file) {
    // Each item's record must point back at the item's position, and every question and reference
    // must hold its own list index; question owners are checked too.
    for (uint32_t p = 1; p <= file.GetItemCount(); ++p) {
        const q6::FileStructureEntry& entry = file.GetItem(p);
        if (entry.kind == qf6_File::kItemQuestion)
            EXPECT_EQ(file.GetQuestion(uint32_t(entry.index)).orderPosition, int32_t(p));
        else
            EXPECT_EQ(file.GetInstruction(uint32_t(entry.index)).position, int32_t(p));
    }
    for (uint32_t i = 1; i <= file.GetQuestionCount(); ++i) {
        EXPECT_EQ(file.GetQuestion(i).index, int32_t(i));
        EXPECT_EQ(file.GetQuestion(i).file, &file);
    }
    for (uint32_t i = 1; i <= file.GetReferenceCount(); ++i) EXPECT_EQ(file.GetReference(i).index, int32_t(i));
}

class FileItems : public q6_test::temp_folder_test {
protected:
    qf6_File file;
};

}  // namespace

TEST_F(FileItems, NumberLabels) {
    struct Case {
        const char* items;
        int32_t start;
        bool restart;
        int32_t subStyle;  // of reference 1; 0 for no sub-numbering
        const char* labels;
    } cases[] = {
        {"Q Q I Q", 1, false, 0, "1 2 - 3"},
        {"Q Q I Q", 1, true, 0, "1 2 - 1"},
        {"I Q Q", 10, true, 0, "- 1 2"},
        {"Q I Q", 10, false, 0, "10 - 11"},
        {"Q1 Q1 Q1 Q", 1, false, 1, "1a 1b 1c 2"},
        {"Q1 Q1 Q1 Q", 1, false, 2, "1i 1ii 1iii 2"},
        {"Q1 Q1", 1, false, 0, "1 2"},
        {"Q Q1 I Q1 Q2 Q1", 5, false, 1, "5 6a - 6b 7 8a"},
        {"Q9 Q", 1, false, 0, "1 2"},  // no such reference: repaired to none
    };
    // Worked case: with "Q Q1 I Q1 Q2 Q1", start 5 and sub-numbering on reference 1, the first
    // question is 5, the two reference-1 questions split by the instruction share 6 as 6a and 6b,
    // reference 2 takes 7, and the last reference-1 question, after another reference, starts 8a.
    for (const Case& c : cases) {
        // A fresh file for each case, so no numbering setting carries over.
        qf6_File f;
        build(f, c.items);
        if (c.subStyle != 0) {
            f.GetReference(1).subNumbering = true;
            f.GetReference(1).subNumberStyle = c.subStyle;
        }
        f.SetNumbering(c.start, c.restart);
        EXPECT_EQ(labels(f), c.labels) << c.items;
    }

    // Sub-numbering splits a label into main and sub parts; a question outside any reference has
    // both parts empty.
    build(file, "Q1 Q1 Q");
    file.GetReference(1).subNumbering = true;
    file.RenumberQuestions();
    EXPECT_EQ(file.GetQuestion(1).mainNumberLabel, L"1");
    EXPECT_EQ(file.GetQuestion(2).subNumberLabel, L"b");
    EXPECT_EQ(file.GetQuestion(3).mainNumberLabel + file.GetQuestion(3).subNumberLabel, L"");
    // Reference 5 does not exist, and renumbering resets it to 0.
    file.GetQuestion(3).referenceIndex = 5;
    file.RenumberQuestions();
    EXPECT_EQ(file.GetQuestion(3).referenceIndex, 0);

    int32_t start = 0;
    bool restart = true;
    // Cleared first so the expectation below shows that SetNumbering alone leaves it false.
    file.modified = false;
    file.SetNumbering(3, false);
    file.GetNumbering(start, restart);
    EXPECT_EQ(start, 3);
    EXPECT_FALSE(restart);
    EXPECT_FALSE(file.modified);  // numbering is no change of the document
    EXPECT_EQ(labels(file), "3a 3b 4");
}

TEST_F(FileItems, InsertDeleteAndMoveKeepIndexes) {
    // Inserting one question at 1 appends record 6 and puts its item first, so record indexes no
    // longer match positions.
    build(file, "Q Q Q Q Q");
    EXPECT_EQ(file.InsertItems(qf6_File::kItemQuestion, 0, 0), 0u);
    file.modified = false;
    EXPECT_EQ(file.InsertItems(qf6_File::kItemQuestion, 1, 1), 1u);
    EXPECT_TRUE(file.modified);
    EXPECT_EQ(order(file), "Q6 Q1 Q2 Q3 Q4 Q5 ");
    // 6 items, so 99 appends at 7, and the two new instructions become I1 and I2.
    EXPECT_EQ(file.InsertItems(qf6_File::kItemInstruction, 99, 2), 7u);  // beyond the end appends
    EXPECT_EQ(file.InsertItems(qf6_File::kItemInstruction, 3, 1), 3u);
    EXPECT_EQ(order(file), "Q6 Q1 I3 Q2 Q3 Q4 Q5 I1 I2 ");
    EXPECT_EQ(labels(file), "1 2 - 3 4 5 6 - -");
    expect_indexed(file);

    const std::string before = order(file);
    // Position 0, and items 9 to 10 of 9, both throw with the order unchanged; count 0 is a no-op
    // even at a valid position.
    EXPECT_THROW(file.DeleteItems(0, 1), q_lib2::q_x_outofbounds);
    EXPECT_THROW(file.DeleteItems(9, 2), q_lib2::q_x_outofbounds);
    EXPECT_EQ(order(file), before);
    file.DeleteItems(1, 0);

    // Deleting I3, Q2 and Q3 should erase {1,2} and {3,3}, drop {1,6} to 4 because two records of
    // its kind below it go, and leave {3,1} and {2,1}.
    file.loadedBodies = {{1, 2}, {1, 6}, {3, 3}, {3, 1}, {2, 1}};
    file.DeleteItems(3, 3);  // I3, Q2 and Q3
    EXPECT_EQ(order(file), "Q4 Q1 Q2 Q3 I1 I2 ");
    EXPECT_EQ(file.GetQuestionCount(), 4u);
    EXPECT_EQ(file.GetInstructionCount(), 2u);
    EXPECT_EQ(file.loadedBodies, (std::deque<std::pair<int32_t, int32_t>>{{1, 4}, {3, 1}, {2, 1}}));
    expect_indexed(file);

    // A move changes the order only; the next reindex brings the records up to date.
    file.modified = false;
    // Q3 at position 4 moves to the front, and then Q4 at 2 moves to the end, since 99 lies past
    // the 6 items; position 7 throws.
    EXPECT_EQ(file.MoveItem(1, 4), (q6::FileStructureEntry{1, 3}));
    EXPECT_EQ(file.MoveItem(99, 2).index, 4);
    EXPECT_THROW(file.MoveItem(1, 7), q_lib2::q_x_outofbounds);
    EXPECT_EQ(order(file), "Q3 Q1 Q2 I1 I2 Q4 ");
    EXPECT_FALSE(file.modified);
    // Q3 still records position 4, where it stood before the moves.
    EXPECT_EQ(file.GetQuestion(3).orderPosition, 4);
    file.Reindex();
    expect_indexed(file);
}

TEST_F(FileItems, ReferencesShiftWithTheirQuestions) {
    // The references of the questions are 1 2 3 2 0.
    build(file, "Q1 Q2 Q3 Q2 Q");
    file.loadedBodies = {{2, 2}, {2, 3}, {1, 2}};
    // Deleting reference 2 should erase the loaded entry {2,2}, move {2,3} to 2 and leave {1,2}.
    file.DeleteReferences(2, 1);
    auto refs = [&] {
        std::string out;
        for (uint32_t i = 1; i <= file.GetQuestionCount(); ++i) out += std::to_string(file.GetQuestion(i).referenceIndex);
        return out;
    };
    EXPECT_EQ(refs(), "10200");
    EXPECT_EQ(file.loadedBodies, (std::deque<std::pair<int32_t, int32_t>>{{2, 2}, {1, 2}}));
    EXPECT_THROW(file.DeleteReferences(0, 1), q_lib2::q_x_outofbounds);
    EXPECT_THROW(file.DeleteReferences(2, 2), q_lib2::q_x_outofbounds);

    // Two references at 1 shift 1 and 2 up by two, and the loaded {2,2} becomes {2,4}.
    EXPECT_EQ(file.InsertReferences(1, 2), 1u);
    EXPECT_EQ(refs(), "30400");
    EXPECT_EQ(file.loadedBodies, (std::deque<std::pair<int32_t, int32_t>>{{2, 4}, {1, 2}}));
    // Index 0 appends after the 4 references, at 5.
    EXPECT_EQ(file.InsertReferences(0, 1), 5u);
    EXPECT_EQ(file.GetReferenceCount(), 5u);
    expect_indexed(file);
}

TEST_F(FileItems, ScrambleKeepsInstructionsAndGroups) {
    // Alternating items leave nothing to shuffle, yet the file counts as changed.
    build(file, "Q I Q I Q");
    file.modified = false;
    file.ScrambleItems();
    // Each question is a run of its own between instructions, so nothing can move.
    EXPECT_EQ(order(file), "Q1 I1 Q2 I2 Q3 ");
    EXPECT_TRUE(file.modified);

    // Reference 1: separate group with fixed order; 2: separate group; 3: plain.
    const std::string items = "Q Q1 Q1 Q1 Q Q2 Q2 Q2 Q I Q3 Q Q3 Q Q3 Q";
    std::set<std::string> seen;
    for (unsigned seed = 1; seed <= 60; ++seed) {
        qf6_File f;
        build(f, items);
        f.GetReference(1).separateGroup = f.GetReference(1).fixedOrder = true;
        f.GetReference(2).separateGroup = true;
        f.SaveItemOrder();
        const std::string orderBefore = order(f), labelsBefore = labels(f);
        // rand() drives the shuffle, so each seed gives a repeatable order.
        srand(seed);
        f.ScrambleItems();
        const std::string scrambled = order(f);
        seen.insert(scrambled);
        expect_indexed(f);

        std::vector<int32_t> refs;
        for (uint32_t p = 1; p <= f.GetItemCount(); ++p) {
            const q6::FileStructureEntry& e = f.GetItem(p);
            refs.push_back(e.kind == qf6_File::kItemQuestion ? f.GetQuestion(uint32_t(e.index)).referenceIndex : -1);
        }
        // The fixed group keeps its questions, in order, at positions 2 to 4.
        EXPECT_EQ(scrambled.substr(0, 12).substr(3), "Q2 Q3 Q4 ") << scrambled;
        // The separate group stays at 6 to 8 as a block; the instruction stays at 10.
        EXPECT_EQ(std::vector<int32_t>(refs.begin() + 5, refs.begin() + 8), (std::vector<int32_t>{2, 2, 2}));
        EXPECT_EQ(refs[9], -1);
        // The plain reference's questions end up next to each other after the instruction.
        std::string after;
        // The gathering puts the three reference-3 questions next to each other within positions
        // 11 to 16.
        for (size_t i = 10; i < refs.size(); ++i) after += refs[i] == 3 ? '3' : '.';
        EXPECT_NE(after.find("333"), std::string::npos) << scrambled;

        // Restoring must give back both the order and the labels from before.
        f.RestoreItemOrder();
        EXPECT_EQ(order(f), orderBefore);
        EXPECT_EQ(labels(f), labelsBefore);
    }
    // More than 10 distinct orders over 60 seeds.
    EXPECT_GT(seen.size(), 10u);  // the questions do move
}

// The record editor changes the fields of questions the indexes already list.
TEST_F(FileItems, AnInsertAfterAFieldChangeIndexesTheChange) {
    build(file, "Q Q");
    *file.GetQuestion(1).userFields[L"Topic"] = {L"t1"};
    // The insert is the only call between the field edit and the lookup, and the expectation is
    // that question 1's value is listed afterwards.
    file.InsertItems(qf6_File::kItemQuestion, 0, 1);
    q6::qf6_FieldIndex& topic = file.GetFieldIndex(L"Topic");
    ASSERT_EQ(topic.Count(), 1u);
    EXPECT_EQ(topic.entries[1].value, L"t1");
    EXPECT_EQ(topic.entries[1].users, (std::vector<int32_t>{1}));
}

TEST_F(FileItems, FieldIndexesAreRebuiltFromTheQuestions) {
    build(file, "Q Q Q");
    auto add = [&](uint32_t q, const std::wstring& field, const std::wstring& value) {
        (*file.GetQuestion(q).userFields[field]).insert(value);
    };
    // The expectation puts Cells and cells into one entry, which keeps the first spelling.
    add(1, L"Topic", L"Cells");
    add(3, L"Topic", L"cells");
    add(3, L"Topic", L"Plants");
    add(2, L"Blank", L"");
    file.GetQuestion(2).type = 4;
    // A stale index whose value names question 2, which no question holds.
    file.GetFieldIndex(L"Old").AddValue(L"Gone", 2);
    file.modified = false;
    // The expectation below shows that a rebuild alone marks the file modified.
    file.RebuildFieldIndexes();
    EXPECT_TRUE(file.modified);

    q6::qf6_FieldIndex& topic = file.GetFieldIndex(L"Topic");
    ASSERT_EQ(topic.Count(), 2u);
    EXPECT_EQ(topic.entries[1].value, L"Cells");
    EXPECT_EQ(topic.entries[1].users, (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(topic.entries[2].users, (std::vector<int32_t>{3}));
    EXPECT_TRUE(file.GetFieldIndex(L"Old").entries[1].users.empty());  // the value stays
    std::vector<std::wstring> names{L"x", L"y"};
    file.GetFieldNames(names);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Old", L"Topic"}));  // the blank field is not indexed
    // Questions 1 and 3 keep the default type, shown as 1 by the expectation, and question 2 has
    // 4.
    ASSERT_EQ(file.typeIndex.Count(), 2u);
    EXPECT_EQ(file.typeIndex.entries[1].value + L":" + file.typeIndex.entries[2].value, L"1:4");
    EXPECT_EQ(file.typeIndex.entries[1].users, (std::vector<int32_t>{1, 3}));

    // Deleting a question renumbers the users.
    file.DeleteItems(1, 1);
    EXPECT_EQ(topic.entries[1].users, (std::vector<int32_t>{2}));
}

// A damaged file may name one record from two items: each deleted item still takes a record,
// as the items are deleted one by one.
TEST_F(FileItems, DeletingItemsThatNameOneRecordTwice) {
    // Items 1 and 3 now both name question 1, which forces the one-by-one delete.
    build(file, "Q Q Q");
    file.GetItem(3) = {qf6_File::kItemQuestion, 1};
    file.DeleteItems(1, 3);
    EXPECT_EQ(file.GetQuestionCount(), 0u);
    EXPECT_EQ(file.GetItemCount(), 0u);
}

TEST_F(FileItems, SetSourceStampsEveryRecord) {
    file.fileSpec = q6_test::fs_object(folder() + "/Chapter 2.qf");
    build(file, "Q1 I Q Q1");
    file.GetReference(1).subNumbering = true;
    file.RenumberQuestions();
    file.modified = false;
    file.SetSource(L"{bank-3}");
    EXPECT_TRUE(file.modified);
    EXPECT_EQ(file.fileInfo.identifier, L"{bank-3}");
    const q6::qf6_Question& q = file.GetQuestion(3);
    // Question 3 is the second question of reference 1, after a plain question, so its label is
    // 3a.
    EXPECT_EQ(q.originId + L"|" + q.originFileName + L"|" + q.originNumber, L"{bank-3}|Chapter 2.qf|3a");
    EXPECT_EQ(q.changeFlags, 0);
    const q6::qf6_Instruction& i = file.GetInstruction(1);
    EXPECT_EQ(i.originId + L"|" + i.originFileName + L"|" + i.originNumber, L"{bank-3}|Chapter 2.qf|1");
    EXPECT_EQ(file.GetReference(1).originNumber, L"1");
}

TEST_F(FileItems, AccessorsOutsideTheLists) {
    // An empty list throws q_x_arraynotsized; an index outside a sized list throws
    // q_x_outofbounds.
    EXPECT_THROW(file.GetItem(1), q_lib2::q_x_arraynotsized);
    build(file, "Q");
    EXPECT_THROW(file.GetItem(2), q_lib2::q_x_outofbounds);
    EXPECT_THROW(file.GetQuestion(0), q_lib2::q_x_outofbounds);
    EXPECT_THROW(file.GetReference(1), q_lib2::q_x_arraynotsized);
    EXPECT_THROW(file.GetInstruction(1), q_lib2::q_x_arraynotsized);
}

namespace {

// Everything that reindexing, renumbering and rebuilding the indexes decide, as text.
std::string derived_state(qf6_File& file) {
    std::wostringstream out;
    // Records modified, every item, each question's derived fields and owner, instruction
    // positions and each index with its flag, owner and entries; narrowed to char for the
    // assertion message.
    out << file.modified << L" items";
    for (uint32_t p = 1; p <= file.GetItemCount(); ++p) out << L' ' << file.GetItem(p).kind << L':' << file.GetItem(p).index;
    for (uint32_t i = 1; i <= file.GetQuestionCount(); ++i) {
        const q6::qf6_Question& q = file.GetQuestion(i);
        out << L"\nQ" << q.index << L" at " << q.orderPosition << L" ref " << q.referenceIndex << L" type " << q.type
            << L" '" << q.numberLabel << L"' '" << q.mainNumberLabel << L"' '" << q.subNumberLabel << L"'"
            << (q.file == &file);
    }
    for (uint32_t i = 1; i <= file.GetInstructionCount(); ++i)
        out << L"\nI" << file.GetInstruction(i).index << L" at " << file.GetInstruction(i).position;
    auto index_text = [&](const std::wstring& name, q6::qf6_FieldIndex& index) {
        out << L"\nindex " << name << L' ' << index.modified << (index.owner == &file);
        for (uint32_t e = 1; e <= index.Count(); ++e) {
            out << L" [" << index.entries[e].value << L'|' << index.entries[e].sortKey << L'|'
                << index.entries[e].sequence;
            for (int32_t user : index.entries[e].users) out << L' ' << user;
            out << L']';
        }
    };
    for (auto& [name, index] : file.fieldIndexes) index_text(name, *index);
    index_text(L"(type)", file.typeIndex);
    const std::wstring text = out.str();
    return std::string(text.begin(), text.end());
}

}  // namespace

// Inserts take shortcuts when the rest of the file is current, and a batch of inserts and edits
// (a paste) leaves the whole-file work to its end. After any sequence of item, reference and
// field changes the file must look exactly as when every insert and delete is followed by a
// reindex, renumber and rebuild from scratch.
TEST_F(FileItems, ShortcutsGiveTheSameFileAsFullRebuilds) {
    // fast takes every shortcut and, on even seeds, batches; full is rebuilt from scratch after
    // each insert and delete, and both get the same operations.
    for (unsigned seed = 1; seed <= 6; ++seed) {
        qf6_File fast, full;
        // The batch wraps fast only; full never defers anything.
        std::optional<qf6_File::Batch> batch;
        std::mt19937 random(seed);
        auto pick = [&](uint32_t n) { return uint32_t(random() % n); };
        for (qf6_File* f : {&fast, &full}) {
            // Three references, two with sub-numbering in different styles, before any random
            // step.
            f->InsertReferences(0, 3);
            f->GetReference(1).SetSubNumbering(true);
            f->GetReference(2).SetSubNumbering(true);
            f->GetReference(2).SetSubNumberStyle(2);
        }
        for (int step = 0; step < 160; ++step) {
            // From step 80 on both files have been saved, so later steps work on files with their
            // stored indexes.
            if (step == 80) {  // the rest on files as read back, with their stored indexes
                fast.Save(q6_test::fs_object(folder() + "/fast.qf"), false);
                full.Save(q6_test::fs_object(folder() + "/full.qf"), false);
            }
            // Op 0–11 inserts, 12–14 delete, 15–16 move, 17 sets numbering, 18 sets a reference,
            // 19 adds or drops a reference, 20 clears flags and 21–22 edit a question.
            const uint32_t op = pick(23), items = fast.GetItemCount();
            const uint32_t a = pick(items + 3), b = pick(items + 3), c = pick(5);
            const int32_t kind = op < 9 ? 1 : op < 11 ? 2 : 3;
            const std::wstring value = L"v" + std::to_wstring(pick(6));
            const int32_t reference = int32_t(pick(5)), type = int32_t(1 + pick(7));
            // Batches hold what a paste does: inserts and edits of the new questions.
            if (op >= 12 && op <= 20) batch.reset();
            else if (!batch && seed % 2 == 0 && c < 2) batch.emplace(fast);
            for (qf6_File* f : {&fast, &full}) {
                bool rebuild = false;
                if (op < 12) {  // insert, mostly at the end, sometimes with fields and a reference
                    const uint32_t first = f->GetQuestionCount() + 1;
                    // Every third insert op uses a random position; the rest append.
                    f->InsertItems(kind, op % 3 == 0 ? a : 0, c);
                    for (uint32_t i = first; i <= f->GetQuestionCount(); ++i) {
                        q6::qf6_Question& q = f->GetQuestion(i);
                        if (type % 2) q.SetType(type);
                        if (type == 3) q.SetReference(reference);
                        if (type > 4) {
                            (*q.userFields[L"Topic"]).insert(value);
                            // The value is also put into the index directly, as an editor does
                            // next to the field change.
                            f->GetFieldIndex(L"Topic").AddValue(value, q.index);
                        }
                    }
                    rebuild = c > 0;
                } else if (op < 15 && items > 0) {
                    // The delete range starts inside the items and is cut off at the last one.
                    const uint32_t first = 1 + a % items, count = std::min(c, items - first + 1);
                    f->DeleteItems(first, count);
                    rebuild = count > 0;
                } else if (op < 17 && items > 0) {
                    f->MoveItem(b, 1 + a % items);
                } else if (op == 17) {
                    f->SetNumbering(int32_t(c), type % 2 == 0);
                } else if (op == 18 && f->GetQuestionCount() > 0) {
                    f->GetQuestion(1 + a % f->GetQuestionCount()).SetReference(reference);
                } else if (op == 19) {
                    // A reference is inserted at 0 or 1, or, with more than the 3 initial ones,
                    // the last one is deleted.
                    if (c < 2)
                        f->InsertReferences(c, 1);
                    else if (f->GetReferenceCount() > 3)
                        f->DeleteReferences(f->GetReferenceCount(), 1);
                } else if (op == 20) {  // every change flag cleared, as a window may do
                    // Clears every change flag on both files, so a later step has to set them
                    // again the same way.
                    f->modified = f->typeIndex.modified = false;
                    for (auto& entry : f->fieldIndexes) entry.second->modified = false;
                } else if (op > 20 && f->GetQuestionCount() > 0) {  // a question edited, its indexes left as they are
                    q6::qf6_Question& q = f->GetQuestion(1 + a % f->GetQuestionCount());
                    if (c == 0 && q.userFields.count(L"Topic")) q.userFields.erase(q.userFields.find(L"Topic"));
                    if (c == 1) *q.userFields[L"Topic"] = {value};
                    if (c == 2) q.userFields[L"Level"]->insert(value);
                    if (c == 3) q.userFields.clear();
                    if (c == 4) q.SetType(type);
                }
                // Only full is rebuilt, and only after an insert or delete that changed something.
                if (rebuild && f == &full) {
                    full.Reindex();
                    full.RenumberQuestions();
                    full.RebuildFieldIndexes();
                }
            }
            // The batch also ends at c 4 and at steps 79 and 159, so comparisons happen before the
            // save and at the end.
            if (c == 4 || step == 79 || step == 159) batch.reset();
            if (!batch) {
                // States are compared only outside a batch, as fast owes its deferred work until
                // the batch ends.
                ASSERT_EQ(derived_state(fast), derived_state(full)) << "seed " << seed << " step " << step << " op " << op;
            }
        }
    }
}
