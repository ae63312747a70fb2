// The windows' own menus as a teacher uses them: a command chosen in a window's menu acts on
// that window (or its exam), a save question answered with Cancel leaves every window open, and
// nothing a command came from goes while it runs (ASan sees a menu used after it was freed).
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <vector>

#include "common/files/DocumentLock.h"
#include "common/files/FileDialogs.h"
#include "common/model/qf6_File.h"
#include "desktop/app/CQuorvel.h"
#include "desktop/app/CQuorvelExam.h"
#include "desktop/app/CQuorvelQuestionBank.h"
#include "desktop/app/CQuorvelRecordEditor.h"
#include "desktop/app/app_test_util.h"
#include "desktop/app/dialog_test_util.h"
#include "desktop/app/document_test_util.h"
#include "desktop/items/ExamPrintHooks.h"
#include "desktop/printing/CPrintDialog.h"
#include "desktop/printing/CPrintPreview.h"
#include "desktop/printing/PrintSession.h"
#include "desktop/printing/PrintingHooks.h"
#include "platform/base/wait_test_util.h"
#include "platform/gui/LControl.h"
#include "platform/gui/LMenuBar.h"

namespace fs = std::filesystem;

namespace {

constexpr PaneIDT kDontSave = 3404;

// Answers each save question (layout 137) as it comes with the next button of the list (then
// Cancel), and notes whose question it was.
class SaveQuestions {
public:
    explicit SaveQuestions(std::vector<PaneIDT> buttons) : mButtons(std::move(buttons)) {
        QObject::connect(&mTimer, &QTimer::timeout, [this] {
            LWindow* dialog = LWindow::FindWindowByID(137);
            if (dialog == nullptr || !dialog->IsVisible()) return;
            asked.push_back(dialog->GetDescriptorText().toStdString());
            // A question the test did not expect is cancelled (and seen in `asked`).
            const PaneIDT button = asked.size() <= mButtons.size() ? mButtons[asked.size() - 1] : msg_Cancel;
            static_cast<LControl*>(dialog->FindPaneByID(button))->SimulateHotSpotClick();
        });
        mTimer.start(10);
    }
    std::vector<std::string> asked;

private:
    std::vector<PaneIDT> mButtons;
    QTimer mTimer;
};

// A bank "Biology" with one saved chapter, an exam saved beside it, and the printing commands.
class WindowMenusTest : public ::testing::Test {
protected:
    WindowMenusTest() : mSavedHooks(GetExamPrintHooks()) {
        SetFileDialogs(&dialogs);
        RegisterPrintingClasses();
        InstallPrintingHooks();
        app = std::make_unique<CQuorvel>();
        app->SetOpenDialogAtStart(false);
        app->StartUp();
        folder = home.Path() + "/Biology";
        fs::create_directories(folder);
        dialogs.saveFolder = folder;
        dialogs.saveName = "Biology.qb";
        app->ProcessCommand(cmd_NewQuestionBank);
        bank = app->CountBankWindows() == 1 ? LastOfKind<CQuorvelQuestionBank>() : nullptr;
        if (bank != nullptr) bank->SaveBank();
        dialogs.saveName = "Quiz.ef";
        exam = dynamic_cast<CQuorvelExam*>(app->NewExam(false));
        if (exam != nullptr) exam->ProcessCommand(cmd_Save);
    }
    ~WindowMenusTest() override {
        app.reset();
        SetFileDialogs(nullptr);
        GetExamPrintHooks() = mSavedHooks;
    }

    template <class T>
    static T* LastOfKind() {
        const std::vector<LWindow*>& windows = LWindow::GetWindowList();
        for (auto it = windows.rbegin(); it != windows.rend(); ++it)
            if (auto* window = dynamic_cast<T*>(*it)) return window;
        return nullptr;
    }
    static bool IsOpen(const LWindow* window) {
        const std::vector<LWindow*>& windows = LWindow::GetWindowList();
        return std::find(windows.begin(), windows.end(), window) != windows.end();
    }

    // A chapter added and not saved: the bank asks '"Biology" not saved.' before it closes.
    void AddUnsavedChapter() {
        q6::qf6_BankDescriptor& descriptor = bank->GetBankDescriptor();
        CountedPtr<q6::qf6_File> file;
        file->SetSource(descriptor.identifier);
        file->fileInfo.SetName(L"Cells", false);
        descriptor.AddFile(L"Cells", L"Cells.qf");
        bank->AppendFileEntry(file);
        bank->SetModified(true, true);
    }

    CPrintPreview* OpenPreview() {
        exam->ProcessCommand(cmd_PrintPreview);
        return LastOfKind<CPrintPreview>();
    }

    // The window comes to the front as the window system brings it.
    static void Activate(LWindow* window) {
        QWidget* widget = window->GetContentWidget()->window();
        widget->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(widget, kTestWaitMs));
    }

    // The item of the window's menu bar chosen with the mouse: the menu opens and the click
    // releases on the item, so that Qt is inside that menu while the command runs.
    static void ChooseFromMenu(LWindow* window, CommandT command) {
        Activate(window);
        QMenuBar* bar = window->GetMenuBar();
        ASSERT_NE(bar, nullptr);
        QAction* item = LMenuBar::FindCommandAction(bar, command);
        ASSERT_NE(item, nullptr) << command;
        QPointer<QMenu> menu = qobject_cast<QMenu*>(item->parent());
        ASSERT_FALSE(menu.isNull());
        menu->popup(window->GetContentWidget()->window()->mapToGlobal(QPoint(0, 0)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.data(), kTestWaitMs));
        ASSERT_TRUE(item->isEnabled()) << command;
        QTest::mouseClick(menu.data(), Qt::LeftButton, {}, menu->actionGeometry(item).center());
        if (menu) menu->hide();
        // What the command left to go goes now, as the event loop would.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }

    TempHome home;
    FakeDialogs dialogs;
    std::unique_ptr<CQuorvel> app;
    std::string folder;
    CQuorvelQuestionBank* bank = nullptr;
    CQuorvelExam* exam = nullptr;

private:
    ExamPrintHooks mSavedHooks;
};

// Quit or Close from any window's own menu, then Cancel at the save question: every window is
// still there, with the bank's new chapter, and nothing was written. With the exam's changes
// thrown away first, the exam and its preview go (they were answered) while the bank stays.
TEST_F(WindowMenusTest, CancelAtTheSaveQuestionKeepsEveryWindowOpen) {
    ASSERT_NE(bank, nullptr);
    ASSERT_NE(exam, nullptr);
    struct Case {
        const char* name;
        CommandT command;
        std::function<LWindow*()> from;
        bool examChanged;
    };
    const std::vector<Case> cases = {
        {"Quit from the preview", cmd_Quit, [this]() -> LWindow* { return OpenPreview(); }, false},
        {"Quit from the bank", cmd_Quit, [this]() -> LWindow* { return bank; }, false},
        {"Quit from the exam", cmd_Quit, [this]() -> LWindow* { return exam; }, false},
        {"Quit from the record editor", cmd_Quit,
         [this]() -> LWindow* { return exam->OpenRecordEditor(0); }, false},
        {"Close from the bank", cmd_Close, [this]() -> LWindow* { return bank; }, false},
        {"Quit from the preview, the exam not saved", cmd_Quit,
         [this]() -> LWindow* { return OpenPreview(); }, true},
    };
    AddUnsavedChapter();
    // The documents' files; a window's lock goes with it.
    auto countFiles = [&] {
        size_t count = 0;
        for (const auto& entry : fs::directory_iterator(folder))
            count += !CDocumentLock::IsLockFileName(entry.path().filename().string());
        return count;
    };
    const size_t filesBefore = countFiles();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.examChanged) exam->NewInstruction(false);
        LWindow* from = c.from();
        ASSERT_NE(from, nullptr);
        const bool fromPreview = dynamic_cast<CPrintPreview*>(from) != nullptr;
        SaveQuestions answers(c.examChanged ? std::vector<PaneIDT>{kDontSave, msg_Cancel}
                                            : std::vector<PaneIDT>{msg_Cancel});
        ChooseFromMenu(from, c.command);
        // The bank's question came and was cancelled; the program goes on.
        ASSERT_FALSE(answers.asked.empty());
        EXPECT_EQ(answers.asked.back(), "\"Biology\" not saved.");
        EXPECT_EQ(answers.asked.size(), c.examChanged ? 2u : 1u);
        EXPECT_FALSE(app->IsQuitting());
        ASSERT_EQ(app->CountBankWindows(), 1);
        EXPECT_TRUE(bank->HasUnsavedChanges());
        EXPECT_EQ(bank->GetBankDescriptor().entries.high, 2u);
        EXPECT_TRUE(bank->IsVisible());
        if (c.examChanged) {
            EXPECT_EQ(app->CountExamWindows(), 0);
            EXPECT_EQ(LastOfKind<CPrintPreview>(), nullptr);
        } else {
            ASSERT_EQ(app->CountExamWindows(), 1);
            EXPECT_EQ(IsOpen(from), true);
            // The exam stays behind its preview.
            EXPECT_EQ(exam->IsVisible(), !fromPreview);
        }
        if (fromPreview && IsOpen(from)) from->ProcessCommand(cmd_Close);
        if (auto* editor = LastOfKind<CQuorvelRecordEditor>()) editor->ProcessCommand(cmd_Close);
    }
    EXPECT_EQ(countFiles(), filesBefore);
}

// The preview's commands act on the preview (or on its exam), never on another window: also
// when the window system brought the bank forward as the exam hid, before the preview.
TEST_F(WindowMenusTest, ThePreviewsMenuAndKeysActOnThePreview) {
    ASSERT_NE(bank, nullptr);
    ASSERT_NE(exam, nullptr);
    AddUnsavedChapter();
    for (const bool byKey : {true, false}) {
        SCOPED_TRACE(byKey ? "Ctrl+W" : "File > Close");
        CPrintPreview* preview = OpenPreview();
        ASSERT_NE(preview, nullptr);
        Activate(preview);
        bank->Activate();
        // Its File menu shows the preview's state, not the bank's.
        QMenuBar* bar = preview->GetMenuBar();
        ASSERT_NE(bar, nullptr);
        LMenuBar::UpdateCommandStatus(bar);
        for (CommandT command : {cmd_Save, cmd_Revert, cmd_Export}) {
            if (QAction* item = LMenuBar::FindCommandAction(bar, command)) {
                EXPECT_FALSE(item->isEnabled()) << command;
            }
        }
        SaveQuestions none({});
        if (byKey) {
            QTest::keyClick(preview->GetContentWidget()->window(), Qt::Key_W, Qt::ControlModifier);
            for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        } else {
            ChooseFromMenu(preview, cmd_Close);
        }
        EXPECT_TRUE(none.asked.empty());
        EXPECT_FALSE(IsOpen(preview));
        ASSERT_EQ(app->CountBankWindows(), 1);
        EXPECT_TRUE(bank->HasUnsavedChanges());
        ASSERT_EQ(app->CountExamWindows(), 1);
        EXPECT_TRUE(exam->IsVisible());
    }
}

// Printing (plain or scrambled, from the exam's menu or the preview's button) leaves a saved
// exam saved, and after it a change of the exam format shows in the title as Close asks.
TEST_F(WindowMenusTest, PrintingLeavesTheExamSavedAndTheTitlesMarkFollowsIt) {
    ASSERT_NE(exam, nullptr);
    q6::qf6_File* file = exam->GetCurrentFile();
    file->InsertItems(q6::qf6_File::kItemQuestion, 1, 3);
    for (UInt32 i = 1; i <= 3; ++i) file->GetQuestion(i).title = L"Question " + std::to_wstring(i);
    exam->ProcessCommand(cmd_Save);
    ASSERT_FALSE(exam->HasUnsavedChanges());
    QTemporaryDir out;
    const QString pdf = out.filePath(QStringLiteral("exam.pdf"));
    // The print job as the print dialog starts it, to a PDF file.
    GetExamPrintHooks().print = [pdf](q6::qf6_File& printed, const std::wstring& title) {
        CPrintDialog dialog(&printed, title);
        PdfPrintSession session(dialog.GetPrintSpec(), pdf);
        dialog.PrintJob(session);
    };
    const Boolean scrambleItems = sPrintScrambleItems, scrambleAnswers = sPrintScrambleAnswers;
    const SInt32 versions = sPrintVersionCount;
    QWidget* title = exam->GetContentWidget()->window();
    for (const bool scrambled : {false, true}) {
        SCOPED_TRACE(scrambled ? "scrambled" : "plain");
        sPrintScrambleItems = sPrintScrambleAnswers = scrambled;
        sPrintVersionCount = scrambled ? 2 : 1;
        QFile::remove(pdf);
        ChooseFromMenu(exam, cmd_Print);
        EXPECT_TRUE(QFile::exists(pdf));
        EXPECT_FALSE(exam->HasUnsavedChanges());
        EXPECT_FALSE(title->isWindowModified());
    }
    CPrintPreview* preview = OpenPreview();
    ASSERT_NE(preview, nullptr);
    QFile::remove(pdf);
    preview->ListenToMessage(CPrintPreview::msg_Print, nullptr);
    EXPECT_TRUE(QFile::exists(pdf));
    EXPECT_FALSE(exam->HasUnsavedChanges());
    EXPECT_FALSE(title->isWindowModified());
    preview->ProcessCommand(cmd_Close);
    sPrintScrambleItems = scrambleItems;
    sPrintScrambleAnswers = scrambleAnswers;
    sPrintVersionCount = versions;

    // After printing, a change in the exam format dialog shows in the title as Close would ask.
    RunWithSteps({[] { Click(9100, 4943); }, [] { Click(9100, msg_OK); }},
                 [&] { exam->ProcessCommand(cmd_PageSetup); });
    EXPECT_TRUE(exam->HasUnsavedChanges());
    EXPECT_TRUE(title->isWindowModified());
}

}  // namespace
