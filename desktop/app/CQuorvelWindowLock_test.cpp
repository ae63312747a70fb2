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
#include <sstream>

#include "common/files/DocumentLock.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_Question.h"
#include "common/model/qf6_replace_file.h"
#include "common/model/qf6_BankDescriptor.h"
#include "desktop/app/CQuorvel.h"
#include "desktop/app/CQuorvelExam.h"
#include "desktop/app/CQuorvelQuestionBank.h"
#include "desktop/app/app_test_util.h"
#include "desktop/app/document_test_util.h"

namespace fs = std::filesystem;

namespace {

// What the other copy holds: the lock of the document it has open.
CDocumentLock* gOtherCopysLock = nullptr;

// The other copy of the program: a process that runs work (locking a document, writing files),
// tells the test it has, and then either ends at once, leaving its lock (as a copy that was
// killed), or waits until Stop and lets its lock go (as a copy whose window closes).
class OtherCopy {
public:
    OtherCopy(const std::function<bool()>& work, bool endAtOnce) {
        int ready[2], hold[2];
        EXPECT_EQ(::pipe(ready), 0);
        EXPECT_EQ(::pipe(hold), 0);
        mPid = ::fork();
        if (mPid == 0) {
            ::close(ready[0]);
            ::close(hold[1]);
            const char done = work() ? '1' : '0';
            if (::write(ready[1], &done, 1) != 1 || done != '1') ::_exit(1);
            if (endAtOnce) ::_exit(0);
            char end = 0;
            while (::read(hold[0], &end, 1) > 0) {
            }
            delete gOtherCopysLock;
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        mHold = hold[1];
        char done = 0;
        EXPECT_EQ(::read(ready[0], &done, 1), 1);
        EXPECT_EQ(done, '1');
        ::close(ready[0]);
        if (endAtOnce) Stop();
    }
    ~OtherCopy() { Stop(); }
    void Stop() {
        if (mPid <= 0) return;
        ::close(mHold);
        int status = -1;
        EXPECT_EQ(::waitpid(mPid, &status, 0), mPid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        mPid = -1;
    }

private:
    pid_t mPid = -1;
    int mHold = -1;
};

// The other copy opens the document.
std::function<bool()> HoldLock(const std::string& document) {
    return [document] {
        gOtherCopysLock = new CDocumentLock;
        return gOtherCopysLock->Lock(document) == CDocumentLock::kLocked;
    };
}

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
    CQuorvelWindow* bank = nullptr;
    {
        DialogAnswer offer(503, 901);
        bank = Open(Bank());
        EXPECT_EQ(offer.shown, 0);
    }
    ASSERT_NE(bank, nullptr);
    EXPECT_FALSE(bank->IsBankReadOnly());
    EXPECT_NE(ReadAll(lockPath).find("pid=" + std::to_string(::getpid()) + "\n"), std::string::npos);
    bank->ProcessCommand(cmd_Close);
    ASSERT_FALSE(fs::exists(lockPath));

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

}  // namespace
