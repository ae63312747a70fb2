/*
 * Tests the item data of CExamScrap against the chapter that transfer_test::FillChapter builds.
 * The fixture starts the application, fills the source file and builds its item rows. Write turns
 * a row selection into item data through WriteRows. Names reads that data back and maps each
 * record to a source description by matching checksums. Paste appends the data to a target through
 * PasteData, with no warning state and no commander. Each test then checks the target's contents,
 * its counts or the messages shown.
 */
#include "desktop/app/CExamScrap.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <memory>
#include <random>

#include "desktop/app/CQuorvel.h"
#include "desktop/app/DialogWarnings.h"
#include "desktop/app/app_test_util.h"
#include "desktop/app/dialog_test_util.h"
#include "desktop/app/transfer_test_util.h"
#include "desktop/items/CItemRowList.h"

namespace {

using q6::qf6_File;

// Rows of the chapter in transfer_test_util.h.
enum Row { R1a, Q1, Q2, R2, Q3, R1b, Q8, R3, Q4, Q5, Q6, Q7, I1 };

// Writes value as four little-endian bytes starting at offset at, with the low byte first; the
// caller must leave at least four bytes from at.
void PutUInt32At(std::string& data, size_t at, UInt32 value) {
    for (int i = 0; i < 4; ++i) data[at + size_t(i)] = char((value >> (8 * i)) & 0xFF);
}

// Bytes of one record of item data.
size_t RecordSize(const SItemRecord& record) {
    // 29 fixed bytes: tag 4, flag 1, checksum 4, three character counts 12, reference link 4 and
    // body length 4. Each origin character adds 4 bytes. For example, origin texts of 9, 8 and 1
    // characters with a 100-byte body give 29 + 72 + 100 = 201.
    return 29 + 4 * (record.originId.size() + record.originFileName.size() + record.originNumber.size()) +
           record.bodyLength;
}

class ItemDataTest : public ::testing::Test {
protected:
    ItemDataTest() {
        app = std::make_unique<CQuorvel>();
        app->SetOpenDialogAtStart(false);
        app->StartUp();
        transfer_test::FillChapter(*source);
        rows.BuildFromFile(*source, 0, nullptr);
    }
    // The destructor body runs before the members are destroyed, so the rows are deleted while
    // source still holds the file.
    ~ItemDataTest() override { rows.DeleteAll(); }

    std::string Write(const std::set<SInt32>& selection) {
        std::string data;
        CExamScrap::WriteRows(*source, rows, selection, data);
        return data;
    }

    // The records of item data by the names of the source records their checksums belong to.
    std::string Names(const std::string& data) {
        std::vector<SItemRecord> records;
        // Data that WriteRows produced must read back whole; any damage fails the test here.
        EXPECT_TRUE(CExamScrap::ReadRecords(data, records));
        std::string out;
        for (const SItemRecord& record : records) {
            // Stays "?" when no source record of the same kind has the record's checksum. When
            // several match, the last one wins.
            std::wstring name = L"?";
            // Questions are matched on GetTextCRC32(true), references on GetTextCRC32() without an
            // argument, so each kind uses its own checksum.
            for (UInt32 i = 1; i <= source->GetQuestionCount(); ++i)
                if (record.tag == CExamScrap::kQuestionTag && source->GetQuestion(i).GetTextCRC32(true) == record.checksum)
                    name = source->GetQuestion(i).description;
            for (UInt32 i = 1; i <= source->GetReferenceCount(); ++i)
                if (record.tag == CExamScrap::kReferenceTag && source->GetReference(i).GetTextCRC32() == record.checksum)
                    name = source->GetReference(i).description;
            // Instructions are named without a checksum check, because the chapter holds one
            // instruction.
            if (record.tag == CExamScrap::kInstructionTag) name = L"I1";
            out += (out.empty() ? "" : " ") + QString::fromStdWString(name).toStdString();
        }
        return out;
    }

    static std::string Contents(qf6_File& file) { return transfer_test::Contents(file); }

    SInt32 Paste(const std::string& data, qf6_File& target, Boolean allowDuplicates = false) {
        // Position 0 appends. With no warning state the add-items warning is never asked.
        return CExamScrap().PasteData(data, target, 0, allowDuplicates, nullptr, nullptr);
    }

    std::vector<DialogStep> AnswerMessages() { return transfer_test::AnswerMessages(messages); }

    TempHome home;
    std::unique_ptr<CQuorvel> app;
    CountedPtr<qf6_File> source;
    CItemRowList rows;
    std::vector<std::wstring> messages;
};

TEST_F(ItemDataTest, RowsWriteTheirRecordsWithReferencesAndGroups) {
    // 13 rows, because R1 heads two stretches (R1a and R1b): Q8 follows R2's questions, so its
    // reference row comes again.
    ASSERT_EQ(rows.GetCount(), 13);
    struct Case {
        const char* what;
        std::set<SInt32> selection;
        const char* records;
    };
    // A grouped reference brings every question of its group, even flagged Q5. A flagged question
    // chosen alone writes nothing, and rows past the end are ignored.
    const Case cases[] = {
        {"two questions of a plain reference", {Q1, Q2}, "R1 Q1 Q2"},
        {"questions of two references", {Q1, Q3}, "R1 Q1 R2 Q3"},
        {"a reference again after another came between", {Q2, Q3, Q8}, "R1 Q2 R2 Q3 R1 Q8"},
        {"one question of a grouped reference", {Q4}, "R3 Q4 Q5 Q6"},
        {"more questions of the group add nothing", {Q4, Q6}, "R3 Q4 Q5 Q6"},
        {"the grouped reference's row", {R3}, "R3 Q4 Q5 Q6"},
        {"a reference row, then its question", {R1a, Q1}, "R1 Q1"},
        {"a flagged question alone", {Q7}, ""},
        {"an instruction", {I1}, "I1"},
        {"rows past the end", {40, 41}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Names(Write(c.selection)), c.records) << c.what;
}

TEST_F(ItemDataTest, NumbersAreLittleEndianOnEveryMachine) {
    const std::string data = Write({I1});
    // Nine bytes cover the tag, the flag byte and the checksum, so data[4] is the header flag,
    // which is 0 for the instruction.
    ASSERT_GE(data.size(), 9u);
    EXPECT_EQ(data.substr(0, 4), "snII");  // 'IIns' as a little-endian number
    EXPECT_EQ(data[4], 0);
}

TEST_F(ItemDataTest, ClipboardRoundTripKeepsTextsOriginsAndReferences) {
    CExamScrap().CopyToScrap(*source, rows, {Q1, Q3, I1}, L"Q1\nQ3\nI1\n");
    ASSERT_TRUE(CExamScrap::ScrapHasItems());
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->text(), "Q1\nQ3\nI1\n");
    // The clipboard's item type holds exactly the bytes WriteRows writes for the same selection.
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data("application/x-quorvel-items").size(),
              qsizetype(Write({Q1, Q3, I1}).size()));

    CountedPtr<qf6_File> target;
    EXPECT_EQ(CExamScrap().PasteFromScrap(*target, 0, false, nullptr, nullptr), 0);
    EXPECT_EQ(Contents(*target), "Q1/R1 Q3/R2 I1");
    for (UInt32 q = 1; q <= 2; ++q) {
        q6::qf6_Question& pasted = target->GetQuestion(q);
        // The second pasted question is Q3, which is source question 3, not 2.
        q6::qf6_Question& original = source->GetQuestion(q == 1 ? 1 : 3);
        EXPECT_EQ(pasted.GetChoice(0).GetText(), original.GetChoice(0).GetText());
        EXPECT_EQ(pasted.originId, L"bank-0001");
        EXPECT_EQ(pasted.originFileName, L"cells.qf");
        EXPECT_EQ(pasted.originNumber, original.originNumber);
        EXPECT_EQ(pasted.Reference()->body.GetText(), original.Reference()->body.GetText());
    }
    EXPECT_EQ(target->GetInstruction(1).body.GetText(), source->GetInstruction(1).body.GetText());

    // Without item data on the clipboard, nothing happens.
    QGuiApplication::clipboard()->setText("plain");
    EXPECT_FALSE(CExamScrap::ScrapHasItems());
    EXPECT_EQ(CExamScrap().PasteFromScrap(*target, 0, false, nullptr, nullptr), -102);
    // The count stays 3: two questions and one instruction. References are not items.
    EXPECT_EQ(target->GetItemCount(), 3u);
}

TEST_F(ItemDataTest, DataCutShortPastesOnlyWholeRecords) {
    const std::string data = Write({Q3, I1});  // R2 Q3 I1
    std::vector<SItemRecord> records;
    ASSERT_TRUE(CExamScrap::ReadRecords(data, records));
    ASSERT_EQ(records.size(), 3u);
    const size_t endOfQuestion = RecordSize(records[0]) + RecordSize(records[1]);
    ASSERT_EQ(endOfQuestion + RecordSize(records[2]), data.size());
    // Every prefix shorter than the whole is pasted. Q3 appears only once its record is complete,
    // and R2 counts once its own record is. I1 never appears, and Paste still returns 0.
    for (size_t length = 0; length < data.size(); ++length) {
        CountedPtr<qf6_File> target;
        EXPECT_EQ(Paste(data.substr(0, length), *target), 0);
        EXPECT_EQ(Contents(*target), length < endOfQuestion ? "" : "Q3/R2") << length;
        EXPECT_EQ(target->GetReferenceCount(), length < RecordSize(records[0]) ? 0u : 1u) << length;
    }
}

TEST_F(ItemDataTest, DamagedDataPastesNothingOfTheDamagedRecord) {
    const std::string good = Write({Q1});  // R1 Q1
    std::vector<SItemRecord> records;
    ASSERT_TRUE(CExamScrap::ReadRecords(good, records));
    const size_t question = RecordSize(records[0]);  // where Q1's record starts
    // Skips tag 4, flag 1 and checksum 4, landing on the origin identifier's character count.
    const size_t origin = question + 9;              // its origin identifier's count
    // The body length field is the last four bytes before the body.
    const size_t bodyLength = question + RecordSize(records[1]) - records[1].bodyLength - 4;

    // A fixed seed keeps the random bytes the same on every run.
    std::mt19937 random(52);
    std::string garbage(4096, '\0');
    for (char& c : garbage) c = char(random());
    std::string unknown = good.substr(question);
    // Q1's record with only its tag changed still holds together, so the reader passes over it and
    // goes on to the records after it.
    PutUInt32At(unknown, 0, MakeOSType("IXyz"));

    struct Case {
        const char* what;
        std::string data;
        const char* contents;
    };
    auto edited = [&](size_t at, UInt32 value) {
        std::string data = good;
        PutUInt32At(data, at, value);
        return data;
    };
    const Case cases[] = {
        {"a character count beyond the data", edited(origin, 0xFFFFFFFFu), ""},
        {"a character count past the cap", edited(origin, CExamScrap::kMaxOriginLength + 1), ""},
        {"a body length beyond the data", edited(bodyLength, 0x7FFFFFFFu), ""},
        {"a character that is no Unicode scalar", edited(origin + 4, 0xD800), ""},
        {"a body the model cannot read", edited(bodyLength, 3) + std::string(4, 'x'), ""},
        {"random bytes", garbage, ""},
        {"a record of another kind, then a question", unknown + good, "Q1/R1"},
    };
    for (const Case& c : cases) {
        CountedPtr<qf6_File> target;
        EXPECT_EQ(Paste(c.data, *target), 0) << c.what;
        EXPECT_EQ(Contents(*target), c.contents) << c.what;
        EXPECT_EQ(target->GetQuestionCount(), std::string(c.contents).empty() ? 0u : 1u) << c.what;
    }
}

TEST_F(ItemDataTest, PastingTwiceSkipsTheDuplicatesWithOneMessage) {
    const std::string data = Write({Q1, Q3, I1});
    CountedPtr<qf6_File> target;
    RunWithSteps(AnswerMessages(), [&] { EXPECT_EQ(Paste(data, *target), 0); });
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(Contents(*target), "Q1/R1 Q3/R2 I1");

    // The second time nothing is added; the message comes once, for the questions only.
    RunWithSteps(AnswerMessages(), [&] { EXPECT_EQ(Paste(data, *target), 0); });
    // Q3 and Q1 each are duplicates, yet the message appears only once. The instruction raises
    // none.
    EXPECT_EQ(messages, std::vector<std::wstring>{L"One or more questions are duplicates and will not be added."});
    EXPECT_EQ(Contents(*target), "Q1/R1 Q3/R2 I1");
    // The references are not added a second time.
    EXPECT_EQ(target->GetReferenceCount(), 2u);

    // With duplicates allowed the questions and the instruction come again, under the same
    // references.
    messages.clear();
    // With duplicates allowed, the questions join the target's existing R1 and R2 rather than new
    // copies, so the count stays 2.
    RunWithSteps(AnswerMessages(), [&] { EXPECT_EQ(Paste(data, *target, true), 0); });
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(Contents(*target), "Q1/R1 Q3/R2 I1 Q1/R1 Q3/R2 I1");
    EXPECT_EQ(target->GetReferenceCount(), 2u);
}

TEST_F(ItemDataTest, OnlyTheTextMakesADuplicate) {
    CountedPtr<qf6_File> target;
    Paste(Write({Q3}), *target);
    // Same origin, another text: added.
    source->GetQuestion(3).GetChoice(0).SetText(transfer_test::Rtf("Question text 3, revised"));
    Paste(Write({Q3}), *target);
    EXPECT_EQ(Contents(*target), "Q3/R2 Q3/R2");
    EXPECT_EQ(target->GetQuestion(1).originNumber, target->GetQuestion(2).originNumber);
}

TEST_F(ItemDataTest, AQuestionWithoutItsReferenceRecordGetsNone) {
    const std::string data = Write({Q3});
    std::vector<SItemRecord> records;
    CExamScrap::ReadRecords(data, records);
    ASSERT_EQ(records.size(), 2u);
    ASSERT_NE(records[1].referenceLink, 0);
    CountedPtr<qf6_File> target;
    // The target already holds a reference at index 1, so a link read as a target index would
    // wrongly attach to "Other".
    target->InsertReferences(0, 1);
    target->GetReference(1).description = L"Other";
    // Pasting from Q3's record on drops R2's record, leaving the question's nonzero link with
    // nothing to point to; the question ends up with reference index 0.
    Paste(data.substr(RecordSize(records[0])), *target);
    EXPECT_EQ(Contents(*target), "Q3");
    EXPECT_EQ(target->GetQuestion(1).referenceIndex, 0);
}

TEST_F(ItemDataTest, FlaggedQuestionsAreAskedAbout) {
    // Q5 is flagged, so pasting asks about it in dialog 177. Choose(177, 1, 1) picks adding the
    // flagged questions.
    const std::string data = Write({Q4});  // R3 Q4 Q5 Q6, Q5 flagged
    struct Case {
        const char* what;
        std::vector<DialogStep> steps;
        SInt32 result;
        const char* contents;
    };
    const Case cases[] = {
        {"cancel", {[] { Click(177, msg_Cancel); }}, -1, ""},
        {"leave them out", {[] { Click(177, msg_OK); }}, 0, "Q4/R3 Q6/R3"},
        {"add them", {[] { Choose(177, 1, 1); }, [] { Click(177, msg_OK); }}, 0, "Q4/R3 Q5/R3 Q6/R3"},
    };
    for (const Case& c : cases) {
        CountedPtr<qf6_File> target;
        // Starts at 1, a value PasteData does not return, so a paste that never ran is caught.
        SInt32 result = 1;
        RunWithSteps(c.steps, [&] { result = Paste(data, *target); });
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(Contents(*target), c.contents) << c.what;
        // After cancelling, R3 is not added either.
        EXPECT_EQ(target->GetReferenceCount(), std::string(c.contents).empty() ? 0u : 1u) << c.what;
    }
}

TEST_F(ItemDataTest, TheAddingWarningComesFirstAndEmptyDataAddsNothing) {
    SItemsWarningState warning;
    int asked = 0;
    auto answer = [&asked](PaneIDT button) -> DialogStep {
        return [&asked, button] {
            // A step counts and clicks only while the add-items warning is open, so asked tells
            // how often the warning came.
            if (LWindow::FindWindowByID(kItemsWarningDialogID) == nullptr) return;
            ++asked;
            Click(kItemsWarningDialogID, button);
        };
    };
    CountedPtr<qf6_File> target;
    SInt32 result = 1;
    RunWithSteps({answer(kItemsWarningCancel)}, [&] { result = CExamScrap().PasteData(Write({Q1}), *target, 0, false, &warning, nullptr); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(target->GetItemCount(), 0u);
    // Empty data still brings the warning, then adds nothing and returns 0.
    RunWithSteps({answer(kItemsWarningOK)}, [&] { result = CExamScrap().PasteData(std::string(), *target, 0, false, &warning, nullptr); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(asked, 2);
    RunWithSteps({answer(kItemsWarningOK)}, [&] { result = CExamScrap().PasteData(Write({Q1}), *target, 0, false, &warning, nullptr); });
    // The warning is asked again with the same state even after an OK.
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(Contents(*target), "Q1/R1");
}

}  // namespace
