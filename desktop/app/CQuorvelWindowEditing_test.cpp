/*
 * Tests item editing in exam and question-bank windows: moving, dragging, sorting, deleting,
 * flagging and creating items, and opening an item from the preview. Each test gets a fresh app
 * from the EditingTest fixture, fills a window from a short word string with Fill, then drives it
 * through commands, messages or drop data and compares the list with Rows and Selected. Modal
 * dialogs are answered by DialogStep lambdas passed to RunWithSteps. AnswerWarning answers the
 * items warning and records what it saw in an Asked. The option key is read from gOptionDown
 * through the query the fixture installs, so a test can press it between calls.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <algorithm>
#include <cctype>
#include <functional>
#include <sstream>

#include "common/model/qf6_BasicRecord.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_Question.h"
#include "desktop/app/CPreferences.h"
#include "desktop/app/CQuorvel.h"
#include "desktop/app/CQuorvelDBTable.h"
#include "desktop/app/CQuorvelPreviewClick.h"
#include "desktop/app/CQuorvelQuestionBank.h"
#include "desktop/app/CQuorvelRecordEditor.h"
#include "desktop/app/CQuorvelWindow.h"
#include "desktop/app/DialogWarnings.h"
#include "desktop/app/QuorvelUtilities.h"
#include "desktop/app/app_test_util.h"
#include "desktop/app/dialog_test_util.h"
#include "platform/gui/LControl.h"

namespace {

using q6::qf6_File;

// Read by the option-key query the fixture installs; each fixture constructor resets it to false
// so one test's setting does not carry into the next.
bool gOptionDown = false;
// Window ID under which the tests find the panes of the dialog that NewQuestions and
// cmd_NewQuestions open.
constexpr ResIDT kNewQuestions = 147;

// What a warning showed, and the button the test answered with.
struct Asked {
    // A running total over every step that shares this Asked, so tests compare against cumulative
    // counts such as 1, then 3.
    int times = 0;
    // Stays -1 until a warning is seen.
    SInt32 box = -1;
};

// The step captures asked by reference, so the Asked must outlive the RunWithSteps call. If no
// warning window is open when the step runs, it returns without counting; ExpectNoWarning relies
// on this to detect silence. The box is read before checkBox sets it, so box records what the
// dialog offered rather than the test's answer.
DialogStep AnswerWarning(Asked& asked, PaneIDT button, bool checkBox = false) {
    return [&asked, button, checkBox] {
        if (LWindow::FindWindowByID(kItemsWarningDialogID) == nullptr) return;
        ++asked.times;
        asked.box = PaneOf(kItemsWarningDialogID, kItemsWarningCheckBox)->GetValue();
        if (checkBox) PaneOf(kItemsWarningDialogID, kItemsWarningCheckBox)->SetValue(1);
        Click(kItemsWarningDialogID, button);
    };
}

// Runs what must ask nothing: a warning that comes anyway is counted and cancelled.
void ExpectNoWarning(Asked& asked, const std::function<void()>& body) {
    // Taken before body runs because asked keeps counting across calls.
    const int before = asked.times;
    // Cancel is the answer so that an unexpected warning changes nothing as well as failing the
    // check.
    RunWithSteps({AnswerWarning(asked, kItemsWarningCancel)}, [&] {
        body();
        // Lets anything body posted run while the answering step is still installed.
        QCoreApplication::processEvents();
    });
    EXPECT_EQ(asked.times, before);
}

// Each test builds its own CQuorvel, so windows, files and flags from one test are not seen by the
// next.
class EditingTest : public ::testing::Test {
protected:
    EditingTest() {
        app = std::make_unique<CQuorvel>();
        // Turned off before StartUp so no dialog opens that the tests would have to answer.
        app->SetOpenDialogAtStart(false);
        app->StartUp();
        // Set before NewExam so the expected rows are only the items Fill inserts.
        app->GetPreferences()->SetAddStdInstruction(false);
        exam = app->NewExam(false);
        gOptionDown = false;
        // The query returns gOptionDown, so setting that flag is enough to simulate holding the
        // key.
        SetOptionKeyQuery([] { return Boolean(gOptionDown); });
    }
    // Clears the query so nothing calls a lambda belonging to a finished test.
    ~EditingTest() override { SetOptionKeyQuery(nullptr); }

    // Items from words: "Q" a question of no reference, a digit n a question under reference n,
    // "I" an instruction.
    static void Fill(CQuorvelWindow* window, const std::string& words) {
        qf6_File* file = window->GetCurrentFile();
        // Non-digits compare as '0', so the result is the highest digit; for "1 1 2" it is '2'.
        // For "Q I" every word compares equal and the first, 'Q', is returned, so no references
        // are made.
        const char highest = *std::max_element(words.begin(), words.end(), [](char a, char b) {
            return (isdigit(a) ? a : '0') < (isdigit(b) ? b : '0');
        });
        // References go in before any question that names one; for "1 1 2", two are inserted at
        // position 0.
        if (isdigit(highest) && highest > '0') file->InsertReferences(0, uint32_t(highest - '0'));
        std::istringstream in(words);
        for (std::string word; in >> word;) {
            if (word == "I") {
                file->InsertItems(qf6_File::kItemInstruction, 0, 1);
                continue;
            }
            // InsertItems returns the item's position, and the item's index locates the question.
            // A "Q" gets reference 0, meaning none; otherwise the word's first digit is used, so
            // only single-digit references can be written.
            const uint32_t p = file->InsertItems(qf6_File::kItemQuestion, 0, 1);
            file->GetQuestion(uint32_t(file->GetItem(p).index)).referenceIndex = word == "Q" ? 0 : word[0] - '0';
        }
        // The file was changed directly, so the list rows are rebuilt from it before any test
        // reads them.
        window->RebuildItemList(false);
    }
    CQuorvelWindow* Exam(const std::string& words) {
        Fill(exam, words);
        return exam;
    }
    // A fresh exam for each case of a table.
    CQuorvelWindow* NewExamOf(const std::string& words) {
        // Each call opens another window, and earlier ones stay open, so table cases do not share
        // rows.
        CQuorvelWindow* window = app->NewExam(false);
        Fill(window, words);
        return window;
    }
    CQuorvelWindow* Bank(const std::string& words) {
        // Creates a question-bank window from its layout. A default-constructed file entry is
        // appended and its chapter row selected, and UpdateCurrentFile runs before Fill so that
        // GetCurrentFile returns that entry's file.
        auto* bank = dynamic_cast<CQuorvelWindow*>(LWindow::CreateWindow(CQuorvelQuestionBank::kLayoutID, app.get()));
        bank->Show();
        bank->AppendFileEntry(CountedPtr<qf6_File>());
        bank->GetChapterList()->SelectItem(bank->GetChapterRow(0));
        bank->UpdateCurrentFile();
        Fill(bank, words);
        return bank;
    }

    // The rows as the list shows them ("R1 Q1 I1").
    static std::string Rows(CQuorvelWindow* window) {
        std::string out;
        for (SInt32 r = 0; r < window->GetItemRowCount(); ++r) {
            const char kind[] = {'R', 'Q', 'I'};
            // Rows are separated by single spaces, with none before the first; "R1 Q2 Q3 Q1 Q4"
            // lists a reference and then its two questions.
            out += std::string(out.empty() ? "" : " ") + kind[window->GetItemRows().GetKind(r)] +
                   std::to_string(window->GetItemRows().GetRecordIndex(r));
        }
        return out;
    }
    static std::set<SInt32> Selected(CQuorvelWindow* window) {
        std::set<SInt32> rows;
        window->GetItemList()->GetSelectedRows(rows);
        return rows;
    }
    static void Select(CQuorvelWindow* window, const std::set<SInt32>& rows) {
        window->GetItemList()->SelectRows(rows);
        // Makes the list the target so that FindCommandStatus and ObeyCommand act on its
        // selection.
        LCommander::SwitchTarget(window->GetItemList());
    }
    static bool Enabled(CQuorvelWindow* window, CommandT command) {
        // Every out-parameter is initialised, but only enabled is returned.
        Boolean enabled = false, usesMark = false;
        UInt16 mark = 0;
        Str255 name = {0};
        window->FindCommandStatus(command, enabled, usesMark, mark, name);
        return enabled;
    }
    // Writes a Bool under key into the current preference store; false switches the warning with
    // that key off.
    static void SetWarning(const char* key, bool on) { UPreferenceStore::Current().SetValue(key, PrefValue::Bool(on)); }

    // Declared before app, so it is constructed before the fixture body creates the app and
    // destroyed after the app.
    TempHome home;
    std::unique_ptr<CQuorvel> app;
    CQuorvelWindow* exam = nullptr;
};

// --- Moves

TEST_F(EditingTest, MoveCommandsAreEnabledByTheQuestionsAndInstructionsSelected) {
    // up is checked against both MoveUp and MoveToTop, and down against both MoveDown and
    // MoveToBottom.
    struct Case {
        const char* items;
        std::set<SInt32> selected;
        bool up, down, move;
    };
    // In "1 1 2" the rows are R1 Q1 Q2 R2 Q3, so rows 0 and 3 are both reference rows.
    const Case cases[] = {
        {"Q Q Q Q Q Q", {0, 5}, false, false, false},  // top and bottom
        {"Q Q Q Q Q Q", {1, 2, 3}, true, true, true},
        {"1 1 2", {0, 3}, false, false, false},        // reference rows only
        {"1 1 Q", {0, 1}, true, true, true},           // the reference row counts for nothing
    };
    // A fresh exam for each case, so one case's selection and moves do not change the next.
    for (const Case& c : cases) {
        CQuorvelWindow* window = NewExamOf(c.items);
        Select(window, c.selected);
        EXPECT_EQ(Enabled(window, cmd_MoveUp), c.up) << c.items;
        EXPECT_EQ(Enabled(window, cmd_MoveToTop), c.up) << c.items;
        EXPECT_EQ(Enabled(window, cmd_MoveDown), c.down) << c.items;
        EXPECT_EQ(Enabled(window, cmd_MoveToBottom), c.down) << c.items;
        EXPECT_EQ(Enabled(window, cmd_MoveItems), c.move) << c.items;
    }
}

TEST_F(EditingTest, MovesKeepTheMovedItemsTogetherAndSelected) {
    struct Case {
        const char* items;
        std::set<SInt32> selected;
        CommandT command;
        const char* rows;
        std::set<SInt32> after;
    };
    // Worked example: rows 1 and 2 moved up land above Q1, giving "Q2 Q3 Q1 ..." with the
    // selection following to rows 0 and 1; MoveToBottom sends Q1 and Q3 to the end in their own
    // order.
    const Case cases[] = {
        {"Q Q Q Q Q Q", {1, 2}, cmd_MoveUp, "Q2 Q3 Q1 Q4 Q5 Q6", {0, 1}},
        {"Q Q Q Q Q Q", {1, 2}, cmd_MoveDown, "Q1 Q4 Q2 Q3 Q5 Q6", {2, 3}},
        {"Q Q Q Q Q Q", {3}, cmd_MoveToTop, "Q4 Q1 Q2 Q3 Q5 Q6", {0}},
        {"Q Q Q Q Q Q", {0, 2}, cmd_MoveToBottom, "Q2 Q4 Q5 Q6 Q1 Q3", {4, 5}},
        {"Q Q Q", {0}, cmd_MoveUp, "Q1 Q2 Q3", {0}},    // the first item up: nothing
        {"Q Q Q", {2}, cmd_MoveDown, "Q1 Q2 Q3", {2}},  // the last item down: nothing
        // Questions 1 and 3 of R Q1 R Q2 R Q3 Q4 move below question 4: positions, not rows,
        // decide whether the target lies inside the selection.
        {"1 2 3 3", {1, 5}, cmd_MoveDown, "R2 Q2 R3 Q4 R1 Q1 R3 Q3", {5, 7}},
        {"Q I Q", {1}, cmd_MoveUp, "I1 Q1 Q2", {0}},
        // A reference group is passed whole, never split; inside its own group a question moves
        // one place.
        {"Q 1 1 Q", {0}, cmd_MoveDown, "R1 Q2 Q3 Q1 Q4", {3}},
        {"Q 1 1 Q", {4}, cmd_MoveUp, "Q1 Q4 R1 Q2 Q3", {1}},
        {"Q 1 1 2 2", {2, 3}, cmd_MoveDown, "Q1 R2 Q4 Q5 R1 Q2 Q3", {5, 6}},
        {"1 1 1", {1}, cmd_MoveDown, "R1 Q2 Q1 Q3", {2}},
    };
    // The command number is printed with the items so a failure names its case.
    for (const Case& c : cases) {
        CQuorvelWindow* window = NewExamOf(c.items);
        Select(window, c.selected);
        window->ObeyCommand(c.command, nullptr);
        EXPECT_EQ(Rows(window), c.rows) << c.items << " " << c.command;
        EXPECT_EQ(Selected(window), c.after) << c.items << " " << c.command;
    }
}

TEST_F(EditingTest, TheRecordEditorShowsTheNewNumberOfAMovedItem) {
    CQuorvelWindow* window = Exam("Q Q Q");
    // The editor is opened on the third row before the move, to check that the same editor follows
    // its item.
    CQuorvelRecordEditor* editor = window->OpenRecordEditor(2);
    Select(window, {2});
    window->ObeyCommand(cmd_MoveToTop, nullptr);
    // The same editor object must survive the move; only its row and number change.
    ASSERT_EQ(window->GetRecordEditor(), editor);
    EXPECT_EQ(editor->GetRow(), 0);
    EXPECT_EQ(editor->GetNumberField()->text().toStdString(), "1");
}

TEST_F(EditingTest, DraggedRowsMoveToTheDropRowAndStaySelected) {
    CQuorvelWindow* window = Exam("Q Q Q Q Q Q");
    Select(window, {1, 2});
    // Set by hand so the drop is handled as a drag that began in this list.
    window->GetItemList()->mDragStartedHere = true;
    // Dropping rows 1 and 2 at row 5 places Q2 and Q3 just above Q6, and they stay selected as
    // rows 3 and 4.
    window->GetItemList()->ReceiveDropData("items", 5);
    EXPECT_EQ(Rows(window), "Q1 Q4 Q5 Q2 Q3 Q6");
    EXPECT_EQ(Selected(window), (std::set<SInt32>{3, 4}));
    EXPECT_TRUE(window->GetCurrentFile()->modified);

    Select(window, {4});
    // Drop row 0 is the top; the moved Q3 is now first.
    window->GetItemList()->ReceiveDropData("items", 0);
    EXPECT_EQ(Rows(window), "Q3 Q1 Q4 Q5 Q2 Q6");
    Select(window, {1});
    // Drop row 6 is one past the last of six rows, so Q1 goes to the end.
    window->GetItemList()->ReceiveDropData("items", 6);
    EXPECT_EQ(Rows(window), "Q3 Q4 Q5 Q2 Q6 Q1");
}

TEST_F(EditingTest, ABankAsksBeforeItemsReallyMove) {
    CQuorvelWindow* bank = Bank("Q Q Q Q");
    CQuorvelItemTable* list = bank->GetItemList();
    Asked asked;
    // Onto its own row or the next: nothing moves and nothing is asked.
    for (SInt32 drop : {1, 2}) {
        Select(bank, {1});
        list->mDragStartedHere = true;
        ExpectNoWarning(asked, [&] { list->ReceiveDropData("items", drop); });
    }
    EXPECT_EQ(Rows(bank), "Q1 Q2 Q3 Q4");
    // Further: asked; Cancel leaves the order, OK moves.
    Select(bank, {1});
    // A drop at row 4 really moves the item, so the warning comes; Cancel leaves the order as it
    // was.
    RunWithSteps({AnswerWarning(asked, kItemsWarningCancel)}, [&] { list->ReceiveDropData("items", 4); });
    EXPECT_EQ(asked.times, 1);
    EXPECT_EQ(Rows(bank), "Q1 Q2 Q3 Q4");
    Select(bank, {1});
    RunWithSteps({AnswerWarning(asked, kItemsWarningOK)}, [&] { list->ReceiveDropData("items", 4); });
    EXPECT_EQ(Rows(bank), "Q1 Q3 Q4 Q2");
    // The move commands ask the same warning.
    Select(bank, {0});
    // asked has counted the cancelled drop, the accepted drop and this command, giving 3.
    RunWithSteps({AnswerWarning(asked, kItemsWarningOK)}, [&] { bank->ObeyCommand(cmd_MoveDown, nullptr); });
    EXPECT_EQ(asked.times, 3);
    EXPECT_EQ(Rows(bank), "Q3 Q1 Q4 Q2");
}

TEST_F(EditingTest, SortAndScrambleAreExamCommands) {
    CQuorvelWindow* window = Exam("Q Q Q I Q");
    qf6_File* file = window->GetCurrentFile();
    // The question types are set directly, in the order of questions 1 to 4.
    const int32_t types[] = {5, 1, 3, 2};
    for (uint32_t i = 1; i <= 4; ++i) file->GetQuestion(i).SetType(types[i - 1]);
    // Cleared so that the check below proves the sort marked the file.
    file->modified = false;
    EXPECT_TRUE(Enabled(window, cmd_SortExam));
    window->ObeyCommand(cmd_SortExam, nullptr);
    // Q4 has type 2, below Q1's 5, yet stays after I1, while the questions before the instruction
    // are ordered by type.
    EXPECT_EQ(Rows(window), "Q2 Q3 Q1 I1 Q4");
    EXPECT_TRUE(file->modified);
    CQuorvelWindow* bank = Bank("Q Q");
    EXPECT_FALSE(Enabled(bank, cmd_SortExam));
    EXPECT_FALSE(Enabled(bank, cmd_ScrambleItems));
    // The scramble order is not fixed, so only the row count is checked.
    window->ObeyCommand(cmd_ScrambleItems, nullptr);
    EXPECT_EQ(window->GetItemRowCount(), 5);
}

// --- Deleting and flagging

TEST_F(EditingTest, DeletingSelectsTheRowThatFollows) {
    struct Case {
        const char* items;
        std::set<SInt32> selected;
        const char* rows;
        SInt32 after;
    };
    // after is the single row expected to be selected once the delete is done.
    const Case cases[] = {
        {"Q Q Q Q", {1}, "Q1 Q2 Q3", 0},  // the row before the first that went
        {"Q Q Q Q", {3}, "Q1 Q2 Q3", 2},
        {"Q Q Q Q", {0, 1}, "Q1 Q2", 0},
        // The questions of a reference go; the reference stays, listed last.
        {"1 1 Q", {1, 2}, "Q1 R1", 0},
        // A selected reference goes; its questions stay without it.
        {"Q 1 1", {1}, "Q1 Q2 Q3", 0},
        {"I Q", {0}, "Q1", 0},
    };
    for (const Case& c : cases) {
        CQuorvelWindow* window = NewExamOf(c.items);
        Select(window, c.selected);
        // Every case selects something deletable, so Clear must be enabled.
        EXPECT_TRUE(Enabled(window, cmd_Clear));
        window->ObeyCommand(cmd_Clear, nullptr);
        EXPECT_EQ(Rows(window), c.rows) << c.items;
        EXPECT_EQ(Selected(window), std::set<SInt32>{c.after}) << c.items;
    }
}

TEST_F(EditingTest, DeletingTheOnlyRowsClosesTheEditor) {
    CQuorvelWindow* window = Exam("Q I");
    ASSERT_NE(window->OpenRecordEditor(1), nullptr);
    Select(window, {0, 1});
    // Deletes through the message path rather than cmd_Clear; with every row gone, the open editor
    // must close too.
    window->ListenToMessage(msg_DeleteItems, nullptr);
    EXPECT_EQ(window->GetItemRowCount(), 0);
    EXPECT_EQ(window->GetRecordEditor(), nullptr);
}

TEST_F(EditingTest, TheEditorFollowsItsItemWhenOthersAreDeleted) {
    CQuorvelWindow* window = Exam("Q Q Q");
    CQuorvelRecordEditor* editor = window->OpenRecordEditor(2);
    Select(window, {0});
    // Deleting Q1 moves the edited Q3 up to row 1, and the record index of that row is checked
    // against the number expected after renumbering.
    window->ListenToMessage(msg_ForwardDeleteItems, nullptr);
    ASSERT_EQ(window->GetRecordEditor(), editor);
    EXPECT_EQ(editor->GetRow(), 1);
    EXPECT_EQ(window->GetItemRows().GetRecordIndex(editor->GetRow()), 2);
    // Its own item goes: it shows the row before, never the record that went.
    Select(window, {1});
    window->ListenToMessage(msg_ForwardDeleteItems, nullptr);
    ASSERT_EQ(window->GetRecordEditor(), editor);
    EXPECT_EQ(editor->GetRow(), 0);
    EXPECT_EQ(Rows(window), "Q1");
}

TEST_F(EditingTest, ABankAsksBeforeDeletingAndMayFlagInstead) {
    CQuorvelWindow* bank = Bank("Q Q Q");
    qf6_File* file = bank->GetCurrentFile();
    Asked asked;
    // Cancel: nothing changes, nothing is stored.
    Select(bank, {0});
    // The box is checked before Cancel, but nothing is stored; asked.box shows the dialog offered
    // it unchecked.
    RunWithSteps({AnswerWarning(asked, kItemsWarningCancel, true)}, [&] { bank->ObeyCommand(cmd_Clear, nullptr); });
    EXPECT_EQ(asked.times, 1);
    EXPECT_EQ(asked.box, 0);
    EXPECT_EQ(Rows(bank), "Q1 Q2 Q3");
    EXPECT_FALSE(UPreferenceStore::Current().CopyValue("kPrefDialogWarningsQBDelete"));
    // Flag instead, with the box checked: flagged, and the warning is off from now on.
    Select(bank, {0, 1});
    // The Disable button flags the items instead of deleting them, and the checked box turns this
    // warning off.
    RunWithSteps({AnswerWarning(asked, kItemsWarningDisable, true)}, [&] { bank->ObeyCommand(cmd_Clear, nullptr); });
    EXPECT_EQ(Rows(bank), "Q1 Q2 Q3");
    EXPECT_TRUE(file->GetQuestion(1).flag);
    EXPECT_TRUE(file->GetQuestion(2).flag);
    // A flagged question's number column is shown in angle brackets.
    EXPECT_EQ(bank->GetColumnText(0, kNumberColumn), L"<1>");
    // Switched off: the next delete flags at once.
    Select(bank, {2});
    // With the warning off, the delete flags question 3 without asking.
    ExpectNoWarning(asked, [&] { bank->ObeyCommand(cmd_Clear, nullptr); });
    EXPECT_TRUE(file->GetQuestion(3).flag);
    // With the option key the warning shows, its box checked; OK deletes.
    gOptionDown = true;
    Select(bank, {2});
    // Holding the option key brings back the switched-off warning; asked.box of 1 shows its box
    // arrives checked.
    RunWithSteps({AnswerWarning(asked, kItemsWarningOK)}, [&] { bank->ObeyCommand(cmd_Clear, nullptr); });
    EXPECT_EQ(asked.times, 3);
    EXPECT_EQ(asked.box, 1);
    EXPECT_EQ(Rows(bank), "Q1 Q2");
}

TEST_F(EditingTest, WarningsStoreTheirBoxOnOKAndComeBackAfterAReset) {
    SItemsWarningState state;
    Asked asked;
    SInt16 answer = -1;
    // OK with the box checked switches the cut warning off: the next cut goes ahead unasked.
    RunWithSteps({AnswerWarning(asked, kItemsWarningOK, true)}, [&] { answer = AskItemsWarning(state, kItemsWarningCut); });
    EXPECT_EQ(answer, 2);
    // Switched off, each kind answers its own default at once.
    SetWarning("kPrefDialogWarningsQBDelete", false);
    SetWarning("kPrefDialogWarningsQBAdd", false);
    SetWarning("kPrefDialogWarningsQBMove", false);
    std::vector<SInt16> answers;
    ExpectNoWarning(asked, [&] {
        for (SInt32 kind : {kItemsWarningCut, kItemsWarningDelete, kItemsWarningAdd, kItemsWarningMove})
            answers.push_back(AskItemsWarning(state, kind));
    });
    // With every kind off, delete answers 1 and the other three answer 2, and no dialog opens.
    EXPECT_EQ(answers, (std::vector<SInt16>{2, 1, 2, 2}));
    // After the reset every one of them is asked again.
    ResetItemsWarnings();
    for (SInt32 kind : {kItemsWarningCut, kItemsWarningDelete, kItemsWarningAdd, kItemsWarningMove})
        RunWithSteps({AnswerWarning(asked, kItemsWarningCancel)}, [&] { answer = AskItemsWarning(state, kind); });
    // One from the first OK plus one for each of the four kinds after the reset; the last answer
    // is Cancel's 0.
    EXPECT_EQ(asked.times, 5);
    EXPECT_EQ(answer, 0);
    // Move and add offer no flagging.
    bool flagShown = true;
    // The step reads whether the Disable pane is visible before dismissing the move warning with
    // OK.
    RunWithSteps({[&] {
                     flagShown = PaneOf(kItemsWarningDialogID, kItemsWarningDisable)->IsVisible();
                     Click(kItemsWarningDialogID, kItemsWarningOK);
                 }},
                 [&] { AskItemsWarning(state, kItemsWarningMove); });
    EXPECT_FALSE(flagShown);
}

TEST_F(EditingTest, AReadOnlyFileTakesNoEdits) {
    CQuorvelWindow* bank = Bank("Q Q I");
    // Set directly on the file, after Fill has already added the items.
    bank->GetCurrentFile()->readOnly = true;
    Select(bank, {1});
    // Row 1 is selected, so move up and down would otherwise have a place to go.
    for (CommandT command : {cmd_Clear, cmd_NewQuestions, cmd_NewInstruction, cmd_MoveUp, cmd_MoveDown})
        EXPECT_FALSE(Enabled(bank, command)) << command;
    Asked asked;
    // The message and drop paths are not gated by command status, so they are checked separately:
    // nothing may ask or change.
    ExpectNoWarning(asked, [&] {
        bank->ListenToMessage(msg_DeleteItems, nullptr);
        bank->ListenToMessage(msg_NewInstructionButton, nullptr);
        bank->GetItemList()->mDragStartedHere = true;
        bank->GetItemList()->ReceiveDropData("items", 3);
    });
    EXPECT_EQ(Rows(bank), "Q1 Q2 I1");
}

// --- Creating

TEST_F(EditingTest, TheNewQuestionsDialogKeepsItsNumbersInBounds) {
    CQuorvelWindow* window = Exam("Q");
    // Setting the text alone is not enough; the value message is broadcast so the dialog reacts as
    // if the user had typed.
    auto type = [](PaneIDT pane, const char* text) {
        auto* field = dynamic_cast<LEditText*>(PaneOf(kNewQuestions, pane));
        field->SetDescriptorText(QString::fromLatin1(text));
        field->BroadcastValueMessage();
    };
    auto text = [](PaneIDT pane) { return PaneOf(kNewQuestions, pane)->GetDescriptorText().toStdString(); };
    std::vector<std::string> shown;
    bool placeable = true;
    // The steps run one after another, each reading what the previous step's typing left shown. 30
    // comes back as 26, 0 as 1 and 2000 as 1000, and the word after the count turns singular at 1.
    RunWithSteps({[&] {
                      placeable = PaneOf(kNewQuestions, 3323)->IsEnabled();
                      Click(kNewQuestions, 3501);
                      type(3304, "30");
                  },
                  [&] {
                      shown.push_back(text(3501));
                      shown.push_back(text(3304));
                      shown.push_back(std::to_string(PaneOf(kNewQuestions, 3305)->GetValue()));
                      type(3320, "0");
                  },
                  [&] {
                      shown.push_back(text(3320));
                      type(3320, "2000");
                  },
                  [&] {
                      shown.push_back(text(3320));
                      shown.push_back(text(10000));
                      type(3320, "1");
                  },
                  [&] {
                      shown.push_back(text(10000));
                      // The last step dismisses the dialog without adding anything, so the exam
                      // still has its one row.
                      Click(kNewQuestions, 901);
                  }},
                 [&] { window->NewQuestions(); });
    EXPECT_EQ(shown, (std::vector<std::string>{"Multiple Choice with", "26", "26", "1", "1000", "questions", "question"}));
    EXPECT_FALSE(placeable);  // nothing selected: only at the end
    EXPECT_EQ(window->GetItemRowCount(), 1);
}

TEST_F(EditingTest, NewQuestionsComeWithTheAnswersOfTheirFormat) {
    struct Case {
        SInt32 format;
        const char* answers;
        const char* count;
        int32_t choices;
    };
    // choices is the choice count each new question must have; answers is typed only where it is
    // not null.
    const Case cases[] = {
        {1, "3", "2", 3},
        {7, "5", "1", 5},
        {5, nullptr, "2", 1},
        {2, nullptr, "1", 0},
    };
    for (const Case& c : cases) {
        CQuorvelWindow* window = NewExamOf("");
        qf6_File* file = window->GetCurrentFile();
        // Named so the check on originFileName compares against a real title.
        file->fileInfo.SetName(L"Unit 1", true);
        RunWithSteps({[&] {
                         // The button is chosen by offsetting the case's format number.
                         Click(kNewQuestions, 3500 + c.format);
                         if (c.answers != nullptr) {
                             auto* field = dynamic_cast<LEditText*>(PaneOf(kNewQuestions, 3304));
                             field->SetDescriptorText(QString::fromLatin1(c.answers));
                             field->BroadcastValueMessage();
                         }
                         auto* count = dynamic_cast<LEditText*>(PaneOf(kNewQuestions, 3320));
                         count->SetDescriptorText(QString::fromLatin1(c.count));
                         count->BroadcastValueMessage();
                         Click(kNewQuestions, 900);
                     }},
                     [&] { window->ObeyCommand(cmd_NewQuestions, nullptr); });
        // The question count must match the typed count; a mismatch stops this case before
        // indexing questions that do not exist.
        ASSERT_EQ(file->GetQuestionCount(), uint32_t(std::stoi(c.count))) << c.format;
        for (uint32_t i = 1; i <= file->GetQuestionCount(); ++i) {
            q6::qf6_Question& question = file->GetQuestion(i);
            EXPECT_EQ(question.type, c.format);
            EXPECT_EQ(question.originFileName, file->fileInfo.GetTitle());
            // True/false questions are left out of the choice check.
            if (c.format != q6::qf6_Question::kTrueFalse) {
                EXPECT_EQ(question.body.GetChoiceCount(), c.choices) << c.format;
            }
        }
        EXPECT_TRUE(file->modified);
    }
}

TEST_F(EditingTest, NewQuestionsGoBeforeTheSelectedItemWhenAsked) {
    CQuorvelWindow* window = Exam("Q 1 Q");
    // Selecting the reference row places new questions before the reference, not between its
    // questions.
    Select(window, {1});  // the reference row: its first question
    std::string caption;
    RunWithSteps({[&] {
                     caption = PaneOf(kNewQuestions, 3323)->GetDescriptorText().toStdString();
                     Click(kNewQuestions, 3323);
                     Click(kNewQuestions, 3502);
                     Click(kNewQuestions, 900);
                 }},
                 [&] { window->NewQuestions(); });
    EXPECT_EQ(caption, "Before reference 1");
    // The new question becomes Q4 and sits above R1, while the numbering of Q2 and Q3 is left
    // unchanged.
    EXPECT_EQ(Rows(window), "Q1 Q4 R1 Q2 Q3");
    EXPECT_EQ(window->GetCurrentFile()->GetQuestion(4).type, q6::qf6_Question::kTrueFalse);
}

TEST_F(EditingTest, NewReferencesAndInstructionsAreNamedAndShown) {
    CQuorvelWindow* window = Exam("Q");
    const SInt32 before = SInt32(window->GetCurrentFile()->GetReferenceCount());
    bool askedAgain = false;
    // The first OK, with no name entered, must not create a reference; the third step checks that
    // window 136 is still open, then names it.
    RunWithSteps({[&] { Click(136, 900); },  // an empty name is refused
                  [&] { Click(501, 900); },
                  [&] {
                      askedAgain = LWindow::FindWindowByID(136) != nullptr;
                      PaneOf(136, 1005)->SetDescriptorText(QStringLiteral("Passage"));
                      Click(136, 900);
                  }},
                 [&] { window->ObeyCommand(cmd_NewReference, nullptr); });
    EXPECT_TRUE(askedAgain);
    ASSERT_EQ(SInt32(window->GetCurrentFile()->GetReferenceCount()), before + 1);
    EXPECT_EQ(window->GetCurrentFile()->GetReference(UInt32(before + 1)).description, L"Passage");
    // The new reference's row is the last one, and it is left selected.
    EXPECT_EQ(Selected(window), std::set<SInt32>{window->GetItemRowCount() - 1});

    // The message path adds one instruction to an exam that had none.
    window->ListenToMessage(msg_NewInstructionButton, nullptr);
    EXPECT_EQ(window->GetCurrentFile()->GetInstructionCount(), 1u);
}

// --- The preview

TEST_F(EditingTest, ADoubleClickOnThePreviewOpensTheOneSelectedItem) {
    CQuorvelWindow* window = Exam("Q Q");
    auto* click = FindPaneByID_<CQuorvelPreviewClick>(window, CQuorvelWindow::kPreviewClick);
    Select(window, {0, 1});
    // A double click with two rows selected opens nothing.
    click->ClickSelf(2);
    EXPECT_EQ(window->GetRecordEditor(), nullptr);
    Select(window, {1});
    // A single click opens nothing, even with one row selected.
    click->ClickSelf(1);
    EXPECT_EQ(window->GetRecordEditor(), nullptr);
    // A double click with exactly one row selected opens the editor on that row.
    click->ClickSelf(2);
    ASSERT_NE(window->GetRecordEditor(), nullptr);
    EXPECT_EQ(window->GetRecordEditor()->GetRow(), 1);
}

}  // namespace
