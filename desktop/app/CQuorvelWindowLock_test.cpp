// Two running copies of the program on one bank or exam: the other copy is a second process
// here, which holds the document's lock as a copy that opened it does, or writes the files as a
// copy that saves.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "common/files/DocumentLock.h"
#include "common/files/TestOtherCopy.h"
#include "common/files/TestScratchFolder.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_Question.h"
#include "common/model/qf6_replace_file.h"
#include "common/model/qf6_BankDescriptor.h"
#include "desktop/app/COpenDialog.h"
#include "desktop/app/CQuorvel.h"
#include "desktop/app/CQuorvelExam.h"
#include "desktop/app/CQuorvelQuestionBank.h"
#include "desktop/app/CQuorvelWindowExport.h"
#include "desktop/app/app_test_util.h"
#include "desktop/app/document_test_util.h"
#include "desktop/exportrun/CExportJob.h"
#include "desktop/exportrun/ExportServices.h"
#include "platform/gui/controls/LDataBrowserImp.h"

namespace fs = std::filesystem;

namespace {

using OtherCopy = TestOtherCopy;

// The other copy opens the document.
std::function<bool()> HoldLock(const std::string& document) { return TestOtherCopy::Holding({document}); }

class WindowLockTest : public ::testing::Test {
protected:
    WindowLockTest() {
        SetFileDialogs(&dialogs);
        app = std::make_unique<CQuorvel>();
        app->SetOpenDialogAtStart(false);
        app->StartUp();
        folder = home.Path() + "/Bank";
        fs::create_directories(folder);
        dialogs.saveFolder = folder;
        app->NewExam(false);  // a window stays open: closing the last one would quit
    }
    ~WindowLockTest() override {
        app.reset();
        SetFileDialogs(nullptr);
    }

    std::string Bank() const { return folder + "/QuestionBank.qb"; }

    CQuorvelQuestionBank* OpenBank(const std::string& path) { return dynamic_cast<CQuorvelQuestionBank*>(Open(path)); }

    CQuorvelWindow* Open(const std::string& path) {
        CFSObject file;
        if (file.SetPOSIXPath(Wide(path)) != noErr) return nullptr;
        Boolean wasOpen = false;
        CQuorvelWindow* window = nullptr;
        if (app->OpenDocumentFile(file, false, wasOpen, window) != noErr) return nullptr;
        return window;
    }

    // A bank of two chapters, Rivers and Lakes, of 2 questions each; closed.
    void MakeBank() {
        auto* bank = dynamic_cast<CQuorvelQuestionBank*>(LWindow::CreateWindow(CQuorvelQuestionBank::kLayoutID, app.get()));
        ASSERT_NE(bank, nullptr);
        CFSObject file;
        ASSERT_EQ(file.SetPOSIXPath(Wide(Bank())), noErr);
        ASSERT_EQ(bank->CreateBankDescriptorFile(file), 0);
        std::wstring message;
        ASSERT_EQ(bank->LoadBank(file, message), 0);
        for (const wchar_t* name : {L"Rivers", L"Lakes"}) AddChapter(bank, name, 2);
        ASSERT_TRUE(bank->SaveBank());
        bank->ProcessCommand(cmd_Close);
        ASSERT_FALSE(fs::exists(CDocumentLock::LockPathOf(Bank())));  // closing let the lock go
    }

    // The bank opens with no offer, for writing, under this process's lock, which goes when it closes.
    void OpenForWritingAndClose() {
        CQuorvelWindow* bank = nullptr;
        {
            DialogAnswer offer(503, 901);
            bank = Open(Bank());
            EXPECT_EQ(offer.shown, 0);
        }
        ASSERT_NE(bank, nullptr);
        EXPECT_FALSE(bank->IsBankReadOnly());
        const std::string lockPath = CDocumentLock::LockPathOf(Bank());
        EXPECT_NE(ReadAll(lockPath).find("pid=" + std::to_string(::getpid()) + "\n"), std::string::npos);
        bank->ProcessCommand(cmd_Close);
        EXPECT_FALSE(fs::exists(lockPath));
    }

    static void AddChapter(CQuorvelWindow* bank, const std::wstring& name, int questions) {
        q6::qf6_BankDescriptor& descriptor = bank->GetBankDescriptor();
        CountedPtr<q6::qf6_File> file;
        file->InsertItems(q6::qf6_File::kItemQuestion, 1, UInt32(questions));
        for (int i = 1; i <= questions; ++i) file->GetQuestion(UInt32(i)).title = name + L" " + std::to_wstring(i);
        file->SetSource(descriptor.identifier);
        file->fileInfo.SetName(name, false);
        descriptor.AddFile(name, name + L".qf");
        bank->AppendFileEntry(file);
        bank->SetModified(true, true);
    }

    TempHome home;
    FakeDialogs dialogs;
    std::unique_ptr<CQuorvel> app;
    std::string folder;
};

// Another copy has the bank open: this one offers it read-only (every chapter), or opens nothing
// on Cancel; once the other copy has closed it, it opens for writing and holds the lock itself.
TEST_F(WindowLockTest, ABankAnotherCopyHasOpenIsOfferedReadOnly) {
    MakeBank();
    const std::string lockPath = CDocumentLock::LockPathOf(Bank());
    OtherCopy other(HoldLock(Bank()), false);
    const std::string otherLock = ReadAll(lockPath);
    {
        DialogAnswer declined(503, 901);
        DialogAnswer failure(181, 900);
        EXPECT_EQ(Open(Bank()), nullptr);
        EXPECT_EQ(declined.shown, 1);
        EXPECT_EQ(failure.shown, 0);  // declined: no alert
        EXPECT_EQ(app->CountBankWindows(), 0);
    }
    CQuorvelQuestionBank* bank = nullptr;
    {
        DialogAnswer offer(503, 900);
        bank = OpenBank(Bank());
        ASSERT_EQ(offer.shown, 1);
        ASSERT_EQ(offer.texts.size(), 1u);
        EXPECT_NE(offer.texts[0].find(L"\"QuestionBank.qb\" is open in another copy of Quorvel ("), std::wstring::npos)
            << offer.texts[0];
        EXPECT_NE(offer.texts[0].find(L"process "), std::wstring::npos) << offer.texts[0];
    }
    ASSERT_NE(bank, nullptr);
    EXPECT_TRUE(bank->IsBankReadOnly());
    EXPECT_TRUE(bank->IsFileReadOnly(0));
    EXPECT_TRUE(bank->IsFileReadOnly(1));
    bank->GetFile(0)->GetQuestion(1).title = L"Rivers, edited here";
    bank->GetFile(0)->modified = true;
    bank->SetModified(true, true);
    EXPECT_FALSE(bank->CanSave());
    const std::string rivers = ReadAll(folder + "/Rivers.qf"), descriptor = ReadAll(Bank());
    {
        // Saved from the close question: nothing is written, and the window stays.
        DialogAnswer save(137, 900);
        DialogAnswer refused(180, 900);
        bank->ProcessCommand(cmd_Close);
        EXPECT_EQ(refused.shown, 1);
        EXPECT_EQ(app->CountBankWindows(), 1);
    }
    EXPECT_EQ(ReadAll(folder + "/Rivers.qf"), rivers);
    EXPECT_EQ(ReadAll(Bank()), descriptor);
    EXPECT_EQ(ReadAll(lockPath), otherLock);
    {
        DialogAnswer discard(137, 3404);
        bank->ProcessCommand(cmd_Close);
    }
    EXPECT_EQ(ReadAll(lockPath), otherLock);  // the other copy's lock stays

    other.Stop();
    ASSERT_FALSE(fs::exists(lockPath));
    bank = OpenBank(Bank());
    ASSERT_NE(bank, nullptr);
    EXPECT_FALSE(bank->IsBankReadOnly());
    EXPECT_FALSE(bank->IsFileReadOnly(0));
    EXPECT_NE(ReadAll(lockPath).find("pid=" + std::to_string(::getpid()) + "\n"), std::string::npos);
    // The lock is never a chapter, and a save's cleanup of what killed saves left takes it not,
    // however old it is.
    const timespec old[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 86400, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, lockPath.c_str(), old, 0), 0);
    EXPECT_FALSE(q6::is_copy_name(fs::path(lockPath).filename().wstring()));
    AddChapter(bank, L"Seas", 1);
    ASSERT_TRUE(bank->SaveBank());
    EXPECT_TRUE(fs::exists(lockPath));
    EXPECT_EQ(bank->GetBankDescriptor().entries.high, 3u);
    bank->ProcessCommand(cmd_Close);
    EXPECT_FALSE(fs::exists(lockPath));
}

// A copy that ended without closing the bank (killed, crashed) left its lock: it is taken over
// without a question. A folder that takes no lock file opens the bank read-only, and says so.
TEST_F(WindowLockTest, ALockLeftByAnEndedCopyIsTakenOverAndNoLockMeansReadOnly) {
    MakeBank();
    const std::string lockPath = CDocumentLock::LockPathOf(Bank());
    OtherCopy ended(HoldLock(Bank()), true);
    ASSERT_TRUE(fs::exists(lockPath));
    ASSERT_NO_FATAL_FAILURE(OpenForWritingAndClose());
    CQuorvelWindow* bank = nullptr;

    // Something that is no lock stands where the lock goes (as good as a folder that takes no
    // new file, which the tests' user, perhaps root, cannot make).
    fs::create_directory(lockPath);
    {
        DialogAnswer told(501, 900);
        bank = Open(Bank());
        EXPECT_EQ(told.shown, 1);
    }
    ASSERT_NE(bank, nullptr);
    EXPECT_TRUE(bank->IsBankReadOnly());
    EXPECT_TRUE(bank->IsFileReadOnly(0));
    bank->ProcessCommand(cmd_Close);
    EXPECT_TRUE(fs::is_directory(lockPath));
}

// A copy opened the bank while the machine had another name, then was killed: its lock is taken
// over without a question. One whose copy runs gets the offer, which does not send the teacher
// to its lock file; one that cannot be judged (written by an earlier build) names its lock file,
// and once the teacher removes it the bank opens for writing.
TEST_F(WindowLockTest, ALockWrittenBeforeAHostRenameIsTakenOverOnceItsCopyIsKilled) {
    MakeBank();
    const std::string lockPath = CDocumentLock::LockPathOf(Bank());
    const std::string renamed = CDocumentLock::Self().host + ".school.lan";
    const std::wstring named = L"remove the hidden lock file \"" + Wide(lockPath) + L"\"";
    {
        OtherCopy other(HoldLock(Bank()), false);
        OtherCopy::WrittenUnderHost(lockPath, renamed, false);
        DialogAnswer declined(503, 901);
        EXPECT_EQ(Open(Bank()), nullptr);
        ASSERT_EQ(declined.texts.size(), 1u);
        EXPECT_NE(declined.texts[0].find(Wide(renamed)), std::wstring::npos) << declined.texts[0];
        EXPECT_EQ(declined.texts[0].find(L"lock file"), std::wstring::npos) << declined.texts[0];
        other.Kill();
    }
    ASSERT_NO_FATAL_FAILURE(OpenForWritingAndClose());

    {
        OtherCopy killed(HoldLock(Bank()), false);
        OtherCopy::WrittenUnderHost(lockPath, renamed, true);
        killed.Kill();
    }
    {
        DialogAnswer declined(503, 901);
        EXPECT_EQ(Open(Bank()), nullptr);
        ASSERT_EQ(declined.texts.size(), 1u);
        EXPECT_NE(declined.texts[0].find(named), std::wstring::npos) << declined.texts[0];
    }
    ASSERT_TRUE(fs::remove(lockPath));
    OpenForWritingAndClose();
}

// A chapter file and its bank, each open in another copy: the chapter is read-only here either
// way round.
TEST_F(WindowLockTest, AChapterIsReadOnlyWhereAnotherCopyWritesItOrItsBank) {
    MakeBank();
    {
        OtherCopy other(HoldLock(folder + "/Lakes.qf"), false);
        DialogAnswer told(501, 900);
        auto* bank = Open(Bank());
        ASSERT_NE(bank, nullptr);
        ASSERT_EQ(told.shown, 1);
        EXPECT_FALSE(bank->IsFileReadOnly(0));
        EXPECT_TRUE(bank->IsFileReadOnly(1));
        bank->ProcessCommand(cmd_Close);
    }
    OtherCopy other(HoldLock(Bank()), false);
    DialogAnswer offer(503, 900);
    auto* exam = dynamic_cast<CQuorvelExam*>(Open(folder + "/Lakes.qf"));
    ASSERT_NE(exam, nullptr);
    ASSERT_EQ(offer.shown, 1);
    EXPECT_NE(offer.texts[0].find(L"is a chapter of the Question Bank \"QuestionBank\", which is open in another copy"),
              std::wstring::npos)
        << offer.texts[0];
    EXPECT_TRUE(exam->IsFileReadOnly(-1));
    EXPECT_FALSE(fs::exists(CDocumentLock::LockPathOf(folder + "/Lakes.qf")));
    // Nor is it written under its own name by Save As.
    dialogs.saveName = "Lakes.qf";
    DialogAnswer refused(180, 900);
    EXPECT_FALSE(exam->SaveExam(true));
    ASSERT_EQ(refused.texts.size(), 2u);
    EXPECT_NE(refused.texts[1].find(L"Choose another name"), std::wstring::npos) << refused.texts[1];
}

// The bank another copy writes is found from its chapter whatever the bank's name (one whose lock
// name is cut short with a hash) and wherever the chapter is reached from (a link to it in
// another folder, a link to its folder).
TEST_F(WindowLockTest, AChapterOfABankAnotherCopyWritesIsFoundFromEveryPath) {
    MakeBank();
    std::string longName;
    for (int i = 0; i < 81; ++i) longName += "\xE5\xB7\x9D";
    const std::string longBank = folder + "/" + longName + ".qb";  // 246 bytes
    fs::create_directories(home.Path() + "/Links");
    fs::create_symlink(folder + "/Lakes.qf", home.Path() + "/Links/Lakes link.qf");
    fs::create_directory_symlink(folder, home.Path() + "/Linked");
    for (const std::string& bank : {Bank(), longBank}) {
        if (bank != Bank()) fs::rename(Bank(), bank);
        OtherCopy other(HoldLock(bank), false);
        for (const std::string& chapter :
             {folder + "/Lakes.qf", home.Path() + "/Links/Lakes link.qf", home.Path() + "/Linked/Lakes.qf"}) {
            DialogAnswer offer(503, 900);
            auto* exam = dynamic_cast<CQuorvelExam*>(Open(chapter));
            ASSERT_NE(exam, nullptr) << chapter;
            EXPECT_EQ(offer.shown, 1) << chapter;
            if (!offer.texts.empty()) {
                EXPECT_NE(offer.texts[0].find(L"is a chapter of the Question Bank \"QuestionBank\", which is open "
                                              L"in another copy"),
                          std::wstring::npos)
                    << offer.texts[0];
            }
            EXPECT_TRUE(exam->IsFileReadOnly(-1)) << chapter;
            exam->ProcessCommand(cmd_Close);
        }
    }
}

// An exam that another copy has open is offered read-only; once the other copy has gone, Save
// As may take its name and the exam's lock goes with it.
TEST_F(WindowLockTest, AnExamAnotherCopyHasOpenIsReadOnlyAndSaveAsMovesTheLock) {
    auto* exam = dynamic_cast<CQuorvelExam*>(app->NewExam(false));
    ASSERT_NE(exam, nullptr);
    dialogs.saveName = "Quiz.ef";
    ASSERT_TRUE(exam->SaveExam(true));
    const std::string quiz = folder + "/Quiz.ef";
    EXPECT_TRUE(fs::exists(CDocumentLock::LockPathOf(quiz)));
    exam->ProcessCommand(cmd_Close);
    EXPECT_FALSE(fs::exists(CDocumentLock::LockPathOf(quiz)));

    OtherCopy other(HoldLock(quiz), false);
    DialogAnswer offer(503, 900);
    exam = dynamic_cast<CQuorvelExam*>(Open(quiz));
    ASSERT_NE(exam, nullptr);
    EXPECT_EQ(offer.shown, 1);
    EXPECT_TRUE(exam->IsFileReadOnly(-1));
    EXPECT_FALSE(exam->CanSave());
    exam->NewInstruction(false);
    exam->SetModified(true, true);
    {
        DialogAnswer refused(180, 900);
        dialogs.saveName = "Quiz.ef";
        EXPECT_FALSE(exam->SaveExam(true));
        EXPECT_EQ(refused.shown, 1);
    }
    dialogs.saveName = "Quiz copy.ef";
    ASSERT_TRUE(exam->SaveExam(true));
    EXPECT_FALSE(exam->IsFileReadOnly(-1));
    EXPECT_TRUE(fs::exists(CDocumentLock::LockPathOf(folder + "/Quiz copy.ef")));
    EXPECT_TRUE(CDocumentLock::IsHeldElsewhere(quiz));  // the other copy's, left alone
}

// A file of the bank's folder that another copy has open is not attached: the bank's save would
// write over that copy's work. One attached here is held from then on, so a copy that opens it
// before the bank is saved finds it written here, and after the save finds it the bank's chapter.
TEST_F(WindowLockTest, AFileAnotherCopyHasOpenIsNotAttachedAndOneAttachedHereIsHeld) {
    MakeBank();
    auto* bank = OpenBank(Bank());
    ASSERT_NE(bank, nullptr);
    const std::string quiz = folder + "/Quiz.qf", spare = folder + "/Spare.qf";
    for (const std::string& path : {quiz, spare}) {
        q6::qf6_File file;
        file.InsertItems(q6::qf6_File::kItemQuestion, 1, 2);
        file.fileInfo.title = fs::path(path).stem().wstring();
        CFSObject location;
        ASSERT_EQ(location.SetPOSIXPath(Wide(path)), noErr);
        file.Save(location, true);
    }
    {
        OtherCopy other(HoldLock(quiz), false);
        const std::string before = ReadAll(quiz);
        DialogAnswer refused(180, 900);
        dialogs.openPath = quiz;
        bank->ObeyCommand(cmd_AttachQuestionFile, nullptr);
        ASSERT_EQ(refused.shown, 1);
        ASSERT_EQ(refused.texts.size(), 2u);
        EXPECT_NE(refused.texts[1].find(L"\"Quiz.qf\" is open in another copy of Quorvel ("), std::wstring::npos)
            << refused.texts[1];
        EXPECT_EQ(bank->GetBankDescriptor().entries.high, 2u);
        EXPECT_FALSE(bank->IsBankModified());
        EXPECT_EQ(ReadAll(quiz), before);
        EXPECT_EQ(ReadAll(CDocumentLock::LockPathOf(quiz)).find("pid=" + std::to_string(::getpid()) + "\n"),
                  std::string::npos);  // the other copy's lock, left alone
    }

    dialogs.openPath = spare;
    bank->ObeyCommand(cmd_AttachQuestionFile, nullptr);
    ASSERT_EQ(bank->GetBankDescriptor().entries.high, 3u);
    // The other copy comes to open it: held here before the save, the bank's chapter after.
    auto heldHere = [spare] {
        CDocumentLock lock;
        return lock.Lock(spare) == CDocumentLock::kHeldElsewhere;
    };
    auto chapterHere = [spare] {
        CFSObject file;
        std::wstring text;
        return file.SetPOSIXPath(Wide(spare)) == noErr && CQuorvelWindow::IsWrittenByOtherCopy(file, &text) &&
               text.find(L"is a chapter of the Question Bank") != std::wstring::npos;
    };
    OtherCopy beforeSave(heldHere, true);
    ASSERT_TRUE(bank->SaveBank());
    EXPECT_FALSE(fs::exists(CDocumentLock::LockPathOf(spare)));
    OtherCopy afterSave(chapterHere, true);
    bank->ProcessCommand(cmd_Close);
    bank = OpenBank(Bank());
    ASSERT_NE(bank, nullptr);
    ASSERT_EQ(bank->GetBankDescriptor().entries.high, 3u);
    EXPECT_FALSE(bank->GetBankDescriptor().entries[3]->unreadable);
    EXPECT_EQ(bank->GetFile(2)->GetItemCount(), 2u);
}

// Files changed on disk behind a window's back (a copy that did not see the lock, or another
// program) are never written over: the save says so, writes nothing and keeps the window's
// changes. The first copy's new chapter stays in the bank.
TEST_F(WindowLockTest, ASaveFindingTheFileChangedOnDiskWritesNothing) {
    MakeBank();
    auto* bank = dynamic_cast<CQuorvelQuestionBank*>(Open(Bank()));
    ASSERT_NE(bank, nullptr);
    // The other copy adds a chapter of four questions and saves the bank.
    const std::string bankPath = Bank();
    OtherCopy other(
        [bankPath] {
            try {
                CFSObject descriptorFile;
                if (descriptorFile.SetPOSIXPath(Wide(bankPath)) != noErr) return false;
                q6::qf6_BankDescriptor descriptor;
                descriptor.Read(descriptorFile);
                CountedPtr<q6::qf6_File> chapter;
                chapter->InsertItems(q6::qf6_File::kItemQuestion, 1, 4);
                chapter->SetSource(descriptor.identifier);
                chapter->fileInfo.SetName(L"Oceans", false);
                CFSObject chapterFile;
                if (chapterFile.SetPOSIXPath(Wide(fs::path(bankPath).parent_path().string() + "/Oceans.qf")) != noErr)
                    return false;
                chapter->Save(chapterFile, true);
                descriptor.AddFile(L"Oceans", L"Oceans.qf");
                descriptor.Write(descriptorFile);
                return true;
            } catch (...) {
                return false;
            }
        },
        true);
    const std::string written = ReadAll(Bank());
    ASSERT_NE(written.find("Oceans"), std::string::npos);
    bank->GetFile(0)->GetQuestion(1).title = L"Rivers, edited here";
    bank->GetFile(0)->modified = true;
    bank->SetModified(true, true);
    const std::string rivers = ReadAll(folder + "/Rivers.qf");
    {
        DialogAnswer refused(180, 900);
        EXPECT_FALSE(bank->SaveBank());
        ASSERT_EQ(refused.texts.size(), 2u);
        EXPECT_NE(refused.texts[0].find(L"QuestionBank.qb"), std::wstring::npos);
        EXPECT_NE(refused.texts[1].find(L"was changed on disk since it was opened here"), std::wstring::npos)
            << refused.texts[1];
    }
    EXPECT_EQ(ReadAll(Bank()), written);
    EXPECT_EQ(ReadAll(folder + "/Rivers.qf"), rivers);
    EXPECT_TRUE(bank->CanSave());  // the changes are still here
    {
        DialogAnswer discard(137, 3404);
        bank->ProcessCommand(cmd_Close);
    }
    bank = dynamic_cast<CQuorvelQuestionBank*>(Open(Bank()));
    ASSERT_NE(bank, nullptr);
    ASSERT_EQ(bank->GetBankDescriptor().entries.high, 3u);
    EXPECT_EQ(bank->GetChapterName(3), L"Oceans");
    EXPECT_EQ(bank->GetFile(2)->GetQuestionCount(), 4u);
    bank->ProcessCommand(cmd_Close);

    // The same for an exam: its own Save refuses, Save As to another name keeps both.
    auto* exam = dynamic_cast<CQuorvelExam*>(app->NewExam(false));
    ASSERT_NE(exam, nullptr);
    dialogs.saveName = "Quiz.ef";
    ASSERT_TRUE(exam->SaveExam(true));
    const std::string quiz = folder + "/Quiz.ef";
    // The other copy saves the file as saves do, a new file renamed over the old.
    const std::string riversPath = folder + "/Rivers.qf";
    OtherCopy writer(
        [&] {
            std::error_code error;
            fs::copy_file(riversPath, quiz + ".new", error);
            fs::rename(quiz + ".new", quiz, error);
            return !error;
        },
        true);
    const std::string theirs = ReadAll(quiz);
    exam->NewInstruction(false);
    exam->SetModified(true, true);
    {
        DialogAnswer refused(180, 900);
        EXPECT_FALSE(exam->SaveExam(false));
        ASSERT_EQ(refused.texts.size(), 2u);
        EXPECT_NE(refused.texts[1].find(L"Save As"), std::wstring::npos) << refused.texts[1];
    }
    EXPECT_EQ(ReadAll(quiz), theirs);
    dialogs.saveName = "Quiz, mine.ef";
    ASSERT_TRUE(exam->SaveExam(true));
    EXPECT_EQ(ReadAll(quiz), theirs);
}

// Every file of the tree with its bytes, and where each link leads (lock files aside).
std::map<std::string, std::string> Tree(const std::string& root) {
    std::map<std::string, std::string> items;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().string();
        if (CDocumentLock::IsLockFileName(entry.path().filename().string())) continue;
        if (entry.is_symlink()) items[name] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file()) items[name] = ReadAll(name);
        else items[name] = "folder";
    }
    return items;
}

// The export dialogs, answered: the target and the exam as the source, saved to a file.
struct ExportAnswers : CExportDialogSequence {
    ExportAnswers(CExportJob& j, int c) : job(j), code(c) {}
    int RunFormatDialog() override {
        job.settings.format.SetCode(code);
        return 0;
    }
    int RunOptionsDialog() override {
        job.settings.source.sourceChoice = CExportSettingsSource::kExam;
        job.settings.destination.destination = CExportSettingsDestination::kFile;
        return shown++ == 0 ? 0 : userCanceledErr;
    }
    CExportJob& job;
    int code;
    int shown = 0;
};

// No save writes over a document open here or in another copy: not a bank's descriptor, a
// chapter (one found damaged too), an exam, or a folder holding a bank, reached directly or
// through a link. Each save says so, naming the file, and every file stays as it was.
TEST_F(WindowLockTest, NoSaveWritesOverADocumentOpenHereOrInAnotherCopy) {
    MakeBank();
    const std::string exams = home.Path() + "/Exams", links = home.Path() + "/Links";
    fs::create_directories(exams);
    fs::create_directories(links);
    fs::copy_file(folder + "/Rivers.qf", exams + "/Quiz.ef");
    std::ofstream(folder + "/Lakes.qf", std::ios::trunc) << "not a question file";
    fs::create_symlink(Bank(), links + "/bank.qb");
    fs::create_symlink(folder + "/Rivers.qf", links + "/rivers.qf");
    fs::create_symlink(folder + "/Lakes.qf", links + "/lakes.qf");
    fs::create_symlink(exams + "/Quiz.ef", links + "/quiz.ef");
    fs::create_directory_symlink(folder, links + "/bank folder");
    const struct {
        std::string folder, name;
    } files[] = {{folder, "QuestionBank.qb"}, {folder, "Rivers.qf"}, {folder, "Lakes.qf"}, {exams, "Quiz.ef"},
                 {links, "bank.qb"},          {links, "rivers.qf"}, {links, "lakes.qf"},  {links, "quiz.ef"}},
      folders[] = {{home.Path(), "Bank"}, {links, "bank folder"}};
    auto* exporter = dynamic_cast<CQuorvelExam*>(app->GetExamWindow(0));
    ASSERT_NE(exporter, nullptr);
    const CExportServices saved = ExportServices();

    auto everySave = [&](const wchar_t* holder) {
        const auto before = Tree(home.Path() + "/Bank"), beforeExams = Tree(exams), beforeLinks = Tree(links);
        auto expectRefused = [&](const std::string& name, const std::wstring& text) {
            EXPECT_NE(text.find(L"Could not save file " + Wide(name) + L": "), std::wstring::npos)
                << QString::fromStdWString(text).toStdString();
            EXPECT_NE(text.find(holder), std::wstring::npos) << QString::fromStdWString(text).toStdString();
        };
        auto exportTo = [&](int code, const std::string& where, const std::string& name) {
            SCOPED_TRACE("target " + std::to_string(code) + " to " + where + "/" + name);
            std::vector<std::wstring> alerts;
            ExportServices().showErrorAlert = [&alerts](const std::wstring& text) { alerts.push_back(text); };
            ExportServices().makeDialogs = [code](CExportJob& job) { return std::make_unique<ExportAnswers>(job, code); };
            dialogs.saveFolder = where;
            dialogs.saveName = name;
            RunWindowExport(*exporter);
            ExportServices() = saved;
            ASSERT_EQ(alerts.size(), 1u);
            expectRefused(name, alerts[0]);
        };
        for (const auto& file : files) {
            for (int code : {qrv_conv::kTargetRTF, qrv_conv::kTargetDHTML, qrv_conv::kTargetHTML,
                             qrv_conv::kTargetWebCT3, qrv_conv::kTargetIMSQTI12})
                exportTo(code, file.folder, file.name);
            SCOPED_TRACE("Save As to " + file.name);
            DialogAnswer refused(180, 900);
            dialogs.saveFolder = file.folder;
            dialogs.saveName = file.name;
            EXPECT_FALSE(exporter->SaveExam(true));
            ASSERT_EQ(refused.texts.size(), 2u);
            expectRefused(file.name, refused.texts[1]);
        }
        for (const auto& item : folders)
            for (int code : {qrv_conv::kTargetHTML, qrv_conv::kTargetIMSQTI12}) exportTo(code, item.folder, item.name);
        EXPECT_EQ(Tree(home.Path() + "/Bank"), before);
        EXPECT_EQ(Tree(exams), beforeExams);
        EXPECT_EQ(Tree(links), beforeLinks);
    };

    {
        SCOPED_TRACE("open in this copy");
        DialogAnswer damaged(181, 900);
        auto* bank = Open(Bank());
        auto* exam = Open(exams + "/Quiz.ef");
        ASSERT_NE(bank, nullptr);
        ASSERT_NE(exam, nullptr);
        ASSERT_FALSE(bank->GetFile(1)->IsFileOpen());  // the damaged chapter holds no file
        everySave(L"open in another window.");
        bank->ProcessCommand(cmd_Close);
        exam->ProcessCommand(cmd_Close);
    }
    SCOPED_TRACE("open in another copy");
    const std::string bankPath = Bank(), quizPath = exams + "/Quiz.ef";
    OtherCopy other(TestOtherCopy::Holding({bankPath, quizPath}), false);
    everySave(L"open in another copy of Quorvel (");
}

// A bank's save writes a renamed chapter's file only where it read or made that file: a file
// another copy saved under the new name meanwhile is kept, the save says which and the window
// keeps its changes.
TEST_F(WindowLockTest, ABankSaveNeverWritesOverAFileItDidNotReadOrMake) {
    MakeBank();
    auto* bank = OpenBank(Bank());
    ASSERT_NE(bank, nullptr);
    ASSERT_EQ(bank->RenameChapter(0, L"Seas"), noErr);
    const std::string seas = folder + "/Seas.qf";
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "held by the other copy" : "left by the other copy");
        const std::string riversPath = folder + "/Rivers.qf";
        OtherCopy other(
            [&] {
                std::error_code error;
                fs::copy_file(riversPath, seas, fs::copy_options::overwrite_existing, error);
                return !error && TestOtherCopy::Holding({seas})();
            },
            !held);
        const std::string theirs = ReadAll(seas), descriptor = ReadAll(Bank());
        DialogAnswer refused(180, 900);
        EXPECT_FALSE(bank->SaveBank());
        ASSERT_EQ(refused.texts.size(), 2u);
        EXPECT_NE(refused.texts[0].find(L"Seas.qf"), std::wstring::npos) << refused.texts[0];
        EXPECT_NE(refused.texts[1].find(held ? L"open in another copy of Quorvel" : L"did not make"),
                  std::wstring::npos)
            << QString::fromStdWString(refused.texts[1]).toStdString();
        EXPECT_EQ(ReadAll(seas), theirs);
        EXPECT_EQ(ReadAll(Bank()), descriptor);
        EXPECT_TRUE(fs::exists(riversPath));
        EXPECT_TRUE(bank->CanSave());
        EXPECT_EQ(bank->GetChapterName(1), L"Seas");
    }
    // Once the file is gone, the save goes through under the new name.
    fs::remove(seas);
    ASSERT_TRUE(bank->SaveBank());
    EXPECT_TRUE(fs::exists(seas));
    EXPECT_FALSE(fs::exists(folder + "/Rivers.qf"));
}

}  // namespace

namespace {

// Another file comes to stand under the name (a backup restored, a copy made), as saves make
// files: written beside it, then moved over it.
void PutAnotherFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path + ".new", std::ios::binary) << bytes;
    fs::rename(path + ".new", path);
}

enum class By { kNobody, kReplaced, kWindowHere, kOtherCopy, kLockedFolder, kImmutable, kLink, kGone };

const char* Describe(By by) {
    switch (by) {
        case By::kNobody: return "held by nobody";
        case By::kReplaced: return "replaced since the bank read it";
        case By::kWindowHere: return "open in a window here";
        case By::kOtherCopy: return "open in another copy";
        case By::kLockedFolder: return "in a folder that takes no changes";
        case By::kImmutable: return "locked against changes";
        case By::kLink: return "a link now";
        case By::kGone: return "gone already";
    }
    return "";
}

// Locks a file or folder against changes (root: the immutable flag; others: no write permission
// on a folder) for its lifetime; Locked() is false where that cannot be done.
class StLockedAgainstChanges {
public:
    StLockedAgainstChanges(std::string path, bool folder) : mPath(std::move(path)), mFolder(folder) {
        mLocked = folder ? TestScratchFolder::lock(mPath, true) : TestScratchFolder::setImmutable(mPath, true);
    }
    ~StLockedAgainstChanges() {
        if (mLocked) mFolder ? TestScratchFolder::lock(mPath, false) : TestScratchFolder::setImmutable(mPath, false);
    }
    bool Locked() const { return mLocked; }

private:
    std::string mPath;
    bool mFolder;
    bool mLocked = false;
};

}  // namespace

// Every path that deletes a teacher's file asks what the saves ask, and says what became of it.
// The bank save deletes a renamed chapter's former file or a removed chapter's file only when it
// is the file the bank read and nobody else holds it; a file kept (replaced, held, a link now,
// one the file system would not let go) is named with why in the one message after the save. The
// start window's "Delete Document" deletes no document a window here or another copy holds (an
// exam, a bank, a chapter of a bank), nor a link, and a delete the file system refuses keeps the
// entry too: the alert says why. A file already gone is no failure: the entry goes, unsaid.
TEST_F(WindowLockTest, EveryDeleteKeepsAFileItDidNotReadOrThatAnotherHolds) {
    struct Row {
        const char* path;
        By by;
        // The file is kept and the message says this; deleted (or gone) without a word where null.
        const wchar_t* said;
    };
    const wchar_t* const replaced = L"is no longer the file this Question Bank read";
    const wchar_t* const here = L"is open in the window \"";
    const wchar_t* const there = L"is open in another copy of Quorvel (";
    const wchar_t* const folderRefuses = L"the folder does not allow it";
    const wchar_t* const immutable = L"the file is locked against changes";
    const wchar_t* const link = L"it is a link to \"";
    // The save's own failure alert, naming the file of the folder it could not write.
    const std::wstring inTheBankFolder = Wide(folder + "/");
    const wchar_t* const saveRefused = inTheBankFolder.c_str();
    const Row rows[] = {
        {"renamed chapter", By::kNobody, nullptr},
        {"renamed chapter", By::kReplaced, replaced},
        {"renamed chapter", By::kOtherCopy, there},
        {"renamed chapter", By::kLockedFolder, saveRefused},
        {"renamed chapter", By::kImmutable, immutable},
        {"renamed chapter", By::kLink, link},
        {"renamed chapter", By::kGone, nullptr},
        {"removed chapter", By::kNobody, nullptr},
        {"removed chapter", By::kReplaced, replaced},
        {"removed chapter", By::kWindowHere, here},
        {"removed chapter", By::kOtherCopy, there},
        {"removed chapter", By::kLockedFolder, saveRefused},
        {"removed chapter", By::kImmutable, immutable},
        {"removed chapter", By::kLink, link},
        {"removed chapter", By::kGone, nullptr},
        {"attach copy", By::kNobody, nullptr},
        {"attach copy", By::kReplaced, L"it was replaced or changed since it was copied"},
        {"attach copy", By::kLockedFolder, folderRefuses},
        {"attach copy", By::kImmutable, immutable},
        {"attach copy", By::kLink, link},
        {"attach copy", By::kGone, nullptr},
        {"start window: exam", By::kNobody, nullptr},
        {"start window: exam", By::kWindowHere, here},
        {"start window: exam", By::kOtherCopy, there},
        {"start window: exam", By::kLockedFolder, folderRefuses},
        {"start window: exam", By::kImmutable, immutable},
        {"start window: exam", By::kLink, link},
        {"start window: exam", By::kGone, nullptr},
        {"start window: chapter", By::kWindowHere, here},
        {"start window: chapter", By::kOtherCopy, there},
        {"start window: bank", By::kNobody, nullptr},
        {"start window: bank", By::kWindowHere, here},
        {"start window: bank", By::kOtherCopy, there},
    };
    const std::string exams = home.Path() + "/Exams";
    for (const Row& row : rows) {
        const std::string path = row.path;
        SCOPED_TRACE(path + ", " + Describe(row.by));
        fs::remove_all(folder);
        fs::remove_all(exams);
        fs::create_directories(folder);
        fs::create_directories(exams);
        MakeBank();
        const std::string bankPath = Bank(), quiz = exams + "/Quiz.ef";
        fs::copy_file(folder + "/Rivers.qf", quiz);
        std::unique_ptr<OtherCopy> other;
        std::vector<CQuorvelWindow*> windows;
        std::string file;
        std::vector<std::wstring> said;
        int shown = 0;
        // Where a link now stands for the file, what it leads to.
        std::string target;
        const auto makeLink = [&](const std::string& at, const std::string& to) {
            target = to;
            fs::rename(at, target);
            fs::create_symlink(target, at);
        };
        std::unique_ptr<StLockedAgainstChanges> locked;
        const auto lock = [&](const std::string& item, bool isFolder) {
            locked = std::make_unique<StLockedAgainstChanges>(item, isFolder);
            return locked->Locked();
        };
        const auto closeWindows = [&] {
            locked.reset();
            for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
                DialogAnswer dontSave(137, 3404);
                (*it)->ProcessCommand(cmd_Close);
            }
        };

        if (path == "renamed chapter" || path == "removed chapter") {
            const bool renamed = path == "renamed chapter";
            file = folder + (renamed ? "/Rivers.qf" : "/Lakes.qf");
            // A copy that had the chapter's file open as an exam before the bank was opened here.
            if (!renamed && row.by == By::kOtherCopy) other = std::make_unique<OtherCopy>(HoldLock(file), false);
            CQuorvelQuestionBank* bank = nullptr;
            {
                DialogAnswer readOnly(501, 900);
                bank = OpenBank(bankPath);
            }
            ASSERT_NE(bank, nullptr);
            windows.push_back(bank);
            if (renamed) {
                ASSERT_EQ(bank->RenameChapter(0, L"Seas"), noErr);
            } else {
                bank->RemoveFileEntry(1, true);
                bank->RebuildChapterList(false);
                bank->SetModified(true, true);
            }
            if (row.by == By::kReplaced) PutAnotherFile(file, "restored from a backup");
            // A copy that saved an exam under the former name, and has it open.
            if (renamed && row.by == By::kOtherCopy)
                other = std::make_unique<OtherCopy>(
                    [file] {
                        PutAnotherFile(file, "saved by another copy");
                        return TestOtherCopy::Holding({file})();
                    },
                    false);
            // The removed chapter opened as an exam.
            if (row.by == By::kWindowHere) {
                windows.push_back(Open(file));
                ASSERT_NE(windows.back(), nullptr);
            }
            if (row.by == By::kLink) makeLink(file, exams + "/Elsewhere.qf");
            if (row.by == By::kGone) fs::remove(file);
            if ((row.by == By::kLockedFolder && !lock(folder, true)) ||
                (row.by == By::kImmutable && !lock(file, false))) {
                std::printf("note: %s, %s is not tried: this file system cannot lock it\n", row.path, Describe(row.by));
                closeWindows();
                continue;
            }
            const std::string before = row.by == By::kGone ? std::string() : ReadAll(file);
            const std::string descriptor = ReadAll(bankPath);
            DialogAnswer told(501, 900), refused(180, 900);
            // A folder that takes no changes refuses the save itself: nothing is written or deleted.
            EXPECT_EQ(bank->SaveBank(), row.by != By::kLockedFolder);
            shown = told.shown + refused.shown;
            said = told.texts;
            said.insert(said.end(), refused.texts.begin(), refused.texts.end());
            EXPECT_EQ(fs::exists(file), row.said != nullptr);
            if (row.said != nullptr) {
                EXPECT_EQ(ReadAll(file), before);
            }
            if (row.by == By::kLockedFolder) {
                EXPECT_EQ(ReadAll(bankPath), descriptor);
                EXPECT_TRUE(bank->CanSave());
            } else {
                EXPECT_TRUE(fs::exists(folder + "/Seas.qf") || !renamed);
            }
        } else if (path == "attach copy") {
            // A file attached from elsewhere is copied into the bank's folder; the bank is then
            // closed without saving, and the copy goes unless it cannot.
            const std::string outside = exams + "/Tissues.qf";
            file = folder + "/Tissues.qf";
            {
                q6::qf6_File made;
                made.InsertItems(q6::qf6_File::kItemQuestion, 1, 2);
                made.fileInfo.title = L"Tissues";
                CFSObject location;
                ASSERT_EQ(location.SetPOSIXPath(Wide(outside)), noErr);
                made.Save(location, true);
            }
            CQuorvelQuestionBank* bank = OpenBank(bankPath);
            ASSERT_NE(bank, nullptr);
            dialogs.openPath = outside;
            bank->ObeyCommand(cmd_AttachQuestionFile, nullptr);
            ASSERT_TRUE(fs::exists(file));
            if (row.by == By::kReplaced) PutAnotherFile(file, "changed since");
            // The bank holds the copy's lock while it lives: no other window or copy can.
            if (row.by == By::kLink) makeLink(file, exams + "/Elsewhere.qf");
            if (row.by == By::kGone) fs::remove(file);
            if ((row.by == By::kLockedFolder && !lock(folder, true)) ||
                (row.by == By::kImmutable && !lock(file, false))) {
                std::printf("note: %s, %s is not tried: this file system cannot lock it\n", row.path, Describe(row.by));
                windows.push_back(bank);
                closeWindows();
                continue;
            }
            const std::string before = row.by == By::kGone ? std::string() : ReadAll(file);
            DialogAnswer dontSave(137, 3404), told(501, 900);
            bank->ProcessCommand(cmd_Close);
            EXPECT_EQ(dontSave.shown, 1);
            shown = told.shown;
            said = told.texts;
            EXPECT_EQ(fs::exists(file) || fs::is_symlink(file), row.said != nullptr);
            if (row.said != nullptr) {
                EXPECT_EQ(ReadAll(file), before);
            }
            EXPECT_TRUE(fs::exists(outside));
        } else {
            const bool bankEntry = path == "start window: bank";
            file = bankEntry ? bankPath : path == "start window: chapter" ? folder + "/Rivers.qf" : quiz;
            // A chapter is held by its bank.
            const std::string held = path == "start window: chapter" ? bankPath : file;
            if (row.by == By::kOtherCopy) other = std::make_unique<OtherCopy>(HoldLock(held), false);
            if (row.by == By::kWindowHere) {
                windows.push_back(Open(held));
                ASSERT_NE(windows.back(), nullptr);
            }
            if (row.by == By::kLink) makeLink(file, exams + "/Elsewhere.ef");
            for (const char* recent : {"/Recent Banks", "/Recent Exams"})
                for (const auto& entry : fs::directory_iterator(home.Preferences() + recent)) fs::remove(entry.path());
            CFSObject document;
            ASSERT_EQ(document.SetPOSIXPath(Wide(file)), noErr);
            ASSERT_EQ(app->AddRecentDocument(document, MakeOSType(bankEntry ? "Ex6B" : "Ex6E")), noErr);
            app->ProcessCommand(cmd_ShowOpenDialog);
            auto* start = dynamic_cast<COpenDialog*>(LWindow::FindWindowByID(COpenDialog::kLayoutID));
            ASSERT_NE(start, nullptr);
            const UInt8 kind = bankEntry ? COpenItem::kQuestionBanks : COpenItem::kExams;
            auto entries = [&] {
                std::vector<LDataBrowserItem*> items;
                start->GetList()->GetBrowserControl()->CollectItems(start->GetContainer(kind)->GetItemID(), false,
                                                                     items);
                return items;
            };
            ASSERT_EQ(entries().size(), 1u);
            start->GetList()->SelectItem(entries()[0]);
            if (row.by == By::kGone) fs::remove(file);
            if ((row.by == By::kLockedFolder && !lock(exams, true)) ||
                (row.by == By::kImmutable && !lock(file, false))) {
                std::printf("note: %s, %s is not tried: this file system cannot lock it\n", row.path, Describe(row.by));
                start->DoClose();
                closeWindows();
                continue;
            }
            const std::string before = row.by == By::kGone ? std::string() : ReadAll(file);
            DialogAnswer asked(COpenDialog::kRemoveDialogID, COpenDialog::msg_DeleteDocument);
            DialogAnswer told(501, 900);
            EventRecord key{};
            key.message = 8;
            EXPECT_TRUE(start->HandleKeyPress(key));
            EXPECT_EQ(asked.shown, 1);
            shown = told.shown;
            said = told.texts;
            EXPECT_EQ(fs::exists(file), row.said != nullptr);
            if (row.said != nullptr) {
                EXPECT_EQ(ReadAll(file), before);
            }
            // A document kept keeps its entry.
            EXPECT_EQ(entries().size(), row.said != nullptr ? 1u : 0u);
            start->DoClose();
        }
        std::wstring all;
        for (const std::wstring& text : said) all += text;
        const std::string text = QString::fromStdWString(all).toStdString();
        EXPECT_EQ(shown, row.said != nullptr ? 1 : 0) << text;
        if (row.said != nullptr) {
            if (row.said != saveRefused) {
                EXPECT_NE(all.find(Wide(fs::path(file).filename().string())), std::wstring::npos) << text;
            }
            EXPECT_NE(all.find(row.said), std::wstring::npos) << text;
            if (row.by == By::kOtherCopy) {
                EXPECT_NE(text.find("process " + std::to_string(other->Pid())), std::string::npos) << text;
            }
            if (row.by == By::kWindowHere) {
                EXPECT_NE(all.find(windows.back()->GetWideDescriptor()), std::wstring::npos) << text;
            }
            // A link stays a link, and the message names where it leads.
            if (row.by == By::kLink) {
                EXPECT_TRUE(fs::is_symlink(file));
                EXPECT_NE(text.find(target), std::string::npos) << text;
            }
        }
        closeWindows();
    }
}
