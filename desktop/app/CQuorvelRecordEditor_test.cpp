/*
 * Drives the record editor of the desktop app end to end under gtest: each fixture starts a real
 * application, builds an exam or a question bank in memory or on disk, and works the editor, its
 * document window and the item list as a user would. RecordEditorTest gives every test an exam
 * whose first file holds an instruction at row 0 and questions 1 to 3 at rows 1 to 3; tests open
 * the editor on a row, type into its cells with Type, then commit, step, save or run a command and
 * check the model or a file read back from disk. EditorSavingTest adds a save folder and quiet
 * export and print hooks, and EditorSavingBankTest writes and opens a two-chapter bank. File
 * dialogs, the export handler and the print hooks are process-wide settings, so each fixture or
 * test that sets them puts the previous ones back before it ends.
 */
#include "desktop/app/CQuorvelRecordEditor.h"

#include <gtest/gtest.h>

#include <QLabel>

#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QWheelEvent>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "common/export/Conv_Base.h"
#include "common/export/targets/RunConversion.h"
#include "common/files/FileDialogs.h"
#include "common/model/qf6_BasicRecord.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_Question.h"
#include "desktop/app/CFieldsUI.h"
#include "desktop/app/CPreferences.h"
#include "desktop/app/CQuorvel.h"
#include "desktop/app/CQuorvelExam.h"
#include "desktop/app/CQuorvelQuestionBank.h"
#include "desktop/app/CQuorvelDBTable.h"
#include "desktop/app/CQuorvelWindow.h"
#include "desktop/app/app_test_util.h"
#include "desktop/app/dialog_test_util.h"
#include "desktop/app/document_test_util.h"
#include "desktop/items/CQuorvelDBItem.h"
#include "desktop/exportrun/CExportSource.h"
#include "desktop/exportrun/ExportCommand.h"
#include "desktop/items/ExamPrintHooks.h"
#include "desktop/styledtext/CMasterTable.h"
#include "platform/gui/LAppearanceControls.h"
#include "platform/gui/LControl.h"
#include "platform/gui/LMenuBar.h"
#include "platform/gui/UWindowNotice.h"
#include "platform/gui/accessibility_test_util.h"
#include "platform/gui/UPreferenceStore.h"
#include "platform/gui/controls/CCarbonEditText.h"
#include "platform/gui/controls/CSplitPaneView.h"
#include "platform/gui/controls/LToolbarButton.h"
#include "platform/gui/controls/ThemeDrawing.h"

using q6::qf6_File;
using q6::qf6_Question;

namespace {

// Wraps text in a minimal RTF document with one font; fs24 is in half-points, so the text is 12
// point. The model's tests then look for the plain text inside the stored RTF with Has.
std::string Rtf(const std::string& text) {
    return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Times;}}\\f0\\fs24 " + text + "}";
}

// Replaces the cell's text as typing would.
void Type(CAnswerCell* cell, const std::string& text) {
    // SelectAll before Clear empties the cell whatever it held, so the result is exactly the typed
    // text.
    cell->SelectAll();
    cell->Clear();
    // Each char is passed as one UInt8, so a string goes in byte by byte; the tests type only
    // single-byte text this way and paste anything wider through the clipboard.
    for (char c : text) cell->InsertChar(UInt8(c));
}


// The save dialog answers with the folder and name.
class SaveDialogs : public CFileDialogs {
public:
    // Every open request comes back as userCanceledErr, so a picture chosen from a file through
    // these dialogs is always cancelled.
    OSErr ChooseFile(const FileOpenRequest&, CFSObject&) override { return userCanceledErr; }
    // Saves always go to folder under the fixed name below, never replacing; the result of
    // SetPOSIXPath is returned, so a bad folder makes the save fail instead of writing elsewhere.
    OSErr ChooseSaveLocation(const FileSaveRequest&, CFSObject& outFolder, std::wstring& name,
                             Boolean& replacing) override {
        // The tests read the saved exam back from folder + "/Quiz.ef", so this name and that path
        // must agree.
        name = L"Quiz.ef";
        replacing = false;
        return outFolder.SetPOSIXPath(QString::fromStdString(folder).toStdWString());
    }
    // Empty until a test sets it; tests set it before SetFileDialogs installs this object.
    std::string folder;
};

// An exam of four questions: a multiple choice of three choices (key b), a true/false, a
// multiple selection of three and an instruction before them.
class RecordEditorTest : public ::testing::Test {
protected:
    // Builds the same exam for every test: row 0 is the instruction, rows 1 to 3 are questions 1
    // to 3 in the order of types below.
    RecordEditorTest() {
        app = std::make_unique<CQuorvel>();
        app->SetOpenDialogAtStart(false);
        app->StartUp();
        app->GetPreferences()->SetAddStdInstruction(false);
        exam = app->NewExam(false);
        file = exam->GetFile(0);
        // Inserted at position 0 before any question, it becomes instruction 1 and the list's row
        // 0.
        file->InsertItems(qf6_File::kItemInstruction, 0, 1);
        file->GetInstruction(1).SetText(Rtf("Answer all."));
        // Questions are appended in this order, so question 1 is multiple choice, question 2
        // true/false and question 3 multiple selection.
        const int types[] = {qf6_Question::kMultipleChoice, qf6_Question::kTrueFalse, qf6_Question::kMultipleSelection};
        for (int type : types) {
            // InsertItems returns an item position; the item's index is the question's number,
            // used to reach the new question.
            uint32_t p = file->InsertItems(qf6_File::kItemQuestion, 0, 1);
            qf6_Question& q = file->GetQuestion(uint32_t(file->GetItem(p).index));
            // Only the other two types are set, so a new question's own type serves for multiple
            // choice.
            if (type != qf6_Question::kMultipleChoice) q.SetType(type);
            // A true/false question keeps the choices it has; the other two get three choices
            // reading "choice 1" to "choice 3".
            if (type != qf6_Question::kTrueFalse) {
                q.SetChoiceCount(3);
                for (uint32_t i = 1; i <= 3; ++i) q.GetChoice(i).SetText(Rtf("choice " + std::to_string(i)));
            }
            // Choice 0 holds the question's own text, here "question " and the type's number,
            // which later tests look for.
            q.GetChoice(0).SetText(Rtf("question " + std::to_string(type)));
        }
        // Question 1's key is its second choice; a test that types "c" then expects 3.
        file->GetQuestion(1).SetCorrectAnswer(2);
        // The file was changed behind the window, so the window takes the file up again and
        // rebuilds the list before any row is opened.
        exam->UpdateCurrentFile();
        exam->RebuildItemList(false);
        // Starting unmodified lets tests see from IsChapterModified only what their own steps
        // changed.
        exam->SetModified(false, true);
    }
    // No commander may stay the target once the application and its windows are gone, so the
    // target is cleared first.
    ~RecordEditorTest() override {
        LCommander::SwitchTarget(nullptr);
        app.reset();
        // The dialogs member dies after this body, so the process-wide pointer is cleared rather
        // than left pointing at it.
        SetFileDialogs(nullptr);
    }

    // Cell 0 is the question's text, cells 1..n its choices and the last cell its key; a multiple
    // choice of three has five cells.
    CAnswerCell* Cell(UInt32 i) { return exam->GetRecordEditor()->GetTable()->GetCell(i); }
    std::string Text(uint32_t question, uint32_t choice) {
        return file->GetQuestion(question).GetChoice(choice).GetText();
    }
    // A substring search, since the stored text is RTF around what was typed.
    bool Has(uint32_t question, uint32_t choice, const std::string& text) {
        return Text(question, choice).find(text) != std::string::npos;
    }

    // Gives the tests a home folder; save tests build their folders under home.Path().
    TempHome home;
    SaveDialogs dialogs;
    std::unique_ptr<CQuorvel> app;
    CQuorvelWindow* exam = nullptr;
    qf6_File* file = nullptr;
};

// Cells edited in the editor reach the model only when another item is loaded; before that the
// model still holds the old text.
TEST_F(RecordEditorTest, LoadingAnotherItemWritesTheEditsBack) {
    CQuorvelRecordEditor* editor = exam->OpenRecordEditor(1);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->GetTable()->GetQuestion(), &file->GetQuestion(1));
    EXPECT_EQ(editor->GetNumberField()->text(), "1");
    EXPECT_EQ(editor->GetDescriptorText().left(11), "Question 1 ");
    // Cell 3 is choice 3 and cell 4 the key of this multiple choice of three; "c" names the third
    // choice.
    Type(Cell(0), "Edited text");
    Type(Cell(3), "new third");
    Type(Cell(4), "c");
    // The edits in the editor count as changes of the exam before they are written back.
    EXPECT_TRUE(exam->IsChapterModified(-1));
    // Typing alone has not written the question yet, though the chapter already counts as
    // modified.
    EXPECT_TRUE(Has(1, 0, "question 1"));
    // The Next button loads row 2 and writes the shown question back first.
    editor->ListenToMessage(CQuorvelRecordEditor::kNextButton, nullptr);
    EXPECT_EQ(editor->GetTable()->GetQuestion(), &file->GetQuestion(2));
    EXPECT_TRUE(Has(1, 0, "Edited text"));
    EXPECT_TRUE(Has(1, 3, "new third"));
    // Choice 1 was not typed into and keeps its text.
    EXPECT_TRUE(Has(1, 1, "choice 1"));
    // The key "c" was turned into answer 3, replacing the fixture's 2.
    EXPECT_EQ(file->GetQuestion(1).body.GetCorrectAnswer(), 3);
    EXPECT_TRUE(exam->IsChapterModified(-1));
    // The same editor shows the next double-clicked item.
    EXPECT_EQ(exam->OpenRecordEditor(0), editor);
    EXPECT_EQ(editor->GetTable()->GetInstruction(), &file->GetInstruction(1));
}

// Keys typed into the last cell and committed become the question's answer or its correct choices,
// by type.
TEST_F(RecordEditorTest, KeysAsTyped) {
    struct Case {
        SInt32 row;
        uint32_t question;
        const char* key;
        // Index 0 of this vector is choice 1; an empty vector skips the check of choices.
        std::vector<bool> correct;  // choices 1..n
        // -1 skips the answer check, as for the multiple selection cases that record correctness
        // per choice.
        int answer;
    };
    // Worked example: "x" on the multiple choice of three names no choice and gives answer 0; "a,
    // c" on the multiple selection marks choices 1 and 3 and leaves 2 unmarked.
    const Case cases[] = {
        {1, 1, "x", {}, 0},  // beyond the three choices
        {1, 1, "a", {}, 1},
        {2, 2, "True", {}, 1},
        {2, 2, "t", {}, 1},
        {2, 2, "False", {}, 2},
        {3, 3, "a, c", {true, false, true}, -1},
        {3, 3, "b", {false, true, false}, -1},
    };
    // Cases run on one editor in order, so each starts from what the one before left.
    for (const Case& c : cases) {
        CQuorvelRecordEditor* editor = exam->OpenRecordEditor(c.row);
        // The true/false choice texts are taken before typing, to show the key never rewrote them.
        const std::string trueText = Text(2, 1), falseText = Text(2, 2);
        // The key cell is always the last, whatever the number of choices.
        Type(Cell(editor->GetTable()->CountCells() - 1), c.key);
        // Commit writes the shown item back without moving to another row.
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

// GoToNumber takes the number shown for an item; "3" is question 3 at row 3 since the instruction
// takes row 0. Unknown numbers and steps past either end leave the row as it is.
TEST_F(RecordEditorTest, NumberFieldAndWheelStepThroughTheItems) {
    CQuorvelRecordEditor* editor = exam->OpenRecordEditor(2);
    editor->GoToNumber(L"3");
    EXPECT_EQ(editor->GetRow(), 3);
    editor->GoToNumber(L"12");  // unknown
    EXPECT_EQ(editor->GetRow(), 3);
    editor->Step(1);  // past the last row
    EXPECT_EQ(editor->GetRow(), 3);
    editor->GoToNumber(L"1");
    // An angle delta of (0, 120) is one notch of the wheel upward; sent to the number field it
    // steps one row back, from row 1 to row 0.
    QWheelEvent up(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(editor->GetNumberField(), &up);
    EXPECT_EQ(editor->GetRow(), 0);
    QApplication::sendEvent(editor->GetNumberField(), &up);  // not past row 0
    EXPECT_EQ(editor->GetRow(), 0);
}

// CommitEditor writes the edits back while the editor stays open; DoClose and the window's
// CloseEditor both leave the window without an editor.
TEST_F(RecordEditorTest, TheEditorClosesWithItsWindowAndEditsGoBackBeforeSaving) {
    CQuorvelRecordEditor* editor = exam->OpenRecordEditor(1);
    Type(Cell(0), "Saved text");
    // The window's own call writes the editor's cells into question 1 before any save.
    exam->CommitEditor();
    EXPECT_TRUE(Has(1, 0, "Saved text"));
    editor->DoClose();
    EXPECT_EQ(exam->GetRecordEditor(), nullptr);
    exam->OpenRecordEditor(1);
    exam->CloseEditor();
    EXPECT_EQ(exam->GetRecordEditor(), nullptr);
    // Showing an item opens the editor on it.
    exam->ShowItem(2, false);
    ASSERT_NE(exam->GetRecordEditor(), nullptr);
    EXPECT_EQ(exam->GetRecordEditor()->GetRow(), 2);
}

// Answers are added to and removed from the shown question; choosing its current type changes
// nothing, and some types take no answers at all.
TEST_F(RecordEditorTest, TypeAndAnswerCommands) {
    CQuorvelRecordEditor* editor = exam->OpenRecordEditor(1);  // multiple choice of three
    // Question, three choices and key: five cells; one more choice gives six.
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
    // The order is compared whole, so any reordering of the type menu shows here.
    EXPECT_EQ(std::vector<SInt32>(std::begin(CQuorvelRecordEditor::kTypeOrder),
                                  std::end(CQuorvelRecordEditor::kTypeOrder)),
              (std::vector<SInt32>{1, 7, 2, 6, 3, 4, 5}));

    // Twenty-six choices take no more.
    editor->ShowRow(3);  // multiple selection of three
    while (editor->CanAddAnswer()) editor->AddAnswer();
    // The loop above ends only when CanAddAnswer turns false, which is expected at 26 choices.
    EXPECT_EQ(file->GetQuestion(3).body.GetChoiceCount(), 26);
    // Removing the correct last choice leaves no correct answer.
    editor->ShowRow(1);
    // Back to multiple choice from the essay before the choices are cut to three.
    editor->ChangeType(qf6_Question::kMultipleChoice);
    while (file->GetQuestion(1).body.GetChoiceCount() > 3) editor->RemoveAnswer();
    // With three choices and the key on the third, removing the last choice takes the key's choice
    // with it, so the answer goes to 0.
    file->GetQuestion(1).SetCorrectAnswer(3);
    editor->ShowRow(1);
    editor->RemoveAnswer();
    EXPECT_EQ(file->GetQuestion(1).body.GetCorrectAnswer(), 0);
}

// Edits, a type change and an added answer reach the saved file once Step writes them back.
TEST_F(RecordEditorTest, EditsReachTheSavedFile) {
    dialogs.folder = home.Path() + "/Exams";
    std::filesystem::create_directories(dialogs.folder);
    SetFileDialogs(&dialogs);
    CQuorvelRecordEditor* editor = exam->OpenRecordEditor(1);
    Type(Cell(0), "Saved question");
    // With a fourth answer added, cell 4 is choice 4 and cell 5 the key.
    editor->ChangeType(qf6_Question::kMultipleSelection);
    editor->AddAnswer();
    Type(Cell(4), "fourth");
    // On a multiple selection "b, d" marks choices 2 and 4, the pattern checked after reading the
    // file back.
    Type(Cell(5), "b, d");
    // Stepping on writes the edits back before the save.
    editor->Step(1);
    // SaveExam goes through SaveDialogs, which places the file as Quiz.ef in dialogs.folder.
    ASSERT_TRUE(dynamic_cast<CQuorvelExam*>(exam)->SaveExam(false));

    CFSObject saved;
    ASSERT_EQ(saved.SetPOSIXPath(QString::fromStdString(dialogs.folder + "/Quiz.ef").toStdWString()), noErr);
    qf6_File reopened;
    std::wstring message;
    // OpenFileChecked returns 0 on success and fills message otherwise, which is printed when the
    // check fails.
    ASSERT_EQ(CQuorvelWindow::OpenFileChecked(&reopened, saved, true, message), 0) << QString::fromStdWString(message).toStdString();
    qf6_Question& q = reopened.GetQuestion(1);
    EXPECT_EQ(q.type, qf6_Question::kMultipleSelection);
    ASSERT_EQ(q.body.GetChoiceCount(), 4);
    EXPECT_NE(q.GetChoice(0).GetText().find("Saved question"), std::string::npos);
    EXPECT_NE(q.GetChoice(4).GetText().find("fourth"), std::string::npos);
    const bool correct[] = {false, true, false, true};
    for (uint32_t i = 1; i <= 4; ++i) EXPECT_EQ(q.GetChoice(i).IsCorrect(), correct[i - 1]) << i;
}

// Text pasted into a question that begins with combining marks joins the character before the
// insertion point, whatever program it came from: the item list, the saved file and an 8-bit
// export read what the editor shows ("a =" and a pasted U+0338 " b" are "a \u2260 b", never
// "a =? b"). The editor's cells take no drops; the engine's drops place marks alike.
TEST_F(RecordEditorTest, PastedMarksReachTheListTheSavedFileAndAnExport) {
    // These steps make the folder the save dialog will answer with and install the dialogs.
    dialogs.folder = home.Path() + "/Exams";
    std::filesystem::create_directories(dialogs.folder);
    SetFileDialogs(&dialogs);
    // Each case types into the question of one row and pastes text that starts with a combining
    // mark, then checks the list text and, after saving and exporting, the title line.
    const struct {
        SInt32 row;
        const char* typed;
        const char16_t* pasted;
        const char* from;  // the other form the clipboard holds
        const wchar_t* text;
        const char* title;  // as the export writes it
    } cases[] = {
        {1, "cafe", u"\u0301 noir", "", L"caf\u00e9 noir", ":TITLE:caf&eacute; noir\n"},
        {2, "a =", u"\u0338 b", "text/html", L"a \u2260 b", ":TITLE:a &#8800; b\n"},
        {3, "v", u"\u20D7 = 0", "text/rtf", L"? = 0", ":TITLE:? = 0\n"},
    };
    CQuorvelRecordEditor* editor = exam->OpenRecordEditor(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // One editor walks rows 1 to 3; ShowRow writes back the row before as it moves.
        ASSERT_TRUE(editor->ShowRow(c.row));
        Type(Cell(0), c.typed);
        // The clipboard holds the text and, when from is not empty, a second type with placeholder
        // content, so a paste with another format present is covered too.
        auto data = std::make_unique<QMimeData>();
        data->setText(QString::fromUtf16(c.pasted));
        if (c.from[0] != 0) data->setData(c.from, "x");
        // The clipboard takes ownership of the data, so the unique_ptr lets go of it here.
        QApplication::clipboard()->setMimeData(data.release());
        // The caret sits at the end of the typed text, so the pasted mark follows its last
        // character.
        Cell(0)->Paste();
        editor->Commit();
        std::wstring shown;
        // The list's description text is the form the item list shows for the row.
        exam->GetDescriptionText(c.row, shown);
        EXPECT_NE(shown.find(c.text), std::wstring::npos) << QString::fromStdWString(shown).toStdString();
    }
    ASSERT_TRUE(dynamic_cast<CQuorvelExam*>(exam)->SaveExam(false));

    CFSObject saved;
    ASSERT_EQ(saved.SetPOSIXPath(QString::fromStdString(dialogs.folder + "/Quiz.ef").toStdWString()), noErr);
    CountedPtr<qf6_File> reopened;
    std::wstring message;
    // The exam is read back from disk so the export sees the saved form, not the window's file.
    ASSERT_EQ(CQuorvelWindow::OpenFileChecked(&*reopened, saved, true, message), 0);
    // The export is made by the converter named "WEBCT"; a null converter fails the test here.
    std::unique_ptr<qrv_conv::Conv_Base> webct = qrv_conv::MakeConverter("WEBCT");
    ASSERT_NE(webct, nullptr);
    CFSObject output;
    ASSERT_EQ(output.SetPOSIXPath(QString::fromStdString(home.Path() + "/Quiz.txt").toStdWString()), noErr);
    ASSERT_TRUE(webct->Convert(reopened, nullptr, output, L"", nullptr)) << webct->error_message;
    QFile exported(QString::fromStdString(home.Path() + "/Quiz.txt"));
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    const std::string bytes = exported.readAll().toStdString();
    // Every case's title line must be in the exported bytes, in the form the export writes for
    // characters outside its set.
    for (const auto& c : cases) EXPECT_NE(bytes.find(c.title), std::string::npos) << c.title << "\n" << bytes;
}

// A reference made from the question's reference menu attaches to that question; cancelling the
// name dialog makes nothing.
TEST_F(RecordEditorTest, ANewReferenceFromTheMenuTakesTheQuestion) {
    CQuorvelRecordEditor* editor = exam->OpenRecordEditor(3);  // question 3
    // The document window asks for the new reference's name.
    RunWithSteps({[] { Click(136, msg_Cancel); }}, [&] { editor->ChooseReference(2); });
    // The cancelled dialog left the file without references and the question unattached.
    EXPECT_EQ(file->GetReferenceCount(), 0u);
    EXPECT_EQ(file->GetQuestion(3).referenceIndex, 0);
    EXPECT_EQ(editor->GetTable()->GetQuestion(), &file->GetQuestion(3));

    // This time the step names the reference in the dialog's field before OK.
    RunWithSteps({[] {
                     PaneOf(136, 1005)->SetDescriptorText(QStringLiteral("Map of Europe"));
                     Click(136, msg_OK);
                 }},
                 [&] { editor->ChooseReference(2); });
    ASSERT_EQ(file->GetReferenceCount(), 1u);
    EXPECT_EQ(file->GetReference(1).description, L"Map of Europe");
    // The new reference is reference 1 and the question now points to it.
    EXPECT_EQ(file->GetQuestion(3).referenceIndex, 1);
    // The reference heads its question's run now; the editor ends on the question.
    EXPECT_EQ(editor->GetTable()->GetQuestion(), &file->GetQuestion(3));
    // The row just above the edited question is the new reference.
    EXPECT_EQ(exam->GetItemRows().GetKind(editor->GetRow() - 1), CQuorvelItem::kReference);
    EXPECT_EQ(exam->TakeMarkedRow(), -1);  // the mark was taken

    // Sub-numbering renumbers the list.
    editor->ShowRow(editor->GetRow() - 1);
    // The row above holds the reference, so the table now shows a reference, not a question.
    ASSERT_NE(editor->GetTable()->GetReference(), nullptr);
    auto* subNumbering = FindPaneByID_<LControl>(editor, CQuorvelRecordEditor::kSubNumbering);
    // Setting the control updates the reference at once, without a commit.
    subNumbering->SetValue(1);
    EXPECT_TRUE(file->GetReference(1).subNumbering);
    std::wstring number;
    // With sub-numbering on, question 3 is listed as "3a".
    exam->GetNumberText(exam->GetItemRows().FindQuestionRow(3), number, false);
    EXPECT_EQ(number, L"3a");
    // The reference's questions menu leads to its question.
    auto* questions = FindPaneByID_<LPopupButton>(editor, CQuorvelRecordEditor::kReferenceQuestions);
    // Item 1 of the menu is not a question; item 2 names question 3.
    ASSERT_EQ(questions->CountMenuItems(), 2);
    EXPECT_EQ(questions->GetMenuItemText(2), "3");
    questions->SetValue(2);
    // Choosing the item shows question 3 and the menu goes back to no item, value 0.
    EXPECT_EQ(editor->GetTable()->GetQuestion(), &file->GetQuestion(3));
    EXPECT_EQ(questions->GetValue(), 0);
    // Choosing "None" detaches the question again.
    editor->ChooseReference(1);
    // Menu item 1 detaches the question while the editor keeps showing it.
    EXPECT_EQ(file->GetQuestion(3).referenceIndex, 0);
    EXPECT_EQ(editor->GetTable()->GetQuestion(), &file->GetQuestion(3));
}

// An empty description shows "(none)" in grey: typing starts from an empty field, and
// "(none)" never becomes part of the description.
TEST_F(RecordEditorTest, AnEmptyDescriptionShowsNoneOnlyAsAPlaceholder) {
    // The description field shows "(none)" only as placeholder text; its own text stays empty.
    CQuorvelRecordEditor* editor = exam->OpenRecordEditor(1);
    auto* field = FindPaneByID_<CCarbonEditText>(editor, CQuorvelRecordEditor::kQuestionDescription);
    EXPECT_EQ(field->GetWideDescriptor(), L"");
    EXPECT_EQ(field->GetPlaceholderText(), QStringLiteral("(none)"));
    // Keys typed into the empty field replace nothing, and Commit stores exactly them.
    QTest::keyClicks(field->GetWidget(), "Cell parts");
    editor->Commit();
    EXPECT_EQ(file->GetQuestion(1).description, L"Cell parts");
    std::wstring shown;
    exam->GetDescriptionText(1, shown);
    // rfind at 0 is a starts-with test: the list shows the description, a colon and a space before
    // the rest.
    EXPECT_EQ(shown.rfind(L"Cell parts: ", 0), 0u) << QString::fromStdWString(shown).toStdString();

    // The model is changed directly, so showing another row and coming back loads the new
    // description into the field.
    file->GetQuestion(1).SetDescription(L"Rivers");
    editor->ShowRow(0);
    editor->ShowRow(1);
    EXPECT_EQ(field->GetWideDescriptor(), L"Rivers");
    field->SetWideDescriptor(L"");
    // The field's own message is sent after it is emptied, as an edit of the field would send it.
    editor->ListenToMessage(CQuorvelRecordEditor::kQuestionDescription, nullptr);
    editor->Commit();
    EXPECT_EQ(file->GetQuestion(1).description, L"");
}

// Items pasted above the item being edited move it down the list: the editor shows its new
// number with the same question.
TEST_F(RecordEditorTest, APasteAboveTheEditedItemRenumbersTheEditor) {
    // Duplicates are allowed so that the copy of question 3 can be pasted into the same exam.
    app->GetPreferences()->SetAllowDuplicateQuestions(true);
    CQuorvelRecordEditor* editor = exam->OpenRecordEditor(2);  // question 2
    ASSERT_EQ(editor->GetNumberField()->text(), "2");
    Type(Cell(0), "edited 2");
    // Question 3 at row 3 is copied and pasted at row 1, above the edited question 2.
    exam->GetItemList()->SelectRows({3});
    exam->CopySelectionToClipboard();
    exam->GetItemList()->SelectRows({1});
    exam->PasteItems();
    // Four rows plus the pasted one make five, and question 2 moves from row 2 to row 3.
    ASSERT_EQ(exam->GetItemRowCount(), 5);
    EXPECT_EQ(editor->GetRow(), 3);
    std::wstring listed;
    exam->GetNumberText(3, listed, true);
    EXPECT_EQ(listed, L"3");
    EXPECT_EQ(editor->GetNumberField()->text(), "3");
    // The text typed before the paste was written into question 2 as it moved.
    EXPECT_TRUE(Has(2, 0, "edited 2"));
    EXPECT_EQ(editor->GetTable()->GetQuestion(), &file->GetQuestion(2));
}

// The three answer commands name their target by type and caret, and are enabled only where they
// can act.
TEST_F(RecordEditorTest, AnswerCommandTextsAndEnabling) {
    CQuorvelRecordEditor* editor = exam->OpenRecordEditor(1);  // multiple choice of three
    qf6_Question& q = file->GetQuestion(1);
    // Reads a command's enabled state and its Pascal-string name: byte 0 holds the length, the
    // characters follow.
    auto status = [&](CommandT command) {
        Boolean enabled = false, usesMark = false;
        UInt16 mark = 0;
        Str255 name = {0};
        editor->FindCommandStatus(command, enabled, usesMark, mark, name);
        return std::make_pair(bool(enabled), std::string(reinterpret_cast<char*>(name + 1), name[0]));
    };
    struct Case {
        int type;
        int choices;
        UInt32 focus;  // cell with the caret, 0 for the question
        std::pair<bool, std::string> add, insert, remove;
    };
    // For each case the type is set, then the choice count, then the row reloaded so the table
    // reflects both; a focus of 0 leaves the caret in the question cell.
    const Case cases[] = {
        {qf6_Question::kMultipleChoice, 4, 2, {true, "Add New Answer ( E)"}, {true, "Insert Answer ( B)"}, {true, "Remove Answer ( B)"}},
        {qf6_Question::kMultipleChoice, 26, 3, {false, "Add New Answer"}, {false, "Insert Answer"}, {true, "Remove Answer ( C)"}},
        {qf6_Question::kFillInTheBlank, 30, 0, {true, "Add New Answer Part ( EE)"}, {false, "Insert Answer Part"}, {false, "Remove Answer Part"}},
        {qf6_Question::kMatching, 3, 1, {true, "Add New Distractor"}, {false, "Insert Distractor At Cursor Position"}, {false, "Remove Distractor At Cursor Position"}},
        {qf6_Question::kMatching, 3, 2, {true, "Add New Distractor"}, {true, "Insert Distractor At Cursor Position"}, {true, "Remove Distractor At Cursor Position"}},
        {qf6_Question::kEssay, 1, 0, {false, "Add New Answer"}, {false, "Insert Answer"}, {false, "Remove Answer"}},
    };
    for (const Case& c : cases) {
        editor->ChangeType(c.type);
        // The count is set in the model, behind the editor, so the table is rebuilt by showing row
        // 0 and then row 1.
        q.SetChoiceCount(c.choices);
        editor->ShowRow(0);
        editor->ShowRow(1);
        // The caret's cell decides which answer insert and remove act on.
        if (c.focus > 0) Cell(c.focus)->TakeFocus();
        EXPECT_EQ(status(CQuorvelRecordEditor::cmd_AddAnswer), c.add) << c.type << "/" << c.choices;
        EXPECT_EQ(status(CQuorvelRecordEditor::cmd_InsertAnswer), c.insert) << c.type << "/" << c.choices;
        EXPECT_EQ(status(CQuorvelRecordEditor::cmd_RemoveAnswer), c.remove) << c.type << "/" << c.choices;
    }
    // Matching: insert at the caret's distractor puts an empty one there, the caret in it.
    editor->ChangeType(qf6_Question::kMatching);
    // A matching question with three choices, the caret put in cell 3.
    q.SetChoiceCount(3);
    editor->ShowRow(0);
    editor->ShowRow(1);
    Cell(3)->TakeFocus();
    // Insert adds one choice at the caret, so the count goes from 3 to 4 and cell 3 becomes the
    // new empty one, still the target.
    editor->ObeyCommand(CQuorvelRecordEditor::cmd_InsertAnswer, nullptr);
    EXPECT_EQ(q.body.GetChoiceCount(), 4);
    EXPECT_EQ(editor->GetTable()->GetTargetCellIndex(), 3u);
    EXPECT_EQ(Cell(3)->GetTextLength(), 0);
}

// The copy button names the kind of item shown and, once another exam exists, a destination menu
// appears.
TEST_F(RecordEditorTest, CopyButtonTextAndStyleButtons) {
    CQuorvelRecordEditor* editor = exam->OpenRecordEditor(1);
    // Row 1 shows a question, row 0 the instruction.
    EXPECT_EQ(editor->GetCopyButton()->GetDescriptorText(), "Copy Question To A New Exam");
    editor->ShowRow(0);
    EXPECT_EQ(editor->GetCopyButton()->GetDescriptorText(), "Copy Instruction To A New Exam");
    // With no other exam the button makes one and copies into it; the edits go along.
    editor->ShowRow(1);
    // The typed text is not committed first; the copy still carries it and question 1 keeps it
    // too.
    Type(Cell(0), "Copied question");
    editor->ListenToMessage(CQuorvelRecordEditor::kCopyButton, nullptr);
    // With no other exam the button created a second exam window holding only the copied question.
    ASSERT_EQ(app->CountExamWindows(), 2);
    CQuorvelWindow* copy = app->GetExamWindow(1);
    ASSERT_EQ(copy->GetCurrentFile()->GetQuestionCount(), 1u);
    EXPECT_NE(copy->GetCurrentFile()->GetQuestion(1).GetChoice(0).GetText().find("Copied question"), std::string::npos);
    EXPECT_TRUE(Has(1, 0, "Copied question"));
    // With another exam the destination menu names it.
    editor->ShowRow(0);
    // The controls are refreshed after the second exam appeared, so the label now ends in "To "
    // and the exam menu is shown.
    editor->RefreshExamControls();
    EXPECT_EQ(editor->GetCopyButton()->GetDescriptorText(), "Copy Instruction To ");
    EXPECT_TRUE(FindPaneByID_<LPane>(editor, CQuorvelRecordEditor::kExamMenu)->IsVisibleFlag());

    // Superscript and subscript are never both on.
    editor->ShowRow(1);
    // The whole question text is selected so the buttons act on it.
    Cell(0)->TakeFocus();
    Cell(0)->SelectAll();
    auto* superscript = FindPaneByID_<LControl>(editor, CQuorvelRecordEditor::kSuperscriptButton);
    auto* subscript = FindPaneByID_<LControl>(editor, CQuorvelRecordEditor::kSubscriptButton);
    subscript->SetValue(1);
    EXPECT_EQ(subscript->GetValue(), 1);
    // Turning superscript on turns subscript off, and the other way round below.
    superscript->SetValue(1);
    EXPECT_EQ(superscript->GetValue(), 1);
    EXPECT_EQ(subscript->GetValue(), 0);
    subscript->SetValue(1);
    EXPECT_EQ(superscript->GetValue(), 0);
    EXPECT_EQ(subscript->GetValue(), 1);
}

// Exam names beyond the 8-bit sets show as they are in the editor's destination menu and in
// the window's Add To command.
TEST_F(RecordEditorTest, WideExamNamesShowAsTheyAre) {
    // A name with Greek letters, outside 8-bit character sets, set on a second exam.
    const std::wstring greek = L"\u03A6\u03C5\u03C3\u03B9\u03BA\u03AE Midterm";
    CQuorvelWindow* other = app->NewExam(false);
    ASSERT_NE(other, nullptr);
    other->GetCurrentFile()->fileInfo.SetName(greek, true);
    // The title is taken from the window and must start with the name as set.
    const QString title = QString::fromStdWString(other->GetFileTitle(-1));
    ASSERT_TRUE(title.startsWith(QString::fromStdWString(greek))) << title.toStdString();
    CQuorvelRecordEditor* editor = exam->OpenRecordEditor(1);
    editor->RefreshExamControls();
    auto* menu = FindPaneByID_<LBevelButton>(editor, CQuorvelRecordEditor::kExamMenu);
    // The menu holds four items, the last naming the other exam by its full title.
    ASSERT_EQ(menu->CountMenuItems(), 4);
    EXPECT_EQ(menu->GetMenuItemText(4), title);

    // The other exam is made the target of Add To, and the list of this window the target of
    // commands with row 1 selected.
    app->SetTargetExam(other);
    LCommander::SwitchTarget(exam->GetItemList());
    exam->GetItemList()->SelectRows({1});
    QAction* addTo = LMenuBar::FindCommandAction(exam->GetMenuBar(), CQuorvelWindow::cmd_AddToExam);
    ASSERT_NE(addTo, nullptr);
    // The menu item's text is computed when its status is updated, as on opening the menu.
    LMenuBar::UpdateCommandStatus(addTo);
    EXPECT_EQ(addTo->text(), QStringLiteral("Add To: ") + title);
}

// A screen reader can use the editor and its document window as they are with a question
// shown: every control has a role, a name of its own and an action.
TEST_F(RecordEditorTest, EveryControlCanBeUsedWithAScreenReader) {
    // Rows 0 to 2 give an instruction, a multiple choice and a true/false, each checked in both
    // windows.
    for (SInt32 row : {0, 1, 2}) {
        CQuorvelRecordEditor* editor = exam->OpenRecordEditor(row);
        ASSERT_NE(editor, nullptr);
        // With the notice of a changed character at the window's foot, which a click closes.
        UWindowNotice::ShowOnce(editor->GetContentWidget(), "test", QStringLiteral("A character was changed."));
        // Faults returns a message for each control that fails the check; each is reported with
        // its row.
        for (LWindow* window : {static_cast<LWindow*>(editor), static_cast<LWindow*>(exam)})
            for (const std::string& fault : accessibility_test::Faults(window, window->GetContentWidget()))
                ADD_FAILURE() << "row " << row << ": " << fault;
    }
    // The question's cell reads out the question's text.
    CQuorvelRecordEditor* editor = exam->OpenRecordEditor(1);
    // The search starts at the editor's top-level window.
    const QWidget* top = editor->GetContentWidget()->window();
    // A depth-first search over the accessible tree for an editable text named "Question ..."; it
    // stops at the first match.
    std::vector<QAccessibleInterface*> open{QAccessible::queryAccessibleInterface(const_cast<QWidget*>(top))};
    QAccessibleInterface* cell = nullptr;
    while (!open.empty() && cell == nullptr) {
        QAccessibleInterface* iface = open.back();
        open.pop_back();
        if (iface->text(QAccessible::Name).startsWith(QStringLiteral("Question ")) && iface->role() == QAccessible::EditableText)
            cell = iface;
        for (int i = 0; i < iface->childCount(); ++i)
            if (QAccessibleInterface* child = iface->child(i)) open.push_back(child);
    }
    ASSERT_NE(cell, nullptr);
    ASSERT_NE(cell->textInterface(), nullptr);
    // The full text read through the text interface must not be blank and must equal the cell's
    // value.
    const QString text = cell->textInterface()->text(0, cell->textInterface()->characterCount());
    EXPECT_FALSE(text.trimmed().isEmpty());
    EXPECT_EQ(text, cell->text(QAccessible::Value));
    // The notice is an alert that closes when pressed.
    QLabel* notice = UWindowNotice::Find(editor->GetContentWidget());
    ASSERT_NE(notice, nullptr);
    QAccessibleInterface* alert = QAccessible::queryAccessibleInterface(notice);
    EXPECT_EQ(alert->role(), QAccessible::AlertMessage);
    EXPECT_TRUE(alert->text(QAccessible::Name).endsWith(QStringLiteral("(Click to close.)")));
    // Pressing through the action interface, as a screen reader would, hides the notice.
    alert->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(notice->isVisible());
}

// A move in the list while the editor is open (the editor shows the moved item again) leaves
// the list the target: the Items menu shows what the moved selection can do the first time it
// opens.
TEST_F(RecordEditorTest, TheItemsMenuKeepsUpWithAMove) {
    // Question 3 is open in the editor while the list is the target and has row 3 selected.
    exam->OpenRecordEditor(3);
    exam->Select();
    LCommander::SwitchTarget(exam->GetItemList());
    exam->GetItemList()->DeselectAll();
    exam->GetItemList()->SelectRows({3});
    // The window is told of the selection as the list would tell it.
    exam->ListenToMessage(msg_ItemSelection, nullptr);
    for (CommandT move : {cmd_MoveUp, cmd_MoveDown}) {
        // Each move keeps the list the target, so the menu status below is computed for the moved
        // selection.
        exam->ProcessCommand(move);
        EXPECT_TRUE(exam->GetItemList()->IsTarget()) << move;
        for (CommandT command : {cmd_ShowItem, cmd_MoveUp, cmd_MoveDown, cmd_MoveToTop, cmd_MoveToBottom}) {
            QAction* item = LMenuBar::FindCommandAction(exam->GetMenuBar(), command);
            ASSERT_NE(item, nullptr) << command;
            LMenuBar::UpdateCommandStatus(item);
            // Row 2 of four can go either way; row 3, the last, only up.
            const bool enabled = command != cmd_MoveDown && command != cmd_MoveToBottom ? true : move == cmd_MoveUp;
            EXPECT_EQ(item->isEnabled(), enabled) << move << " then " << command;
        }
    }
}

// A file that is no picture is refused with a beep and leaves the cell as it was; a PNG is
// inserted as one character and stored as RTF picture data.
TEST_F(RecordEditorTest, PicturesFromFiles) {
    int beeps = 0;
    // The hook counts beeps; the one it replaces is put back at the end.
    BeepHook old = SetBeepHook([&] { ++beeps; });
    CQuorvelRecordEditor* editor = exam->OpenRecordEditor(1);
    const std::string png = home.Path() + "/dot.png", text = home.Path() + "/notes.txt";
    // An 8 by 6 red image is written as PNG, beside a text file that is no picture.
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString(png), "PNG"));
    {
        QFile notes(QString::fromStdString(text));
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("not a picture");
    }
    // Cell 1 is choice 1, which receives the picture.
    Cell(1)->TakeFocus();
    const SInt32 before = Cell(1)->GetTextLength();
    // The text file is refused, beeping once.
    EXPECT_FALSE(editor->InsertPictureFile(QString::fromStdString(text).toStdWString()));
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(Cell(1)->GetTextLength(), before);
    EXPECT_TRUE(editor->InsertPictureFile(QString::fromStdString(png).toStdWString()));
    EXPECT_EQ(beeps, 1);
    // The picture counts as one character in the cell's text.
    EXPECT_EQ(Cell(1)->GetTextLength(), before + 1);
    editor->Commit();
    // After Commit the choice's RTF holds a picture group.
    EXPECT_TRUE(Has(1, 1, "\\pict"));
    // A cancelled file dialog beeps too.
    editor->InsertPictureFromFile();
    // The file dialog comes back cancelled here and the editor beeps a second time.
    EXPECT_EQ(beeps, 2);
    SetBeepHook(old);
}

// Reads the stored height of the extended pane; the open flag read along with it is dropped.
SInt32 StoredExtendedHeight() {
    Boolean open = false;
    SInt32 height = 0;
    CQuorvelRecordEditor::ReadExtendedSettings(open, height);
    return height;
}

// Which strips are shown and the extended pane's open state and height are stored and used by the
// next editor.
TEST_F(RecordEditorTest, StripsAndExtendedPaneAreRemembered) {
    // The first editor ever: create strip hidden, text strip shown, the pane closed.
    CQuorvelRecordEditor* editor = exam->OpenRecordEditor(1);
    EXPECT_FALSE(editor->IsStripShown(CQuorvelRecordEditor::kSectionCreate));
    EXPECT_TRUE(editor->IsStripShown(CQuorvelRecordEditor::kSectionText));
    EXPECT_FALSE(editor->IsExtendedPaneOpen());
    SDimension16 closed;
    // The frame size with the pane closed is the base for the heights below.
    editor->GetFrameSize(closed);

    // Opening the pane grows the window by its height; hiding the text strip leaves the pane
    // as tall as it was.
    editor->ObeyCommand(CQuorvelRecordEditor::cmd_ToggleExtendedPane, nullptr);
    ASSERT_TRUE(editor->IsExtendedPaneOpen());
    SDimension16 open;
    editor->GetFrameSize(open);
    const SInt32 pane = editor->GetExtendedHeight();
    // Opening the pane grows the window by exactly the pane's height.
    EXPECT_EQ(open.height, closed.height + pane);
    editor->ObeyCommand(CQuorvelRecordEditor::cmd_ToggleTextStrip, nullptr);
    Boolean copy = false, create = true, text = true;
    // The text strip was just hidden, the create strip was hidden from the start, and the copy
    // strip is shown.
    CQuorvelRecordEditor::ReadToolbarSettings(copy, create, text);
    EXPECT_TRUE(copy);
    EXPECT_FALSE(create);
    EXPECT_FALSE(text);
    QRect extended = editor->GetSplitView()->GetNodeRect(CQuorvelRecordEditor::kExtendedPane);
    // The stored pane height is the split node's height plus 10.
    EXPECT_EQ(extended.height() + 10, pane);
    EXPECT_EQ(StoredExtendedHeight(), pane);

    // A divider dragged low leaves the pane no lower than the least height.
    SDimension16 split;
    // The divider is put 75 pixels above the split view's bottom, which would make the pane too
    // small.
    editor->GetSplitView()->GetFrameSize(split);
    editor->GetSplitView()->SetDividerPosition(CSplitPaneView::kRootID, split.height - 75);
    EXPECT_GE(editor->GetExtendedHeight(), CQuorvelRecordEditor::kMinExtendedHeight);
    EXPECT_EQ(StoredExtendedHeight(), editor->GetExtendedHeight());
    UPreferenceStore::Current().SetValue("kPrefEditorExtendedSettings",
                                         PrefValue::MakeDictionary({{"kPrefExtendedHeight", PrefValue::Integer(80)}}));
    // A stored 80 is read back as 105, not as stored.
    EXPECT_EQ(StoredExtendedHeight(), 105);
    // The editor writes its own height again over the 80 put in by hand.
    editor->WriteExtendedSettings();

    // Closing with the pane open stores the height without it; the next editor opens the pane
    // again at its height, with the strips as they were left.
    editor->PlaceInSuperFrameAt(60, 0);  // under the top edge
    // The frame size and pane height are taken after the move, just before closing.
    editor->GetFrameSize(open);
    const SInt32 paneNow = editor->GetExtendedHeight();
    editor->DoClose();
    SInt32 h = 0, v = 0, width = 0, height = 0;
    app->GetPreferences()->GetEditorPosition(h, v);
    app->GetPreferences()->GetEditorSize(width, height);
    // The stored editor height leaves out the open pane.
    EXPECT_EQ(height, open.height - paneNow);
    editor = exam->OpenRecordEditor(2);
    EXPECT_TRUE(editor->IsExtendedPaneOpen());
    EXPECT_FALSE(editor->IsStripShown(CQuorvelRecordEditor::kSectionText));
    EXPECT_EQ(editor->GetExtendedHeight(), paneNow);
    SDimension16 reopened;
    editor->GetFrameSize(reopened);
    EXPECT_EQ(reopened.height, open.height);
    // The window was placed at a vertical 0 and opens at 22.
    EXPECT_EQ(editor->GetContentWidget()->window()->pos(), QPoint(60, 22));

    // The editor of a second window over the first moves by (5, 22).
    CQuorvelWindow* second = app->NewExam(false);
    // The second exam gets one question so its editor has a row to open.
    second->GetFile(0)->InsertItems(qf6_File::kItemQuestion, 0, 1);
    second->RebuildItemList(false);
    CQuorvelRecordEditor* other = second->OpenRecordEditor(0);
    ASSERT_NE(other, nullptr);
    // The second window's editor opens 5 to the right and 22 lower than the first editor's place.
    EXPECT_EQ(other->GetContentWidget()->window()->pos(), QPoint(65, 44));
}

// The whole path in a bank: open the bank, double-click a question, edit its text and key,
// change its type, add an answer, step on with the arrow button, save from the editor's button,
// and read the chapter file back.
TEST(RecordEditorBankTest, EditsReachTheSavedChapter) {
    TempHome home;
    // FakeDialogs stand in for the file dialogs during the whole test and are removed at the end.
    FakeDialogs dialogs;
    SetFileDialogs(&dialogs);
    auto app = std::make_unique<CQuorvel>();
    app->SetOpenDialogAtStart(false);
    app->StartUp();
    // The extra exam window keeps the application alive when the bank window closes below.
    app->NewExam(false);  // closing the last window would quit
    const std::string folder = home.Path() + "/Geography";
    std::filesystem::create_directories(folder);
    CFSObject descriptorFile, chapterFile;
    // The bank is a descriptor file and one chapter file in the same folder; the descriptor names
    // the chapter file by its relative name.
    ASSERT_EQ(descriptorFile.SetPOSIXPath(Wide(folder + "/Geography.qb")), noErr);
    ASSERT_EQ(chapterFile.SetPOSIXPath(Wide(folder + "/Rivers.qf")), noErr);
    {
        // The descriptor and chapter are written to disk before the bank is opened, as a bank
        // saved earlier would be.
        q6::qf6_BankDescriptor descriptor;
        descriptor.description = L"Geography";
        descriptor.identifier = CQuorvelQuestionBank::kNewBankIdentifier;
        descriptor.AddFile(L"Rivers", L"Rivers.qf");
        std::wstring message;
        ASSERT_EQ(CQuorvelWindow::WriteBankDescriptorChecked(descriptor, descriptorFile, message), 0);
        qf6_File chapter;
        chapter.SetSource(descriptor.identifier);
        chapter.fileInfo.SetName(L"Rivers", false);
        // Two multiple choice questions of three choices each, "river 1" to "river 3".
        chapter.InsertItems(qf6_File::kItemQuestion, 1, 2);
        for (uint32_t i = 1; i <= 2; ++i) {
            qf6_Question& q = chapter.GetQuestion(i);
            q.SetChoiceCount(3);
            for (uint32_t c = 1; c <= 3; ++c) q.GetChoice(c).SetText(Rtf("river " + std::to_string(c)));
            q.GetChoice(0).SetText(Rtf("Question " + std::to_string(i)));
        }
        chapter.Save(chapterFile, true);
    }
    Boolean wasOpen = false;
    CQuorvelWindow* bank = nullptr;
    ASSERT_EQ(app->OpenDocumentFile(descriptorFile, false, wasOpen, bank), noErr);
    ASSERT_NE(dynamic_cast<CQuorvelQuestionBank*>(bank), nullptr);
    ASSERT_EQ(bank->GetItemRowCount(), 2);

    bank->GetItemList()->SelectOnlyRow(0);
    // The double-click message opens the editor on the row just selected.
    bank->ListenToMessage(msg_ItemDoubleClicked, nullptr);
    CQuorvelRecordEditor* editor = bank->GetRecordEditor();
    ASSERT_NE(editor, nullptr);
    CMasterTable* table = editor->GetTable();
    Type(table->GetCell(0), "Which river is longest?");
    // The key "c" is typed while the question is still multiple choice, then the type is changed.
    Type(table->GetCell(table->CountCells() - 1), "c");
    editor->ChangeType(qf6_Question::kMultipleSelection);
    editor->AddAnswer();
    Type(table->GetCell(4), "Volga");
    // After the type change and the added answer, cell 4 is choice 4 and cell 5 the key; "c, d"
    // marks choices 3 and 4.
    Type(table->GetCell(5), "c, d");
    editor->ListenToMessage(CQuorvelRecordEditor::kNextButton, nullptr);
    EXPECT_EQ(editor->GetRow(), 1);
    // The Save button saves the bank's chapters, so the bank is no longer modified.
    editor->ListenToMessage(CQuorvelRecordEditor::kSaveButton, nullptr);
    EXPECT_FALSE(bank->IsBankModified());
    bank->ProcessCommand(cmd_Close);
    // The bank window closes without asking, since nothing is left unsaved.
    EXPECT_EQ(app->CountBankWindows(), 0);

    qf6_File reopened;
    std::wstring message;
    ASSERT_EQ(CQuorvelWindow::OpenFileChecked(&reopened, chapterFile, true, message), 0);
    qf6_Question& q = reopened.GetQuestion(1);
    EXPECT_EQ(q.type, qf6_Question::kMultipleSelection);
    ASSERT_EQ(q.body.GetChoiceCount(), 4);
    EXPECT_NE(q.GetChoice(0).GetText().find("Which river is longest?"), std::string::npos);
    EXPECT_NE(q.GetChoice(4).GetText().find("Volga"), std::string::npos);
    const bool correct[] = {false, false, true, true};
    for (uint32_t i = 1; i <= 4; ++i) EXPECT_EQ(q.GetChoice(i).IsCorrect(), correct[i - 1]) << i;
    // The second question was shown but never edited and keeps its type.
    EXPECT_EQ(reopened.GetQuestion(2).type, qf6_Question::kMultipleChoice);
    app.reset();
    SetFileDialogs(nullptr);
}

}  // namespace

// Export, Print and Print Preview each look at the file they are given while the editor holds
// typed, uncommitted text; each command must see that text.
TEST_F(RecordEditorTest, ExportPrintAndPreviewSeeTheItemBeingEdited) {
    std::string seen;
    auto look = [&](q6::qf6_File& f) { seen = f.GetQuestion(1).GetChoice(0).GetText(); };
    // The export handler and both print hooks record the first question's text from the file they
    // receive instead of doing their work.
    const ExportCommandHandler previous = SetExportCommandHandler([&](CExportSource& source) {
        look(*source.GetFileEntry(0));
        return 0;
    });
    const ExamPrintHooks printing = GetExamPrintHooks();
    GetExamPrintHooks().print = [&](q6::qf6_File& f, const std::wstring&) { look(f); };
    GetExamPrintHooks().preview = [&](q6::qf6_File& f, const std::wstring&, LCommander*, LCommander*) { look(f); };
    for (CommandT command : {cmd_Export, cmd_Print, cmd_PrintPreview}) {
        exam->OpenRecordEditor(1);
        // A text per command tells the three runs apart.
        const std::string text = "Edited before " + std::to_string(command);
        Type(Cell(0), text);
        seen.clear();
        // The command is sent to the window, not to the editor.
        exam->ProcessCommand(command);
        EXPECT_NE(seen.find(text), std::string::npos) << command;
    }
    // The hooks are put back in reverse order of setting.
    GetExamPrintHooks() = printing;
    SetExportCommandHandler(previous);
}

namespace {

// Saving makes a file's records anew. The editor must never write into the records it showed
// before: run also with freed memory handed out again at once (see the CMake file), where a
// kept record shows as text in another question rather than as an error.
class EditorSavingTest : public RecordEditorTest {
protected:
    // Adds a save folder for Quiz.ef, an export handler that does nothing and returns 0, and print
    // hooks that do nothing, so every save, export and print path can run without output.
    EditorSavingTest() {
        dialogs.folder = home.Path() + "/Exams";
        std::filesystem::create_directories(dialogs.folder);
        SetFileDialogs(&dialogs);
        previousExport = SetExportCommandHandler([](CExportSource&) { return 0; });
        printing = GetExamPrintHooks();
        GetExamPrintHooks().print = [](q6::qf6_File&, const std::wstring&) {};
        GetExamPrintHooks().preview = [](q6::qf6_File&, const std::wstring&, LCommander*, LCommander*) {};
    }
    // Puts back the hooks and handler taken in the constructor.
    ~EditorSavingTest() override {
        GetExamPrintHooks() = printing;
        SetExportCommandHandler(previousExport);
    }

    ExportCommandHandler previousExport;
    ExamPrintHooks printing;
};

// After every path that saves, exports or prints, typing goes into the question still shown, the
// list keeps its selection and no other question takes the text.
TEST_F(EditorSavingTest, TypingAfterEverySaveGoesIntoTheQuestionShown) {
    auto* examWindow = dynamic_cast<CQuorvelExam*>(exam);
    struct Path {
        const char* name;
        std::function<void(CQuorvelRecordEditor*)> run;
    };
    // Each path runs the same steps in turn, so every path starts from the editor and file the one
    // before left.
    const Path paths[] = {
        {"Save As", [&](CQuorvelRecordEditor*) { exam->ProcessCommand(cmd_SaveAs); }},
        {"Save", [&](CQuorvelRecordEditor*) { exam->ProcessCommand(cmd_Save); }},
        {"the editor's Save button",
         [](CQuorvelRecordEditor* editor) { editor->ListenToMessage(CQuorvelRecordEditor::kSaveButton, nullptr); }},
        {"Save from the editor's menu", [](CQuorvelRecordEditor* editor) { editor->ProcessCommand(cmd_Save); }},
        {"the template",
         [&](CQuorvelRecordEditor*) {
             // The template dialog is answered with OK while this object lives.
             DialogAnswer use(CQuorvelExam::kTemplateLayout, msg_OK);
             examWindow->DoTemplateDialog();
         }},
        {"export", [&](CQuorvelRecordEditor*) { exam->ProcessCommand(cmd_Export); }},
        {"print", [&](CQuorvelRecordEditor*) { exam->ProcessCommand(cmd_Print); }},
        {"print preview", [&](CQuorvelRecordEditor*) { exam->ProcessCommand(cmd_PrintPreview); }},
    };
    for (const Path& path : paths) {
        CQuorvelRecordEditor* editor = exam->OpenRecordEditor(1);
        ASSERT_NE(editor, nullptr);
        Type(Cell(0), std::string("before ") + path.name);
        // Rows 2 and 3 are selected while the editor shows row 1, to see the selection kept.
        exam->GetItemList()->SelectRows({2, 3});
        path.run(editor);
        // The same editor must still be open, on row 1.
        ASSERT_EQ(exam->GetRecordEditor(), editor) << path.name;
        EXPECT_EQ(editor->GetRow(), 1) << path.name;
        // The list keeps the teacher's selection.
        std::set<SInt32> selected;
        exam->GetItemList()->GetSelectedRows(selected);
        EXPECT_EQ(selected, (std::set<SInt32>{2, 3})) << path.name;
        // Every path writes the typed text back into question 1 before it acts.
        EXPECT_TRUE(Has(1, 0, std::string("before ") + path.name)) << path.name;
        Type(Cell(0), std::string("after ") + path.name);
        // Next writes the second typing back and moves to row 2.
        editor->ListenToMessage(CQuorvelRecordEditor::kNextButton, nullptr);
        EXPECT_EQ(editor->GetRow(), 2) << path.name;
        EXPECT_TRUE(Has(1, 0, std::string("after ") + path.name)) << path.name;
        // Question 3 still holds the fixture's own text, built from its type's number, so no
        // typing landed there.
        EXPECT_TRUE(Has(3, 0, "question 7")) << path.name;
        EXPECT_TRUE(Has(2, 0, "question 2")) << path.name;
    }
    // A last save writes the state left by the final path.
    ASSERT_TRUE(examWindow->SaveExam(false));
    exam->CloseEditor();

    CFSObject saved;
    ASSERT_EQ(saved.SetPOSIXPath(QString::fromStdString(dialogs.folder + "/Quiz.ef").toStdWString()), noErr);
    qf6_File reopened;
    std::wstring message;
    ASSERT_EQ(CQuorvelWindow::OpenFileChecked(&reopened, saved, true, message), 0);
    // The last text typed, after the print preview path, is the one in the file.
    EXPECT_NE(reopened.GetQuestion(1).GetChoice(0).GetText().find("after print preview"), std::string::npos);
    EXPECT_NE(reopened.GetQuestion(2).GetChoice(0).GetText().find("question 2"), std::string::npos);
    EXPECT_NE(reopened.GetQuestion(3).GetChoice(0).GetText().find("question 7"), std::string::npos);
}

// Typing marks the document at once: Save is offered in the window and the editor's menu, and
// the window shows the modified mark.
TEST_F(EditorSavingTest, TypingMarksTheDocumentModified) {
    CQuorvelRecordEditor* editor = exam->OpenRecordEditor(1);
    // Reads only whether Save is enabled for the given commander.
    auto saveEnabled = [&](LCommander* commander) {
        Boolean enabled = false, usesMark = false;
        UInt16 mark = 0;
        Str255 name = {0};
        commander->FindCommandStatus(cmd_Save, enabled, usesMark, mark, name);
        return enabled;
    };
    EXPECT_FALSE(exam->IsChapterModified(-1));
    // The fixture leaves the exam unmodified, so the editor does not offer Save.
    EXPECT_FALSE(saveEnabled(editor));
    // Typing into cell 2, choice 2 of question 1, is enough for the window and the editor to offer
    // Save.
    Type(Cell(2), "typed");
    EXPECT_TRUE(exam->IsChapterModified(-1));
    EXPECT_TRUE(saveEnabled(exam));
    EXPECT_TRUE(saveEnabled(editor));
    EXPECT_TRUE(exam->GetContentWidget()->window()->isWindowModified());
    // Saving from the editor writes the typing and clears the marks.
    editor->ProcessCommand(cmd_Save);
    // The save from the editor's menu wrote the typing into choice 2 first.
    EXPECT_TRUE(Has(1, 2, "typed"));
    EXPECT_FALSE(exam->IsChapterModified(-1));
    EXPECT_FALSE(exam->GetContentWidget()->window()->isWindowModified());
    EXPECT_FALSE(saveEnabled(editor));
}

// A user field added from the editor is a column and a filter of the list, and saved.
TEST_F(EditorSavingTest, AUserFieldAddedInTheEditorIsAColumnAFilterAndSaved) {
    CQuorvelRecordEditor* editor = exam->OpenRecordEditor(1);
    QString typed;
    // The field-name dialog is modal, so a timer polling every 10 ms fills its field with typed
    // and clicks OK once it is visible.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&typed] {
        LWindow* dialog = LWindow::FindWindowByID(CQuorvelRecordEditor::kFieldNameLayout);
        if (dialog == nullptr || !dialog->IsVisible()) return;
        dialog->FindPaneByID(1005)->SetDescriptorText(typed);
        static_cast<LControl*>(dialog->FindPaneByID(msg_OK))->SimulateHotSpotClick();
    });
    answer.start(10);
    typed = QStringLiteral("Level");
    // The button brings up the dialog that the timer answers with "Level".
    editor->ListenToMessage(CQuorvelRecordEditor::kAddFieldButton, nullptr);
    // The message itself, as another control would send it.
    std::string topic = "Topic";
    // The message carries the name as a char pointer.
    editor->ListenToMessage(CQuorvelRecordEditor::msg_AddUserField, topic.data());
    EXPECT_TRUE(file->GetQuestion(1).HasField(L"Level"));
    EXPECT_TRUE(file->GetQuestion(1).HasField(L"Topic"));
    // The new field is a value of the list's user fields, two fields in all.
    EXPECT_EQ(exam->GetUserFieldValues().count(L"Level"), 1u);
    EXPECT_EQ(exam->GetUserFieldCount(), 2);
    EXPECT_TRUE(exam->IsChapterModified(-1));
    LBevelButton* filters = exam->GetFilterBar()->GetFieldsButton();
    std::vector<QString> items;
    // The filter menu of the list names the field.
    for (SInt16 i = 1; i <= filters->CountMenuItems(); ++i) items.push_back(filters->GetMenuItemText(i));
    EXPECT_NE(std::find(items.begin(), items.end(), QStringLiteral("Level")), items.end());

    // Nothing happens without a question.
    editor->ShowRow(0);
    // Row 0 is the instruction, so the message finds no question and the count stays at two.
    std::string other = "Other";
    editor->ListenToMessage(CQuorvelRecordEditor::msg_AddUserField, other.data());
    EXPECT_EQ(exam->GetUserFieldCount(), 2);

    ASSERT_TRUE(dynamic_cast<CQuorvelExam*>(exam)->SaveExam(false));
    CFSObject saved;
    ASSERT_EQ(saved.SetPOSIXPath(QString::fromStdString(dialogs.folder + "/Quiz.ef").toStdWString()), noErr);
    qf6_File reopened;
    std::wstring message;
    ASSERT_EQ(CQuorvelWindow::OpenFileChecked(&reopened, saved, true, message), 0);
    std::vector<std::wstring> names;
    reopened.GetFieldNames(names);
    // Both fields are saved, in the order added.
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Level", L"Topic"}));

    // A typed name keeps every character.
    editor->ShowRow(1);
    // The timer is still running and now answers with a Greek name, kept whole in the field.
    typed = QStringLiteral("Θέμα");
    editor->ListenToMessage(CQuorvelRecordEditor::kAddFieldButton, nullptr);
    answer.stop();
    EXPECT_TRUE(exam->GetCurrentFile()->GetQuestion(1).HasField(L"Θέμα"));
}

// An exam with a reading passage, opened from disk: questions 1, 2 and 3 selected in the list,
// question 1 edited and left with Next, the exam saved. The saved file holds the edit, though
// writing it made the file load the passage and unload its oldest body.
TEST_F(EditorSavingTest, AnEditOfAQuestionOfAPassageReachesTheSavedFile) {
    // A reference is inserted, takes the passage text and all three questions are attached to it.
    file->InsertReferences(0, 1);
    file->GetReference(1).SetText(Rtf("The passage."));
    for (uint32_t i = 1; i <= 3; ++i) file->GetQuestion(i).SetReference(1);
    ASSERT_TRUE(dynamic_cast<CQuorvelExam*>(exam)->SaveExam(false));
    // The exam is saved and closed, then opened again from the file, so the file and window point
    // to the opened copy.
    exam->ProcessCommand(cmd_Close);
    CFSObject saved;
    ASSERT_EQ(saved.SetPOSIXPath(QString::fromStdString(dialogs.folder + "/Quiz.ef").toStdWString()), noErr);
    Boolean wasOpen = false;
    CQuorvelWindow* window = nullptr;
    ASSERT_EQ(app->OpenDocumentFile(saved, false, wasOpen, window), noErr);
    ASSERT_NE(window, nullptr);
    exam = window;
    file = exam->GetFile(0);

    // The passage has a row of its own, before its questions. Clicked one by one, each question
    // shows in the preview, which loads its body.
    for (SInt32 row : {2, 3, 4}) exam->GetItemList()->SelectOnlyRow(row);
    exam->GetItemList()->SelectRows({2, 3, 4});
    CQuorvelRecordEditor* editor = exam->OpenRecordEditor(2);
    ASSERT_NE(editor, nullptr);
    // Row 2 is question 1 of the opened file.
    ASSERT_EQ(editor->GetTable()->GetQuestion(), &file->GetQuestion(1));
    Type(Cell(0), "Edited under the passage");
    // Next writes the edit back and leaves question 1.
    editor->ListenToMessage(CQuorvelRecordEditor::kNextButton, nullptr);
    EXPECT_TRUE(Has(1, 0, "Edited under the passage"));
    ASSERT_TRUE(dynamic_cast<CQuorvelExam*>(exam)->SaveExam(false));

    qf6_File reopened;
    std::wstring message;
    ASSERT_EQ(CQuorvelWindow::OpenFileChecked(&reopened, saved, true, message), 0);
    EXPECT_NE(reopened.GetQuestion(1).GetChoice(0).GetText().find("Edited under the passage"), std::string::npos);
    // The passage text is still in the reopened file next to the edit.
    EXPECT_NE(reopened.GetReference(1).body.GetText().find("The passage."), std::string::npos);
}

// A bank of two chapters, Rivers (Nile, Amazon) and Lakes (Baikal), open in its window.
class EditorSavingBankTest : public ::testing::Test {
protected:
    // Writes a chapter file for each chapter and a descriptor naming both, then opens the
    // descriptor; each question has two choices and its name as text.
    EditorSavingBankTest() {
        SetFileDialogs(&dialogs);
        app = std::make_unique<CQuorvel>();
        app->SetOpenDialogAtStart(false);
        app->StartUp();
        // The extra exam window keeps the application alive when the bank closes.
        app->NewExam(false);  // closing the last window would quit
        folder = home.Path() + "/Geography";
        std::filesystem::create_directories(folder);
        CFSObject descriptorFile;
        EXPECT_EQ(descriptorFile.SetPOSIXPath(Wide(folder + "/Geography.qb")), noErr);
        q6::qf6_BankDescriptor descriptor;
        descriptor.description = L"Geography";
        descriptor.identifier = CQuorvelQuestionBank::kNewBankIdentifier;
        const std::vector<std::pair<std::wstring, std::vector<std::string>>> chapters = {
            {L"Rivers", {"Nile", "Amazon"}}, {L"Lakes", {"Baikal"}}};
        for (const auto& [name, questions] : chapters) {
            descriptor.AddFile(name, name + L".qf");
            qf6_File chapter;
            chapter.SetSource(descriptor.identifier);
            chapter.fileInfo.SetName(name, false);
            chapter.InsertItems(qf6_File::kItemQuestion, 1, uint32_t(questions.size()));
            for (uint32_t i = 1; i <= questions.size(); ++i) {
                chapter.GetQuestion(i).SetChoiceCount(2);
                chapter.GetQuestion(i).GetChoice(0).SetText(Rtf(questions[i - 1]));
            }
            CFSObject chapterFile;
            EXPECT_EQ(chapterFile.SetPOSIXPath(Wide(folder + "/" + QString::fromStdWString(name).toStdString() + ".qf")),
                      noErr);
            chapter.Save(chapterFile, true);
        }
        std::wstring message;
        // The descriptor is written last, after both chapter files it names.
        EXPECT_EQ(CQuorvelWindow::WriteBankDescriptorChecked(descriptor, descriptorFile, message), 0);
        Boolean wasOpen = false;
        // Opening fills bank; tests check it before use, since these checks are not fatal.
        EXPECT_EQ(app->OpenDocumentFile(descriptorFile, false, wasOpen, bank), noErr);
    }
    ~EditorSavingBankTest() override {
        app.reset();
        SetFileDialogs(nullptr);
    }

    // Reads a chapter file back and returns the text of a question, or "(none)" when the file
    // cannot be read or the question does not exist, so a failed read shows as a failed find.
    std::string Saved(const std::string& chapter, uint32_t question) {
        CFSObject location;
        std::wstring message;
        qf6_File reopened;
        if (location.SetPOSIXPath(Wide(folder + "/" + chapter + ".qf")) != noErr ||
            CQuorvelWindow::OpenFileChecked(&reopened, location, true, message) != 0 ||
            question > reopened.GetQuestionCount())
            return "(none)";
        return reopened.GetQuestion(question).GetChoice(0).GetText();
    }
    // The bank's editor table; index 0 is the question's text.
    CAnswerCell* Cell(UInt32 i) { return bank->GetRecordEditor()->GetTable()->GetCell(i); }

    TempHome home;
    FakeDialogs dialogs;
    std::unique_ptr<CQuorvel> app;
    std::string folder;
    CQuorvelWindow* bank = nullptr;
};

// Saved with the editor's own button, then typed into and moved on: the text is in the question
// shown, also in the file.
TEST_F(EditorSavingBankTest, TypingAfterTheEditorsSaveGoesIntoTheQuestionShown) {
    // The bank must have opened in the fixture.
    ASSERT_NE(bank, nullptr);
    CQuorvelRecordEditor* editor = bank->OpenRecordEditor(0);
    ASSERT_NE(editor, nullptr);
    Type(Cell(0), "Nile before");
    editor->ListenToMessage(CQuorvelRecordEditor::kSaveButton, nullptr);
    // The Save button writes all chapters, so none stays modified and the file holds the first
    // text.
    EXPECT_FALSE(bank->HasModifiedChapters(true));
    EXPECT_NE(Saved("Rivers", 1).find("Nile before"), std::string::npos);
    ASSERT_EQ(bank->GetRecordEditor(), editor);
    // The editor stays open on the same row after saving.
    EXPECT_EQ(editor->GetRow(), 0);
    Type(Cell(0), "Nile after");
    // Typing after the save marks the chapter again.
    EXPECT_TRUE(bank->IsChapterModified(-1));
    editor->ListenToMessage(CQuorvelRecordEditor::kNextButton, nullptr);
    EXPECT_EQ(editor->GetRow(), 1);
    // Next wrote "Nile after" into question 1 and left question 2 as it was.
    EXPECT_NE(bank->GetFile(-1)->GetQuestion(1).GetChoice(0).GetText().find("Nile after"), std::string::npos);
    EXPECT_NE(bank->GetFile(-1)->GetQuestion(2).GetChoice(0).GetText().find("Amazon"), std::string::npos);
    // A save of the bank window writes both chapters; Lakes keeps its text.
    bank->ProcessCommand(cmd_Save);
    EXPECT_NE(Saved("Rivers", 1).find("Nile after"), std::string::npos);
    EXPECT_NE(Saved("Rivers", 2).find("Amazon"), std::string::npos);
    EXPECT_NE(Saved("Lakes", 1).find("Baikal"), std::string::npos);
}

// Another chapter shown: the editor's edits went into the chapter they belong to, and the
// editor closed rather than stand for an item of the other chapter.
TEST_F(EditorSavingBankTest, AChapterChangeWritesTheEditsBackAndClosesTheEditor) {
    ASSERT_NE(bank, nullptr);
    bank->OpenRecordEditor(0);
    Type(Cell(0), "The Nile, edited");
    // Selecting the second chapter in the chapter list changes the shown chapter.
    bank->GetChapterList()->SelectOnlyRow(1);
    ASSERT_EQ(bank->GetSelectedChapterIndex(), 1);
    // The editor is gone, and its uncommitted text went to chapter 0, not chapter 1.
    EXPECT_EQ(bank->GetRecordEditor(), nullptr);
    EXPECT_TRUE(bank->IsChapterModified(0));
    EXPECT_FALSE(bank->IsChapterModified(1));
    bank->ProcessCommand(cmd_Save);
    EXPECT_NE(Saved("Rivers", 1).find("The Nile, edited"), std::string::npos);
    EXPECT_NE(Saved("Lakes", 1).find("Baikal"), std::string::npos);
    EXPECT_EQ(Saved("Lakes", 1).find("edited"), std::string::npos);
}

// A user field the chapter had only since its last save goes with Revert Chapter: no column,
// no filter is left of it.
TEST_F(EditorSavingBankTest, RevertingAChapterTakesItsNewUserFieldsOutOfTheList) {
    ASSERT_NE(bank, nullptr);
    CQuorvelRecordEditor* editor = bank->OpenRecordEditor(0);
    std::string field = "Level";
    // The field is added to question 1 of the Rivers chapter through the message, without any
    // dialog.
    editor->ListenToMessage(CQuorvelRecordEditor::msg_AddUserField, field.data());
    ASSERT_EQ(bank->GetUserFieldCount(), 1);
    ASSERT_EQ(bank->GetUserFieldValues().count(L"Level"), 1u);
    {
        // The revert confirmation is answered with button 900 while this object lives; it must be
        // shown once.
        DialogAnswer confirm(CQuorvelQuestionBank::kRevertLayout, 900);
        bank->ProcessCommand(cmd_Revert);
        EXPECT_EQ(confirm.shown, 1);
    }
    // After the revert the question no longer has the field.
    EXPECT_FALSE(bank->GetFile(0)->GetQuestion(1).HasField(L"Level"));
    EXPECT_EQ(bank->GetUserFieldCount(), 0);
    EXPECT_EQ(bank->GetUserFieldValues().count(L"Level"), 0u);
    LBevelButton* filters = bank->GetFilterBar()->GetFieldsButton();
    // No item of the filter menu names the reverted field.
    for (SInt16 i = 1; i <= filters->CountMenuItems(); ++i) EXPECT_NE(filters->GetMenuItemText(i), "Level");
}

// Printing a chapter names the chapter, not the bank.
TEST_F(EditorSavingBankTest, PrintingAChapterNamesTheChapter) {
    ASSERT_NE(bank, nullptr);
    const ExamPrintHooks printing = GetExamPrintHooks();
    std::vector<std::wstring> titles;
    // Each hook records the title it is given; the print happens for chapter 0 and the preview
    // after selecting chapter 1.
    GetExamPrintHooks().print = [&](q6::qf6_File&, const std::wstring& title) { titles.push_back(title); };
    GetExamPrintHooks().preview = [&](q6::qf6_File&, const std::wstring& title, LCommander*, LCommander*) {
        titles.push_back(title);
    };
    bank->ProcessCommand(cmd_Print);
    bank->GetChapterList()->SelectOnlyRow(1);
    bank->ProcessCommand(cmd_PrintPreview);
    // The hooks are put back before the checks, so a failed check leaves them as they were.
    GetExamPrintHooks() = printing;
    EXPECT_EQ(titles, (std::vector<std::wstring>{L"Rivers", L"Lakes"}));
}

}  // namespace

namespace {

// Works every control below the pane that a user can reach (enabled and shown) once, as a click,
// the next value or a typed text would; any dialog that comes is cancelled. Returns how many.
int WorkEveryControl(LPane* root, const std::function<void(LPane*)>& after) {
    // Collects all panes by index rather than by iterator, since push_back may move the vector;
    // every view's subpanes are added breadth first.
    std::vector<LPane*> panes{root};
    for (size_t i = 0; i < panes.size(); ++i)
        if (auto* view = dynamic_cast<LView*>(panes[i]))
            for (LPane* sub : view->GetSubPanes()) panes.push_back(sub);
    int worked = 0;
    for (LPane* pane : panes) {
        auto* control = dynamic_cast<LControl*>(pane);
        // Disabled or hidden controls are skipped and not counted.
        if (control == nullptr || !control->IsEnabled() || !control->IsVisible()) continue;
        ++worked;
        RunWithSteps({}, [&] {
            // A control that is also a commander is taken as a text field: it gets new text and
            // sends its value message as a typed edit would.
            if (dynamic_cast<LCommander*>(control) != nullptr) {  // a text field
                control->SetWideDescriptor(L"changed");
                control->BroadcastValueMessage();
            } else if (control->GetMaxValue() > control->GetMinValue()) {
                const SInt32 value = control->GetValue();
                // A control with a range moves to the next value, wrapping to the minimum from the
                // maximum; worked example: a check box at 1 of 0..1 goes to 0.
                control->SetValue(value < control->GetMaxValue() ? value + 1 : control->GetMinValue());
            } else {
                // A control without a range is clicked.
                control->SimulateHotSpotClick();
            }
        });
        // The callback runs after each control, so a change can be pinned on that pane.
        after(pane);
    }
    return worked;
}

// Nothing a user can reach in the exam window or its record editor changes a read-only exam:
// every control shown on a question, a reference and an instruction is worked in turn.
TEST_F(RecordEditorTest, AReadOnlyExamTakesNoChangeFromAnyControl) {
    // A reference with a map is inserted and question 3 attached, making five rows with the
    // instruction.
    file->InsertReferences(1, 1);
    file->GetReference(1).SetText(Rtf("A map."));
    file->GetQuestion(3).SetReference(1);
    // The file is made read-only and the list rebuilt; the modified mark is cleared so any change
    // after this shows.
    file->readOnly = true;
    exam->RebuildItemList(false);
    exam->SetModified(false, true);
    // The texts of the reference and question 1 are joined to compare at the end.
    const std::string before = file->GetReference(1).body.GetText() + file->GetQuestion(1).GetChoice(0).GetText();
    ASSERT_EQ(exam->GetItemRowCount(), 5);
    for (SInt32 row = 0; row < exam->GetItemRowCount(); ++row) {
        SCOPED_TRACE(::testing::Message() << "row " << row);
        CQuorvelRecordEditor* editor = exam->OpenRecordEditor(row);
        ASSERT_NE(editor, nullptr);
        // On the reference's row these two controls must already be disabled.
        if (editor->GetTable()->GetReference() != nullptr) {
            for (PaneIDT id : {CQuorvelRecordEditor::kOptionA, CQuorvelRecordEditor::kSubNumbering})
                EXPECT_FALSE(FindPaneByID_<LPane>(editor, id)->IsEnabled()) << id;
        }
        // Checks nothing changed after a control, then clears the marks so one change is reported
        // once, at its pane.
        auto unchanged = [&](LPane* pane) {
            EXPECT_FALSE(exam->IsChapterModified(-1)) << "pane " << pane->GetPaneID();
            EXPECT_FALSE(file->modified) << "pane " << pane->GetPaneID();
            exam->SetModified(false, true);
        };
        // Some control must have been worked on every row.
        EXPECT_GT(WorkEveryControl(editor, unchanged), 0);
        // A control may have closed the editor already, so it is closed only if still open.
        if (exam->GetRecordEditor() != nullptr) exam->GetRecordEditor()->AttemptClose();
    }
    // The exam window's own controls are worked last, with the editor closed.
    EXPECT_GT(WorkEveryControl(exam, [&](LPane* pane) {
                  EXPECT_FALSE(exam->IsChapterModified(-1)) << "pane " << pane->GetPaneID();
              }),
              0);
    const q6::qf6_Reference& reference = file->GetReference(1);
    // The reference's options keep their initial values, with sub-number style 1.
    EXPECT_FALSE(reference.separateGroup || reference.fixedOrder || reference.subNumbering);
    EXPECT_EQ(reference.subNumberStyle, 1);
    EXPECT_EQ(file->GetReference(1).body.GetText() + file->GetQuestion(1).GetChoice(0).GetText(), before);
}

}  // namespace
