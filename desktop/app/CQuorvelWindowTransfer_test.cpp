/*
 * Tests how questions move from a bank window into exam windows: the copy button, the exam
 * destination menus, the Add To command, random copy and its dialog, drag and drop through MIME
 * data, and clipboard copy, cut and paste. Each test begins from the TransferTest fixture. It
 * starts the app, opens a bank window, fills one chapter through transfer_test_util and selects
 * that chapter, so the item list holds the 13 rows named by Row. Select changes the item selection
 * and then sends msg_ItemSelection, so captions and menus are refreshed before a test reads them.
 * Alerts reach the tests through the steps from AnswerMessages, and each test compares `messages`
 * against the alert texts it expects.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <cstdlib>
#include <memory>

#include "common/model/qf6_File.h"
#include "desktop/app/CExamScrap.h"
#include "desktop/app/CFieldsUI.h"
#include "desktop/app/CPreferences.h"
#include "desktop/app/CQuorvel.h"
#include "desktop/app/CQuorvelDBTable.h"
#include "desktop/app/CQuorvelQuestionBank.h"
#include "desktop/app/CQuorvelWindow.h"
#include "desktop/app/app_test_util.h"
#include "desktop/app/dialog_test_util.h"
#include "desktop/app/transfer_test_util.h"
#include "platform/gui/LAppearanceControls.h"
#include "platform/gui/UTextConvert.h"
#include "platform/gui/controls/LToolbarButton.h"
#include "platform/gui/controls/UDragData.h"

namespace {

using q6::qf6_File;
using transfer_test::Contents;

// Rows of the chapter in transfer_test_util.h.
enum Row { R1a, Q1, Q2, R2, Q3, R1b, Q8, R3, Q4, Q5, Q6, Q7, I1 };

// The one alert text expected when every question being copied is already in the destination exam;
// a copy that adds only duplicates raises it once.
const std::wstring kDuplicates = L"One or more questions are duplicates and will not be added.";

// A bank window over the chapter of transfer_test_util.h, the chapter selected.
class TransferTest : public ::testing::Test {
protected:
    // The chapter is filled before it is appended. It is then selected, and
    // msg_ChapterSelectionChanged is sent so the item list is rebuilt from it; the first test
    // asserts the resulting 13 rows.
    TransferTest() {
        app = std::make_unique<CQuorvel>();
        app->SetOpenDialogAtStart(false);
        app->StartUp();
        bank = dynamic_cast<CQuorvelWindow*>(LWindow::CreateWindow(CQuorvelQuestionBank::kLayoutID, app.get()));
        bank->Show();
        transfer_test::FillChapter(*chapter);
        bank->AppendFileEntry(chapter);
        bank->GetChapterList()->SelectItem(bank->GetChapterRow(0));
        bank->ListenToMessage(msg_ChapterSelectionChanged, nullptr);
    }
    // Members are destroyed in reverse order (messages, bank, chapter, app, home), so without this
    // reset the chapter would be released before the app. Resetting here destroys the app first,
    // while the chapter and the temporary home are still alive.
    ~TransferTest() override { app.reset(); }

    // Clears the list before selecting, so the given rows replace any earlier selection rather
    // than add to it, and an empty set leaves nothing selected. The message afterwards makes the
    // window update its selection-dependent controls.
    static void Select(CQuorvelWindow* window, const std::set<SInt32>& rows) {
        window->GetItemList()->DeselectAll();
        window->GetItemList()->SelectRows(rows);
        window->ListenToMessage(msg_ItemSelection, nullptr);
    }
    static LToolbarTextButton* CopyButton(CQuorvelWindow* window) {
        return FindPaneByID_<LToolbarTextButton>(window, CQuorvelWindow::kCopyButton);
    }
    static LBevelButton* ExamMenu(CQuorvelWindow* window) {
        return FindPaneByID_<LBevelButton>(window, CQuorvelWindow::kExamPopup);
    }
    // Joins the menu's 1-based items with "|". A disabled item gets "(off)" and a checked one gets
    // "*", so one string such as "A New Exam|-|Untitled Exam-1(off)|Untitled Exam-2*" captures
    // text, enabled state and check mark together.
    static std::string Menu(LBevelButton* menu) {
        std::string out;
        for (SInt16 item = 1; item <= menu->CountMenuItems(); ++item)
            out += (item > 1 ? "|" : "") + menu->GetMenuItemText(item).toStdString() +
                   (menu->IsMenuItemEnabled(item) ? "" : "(off)") +
                   (menu->GetMenuItemMark(item) == LBevelButton::kCheckMark ? "*" : "");
        return out;
    }
    // Asks the window for the status of cmd_AddToExam. It returns the command's menu text when the
    // command is enabled and "(disabled)" otherwise, so a disabled command cannot be mistaken for
    // an empty title.
    static std::string AddToText(CQuorvelWindow* window) {
        Boolean enabled = false, usesMark = false;
        UInt16 mark = 0;
        Str255 name = {0};
        window->FindCommandStatus(CQuorvelWindow::cmd_AddToExam, enabled, usesMark, mark, name);
        return enabled ? UTextConvert::FromPascal(name).toStdString() : "(disabled)";
    }
    std::vector<DialogStep> AnswerMessages() { return transfer_test::AnswerMessages(messages); }

    // Declared first so it is destroyed last, after the app that uses it.
    TempHome home;
    std::unique_ptr<CQuorvel> app;
    CountedPtr<qf6_File> chapter;
    CQuorvelWindow* bank = nullptr;
    std::vector<std::wstring> messages;
};

// At the start there are 13 rows and no exam window, so the button's caption has to offer a new
// exam.
TEST_F(TransferTest, BankToNewExamByTheCopyButtonThenDuplicatesAreSkipped) {
    ASSERT_EQ(bank->GetItemRowCount(), 13);
    ASSERT_EQ(app->CountExamWindows(), 0);
    Select(bank, {Q1, Q3, I1});
    EXPECT_EQ(CopyButton(bank)->GetDescriptorText(), "Copy Selection To A New Exam");
    EXPECT_FALSE(ExamMenu(bank)->IsVisible());

    // No exam is open: the button makes one and copies into it, after its own instruction.
    RunWithSteps(AnswerMessages(), [&] { bank->ListenToMessage(CQuorvelWindow::msg_CopyButton, nullptr); });
    // The first copy into the new exam raises no alert.
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(app->CountExamWindows(), 1);
    CQuorvelWindow* exam = app->GetExamWindow(0);
    EXPECT_EQ(app->GetTargetExam(), exam);
    EXPECT_EQ(Contents(*exam->GetCurrentFile()), "- Q1/R1 Q3/R2 I1");
    // The copied question keeps a record of the bank question it came from.
    EXPECT_EQ(exam->GetCurrentFile()->GetQuestion(1).originId, L"bank-0001");
    EXPECT_TRUE(exam->IsChapterModified(-1));
    std::set<SInt32> selected;
    exam->GetItemList()->GetSelectedRows(selected);
    EXPECT_EQ(selected, (std::set<SInt32>{1, 2, 3, 4, 5}));  // R1 Q1 R2 Q3 I1, all new

    // Now the button names no new exam; the same questions again are duplicates, said once.
    EXPECT_EQ(CopyButton(bank)->GetDescriptorText(), "Copy Selection To ");
    RunWithSteps(AnswerMessages(), [&] { bank->ListenToMessage(CQuorvelWindow::msg_CopyButton, nullptr); });
    // The second copy adds only questions the exam already holds, so the alert appears once and
    // the exam's contents are unchanged.
    EXPECT_EQ(messages, std::vector<std::wstring>{kDuplicates});
    EXPECT_EQ(Contents(*exam->GetCurrentFile()), "- Q1/R1 Q3/R2 I1");
    EXPECT_EQ(app->CountExamWindows(), 1);
}

// Each case gives a selection and its caption prefix. With no exam open the button adds "A New
// Exam" and is at least 150 wide. With an exam open the caption ends at "To " and the button is
// narrower. The button is enabled only while something is selected.
TEST_F(TransferTest, CopyButtonNamesTheSelectionAndNarrowsBesideTheMenu) {
    struct Case {
        std::set<SInt32> rows;
        const char* caption;
    };
    const Case cases[] = {
        {{Q3}, "Copy Question 3 To "},
        {{Q4}, "Copy Question 5 To "},  // its group counts as one
        {{R1a}, "Copy Reference To "},
        {{I1}, "Copy Instruction To "},
        {{Q1, Q2}, "Copy Selection To "},
        {{}, "Copy Selection To "},
    };
    for (int exams = 0; exams < 2; ++exams) {
        for (const Case& c : cases) {
            Select(bank, c.rows);
            LToolbarTextButton* button = CopyButton(bank);
            SDimension16 size;
            button->GetFrameSize(size);
            if (exams == 0) {
                EXPECT_EQ(button->GetDescriptorText().toStdString(), std::string(c.caption) + "A New Exam");
                EXPECT_GE(size.width, 150);
            } else {
                EXPECT_EQ(button->GetDescriptorText().toStdString(), c.caption);
                EXPECT_LT(size.width, 150);
            }
            EXPECT_EQ(button->IsEnabled(), !c.rows.empty()) << c.caption;
        }
        // The exam is opened only after the first pass, so the second pass runs every case with
        // one exam open.
        if (exams == 0) app->NewExam(false);
    }
}

// With no exam open, Add To names a new exam. Each NewExam call makes the new window the target,
// and the destination menus list every open exam after "A New Exam" and a separator.
TEST_F(TransferTest, DestinationMenusNameTheOpenExamsAndTheTarget) {
    Select(bank, {Q3});
    EXPECT_EQ(AddToText(bank), "Add To: A New Exam");
    CQuorvelWindow* first = app->NewExam(false);
    // The only exam: its own menu is hidden, its button says "A New Exam".
    EXPECT_FALSE(ExamMenu(first)->IsVisible());
    EXPECT_EQ(CopyButton(first)->GetDescriptorText().toStdString().substr(0, 5), "Copy ");
    EXPECT_NE(CopyButton(first)->GetDescriptorText().indexOf("A New Exam"), -1);
    EXPECT_EQ(AddToText(bank), "Add To: Untitled Exam-1");

    CQuorvelWindow* second = app->NewExam(false);
    EXPECT_EQ(app->GetTargetExam(), second);
    EXPECT_TRUE(ExamMenu(bank)->IsVisible());
    EXPECT_EQ(Menu(ExamMenu(bank)), "A New Exam|-|Untitled Exam-1|Untitled Exam-2*");
    EXPECT_EQ(ExamMenu(bank)->GetDescriptorText(), "Untitled Exam-2");
    // In the first exam's menu its own item is disabled, while the target, Untitled Exam-2, stays
    // checked.
    EXPECT_EQ(Menu(ExamMenu(first)), "A New Exam|-|Untitled Exam-1(off)|Untitled Exam-2*");
    // The target names itself: its menu starts at "A New Exam", its own item checked and off.
    EXPECT_EQ(Menu(ExamMenu(second)), "A New Exam|-|Untitled Exam-1|Untitled Exam-2(off)*");
    EXPECT_EQ(ExamMenu(second)->GetDescriptorText(), "A New Exam");
    EXPECT_EQ(AddToText(second), "Add To: A New Exam");  // its instruction is selected

    // Choosing an exam makes it the target everywhere; "A New Exam" clears the target.
    ExamMenu(bank)->ChooseMenuItem(3);
    EXPECT_EQ(app->GetTargetExam(), first);
    EXPECT_EQ(Menu(ExamMenu(second)), "A New Exam|-|Untitled Exam-1*|Untitled Exam-2(off)");
    EXPECT_EQ(AddToText(bank), "Add To: Untitled Exam-1");
    ExamMenu(first)->ChooseMenuItem(3);  // its own item: off, nothing happens
    EXPECT_EQ(app->GetTargetExam(), first);
    // Item 1, "A New Exam", sets the target to null, and the check moves to that item.
    ExamMenu(bank)->ChooseMenuItem(1);
    EXPECT_EQ(app->GetTargetExam(), nullptr);
    EXPECT_EQ(Menu(ExamMenu(bank)), "A New Exam*|-|Untitled Exam-1|Untitled Exam-2");

    // So the next copy opens a third exam.
    bank->ProcessCommand(CQuorvelWindow::cmd_AddToExam);
    ASSERT_EQ(app->CountExamWindows(), 3);
    EXPECT_EQ(Contents(*app->GetExamWindow(2)->GetCurrentFile()), "- Q3/R2");
    EXPECT_EQ(Contents(*first->GetCurrentFile()), "-");
}

// The pool holds one grouped reference with four questions and two questions that have no
// reference. That makes three units for a random draw: the group, Q5 and Q6.
TEST_F(TransferTest, RandomCopyDrawsGroupsAsOneAndOneQuestionDrawsFromAll) {
    // A grouped reference of four questions and two questions of no reference.
    CountedPtr<qf6_File> pool;
    pool->InsertReferences(0, 1);
    pool->GetReference(1).SetOptionA(true);
    pool->GetReference(1).description = L"G";
    pool->GetReference(1).SetText(transfer_test::Rtf("Passage"));
    for (int q = 1; q <= 6; ++q) {
        // InsertItems returns the position of the new item, and that item's index locates the
        // question to fill in.
        const UInt32 at = pool->InsertItems(qf6_File::kItemQuestion, 0, 1);
        q6::qf6_Question& question = pool->GetQuestion(UInt32(pool->GetItem(at).index));
        // Questions 1 to 4 are attached to reference 1. Questions 5 and 6 get 0, meaning no
        // reference.
        question.referenceIndex = q <= 4 ? 1 : 0;
        question.description = L"Q" + std::to_wstring(q);
        question.GetChoice(0).SetText(transfer_test::Rtf("Question " + std::to_string(q)));
    }
    bank->AppendFileEntry(pool);
    bank->GetChapterList()->DeselectAll();
    bank->GetChapterList()->SelectItem(bank->GetChapterRow(1));
    bank->ListenToMessage(msg_ChapterSelectionChanged, nullptr);
    ASSERT_EQ(bank->GetItemRowCount(), 7);  // G Q1..Q4, Q5, Q6

    // All six rows are selected and three units are asked for, which is exactly the number of
    // units, so every seed must draw the group (4 questions) plus Q5 and Q6, giving 6 questions.
    for (unsigned seed = 1; seed <= 5; ++seed) {
        std::srand(seed);
        CQuorvelWindow* exam = app->NewExam(false);
        Select(bank, {1, 2, 3, 4, 5, 6});
        // The target exam is passed in directly, so the exam dialog is not involved.
        bank->CopyRandomQuestionsToExam(exam, 3);
        EXPECT_EQ(exam->GetCurrentFile()->GetQuestionCount(), 6u) << seed;
    }
    // One selected question: the draw takes in every question of the list.
    CQuorvelWindow* exam = app->NewExam(false);
    Select(bank, {5});
    // A count of 100 is larger than the three units available, so the draw is limited to all of
    // them and gives six questions.
    bank->CopyRandomQuestionsToExam(exam, 100);
    EXPECT_EQ(exam->GetCurrentFile()->GetQuestionCount(), 6u);
    // A count of 0 or this window as target: nothing.
    CQuorvelWindow* empty = app->NewExam(false);
    bank->CopyRandomQuestionsToExam(empty, 0);
    bank->CopyRandomQuestionsToExam(bank, 3);
    EXPECT_EQ(empty->GetCurrentFile()->GetQuestionCount(), 0u);
}

// Questions 3 and 8 of the chapter are made essays, so that the format filter later finds exactly
// two of them.
TEST_F(TransferTest, RandomCopyDialogSaysWhatIsAvailable) {
    chapter->GetQuestion(3).SetType(q6::qf6_Question::kEssay);
    chapter->GetQuestion(8).SetType(q6::qf6_Question::kEssay);
    struct Seen {
        std::wstring source, availability, proposed, destination;
        bool menuShown = false;
    };
    // The first step reads the dialog's fields into `seen`, and only then do the given answer
    // steps run. The lambda returns what RunCopyRandomDialog returns, which is 0 on Cancel and the
    // typed count on OK.
    auto run = [&](const std::vector<DialogStep>& answer, Seen& seen) {
        SInt32 count = -1;
        std::vector<DialogStep> steps = {[&] {
            seen.source = dynamic_cast<LStaticText*>(PaneOf(1900, 101))->GetWideDescriptor();
            seen.availability = dynamic_cast<LStaticText*>(PaneOf(1900, 102))->GetWideDescriptor();
            seen.destination = dynamic_cast<LStaticText*>(PaneOf(1900, 103))->GetWideDescriptor();
            seen.proposed = PaneOf(1900, 100)->GetDescriptorText().toStdWString();
            seen.menuShown = PaneOf(1900, 104)->IsVisible();
        }};
        steps.insert(steps.end(), answer.begin(), answer.end());
        RunWithSteps(steps, [&] { count = bank->RunCopyRandomDialog(); });
        return count;
    };

    // Nothing selected, no filter, no exam: all six units (the group is one), to a new exam.
    Seen seen;
    EXPECT_EQ(run({[] { Click(1900, msg_Cancel); }}, seen), 0);
    EXPECT_EQ(seen.source, L"From: \"Cells\"");
    EXPECT_EQ(seen.availability, L"(Unfiltered, 6 available)");
    EXPECT_EQ(seen.proposed, L"6");
    EXPECT_EQ(seen.destination, L"To: a new exam");
    EXPECT_FALSE(seen.menuShown);

    // A chapter renamed since it was selected is named as it is now.
    chapter->fileInfo.SetName(L"Cell Parts", true);
    EXPECT_EQ(run({[] { Click(1900, msg_Cancel); }}, seen), 0);
    EXPECT_EQ(seen.source, L"From: \"Cell Parts\"");

    // Two questions selected: the selection; the count typed is returned and remembered.
    CQuorvelWindow* exam = app->NewExam(false);
    Select(bank, {Q1, Q4});
    auto type = [] { PaneOf(1900, 100)->SetDescriptorText("1"); };
    // The dialog proposes 2, the number available, and the typed value 1 replaces it. The call
    // returns 1, the app stores 1 as its random copy count, and the exam opened above stays the
    // target.
    EXPECT_EQ(run({type, [] { Click(1900, msg_OK); }}, seen), 1);
    EXPECT_EQ(seen.source, L"From: the current selection");
    EXPECT_EQ(seen.availability, L"(Unfiltered, 2 available)");
    EXPECT_EQ(seen.proposed, L"2");
    EXPECT_TRUE(seen.menuShown);
    EXPECT_EQ(app->GetRandomCopyCount(), 1);
    EXPECT_EQ(app->GetTargetExam(), exam);

    // Filtered by format: the format's name; the remembered count when fewer.
    if (!bank->IsStripShown(CQuorvelWindow::kStripFilters)) bank->ProcessCommand(cmd_ToggleFiltersStrip);
    bank->GetFilterBar()->GetFieldsButton()->ChooseMenuItem(1);
    LPopupButton* format = bank->GetFilterBar()->FindPopup(CFieldsUIFilter::kQuestionFormat);
    ASSERT_NE(format, nullptr);
    // Sets the format popup to whichever item reads "Essay", so the test does not depend on where
    // that item sits in the menu.
    for (SInt16 item = 1; item <= format->CountMenuItems(); ++item)
        if (format->GetMenuItemText(item) == "Essay") format->SetValue(item);
    Select(bank, {});
    EXPECT_EQ(run({[] { Click(1900, msg_Cancel); }}, seen), 0);
    EXPECT_EQ(seen.availability, L"(Filtered by Essay. 2 available)");
    // Two essays are available and the remembered count of 1 is smaller, so 1 is proposed. In
    // earlier runs there was no remembered count below the number available, so the number
    // available was proposed (6, then 2).
    EXPECT_EQ(seen.proposed, L"1");
}

TEST_F(TransferTest, PasteThatAddsNothingLeavesSelectionModifiedStateAndTarget) {
    CQuorvelWindow* exam = app->NewExam(false);
    CQuorvelWindow* other = app->NewExam(false);
    Select(bank, {Q3});
    // A copy that adds something also makes the destination the target exam.
    bank->CopySelectionToExam(exam);
    ASSERT_EQ(Contents(*exam->GetCurrentFile()), "- Q3/R2");
    EXPECT_EQ(app->GetTargetExam(), exam);

    // Before the duplicate copy, the target is moved elsewhere, the exam is marked unmodified and
    // one row is selected. The asserts afterwards check that a copy adding nothing changes none of
    // these three.
    app->SetTargetExam(other);
    exam->SetModified(false, true);
    Select(exam, {0});
    RunWithSteps(AnswerMessages(), [&] { bank->CopySelectionToExam(exam); });
    EXPECT_EQ(messages, std::vector<std::wstring>{kDuplicates});
    EXPECT_EQ(Contents(*exam->GetCurrentFile()), "- Q3/R2");
    EXPECT_FALSE(exam->IsChapterModified(-1));
    EXPECT_EQ(exam->GetItemList()->GetSingleSelectedRow(), 0);
    EXPECT_EQ(app->GetTargetExam(), other);
}

// Drag data goes through a full round trip: the bank's bytes are added as an item flavor, turned
// into QMimeData, read back, and fetched from the first dropped item. Only then are they dropped
// on the exam.
TEST_F(TransferTest, DraggedItemsDropIntoAnExamAsMimeData) {
    CQuorvelWindow* exam = app->NewExam(false);
    Select(bank, {Q4});
    std::string data;
    ASSERT_TRUE(bank->MakeItemDragData(data));
    UDragData drag;
    drag.AddFlavor(1000, CExamScrap::kItemFlavor, data.data(), Size(data.size()));
    std::unique_ptr<QMimeData> mime(drag.ToMimeData());
    UDragData dropped;
    ASSERT_TRUE(UDragData::FromMimeData(mime.get(), dropped));
    std::string received;
    ASSERT_TRUE(dropped.GetFlavorData(dropped.GetItemReference(1), CExamScrap::kItemFlavor, received));

    // Dropped before the exam's first row; the flagged question of the group is asked about.
    RunWithSteps({[] { Click(177, msg_OK); }}, [&] { exam->GetItemList()->ReceiveDropData(received, 0); });
    EXPECT_EQ(Contents(*exam->GetCurrentFile()), "Q4/R3 Q6/R3 -");
    std::set<SInt32> selected;
    exam->GetItemList()->GetSelectedRows(selected);
    EXPECT_EQ(selected, (std::set<SInt32>{0, 1, 2}));

    // Nothing selected: no drag data.
    Select(bank, {});
    // With an empty selection, MakeItemDragData fails, so no drag can begin.
    EXPECT_FALSE(bank->MakeItemDragData(data));
}

// Each status check uses the same out-parameters as AddToText, but only the enabled flag is
// returned.
TEST_F(TransferTest, CopyAndPasteCommandsGoThroughTheClipboard) {
    CQuorvelWindow* exam = app->NewExam(false);
    auto status = [](CQuorvelWindow* window, CommandT command) {
        Boolean enabled = false, usesMark = false;
        UInt16 mark = 0;
        Str255 name = {0};
        window->FindCommandStatus(command, enabled, usesMark, mark, name);
        return enabled;
    };
    // The clipboard is cleared first, so ScrapHasItems can only be true because of this copy.
    QGuiApplication::clipboard()->clear();
    // Copy is enabled only when the bank's item list is the current target. Moving the target to
    // the exam's list later disables copy in the bank.
    LCommander::SwitchTarget(bank->GetItemList());
    Select(bank, {Q1, I1});
    EXPECT_TRUE(status(bank, cmd_Copy));
    bank->ProcessCommand(cmd_Copy);
    EXPECT_TRUE(CExamScrap::ScrapHasItems());
    // The clipboard's plain text has one line per copied item, in row order, and each line begins
    // with the item's description.
    const QStringList lines = QGuiApplication::clipboard()->mimeData()->text().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("Q1")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("I1")) << lines[1].toStdString();

    LCommander::SwitchTarget(exam->GetItemList());
    EXPECT_FALSE(status(bank, cmd_Copy));  // the bank's list is not the target
    ASSERT_TRUE(status(exam, cmd_Paste));
    exam->ProcessCommand(cmd_Paste);
    // Pasting Q1 brings its reference R1 with it, and the exam becomes the target.
    EXPECT_EQ(Contents(*exam->GetCurrentFile()), "- Q1/R1 I1");
    EXPECT_EQ(app->GetTargetExam(), exam);

    // Cut: the question goes to the clipboard and out of the exam.
    QGuiApplication::clipboard()->clear();
    Select(exam, {2});
    ASSERT_TRUE(status(exam, cmd_Cut));
    exam->ProcessCommand(cmd_Cut);
    EXPECT_EQ(Contents(*exam->GetCurrentFile()), "- I1");
    EXPECT_TRUE(CExamScrap::ScrapHasItems());

    // A read-only file disables Paste, even though the clipboard still holds items.
    exam->GetCurrentFile()->readOnly = true;
    EXPECT_FALSE(status(exam, cmd_Paste));
}

}  // namespace
