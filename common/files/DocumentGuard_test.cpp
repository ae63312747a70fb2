/*
 * Checks the save guard against a scratch tree: a bank folder with its descriptor and one chapter,
 * an exam beside it, a free file, an empty folder, and links to the folder, the descriptor and the
 * exam. Each test sets what is held in one of three ways: hooks standing for this copy's windows,
 * another running process made by TestOtherCopy, or a hook naming chapters another copy writes. It
 * then asks FindHeldDocument, CheckDestination or one CHeldDocuments run about each destination,
 * and compares the verdict, the holder and the refusal text.
 */
#include "common/files/DocumentGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/files/TestOtherCopy.h"
#include "common/files/TestScratchFolder.h"

namespace fs = std::filesystem;

namespace {

// A bank folder and an exam beside it, each also reached through a link.
class DocumentGuardTest : public ::testing::Test {
protected:
    // Apart from the folder link, the links lead to files, so a destination can reach a held
    // document through a file link, through the folder itself, or through a link to that folder.
    DocumentGuardTest() {
        root = scratch.path() + "/docs";
        bank = root + "/Biology";
        TestScratchFolder::write(bank + "/QuestionBank.qb", "<QUESTIONBANK/>");
        TestScratchFolder::write(bank + "/Cells.qf", "cells");
        TestScratchFolder::write(root + "/Quiz.ef", "quiz");
        TestScratchFolder::write(root + "/Other.rtf", "other");
        fs::create_directories(root + "/Elsewhere");
        fs::create_directory_symlink(bank, root + "/Biology link");
        fs::create_symlink(bank + "/QuestionBank.qb", root + "/bank link.qb");
        fs::create_symlink(root + "/Quiz.ef", root + "/quiz link.ef");
    }
    // Clearing the hooks keeps one test's windows from being seen by the next.
    ~DocumentGuardTest() override { SetDocumentGuardHooks({}); }

    // This copy's windows holding the bank (descriptor and chapter) and the exam.
    void HoldInThisCopy(const void* window) {
        SDocumentGuardHooks hooks;
        // Answering nothing when `except` is this window makes the window's own files writable, as
        // the header's rule for the saving window requires.
        hooks.openDocuments = [this, window](const void* except) {
            return except == window ? std::vector<std::string>()
                                    : std::vector<std::string>{bank + "/QuestionBank.qb", bank + "/Cells.qf",
                                                               root + "/Quiz.ef"};
        };
        SetDocumentGuardHooks(std::move(hooks));
    }

    TestScratchFolder scratch;
    std::string root, bank;
};

// "." is the root folder, which holds every document. In kFree, New.rtf and Biology/New.qf do not
// exist, and a new file beside a held chapter is free: only the folders above a held document are
// refused, not its siblings. Elsewhere holds nothing.
const char* const kHeld[] = {"Biology/QuestionBank.qb", "bank link.qb", "Quiz.ef", "quiz link.ef",
                             "Biology",                 "Biology link", "."};
const char* const kFree[] = {"Other.rtf", "Elsewhere", "New.rtf", "Biology/New.qf"};

TEST_F(DocumentGuardTest, RefusesWhatAWindowOfThisCopyHoldsDirectlyThroughALinkOrInAFolder) {
    // Only the address matters; it names the window.
    int window = 0;
    HoldInThisCopy(&window);
    for (const char* name : kHeld) {
        SHeldDocument held;
        EXPECT_TRUE(FindHeldDocument(root + "/" + name, &held)) << name;
        EXPECT_FALSE(held.elsewhere) << name;
    }
    EXPECT_TRUE(FindHeldDocument(bank + "/Cells.qf"));
    for (const char* name : kFree) EXPECT_FALSE(FindHeldDocument(root + "/" + name)) << name;
    // The window saving may write its own files.
    EXPECT_FALSE(FindHeldDocument(root + "/Quiz.ef", nullptr, &window));

    std::wstring text;
    // The refusal names the destination as the teacher gave it, the link, not the exam it leads
    // to.
    EXPECT_EQ(CheckDestination(root + "/quiz link.ef", &text), kDocumentHeldErr);
    EXPECT_EQ(text, L"Could not save file quiz link.ef: the file is open in another window. Choose another name, "
                    L"or close that window first.");
    EXPECT_EQ(CheckDestination(root + "/Biology", &text), kDocumentHeldErr);
    EXPECT_EQ(text, L"Could not save file Biology: the folder holds a file that is open in another window. Choose "
                    L"another name, or close that window first.");
    EXPECT_EQ(CheckDestination(root + "/Other.rtf", &text), noErr);
}

TEST_F(DocumentGuardTest, RefusesWhatAnotherRunningCopyHoldsByItsLockFile) {
    // The false argument keeps this copy running, so its locks hold. The copy made with true below
    // has already ended.
    TestOtherCopy other(TestOtherCopy::Holding({bank + "/QuestionBank.qb", root + "/Quiz.ef"}), false);
    const pid_t holder = other.Pid();
    for (const char* name : kHeld) {
        SHeldDocument held;
        ASSERT_TRUE(FindHeldDocument(root + "/" + name, &held)) << name;
        EXPECT_TRUE(held.elsewhere) << name;
        EXPECT_EQ(held.holder.pid, holder) << name;
    }
    for (const char* name : kFree) EXPECT_FALSE(FindHeldDocument(root + "/" + name)) << name;

    std::wstring text;
    EXPECT_EQ(CheckDestination(root + "/Biology link", &text), kDocumentHeldErr);
    const std::wstring start = L"Could not save file Biology link: the folder holds a file that is open in another "
                               L"copy of Quorvel (";
    EXPECT_EQ(text.compare(0, start.size(), start), 0);
    EXPECT_NE(text.find(L"process " + std::to_wstring(holder)), std::wstring::npos);
    EXPECT_NE(text.find(L"Choose another name, or close it there first."), std::wstring::npos);

    // Once that copy has ended, a lock it left behind holds nothing.
    TestOtherCopy killed(TestOtherCopy::Holding({bank + "/Cells.qf"}), true);
    // The lock file is still on disk, but its process has ended, so it holds nothing.
    EXPECT_TRUE(fs::exists(CDocumentLock::LockPathOf(bank + "/Cells.qf")));
    EXPECT_FALSE(FindHeldDocument(bank + "/Cells.qf"));
    // After Stop, the same destinations are free again, so each lone check reads the locks anew.
    other.Stop();
    EXPECT_FALSE(FindHeldDocument(root + "/Biology"));
    EXPECT_FALSE(FindHeldDocument(root + "/quiz link.ef"));
}

// A name whose lock is cut short with a hash (81 CJK characters, 246 bytes) is still found in a
// folder another copy holds it in.
TEST_F(DocumentGuardTest, AFolderHoldingALongNamedDocumentAnotherCopyHoldsIsRefused) {
    std::string name;
    // 81 characters of 3 bytes each is 243 bytes, plus ".qb" makes 246. The lock name would then
    // be 1 + 246 + 13 = 260 bytes, over 255, so it is cut back to the last whole character at or
    // before byte 200 (byte 198 here) and followed by "~" and the hash. The folder check finds the
    // document only by rebuilding the lock name for each name in the folder.
    for (int i = 0; i < 81; ++i) name += "\xE6\xB2\xB3";  // 河
    const std::string document = root + "/Elsewhere/" + name + ".qb";
    TestScratchFolder::write(document, "<QUESTIONBANK/>");
    TestOtherCopy other(TestOtherCopy::Holding({document}), false);
    SHeldDocument held;
    ASSERT_TRUE(FindHeldDocument(root + "/Elsewhere", &held));
    EXPECT_EQ(held.document, document);
    EXPECT_TRUE(held.elsewhere);
}

// Chapters of a bank another copy writes are known to the application, which tells the guard.
TEST_F(DocumentGuardTest, AskTheApplicationForFilesWrittenThroughAnotherCopysDocument) {
    SDocumentGuardHooks hooks;
    // Only the bank folder answers. The descriptor given as `bank` is what a refusal names as the
    // document written over.
    hooks.writtenElsewhere = [this](const std::string& folder) {
        SWrittenElsewhere cells{L"Cells.qf", bank + "/QuestionBank.qb", L"Biology", {}};
        cells.holder.pid = 7;
        return folder == bank ? std::vector<SWrittenElsewhere>{cells} : std::vector<SWrittenElsewhere>{};
    };
    SetDocumentGuardHooks(std::move(hooks));
    SHeldDocument held;
    ASSERT_TRUE(FindHeldDocument(bank + "/Cells.qf", &held));
    EXPECT_TRUE(held.elsewhere);
    EXPECT_EQ(held.holder.pid, 7);
    // A link elsewhere still leads to the chapter inside the bank folder, so it is refused too.
    fs::create_symlink(bank + "/Cells.qf", root + "/cells link.qf");
    EXPECT_TRUE(FindHeldDocument(root + "/cells link.qf"));
    EXPECT_FALSE(FindHeldDocument(root + "/Other.rtf"));
}

// A run of checks (a bank save's chapters, an export's items) asks the application what its
// windows hold once, and what other copies write once a folder, and refuses what each check
// alone refuses.
TEST_F(DocumentGuardTest, ARunOfChecksGathersWhatIsHeldOnce) {
    SDocumentGuardHooks hooks;
    // These counters record how often the guard asks each hook.
    int windowsAsked = 0;
    std::vector<std::string> foldersAsked;
    hooks.openDocuments = [&](const void*) {
        ++windowsAsked;
        return std::vector<std::string>{bank + "/QuestionBank.qb", root + "/Quiz.ef"};
    };
    hooks.writtenElsewhere = [&](const std::string& folder) {
        foldersAsked.push_back(folder);
        SWrittenElsewhere cells{L"Cells.qf", bank + "/QuestionBank.qb", L"Biology", {}};
        cells.holder.pid = 7;
        return folder == bank ? std::vector<SWrittenElsewhere>{cells} : std::vector<SWrittenElsewhere>{};
    };
    SetDocumentGuardHooks(std::move(hooks));
    CHeldDocuments held;
    // Three rounds over the same destinations show that later checks reuse what the first round
    // gathered.
    for (int round = 0; round < 3; ++round) {
        for (const char* name : kHeld) EXPECT_TRUE(held.Find(root + "/" + name)) << name;
        for (const char* name : kFree) EXPECT_FALSE(held.Find(root + "/" + name)) << name;
        SHeldDocument cells;
        ASSERT_TRUE(held.Find(bank + "/Cells.qf", &cells));
        EXPECT_TRUE(cells.elsewhere);
        EXPECT_EQ(cells.holder.pid, 7);
        std::wstring text;
        EXPECT_EQ(held.Check(root + "/quiz link.ef", &text), kDocumentHeldErr);
        EXPECT_EQ(text, L"Could not save file quiz link.ef: the file is open in another window. Choose another "
                        L"name, or close that window first.");
    }
    EXPECT_EQ(windowsAsked, 1);
    std::sort(foldersAsked.begin(), foldersAsked.end());
    // Each folder is asked once across all three rounds. Sorting leaves out the order in which the
    // checks first needed them.
    EXPECT_EQ(foldersAsked, (std::vector<std::string>{root, bank}));
}

}  // namespace
