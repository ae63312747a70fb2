/*
 * Tests the application object against a fresh temporary home: what start-up creates (folders,
 * editor preferences, default text style, the start window and its menu commands), how the start
 * window lays out its panes, how an install list of question banks is read and removed, how
 * quitting and closing move through exam and bank windows, how untitled exams are numbered, and
 * that every layout loads and passes the screen-reader checks. Each test constructs the
 * application through the fixture's StartUp, after any files it needs are in place. TestDocument
 * windows, built from inline layout text, record each close attempt in the shared Log, which the
 * fixture clears.
 */
#include "desktop/app/CQuorvel.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenuBar>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "common/model/qf6_File.h"
#include "desktop/app/COpenDialog.h"
#include "desktop/app/CPreferences.h"
#include "desktop/exportrun/CExportDialog.h"
#include "desktop/printing/PrintingHooks.h"
#include "desktop/app/CQuorvelWindow.h"
#include "desktop/app/app_test_util.h"
#include "platform/base/wait_test_util.h"
#include "platform/gui/LMenuBar.h"
#include "platform/gui/LStream.h"
#include "platform/gui/accessibility_test_util.h"
#include "platform/gui/controls/LTooltip.h"

namespace fs = std::filesystem;

namespace {

// Shared by every TestDocument and cleared in the fixture's constructor, so each test sees only
// its own close attempts, in the order they were made.
std::vector<std::string> Log;

// A document window that registers itself as the application's windows do, and may refuse
// to close.
class TestDocument : public CQuorvelWindow {
public:
    explicit TestDocument(LStream* stream) : CQuorvelWindow(stream) {}
    // A bare window: none of the document panes.
    void FinishCreateSelf() override {}
    // Removes the window from the application's exam or bank list, chosen by its kind, matching
    // the list Make added it to; this is what brings the application's counts to zero once windows
    // close.
    ~TestDocument() override {
        if (mWindowKind == kExamWindow)
            gQuorvelApp->RemoveExamWindow(this);
        else
            gQuorvelApp->RemoveBankWindow(this);
    }
    // Logs "keep" or "close" followed by the window's descriptor text, then closes only when not
    // refusing. A refusing window stays open and registered, which is how the quit test stops a
    // quit.
    void AttemptClose() override {
        Log.push_back((refuse ? "keep " : "close ") + GetDescriptorText().toStdString());
        if (!refuse) LWindow::AttemptClose();
    }
    // Appends an empty file entry and names it, giving an open exam a title that
    // MakeUntitledExamName has to skip.
    void SetTitle(const std::wstring& title) {
        mFiles.emplace_back();
        mFiles.back()->fileInfo.SetName(title, true);
    }
    bool refuse = false;

    // The layout's pane class "tdoc" is the one the fixture registers, so the reanimator builds a
    // TestDocument. The name text becomes the descriptor that AttemptClose logs. The kind is set
    // before the window is added, so the destructor removes it from the same list.
    static TestDocument* Make(SInt32 kind, const char* name, CQuorvel& app) {
        QByteArray layout = QByteArray("<layout id=\"9400\"><pane class=\"tdoc\" id=\"9400\" frame=\"0 0 200 100\"><text>") +
                            name + "</text><bool>false</bool></pane></layout>";
        auto* doc = dynamic_cast<TestDocument*>(UReanimator::ReadLayoutText(layout, 9400, &app));
        doc->SetWindowKind(kind);
        kind == kExamWindow ? app.AddExamWindow(doc) : app.AddBankWindow(doc);
        doc->Show();
        return doc;
    }
};

class CQuorvelTest : public ::testing::Test {
protected:
    CQuorvelTest() {
        Log.clear();
        // Registered before any test reads layout text, since Make relies on the reanimator
        // knowing "tdoc".
        URegistrar::RegisterClass_<TestDocument>(MakeOSType("tdoc"));
    }
    // Kept apart from the constructor so a test can write files into the home before the
    // application starts and reads them.
    void StartUp() {
        app = std::make_unique<CQuorvel>();
        app->StartUp();
    }
    // symlink_status tests the entry itself rather than what it points to, so a link that is still
    // present counts as existing even if its target is gone.
    bool Exists(const std::string& path) { return fs::exists(fs::symlink_status(path)); }
    // Sorted, so comparisons do not depend on the order the directory iterator returns.
    std::vector<std::string> RecentBanks() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(home.Preferences() + "/Recent Banks"))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Parent folders are created first, and binary mode keeps CR LF line ends exactly as written,
    // which the install-list test depends on.
    void WriteFile(const std::string& path, const std::string& text) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    // Declared before app, so app is destroyed first and its shutdown, which empties the temp
    // folder, still finds the home in place.
    TempHome home;
    std::unique_ptr<CQuorvel> app;
};

TEST_F(CQuorvelTest, StartUpOnAnEmptyHomeMakesTheFoldersTheStyleTheMenusAndTheStartWindow) {
    StartUp();
    EXPECT_EQ(gQuorvelApp, app.get());
    EXPECT_FALSE(LTooltipWindow::AreTooltipsEnabled());  // the tracker runs, tooltips stay off
    for (const char* sub : {"temp", "Recent Banks", "Recent Exams"})
        EXPECT_TRUE(fs::is_directory(home.Preferences() + "/" + sub)) << sub;

    std::optional<PrefValue> editor = UPreferenceStore::Current().CopyValue("kPrefsEditor");
    ASSERT_TRUE(editor && editor->AsDictionary());
    EXPECT_EQ(editor->AsDictionary()->at("kPrefsEditorStandardFont"), PrefValue::String(L"Times New Roman"));
    EXPECT_EQ(editor->AsDictionary()->at("kPrefsEditorFontSize"), PrefValue::Integer(12));

    SStyleState style = app->GetDefaultTextStyle();
    // fontName holds a length-prefixed string: byte 0 is the length and the text follows, so this
    // rebuilds it as "Times New Roman".
    EXPECT_EQ(std::string(reinterpret_cast<char*>(style.fontName + 1), style.fontName[0]), "Times New Roman");
    EXPECT_EQ(style.size, 12);
    // Summing the seven style flags checks all of them in one expectation: a sum of 0 means none
    // is set.
    EXPECT_EQ(style.bold + style.italic + style.underline + style.doubleUnderline + style.superscript +
                  style.subscript + style.strikethrough,
              0);
    EXPECT_EQ(style.foreColor.red + style.foreColor.green + style.foreColor.blue, 0);
    // ANDing the three channels gives 65535 only when every channel is 65535, that is, a white
    // background.
    EXPECT_EQ(style.backColor.red & style.backColor.green & style.backColor.blue, 65535);
    EXPECT_TRUE(style.alignLeft && !style.alignCenter && !style.alignRight);

    // The start window, with the menu bar.
    auto* open = dynamic_cast<COpenDialog*>(LWindow::FindWindowByID(2000));
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(open->IsVisible());
    EXPECT_EQ(LMenuBar::GetCurrentMenuBarID(), 528);
    QMenuBar* bar = open->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    LMenuBar::UpdateCommandStatus(bar);
    EXPECT_TRUE(LMenuBar::FindCommandAction(bar, cmd_Quit)->isEnabled());
    for (CommandT built : {cmd_New, cmd_Open, cmd_NewQuestionBank, cmd_About, cmd_Preferences})
        EXPECT_TRUE(LMenuBar::FindCommandAction(bar, built)->isEnabled()) << built;
    // The start window does not offer itself while it is open.
    EXPECT_FALSE(LMenuBar::FindCommandAction(bar, cmd_ShowOpenDialog)->isEnabled());
    // The update commands are on while no check runs (none does without a server).
    EXPECT_TRUE(LMenuBar::FindCommandAction(bar, cmd_CheckForUpdate)->isEnabled());
    EXPECT_TRUE(LMenuBar::FindCommandAction(bar, cmd_UpdateSettings)->isEnabled());

    // Asking again brings the same window forward.
    app->ProcessCommand(cmd_ShowOpenDialog);
    // Exactly one window with pane ID 2000 means the command reused the open start window and did
    // not build a second one.
    EXPECT_EQ(std::count_if(LWindow::GetWindowList().begin(), LWindow::GetWindowList().end(),
                            [](LWindow* w) { return w->GetPaneID() == 2000; }),
              1);
}

TEST_F(CQuorvelTest, TheStartWindowKeepsItsPanesInPlaceWhenResized) {
    StartUp();
    auto* open = dynamic_cast<COpenDialog*>(LWindow::FindWindowByID(2000));
    ASSERT_NE(open, nullptr);
    auto frame = [open](PaneIDT id) { return open->FindPaneByID(id)->GetFrameRect(); };
    open->ResizeFrameTo(800, 600);
    // QRect's bottomRight is one short of the edge, so adding (1, 1) gives the exclusive corner:
    // 16 points in from 800 by 600 is (784, 584).
    EXPECT_EQ(frame(3402).bottomRight() + QPoint(1, 1), QPoint(800 - 16, 600 - 16));
    // The list draws no frame ring: it lies 4 points inside its place in the layout.
    EXPECT_EQ(frame(2001), QRect(20, 40, 760, 472));
    EXPECT_EQ(frame(1002).topLeft(), QPoint(16, 526));
    // The user cannot make it smaller than its minimum: everything stays in view.
    QWidget* shell = open->GetContentWidget()->window();
    // Shrinking the outer window to 100 by 100 is clamped: the content stays at its 480 by 240
    // minimum, so the corner pane lands at (464, 224).
    shell->resize(100, 100);
    QSize content = open->GetContentWidget()->size();
    EXPECT_EQ(content, QSize(480, 240));
    EXPECT_EQ(frame(3402).bottomRight() + QPoint(1, 1), QPoint(480 - 16, 240 - 16));
    EXPECT_GT(frame(2001).height(), 100);
    EXPECT_GE(frame(1002).top(), frame(2001).bottom());
}

// The banks are written before StartUp because start-up is what reads the install list.
TEST_F(CQuorvelTest, TheInstallListRegistersItsBanksAndGoes) {
    std::string banks = home.Documents() + "/Quorvel 6 Folder/Question Banks";
    WriteFile(banks + "/Algebra/QuestionBank.qb", "<QUESTIONBANK/>");
    WriteFile(banks + "/Biology/Cells.qb", "<QUESTIONBANK/>");
    WriteFile(banks + "/Chemistry/QuestionBank.qb", "<QUESTIONBANK/>");
    // Two banks on CR LF lines; the rest name nothing.
    WriteFile(banks + "/install_file",
              "Algebra/QuestionBank.qb\r\nBiology:Cells.qb\r\n../Question Banks/Chemistry/QuestionBank.qb\n"
              "./Chemistry/QuestionBank.qb\nChemistry//QuestionBank.qb\nChemistry/\n/etc/passwd\n");
    StartUp();
    // The recent-banks folder gets one entry per registered bank, named after the bank's file; the
    // two entries are Cells.qb and QuestionBank.qb.
    EXPECT_EQ(RecentBanks(), (std::vector<std::string>{"Cells.qb", "QuestionBank.qb"}));
    // The list is deleted once it has been read, so its banks are not registered again on the next
    // start.
    EXPECT_FALSE(Exists(banks + "/install_file"));
}

// The list is also looked for in a Question Banks folder directly under Documents.
TEST_F(CQuorvelTest, AnInstallListThatIsALinkLosesOnlyTheLink) {
    std::string banks = home.Documents() + "/Question Banks";
    WriteFile(banks + "/Algebra/QuestionBank.qb", "<QUESTIONBANK/>");
    std::string elsewhere = home.Path() + "/precious.txt";
    WriteFile(elsewhere, "Algebra/QuestionBank.qb\n");
    fs::create_symlink(elsewhere, banks + "/install_file");
    StartUp();
    // Only the link is removed; the file it points to stays, yet its contents were still read and
    // the bank registered.
    EXPECT_FALSE(Exists(banks + "/install_file"));
    EXPECT_TRUE(Exists(elsewhere));
    EXPECT_EQ(RecentBanks(), (std::vector<std::string>{"QuestionBank.qb"}));
}

// Each case places an alias named install_file in the preferences folder, and resets the
// application at the end so the next case starts it again.
TEST_F(CQuorvelTest, AnAliasedListIsReadAndItsTargetGoesOnlyWhenItIsTheList) {
    WriteFile(home.Path() + "/Downloads/Algebra/QuestionBank.qb", "<QUESTIONBANK/>");
    struct Case {
        std::string target;
        bool targetGoes;
    } cases[] = {{home.Path() + "/Downloads/install_file", true}, {home.Path() + "/Downloads/notes.txt", false}};
    for (const Case& c : cases) {
        WriteFile(c.target, "Algebra/QuestionBank.qb\n");
        fs::create_directories(home.Preferences());
        CFSObject target, preferences;
        std::string preferencesPath = home.Preferences();
        ASSERT_EQ(target.SetPOSIXPath(std::wstring(c.target.begin(), c.target.end())), noErr);
        ASSERT_EQ(preferences.SetPOSIXPath(std::wstring(preferencesPath.begin(), preferencesPath.end())), noErr);
        ASSERT_EQ(target.CreateAliasFile(preferences), noErr);
        // Creating the alias gives it the target's own name, so it is renamed to install_file for
        // start-up to find.
        fs::rename(home.Preferences() + "/" + fs::path(c.target).filename().string(),
                   home.Preferences() + "/install_file");
        StartUp();
        EXPECT_FALSE(Exists(home.Preferences() + "/install_file")) << c.target;
        // The target is deleted only in the case where its own name is install_file; notes.txt
        // survives.
        EXPECT_EQ(Exists(c.target), !c.targetGoes) << c.target;
        EXPECT_EQ(RecentBanks(), (std::vector<std::string>{"QuestionBank.qb"})) << c.target;
        app.reset();
    }
}

TEST_F(CQuorvelTest, QuittingClosesExamsFirstAndStopsAtTheFirstRefusal) {
    StartUp();
    TestDocument* bank = TestDocument::Make(CQuorvelWindow::kBankWindow, "Bank", *app);
    TestDocument::Make(CQuorvelWindow::kExamWindow, "Exam 1", *app);
    TestDocument* exam2 = TestDocument::Make(CQuorvelWindow::kExamWindow, "Exam 2", *app);
    exam2->refuse = true;
    // Exams are closed first, in the order they were made. The refusal from Exam 2 stops the quit
    // before the bank is asked, so the bank never appears in Log.
    EXPECT_FALSE(app->AttemptQuitSelf());
    EXPECT_EQ(Log, (std::vector<std::string>{"close Exam 1", "keep Exam 2"}));
    EXPECT_EQ(app->CountExamWindows(), 1);
    EXPECT_EQ(app->CountBankWindows(), 1);
    app->ProcessCommand(cmd_Quit);
    // Exam 2 still refuses, so the Quit command leaves the application running.
    EXPECT_FALSE(app->IsQuitting());
    exam2->refuse = false;
    bank->refuse = false;
    app->ProcessCommand(cmd_Quit);
    EXPECT_TRUE(app->IsQuitting());
    // Every window closed, and each destructor unregistered its window, so both counts are zero.
    EXPECT_EQ(app->CountExamWindows() + app->CountBankWindows(), 0);
}

TEST_F(CQuorvelTest, ClosingTheTargetExamMakesTheFirstRemainingOneTheTarget) {
    StartUp();
    TestDocument* e1 = TestDocument::Make(CQuorvelWindow::kExamWindow, "E1", *app);
    TestDocument* e2 = TestDocument::Make(CQuorvelWindow::kExamWindow, "E2", *app);
    TestDocument* e3 = TestDocument::Make(CQuorvelWindow::kExamWindow, "E3", *app);
    app->SetTargetExam(e2);
    e2->AttemptClose();
    // The target was closed, so the first exam that remains, E1, becomes the target.
    EXPECT_EQ(app->GetTargetExam(), e1);
    e3->AttemptClose();  // not the target: the target stays
    EXPECT_EQ(app->GetTargetExam(), e1);
    e1->AttemptClose();
    // With no exams left there is no target, and index 0 yields null.
    EXPECT_EQ(app->GetTargetExam(), nullptr);
    EXPECT_EQ(app->GetExamWindow(0), nullptr);
}

TEST_F(CQuorvelTest, UntitledExamsSkipANumberAnOpenExamHoldsInAnotherCase) {
    StartUp();
    EXPECT_EQ(CQuorvelWindow::MakeUntitledExamName(), L"Untitled Exam-1");
    TestDocument* open = TestDocument::Make(CQuorvelWindow::kExamWindow, "Open", *app);
    open->SetTitle(L"untitled exam-2");
    // The comparison ignores case: the open exam's lowercase "untitled exam-2" holds number 2, so
    // the next name is -3.
    EXPECT_EQ(CQuorvelWindow::MakeUntitledExamName(), L"Untitled Exam-3");
    // The counter now holds the next number to try, one past the name just given.
    EXPECT_EQ(app->GetUntitledExamCounter(), 4);
    EXPECT_EQ(app->FindExamWindow(open), 0);
}

TEST_F(CQuorvelTest, TheTempFolderIsEmptiedWhenTheProgramEnds) {
    StartUp();
    WriteFile(home.Preferences() + "/temp/copy.ex", "x");
    fs::create_directories(home.Preferences() + "/temp/sub/deeper");
    app.reset();
    EXPECT_TRUE(fs::is_directory(home.Preferences() + "/temp"));
    // The folder itself is kept while everything inside it, nested folders included, is removed.
    EXPECT_TRUE(fs::is_empty(home.Preferences() + "/temp"));
}

TEST_F(CQuorvelTest, ClosingTheLastWindowQuits) {
    StartUp();
    // The start window is the only window, so closing it leads to a quit. Because that arrives
    // through the event loop, events are processed until quitting or until kTestWaitMs runs out.
    LWindow::FindWindowByID(2000)->AttemptClose();
    QElapsedTimer elapsed;
    elapsed.start();
    while (!app->IsQuitting() && elapsed.elapsed() < kTestWaitMs) QCoreApplication::processEvents();
    EXPECT_TRUE(app->IsQuitting());
}

TEST_F(CQuorvelTest, EveryLayoutOfTheApplicationLoads) {
    StartUp();  // the start window needs the application's preferences
    // The program's start-up registers the classes of the libraries' layouts.
    RegisterPrintingClasses();
    RegisterExportDialogClasses();
    std::vector<ResIDT> ids = UReanimator::AllLayoutIDs();
    // IDs 501, 600, 602 and 2000 must be among the layouts. CheckAllLayouts returns one message
    // per problem, and each is reported as its own failure.
    for (ResIDT id : {501, 600, 602, 2000}) EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
    for (const std::string& failure : UReanimator::CheckAllLayouts(app.get())) ADD_FAILURE() << failure;
    // The document windows' bar adds the Items, View and Chapter menus.
    for (auto [bar, count] : {std::pair{528, 3}, std::pair{529, 6}}) {
        QMenuBar menus;
        EXPECT_NO_THROW(LMenuBar::Fill(&menus, bar));
        // Menu bar 528 has three top-level menus and menu bar 529 has six.
        EXPECT_EQ(menus.actions().size(), count);
    }
}

// What a screen reader meets in every window and dialog of the program: each control has the
// role of a control, a name of its own among its siblings and an action.
TEST_F(CQuorvelTest, EveryWindowAndDialogIsUsableWithAScreenReader) {
    StartUp();
    RegisterPrintingClasses();
    RegisterExportDialogClasses();
    for (ResIDT id : UReanimator::AllLayoutIDs()) {
        std::unique_ptr<LPane> pane(UReanimator::ReadLayout(id, app.get()));
        // Layouts that build no widget have nothing for a screen reader to meet and are skipped.
        if (pane->GetWidget() == nullptr) continue;
        for (const std::string& fault : accessibility_test::Faults(pane.get(), pane->GetWidget()))
            ADD_FAILURE() << "layout " << id << ": " << fault;
    }
}

}  // namespace
