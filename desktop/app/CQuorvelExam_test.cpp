#include "desktop/app/CQuorvelExam.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "common/files/FileDialogs.h"
#include "common/model/qf6_BasicRecord.h"
#include "common/model/qf6_File.h"
#include "desktop/app/CPreferences.h"
#include "desktop/app/CQuorvel.h"
#include "desktop/app/CQuorvelRecordEditor.h"
#include "desktop/app/app_test_util.h"
#include "desktop/app/dialog_test_util.h"
#include "desktop/app/document_test_util.h"
#include "desktop/items/ExamPrintHooks.h"
#include "desktop/printing/CPrintPreview.h"
#include "desktop/printing/PrintingHooks.h"
#include "platform/base/test_user_util.h"
#include "platform/base/wait_test_util.h"
#include "platform/gui/LControl.h"
#include "platform/gui/LMenuBar.h"
#include "platform/gui/ULaunchURL.h"

namespace fs = std::filesystem;

namespace {

class ExamDocumentTest : public ::testing::Test {
protected:
    ExamDocumentTest() {
        SetFileDialogs(&dialogs);
        app = std::make_unique<CQuorvel>();
        app->SetOpenDialogAtStart(false);
        app->StartUp();
        folder = home.Path() + "/Exams";
        fs::create_directories(folder);
        dialogs.saveFolder = folder;
    }
    ~ExamDocumentTest() override {
        app.reset();
        SetFileDialogs(nullptr);
    }
    CQuorvelExam* NewExam() { return dynamic_cast<CQuorvelExam*>(app->NewExam(false)); }

    TempHome home;
    FakeDialogs dialogs;
    std::unique_ptr<CQuorvel> app;
    std::string folder;
};

TEST_F(ExamDocumentTest, ANewExamHoldsTheStandardInstructionAndIsNotModified) {
    CQuorvelExam* exam = NewExam();
    q6::qf6_File* file = exam->GetFile(-1);
    ASSERT_EQ(file->GetItemCount(), 1u);
    EXPECT_EQ(file->GetInstruction(1).body.GetText(), CQuorvelExam::kStandardHeader);
    EXPECT_FALSE(exam->IsChapterModified(-1));
    EXPECT_FALSE(exam->CanSave());
    EXPECT_TRUE(exam->CanSaveAs());
    EXPECT_FALSE(exam->CanRevert());

    app->GetPreferences()->SetAddStdInstruction(false);
    EXPECT_EQ(NewExam()->GetFile(-1)->GetItemCount(), 0u);
}

TEST_F(ExamDocumentTest, SavingNamesTheExamAndItsItemsAndReopensTheSame) {
    CQuorvelExam* exam = NewExam();
    // An item without an origin (new instructions take the exam's title as theirs).
    exam->GetFile(-1)->InsertItems(q6::qf6_File::kItemInstruction, 2, 1);
    exam->SetModified(true, true);
    dialogs.saveName = "Quiz.ef";
    ASSERT_TRUE(exam->SaveExam(false));  // no location yet: it asks
    EXPECT_EQ(dialogs.offered.back(), L"Untitled Exam-1.ef");
    ASSERT_TRUE(fs::exists(folder + "/Quiz.ef"));
    EXPECT_TRUE(exam->HasLocation());
    EXPECT_FALSE(exam->IsChapterModified(-1));
    EXPECT_EQ(exam->GetDescriptorText().toStdString().rfind("Quiz", 0), 0u) << exam->GetDescriptorText().toStdString();
    EXPECT_EQ(exam->GetFile(-1)->GetInstruction(2).originFileName, L"Quiz.ef");
    EXPECT_EQ(exam->GetFile(-1)->GetInstruction(1).originFileName, L"Untitled Exam-1");

    // Closed and opened again: the same two instructions, the standard one first.
    exam->ProcessCommand(cmd_Close);
    CFSObject saved;
    ASSERT_EQ(saved.SetPOSIXPath(Wide(folder + "/Quiz.ef")), noErr);
    Boolean wasOpen = true;
    CQuorvelWindow* window = nullptr;
    ASSERT_EQ(app->OpenDocumentFile(saved, false, wasOpen, window), noErr);
    auto* reopened = dynamic_cast<CQuorvelExam*>(window);
    ASSERT_NE(reopened, nullptr);
    EXPECT_FALSE(wasOpen);
    EXPECT_EQ(reopened->GetFile(-1)->GetItemCount(), 2u);
    EXPECT_EQ(reopened->GetFile(-1)->GetInstruction(1).body.GetText(), CQuorvelExam::kStandardHeader);
    EXPECT_TRUE(fs::is_directory(home.Preferences() + "/Recent Exams"));
    EXPECT_FALSE(fs::is_empty(home.Preferences() + "/Recent Exams"));
    // Opening it again brings the same window.
    ASSERT_EQ(app->OpenDocumentFile(saved, false, wasOpen, window), noErr);
    EXPECT_TRUE(wasOpen);
    EXPECT_EQ(window, reopened);
}

TEST_F(ExamDocumentTest, DefaultNamesCancelAndFailedSaves) {
    CQuorvelExam* exam = NewExam();
    exam->NewInstruction(false);
    for (auto [title, offered] : {std::pair{L"Unit 1.ef", L"Unit 1.ef"}, std::pair{L"UNIT.EF", L"UNIT.EF.ef"},
                                  std::pair{L"ef", L"ef.ef"}}) {
        exam->SetTitleText(title);
        EXPECT_FALSE(exam->SaveExam(true));  // cancelled: no alert, nothing changes
        EXPECT_EQ(dialogs.offered.back(), offered);
    }
    EXPECT_TRUE(exam->IsChapterModified(-1));
    EXPECT_FALSE(exam->HasLocation());

    // A folder that is not there: the saving alert with the path and the code.
    dialogs.saveFolder = folder + "/missing";
    dialogs.saveName = "Lost.ef";
    DialogAnswer answer(180, 900);
    EXPECT_FALSE(exam->SaveExam(true));
    EXPECT_EQ(answer.shown, 1);
    ASSERT_EQ(answer.texts.size(), 2u);
    EXPECT_NE(answer.texts[0].find(L"Lost.ef"), std::wstring::npos);
    EXPECT_EQ(answer.texts[1].back(), L']');
    EXPECT_EQ(exam->GetDescriptorText(), "ef");
    EXPECT_FALSE(exam->HasLocation());
    EXPECT_TRUE(exam->IsChapterModified(-1));
}

// Saving over a file of the same name keeps that file until the new one is whole: a save that
// fails (no temporary file can be made) leaves the teacher's file as it was.
TEST_F(ExamDocumentTest, SavingOverAFileKeepsItWhenTheSaveFails) {
    const std::string old = folder + "/Old.ef";
    std::ofstream(old) << "the teacher's exam";
    std::ofstream(folder + "/not a folder") << "";
    CQuorvelExam* exam = NewExam();
    dialogs.saveName = "Old.ef";
    const char* tmp = std::getenv("TMPDIR");
    const std::string savedTmp = tmp != nullptr ? tmp : "";
    setenv("TMPDIR", (folder + "/not a folder").c_str(), 1);
    DialogAnswer answer(180, 900);
    EXPECT_FALSE(exam->SaveExam(true));
    if (tmp != nullptr)
        setenv("TMPDIR", savedTmp.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_EQ(answer.shown, 1);
    std::ifstream in(old);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the teacher's exam");
}

// Save As to a name another user planted as a link in a shared folder (sticky, anyone may make
// items in it) is refused with the link named in the saving alert; the file it names stays as it
// was, and the exam stays without a place. Through this user's own link there, the exam is saved
// where the link leads.
TEST_F(ExamDocumentTest, SaveAsToALinkAnotherUserPlantedIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's links are made through setpriv, as root";
    for (const std::string& item : {home.Path(), folder}) ASSERT_EQ(::chmod(item.c_str(), 0755), 0);
    const std::string secret = folder + "/secret.ef", shared = folder + "/shared";
    std::ofstream(secret) << "root's own";
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    ASSERT_TRUE(MakeSharedFolder(shared, 0));
    if (!UserCanWriteIn(kOtherTestUser, shared)) GTEST_SKIP() << "a second user cannot reach the folder here";
    ASSERT_TRUE(LinkAsUser(kOtherTestUser, secret, shared + "/Final.ef"));
    ASSERT_EQ(::symlink(secret.c_str(), (shared + "/Mine.ef").c_str()), 0);
    const auto read = [&] {
        std::ifstream in(secret, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    CQuorvelExam* exam = NewExam();
    exam->NewInstruction(false);
    dialogs.saveFolder = shared;
    dialogs.saveName = "Final.ef";
    {
        DialogAnswer answer(180, 900);
        EXPECT_FALSE(exam->SaveExam(true));
        EXPECT_EQ(answer.shown, 1);
        ASSERT_EQ(answer.texts.size(), 2u);
        const std::wstring link = Wide(fs::canonical(shared).string() + "/Final.ef");
        EXPECT_EQ(answer.texts[0], link);
        EXPECT_NE(answer.texts[1].find(L"The link \"" + link +
                                       L"\" was made by another user in a shared folder, and such a link is not "
                                       L"followed."),
                  std::wstring::npos)
            << QString::fromStdWString(answer.texts[1]).toStdString();
    }
    EXPECT_EQ(read(), "root's own");
    EXPECT_FALSE(exam->HasLocation());
    EXPECT_TRUE(exam->IsChapterModified(-1));

    dialogs.saveName = "Mine.ef";
    ASSERT_TRUE(exam->SaveExam(true));
    EXPECT_NE(read(), "root's own");
    EXPECT_TRUE(fs::is_symlink(shared + "/Mine.ef"));
}

TEST_F(ExamDocumentTest, OpeningByTypeAndByContent) {
    // A chapter file opens in an exam window and becomes an exam.
    CQuorvelExam* source = NewExam();
    dialogs.saveName = "Chapter.qf";
    ASSERT_TRUE(source->SaveExam(true));
    source->ProcessCommand(cmd_Close);
    CFSObject chapter;
    ASSERT_EQ(chapter.SetPOSIXPath(Wide(folder + "/Chapter.qf")), noErr);
    chapter.SetTypeAndCreator(MakeOSType("Zar6"), MakeOSType("Ex6C"));
    Boolean wasOpen = false;
    CQuorvelWindow* window = nullptr;
    ASSERT_EQ(app->OpenDocumentFile(chapter, false, wasOpen, window), noErr);
    OSType creator = 0, type = 0;
    chapter.GetTypeAndCreator(&creator, &type);
    EXPECT_EQ(type, MakeOSType("Ex6E"));

    // Anything else, whatever its name says: the opening alert names the file and says what
    // it is not.
    for (const char* name : {"notes.txt", "Garbage.ef", "Garbage.qf", "Garbage.qb", "Empty.ef"}) {
        std::ofstream(folder + "/" + name) << (name[0] == 'E' ? "" : "\x93garbage, not a question file\x01");
        CFSObject junk;
        ASSERT_EQ(junk.SetPOSIXPath(Wide(folder + "/" + name)), noErr);
        DialogAnswer answer(181, 900);
        EXPECT_NE(app->OpenDocumentFile(junk, false, wasOpen, window), noErr) << name;
        EXPECT_EQ(window, nullptr);
        ASSERT_EQ(answer.texts.size(), 2u) << name;
        EXPECT_EQ(answer.texts[1], L"\"" + Wide(name) + L"\" is not an exam, question bank or question file. [-1]");
    }
}

// An exam cut short (a copy broken off, a full disk) is refused with an alert that names it
// and says it is damaged, not where the reader stopped.
TEST_F(ExamDocumentTest, ACutExamIsReportedAsDamagedByName) {
    CQuorvelExam* source = NewExam();
    source->NewInstruction(false);
    dialogs.saveName = "Whole.ef";
    ASSERT_TRUE(source->SaveExam(true));
    source->ProcessCommand(cmd_Close);
    std::ifstream in(folder + "/Whole.ef", std::ios::binary);
    const std::string whole(std::istreambuf_iterator<char>(in), {});
    ASSERT_GT(whole.size(), 200u);
    for (size_t keep : {size_t(100), size_t(160), whole.size() / 2, whole.size() - 1}) {
        std::ofstream(folder + "/Cut.ef", std::ios::binary | std::ios::trunc) << whole.substr(0, keep);
        CFSObject cut;
        ASSERT_EQ(cut.SetPOSIXPath(Wide(folder + "/Cut.ef")), noErr);
        Boolean wasOpen = false;
        CQuorvelWindow* window = nullptr;
        DialogAnswer answer(181, 900);
        EXPECT_NE(app->OpenDocumentFile(cut, false, wasOpen, window), noErr) << keep;
        EXPECT_EQ(window, nullptr);
        ASSERT_EQ(answer.texts.size(), 2u) << keep;
        EXPECT_EQ(answer.texts[1].rfind(L"\"Cut.ef\" is damaged and cannot be read. [", 0), 0u)
            << QString::fromStdWString(answer.texts[1]).toStdString();
    }
}

TEST_F(ExamDocumentTest, RevertReloadsAndAFailedRevertKeepsTheExam) {
    CQuorvelExam* exam = NewExam();
    dialogs.saveName = "Revert.ef";
    ASSERT_TRUE(exam->SaveExam(true));
    exam->NewInstruction(false);
    EXPECT_TRUE(exam->CanRevert());
    ASSERT_NE(exam->OpenRecordEditor(1), nullptr);  // the new instruction
    {
        DialogAnswer confirm(CQuorvelExam::kRevertLayout, 900);
        exam->RevertExam();
    }
    EXPECT_EQ(exam->GetFile(-1)->GetItemCount(), 1u);
    EXPECT_EQ(exam->GetItemRowCount(), 1);
    // The editor shows the last row that is left.
    ASSERT_NE(exam->GetRecordEditor(), nullptr);
    EXPECT_EQ(exam->GetRecordEditor()->GetRow(), 0);
    exam->CloseEditor();
    EXPECT_FALSE(exam->IsChapterModified(-1));

    exam->NewInstruction(false);
    fs::remove(folder + "/Revert.ef");
    DialogAnswer confirm(CQuorvelExam::kRevertLayout, 900);
    DialogAnswer alert(181, 900);
    exam->RevertExam();
    EXPECT_EQ(alert.shown, 1);
    EXPECT_EQ(exam->GetFile(-1)->GetItemCount(), 2u);  // what was shown stays
}

TEST_F(ExamDocumentTest, AModifiedExamAsksBeforeItCloses) {
    app->GetPreferences()->SetAutoSaveExam(true);
    CQuorvelExam* exam = NewExam();
    exam->NewInstruction(false);
    {
        DialogAnswer cancel(137, 901);  // no location: autosave cannot help, so it asks
        exam->ProcessCommand(cmd_Close);
        EXPECT_EQ(cancel.shown, 1);
        ASSERT_EQ(cancel.texts.size(), 1u);
        EXPECT_NE(cancel.texts[0].find(L"\"Untitled Exam-1\""), std::wstring::npos);
    }
    EXPECT_EQ(app->CountExamWindows(), 1);
    DialogAnswer dontSave(137, 3404);
    exam->ProcessCommand(cmd_Close);
    EXPECT_EQ(app->CountExamWindows(), 0);
}

// The real printing commands for a test, and the hooks as they were afterwards.
class RealPrinting {
public:
    RealPrinting() : mSaved(GetExamPrintHooks()) {
        RegisterPrintingClasses();
        InstallPrintingHooks();
    }
    ~RealPrinting() { GetExamPrintHooks() = mSaved; }

private:
    ExamPrintHooks mSaved;
};

// The exam format is the exam's: a change there makes Close ask, and the title shows it as it
// shows every other change.
TEST_F(ExamDocumentTest, AFormatChangeMarksTheTitle) {
    RealPrinting printing;
    CQuorvelExam* exam = NewExam();
    QWidget* window = exam->GetContentWidget()->window();
    ASSERT_FALSE(window->isWindowModified());
    RunWithSteps({[] { Click(9100, 4943); }, [] { Click(9100, msg_OK); }},
                 [&] { exam->ProcessCommand(cmd_PageSetup); });
    EXPECT_TRUE(exam->IsChapterModified(-1));
    EXPECT_TRUE(window->isWindowModified());
}

// The preview carries the application's menu bar: Quit, New and the other commands that need
// no document reach it, and its keys work there.
TEST_F(ExamDocumentTest, ThePreviewTakesTheApplicationsCommands) {
    RealPrinting printing;
    auto openPreview = [this]() -> CPrintPreview* {
        CQuorvelExam* exam = NewExam();
        exam->ProcessCommand(cmd_PrintPreview);
        for (LWindow* window : LWindow::GetWindowList())
            if (auto* preview = dynamic_cast<CPrintPreview*>(window)) return preview;
        return nullptr;
    };
    CPrintPreview* preview = openPreview();
    ASSERT_NE(preview, nullptr);
    QMenuBar* bar = preview->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    LMenuBar::UpdateCommandStatus(bar);
    for (CommandT command : {cmd_Quit, cmd_New, cmd_Open, cmd_Close, cmd_Print}) {
        QAction* item = LMenuBar::FindCommandAction(bar, command);
        ASSERT_NE(item, nullptr) << command;
        EXPECT_TRUE(item->isEnabled()) << command;
    }
    EXPECT_FALSE(LMenuBar::FindCommandAction(bar, cmd_Save)->isEnabled());

    auto press = [](CPrintPreview* preview, Qt::Key key) {
        QWidget* window = preview->GetContentWidget()->window();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, kTestWaitMs));
        QTest::keyClick(window, key, Qt::ControlModifier);
    };
    press(preview, Qt::Key_W);
    for (LWindow* window : LWindow::GetWindowList()) EXPECT_EQ(dynamic_cast<CPrintPreview*>(window), nullptr);
    EXPECT_TRUE(app->GetExamWindow(0)->IsVisible());

    preview = openPreview();
    ASSERT_NE(preview, nullptr);
    press(preview, Qt::Key_Q);
    QElapsedTimer elapsed;
    elapsed.start();
    while (!app->IsQuitting() && elapsed.elapsed() < kTestWaitMs) QCoreApplication::processEvents();
    EXPECT_TRUE(app->IsQuitting());
}

// A read-only exam is never written over: it offers no sorting, and closing it with changes
// (also with automatic saving on) asks, and Save goes to a new file.
TEST_F(ExamDocumentTest, AReadOnlyExamClosesThroughSaveAsOrWithoutSaving) {
    app->GetPreferences()->SetAutoSaveExam(true);
    CQuorvelExam* exam = NewExam();
    dialogs.saveName = "Locked.ef";
    ASSERT_TRUE(exam->SaveExam(false));
    exam->GetFile(-1)->readOnly = true;
    Boolean enabled = true, usesMark = false;
    UInt16 mark = 0;
    Str255 name = {0};
    exam->FindCommandStatus(cmd_SortExam, enabled, usesMark, mark, name);
    EXPECT_FALSE(enabled);
    EXPECT_FALSE(exam->CanSave());
    exam->GetFile(-1)->modified = true;
    {
        DialogAnswer save(137, 900);
        dialogs.saveName = "Copy.ef";
        exam->ProcessCommand(cmd_Close);
        EXPECT_EQ(save.shown, 1);
    }
    EXPECT_EQ(app->CountExamWindows(), 0);
    EXPECT_TRUE(fs::exists(folder + "/Copy.ef"));

    exam = NewExam();
    dialogs.saveName = "Locked2.ef";
    ASSERT_TRUE(exam->SaveExam(false));
    exam->GetFile(-1)->readOnly = true;
    exam->GetFile(-1)->modified = true;
    DialogAnswer dontSave(137, 3404);
    exam->ProcessCommand(cmd_Close);
    EXPECT_EQ(dontSave.shown, 1);
    EXPECT_EQ(app->CountExamWindows(), 0);
}

}  // namespace

namespace {

TEST_F(ExamDocumentTest, HelpCommandsOpenPagesOfTheLocalHelp) {
    std::vector<QString> opened;
    URLOpener previous = SetURLOpener([&](const QString& url) {
        opened.push_back(url);
        return true;
    });
    app->ProcessCommand(cmd_HelpContents);
    app->ProcessCommand(cmd_GettingStarted);
    OpenHelpFile("a b/c?.htm");
    SetURLOpener(previous);
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_TRUE(opened[0].endsWith("/Resources/Help%20Files/Quorvel%20Help.htm")) << opened[0].toStdString();
    EXPECT_TRUE(opened[1].endsWith("/Help%20Files/QuorvelMacUser/Content/Getting%20Started.htm"));
    EXPECT_TRUE(opened[2].endsWith("/Content/a%20b/c%3F.htm")) << opened[2].toStdString();
}

}  // namespace
