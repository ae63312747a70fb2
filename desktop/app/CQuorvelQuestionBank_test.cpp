#include "desktop/app/CQuorvelQuestionBank.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QPointer>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <tuple>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/files/DocumentLock.h"
#include "common/files/TestScratchFolder.h"
#include "common/files/testing/CaseFoldingView.h"
#include "common/model/model_test_util.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_Question.h"
#include "desktop/app/COpenDialog.h"
#include "desktop/app/CPreferences.h"
#include "desktop/app/CQuorvel.h"
#include "desktop/app/CQuorvelDBTable.h"
#include "desktop/app/CQuorvelExam.h"
#include "desktop/app/CQuorvelRecordEditor.h"
#include "desktop/app/CQuorvelWindowExport.h"
#include "desktop/app/app_test_util.h"
#include "desktop/app/document_test_util.h"
#include "desktop/app/transfer_test_util.h"
#include "desktop/exportrun/CExportJob.h"
#include "desktop/exportrun/ExportServices.h"
#include "desktop/items/ExamPrintHooks.h"
#include "platform/base/test_flush_util.h"
#include "platform/base/test_listing_util.h"
#include "platform/base/wait_test_util.h"
#include "platform/gui/LPeriodical.h"
#include "platform/gui/controls/LDataBrowserImp.h"

namespace fs = std::filesystem;

namespace {

q6::qf6_BankDescriptor& Descriptor(CQuorvelWindow* window) { return window->GetBankDescriptor(); }

// Every file of the folder with its bytes (an open bank's lock file aside).
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file() && !CDocumentLock::IsLockFileName(entry.path().filename().string()))
            files[entry.path().filename().string()] = ReadAll(entry.path().string());
    return files;
}

// A file that was written again is a new file: saves replace files by renaming.
ino_t Inode(const std::string& path) {
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// A chapter as the new-chapter command makes one, with questions (the file name the name's
// unless given).
void AddChapter(CQuorvelWindow* bank, const std::wstring& name, int questions,
                const std::wstring& fileName = std::wstring()) {
    q6::qf6_BankDescriptor& descriptor = Descriptor(bank);
    CountedPtr<q6::qf6_File> file;
    if (questions > 0) file->InsertItems(q6::qf6_File::kItemQuestion, 1, UInt32(questions));
    for (int i = 1; i <= questions; ++i) file->GetQuestion(UInt32(i)).title = name + L" " + std::to_wstring(i);
    file->SetSource(descriptor.identifier);
    file->fileInfo.SetName(name, false);
    descriptor.AddFile(name, fileName.empty() ? name + L".qf" : fileName);
    bank->AppendFileEntry(file);
    bank->SetModified(true, true);
}

// Noise over the item order and the record tables of a question file, its header and what a
// file opens with (fields, index, information) left whole.
void DamageTables(const std::string& path) {
    std::string bytes = ReadAll(path);
    auto word = [&bytes](size_t at) {
        uint32_t value = 0;
        for (int i = 3; i >= 0; --i) value = (value << 8) | uint8_t(bytes.at(at + size_t(i)));
        return size_t(value);
    };
    const size_t from = word(20);  // the item order
    const size_t to = word(48) > 0 ? word(52) : word(56);  // the field table, else the type index
    ASSERT_LT(from, to);
    for (size_t i = from; i < to; ++i) bytes[i] = char((i * 7919 + 13) % 251);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

using q6_test::kInstructionTable;
using q6_test::kQuestionTable;
using q6_test::kReferenceTable;

using q6_test::body_frame_offset;
using q6_test::damage_record_body;
using q6_test::word_at_offset;

// The body frame as the file holds it.
std::string BodyFrame(const std::string& path, size_t table, size_t index) {
    const std::string bytes = ReadAll(path);
    const size_t body = body_frame_offset(bytes, table, index);
    return bytes.substr(body, 8 + word_at_offset(bytes, body + 4));
}

// 64 bytes of 0xFF over the start of the question's body, its head and every table left whole.
void DamageBody(const std::string& path, size_t question) {
    std::string bytes = ReadAll(path);
    const size_t body = body_frame_offset(bytes, kQuestionTable, question);
    ASSERT_GE(word_at_offset(bytes, body + 4), 64u) << "a body too small to damage inside";
    std::fill_n(bytes.begin() + std::ptrdiff_t(body + 8), 64, char(0xFF));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

CFSObject Location(const std::string& path) {
    CFSObject file;
    EXPECT_EQ(file.SetPOSIXPath(Wide(path)), noErr);
    return file;
}

// The item row that shows the record.
SInt32 RowOf(CQuorvelWindow* window, const q6::DamagedBody& record) {
    for (SInt32 row = 0; row < window->GetItemRowCount(); ++row)
        if (window->RowRecord(row) == record) return row;
    return -1;
}

// Answers every alert of the save and open layouts with its first button and notes its texts;
// any other modal window up for a minute is counted and sent Escape, so that a test fails rather
// than hangs on it.
class EveryAlertAnswered {
public:
    EveryAlertAnswered() {
        QObject::connect(&mTimer, &QTimer::timeout, [this] {
            for (ResIDT layout : {ResIDT(180), ResIDT(181), ResIDT(501)}) {
                LWindow* alert = LWindow::FindWindowByID(layout);
                if (alert == nullptr || !alert->IsVisible()) continue;
                for (PaneIDT text : {3406, 3})
                    if (LPane* pane = alert->FindPaneByID(text)) texts.push_back(pane->GetWideDescriptor());
                if (auto* ok = dynamic_cast<LControl*>(alert->FindPaneByID(msg_OK))) ok->SimulateHotSpotClick();
                mWaited = 0;
                return;
            }
            QWidget* other = QApplication::activeModalWidget();
            if (other == nullptr || LWindow::FindWindowByID(140) != nullptr) {
                mWaited = 0;
            } else if (++mWaited == kTestWaitMs / kTickMs) {
                ++unanswered;
                QTest::keyClick(other, Qt::Key_Escape);
                mWaited = 0;
            }
        });
        mTimer.start(kTickMs);
    }
    std::vector<std::wstring> texts;
    int unanswered = 0;

private:
    static constexpr int kTickMs = 10;
    QTimer mTimer;
    int mWaited = 0;
};

class BankDocumentTest : public ::testing::Test {
protected:
    BankDocumentTest() {
        SetFileDialogs(&dialogs);
        app = std::make_unique<CQuorvel>();
        app->SetOpenDialogAtStart(false);
        app->StartUp();
        folder = home.Path() + "/Bank";
        fs::create_directories(folder);
        dialogs.saveFolder = folder;
        // A window stays open: closing the last one would quit.
        app->NewExam(false);
    }
    ~BankDocumentTest() override {
        app.reset();
        SetFileDialogs(nullptr);
    }

    std::string DescriptorPath() const { return folder + "/QuestionBank.qb"; }

    // The bank opened again, which must say nothing.
    CQuorvelQuestionBank* OpenQuietly() {
        DialogAnswer opening(181, 900);
        CQuorvelQuestionBank* bank = Open(DescriptorPath());
        EXPECT_EQ(opening.shown, 0);
        return bank;
    }

    // A chapter file opened with File > Open: an exam window.
    CQuorvelExam* OpenExam(const std::string& path) {
        CFSObject file;
        Boolean wasOpen = false;
        CQuorvelWindow* window = nullptr;
        if (file.SetPOSIXPath(Wide(path)) != noErr || app->OpenDocumentFile(file, false, wasOpen, window) != noErr)
            return nullptr;
        return dynamic_cast<CQuorvelExam*>(window);
    }

    CQuorvelQuestionBank* Open(const std::string& path, Boolean* outWasOpen = nullptr) {
        CFSObject file;
        if (file.SetPOSIXPath(Wide(path)) != noErr) return nullptr;
        Boolean wasOpen = false;
        CQuorvelWindow* window = nullptr;
        if (app->OpenDocumentFile(file, false, wasOpen, window) != noErr) return nullptr;
        if (outWasOpen != nullptr) *outWasOpen = wasOpen;
        return dynamic_cast<CQuorvelQuestionBank*>(window);
    }

    // A bank in the folder, written by a bank window and closed: chapters with that many
    // questions each (in files named after them unless named).
    struct Chapter {
        std::wstring name;
        int questions;
        std::wstring fileName = {};
    };
    void MakeBank(const std::vector<Chapter>& chapters) {
        auto* bank = dynamic_cast<CQuorvelQuestionBank*>(LWindow::CreateWindow(CQuorvelQuestionBank::kLayoutID, app.get()));
        ASSERT_NE(bank, nullptr);
        CFSObject file;
        ASSERT_EQ(file.SetPOSIXPath(Wide(DescriptorPath())), noErr);
        ASSERT_EQ(bank->CreateBankDescriptorFile(file), 0);
        std::wstring message;
        ASSERT_EQ(bank->LoadBank(file, message), 0);
        for (const Chapter& chapter : chapters) AddChapter(bank, chapter.name, chapter.questions, chapter.fileName);
        ASSERT_TRUE(bank->SaveBank());
        bank->ProcessCommand(cmd_Close);
        ASSERT_EQ(app->CountBankWindows(), 0);
    }

    size_t RecentBanks() const {
        fs::path recent = home.Preferences() + "/Recent Banks";
        return fs::exists(recent) ? size_t(std::distance(fs::directory_iterator(recent), fs::directory_iterator()))
                                  : 0;
    }

    TempHome home;
    FakeDialogs dialogs;
    std::unique_ptr<CQuorvel> app;
    std::string folder;
};

TEST_F(BankDocumentTest, ANewBankIsSavedClosedAndOpenedAgainAsItWasWritten) {
    DialogAnswer alerts(181, 900);
    dialogs.saveName = "Algebra.qb";
    app->ProcessCommand(cmd_NewQuestionBank);
    EXPECT_EQ(dialogs.offered.back(), L"QuestionBank.qb");
    ASSERT_EQ(app->CountBankWindows(), 1);
    CQuorvelQuestionBank* bank = Open(folder + "/Algebra.qb");
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->GetDescriptorText(), "Question Bank: Algebra");
    const std::string written = ReadAll(folder + "/Algebra.qb");
    EXPECT_NE(written.find("<UID>Macintosh does not create UID</UID>"), std::string::npos) << written;
    EXPECT_NE(written.find("<DESC>Algebra</DESC>"), std::string::npos) << written;
    EXPECT_EQ(RecentBanks(), 1u);

    // The new bank comes with its first chapter, which is renamed and filled.
    ASSERT_EQ(Descriptor(bank).entries.high, 1u);
    EXPECT_EQ(bank->GetChapterName(1), L"New Chapter 1");
    ASSERT_EQ(bank->RenameChapter(0, L"Linear Equations"), noErr);
    // What the window says of its current chapter (Copy Random's source line) follows the rename.
    EXPECT_EQ(bank->GetFileTitle(-1), L"Linear Equations");
    q6::qf6_File* chapter = bank->GetFile(0);
    chapter->InsertItems(q6::qf6_File::kItemQuestion, 1, 3);
    for (UInt32 i = 1; i <= 3; ++i) chapter->GetQuestion(i).title = L"Linear Equations " + std::to_wstring(i);
    AddChapter(bank, L"Quadratics", 1);
    EXPECT_TRUE(bank->CanSave());
    EXPECT_FALSE(bank->CanSaveAs());
    ASSERT_TRUE(bank->SaveBank());
    EXPECT_FALSE(bank->CanSave());
    EXPECT_EQ(Snapshot(folder).size(), 3u);
    EXPECT_TRUE(fs::exists(folder + "/Linear Equations.qf"));
    EXPECT_TRUE(fs::exists(folder + "/Quadratics.qf"));
    const auto saved = Snapshot(folder);
    bank->ProcessCommand(cmd_Close);
    EXPECT_EQ(app->CountBankWindows(), 0);

    // File > Open.
    dialogs.openPath = folder + "/Algebra.qb";
    app->ProcessCommand(cmd_Open);
    ASSERT_EQ(app->CountBankWindows(), 1);
    bank = Open(folder + "/Algebra.qb");
    ASSERT_NE(bank, nullptr);
    ASSERT_EQ(Descriptor(bank).entries.high, 2u);
    EXPECT_EQ(bank->GetChapterName(1), L"Linear Equations");
    EXPECT_EQ(bank->GetChapterName(2), L"Quadratics");
    ASSERT_NE(bank->GetFile(0), nullptr);
    EXPECT_EQ(bank->GetFile(0)->GetQuestionCount(), 3u);
    EXPECT_EQ(bank->GetFile(0)->GetQuestion(2).title, L"Linear Equations 2");
    EXPECT_EQ(bank->GetItemRowCount(), 3);
    // The first chapter is shown.
    EXPECT_EQ(bank->GetSelectedChapterIndex(), 0);
    EXPECT_EQ(bank->GetCurrentFile(), bank->GetFile(0));
    EXPECT_FALSE(bank->CanSave());
    // Opening wrote nothing; saving an unchanged bank writes the same descriptor and no chapter.
    EXPECT_EQ(Snapshot(folder), saved);
    const ino_t unchanged = Inode(folder + "/Linear Equations.qf");
    ASSERT_TRUE(bank->SaveBank());
    EXPECT_EQ(Inode(folder + "/Linear Equations.qf"), unchanged);
    EXPECT_EQ(Snapshot(folder), saved);
    EXPECT_EQ(alerts.shown, 0);
}

// The title of the first question of the question file, as read from disk.
std::wstring FirstTitle(const std::string& path) {
    CFSObject location;
    CountedPtr<q6::qf6_File> file;
    try {
        if (location.SetPOSIXPath(Wide(path)) != noErr) return L"<no path>";
        file->Open(location);
        return file->GetQuestionCount() > 0 ? file->GetQuestion(1).title : L"<no question>";
    } catch (...) {
        return L"<unreadable>";
    }
}

// One file has one writer. A chapter file of an open bank, opened as a document (here by
// another path to it), brings the bank forward on that chapter; a bank opened while an exam
// window has one of its chapters only reads that chapter; Save As does not take a file that
// another window writes.
TEST_F(BankDocumentTest, AFileOpenInOneWindowIsWrittenByNoOther) {
    MakeBank({{L"Rivers", 2}, {L"Lakes", 1}});
    CQuorvelQuestionBank* bank = Open(DescriptorPath());
    ASSERT_NE(bank, nullptr);
    fs::create_directory_symlink(folder, home.Path() + "/Link");
    CFSObject lakes;
    ASSERT_EQ(lakes.SetPOSIXPath(Wide(home.Path() + "/Link/Lakes.qf")), noErr);
    const SInt32 exams = app->CountExamWindows();
    Boolean wasOpen = false;
    CQuorvelWindow* window = nullptr;
    ASSERT_EQ(app->OpenDocumentFile(lakes, false, wasOpen, window), noErr);
    EXPECT_TRUE(wasOpen);
    EXPECT_EQ(window, bank);
    EXPECT_EQ(bank->GetSelectedChapterIndex(), 1);
    EXPECT_EQ(bank->GetCurrentFile(), bank->GetFile(1));
    EXPECT_EQ(app->CountExamWindows(), exams);
    bank->ProcessCommand(cmd_Close);

    // The chapter open as an exam first: the bank opened after it reads it only, and says so.
    ASSERT_EQ(app->OpenDocumentFile(lakes, false, wasOpen, window), noErr);
    auto* exam = dynamic_cast<CQuorvelExam*>(window);
    ASSERT_NE(exam, nullptr);
    {
        DialogAnswer told(501, 900);
        bank = Open(DescriptorPath());
        ASSERT_NE(bank, nullptr);
        EXPECT_EQ(told.shown, 1);
    }
    EXPECT_TRUE(bank->IsFileReadOnly(1));
    EXPECT_FALSE(bank->IsFileReadOnly(0));
    exam->GetFile(-1)->GetQuestion(1).title = L"Lakes, edited as an exam";
    exam->SetModified(true, true);
    ASSERT_TRUE(exam->SaveExam(false));
    bank->GetFile(0)->GetQuestion(1).title = L"Rivers, edited in the bank";
    bank->GetFile(0)->modified = true;
    bank->GetFile(1)->modified = true;  // even so: a read-only chapter is not written
    ASSERT_TRUE(bank->SaveBank());
    EXPECT_EQ(FirstTitle(folder + "/Lakes.qf"), L"Lakes, edited as an exam");
    EXPECT_EQ(FirstTitle(folder + "/Rivers.qf"), L"Rivers, edited in the bank");

    // Save As over a file another window writes is refused, the file left as it was.
    const std::string rivers = ReadAll(folder + "/Rivers.qf");
    CQuorvelExam* other = dynamic_cast<CQuorvelExam*>(app->NewExam(false));
    ASSERT_NE(other, nullptr);
    dialogs.saveFolder = folder;
    dialogs.saveName = "Rivers.qf";
    DialogAnswer refused(180, 900);
    EXPECT_FALSE(other->SaveExam(true));
    EXPECT_EQ(refused.shown, 1);
    ASSERT_EQ(refused.texts.size(), 2u);
    EXPECT_NE(refused.texts[1].find(L"open in another window"), std::wstring::npos) << refused.texts[1];
    EXPECT_EQ(ReadAll(folder + "/Rivers.qf"), rivers);

    // A chapter removed from the bank keeps its file while an exam window has it open, and the
    // save says so.
    bank->RemoveFileEntry(1, true);
    bank->RebuildChapterList(false);
    bank->SetModified(true, true);
    DialogAnswer kept(501, 900);
    ASSERT_TRUE(bank->SaveBank());
    ASSERT_EQ(kept.shown, 1);
    EXPECT_NE(kept.texts.back().find(L"\"Lakes.qf\", as it is open in the window"), std::wstring::npos)
        << kept.texts.back();
    EXPECT_EQ(FirstTitle(folder + "/Lakes.qf"), L"Lakes, edited as an exam");
}

TEST_F(BankDocumentTest, CancellingOrFailingANewBankLeavesNoWindow) {
    DialogAnswer alerts(181, 900);
    EXPECT_FALSE(app->NewQuestionBank());  // cancelled: nothing at all
    EXPECT_EQ(alerts.shown, 0);
    dialogs.saveFolder = folder + "/missing";
    dialogs.saveName = "QuestionBank.qb";
    EXPECT_FALSE(app->NewQuestionBank());
    EXPECT_EQ(alerts.shown, 1);
    ASSERT_EQ(alerts.texts.size(), 2u);
    EXPECT_NE(alerts.texts[0].find(L"/missing/QuestionBank.qb"), std::wstring::npos);
    EXPECT_EQ(alerts.texts[1].rfind(L" [", 0), 0u);  // the writer's failure comes without a message
    EXPECT_EQ(app->CountBankWindows(), 0);
}

TEST_F(BankDocumentTest, BanksOpenByTypeAndByContent) {
    MakeBank({{L"Unit 1", 2}});
    DialogAnswer alerts(181, 900);
    // No type, but a bank descriptor inside.
    fs::copy_file(DescriptorPath(), folder + "/Bank descriptor");
    fs::remove(DescriptorPath());
    const size_t recent = RecentBanks();
    Boolean wasOpen = true;
    CQuorvelQuestionBank* bank = Open(folder + "/Bank descriptor", &wasOpen);
    ASSERT_NE(bank, nullptr);
    EXPECT_FALSE(wasOpen);
    EXPECT_EQ(bank->GetFile(0)->GetQuestionCount(), 2u);
    EXPECT_EQ(RecentBanks(), recent + 1);

    // Open already: its window, nothing loaded again, no recent entry.
    bank->GetFile(0)->modified = true;
    EXPECT_EQ(Open(folder + "/Bank descriptor", &wasOpen), bank);
    EXPECT_TRUE(wasOpen);
    EXPECT_TRUE(bank->GetFile(0)->modified);
    EXPECT_EQ(RecentBanks(), recent + 1);
    EXPECT_EQ(app->CountBankWindows(), 1);

    // XML of another kind is no bank.
    std::ofstream(folder + "/other.xml") << "<OTHER/>";
    EXPECT_EQ(Open(folder + "/other.xml"), nullptr);
    ASSERT_EQ(alerts.texts.size(), 2u);
    EXPECT_EQ(alerts.texts[1], L"\"other.xml\" is not an exam, question bank or question file. [-1]");
    EXPECT_FALSE(CQuorvelQuestionBank::IsQuestionBankFile(CFSObject()));
}

TEST_F(BankDocumentTest, TheStartWindowOpensARecentBankWithANewExam) {
    MakeBank({{L"Unit 1", 2}});  // saving made it a recent bank
    app->GetPreferences()->SetOpenNewExamOnOpenQB(false);  // the box on
    app->ProcessCommand(cmd_ShowOpenDialog);
    auto* dialog = dynamic_cast<COpenDialog*>(LWindow::FindWindowByID(COpenDialog::kLayoutID));
    ASSERT_NE(dialog, nullptr);
    std::vector<LDataBrowserItem*> rows;
    dialog->GetList()->GetBrowserControl()->CollectItems(dialog->GetContainer(COpenItem::kQuestionBanks)->GetItemID(),
                                                         false, rows);
    ASSERT_EQ(rows.size(), 1u);
    dialog->GetList()->SelectItem(rows[0]);
    const SInt32 exams = app->CountExamWindows();
    dialog->OpenSelection();
    EXPECT_EQ(app->CountBankWindows(), 1);
    EXPECT_EQ(app->CountExamWindows(), exams + 1);
    CQuorvelQuestionBank* bank = Open(DescriptorPath());
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->GetItemRowCount(), 2);
}

TEST_F(BankDocumentTest, ChaptersThatCannotBeLoadedAreReportedOnceAndStayEmpty) {
    MakeBank({});
    DialogAnswer alerts(181, 900);
    CQuorvelQuestionBank* bank = Open(DescriptorPath());
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->GetChapterList()->CountRows(), 0);
    EXPECT_EQ(LWindow::FindWindowByID(140), nullptr);  // the progress dialog has gone
    bank->ProcessCommand(cmd_Close);

    MakeBank({{L"Unit 1", 2}});
    fs::copy_file(folder + "/Unit 1.qf", home.Path() + "/Outside.qf");
    // Entries as a damaged or crafted descriptor could give them.
    auto* crafted = dynamic_cast<CQuorvelQuestionBank*>(LWindow::CreateWindow(CQuorvelQuestionBank::kLayoutID, app.get()));
    ASSERT_NE(crafted, nullptr);
    CFSObject descriptor;
    ASSERT_EQ(descriptor.SetPOSIXPath(Wide(DescriptorPath())), noErr);
    crafted->SetDescriptorLocation(descriptor);
    Descriptor(crafted).AddFile(L"Unit 1", L"Unit 1.qf");
    Descriptor(crafted).AddFile(L"Escape", L"../Outside.qf");
    Descriptor(crafted).AddFile(L"Missing", L"Missing.qf");
    Descriptor(crafted).AddFile(L"Broken", L"Broken.qf");
    std::ofstream(folder + "/Broken.qf") << "no question file";
    crafted->LoadChapterFiles();
    EXPECT_EQ(alerts.shown, 3);
    ASSERT_EQ(alerts.texts.size(), 6u);
    EXPECT_EQ(alerts.texts[1], L"Could not find the Question File. [-43]");
    EXPECT_NE(alerts.texts[2].find(L"/Bank/Missing.qf"), std::wstring::npos);
    EXPECT_EQ(alerts.texts[3], L"Could not find the Question File. [-43]");
    EXPECT_NE(alerts.texts[4].find(L"/Bank/Broken.qf"), std::wstring::npos);
    EXPECT_EQ(alerts.texts[5].find(L"Could not find the Question File."), std::wstring::npos);
    ASSERT_NE(crafted->GetFile(3), nullptr);
    EXPECT_TRUE(crafted->GetFile(0)->IsFileOpen());
    for (SInt32 i : {1, 2, 3}) {
        EXPECT_FALSE(crafted->GetFile(i)->IsFileOpen()) << i;
        EXPECT_EQ(crafted->GetFile(i)->GetItemCount(), 0u) << i;
    }

    // Exporting every chapter stops at the first that could not be read, before anything is
    // written: an empty chapter is no export of it.
    struct Answers : CExportDialogSequence {
        explicit Answers(CExportJob& j) : job(j) {}
        int RunFormatDialog() override {
            job.settings.format.SetCode(qrv_conv::kTargetANGEL);
            return 0;
        }
        // OK once; after the alert the dialogs come again, and the teacher cancels.
        int RunOptionsDialog() override {
            job.settings.source.sourceChoice = CExportSettingsSource::kAllChapters;
            return shown++ == 0 ? 0 : userCanceledErr;
        }
        CExportJob& job;
        int shown = 0;
    };
    const CExportServices saved = ExportServices();
    std::vector<std::wstring> errors;
    ExportServices().showErrorAlert = [&errors](const std::wstring& text) { errors.push_back(text); };
    ExportServices().makeDialogs = [](CExportJob& job) { return std::make_unique<Answers>(job); };
    dialogs.saveName = "Bank.zip";
    RunWindowExport(*crafted);
    ExportServices() = saved;
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(L"The question file of \"Escape\" is not open."), std::wstring::npos);
    EXPECT_FALSE(fs::exists(folder + "/Bank.zip"));
    crafted->DoClose();
}

// An export never replaces what a window holds: not the open bank's folder, its descriptor or
// a chapter file. It says so, as Save As does, and every file stays.
TEST_F(BankDocumentTest, AnExportDoesNotReplaceTheOpenBanksFolderDescriptorOrChapter) {
    MakeBank({{L"Unit 1", 2}, {L"Unit 2", 1}});
    CQuorvelQuestionBank* bank = Open(DescriptorPath());
    ASSERT_NE(bank, nullptr);
    const auto before = Snapshot(folder);
    struct Answers : CExportDialogSequence {
        Answers(CExportJob& j, int c, int k) : job(j), code(c), kind(k) {}
        int RunFormatDialog() override {
            job.settings.format.SetCode(code);
            return 0;
        }
        int RunOptionsDialog() override {
            job.settings.source.sourceChoice = kind;
            job.settings.source.chapterIndex = 0;
            job.settings.destination.destination = CExportSettingsDestination::kFile;
            return shown++ == 0 ? 0 : userCanceledErr;
        }
        CExportJob& job;
        int code, kind;
        int shown = 0;
    };
    const CExportServices saved = ExportServices();
    const struct {
        const char* what;
        int code, kind;
        std::string saveFolder, saveName;
    } cases[] = {{"the bank's folder, each chapter on its own", qrv_conv::kTargetIMSQTI12,
                  CExportSettingsSource::kEachChapter, home.Path(), "Bank"},
                 {"the descriptor, one chapter", qrv_conv::kTargetWebCT3, CExportSettingsSource::kOneChapter, folder,
                  "QuestionBank.qb"},
                 {"a chapter file, one chapter", qrv_conv::kTargetWebCT3, CExportSettingsSource::kOneChapter, folder,
                  "Unit 1.qf"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::wstring> errors;
        ExportServices().showErrorAlert = [&errors](const std::wstring& text) { errors.push_back(text); };
        ExportServices().makeDialogs = [&c](CExportJob& job) { return std::make_unique<Answers>(job, c.code, c.kind); };
        dialogs.saveFolder = c.saveFolder;
        dialogs.saveName = c.saveName;
        RunWindowExport(*bank);
        ExportServices() = saved;
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(L"open in another window"), std::wstring::npos) << QString::fromStdWString(errors[0]).toStdString();
        EXPECT_EQ(Snapshot(folder), before);
    }
    dialogs.saveFolder = folder;
    bank->DoClose();
}

TEST_F(BankDocumentTest, SavingWritesChangedChaptersFollowsRenamesAndDeletesOnlyInTheFolder) {
    MakeBank({{L"Unit 1", 1}, {L"Unit 2", 1}, {L"Unit 3", 1}});
    DialogAnswer alerts(180, 900);
    CQuorvelQuestionBank* bank = Open(DescriptorPath());
    ASSERT_NE(bank, nullptr);
    const ino_t unit1 = Inode(folder + "/Unit 1.qf"), unit2 = Inode(folder + "/Unit 2.qf"),
                unit3 = Inode(folder + "/Unit 3.qf");

    // Only the changed chapter is written.
    bank->GetFile(1)->InsertItems(q6::qf6_File::kItemQuestion, 0, 1);
    EXPECT_TRUE(bank->CanSave());
    ASSERT_TRUE(bank->SaveBank());
    EXPECT_EQ(Inode(folder + "/Unit 1.qf"), unit1);
    EXPECT_NE(Inode(folder + "/Unit 2.qf"), unit2);
    EXPECT_EQ(Inode(folder + "/Unit 3.qf"), unit3);

    // A chapter under a new file name: written there, the old file goes; the next save
    // deletes nothing.
    ASSERT_EQ(bank->RenameChapter(0, L"First Unit"), noErr);
    ASSERT_TRUE(bank->SaveBank());
    EXPECT_TRUE(fs::exists(folder + "/First Unit.qf"));
    EXPECT_FALSE(fs::exists(folder + "/Unit 1.qf"));
    std::ofstream(folder + "/Unit 1.qf") << "made since";
    bank->SetModified(true, true);
    ASSERT_TRUE(bank->SaveBank());
    EXPECT_TRUE(fs::exists(folder + "/Unit 1.qf"));

    // Removed chapters' files go; nothing outside the folder, through a link, a folder, a
    // chapter's own file or a file the bank never read does.
    AddChapter(bank, L"Removed", 1);
    ASSERT_TRUE(bank->SaveBank());
    bank->RemoveFileEntry(3, true);
    bank->RebuildChapterList(false);
    ASSERT_EQ(Descriptor(bank).removedFiles, std::vector<std::wstring>{L"Removed.qf"});
    std::ofstream(folder + "/Stranger.qf") << "never read";
    std::ofstream(home.Path() + "/Outside.qf") << "outside";
    std::ofstream(home.Path() + "/Target.qf") << "target";
    fs::create_symlink(home.Path() + "/Target.qf", folder + "/Link.qf");
    fs::create_directory(folder + "/Folder.qf");
    for (const std::wstring& name : {std::wstring(L"../Outside.qf"), Wide(home.Path() + "/Outside.qf"),
                                     std::wstring(L"Link.qf"), std::wstring(L"Folder.qf"), std::wstring(L"Unit 2.qf"),
                                     std::wstring(L".."), std::wstring(), std::wstring(L"Stranger.qf")})
        Descriptor(bank).removedFiles.push_back(name);
    Descriptor(bank).entries[3]->diskName = L"../Outside.qf";
    bank->GetFile(2)->modified = true;
    {
        DialogAnswer kept(501, 900);
        ASSERT_TRUE(bank->SaveBank());
        ASSERT_EQ(kept.shown, 1);
        // Each file kept is named with why.
        const std::wstring& text = kept.texts.back();
        for (const std::wstring& why :
             {std::wstring(L"\"Stranger.qf\", as it is no longer the file this Question Bank read"),
              L"\"Link.qf\", as it is a link to \"" + Wide(home.Path() + "/Target.qf") + L"\"",
              std::wstring(L"\"Folder.qf\", as it is a folder")})
            EXPECT_NE(text.find(why), std::wstring::npos) << QString::fromStdWString(text).toStdString();
    }
    EXPECT_FALSE(fs::exists(folder + "/Removed.qf"));
    EXPECT_TRUE(Descriptor(bank).removedFiles.empty());
    for (const std::string& kept : {home.Path() + "/Outside.qf", home.Path() + "/Target.qf", folder + "/Folder.qf",
                                    folder + "/Unit 2.qf", folder + "/Unit 3.qf", folder + "/Stranger.qf"})
        EXPECT_TRUE(fs::exists(kept)) << kept;
    EXPECT_TRUE(fs::is_symlink(folder + "/Link.qf"));
    EXPECT_EQ(alerts.shown, 0);

    // What the descriptor says now opens again.
    bank->ProcessCommand(cmd_Close);
    bank = Open(DescriptorPath());
    ASSERT_NE(bank, nullptr);
    ASSERT_EQ(Descriptor(bank).entries.high, 3u);
    EXPECT_EQ(bank->GetChapterName(1), L"First Unit");
    EXPECT_EQ(bank->GetFile(0)->GetQuestionCount(), 1u);
    EXPECT_EQ(bank->GetFile(1)->GetQuestionCount(), 2u);
}

// Run by the next test as the owner of the bank it names: the owner's own save goes on.
TEST_F(BankDocumentTest, ABankRootSavedIsSavedByItsOwner) {
    const char* path = std::getenv("QUORVEL_TEST_OWNERS_BANK");
    if (path == nullptr) GTEST_SKIP() << "run by ABankSavedAsRootStaysItsOwners";
    DialogAnswer alerts(180, 900);
    CQuorvelQuestionBank* bank = Open(path);
    ASSERT_NE(bank, nullptr);
    bank->GetFile(0)->InsertItems(q6::qf6_File::kItemQuestion, 0, 1);
    AddChapter(bank, L"Mitosis", 1);
    EXPECT_TRUE(bank->SaveBank());
    EXPECT_EQ(alerts.shown, 0);
}

// A bank saved by a copy run as root in its owner's folder (as sudo runs it, with the home kept),
// made new and saved again: every file stays the owner's, and the owner's own save, in a process
// of theirs, goes on.
TEST_F(BankDocumentTest, ABankSavedAsRootStaysItsOwners) {
    if (std::getenv("QUORVEL_TEST_OWNERS_BANK") != nullptr) GTEST_SKIP() << "the owner's own run";
    if (::geteuid() != 0) GTEST_SKIP() << "a copy run as root and one run as the bank's owner need root";
    constexpr uid_t kTeacher = 4242;
    const std::string theirs = home.Path() + "/teacher";
    fs::create_directory(theirs);
    ASSERT_EQ(::chmod(home.Path().c_str(), 0755), 0);
    for (const std::string& item : {folder, theirs}) ASSERT_EQ(::chown(item.c_str(), kTeacher, kTeacher), 0);
    // The owner's process, this executable's test above run as them.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const auto runAsOwner = [&](std::vector<std::string> command) {
        command.insert(command.begin(), {"/usr/bin/setpriv", "--reuid=4242", "--regid=4242", "--clear-groups"});
        std::vector<std::string> variables;
        // Their test runs whole, whatever shard this one runs in, with a home and temporary folder of theirs.
        for (char** variable = environ; *variable != nullptr; ++variable) {
            const std::string text = *variable;
            bool kept = true;
            for (const char* left : {"GTEST_", "TMPDIR=", "HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME="})
                kept = kept && text.rfind(left, 0) != 0;
            if (kept) variables.push_back(text);
        }
        for (const char* name : {"TMPDIR=", "HOME="}) variables.push_back(name + theirs);
        variables.push_back("QUORVEL_TEST_OWNERS_BANK=" + DescriptorPath());
        std::vector<char*> argv, envp;
        for (std::string& text : command) argv.push_back(text.data());
        for (std::string& text : variables) envp.push_back(text.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        pid_t pid = 0;
        int status = -1;
        return ::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) == 0 &&
               ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    if (!runAsOwner({"/usr/bin/test", "-w", folder, "-a", "-x", self}))
        GTEST_SKIP() << "a second user cannot reach this test's folder or executable here";

    MakeBank({{L"Cells", 1}});
    CQuorvelQuestionBank* bank = Open(DescriptorPath());
    ASSERT_NE(bank, nullptr);
    bank->GetFile(0)->InsertItems(q6::qf6_File::kItemQuestion, 0, 1);
    ASSERT_TRUE(bank->SaveBank());
    bank->ProcessCommand(cmd_Close);
    const auto owners = [&] {
        std::map<std::string, uid_t> found;
        for (const auto& [name, bytes] : Snapshot(folder)) {
            struct stat info{};
            found[name] = ::lstat((folder + "/" + name).c_str(), &info) == 0 ? info.st_uid : uid_t(-1);
        }
        return found;
    };
    EXPECT_EQ(owners(), (std::map<std::string, uid_t>{{"Cells.qf", kTeacher}, {"QuestionBank.qb", kTeacher}}));

    EXPECT_TRUE(runAsOwner({self, "--gtest_filter=BankDocumentTest.ABankRootSavedIsSavedByItsOwner", "--gtest_brief=1"}));
    EXPECT_EQ(owners(), (std::map<std::string, uid_t>{
                            {"Cells.qf", kTeacher}, {"Mitosis.qf", kTeacher}, {"QuestionBank.qb", kTeacher}}));
    bank = Open(DescriptorPath());
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->GetFile(0)->GetQuestionCount(), 3u);
}

TEST_F(BankDocumentTest, ASaveThatFailsIsReportedAndKeepsTheBankModified) {
    MakeBank({{L"Unit 1", 1}});
    CQuorvelQuestionBank* bank = Open(DescriptorPath());
    ASSERT_NE(bank, nullptr);
    Descriptor(bank).SetFileName(1, L"../Escape.qf");
    bank->SetModified(true, true);
    DialogAnswer alerts(180, 900);
    EXPECT_FALSE(bank->SaveBank());
    EXPECT_EQ(alerts.shown, 1);
    ASSERT_EQ(alerts.texts.size(), 2u);
    EXPECT_EQ(alerts.texts[1], L"Could not find the Question File. [-43]");
    EXPECT_FALSE(fs::exists(home.Path() + "/Escape.qf"));
    EXPECT_TRUE(fs::exists(folder + "/Unit 1.qf"));
    EXPECT_TRUE(bank->CanSave());
}

// The chapters a save writes take their names together, once all are on the disk; until then
// each reads the file it was read from. A failure on the way keeps what was saved before it
// (a chapter whose file cannot be found: the chapter before it is saved, the one after it is not
// written), or nothing (a flush the disk refuses: every file as it was); the bank stays
// modified and says so, and the next save writes the rest.
TEST_F(BankDocumentTest, AFailedSaveKeepsWhatItSavedBeforeAndTheNextSaveWritesTheRest) {
    for (const bool failedFlush : {false, true}) {
        SCOPED_TRACE(failedFlush ? "a flush fails" : "a chapter file is not found");
        fs::remove_all(folder);
        fs::create_directories(folder);
        MakeBank({{L"Unit 1", 2}, {L"Unit 2", 2}, {L"Unit 3", 2}});
        const std::map<std::string, std::string> before = Snapshot(folder);
        CQuorvelQuestionBank* bank = OpenQuietly();
        ASSERT_NE(bank, nullptr);
        for (SInt32 c = 0; c < 3; ++c) bank->GetFile(c)->InsertItems(q6::qf6_File::kItemQuestion, 0, 1);
        if (!failedFlush) Descriptor(bank).SetFileName(2, L"../Escape.qf");
        bank->SetModified(true, true);
        {
            DialogAnswer alerts(180, 900);
            TestFlushes flushes;
            if (failedFlush) flushes.Fail(FlushKind::kFile, EIO, folder);
            EXPECT_FALSE(bank->SaveBank());
            EXPECT_EQ(alerts.shown, 1);
        }
        const std::map<std::string, std::string> after = Snapshot(folder);
        EXPECT_EQ(after.at("Unit 1.qf") != before.at("Unit 1.qf"), !failedFlush);
        EXPECT_EQ(after.at("Unit 3.qf"), before.at("Unit 3.qf"));
        EXPECT_EQ(after.at("QuestionBank.qb"), before.at("QuestionBank.qb"));
        EXPECT_EQ(bank->IsChapterModified(0), failedFlush);
        EXPECT_TRUE(bank->IsChapterModified(2));
        EXPECT_TRUE(bank->CanSave());
        // Every chapter still reads its questions, and the next save writes them.
        for (SInt32 c = 0; c < 3; ++c) EXPECT_EQ(bank->GetFile(c)->GetQuestionCount(), 3u) << c;
        if (!failedFlush) Descriptor(bank).SetFileName(2, L"Unit 2.qf");
        EXPECT_TRUE(bank->SaveBank());
        bank->ProcessCommand(cmd_Close);
        bank = OpenQuietly();
        ASSERT_NE(bank, nullptr);
        for (SInt32 c = 0; c < 3; ++c) EXPECT_EQ(bank->GetFile(c)->GetQuestionCount(), 3u) << c;
        bank->ProcessCommand(cmd_Close);
    }
}

TEST_F(BankDocumentTest, OldChapterFilesGoOnlyOnceTheDescriptorIsWritten) {
    MakeBank({{L"Unit 1", 2}, {L"Unit 2", 1}});
    CQuorvelQuestionBank* bank = Open(DescriptorPath());
    ASSERT_NE(bank, nullptr);
    ASSERT_EQ(bank->RenameChapter(0, L"First Unit"), noErr);
    bank->RemoveFileEntry(1, true);
    bank->RebuildChapterList(false);

    // The descriptor cannot be written: something else stands in its place.
    fs::rename(DescriptorPath(), folder + "/kept.qb.txt");
    fs::create_directory(DescriptorPath());
    {
        DialogAnswer alerts(180, 900);
        EXPECT_FALSE(bank->SaveBank());
        EXPECT_EQ(alerts.shown, 1);
        ASSERT_EQ(alerts.texts.size(), 2u);
        EXPECT_NE(alerts.texts[0].find(L"/Bank/QuestionBank.qb"), std::wstring::npos);
    }
    fs::remove(DescriptorPath());
    fs::rename(folder + "/kept.qb.txt", DescriptorPath());
    // The old files are there for the descriptor on disk, and the bank still knows to delete them.
    EXPECT_TRUE(fs::exists(folder + "/Unit 1.qf"));
    EXPECT_TRUE(fs::exists(folder + "/Unit 2.qf"));
    EXPECT_EQ(Descriptor(bank).entries[1]->diskName, L"Unit 1.qf");
    EXPECT_EQ(Descriptor(bank).removedFiles, std::vector<std::wstring>{L"Unit 2.qf"});
    EXPECT_TRUE(bank->CanSave());
    {
        // Opened again as it stands on disk (as after a crash): both chapters, whole.
        q6::qf6_BankDescriptor onDisk;
        CFSObject file;
        ASSERT_EQ(file.SetPOSIXPath(Wide(DescriptorPath())), noErr);
        onDisk.Read(file);
        ASSERT_EQ(onDisk.entries.high, 2u);
        for (UInt32 i = 1; i <= 2; ++i) EXPECT_FALSE(onDisk.entries[i]->unreadable) << i;
        EXPECT_EQ(onDisk.entries[1]->fileName, L"Unit 1.qf");
    }

    // Written at last: now the old files go.
    DialogAnswer alerts(180, 900);
    ASSERT_TRUE(bank->SaveBank());
    EXPECT_EQ(alerts.shown, 0);
    EXPECT_FALSE(fs::exists(folder + "/Unit 1.qf"));
    EXPECT_FALSE(fs::exists(folder + "/Unit 2.qf"));
    bank->ProcessCommand(cmd_Close);
    DialogAnswer opening(181, 900);
    bank = Open(DescriptorPath());
    ASSERT_NE(bank, nullptr);
    ASSERT_EQ(Descriptor(bank).entries.high, 1u);
    EXPECT_EQ(bank->GetChapterName(1), L"First Unit");
    EXPECT_EQ(bank->GetFile(0)->GetQuestionCount(), 2u);
    EXPECT_EQ(opening.shown, 0);
}

TEST_F(BankDocumentTest, ChaptersWhoseFilesAreDamagedOrGoneAreReportedKeptAndNeverWritten) {
    MakeBank({{L"Good", 1}, {L"Truncated", 3}, {L"Garbage", 2}, {L"Missing", 1}, {L"Stranger", 1}, {L"Tables", 2}});
    // Each chapter file as a teacher could find it.
    struct Damage {
        std::wstring chapter;
        std::string file;
        std::function<void(const std::string&)> apply;
    };
    const std::vector<Damage> damages{
        {L"Truncated", "Truncated.qf", [](const std::string& path) { fs::resize_file(path, fs::file_size(path) / 2); }},
        {L"Garbage", "Garbage.qf",
         [](const std::string& path) {
             std::string noise(fs::file_size(path), '\0');
             for (size_t i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919 + 13) % 251);
             std::ofstream(path, std::ios::binary | std::ios::trunc) << noise;
         }},
        {L"Missing", "Missing.qf", [](const std::string& path) { fs::remove(path); }},
        // Another chapter's title in the file the descriptor names.
        {L"Stranger", "Stranger.qf",
         [](const std::string& path) {
             q6::qf6_File other;
             CFSObject file;
             ASSERT_EQ(file.SetPOSIXPath(Wide(path)), noErr);
             other.Open(file);
             other.fileInfo.SetName(L"Someone Else", false);
             other.Save(file, false);
         }},
        // Whole up to its tables, which are noise: found when the bank opens, not when the
        // chapter is shown or saved.
        {L"Tables", "Tables.qf", DamageTables},
    };
    for (const Damage& damage : damages) damage.apply(folder + "/" + damage.file);
    const auto before = Snapshot(folder);

    DialogAnswer opening(181, 900);
    CQuorvelQuestionBank* bank = Open(DescriptorPath());
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(opening.shown, 5);
    ASSERT_EQ(Descriptor(bank).entries.high, 6u);
    ASSERT_EQ(opening.texts.size(), 10u);
    for (size_t d = 0; d < damages.size(); ++d) {
        const SInt32 index = SInt32(d) + 1;
        EXPECT_NE(opening.texts[2 * d].find(L"/Bank/" + Wide(damages[d].file)), std::wstring::npos)
            << opening.texts[2 * d];
        EXPECT_EQ(bank->GetChapterName(index + 1), damages[d].chapter);
        EXPECT_EQ(bank->GetFile(index)->GetItemCount(), 0u) << damages[d].file;
        EXPECT_TRUE(bank->IsFileReadOnly(index)) << damages[d].file;
    }
    EXPECT_NE(opening.texts[7].find(L"\"Stranger\""), std::wstring::npos) << opening.texts[7];
    EXPECT_NE(opening.texts[9].find(L"\"Tables\""), std::wstring::npos) << opening.texts[9];
    EXPECT_EQ(bank->GetFile(0)->GetQuestionCount(), 1u);

    // A new chapter and a changed one are saved; the damaged ones stay listed and untouched.
    AddChapter(bank, L"Added", 1);
    bank->GetFile(0)->InsertItems(q6::qf6_File::kItemQuestion, 0, 1);
    DialogAnswer saving(180, 900);
    ASSERT_TRUE(bank->SaveBank());
    EXPECT_EQ(saving.shown, 0);
    const auto after = Snapshot(folder);
    for (const Damage& damage : damages) {
        EXPECT_EQ(after.count(damage.file), before.count(damage.file)) << damage.file;
        if (before.count(damage.file)) {
            EXPECT_EQ(after.at(damage.file), before.at(damage.file)) << damage.file;
        }
    }
    const std::string written = ReadAll(DescriptorPath());
    for (const char* listed : {"Truncated", "Garbage", "Missing", "Stranger", "Tables", "Added"})
        EXPECT_NE(written.find(std::string("<DESC>") + listed + "</DESC>"), std::string::npos) << listed;
    EXPECT_NE(written.find("<SHORT platform=\"MacOS\">Missing.qf</SHORT>"), std::string::npos) << written;

    // Opened again: the same chapters, the same reports.
    bank->ProcessCommand(cmd_Close);
    opening.shown = 0;
    bank = Open(DescriptorPath());
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(opening.shown, 5);
    ASSERT_EQ(Descriptor(bank).entries.high, 7u);
    EXPECT_EQ(bank->GetFile(0)->GetQuestionCount(), 2u);
    EXPECT_EQ(bank->GetChapterName(7), L"Added");
}

TEST_F(BankDocumentTest, AReadOnlyDescriptorSavesOnlyThroughWritableChapters) {
    MakeBank({{L"Unit 1", 1}});
    if (!TestScratchFolder::lock(DescriptorPath(), true)) GTEST_SKIP() << "the descriptor cannot be locked here";
    CQuorvelQuestionBank* bank = Open(DescriptorPath());
    TestScratchFolder::lock(DescriptorPath(), false);
    ASSERT_NE(bank, nullptr);
    EXPECT_TRUE(bank->IsBankReadOnly());
    bank->SetModified(true, true);
    EXPECT_FALSE(bank->CanSave());
    bank->GetFile(0)->modified = true;
    EXPECT_TRUE(bank->CanSave());
    // Only the chapter is written, and that is no failure.
    bank->SetModified(false, true);
    DialogAnswer alerts(180, 900);
    const ino_t chapter = Inode(folder + "/Unit 1.qf");
    TestScratchFolder::lock(DescriptorPath(), true);
    EXPECT_TRUE(bank->SaveBank());
    TestScratchFolder::lock(DescriptorPath(), false);
    EXPECT_NE(Inode(folder + "/Unit 1.qf"), chapter);
    EXPECT_EQ(alerts.shown, 0);
    EXPECT_FALSE(bank->CanSave());
}

TEST_F(BankDocumentTest, RevertingAChapterReloadsItAndAFailedRevertKeepsIt) {
    MakeBank({{L"Unit 1", 2}});
    CQuorvelQuestionBank* bank = Open(DescriptorPath());
    ASSERT_NE(bank, nullptr);
    EXPECT_FALSE(bank->CanRevert());
    bank->GetFile(0)->InsertItems(q6::qf6_File::kItemQuestion, 0, 1);
    bank->RebuildItemList(false);
    EXPECT_TRUE(bank->CanRevert());
    ASSERT_NE(bank->OpenRecordEditor(2), nullptr);  // the new question
    {
        DialogAnswer confirm(CQuorvelQuestionBank::kRevertLayout, 900);
        bank->ProcessCommand(cmd_Revert);
        EXPECT_EQ(confirm.shown, 1);
    }
    EXPECT_EQ(bank->GetFile(0)->GetQuestionCount(), 2u);
    EXPECT_EQ(bank->GetItemRowCount(), 2);
    // The editor shows the last row that is left.
    ASSERT_NE(bank->GetRecordEditor(), nullptr);
    EXPECT_EQ(bank->GetRecordEditor()->GetRow(), 1);
    EXPECT_EQ(bank->GetCurrentFile(), bank->GetFile(0));
    EXPECT_FALSE(bank->IsChapterModified(0));

    bank->GetFile(0)->InsertItems(q6::qf6_File::kItemQuestion, 0, 1);
    fs::remove(folder + "/Unit 1.qf");
    DialogAnswer confirm(CQuorvelQuestionBank::kRevertLayout, 900);
    DialogAnswer alert(181, 900);
    bank->RevertChapter();
    EXPECT_EQ(alert.shown, 1);
    EXPECT_EQ(bank->GetFile(0)->GetQuestionCount(), 3u);  // what was shown stays
}

TEST_F(BankDocumentTest, ClosingAsksOnlyWhenSomethingChanged) {
    MakeBank({{L"Unit 1", 1}});
    DialogAnswer ask(137, 901);
    CQuorvelQuestionBank* bank = Open(DescriptorPath());
    ASSERT_NE(bank, nullptr);
    bank->ProcessCommand(cmd_Close);
    EXPECT_EQ(ask.shown, 0);
    EXPECT_EQ(app->CountBankWindows(), 0);

    bank = Open(DescriptorPath());
    bank->GetFile(0)->modified = true;
    bank->ProcessCommand(cmd_Close);  // Cancel
    EXPECT_EQ(ask.shown, 1);
    ASSERT_FALSE(ask.texts.empty());
    EXPECT_NE(ask.texts[0].find(L"\"QuestionBank\""), std::wstring::npos);
    EXPECT_EQ(app->CountBankWindows(), 1);

    // Saved without a question when banks save themselves.
    app->GetPreferences()->SetAutoSaveBank(true);
    const ino_t before = Inode(folder + "/Unit 1.qf");
    bank->ProcessCommand(cmd_Close);
    EXPECT_EQ(ask.shown, 1);
    EXPECT_EQ(app->CountBankWindows(), 0);
    EXPECT_NE(Inode(folder + "/Unit 1.qf"), before);
}

TEST_F(BankDocumentTest, TheTemplateCommandMakesAndResetsTheTemplateOfNewExams) {
    auto* exam = dynamic_cast<CQuorvelExam*>(app->NewExam(false));
    ASSERT_NE(exam, nullptr);
    exam->NewInstruction(false);
    const QString title = exam->GetDescriptorText();
    const std::string templateFile = home.Preferences() + "/template.ex";
    Boolean enabled = false, usesMark = false;
    UInt16 mark = 0;
    Str255 name;
    exam->FindCommandStatus(cmd_ExamTemplate, enabled, usesMark, mark, name);
    EXPECT_TRUE(enabled);
    {
        DialogAnswer cancel(CQuorvelExam::kTemplateLayout, 901);
        exam->ProcessCommand(cmd_ExamTemplate);
        EXPECT_EQ(cancel.shown, 1);
        EXPECT_FALSE(fs::exists(templateFile));
    }
    {
        DialogAnswer use(CQuorvelExam::kTemplateLayout, 900);
        exam->ProcessCommand(cmd_ExamTemplate);
    }
    ASSERT_TRUE(fs::exists(templateFile));
    // The exam is what it was: untitled, modified, without a file.
    EXPECT_EQ(exam->GetDescriptorText(), title);
    EXPECT_TRUE(exam->IsChapterModified(-1));
    EXPECT_FALSE(exam->HasLocation());
    // New exams start from it, with the standard instruction added.
    EXPECT_EQ(dynamic_cast<CQuorvelExam*>(app->NewExam(false))->GetFile(-1)->GetItemCount(), 3u);
    {
        DialogAnswer reset(CQuorvelExam::kTemplateLayout, CQuorvelExam::msg_ResetTemplate);
        exam->ProcessCommand(cmd_ExamTemplate);
    }
    EXPECT_FALSE(fs::exists(templateFile));
    EXPECT_EQ(dynamic_cast<CQuorvelExam*>(app->NewExam(false))->GetFile(-1)->GetItemCount(), 1u);

    // Not in a bank window.
    MakeBank({});
    CQuorvelQuestionBank* bank = Open(DescriptorPath());
    ASSERT_NE(bank, nullptr);
    bank->FindCommandStatus(cmd_ExamTemplate, enabled, usesMark, mark, name);
    EXPECT_FALSE(enabled);
}

// Renamed and not saved, then reverted: the chapter is read from its file as it is on disk,
// under its former name, and has that name again.
TEST_F(BankDocumentTest, RevertingARenamedChapterReadsItsFileAndTakesBackTheName) {
    MakeBank({{L"Rivers", 2}, {L"Lakes", 1}});
    CQuorvelQuestionBank* bank = Open(DescriptorPath());
    ASSERT_NE(bank, nullptr);
    ASSERT_EQ(bank->RenameChapter(0, L"Streams"), noErr);
    bank->GetFile(0)->InsertItems(q6::qf6_File::kItemQuestion, 0, 1);
    bank->RebuildItemList(false);
    {
        DialogAnswer confirm(CQuorvelQuestionBank::kRevertLayout, 900);
        DialogAnswer alert(181, 900);
        bank->ProcessCommand(cmd_Revert);
        EXPECT_EQ(confirm.shown, 1);
        EXPECT_EQ(alert.shown, 0);
    }
    const q6::PackageFileEntry& entry = *Descriptor(bank).entries[1];
    EXPECT_EQ(entry.description, L"Rivers");
    EXPECT_EQ(entry.fileName, L"Rivers.qf");
    EXPECT_TRUE(entry.diskName.empty());
    EXPECT_EQ(bank->GetFile(0)->GetQuestionCount(), 2u);
    EXPECT_EQ(bank->GetFileTitle(0), L"Rivers");
    EXPECT_FALSE(bank->IsChapterModified(0));
    // Saved afterwards, the chapter stays where it was.
    bank->GetFile(1)->modified = true;
    ASSERT_TRUE(bank->SaveBank());
    EXPECT_TRUE(fs::exists(folder + "/Rivers.qf"));
    EXPECT_FALSE(fs::exists(folder + "/Streams.qf"));
}

// A window asked to close while a save runs (the save's progress dialog lets the request
// through) closes once the save is done, not under it.
TEST_F(BankDocumentTest, AWindowAskedToCloseDuringASaveClosesAfterIt) {
    MakeBank({{L"Unit 1", 1}});
    CQuorvelQuestionBank* bank = Open(DescriptorPath());
    ASSERT_NE(bank, nullptr);
    CQuorvelWindow* other = app->NewExam(false);
    const SInt32 exams = app->CountExamWindows();
    bank->GetFile(0)->modified = true;
    QCoreApplication::postEvent(other->GetContentWidget()->window(), new QCloseEvent);
    ASSERT_TRUE(bank->SaveBank());
    EXPECT_EQ(app->CountExamWindows(), exams);
    for (int i = 0; i < 5 && app->CountExamWindows() == exams; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(app->CountExamWindows(), exams - 1);
}

// A name typed with blanks at its ends or a line break inside is stored as the descriptor
// reads it back: the chapter keeps its file and questions through the save and the reopening.
TEST_F(BankDocumentTest, TypedNamesAreStoredAsTheyAreReadBack) {
    struct Case {
        std::wstring typed;
        std::wstring stored;
    };
    const Case cases[] = {
        {L"Unit 1 ", L"Unit 1"},  // the same chapter: nothing to rename
        {L"  Rivers ", L"Rivers"},
        {L"Lakes\nand Seas", L"Lakes and Seas"},
        {L"Hills\r\n", L"Hills"},
        // What XML cannot hold goes: controls, non-characters, a lone surrogate.
        {L"Unit \u0001 2", L"Unit  2"},
        {L"Unit\uFFFE 3\uFFFF", L"Unit 3"},
        {L"Seas\u001F" + std::wstring(1, wchar_t(0xDC00)), L"Seas"},
        // The longest name a chapter file name holds: 82 characters of three bytes.
        {std::wstring(82, L'\u6C34'), std::wstring(82, L'\u6C34')},
    };
    for (const Case& c : cases) {
        folder = home.Path() + "/Bank " + std::to_string(&c - cases);
        fs::create_directories(folder);
        MakeBank({{L"Unit 1", 2}, {L"Unit 2", 1}});
        CQuorvelQuestionBank* bank = Open(DescriptorPath());
        ASSERT_NE(bank, nullptr);
        EXPECT_EQ(bank->RenameChapter(0, c.typed), noErr);
        EXPECT_EQ(bank->GetChapterName(1), c.stored);
        EXPECT_EQ(bank->GetChapterRow(0)->GetName(), c.stored);
        {
            DialogAnswer saving(180, 900);
            EXPECT_TRUE(bank->SaveBank());
            EXPECT_EQ(saving.shown, 0);
        }
        bank->ProcessCommand(cmd_Close);
        // The descriptor and the two chapter files, nothing else.
        const auto files = Snapshot(folder);
        EXPECT_EQ(files.size(), 3u);
        EXPECT_EQ(files.count(QString::fromStdWString(c.stored + L".qf").toStdString()), 1u);

        DialogAnswer opening(181, 900);
        bank = Open(DescriptorPath());
        ASSERT_NE(bank, nullptr);
        EXPECT_EQ(opening.shown, 0) << QString::fromStdWString(c.typed).toStdString();
        EXPECT_EQ(bank->GetChapterName(1), c.stored);
        EXPECT_EQ(bank->GetFile(0)->GetQuestionCount(), 2u);
        EXPECT_FALSE(bank->IsFileReadOnly(0));
        bank->ProcessCommand(cmd_Close);
    }
}

// Banks saved before names were cleaned where they are entered: a file title with blanks at
// its ends or a line break still names its chapter, whose descriptor entry came back without.
TEST_F(BankDocumentTest, TitlesStoredWithBlanksOrLineBreaksStillFindTheirChapters) {
    MakeBank({{L"Unit 1 ", 2}, {L" Lakes\nand Seas", 1, L"Lakes.qf"}});
    DialogAnswer opening(181, 900);
    CQuorvelQuestionBank* bank = Open(DescriptorPath());
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(opening.shown, 0);
    ASSERT_EQ(Descriptor(bank).entries.high, 2u);
    EXPECT_EQ(bank->GetChapterName(1), L"Unit 1");
    EXPECT_EQ(bank->GetFile(0)->GetQuestionCount(), 2u);
    EXPECT_EQ(bank->GetFile(1)->GetQuestionCount(), 1u);
    for (SInt32 i : {0, 1}) EXPECT_FALSE(bank->IsFileReadOnly(i)) << i;
}

// As a teacher meets them: chapters damaged behind an intact header and cut in half, opened
// through the window. Each is reported, with its name, above the progress window and answered
// with Return; the chapters stay listed, locked and untouched, and the rest of the bank saves.
TEST_F(BankDocumentTest, DamagedChaptersAreReportedAboveTheProgressAndTheRestOfTheBankSaves) {
    MakeBank({{L"Good", 2}, {L"Tables", 3}, {L"Half", 3}});
    DamageTables(folder + "/Tables.qf");
    fs::resize_file(folder + "/Half.qf", fs::file_size(folder + "/Half.qf") / 2);
    const auto damaged = Snapshot(folder);

    // Time runs while an alert is up: the progress window comes due under it.
    bool alertUp = false;
    UInt32 ticks = 0;
    const UTickClock::Source clock = UTickClock::SetSource([&] { return alertUp ? (ticks += 60) : ticks; });
    std::vector<std::wstring> reported;
    int forced = 0, waited = 0;
    // The alert being answered: the next one may open before the timer sees the first one go.
    QPointer<QWidget> current;
    QTimer teacher;
    QObject::connect(&teacher, &QTimer::timeout, [&] {
        LWindow* alert = LWindow::FindWindowByID(181);
        if (alert == nullptr || !alert->IsVisible()) {
            waited = 0;
            return;
        }
        if (QWidget* window = alert->GetContentWidget()->window(); window != current.data()) {
            current = window;
            waited = 0;
        }
        alertUp = true;
        LPeriodical::DevoteTimeToRepeaters();
        if (++waited == 5) {
            reported.push_back(alert->FindPaneByID(3406)->GetWideDescriptor());
            QWidget* front = QApplication::activeModalWidget();
            EXPECT_EQ(front, alert->GetContentWidget()->window()) << "an alert behind another modal window";
            // Return goes to the window that has the keyboard.
            if (QApplication::activeWindow() != nullptr) QTest::keyClick(QApplication::activeWindow(), Qt::Key_Return);
        } else if (waited == 20) {
            // Return did nothing: ended here, so that the test goes on to fail rather than hang.
            ++forced;
            static_cast<LControl*>(alert->FindPaneByID(msg_OK))->SimulateHotSpotClick();
        }
    });
    teacher.start(10);
    CQuorvelQuestionBank* bank = Open(DescriptorPath());
    teacher.stop();
    UTickClock::SetSource(clock);
    ASSERT_NE(bank, nullptr);
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(forced, 0) << "Return did not reach an alert";
    EXPECT_NE(reported[0].find(L"\"Tables\""), std::wstring::npos) << reported[0];
    EXPECT_NE(reported[1].find(L"\"Half\""), std::wstring::npos) << reported[1];
    EXPECT_EQ(LWindow::FindWindowByID(140), nullptr);

    ASSERT_EQ(bank->GetChapterList()->CountRows(), 3);
    for (SInt32 i : {1, 2}) {
        EXPECT_TRUE(bank->IsFileReadOnly(i)) << i;
        EXPECT_EQ(bank->GetFile(i)->GetItemCount(), 0u) << i;
    }
    // Shown, a damaged chapter is an empty list; it takes no new name.
    bank->GetChapterList()->SelectOnlyRow(1);
    EXPECT_EQ(bank->GetItemRowCount(), 0);
    EXPECT_TRUE(bank->IsFileReadOnly(-1));
    bank->GetChapterList()->SelectOnlyRow(0);
    EXPECT_EQ(bank->GetItemRowCount(), 2);

    bank->GetFile(0)->InsertItems(q6::qf6_File::kItemQuestion, 0, 1);
    bank->Select();
    {
        DialogAnswer saving(180, 900);
        EXPECT_TRUE(bank->ProcessCommand(cmd_Save));
        EXPECT_EQ(saving.shown, 0);
    }
    EXPECT_FALSE(bank->CanSave());
    const auto saved = Snapshot(folder);
    for (const char* name : {"Tables.qf", "Half.qf"}) EXPECT_EQ(saved.at(name), damaged.at(name)) << name;
    EXPECT_NE(saved.at("Good.qf"), damaged.at("Good.qf"));
    // The window has its menus after the save's progress window: File > Close among them.
    QCoreApplication::processEvents();
    EXPECT_TRUE(LCommander::IsCommandEnabled(cmd_Close));
    bank->ProcessCommand(cmd_Close);
    EXPECT_EQ(app->CountBankWindows(), 0);
}

// A question body damaged behind intact tables is found when its chapter is saved: the chapter
// is reported by name, locked and its file kept byte for byte, its edits go into a new chapter
// after it, and the rest of the bank saves (an edit elsewhere, a rename, a new chapter); the bank
// is saved, not left modified.
TEST_F(BankDocumentTest, AChapterWhoseBodyCannotBeReadIsLockedAtSaveAndTheRestOfTheBankSaves) {
    MakeBank({{L"Good", 2}, {L"Six", 6}, {L"Other", 1}});
    {
        CQuorvelQuestionBank* bank = OpenQuietly();
        ASSERT_NE(bank, nullptr);
        for (UInt32 i = 1; i <= 6; ++i)
            bank->GetFile(1)->GetQuestion(i).GetChoice(0).SetText("{\\rtf1 " + std::string(200, char('a' + i)) + "}");
        ASSERT_TRUE(bank->SaveBank());
        bank->ProcessCommand(cmd_Close);
    }
    DamageBody(folder + "/Six.qf", 4);
    const std::string damaged = ReadAll(folder + "/Six.qf");

    CQuorvelQuestionBank* bank = OpenQuietly();
    ASSERT_NE(bank, nullptr);
    bank->GetFile(1)->GetQuestion(2).title = L"Six edited";
    bank->GetFile(1)->GetQuestion(2).modified = true;
    bank->GetFile(2)->InsertItems(q6::qf6_File::kItemQuestion, 0, 1);
    ASSERT_EQ(bank->RenameChapter(0, L"Best"), noErr);
    AddChapter(bank, L"Added", 1);
    bank->GetChapterList()->SelectOnlyRow(1);
    bank->Select();
    {
        EveryAlertAnswered alerts;
        EXPECT_TRUE(bank->ProcessCommand(cmd_Save));
        EXPECT_EQ(alerts.unanswered, 0);
        ASSERT_EQ(alerts.texts.size(), 1u);
        EXPECT_NE(alerts.texts[0].find(L"The chapter \"Six\" cannot be read."), std::wstring::npos) << alerts.texts[0];
        EXPECT_NE(alerts.texts[0].find(L"Question 4"), std::wstring::npos) << alerts.texts[0];
        EXPECT_NE(alerts.texts[0].find(L"new chapter \"Six (readable items)\""), std::wstring::npos) << alerts.texts[0];
        EXPECT_NE(alerts.texts[0].find(L"[-11]"), std::wstring::npos) << alerts.texts[0];
    }
    EXPECT_FALSE(bank->HasUnsavedChanges());
    EXPECT_TRUE(bank->IsFileReadOnly(1));
    EXPECT_EQ(bank->GetItemRowCount(), 0);
    // Locked, it is said once: a second save says nothing more.
    {
        EveryAlertAnswered alerts;
        bank->GetFile(3)->InsertItems(q6::qf6_File::kItemQuestion, 0, 1);
        EXPECT_TRUE(bank->ProcessCommand(cmd_Save));
        EXPECT_TRUE(alerts.texts.empty());
        bank->ProcessCommand(cmd_Close);
        EXPECT_EQ(alerts.unanswered, 0);
    }
    ASSERT_EQ(app->CountBankWindows(), 0);

    EXPECT_EQ(ReadAll(folder + "/Six.qf"), damaged);
    EXPECT_FALSE(fs::exists(folder + "/Good.qf"));
    bank = OpenQuietly();
    ASSERT_NE(bank, nullptr);
    ASSERT_EQ(Descriptor(bank).entries.high, 5u);
    const std::vector<std::pair<std::wstring, UInt32>> chapters{
        {L"Best", 2}, {L"Six", 6}, {L"Six (readable items)", 5}, {L"Other", 3}, {L"Added", 1}};
    for (UInt32 i = 0; i < chapters.size(); ++i) {
        EXPECT_EQ(bank->GetChapterName(SInt32(i) + 1), chapters[i].first);
        EXPECT_EQ(bank->GetFile(SInt32(i))->GetQuestionCount(), chapters[i].second) << i;
    }
    EXPECT_EQ(bank->GetFile(2)->GetQuestion(2).title, L"Six edited");

    // Found when the question is shown: reported and locked then, its other questions still
    // there to be read; the save empties it and keeps its file, and its earlier edit goes into
    // a new chapter.
    bank->GetChapterList()->SelectOnlyRow(1);
    bank->GetFile(1)->GetQuestion(2).title = L"Unsaved";
    bank->GetFile(1)->GetQuestion(2).modified = true;
    {
        EveryAlertAnswered alerts;
        EXPECT_EQ(bank->OpenRecordEditor(3), nullptr);
        ASSERT_EQ(alerts.texts.size(), 1u);
        EXPECT_NE(alerts.texts[0].find(L"The chapter \"Six\" cannot be read."), std::wstring::npos) << alerts.texts[0];
        EXPECT_TRUE(bank->IsFileReadOnly(1));
        EXPECT_EQ(bank->GetItemRowCount(), 6);
        ASSERT_TRUE(bank->SaveBank());
        ASSERT_EQ(alerts.texts.size(), 2u);
        EXPECT_NE(alerts.texts[1].find(L"new chapter \"Six (readable items)-1\""), std::wstring::npos) << alerts.texts[1];
        EXPECT_EQ(bank->GetItemRowCount(), 0);
        EXPECT_FALSE(bank->HasUnsavedChanges());
        bank->ProcessCommand(cmd_Close);
        EXPECT_EQ(alerts.unanswered, 0);
    }
    EXPECT_EQ(ReadAll(folder + "/Six.qf"), damaged);
}

// A damaged body of each kind, found at the save or first when shown, beside an edit of another
// item of its chapter: the alert names the chapter and the item, the chapter's file is kept byte
// for byte, and the edit reaches a new chapter right after it, without the damaged item.
TEST_F(BankDocumentTest, AnEditBesideADamagedBodyReachesANewChapter) {
    struct Case {
        const char* name;
        size_t table;
        q6::DamagedBody record;
        const wchar_t* item;
        bool shown;
        UInt32 questions, references, instructions;  // in the new chapter
    };
    const Case cases[] = {
        {"question at save", kQuestionTable, {q6::qf6_File::kRecordQuestion, 3}, L"Question 3", false, 2, 1, 1},
        {"question shown", kQuestionTable, {q6::qf6_File::kRecordQuestion, 3}, L"Question 3", true, 2, 1, 1},
        {"reference at save", kReferenceTable, {q6::qf6_File::kRecordReference, 1}, L"Reference 1", false, 3, 0, 1},
        {"reference shown", kReferenceTable, {q6::qf6_File::kRecordReference, 1}, L"Reference 1", true, 3, 0, 1},
        {"instruction at save", kInstructionTable, {q6::qf6_File::kRecordInstruction, 1}, L"Instruction 1", false, 3, 1, 0},
        {"instruction shown", kInstructionTable, {q6::qf6_File::kRecordInstruction, 1}, L"Instruction 1", true, 3, 1, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder = home.Path() + "/Bank" + std::to_string(++n);
        fs::create_directories(folder);
        MakeBank({{L"Unit", 0}, {L"Other", 1}});
        {
            CQuorvelQuestionBank* bank = OpenQuietly();
            ASSERT_NE(bank, nullptr);
            q6_test::fill_every_kind(*bank->GetFile(0));
            ASSERT_TRUE(bank->SaveBank());
            bank->ProcessCommand(cmd_Close);
        }
        damage_record_body(folder + "/Unit.qf", c.table, c.record.index);
        const std::string damaged = ReadAll(folder + "/Unit.qf");

        CQuorvelQuestionBank* bank = OpenQuietly();
        ASSERT_NE(bank, nullptr);
        bank->GetChapterList()->SelectOnlyRow(0);
        bank->GetFile(0)->GetQuestion(1).GetChoice(0).SetText("{\\rtf1 Edited}");
        bank->SetModified(true, true);
        EveryAlertAnswered alerts;
        if (c.shown) {
            EXPECT_EQ(bank->OpenRecordEditor(RowOf(bank, c.record)), nullptr);
            ASSERT_EQ(alerts.texts.size(), 1u);
            EXPECT_NE(alerts.texts[0].find(L"The chapter \"Unit\" cannot be read."), std::wstring::npos) << alerts.texts[0];
            EXPECT_NE(alerts.texts[0].find(c.item), std::wstring::npos) << alerts.texts[0];
            EXPECT_TRUE(bank->IsFileReadOnly(0));
        }
        EXPECT_TRUE(bank->ProcessCommand(cmd_Save));
        ASSERT_EQ(alerts.texts.size(), c.shown ? 2u : 1u);
        const std::wstring& said = alerts.texts.back();
        EXPECT_NE(said.find(L"The chapter \"Unit\" cannot be read."), std::wstring::npos) << said;
        EXPECT_NE(said.find(c.item), std::wstring::npos) << said;
        EXPECT_NE(said.find(L"new chapter \"Unit (readable items)\", file \"Unit (readable items).qf\""),
                  std::wstring::npos)
            << said;
        EXPECT_FALSE(bank->HasUnsavedChanges());
        bank->ProcessCommand(cmd_Close);
        EXPECT_EQ(alerts.unanswered, 0);
        EXPECT_EQ(ReadAll(folder + "/Unit.qf"), damaged);

        bank = OpenQuietly();
        ASSERT_NE(bank, nullptr);
        ASSERT_EQ(Descriptor(bank).entries.high, 3u);
        EXPECT_EQ(bank->GetChapterName(1), L"Unit");
        EXPECT_EQ(bank->GetChapterName(2), L"Unit (readable items)");
        EXPECT_EQ(bank->GetChapterName(3), L"Other");
        q6::qf6_File& readable = *bank->GetFile(1);
        EXPECT_EQ(readable.fileInfo.GetTitle(), L"Unit (readable items)");
        EXPECT_EQ(readable.GetQuestion(1).GetChoice(0).GetText(), "{\\rtf1 Edited}");
        EXPECT_EQ(readable.GetQuestionCount(), c.questions);
        EXPECT_EQ(readable.GetReferenceCount(), c.references);
        EXPECT_EQ(readable.GetInstructionCount(), c.instructions);
        EXPECT_TRUE(readable.FindDamagedBodies().empty());
        EXPECT_EQ(bank->GetFile(0)->FindDamagedBodies(), std::vector<q6::DamagedBody>{c.record});
        bank->ProcessCommand(cmd_Close);
    }
}

// Two and three chapters found damaged at one save, each with an edit: each gets its readable
// items as a new chapter right after it, the chapter rows follow the chapters as they are now
// (none read past, none shows another's name), and the chapter shown stays shown.
TEST_F(BankDocumentTest, EveryChapterFoundDamagedAtOneSaveGetsItsOwnNewChapter) {
    for (const int damagedCount : {2, 3}) {
        SCOPED_TRACE(damagedCount);
        folder = home.Path() + "/Several" + std::to_string(damagedCount);
        fs::create_directories(folder);
        std::vector<Chapter> chapters;
        for (int k = 1; k <= damagedCount; ++k) chapters.push_back({L"Unit " + std::to_wstring(k), 0});
        chapters.push_back({L"Last", 1});
        MakeBank(chapters);
        {
            CQuorvelQuestionBank* bank = OpenQuietly();
            ASSERT_NE(bank, nullptr);
            for (int k = 0; k < damagedCount; ++k) q6_test::fill_every_kind(*bank->GetFile(k));
            ASSERT_TRUE(bank->SaveBank());
            bank->ProcessCommand(cmd_Close);
        }
        std::vector<std::string> damaged;
        for (int k = 1; k <= damagedCount; ++k) {
            const std::string path = folder + "/Unit " + std::to_string(k) + ".qf";
            damage_record_body(path, kQuestionTable, 3);
            damaged.push_back(ReadAll(path));
        }

        CQuorvelQuestionBank* bank = OpenQuietly();
        ASSERT_NE(bank, nullptr);
        for (int k = 0; k < damagedCount; ++k)
            bank->GetFile(k)->GetQuestion(1).GetChoice(0).SetText("{\\rtf1 Edited " + std::to_string(k + 1) + "}");
        bank->SetModified(true, true);
        bank->GetChapterList()->DeselectAll();
        bank->GetChapterList()->SelectItem(bank->GetChapterRow(damagedCount));
        bank->ListenToMessage(msg_ChapterSelectionChanged, nullptr);
        q6::qf6_File* shown = bank->GetCurrentFile();
        ASSERT_EQ(shown, bank->GetFile(damagedCount));
        {
            EveryAlertAnswered alerts;
            EXPECT_TRUE(bank->ProcessCommand(cmd_Save));
            EXPECT_EQ(alerts.unanswered, 0);
            ASSERT_EQ(alerts.texts.size(), size_t(damagedCount));
            for (int k = 1; k <= damagedCount; ++k) {
                const std::wstring unit = L"Unit " + std::to_wstring(k);
                const std::wstring& said = alerts.texts[size_t(k - 1)];
                EXPECT_NE(said.find(L"The chapter \"" + unit + L"\" cannot be read."), std::wstring::npos) << said;
                EXPECT_NE(said.find(L"new chapter \"" + unit + L" (readable items)\""), std::wstring::npos) << said;
            }
        }
        EXPECT_FALSE(bank->HasUnsavedChanges());
        const SInt32 count = 2 * damagedCount + 1;
        ASSERT_EQ(SInt32(Descriptor(bank).entries.high), count);
        ASSERT_EQ(bank->GetChapterList()->CountRows(), count);
        for (SInt32 row = 0; row < count; ++row)
            EXPECT_EQ(bank->GetChapterRow(row)->GetName(), bank->GetChapterName(row + 1)) << row;
        EXPECT_EQ(bank->GetSelectedChapterIndex(), count - 1);
        EXPECT_EQ(bank->GetCurrentFile(), shown);
        bank->ProcessCommand(cmd_Close);

        bank = OpenQuietly();
        ASSERT_NE(bank, nullptr);
        ASSERT_EQ(SInt32(Descriptor(bank).entries.high), count);
        for (int k = 1; k <= damagedCount; ++k) {
            const std::wstring unit = L"Unit " + std::to_wstring(k);
            EXPECT_EQ(bank->GetChapterName(2 * k - 1), unit);
            EXPECT_EQ(bank->GetChapterName(2 * k), unit + L" (readable items)");
            q6::qf6_File& readable = *bank->GetFile(2 * k - 1);
            EXPECT_EQ(readable.GetQuestionCount(), 2u);
            EXPECT_EQ(readable.GetQuestion(1).GetChoice(0).GetText(), "{\\rtf1 Edited " + std::to_string(k) + "}");
            EXPECT_EQ(ReadAll(folder + "/Unit " + std::to_string(k) + ".qf"), damaged[size_t(k - 1)]);
        }
        EXPECT_EQ(bank->GetChapterName(count), L"Last");
        bank->ProcessCommand(cmd_Close);
    }
}

// An exam with a damaged body of any kind saves, with Save and Save As: the edit reaches the
// file, the damaged body is kept byte for byte, and the message names it; the editor's message
// names the item and the exam.
TEST_F(BankDocumentTest, AnExamWithADamagedBodySavesItsEditsAndKeepsThatBody) {
    const std::pair<size_t, q6::DamagedBody> cases[] = {
        {kQuestionTable, {q6::qf6_File::kRecordQuestion, 3}},
        {kReferenceTable, {q6::qf6_File::kRecordReference, 1}},
        {kInstructionTable, {q6::qf6_File::kRecordInstruction, 1}},
    };
    for (const auto& [table, record] : cases) {
        SCOPED_TRACE(record.kind);
        const std::string path = folder + "/Exam" + std::to_string(record.kind) + ".ef";
        const std::string copy = folder + "/Copy" + std::to_string(record.kind) + ".ef";
        {
            q6::qf6_File file;
            q6_test::fill_every_kind(file);
            file.Save(Location(path), true);
        }
        damage_record_body(path, table, record.index);
        const std::string frame = BodyFrame(path, table, record.index);

        CQuorvelExam* exam = OpenExam(path);
        ASSERT_NE(exam, nullptr);
        EveryAlertAnswered alerts;
        EXPECT_EQ(exam->OpenRecordEditor(RowOf(exam, record)), nullptr);
        ASSERT_EQ(alerts.texts.size(), 1u);
        EXPECT_NE(alerts.texts[0].find(L"The item cannot be shown in the editor."), std::wstring::npos);
        EXPECT_NE(alerts.texts[0].find(L" of the exam \"Exam"), std::wstring::npos) << alerts.texts[0];
        EXPECT_NE(alerts.texts[0].find(L"is damaged"), std::wstring::npos) << alerts.texts[0];

        exam->GetFile(0)->GetQuestion(1).GetChoice(0).SetText("{\\rtf1 Edited}");
        exam->SetModified(true, true);
        EXPECT_TRUE(exam->ProcessCommand(cmd_Save));
        ASSERT_EQ(alerts.texts.size(), 2u);
        EXPECT_NE(alerts.texts[1].find(L"is saved"), std::wstring::npos) << alerts.texts[1];
        EXPECT_NE(alerts.texts[1].find(L"kept in the file as it was"), std::wstring::npos) << alerts.texts[1];
        EXPECT_FALSE(exam->HasUnsavedChanges());

        exam->GetFile(0)->GetQuestion(1).GetChoice(0).SetText("{\\rtf1 Again}");
        exam->SetModified(true, true);
        dialogs.saveName = fs::path(copy).filename().string();
        EXPECT_TRUE(exam->ProcessCommand(cmd_SaveAs));
        EXPECT_EQ(alerts.texts.size(), 3u);
        EXPECT_FALSE(exam->HasUnsavedChanges());
        exam->ProcessCommand(cmd_Close);
        EXPECT_EQ(alerts.unanswered, 0);

        for (const auto& [saved, text] : {std::pair{path, "{\\rtf1 Edited}"}, std::pair{copy, "{\\rtf1 Again}"}}) {
            EXPECT_EQ(BodyFrame(saved, table, record.index), frame) << saved;
            q6::qf6_File file;
            file.Open(Location(saved));
            EXPECT_EQ(file.GetQuestion(1).GetChoice(0).GetText(), text) << saved;
            EXPECT_EQ(file.FindDamagedBodies(), std::vector<q6::DamagedBody>{record}) << saved;
        }
    }
}

// Cut, Copy, a drag and Add To of every item of an exam whose question or reference cannot be
// read: the rest arrives, what cannot be copied stays where it was (a reference with its
// questions) and is named, and the exam saved afterwards still holds it as its file did.
TEST_F(BankDocumentTest, AnItemThatCannotBeCopiedStaysWhereItWasAndIsNamed) {
    enum Action { kCut, kCopy, kDrag, kAddTo };
    constexpr q6::DamagedBody kQuestion3{q6::qf6_File::kRecordQuestion, 3};
    constexpr q6::DamagedBody kReference1{q6::qf6_File::kRecordReference, 1};
    struct Case {
        const char* name;
        Action action;
        q6::DamagedBody record;
        const char* left;     // the exam afterwards
        const char* arrived;  // the new exam, its own instruction first
        const wchar_t* named;
        const wchar_t* fate;
    };
    const Case cases[] = {
        {"cut question", kCut, kQuestion3, "Q3", "- Q1 Q2/R1 I1", L"Question 3 (", L"so it stays where it is."},
        {"cut reference", kCut, kReference1, "Q2/R1", "- Q1 I1 Q3", L"Reference 1 (",
         L"so it stays where it is. The questions of a damaged reference stay with it."},
        {"copy", kCopy, kQuestion3, "Q1 Q2/R1 I1 Q3", "- Q1 Q2/R1 I1", L"Question 3 (", L"so it is not on the clipboard."},
        {"drag", kDrag, kReference1, "Q1 Q2/R1 I1 Q3", "- Q1 I1 Q3", L"Reference 1 (", L"so it was not dragged."},
        {"add to", kAddTo, kQuestion3, "Q1 Q2/R1 I1 Q3", "- Q1 Q2/R1 I1", L"Question 3 (",
         L"so it was not added to the exam."},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder + "/Exam" + std::to_string(++n) + ".ef";
        {
            q6::qf6_File file;
            q6_test::fill_every_kind(file);
            for (UInt32 q = 1; q <= 3; ++q) file.GetQuestion(q).description = L"Q" + std::to_wstring(q);
            file.GetReference(1).description = L"R1";
            file.GetInstruction(1).description = L"I1";
            file.Save(Location(path), true);
        }
        const size_t table = c.record.kind == q6::qf6_File::kRecordQuestion ? kQuestionTable : kReferenceTable;
        damage_record_body(path, table, c.record.index);
        const std::string frame = BodyFrame(path, table, c.record.index);

        CQuorvelExam* exam = OpenExam(path);
        ASSERT_NE(exam, nullptr);
        CQuorvelWindow* target = app->NewExam(false);
        ASSERT_NE(target, nullptr);
        exam->Select();
        LCommander::SwitchTarget(exam->GetItemList());
        exam->GetItemList()->SelectAll();
        exam->ListenToMessage(msg_ItemSelection, nullptr);
        EveryAlertAnswered alerts;
        switch (c.action) {
            case kCut:
            case kCopy:
                exam->ProcessCommand(c.action == kCut ? cmd_Cut : cmd_Copy);
                target->PasteItems();
                break;
            case kDrag: {
                std::string data;
                ASSERT_TRUE(exam->MakeItemDragData(data));
                target->ReceiveDroppedItems(data, 1);
                EXPECT_TRUE(alerts.texts.empty());  // said when the drag is over
                exam->GetItemList()->PostProcessDrag(nullptr, 0);
                break;
            }
            case kAddTo: exam->CopySelectionToExam(target); break;
        }
        EXPECT_EQ(transfer_test::Contents(*exam->GetCurrentFile()), c.left);
        EXPECT_EQ(transfer_test::Contents(*target->GetCurrentFile()), c.arrived);
        ASSERT_EQ(alerts.texts.size(), 1u);
        const std::wstring& said = alerts.texts[0];
        EXPECT_NE(said.find(c.named), std::wstring::npos) << said;
        EXPECT_NE(said.find(L"is damaged. It cannot be copied, "), std::wstring::npos) << said;
        EXPECT_NE(said.find(c.fate), std::wstring::npos) << said;

        // Saved: the item that stayed is in the file as the file held it.
        if (c.action == kCut) {
            EXPECT_TRUE(exam->ProcessCommand(cmd_Save));
            EXPECT_FALSE(exam->HasUnsavedChanges());
            q6::qf6_File saved;
            saved.Open(Location(path));
            const q6::DamagedBody now{c.record.kind, 1};
            EXPECT_EQ(saved.FindDamagedBodies(), std::vector<q6::DamagedBody>{now});
            EXPECT_EQ(BodyFrame(path, table, 1), frame);
        }
        EXPECT_EQ(alerts.unanswered, 0);
        exam->ProcessCommand(cmd_Close);
    }
}

// An exam with an item that cannot be read is not printed, previewed or saved as RTF or as a
// web page: each says which item and why, before a printer or file is chosen, and nothing is
// written. (The layout stopped at the item, and the alert blamed memory without naming it.)
TEST_F(BankDocumentTest, AnExamWithAnItemThatCannotBeReadIsNotLaidOutAndSaysWhichItem) {
    const std::string path = folder + "/Exam.ef";
    {
        q6::qf6_File file;
        q6_test::fill_every_kind(file);
        file.Save(Location(path), true);
    }
    damage_record_body(path, kReferenceTable, 1);
    CQuorvelExam* exam = OpenExam(path);
    ASSERT_NE(exam, nullptr);
    const std::wstring named = L"Reference 1 (\"Shared passage\") of the exam \"Exam\" is damaged. Nothing was ";

    const ExamPrintHooks printing = GetExamPrintHooks();
    int laidOut = 0;
    GetExamPrintHooks().print = [&](q6::qf6_File&, const std::wstring&) { ++laidOut; };
    GetExamPrintHooks().preview = [&](q6::qf6_File&, const std::wstring&, LCommander*, LCommander*) { ++laidOut; };
    {
        EveryAlertAnswered alerts;
        exam->ProcessCommand(cmd_Print);
        exam->ProcessCommand(cmd_PrintPreview);
        EXPECT_EQ(alerts.unanswered, 0);
        ASSERT_EQ(alerts.texts.size(), 2u);
        EXPECT_EQ(alerts.texts[0].rfind(named + L"printed. Delete that item", 0), 0u) << alerts.texts[0];
        EXPECT_EQ(alerts.texts[1].rfind(named + L"shown in the print preview.", 0), 0u) << alerts.texts[1];
    }
    GetExamPrintHooks() = printing;
    EXPECT_EQ(laidOut, 0);

    struct Answers : CExportDialogSequence {
        Answers(CExportJob& j, int c) : job(j), code(c) {}
        int RunFormatDialog() override {
            job.settings.format.SetCode(code);
            return 0;
        }
        int RunOptionsDialog() override { return userCanceledErr; }
        CExportJob& job;
        int code;
    };
    const CExportServices saved = ExportServices();
    for (const auto& [code, done, name] : {std::tuple{qrv_conv::kTargetRTF, L"saved as RTF.", "Exam.rtf"},
                                          std::tuple{qrv_conv::kTargetDHTML, L"saved as a web page.", "Exam.html"}}) {
        SCOPED_TRACE(code);
        std::vector<std::wstring> errors;
        ExportServices().showErrorAlert = [&errors](const std::wstring& text) { errors.push_back(text); };
        ExportServices().makeDialogs = [code = code](CExportJob& job) { return std::make_unique<Answers>(job, code); };
        dialogs.offered.clear();
        dialogs.saveFolder = folder;
        dialogs.saveName = name;
        RunWindowExport(*exam);
        ExportServices() = saved;
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(named + done), std::wstring::npos) << QString::fromStdWString(errors[0]).toStdString();
        EXPECT_TRUE(dialogs.offered.empty());
        EXPECT_FALSE(fs::exists(folder + "/" + name));
    }
    exam->ProcessCommand(cmd_Close);
}

// Revert Chapter takes back one chapter's changes: the bank stays modified while any other
// change is unsaved, and a former name another chapter has taken since is not given back.
TEST_F(BankDocumentTest, RevertingAChapterTakesBackThatChapterAlone) {
    struct Case {
        const char* name;
        std::function<void(CQuorvelQuestionBank*)> change;  // before Unit 1 is edited and reverted
        Boolean modified;
        std::vector<std::wstring> chapters;  // after the revert
        int alerts;
    };
    const std::vector<std::wstring> all{L"Unit 1", L"Unit 2", L"Unit 3"};
    const std::vector<Case> cases{
        {"nothing else", [](CQuorvelQuestionBank*) {}, false, all, 0},
        {"Unit 1 renamed", [](CQuorvelQuestionBank* b) { b->RenameChapter(0, L"First"); }, false, all, 0},
        {"Unit 3 removed",
         [](CQuorvelQuestionBank* b) {
             b->RemoveFileEntry(2, true);
             b->RebuildChapterList(false);
             b->SetModified(true, true);
         },
         true,
         {L"Unit 1", L"Unit 2"},
         0},
        {"Unit 2 edited", [](CQuorvelQuestionBank* b) { b->GetFile(1)->InsertItems(q6::qf6_File::kItemQuestion, 0, 1); },
         true, all, 0},
        {"Unit 2 renamed", [](CQuorvelQuestionBank* b) { b->RenameChapter(1, L"Second"); }, true,
         {L"Unit 1", L"Second", L"Unit 3"}, 0},
        {"a chapter added", [](CQuorvelQuestionBank* b) { AddChapter(b, L"Unit 4", 1); }, true,
         {L"Unit 1", L"Unit 2", L"Unit 3", L"Unit 4"}, 0},
        {"its former name given to Unit 2",
         [](CQuorvelQuestionBank* b) {
             b->RenameChapter(0, L"First");
             b->RenameChapter(1, L"Unit 1");
         },
         true, {L"First", L"Unit 1", L"Unit 3"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder = home.Path() + "/Bank " + c.name;
        fs::create_directories(folder);
        MakeBank({{L"Unit 1", 2}, {L"Unit 2", 1}, {L"Unit 3", 1}});
        CQuorvelQuestionBank* bank = Open(DescriptorPath());
        ASSERT_NE(bank, nullptr);
        c.change(bank);
        bank->GetChapterList()->SelectOnlyRow(0);
        bank->GetFile(0)->InsertItems(q6::qf6_File::kItemQuestion, 0, 1);
        {
            DialogAnswer confirm(CQuorvelQuestionBank::kRevertLayout, 900);
            DialogAnswer note(501, 900);
            bank->ProcessCommand(cmd_Revert);
            EXPECT_EQ(confirm.shown, 1);
            EXPECT_EQ(note.shown, c.alerts);
        }
        EXPECT_EQ(bank->GetFile(0)->GetQuestionCount(), 2u);
        std::vector<std::wstring> names;
        for (UInt32 i = 1; i <= Descriptor(bank).entries.high; ++i) names.push_back(bank->GetChapterName(SInt32(i)));
        EXPECT_EQ(names, c.chapters);
        EXPECT_EQ(bank->CanSave(), c.modified);
        EXPECT_EQ(bank->GetContentWidget()->window()->isWindowModified(), c.modified);

        // What is saved opens as it was shown: the same chapters, each with its questions.
        if (c.modified) {
            ASSERT_TRUE(bank->SaveBank());
        }
        bank->ProcessCommand(cmd_Close);
        DialogAnswer opening(181, 900);
        bank = Open(DescriptorPath());
        ASSERT_NE(bank, nullptr);
        EXPECT_EQ(opening.shown, 0);
        names.clear();
        for (UInt32 i = 1; i <= Descriptor(bank).entries.high; ++i) names.push_back(bank->GetChapterName(SInt32(i)));
        EXPECT_EQ(names, c.chapters);
        EXPECT_EQ(bank->GetFile(0)->GetQuestionCount(), 2u);
        bank->ProcessCommand(cmd_Close);
    }
}

// A chapter an exam window has open is only read by its bank: renaming it there is refused
// with the reason (its file could not follow), and no save deletes the chapter's file, with
// the exam window open at the save or closed before it.
TEST_F(BankDocumentTest, AChapterOpenInAnExamWindowKeepsItsNameAndItsFile) {
    for (const Boolean examOpenAtSave : {true, false}) {
        SCOPED_TRACE(examOpenAtSave ? "exam open at the save" : "exam closed before the save");
        DialogAnswer dontSave(137, 3404);  // a window closed with changes left: no hang on a failure
        folder = home.Path() + "/Bank " + std::to_string(examOpenAtSave);
        fs::create_directories(folder);
        MakeBank({{L"Rivers", 2}, {L"Lakes", 1}});
        CQuorvelExam* exam = OpenExam(folder + "/Rivers.qf");
        ASSERT_NE(exam, nullptr);
        CQuorvelQuestionBank* bank = nullptr;
        {
            DialogAnswer told(501, 900);
            bank = Open(DescriptorPath());
            ASSERT_NE(bank, nullptr);
            ASSERT_TRUE(bank->IsFileReadOnly(0));
            const int opened = told.shown;
            EXPECT_EQ(bank->RenameChapter(0, L"Streams"), userCanceledErr);
            EXPECT_EQ(told.shown, opened + 1);
            ASSERT_FALSE(told.texts.empty());
            EXPECT_NE(told.texts.back().find(L"open in another window"), std::wstring::npos) << told.texts.back();
        }
        EXPECT_EQ(bank->GetChapterName(1), L"Rivers");
        EXPECT_EQ(Descriptor(bank).entries[1]->fileName, L"Rivers.qf");
        EXPECT_FALSE(bank->IsBankModified());
        // Even a rename left pending on such a chapter never costs it its file.
        Descriptor(bank).SetFileName(1, L"Streams.qf");
        if (!examOpenAtSave) exam->ProcessCommand(cmd_Close);
        bank->GetFile(1)->GetQuestion(1).title = L"Lakes, edited";
        bank->GetFile(1)->modified = true;
        bank->SetModified(true, true);
        {
            DialogAnswer saving(180, 900);
            ASSERT_TRUE(bank->SaveBank());
            EXPECT_EQ(saving.shown, 0);
        }
        EXPECT_EQ(FirstTitle(folder + "/Rivers.qf"), L"Rivers 1");
        bank->ProcessCommand(cmd_Close);
        if (examOpenAtSave) exam->ProcessCommand(cmd_Close);

        bank = OpenQuietly();
        ASSERT_NE(bank, nullptr);
        EXPECT_EQ(bank->GetChapterName(1), L"Rivers");
        EXPECT_EQ(bank->GetFile(0)->GetQuestionCount(), 2u);
        EXPECT_EQ(bank->GetFile(1)->GetQuestion(1).title, L"Lakes, edited");
        bank->ProcessCommand(cmd_Close);
    }
}

// A chapter file opened with File > Open, edited and saved, stays its bank's chapter: with no
// bank open, or with its bank open (read-only there) and closed before or after the save.
TEST_F(BankDocumentTest, AChapterSavedFromAnExamWindowStaysItsBanksChapter) {
    enum Order { kNoBank, kBankClosedBeforeTheSave, kBankClosedAfterTheSave };
    for (const Order order : {kNoBank, kBankClosedBeforeTheSave, kBankClosedAfterTheSave}) {
        SCOPED_TRACE(int(order));
        folder = home.Path() + "/Bank " + std::to_string(int(order));
        fs::create_directories(folder);
        MakeBank({{L"Rivers", 2}, {L"Lakes", 1}});
        CQuorvelExam* exam = OpenExam(folder + "/Rivers.qf");
        ASSERT_NE(exam, nullptr);
        const QString windowTitle = exam->GetDescriptorText();
        CQuorvelQuestionBank* bank = nullptr;
        if (order != kNoBank) {
            DialogAnswer told(501, 900);
            bank = Open(DescriptorPath());
            ASSERT_NE(bank, nullptr);
        }
        if (order == kBankClosedBeforeTheSave) bank->ProcessCommand(cmd_Close);
        exam->GetFile(-1)->GetQuestion(1).title = L"Rivers, edited alone";
        exam->SetModified(true, true);
        ASSERT_TRUE(exam->SaveExam(false));
        // The window is still called by its file.
        EXPECT_EQ(exam->GetDescriptorText(), windowTitle);
        exam->ProcessCommand(cmd_Close);
        if (order == kBankClosedAfterTheSave) bank->ProcessCommand(cmd_Close);

        bank = OpenQuietly();
        ASSERT_NE(bank, nullptr);
        EXPECT_FALSE(Descriptor(bank).entries[1]->unreadable);
        EXPECT_FALSE(bank->IsFileReadOnly(0));
        ASSERT_EQ(bank->GetFile(0)->GetQuestionCount(), 2u);
        EXPECT_EQ(bank->GetFile(0)->GetQuestion(1).title, L"Rivers, edited alone");
        bank->ProcessCommand(cmd_Close);
    }

    // A chapter file saved without its title (so earlier versions saved it from an exam
    // window) is found by the file its entry names, and gets its title back when next written.
    {
        CFSObject location;
        ASSERT_EQ(location.SetPOSIXPath(Wide(folder + "/Rivers.qf")), noErr);
        CountedPtr<q6::qf6_File> file;
        file->Open(location);
        file->LoadStructure();
        file->fileInfo.title.clear();
        file->Save(location, true);
    }
    CQuorvelQuestionBank* bank = OpenQuietly();
    ASSERT_NE(bank, nullptr);
    ASSERT_EQ(bank->GetFile(0)->GetQuestionCount(), 2u);
    bank->GetFile(0)->GetQuestion(2).title = L"Rivers, edited in the bank";
    bank->GetFile(0)->modified = true;
    ASSERT_TRUE(bank->SaveBank());
    CFSObject location;
    ASSERT_EQ(location.SetPOSIXPath(Wide(folder + "/Rivers.qf")), noErr);
    std::wstring title, identifier;
    ASSERT_TRUE(q6::qf6_File::PeekFileInfo(location, title, identifier));
    EXPECT_EQ(title, L"Rivers");
}

// A rename that changes only letter case renames the file where letter case counts: Revert
// finds the chapter under its name on disk, and a save leaves one file, under the new name.
TEST_F(BankDocumentTest, ARenameInOtherLettersRenamesTheFile) {
    MakeBank({{L"Unit 2", 2}, {L"Unit 3", 1}});
    CQuorvelQuestionBank* bank = Open(DescriptorPath());
    ASSERT_NE(bank, nullptr);
    ASSERT_EQ(bank->RenameChapter(0, L"UNIT 2"), noErr);
    EXPECT_EQ(Descriptor(bank).entries[1]->fileName, L"UNIT 2.qf");
    EXPECT_EQ(Descriptor(bank).entries[1]->diskName, L"Unit 2.qf");
    {
        DialogAnswer confirm(CQuorvelQuestionBank::kRevertLayout, 900);
        DialogAnswer alert(181, 900);
        bank->ProcessCommand(cmd_Revert);
        EXPECT_EQ(confirm.shown, 1);
        EXPECT_EQ(alert.shown, 0);
    }
    EXPECT_EQ(bank->GetChapterName(1), L"Unit 2");
    EXPECT_EQ(bank->GetFile(0)->GetQuestionCount(), 2u);

    ASSERT_EQ(bank->RenameChapter(0, L"UNIT 2"), noErr);
    ASSERT_TRUE(bank->SaveBank());
    const auto files = Snapshot(folder);
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"QuestionBank.qb", "UNIT 2.qf", "Unit 3.qf"}));
    bank->ProcessCommand(cmd_Close);

    bank = OpenQuietly();
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->GetChapterName(1), L"UNIT 2");
    EXPECT_EQ(bank->GetFile(0)->GetQuestionCount(), 2u);
}

// A bank's own save is its own: the stamps a save compares follow every file it wrote or
// deleted, and a name it freed is free. Each row's steps are saved one by one (a rename and back,
// in other letters too; a chapter removed and a new one of its name; a new chapter removed and
// made again), and after each an edit of another chapter is saved too. Every save lands, every
// edit is kept, on a disk that keeps letter case and on a folder blind to it.
TEST_F(BankDocumentTest, ABanksOwnSavesAreNeverAnotherCopysChange) {
    struct Step {
        enum { kRename, kRemove, kNew } what;
        std::wstring chapter, name = {};
    };
    struct Row {
        std::vector<Step> steps;
        std::vector<std::pair<std::wstring, SInt32>> chapters;  // reopened: names and question counts
    };
    const std::vector<std::pair<std::wstring, SInt32>> asMade{{L"Rivers", 2}, {L"Seas", 1}};
    const Row rows[] = {
        {{{Step::kRename, L"Rivers", L"Lakes"}, {Step::kRename, L"Lakes", L"Rivers"}}, asMade},
        {{{Step::kRename, L"Rivers", L"RIVERS"}, {Step::kRename, L"RIVERS", L"Rivers"}}, asMade},
        {{{Step::kRename, L"Rivers", L"Rivers 2"}, {Step::kRename, L"Rivers 2", L"Rivers"}}, asMade},
        {{{Step::kRemove, L"Rivers"}, {Step::kNew, L"Rivers"}}, {{L"Seas", 1}, {L"Rivers", 1}}},
        {{{Step::kNew, L"Deltas"}, {Step::kRemove, L"Deltas"}, {Step::kNew, L"Deltas"}},
         {{L"Rivers", 2}, {L"Seas", 1}, {L"Deltas", 1}}},
    };
    const auto indexOf = [](CQuorvelWindow* bank, const std::wstring& chapter) {
        for (UInt32 i = 1; i <= Descriptor(bank).entries.high; ++i)
            if (Descriptor(bank).entries[i]->description == chapter) return SInt32(i) - 1;
        return SInt32(-1);
    };
    fs::create_directories(home.Path() + "/Disk");
    TestCaseFoldingView folding(home.Path() + "/Disk", home.Path() + "/Folding");
    for (const std::string& root : {home.Path() + "/Plain", folding.Path()}) {
        if (root == folding.Path() && !folding.Ready()) break;
        int n = 0;
        for (const Row& row : rows) {
            folder = root + "/" + std::to_string(++n);
            SCOPED_TRACE(folder);
            ASSERT_TRUE(fs::create_directories(folder));
            dialogs.saveFolder = folder;
            MakeBank({{L"Rivers", 2}, {L"Seas", 1}});
            CQuorvelQuestionBank* bank = Open(DescriptorPath());
            ASSERT_NE(bank, nullptr);
            DialogAnswer refused(180, 900), kept(501, 900);
            int edits = 0;
            for (const Step& step : row.steps) {
                const SInt32 index = indexOf(bank, step.chapter);
                if (step.what == Step::kRename) {
                    ASSERT_GE(index, 0);
                    ASSERT_EQ(bank->RenameChapter(index, step.name), noErr);
                } else if (step.what == Step::kRemove) {
                    ASSERT_GE(index, 0);
                    bank->RemoveFileEntry(index, true);
                    bank->RebuildChapterList(false);
                    bank->SetModified(true, true);
                } else {
                    bank->NewChapter();
                    bank->GetChapterList()->StopEditing();
                    const SInt32 last = SInt32(Descriptor(bank).entries.high) - 1;
                    ASSERT_EQ(bank->RenameChapter(last, step.chapter), noErr);
                    bank->GetFile(last)->InsertItems(q6::qf6_File::kItemQuestion, 0, 1);
                }
                ASSERT_TRUE(bank->SaveBank());
                // An edit elsewhere, saved too.
                const SInt32 seas = indexOf(bank, L"Seas");
                ASSERT_GE(seas, 0);
                const std::wstring edit = L"Seas, edit " + std::to_wstring(++edits);
                bank->GetFile(seas)->GetQuestion(1).title = edit;
                bank->GetFile(seas)->modified = true;
                ASSERT_TRUE(bank->SaveBank());
                EXPECT_EQ(FirstTitle(folder + "/Seas.qf"), edit);
            }
            EXPECT_EQ(refused.shown, 0) << (refused.texts.empty() ? std::string()
                                                                  : QString::fromStdWString(refused.texts.back()).toStdString());
            EXPECT_EQ(kept.shown, 0);
            bank->ProcessCommand(cmd_Close);

            bank = OpenQuietly();
            ASSERT_NE(bank, nullptr);
            std::vector<std::pair<std::wstring, SInt32>> chapters;
            for (UInt32 i = 0; i < Descriptor(bank).entries.high; ++i)
                chapters.emplace_back(bank->GetChapterName(SInt32(i) + 1),
                                      SInt32(bank->GetFile(SInt32(i))->GetQuestionCount()));
            EXPECT_EQ(chapters, row.chapters);
            EXPECT_EQ(bank->GetFile(indexOf(bank, L"Seas"))->GetQuestion(1).title, L"Seas, edit " + std::to_wstring(edits));
            // Nothing left over: each chapter's file and the descriptor.
            EXPECT_EQ(Snapshot(folder).size(), row.chapters.size() + 1);
            bank->ProcessCommand(cmd_Close);
        }
    }
    if (!folding.Ready()) GTEST_SKIP() << "the case-folding folder: " << folding.Why();
}

// One file is one document however the disk numbers it. On a folder blind to letter case whose
// disk numbers an item once for each spelling of its name (exFAT through FUSE), as on one whose
// numbers are stable: a new bank saved over an open bank's descriptor in other letters is
// refused, as is an exam saved over an open exam so; a chapter renamed in other letters keeps
// its own file, under the name it is given.
TEST_F(BankDocumentTest, ADocumentIsOneFileHoweverTheDiskNumbersItsNames) {
    const auto questionsIn = [](const std::string& path) {
        CFSObject location;
        CountedPtr<q6::qf6_File> file;
        if (location.SetPOSIXPath(Wide(path)) != noErr) return -1;
        try {
            file->Open(location);
        } catch (...) {
            return -1;
        }
        return int(file->GetQuestionCount());
    };
    const auto text = [](const std::vector<std::wstring>& texts) {
        return texts.empty() ? std::string() : QString::fromStdWString(texts.back()).toStdString();
    };
    fs::create_directories(home.Path() + "/Disk");
    fs::create_directories(home.Path() + "/Numbered");
    TestCaseFoldingView folding(home.Path() + "/Disk", home.Path() + "/Folding");
    TestCaseFoldingView numbered(home.Path() + "/Numbered", home.Path() + "/Spellings", {.inodePerSpelling = true});
    if (!folding.Ready() || !numbered.Ready()) GTEST_SKIP() << "the case-folding folders: " << numbered.Why();
    for (const TestCaseFoldingView* view : {&folding, &numbered}) {
        folder = view->Path() + "/Bank";
        SCOPED_TRACE(folder);
        ASSERT_TRUE(fs::create_directories(folder));
        dialogs.saveFolder = folder;
        MakeBank({{L"Caf\x00E9", 2}, {L"\xFB01sh", 1}});
        CQuorvelQuestionBank* bank = Open(DescriptorPath());
        ASSERT_NE(bank, nullptr);
        const std::string descriptor = ReadAll(DescriptorPath());
        {
            dialogs.saveName = "QUESTIONBANK.qb";
            DialogAnswer refused(181, 900);
            EXPECT_FALSE(app->NewQuestionBank());
            ASSERT_EQ(refused.shown, 1);
            EXPECT_NE(refused.texts.back().find(L"open in another window"), std::wstring::npos) << text(refused.texts);
            EXPECT_NE(refused.texts.back().find(L"[-49]"), std::wstring::npos) << text(refused.texts);
        }
        EXPECT_EQ(app->CountBankWindows(), 1);
        EXPECT_EQ(ReadAll(DescriptorPath()), descriptor);

        ASSERT_EQ(bank->RenameChapter(0, L"CAF\x00C9"), noErr);
        ASSERT_EQ(bank->RenameChapter(1, L"FISH"), noErr);
        EXPECT_EQ(Descriptor(bank).entries[1]->fileName, L"CAF\x00C9.qf");
        EXPECT_EQ(Descriptor(bank).entries[2]->fileName, L"FISH.qf");
        {
            DialogAnswer failed(180, 900), kept(501, 900);
            ASSERT_TRUE(bank->SaveBank());
            EXPECT_EQ(failed.shown, 0) << text(failed.texts);
            EXPECT_EQ(kept.shown, 0) << text(kept.texts);
        }
        bank->ProcessCommand(cmd_Close);
        bank = OpenQuietly();
        ASSERT_NE(bank, nullptr);
        EXPECT_EQ(bank->GetChapterName(1), L"CAF\x00C9");
        EXPECT_EQ(bank->GetFile(0)->GetQuestionCount(), 2u);
        EXPECT_EQ(bank->GetChapterName(2), L"FISH");
        EXPECT_EQ(bank->GetFile(1)->GetQuestionCount(), 1u);
        EXPECT_EQ(Snapshot(folder).size(), 3u);
        bank->ProcessCommand(cmd_Close);

        auto* quiz = dynamic_cast<CQuorvelExam*>(app->NewExam(false));
        auto* other = dynamic_cast<CQuorvelExam*>(app->NewExam(false));
        ASSERT_TRUE(quiz != nullptr && other != nullptr);
        quiz->GetFile(-1)->InsertItems(q6::qf6_File::kItemQuestion, 1, 4);
        other->GetFile(-1)->InsertItems(q6::qf6_File::kItemQuestion, 1, 2);
        dialogs.saveName = "Quiz.ef";
        ASSERT_TRUE(quiz->SaveExam(true));
        {
            dialogs.saveName = "QUIZ.EF";
            DialogAnswer refused(180, 900);
            EXPECT_FALSE(other->SaveExam(true));
            ASSERT_EQ(refused.shown, 1);
            EXPECT_NE(refused.texts.back().find(L"open in another window"), std::wstring::npos) << text(refused.texts);
        }
        EXPECT_EQ(questionsIn(folder + "/Quiz.ef"), 4);
        other->SetModified(false, true);
        for (CQuorvelExam* exam : {quiz, other}) exam->ProcessCommand(cmd_Close);
    }
}
}  // namespace

// Two banks of 400 chapters open side by side, without a word: the program may open as many
// files as the system lets it, and a chapter holds no file it does not read.
// A save of every chapter of a bank (a search and replace, a renumbering) lists the bank's folder
// as often whatever the number of chapters, and flushes it once: each file written (every
// chapter's, the descriptor) by its own flush, once, and the folder once for all their names.
// The bank opens again with every chapter's change.
TEST_F(BankDocumentTest, ASaveOfEveryChapterListsItsFolderAsOftenAndFlushesItOnce) {
    std::vector<long> listings;
    for (const int chapters : {10, 250, 2000}) {
        SCOPED_TRACE(std::to_string(chapters) + " chapters");
        folder = home.Path() + "/Bank " + std::to_string(chapters);
        fs::create_directories(folder);
        std::vector<Chapter> all;
        for (int c = 1; c <= chapters; ++c) all.push_back({L"Unit " + std::to_wstring(c), 1});
        MakeBank(all);
        CQuorvelQuestionBank* bank = OpenQuietly();
        ASSERT_NE(bank, nullptr);
        for (SInt32 c = 0; c < chapters; ++c) bank->GetFile(c)->InsertItems(q6::qf6_File::kItemQuestion, 0, 1);
        bank->SetModified(true, true);
        {
            TestListings listed(folder);
            ASSERT_TRUE(listed.Ready());
            TestFlushes flushes;
            ASSERT_TRUE(bank->SaveBank());
            listings.push_back(listed.Count());
            size_t folderFlushes = 0;
            std::vector<std::string> files;
            for (const TestFlushes::Flush& flush : flushes.All()) {
                if (flush.kind == FlushKind::kFolder) folderFlushes += flush.path == folder;
                else if (flush.path.rfind(folder + "/", 0) == 0) files.push_back(flush.path);
            }
            EXPECT_EQ(folderFlushes, 1u);
            std::sort(files.begin(), files.end());
            EXPECT_EQ(files.size(), size_t(chapters) + 1);
            EXPECT_EQ(std::adjacent_find(files.begin(), files.end()), files.end()) << "a file flushed twice";
        }
        bank->ProcessCommand(cmd_Close);
        bank = OpenQuietly();
        ASSERT_NE(bank, nullptr);
        for (SInt32 c : {0, chapters / 2, chapters - 1}) EXPECT_EQ(bank->GetFile(c)->GetQuestionCount(), 2u) << c;
        bank->ProcessCommand(cmd_Close);
    }
    EXPECT_GT(listings[0], 0);
    EXPECT_LE(listings[0], 4);
    EXPECT_EQ(listings, std::vector<long>(3, listings[0]));
}

TEST_F(BankDocumentTest, TwoBanksOfFourHundredChaptersOpenSideBySide) {
    std::vector<Chapter> chapters;
    for (int c = 1; c <= 400; ++c) chapters.push_back({L"Unit " + std::to_wstring(c), 1});
    MakeBank(chapters);
    const std::string first = folder;
    folder = home.Path() + "/Second";
    fs::create_directories(folder);
    MakeBank(chapters);

    DialogAnswer alerts(181, 900), messages(501, 900);
    CQuorvelQuestionBank* one = Open(first + "/QuestionBank.qb");
    CQuorvelQuestionBank* two = Open(DescriptorPath());
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(alerts.shown, 0);
    EXPECT_EQ(messages.shown, 0);
    for (CQuorvelQuestionBank* bank : {one, two}) {
        ASSERT_EQ(Descriptor(bank).entries.high, 400u);
        for (SInt32 i : {0, 399}) {
            EXPECT_FALSE(bank->IsFileReadOnly(i)) << i;
            EXPECT_EQ(bank->GetFile(i)->GetQuestionCount(), 1u) << i;
        }
    }

    // A limit still met is said once, not once per chapter; those chapters are locked.
    two->ProcessCommand(cmd_Close);
    const auto openFiles = std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    rlimit lowered = limit;
    lowered.rlim_cur = rlim_t(openFiles + 100);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    two = Open(DescriptorPath());
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(alerts.shown, 0);
    EXPECT_EQ(messages.shown, 1);
    EXPECT_FALSE(two->IsFileReadOnly(0));
    EXPECT_TRUE(two->IsFileReadOnly(399));
}
