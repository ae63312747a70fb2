/*
 * Tests the document window used for both exams and banks. It covers layout loading failures, exam
 * numbering and target tracking, the chapter accessors and the hand-off to the export run, insert
 * positions, toolbar strips, window placement and cascading, the stored split and preview
 * settings, wheel routing, command status, per-window menu bars and accessible names.
 * DocumentWindowTest starts a fresh app under a TempHome for each test; windows are opened through
 * NewExam or NewBank, and Setting reads stored preferences back. ChapterFileTest adds a bank whose
 * descriptor lies in a Bank folder, for chapter file names, file error codes and the file chooser
 * filter. The last test reaches the protected command and message tables through a derived probe.
 */
#include "desktop/app/CQuorvelWindow.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QFile>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QWheelEvent>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "common/core/q_exception.h"
#include "common/model/qf6_File.h"
#include "desktop/app/CPreferences.h"
#include "desktop/app/CQuorvel.h"
#include "desktop/app/CQuorvelDBTable.h"
#include "desktop/app/CQuorvelExam.h"
#include "desktop/app/CQuorvelQuestionBank.h"
#include "desktop/app/CQuorvelRecordEditor.h"
#include "desktop/app/app_test_util.h"
#include "desktop/exportrun/CExportSource.h"
#include "desktop/exportrun/ExportCommand.h"
#include "desktop/styledtext/CMasterTable.h"
#include "platform/gui/LAppearanceControls.h"
#include "platform/gui/LControl.h"
#include "platform/gui/LStream.h"
#include "platform/gui/UTextConvert.h"
#include "platform/gui/controls/CSplitPaneView.h"
#include "platform/gui/controls/LDataBrowser.h"

namespace fs = std::filesystem;

namespace {

// Converts UTF-8 bytes to a wide string through QString, so non-ASCII test names such as "Ωμέγα"
// reach the wide path APIs intact.
std::wstring Wide(const std::string& utf8) { return QString::fromStdString(utf8).toStdWString(); }

// Packs four characters into an OSType, with the first character in the top byte. The text must
// have at least four characters. Casting to UInt8 first stops characters above 127 from
// sign-extending into the higher bytes.
OSType Code(const char* text) { return OSType(UInt8(text[0])) << 24 | OSType(UInt8(text[1])) << 16 | OSType(UInt8(text[2])) << 8 | UInt8(text[3]); }

class DocumentWindowTest : public ::testing::Test {
protected:
    DocumentWindowTest() {
        app = std::make_unique<CQuorvel>();
        app->SetOpenDialogAtStart(false);
        app->StartUp();
    }
    ~DocumentWindowTest() override { app.reset(); }

    CQuorvelWindow* NewExam() { return app->NewExam(false); }
    CQuorvelWindow* NewBank() {
        auto* bank = dynamic_cast<CQuorvelWindow*>(LWindow::CreateWindow(CQuorvelQuestionBank::kLayoutID, app.get()));
        bank->Show();
        return bank;
    }
    static QRect Screen() { return QGuiApplication::primaryScreen()->availableGeometry(); }
    static QPoint Position(CQuorvelWindow* w) {
        SInt16 h = 0, v = 0;
        w->GetWindowPosition(h, v);
        return {h, v};
    }
    // Returns nullopt when the group is missing, is not a dictionary, or lacks the key. A missing
    // setting therefore compares unequal to any PrefValue instead of throwing from at().
    static std::optional<PrefValue> Setting(const char* group, const char* key) {
        std::optional<PrefValue> dict = UPreferenceStore::Current().CopyValue(group);
        if (!dict || dict->AsDictionary() == nullptr || !dict->AsDictionary()->count(key)) return std::nullopt;
        return dict->AsDictionary()->at(key);
    }

    TempHome home;
    std::unique_ptr<CQuorvel> app;
};

// Changing the filter bar's id from 7000 to 7001 leaves the layout without pane 7000. The build
// must then throw err_NilPointer with 7000 in its text. The delete runs only if the build wrongly
// returns a window, and afterwards no exam window may be counted.
TEST_F(DocumentWindowTest, ALayoutWithoutTheFilterBarFailsNamingIt) {
    QFile file(":/quorvel/layout/1011.xml");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    text.replace("<pane class=\"Exfg\" id=\"7000\"", "<pane class=\"Exfg\" id=\"7001\"");
    try {
        delete UReanimator::ReadLayoutText(text, 1011, app.get());
        FAIL() << "built without pane 7000";
    } catch (const LException& e) {
        EXPECT_EQ(e.GetErrorCode(), err_NilPointer);
        EXPECT_NE(e.GetErrorString().find("7000"), std::string::npos) << e.GetErrorString();
    }
    EXPECT_EQ(app->CountExamWindows(), 0);
}

TEST_F(DocumentWindowTest, NewExamsAreNumberedAndBanksShowTheirChapterList) {
    CQuorvelWindow* first = NewExam();
    CQuorvelWindow* second = NewExam();
    EXPECT_EQ(first->GetDescriptorText(), "Untitled Exam-1");
    EXPECT_EQ(second->GetDescriptorText(), "Untitled Exam-2");
    // After two exams the counter holds the next number to use, which is 3.
    EXPECT_EQ(app->GetUntitledExamCounter(), 3);
    EXPECT_EQ(app->GetTargetExam(), second);
    EXPECT_EQ(app->CountExamWindows(), 2);
    EXPECT_FALSE(second->GetSplitView()->IsPaneShown(CQuorvelWindow::kChapterList));
    EXPECT_EQ(second->GetChapterList(), nullptr);
    // Exam lists have four columns, one more than a bank's.
    EXPECT_EQ(second->GetItemList()->CountColumns(), 4u);

    CQuorvelWindow* bank = NewBank();
    EXPECT_TRUE(bank->GetSplitView()->IsPaneShown(CQuorvelWindow::kChapterList));
    EXPECT_NE(bank->GetChapterList(), nullptr);
    EXPECT_EQ(bank->GetItemList()->CountColumns(), 3u);  // no origin
    EXPECT_EQ(app->CountBankWindows(), 1);

    // Closing a window that is not the target leaves the target where it was.
    first->ProcessCommand(cmd_Close);
    EXPECT_EQ(app->CountExamWindows(), 1);
    EXPECT_EQ(app->GetTargetExam(), second);
}

TEST_F(DocumentWindowTest, AccessorsFollowTheChapterSelection) {
    CQuorvelWindow* bank = NewBank();
    std::vector<CountedPtr<q6::qf6_File>> files(2);
    files[0]->fileInfo.SetName(L"Alpha", true);
    files[1]->fileInfo.SetName(L"Beta", true);
    files[1]->readOnly = true;
    for (auto& f : files) bank->AppendFileEntry(f);
    LDataBrowser* chapters = bank->GetChapterList();

    CQuorvelWindow* emptyExam = NewExam();
    // The exam's entry 0 is removed, so it has no file to resolve.
    emptyExam->RemoveFileEntry(0, false);

    struct Case {
        const char* what;
        CQuorvelWindow* window;
        std::vector<SInt32> selected;
        SInt32 index;
        const wchar_t* title;  // null: no file
    };
    // An index of -1 means the selected chapter, and it resolves only when exactly one chapter is
    // selected. A non-negative index ignores the selection, so {0, 1} with index 0 gives Alpha.
    // Both -2 and 2 (past the two entries) give no file, no entry and an empty title.
    const Case cases[] = {
        {"no chapter selected", bank, {}, -1, nullptr},
        {"one chapter selected", bank, {1}, -1, L"Beta"},
        {"two chapters selected", bank, {0, 1}, -1, nullptr},
        {"by index", bank, {0, 1}, 0, L"Alpha"},
        {"-2", bank, {0}, -2, nullptr},
        {"past the end", bank, {0}, 2, nullptr},
        {"exam without entries", emptyExam, {}, -1, nullptr},
    };
    for (const Case& c : cases) {
        // The selection applies only to the bank. The exam case runs with the bank's selection
        // left as the previous case set it.
        if (c.window == bank) {
            chapters->DeselectAllItems();
            for (SInt32 row : c.selected) chapters->SelectItem(bank->GetChapterRow(row));
        }
        bool hasFile = c.title != nullptr;
        EXPECT_EQ(c.window->GetFile(c.index) != nullptr, hasFile) << c.what;
        EXPECT_EQ(c.window->GetFileEntry(c.index) != nullptr, hasFile) << c.what;
        EXPECT_EQ(c.window->GetFileTitle(c.index), hasFile ? std::wstring(c.title) : std::wstring()) << c.what;
    }
    chapters->DeselectAllItems();
    chapters->SelectItem(bank->GetChapterRow(1));
    EXPECT_EQ(bank->GetSelectedChapterIndex(), 1);
    // Entry 1 is Beta, the file marked read-only above, so index -1 resolves through the selection
    // to it.
    EXPECT_TRUE(bank->IsFileReadOnly(-1));
    bank->UpdateCurrentFile();
    EXPECT_EQ(bank->GetCurrentTitle(), L"Beta");
    // The export run keeps a file alive past its entry.
    CountedPtr<q6::qf6_File> kept = *bank->GetFileEntry(0);
    bank->RemoveFileEntry(0, false);
    EXPECT_EQ(bank->GetFileTitle(0), L"Beta");
    EXPECT_EQ(kept->fileInfo.GetTitle(), L"");  // cleared by the removal, still there
}

TEST_F(DocumentWindowTest, ExportCommandHandsTheWindowToTheExportRun) {
    CQuorvelWindow* bank = NewBank();
    std::vector<CountedPtr<q6::qf6_File>> files(2);
    files[0]->fileInfo.SetName(L"Alpha", true);
    files[1]->fileInfo.SetName(L"Beta", true);
    for (auto& f : files) bank->AppendFileEntry(f);
    bank->GetChapterList()->SelectItem(bank->GetChapterRow(1));
    bank->UpdateCurrentFile();
    struct {
        int kind = -1, files = 0, selected = -1;
        bool hasSelection = false;
        std::wstring title;
        q6::qf6_File* entry = nullptr;
    } seen;
    // The handler swapped in records what the export run receives, and the previous handler is put
    // back once the command returns. A bank reports kind 0, two files, the selected chapter 1 and
    // Beta's title. GetFileEntry(0) has to return the very file appended first.
    const ExportCommandHandler previous = SetExportCommandHandler([&](CExportSource& source) {
        seen = {source.GetWindowKind(), source.GetFileCount(), source.GetSelectedChapterIndex(),
                source.HasSelectedDocument(), source.GetFileTitle(-1), source.GetFileEntry(0).get()};
        return 0;
    });
    bank->ProcessCommand(cmd_Export);
    SetExportCommandHandler(previous);
    EXPECT_EQ(seen.kind, 0);
    EXPECT_EQ(seen.files, 2);
    EXPECT_EQ(seen.selected, 1);
    EXPECT_TRUE(seen.hasSelection);
    EXPECT_EQ(seen.title, L"Beta");
    EXPECT_EQ(seen.entry, files[0].get());

    // Without exactly one chapter chosen, and past the entries, there is no file.
    bank->GetChapterList()->SelectAllItems();
    int missing = 0;
    const ExportCommandHandler again = SetExportCommandHandler([&](CExportSource& source) {
        missing = (source.GetFileEntry(-1).get() == nullptr) + (source.GetFileEntry(2).get() == nullptr);
        return 0;
    });
    bank->ProcessCommand(cmd_Export);
    SetExportCommandHandler(again);
    EXPECT_EQ(missing, 2);
}

TEST_F(DocumentWindowTest, InsertPositionSkipsReferenceRows) {
    constexpr SInt32 R = CQuorvelItem::kReference, Q = CQuorvelItem::kQuestion, I = CQuorvelItem::kInstruction;
    struct Case {
        const char* what;
        std::vector<SInt32> kinds;
        std::vector<bool> selected;
        SInt32 order, row;
    };
    // Each case lists the row kinds, which rows are selected, and the order and row expected back.
    // For example, a selected reference in {Q, R, Q, Q} gives row 3, and a list of only references
    // gives row 0.
    const Case cases[] = {
        {"empty list", {}, {}, 0, 0},
        {"no selection: after the last row", {Q, I, Q}, {false, false, false}, 4, 3},
        {"after the selected question", {Q, Q, Q}, {false, true, false}, 3, 2},
        {"a selected reference goes after its first question", {Q, R, Q, Q}, {false, true, false, false}, 3, 3},
        {"last row a reference followed by a question", {R, Q}, {false, false}, 2, 2},
        {"selection ending on a trailing reference", {Q, Q, R, R}, {true, false, false, true}, 3, 2},
        {"only references", {R, R}, {false, true}, 1, 0},
    };
    for (const Case& c : cases) {
        // Both outputs start at -9, so an output the call never writes fails the comparison
        // instead of passing by accident.
        SInt32 order = -9, row = -9;
        CQuorvelWindow::GetInsertPosition(c.kinds, c.selected, order, row);
        EXPECT_EQ(order, c.order) << c.what;
        EXPECT_EQ(row, c.row) << c.what;
    }
}

TEST_F(DocumentWindowTest, StripsStackAndTheirStateIsRemembered) {
    CQuorvelWindow* exam = NewExam();
    // An exam's defaults: Create shown, Copy and Filters hidden.
    EXPECT_FALSE(exam->IsStripShown(CQuorvelWindow::kStripCopy));
    EXPECT_TRUE(exam->IsStripShown(CQuorvelWindow::kStripCreate));
    EXPECT_FALSE(exam->IsStripShown(CQuorvelWindow::kStripFilters));
    // The Create strip sits at the top, and the split view starts 26 below it, the height of one
    // strip.
    EXPECT_EQ(exam->GetStrip(CQuorvelWindow::kStripCreate)->GetFrameRect().top(), 0);
    EXPECT_EQ(exam->GetSplitView()->GetFrameRect().top(), 26);

    // Through the strips menu, as the user picks its item.
    exam->GetStripsMenu()->ChooseMenuItem(CQuorvelWindow::kStripCreate);
    EXPECT_FALSE(exam->IsStripShown(CQuorvelWindow::kStripCreate));
    EXPECT_EQ(exam->GetStripsMenu()->GetMenuItemMark(CQuorvelWindow::kStripCreate), 0);
    // Once no strip is shown, the strips menu is hidden as well. It is visible again when strips
    // are shown further down.
    EXPECT_FALSE(exam->GetStripsMenu()->IsVisibleFlag());
    SDimension16 content{}, split{};
    exam->GetFrameSize(content);
    exam->GetSplitView()->GetFrameSize(split);
    EXPECT_EQ(exam->GetSplitView()->GetFrameRect().top(), 0);
    // With no strip shown, the split view takes the full width and starts at the top. Its height
    // is the content height less 16.
    EXPECT_EQ(split.height, content.height - 16);
    EXPECT_EQ(split.width, content.width);

    // Filters then Copy by the View commands: stacked in the order Copy, Create, Filters.
    exam->ProcessCommand(cmd_ToggleFiltersStrip);
    exam->ProcessCommand(cmd_ToggleCopyStrip);
    EXPECT_TRUE(exam->GetStripsMenu()->IsVisibleFlag());
    // Whatever order they are shown in, the strips stack with Copy above Filters, each 26 high, so
    // the split view starts at 52.
    EXPECT_EQ(exam->GetStrip(CQuorvelWindow::kStripCopy)->GetFrameRect().top(), 0);
    EXPECT_EQ(exam->GetStrip(CQuorvelWindow::kStripFilters)->GetFrameRect().top(), 26);
    EXPECT_EQ(exam->GetSplitView()->GetFrameRect().top(), 52);
    Boolean enabled = false, usesMark = false;
    UInt16 mark = 0;
    Str255 name = {0};
    exam->ProcessCommandStatus(cmd_ToggleCopyStrip, enabled, usesMark, mark, name);
    // The toggle command is enabled and uses a mark, and the check mark shows that the Copy strip
    // is shown.
    EXPECT_TRUE(enabled && usesMark);
    EXPECT_EQ(mark, LBevelButton::kCheckMark);

    // Hiding Copy stores it as shown all the same: the next window of either kind shows it.
    exam->ProcessCommand(cmd_ToggleCopyStrip);
    EXPECT_EQ(Setting("kPrefQuorvelToolbarSettings", "kPrefVisibleCopy"), PrefValue::Bool(true));
    EXPECT_EQ(Setting("kPrefQuorvelToolbarSettings", "kPrefVisibleFilters"), PrefValue::Bool(true));
    CQuorvelWindow* next = NewExam();
    EXPECT_TRUE(next->IsStripShown(CQuorvelWindow::kStripCopy));
    // Create stays hidden in the new exam, following its state in the first exam, while Copy and
    // Filters are shown as stored.
    EXPECT_FALSE(next->IsStripShown(CQuorvelWindow::kStripCreate));
    EXPECT_TRUE(next->IsStripShown(CQuorvelWindow::kStripFilters));
}

TEST_F(DocumentWindowTest, WindowsOpenAtTheirDefaultsAndCascade) {
    // Expected positions are derived from the available screen area. For example, on a 1920 by
    // 1080 area at the origin, the bank sits at (10, 30), the exam at (20 + 945, 30) = (965, 30),
    // and the exam is 945 wide and 505 high unless its minimum size is larger.
    const QRect s = Screen();
    CQuorvelWindow* bank = NewBank();
    CQuorvelWindow* exam = NewExam();
    EXPECT_EQ(Position(bank), QPoint(s.left() + 10, s.top() + 30));
    EXPECT_EQ(Position(exam), QPoint(s.left() + 20 + (s.width() - 30) / 2, s.top() + 30));
    SDimension16 size{};
    exam->GetFrameSize(size);
    QSize minimum = exam->GetContentWidget()->minimumSize();
    EXPECT_EQ(size.width, std::max((s.width() - 30) / 2, minimum.width()));
    EXPECT_EQ(size.height, std::max((s.height() - 70) / 2, minimum.height()));

    // The second exam at the same stored place stands 5 right and 20 lower.
    CQuorvelWindow* second = NewExam();
    EXPECT_EQ(Position(second), Position(exam) + QPoint(5, 20));

    // Closing stores the place; one that would cascade off the screen keeps its first place.
    app->GetPreferences()->SetExamPosition(s.left() + 40, s.bottom() - 60);
    CQuorvelWindow* low = NewExam();
    CQuorvelWindow* lower = NewExam();
    EXPECT_EQ(Position(low), QPoint(s.left() + 40, s.bottom() - 60));
    EXPECT_EQ(Position(lower), Position(low));

    second->ProcessCommand(cmd_Close);
    SInt32 h = 0, v = 0;
    // The stored position is the one the closed second exam had.
    app->GetPreferences()->GetExamPosition(h, v);
    EXPECT_EQ(QPoint(h, v), Position(exam) + QPoint(5, 20));
}

TEST_F(DocumentWindowTest, TheSplitAndThePreviewAreRememberedPerKind) {
    CQuorvelWindow* bank = NewBank();
    // Moving the dividers writes the bank's chapter width and question height at once, with no
    // close needed first.
    bank->GetSplitView()->SetDividerPosition(CSplitPaneView::kRootID, 260);
    bank->GetSplitView()->SetDividerPosition(CQuorvelWindow::kRightSplit, 150);
    EXPECT_EQ(Setting("kPrefPaneQBSettings", "kPrefChapterWidth"), PrefValue::Integer(260));
    EXPECT_EQ(Setting("kPrefPaneQBSettings", "kPrefQuestionsHeight"), PrefValue::Integer(150));
    bank->ProcessCommand(cmd_TogglePreview);
    EXPECT_FALSE(bank->GetSplitView()->IsPaneShown(CQuorvelWindow::kPreviewArea));
    EXPECT_EQ(Setting("kPrefPaneQBSettings", "kPrefPreviewVisible"), PrefValue::Bool(false));

    CQuorvelWindow* next = NewBank();
    SInt32 width = 0, height = 0;
    // GetDividerPosition returns 0 and fills its out value. A new bank reads the stored 260 and
    // 150, and it also keeps the preview hidden.
    EXPECT_EQ(next->GetSplitView()->GetDividerPosition(CSplitPaneView::kRootID, width), 0);
    EXPECT_EQ(next->GetSplitView()->GetDividerPosition(CQuorvelWindow::kRightSplit, height), 0);
    EXPECT_EQ(width, 260);
    EXPECT_EQ(height, 150);
    EXPECT_FALSE(next->IsPreviewVisible());
    // Exams keep their own.
    EXPECT_TRUE(NewExam()->IsPreviewVisible());
}

TEST_F(DocumentWindowTest, TheWheelScrollsOnlyThePaneUnderThePointer) {
    CQuorvelWindow* exam = NewExam();
    QWidget* content = exam->GetContentWidget();
    auto centre = [content](LPane* pane) { return pane->GetWidget()->mapTo(content, pane->GetWidget()->rect().center()); };
    // The wheel is handled over the item list and over the preview. HandleMouseWheel is given the
    // point under the pointer in content-widget coordinates.
    EXPECT_TRUE(exam->HandleMouseWheel(centre(exam->GetItemList()), 0, 1, -1));
    EXPECT_TRUE(exam->HandleMouseWheel(centre(exam->GetPreview()), 0, 1, -1));
    // Over a strip: nothing scrolls, and the event goes no further.
    LPane* strip = exam->GetStrip(CQuorvelWindow::kStripCreate);
    EXPECT_FALSE(exam->HandleMouseWheel(centre(strip), 0, 1, -1));
    QWidget* target = strip->GetWidget();
    QPoint local = target->rect().center();
    // A real wheel event is sent to the strip widget, and it must come back handled or accepted,
    // so it travels no further up the chain.
    QWheelEvent wheel(local, target->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    EXPECT_TRUE(qApp->notify(target, &wheel) || wheel.isAccepted());
}

TEST_F(DocumentWindowTest, CommandStatusOfANewExam) {
    CQuorvelWindow* exam = NewExam();
    struct Case {
        CommandT command;
        bool enabled;
        const char* text;
    };
    const Case cases[] = {
        {cmd_Close, true, nullptr},     {cmd_Save, false, nullptr},         {cmd_SaveAs, true, nullptr},
        {cmd_Revert, false, "Revert Exam…"}, {cmd_PageSetup, false, nullptr}, {cmd_Print, false, nullptr},
        {cmd_Export, true, nullptr},    {cmd_PrintPreview, false, nullptr}, {cmd_TogglePreview, true, nullptr},
    };
    for (const Case& c : cases) {
        // Each flag starts as the opposite of its expected value, so a status call that left it
        // untouched would fail the check.
        Boolean enabled = !c.enabled, usesMark = false;
        UInt16 mark = 0;
        Str255 name = {0};
        exam->ProcessCommandStatus(c.command, enabled, usesMark, mark, name);
        EXPECT_EQ(bool(enabled), c.enabled) << c.command;
        if (c.text != nullptr) {
            EXPECT_EQ(UTextConvert::FromPascal(name), QString::fromUtf8(c.text)) << c.command;
        }
    }
    // Hide and show are checked through the window's visibility after each command.
    exam->ProcessCommand(cmd_HideWindow);
    EXPECT_FALSE(exam->IsVisible());
    exam->ProcessCommand(cmd_ShowWindow);
    EXPECT_TRUE(exam->IsVisible());
}

TEST_F(DocumentWindowTest, EachWindowShowsItsOwnMenuBarFromTheMomentItOpens) {
    auto titles = [](LWindow* window) {
        std::vector<QString> out;
        for (QAction* action : window->GetMenuBar()->actions()) out.push_back(action->text());
        return out;
    };
    CQuorvelWindow* exam = NewExam();
    // A question is added so the exam has a record to open in an editor.
    exam->Select();
    exam->GetFile(0)->InsertItems(q6::qf6_File::kItemQuestion, 0, 1);
    exam->RebuildItemList(false);
    const std::vector<QString> document = titles(exam);
    ASSERT_NE(std::find(document.begin(), document.end(), "Chapter"), document.end());
    CQuorvelRecordEditor* editor = exam->OpenRecordEditor(0);
    ASSERT_NE(editor, nullptr);
    const std::vector<QString> own = titles(editor);
    EXPECT_NE(std::find(own.begin(), own.end(), "Style"), own.end());
    EXPECT_EQ(std::find(own.begin(), own.end(), "Chapter"), own.end());
    // Opening the editor leaves the exam's menu bar as it was, and selecting the exam again
    // changes neither bar.
    EXPECT_EQ(titles(exam), document);
    exam->Select();
    EXPECT_EQ(titles(editor), own);
    EXPECT_EQ(titles(exam), document);
}

TEST_F(DocumentWindowTest, ScreenReadersHearANameForEveryControlAndField) {
    CQuorvelWindow* exam = NewExam();
    exam->Select();
    exam->GetFile(0)->InsertItems(q6::qf6_File::kItemQuestion, 0, 1);
    exam->RebuildItemList(false);
    CQuorvelRecordEditor* editor = exam->OpenRecordEditor(0);
    ASSERT_NE(editor, nullptr);
    // The pane tree is walked depth first with an explicit stack. Controls and input widgets (line
    // edits, combo boxes, item views) are checked, while labels and panes without a widget are
    // skipped. A button's visible text counts as its name when no accessible name is set.
    for (LWindow* window : {static_cast<LWindow*>(exam), static_cast<LWindow*>(editor)}) {
        std::vector<LPane*> panes{window};
        while (!panes.empty()) {
            LPane* pane = panes.back();
            panes.pop_back();
            if (auto* view = dynamic_cast<LView*>(pane))
                panes.insert(panes.end(), view->GetSubPanes().begin(), view->GetSubPanes().end());
            QWidget* widget = pane->GetWidget();
            const bool field = widget != nullptr && (widget->inherits("QLineEdit") || widget->inherits("QComboBox") ||
                                                     widget->inherits("QAbstractItemView"));
            if ((dynamic_cast<LControl*>(pane) == nullptr && !field) || widget == nullptr || widget->inherits("QLabel"))
                continue;
            QString name = widget->accessibleName();
            if (auto* button = qobject_cast<QAbstractButton*>(widget); button != nullptr && name.isEmpty())
                name = button->text();
            EXPECT_FALSE(name.trimmed().isEmpty()) << window->GetPaneID() << " pane " << pane->GetPaneID();
        }
    }
}

// --- Chapter file names and file errors

class ChapterFileTest : public DocumentWindowTest {
protected:
    // The bank's descriptor points at QuestionBank.qb inside the Bank folder, so chapter file
    // names and paths are resolved in that folder.
    ChapterFileTest() {
        folder = home.Path() + "/Bank";
        fs::create_directories(folder);
        CFSObject descriptor;
        EXPECT_EQ(descriptor.SetPOSIXPath(Wide(folder + "/QuestionBank.qb")), noErr);
        bank = NewBank();
        bank->SetDescriptorLocation(descriptor);
    }
    // Creates an empty file of that name in the bank folder, so the name counts as taken.
    void Touch(const std::string& name) { std::ofstream(folder + "/" + name) << ""; }
    std::string folder;
    CQuorvelWindow* bank = nullptr;
};

TEST_F(ChapterFileTest, NamesDropForbiddenCharactersAndNeverTakeAnExistingFile) {
    Touch("Cells.qf");
    struct Case {
        const wchar_t* name;
        const wchar_t* file;
    };
    // Forbidden, control and direction characters are removed. Leading dots are dropped, and a
    // name with nothing left becomes "Chapter". For "Cel/ls", removing the slash gives Cells, and
    // because Cells.qf exists the result is Cells-1.qf.
    const Case cases[] = {
        {L"Ch: 1?", L"Ch 1.qf"},
        {L"%:\\/*?\"<>|+", L"Chapter.qf"},  // nothing left: not the hidden ".qf"
        {L"..Intro", L"Intro.qf"},
        {L"Cel/ls", L"Cells-1.qf"},
        {L"Ωμέγα", L"Ωμέγα.qf"},
        // a name's tabs, breaks, controls and direction controls reach no file name
        {L"Unit\tOne", L"Unit One.qf"},
        {L"Unit\x0085" L"Two\x2028" L"Three", L"Unit Two Three.qf"},
        {L"Unit\x90 4\x9F", L"Unit 4.qf"},
        {L"\x202E" L"fdp.exe\x2066" L"x\x2069", L"fdp.exex.qf"},
    };
    for (const Case& c : cases) {
        std::wstring name = c.name;
        bank->MakeUniqueChapterFileName(name);
        EXPECT_EQ(name, c.file) << QString::fromStdWString(c.name).toStdString();
    }
    // Once Cells.qf and Cells-1 up to Cells-1000 all exist, no free name is found. The call throws
    // and leaves the name as it was.
    for (int i = 1; i <= 1000; ++i) Touch("Cells-" + std::to_string(i) + ".qf");
    std::wstring name = L"Cells";
    EXPECT_THROW(bank->MakeUniqueChapterFileName(name), LException);
    EXPECT_EQ(name, L"Cells");

    std::wstring path;
    bank->GetChapterFilePath(path, L"Cells.qf");
    EXPECT_EQ(path, Wide(folder + "/Cells.qf"));
    // Names with a separator, a dot or two dots, an empty name, and one holding a NUL all give an
    // empty path. The NUL string is built with an explicit length of 3 so that the NUL is kept.
    for (const std::wstring& bad : {std::wstring(L"a/b"), std::wstring(L"."), std::wstring(L".."), std::wstring(L""),
                                   std::wstring(L"a\0b", 3)}) {
        bank->GetChapterFilePath(path, bad);
        EXPECT_TRUE(path.empty());
    }
}

TEST_F(ChapterFileTest, FileExceptionsBecomeCodesAndTexts) {
    struct Case {
        std::function<void()> raise;
        SInt32 code;
        const wchar_t* readText;
        const wchar_t* writeText;  // null: as read
    };
    using namespace q_lib2;
    const Case cases[] = {
        {[] { throw q_io_cannotopenfile(); }, -3, L"Could not find or open the requested file.",
         L"Could not create or open the requested file."},
        {[] { throw q_io_endoffile(); }, -4, L"Attempted to set the file offset past the end of the file.", nullptr},
        {[] { throw q_io_invalidoffset(); }, -5, L"Attempted to set the file offset before the beginning of the file.",
         nullptr},
        {[] { throw q_io_readnotallowed(); }, -6, L"Read permission denied.", nullptr},
        {[] { throw q_io_writenotallowed(); }, -7, L"Write permission denied.", nullptr},
        {[] { throw q_io_internal(); }, -1, L"An internal error occurred.", nullptr},
        {[] { throw q_io_cannotsetoffset(); }, -8, L"Unable to set file offset.", nullptr},
        {[] { throw q_io_cannotread(); }, -9, L"Unable to read from the file.", nullptr},
        {[] { throw q_io_cannotwrite(); }, -10, L"Unable to write to the file.", nullptr},
        {[] { throw q_io_cannotloadsrc(); }, -11, L"Unable to load question file.", nullptr},
        {[] { throw q_io_cannotreplace(); }, -12, L"Unable to replace existing question file.", nullptr},
        {[] { throw q_io_exception(); }, -2, L"The operation was canceled.", nullptr},
        {[] { throw std::runtime_error("x"); }, -13, L"The fle data could not be interpreted.", nullptr},
    };
    for (const Case& c : cases) {
        // Each exception is mapped once for reading and once for writing. Only a failure to open
        // has a separate write text; in every other case writeText is null and the read text
        // applies to both.
        for (Boolean reading : {true, false}) {
            std::wstring message = L"old";
            SInt32 code = 0;
            try {
                c.raise();
            } catch (...) {
                code = CQuorvelWindow::FileExceptionCode(reading, message);
            }
            EXPECT_EQ(code, c.code);
            // The message that starts as "old" has to be replaced in every case.
            EXPECT_EQ(message, reading || c.writeText == nullptr ? c.readText : c.writeText) << c.code;
        }
    }
    // Through the file operations: a missing file, and a bank descriptor that is none.
    q6::qf6_File file;
    CFSObject missing;
    ASSERT_EQ(missing.SetPOSIXPath(Wide(folder + "/missing.qf")), noErr);
    std::wstring message;
    // Opening a file that does not exist returns a negative code and a message, and so does saving
    // into a folder that does not exist.
    EXPECT_LT(CQuorvelWindow::OpenFileChecked(&file, missing, true, message), 0);
    EXPECT_FALSE(message.empty());
    CFSObject nowhere;
    ASSERT_EQ(nowhere.SetPOSIXPath(Wide(folder + "/no/such/folder/x.qf")), noErr);
    message.clear();
    EXPECT_LT(CQuorvelWindow::SaveFileChecked(&file, nowhere, false, message), 0);
    EXPECT_FALSE(message.empty());
}

TEST_F(ChapterFileTest, TheChooserShowsQuestionFilesAndFolders) {
    struct Case {
        const char* name;
        const char* type;  // null: none
        bool shown;
    };
    const Case cases[] = {
        {"exam", "Ex6E", true},  {"copy", "sxm6", true},  {"chapter", "Ex6C", true}, {"a.qf", nullptr, true},
        {"b.ef", nullptr, true}, {"X.QF", nullptr, false}, {"notes.txt", "TEXT", false}, {"plain", nullptr, false},
    };
    for (const Case& c : cases) {
        Touch(c.name);
        CFSObject item;
        ASSERT_EQ(item.SetPOSIXPath(Wide(folder + "/" + c.name)), noErr);
        if (c.type != nullptr) {
            // Setting the type code needs extended attributes. Where they are missing, the whole
            // test is skipped.
            OSErr err = item.SetTypeAndCreator(MakeOSType("Zar6"), Code(c.type));
            if (err != noErr) GTEST_SKIP() << "no extended attributes here";
        }
        // A file is shown when its type code is one of the three question types, or its name ends
        // in ".qf" or ".ef". The cases show the extension match is case-sensitive: "X.QF" is
        // hidden, as are a TEXT file and a file with no type and no extension.
        EXPECT_EQ(bool(QuestionFileNavFilter(item, nullptr)), c.shown) << c.name;
    }
    fs::create_directories(folder + "/Sub.folder");
    CFSObject sub;
    ASSERT_EQ(sub.SetPOSIXPath(Wide(folder + "/Sub.folder")), noErr);
    // A folder is shown even though its name has a dot and no question extension.
    EXPECT_TRUE(QuestionFileNavFilter(sub, nullptr));
}

// A command with two rows would only ever reach the first: each command and message has one.
struct TableProbe : CQuorvelWindow {
    using CQuorvelWindow::CommandTable;
    using CQuorvelWindow::MessageTable;
};

// The probe exposes the protected tables through using-declarations. A duplicate command or
// message makes the set's insert report false, and the failure names the repeated value.
TEST(DocumentWindowTables, EveryCommandAndMessageHasOneRow) {
    std::set<CommandT> commands;
    for (const auto& row : TableProbe::CommandTable()) EXPECT_TRUE(commands.insert(row.command).second) << row.command;
    std::set<MessageT> messages;
    for (const auto& row : TableProbe::MessageTable()) EXPECT_TRUE(messages.insert(row.message).second) << row.message;
}

}  // namespace
