#include "desktop/app/CQuorvelRecordEditor.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QWheelEvent>
#include <QApplication>

#include <filesystem>

#include "common/files/FileDialogs.h"
#include "common/model/qf6_BasicRecord.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_Question.h"
#include "desktop/app/CPreferences.h"
#include "desktop/app/CQuorvel.h"
#include "desktop/app/CQuorvelExam.h"
#include "desktop/app/CQuorvelWindow.h"
#include "desktop/app/app_test_util.h"
#include "desktop/exportrun/CExportSource.h"
#include "desktop/exportrun/ExportCommand.h"
#include "desktop/styledtext/CMasterTable.h"

using q6::qf6_File;
using q6::qf6_Question;

namespace {

std::string Rtf(const std::string& text) {
    return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Times;}}\\f0\\fs24 " + text + "}";
}

// Replaces the cell's text as typing would.
void Type(CAnswerCell* cell, const std::string& text) {
    cell->SelectAll();
    cell->Clear();
    for (char c : text) cell->InsertChar(UInt8(c));
}


// The save dialog answers with the folder and name.
class SaveDialogs : public CFileDialogs {
public:
    OSErr ChooseFile(const FileOpenRequest&, CFSObject&) override { return userCanceledErr; }
    OSErr ChooseSaveLocation(const FileSaveRequest&, CFSObject& outFolder, std::wstring& name,
                             Boolean& replacing) override {
        name = L"Quiz.ef";
        replacing = false;
        return outFolder.SetPOSIXPath(QString::fromStdString(folder).toStdWString());
    }
    std::string folder;
};

// An exam of four questions: a multiple choice of three choices (key b), a true/false, a
// multiple selection of three and an instruction before them.
class RecordEditorTest : public ::testing::Test {
protected:
    RecordEditorTest() {
        app = std::make_unique<CQuorvel>();
        app->SetOpenDialogAtStart(false);
        app->StartUp();
        app->GetPreferences()->SetAddStdInstruction(false);
        exam = app->NewExam(false);
        file = exam->GetFile(0);
        file->InsertItems(qf6_File::kItemInstruction, 0, 1);
        file->GetInstruction(1).SetText(Rtf("Answer all."));
        const int types[] = {qf6_Question::kMultipleChoice, qf6_Question::kTrueFalse, qf6_Question::kMultipleSelection};
        for (int type : types) {
            uint32_t p = file->InsertItems(qf6_File::kItemQuestion, 0, 1);
            qf6_Question& q = file->GetQuestion(uint32_t(file->GetItem(p).index));
            if (type != qf6_Question::kMultipleChoice) q.SetType(type);
            if (type != qf6_Question::kTrueFalse) {
                q.SetChoiceCount(3);
                for (uint32_t i = 1; i <= 3; ++i) q.GetChoice(i).SetText(Rtf("choice " + std::to_string(i)));
            }
            q.GetChoice(0).SetText(Rtf("question " + std::to_string(type)));
        }
        file->GetQuestion(1).SetCorrectAnswer(2);
        exam->UpdateCurrentFile();
        exam->RebuildItemList(false);
        exam->SetModified(false, true);
    }
    ~RecordEditorTest() override {
        LCommander::SwitchTarget(nullptr);
        app.reset();
        SetFileDialogs(nullptr);
    }

    CAnswerCell* Cell(UInt32 i) { return exam->GetRecordEditor()->GetTable()->GetCell(i); }
    std::string Text(uint32_t question, uint32_t choice) {
        return file->GetQuestion(question).GetChoice(choice).GetText();
    }
    bool Has(uint32_t question, uint32_t choice, const std::string& text) {
        return Text(question, choice).find(text) != std::string::npos;
    }

    TempHome home;
    SaveDialogs dialogs;
    std::unique_ptr<CQuorvel> app;
    CQuorvelWindow* exam = nullptr;
    qf6_File* file = nullptr;
};

TEST_F(RecordEditorTest, LoadingAnotherItemWritesTheEditsBack) {
    CQuorvelRecordEditor* editor = exam->OpenRecordEditor(1);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->GetTable()->GetQuestion(), &file->GetQuestion(1));
    EXPECT_EQ(editor->GetNumberField()->text(), "1");
    EXPECT_EQ(editor->GetDescriptorText().left(11), "Question 1 ");
    Type(Cell(0), "Edited text");
    Type(Cell(3), "new third");
    Type(Cell(4), "c");
    EXPECT_FALSE(exam->IsChapterModified(-1));
    editor->ListenToMessage(CQuorvelRecordEditor::msg_NextItem, nullptr);
    EXPECT_EQ(editor->GetTable()->GetQuestion(), &file->GetQuestion(2));
    EXPECT_TRUE(Has(1, 0, "Edited text"));
    EXPECT_TRUE(Has(1, 3, "new third"));
    EXPECT_TRUE(Has(1, 1, "choice 1"));
    EXPECT_EQ(file->GetQuestion(1).body.GetCorrectAnswer(), 3);
    EXPECT_TRUE(exam->IsChapterModified(-1));
    // The same editor shows the next double-clicked item.
    EXPECT_EQ(exam->OpenRecordEditor(0), editor);
    EXPECT_EQ(editor->GetTable()->GetInstruction(), &file->GetInstruction(1));
}

TEST_F(RecordEditorTest, KeysAsTyped) {
    struct Case {
        SInt32 row;
        uint32_t question;
        const char* key;
        std::vector<bool> correct;  // choices 1..n
        int answer;
    };
    const Case cases[] = {
        {1, 1, "x", {}, 0},  // beyond the three choices
        {1, 1, "a", {}, 1},
        {2, 2, "True", {}, 1},
        {2, 2, "t", {}, 1},
        {2, 2, "False", {}, 2},
        {3, 3, "a, c", {true, false, true}, -1},
        {3, 3, "b", {false, true, false}, -1},
    };
    for (const Case& c : cases) {
        CQuorvelRecordEditor* editor = exam->OpenRecordEditor(c.row);
        const std::string trueText = Text(2, 1), falseText = Text(2, 2);
        Type(Cell(editor->GetTable()->CountCells() - 1), c.key);
        editor->Commit();
        qf6_Question& q = file->GetQuestion(c.question);
        if (c.answer >= 0) {
            EXPECT_EQ(q.body.GetCorrectAnswer(), c.answer) << c.key;
        }
        for (size_t i = 0; i < c.correct.size(); ++i)
            EXPECT_EQ(q.GetChoice(uint32_t(i + 1)).IsCorrect(), c.correct[i]) << c.key << " " << i;
        // The key of a true/false question never overwrites its choices.
        EXPECT_EQ(Text(2, 1), trueText) << c.key;
        EXPECT_EQ(Text(2, 2), falseText) << c.key;
    }
}

TEST_F(RecordEditorTest, NumberFieldAndWheelStepThroughTheItems) {
    CQuorvelRecordEditor* editor = exam->OpenRecordEditor(2);
    editor->GoToNumber(L"3");
    EXPECT_EQ(editor->GetRow(), 3);
    editor->GoToNumber(L"12");  // unknown
    EXPECT_EQ(editor->GetRow(), 3);
    editor->Step(1);  // past the last row
    EXPECT_EQ(editor->GetRow(), 3);
    editor->GoToNumber(L"1");
    QWheelEvent up(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(editor->GetNumberField(), &up);
    EXPECT_EQ(editor->GetRow(), 0);
    QApplication::sendEvent(editor->GetNumberField(), &up);  // not past row 0
    EXPECT_EQ(editor->GetRow(), 0);
}

TEST_F(RecordEditorTest, TheEditorClosesWithItsWindowAndEditsGoBackBeforeSaving) {
    CQuorvelRecordEditor* editor = exam->OpenRecordEditor(1);
    Type(Cell(0), "Saved text");
    exam->CommitEditor();
    EXPECT_TRUE(Has(1, 0, "Saved text"));
    editor->DoClose();
    EXPECT_EQ(exam->GetRecordEditor(), nullptr);
    exam->OpenRecordEditor(1);
    exam->CloseEditor();
    EXPECT_EQ(exam->GetRecordEditor(), nullptr);
}

TEST_F(RecordEditorTest, TheEditorOpensWhereTheLastOneClosed) {
    CQuorvelRecordEditor* editor = exam->OpenRecordEditor(1);
    editor->PlaceInSuperFrameAt(40, 0);  // under the top edge
    editor->ResizeFrameTo(420, 330);
    editor->DoClose();
    SInt32 left = 0, top = 0, width = 0, height = 0;
    ASSERT_TRUE(CQuorvelRecordEditor::ReadStoredBounds(left, top, width, height));
    EXPECT_EQ(left, 40);
    EXPECT_EQ(top, 22);
    EXPECT_EQ(width, 420);
    EXPECT_EQ(height, 330);
    editor = exam->OpenRecordEditor(2);
    EXPECT_EQ(editor->GetContentWidget()->window()->pos(), QPoint(40, 22));
}

TEST_F(RecordEditorTest, TypeAndAnswerCommands) {
    CQuorvelRecordEditor* editor = exam->OpenRecordEditor(1);  // multiple choice of three
    EXPECT_EQ(editor->GetTable()->CountCells(), 5u);
    editor->AddAnswer();
    EXPECT_EQ(file->GetQuestion(1).body.GetChoiceCount(), 4);
    EXPECT_EQ(editor->GetTable()->CountCells(), 6u);
    // The same type changes nothing; the menu's order names the types.
    file->GetQuestion(1).modified = false;
    editor->ChangeType(qf6_Question::kMultipleChoice);
    EXPECT_FALSE(file->GetQuestion(1).modified);
    editor->ChangeType(qf6_Question::kEssay);
    EXPECT_EQ(file->GetQuestion(1).type, qf6_Question::kEssay);
    EXPECT_FALSE(editor->CanAddAnswer());
    EXPECT_FALSE(editor->CanRemoveAnswer());
    EXPECT_EQ(std::vector<SInt32>(std::begin(CQuorvelRecordEditor::kTypeOrder),
                                  std::end(CQuorvelRecordEditor::kTypeOrder)),
              (std::vector<SInt32>{1, 7, 2, 6, 3, 4, 5}));

    // Twenty-six choices take no more.
    editor->ShowRow(3);  // multiple selection of three
    while (editor->CanAddAnswer()) editor->AddAnswer();
    EXPECT_EQ(file->GetQuestion(3).body.GetChoiceCount(), 26);
    // Removing the correct last choice leaves no correct answer.
    editor->ShowRow(1);
    editor->ChangeType(qf6_Question::kMultipleChoice);
    while (file->GetQuestion(1).body.GetChoiceCount() > 3) editor->RemoveAnswer();
    file->GetQuestion(1).SetCorrectAnswer(3);
    editor->ShowRow(1);
    editor->RemoveAnswer();
    EXPECT_EQ(file->GetQuestion(1).body.GetCorrectAnswer(), 0);
}

TEST_F(RecordEditorTest, EditsReachTheSavedFile) {
    dialogs.folder = home.Path() + "/Exams";
    std::filesystem::create_directories(dialogs.folder);
    SetFileDialogs(&dialogs);
    CQuorvelRecordEditor* editor = exam->OpenRecordEditor(1);
    Type(Cell(0), "Saved question");
    editor->ChangeType(qf6_Question::kMultipleSelection);
    editor->AddAnswer();
    Type(Cell(4), "fourth");
    Type(Cell(5), "b, d");
    editor->Step(1);
    ASSERT_TRUE(dynamic_cast<CQuorvelExam*>(exam)->SaveExam(false));

    CFSObject saved;
    ASSERT_EQ(saved.SetPOSIXPath(QString::fromStdString(dialogs.folder + "/Quiz.ef").toStdWString()), noErr);
    qf6_File reopened;
    std::wstring message;
    ASSERT_EQ(CQuorvelWindow::OpenFileChecked(&reopened, saved, true, message), 0) << QString::fromStdWString(message).toStdString();
    qf6_Question& q = reopened.GetQuestion(1);
    EXPECT_EQ(q.type, qf6_Question::kMultipleSelection);
    ASSERT_EQ(q.body.GetChoiceCount(), 4);
    EXPECT_NE(q.GetChoice(0).GetText().find("Saved question"), std::string::npos);
    EXPECT_NE(q.GetChoice(4).GetText().find("fourth"), std::string::npos);
    const bool correct[] = {false, true, false, true};
    for (uint32_t i = 1; i <= 4; ++i) EXPECT_EQ(q.GetChoice(i).IsCorrect(), correct[i - 1]) << i;
}

}  // namespace

TEST_F(RecordEditorTest, ExportSeesTheItemBeingEdited) {
    exam->OpenRecordEditor(1);
    Type(Cell(0), "Exported text");
    std::string seen;
    const ExportCommandHandler previous = SetExportCommandHandler([&](CExportSource& source) {
        seen = source.GetFileEntry(0)->GetQuestion(1).GetChoice(0).GetText();
        return 0;
    });
    exam->ProcessCommand(cmd_Export);
    SetExportCommandHandler(previous);
    EXPECT_NE(seen.find("Exported text"), std::string::npos);
}
