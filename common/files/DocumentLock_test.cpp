#include "common/files/DocumentLock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/files/TestOtherCopy.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class DocumentLockTest : public ::testing::Test {
protected:
    DocumentLockTest() {
        char pattern[] = "/tmp/quorvel-lock-XXXXXX";
        folder = ::mkdtemp(pattern);
        document = folder + "/QuestionBank.qb";
        std::ofstream(document) << "<QUESTIONBANK/>";
    }
    ~DocumentLockTest() override { fs::remove_all(folder); }

    // Another copy of the program: a process that locks the document, says so through the pipe
    // and holds the lock until release is closed (then releases it), or ends at once without
    // releasing it.
    pid_t StartHolder(bool endWithoutRelease, int& release) {
        return StartHolder(endWithoutRelease, release, {document});
    }
    pid_t StartHolder(bool endWithoutRelease, int& release, const std::vector<std::string>& documents) {
        int ready[2], hold[2];
        EXPECT_EQ(::pipe(ready), 0);
        EXPECT_EQ(::pipe(hold), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            ::close(hold[1]);
            std::vector<CDocumentLock> locks(documents.size());
            char result = '0';
            for (size_t i = 0; i < documents.size(); ++i)
                if (const CDocumentLock::EResult locked = locks[i].Lock(documents[i]); locked != CDocumentLock::kLocked)
                    result = char('0' + locked);
            if (endWithoutRelease) ::_exit(result == '0' ? 0 : 1);
            if (::write(ready[1], &result, 1) != 1) ::_exit(2);
            char end = 0;
            while (::read(hold[0], &end, 1) > 0) {
            }
            locks.clear();
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        release = hold[1];
        if (!endWithoutRelease) {
            char result = 0;
            EXPECT_EQ(::read(ready[0], &result, 1), 1);
            EXPECT_EQ(result, '0');
        }
        ::close(ready[0]);
        return pid;
    }

    static void Stop(pid_t pid, int release) {
        ::close(release);
        int status = -1;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    std::string LockPath() const { return CDocumentLock::LockPathOf(document); }

    std::string folder, document;
};

TEST_F(DocumentLockTest, AnotherCopysLockIsHeldUntilItGoesAndNamesItsHolder) {
    int release = -1;
    const pid_t holder = StartHolder(false, release);
    // Hidden, beside the document.
    EXPECT_EQ(LockPath(), folder + "/.QuestionBank.qb.quorvel-lock");
    EXPECT_TRUE(CDocumentLock::IsLockFileName(fs::path(LockPath()).filename().string()));
    const std::string written = ReadAll(LockPath());

    CDocumentLock lock;
    SDocumentLockHolder found;
    EXPECT_EQ(lock.Lock(document, &found), CDocumentLock::kHeldElsewhere);
    EXPECT_FALSE(lock.IsLocked());
    EXPECT_EQ(found.pid, holder);
    EXPECT_EQ(found.user, CDocumentLock::Self().user);
    EXPECT_EQ(found.host, CDocumentLock::Self().host);
    EXPECT_FALSE(found.since.empty());
    const std::string said = CDocumentLock::Describe(found);
    EXPECT_NE(said.find(found.user + " on " + found.host + ", process " + std::to_string(holder)), std::string::npos)
        << said;
    EXPECT_TRUE(CDocumentLock::IsHeldElsewhere(document));
    // Refused, the other copy's lock stays as it was.
    lock.Release();
    EXPECT_EQ(ReadAll(LockPath()), written);

    Stop(holder, release);
    EXPECT_FALSE(fs::exists(LockPath()));
    EXPECT_FALSE(CDocumentLock::IsHeldElsewhere(document));
    ASSERT_EQ(lock.Lock(document), CDocumentLock::kLocked);
    EXPECT_TRUE(fs::exists(LockPath()));
    EXPECT_FALSE(CDocumentLock::IsHeldElsewhere(document));  // this process's own
    EXPECT_EQ(lock.Lock(document), CDocumentLock::kLocked);
    lock.Release();
    EXPECT_FALSE(fs::exists(LockPath()));
    // Through a link, the lock lies beside the file itself.
    fs::create_directory(folder + "/elsewhere");
    fs::create_symlink(document, folder + "/elsewhere/link.qb");
    EXPECT_EQ(CDocumentLock::LockPathOf(folder + "/elsewhere/link.qb"), LockPath());
}

// A copy that ended without releasing its lock (killed, crashed) leaves it to be taken over;
// the lock is this process's afterwards and goes with its release.
TEST_F(DocumentLockTest, TheLockOfAnEndedProcessIsTakenOver) {
    int release = -1;
    const pid_t holder = StartHolder(true, release);
    Stop(holder, release);
    ASSERT_TRUE(fs::exists(LockPath()));
    EXPECT_FALSE(CDocumentLock::IsHeldElsewhere(document));
    CDocumentLock lock;
    ASSERT_EQ(lock.Lock(document), CDocumentLock::kLocked);
    EXPECT_NE(ReadAll(LockPath()).find("pid=" + std::to_string(::getpid()) + "\n"), std::string::npos);
    lock.Release();
    EXPECT_FALSE(fs::exists(LockPath()));
}

// Lock files as other holders leave them: taken over only when their process has surely ended.
TEST_F(DocumentLockTest, OnlyALockWhoseProcessHasSurelyEndedIsTakenOver) {
    const SDocumentLockHolder self = CDocumentLock::Self();
    auto lockText = [&](const std::string& machine, const std::string& host, long long pid, unsigned long long start) {
        return "Quorvel document lock\nuser=someone\nhost=" + host + "\nmachine=" + machine +
               "\npid=" + std::to_string(pid) + "\nstart=" + std::to_string(start) + "\nsince=2026-01-01 08:00\n";
    };
    // As locks are written now: the boot and the process-number space too.
    auto bootText = [&](const std::string& host, const std::string& boot, unsigned long long pids, long long pid,
                        unsigned long long start) {
        return "Quorvel document lock\nuser=someone\nhost=" + host + "\nmachine=" + self.machine + "\nboot=" + boot +
               "\npidns=" + std::to_string(pids) + "\npid=" + std::to_string(pid) +
               "\nstart=" + std::to_string(start) + "\nsince=2026-01-01 08:00\n";
    };
    ASSERT_FALSE(self.boot.empty());
    ASSERT_NE(self.pids, 0u);
    // A process number no process has (beyond the kernel's largest).
    const long long gone = 4194304 + 7;
    const long long parent = ::getppid();
    const unsigned long long parentStart = CDocumentLock::ProcessStart(parent);
    const std::string earlierBoot = "00000000-1111-2222-3333-444444444444";
    enum Verdict { kTakenOver, kRunning, kNotJudged };
    struct Case {
        const char* what;
        std::string text;
        bool old;
        Verdict verdict;
    } cases[] = {
        {"ended here", lockText(self.machine, self.host, gone, 5), false, kTakenOver},
        {"its number now another process's", lockText(self.machine, self.host, parent, 1), false, kTakenOver},
        {"running here", lockText(self.machine, self.host, parent, 0), false, kRunning},
        {"of another machine", lockText("another-machine", "elsewhere", gone, 5), false, kNotJudged},
        // Computers cloned from one image share the machine id: the host name tells them apart.
        {"of another host with this machine id", lockText(self.machine, "lab-pc-17", gone, 5), false, kNotJudged},
        {"of this process's number on another host", lockText(self.machine, "lab-pc-17", self.pid, self.start),
         false, kNotJudged},
        // This boot: judged by its process, whatever the host was called when it was written.
        {"this boot, renamed host, ended", bootText("laptop-7", self.boot, self.pids, gone, 5), false, kTakenOver},
        {"this boot, renamed host, number now another's", bootText("laptop-7", self.boot, self.pids, parent, 1),
         false, kTakenOver},
        {"this boot, renamed host, running", bootText("laptop-7", self.boot, self.pids, parent, parentStart), false,
         kRunning},
        {"this boot, another process-number space",
         bootText(self.host, self.boot, self.pids + 1, gone, 5), false, kNotJudged},
        {"an earlier boot of this machine, ended", bootText(self.host, earlierBoot, self.pids, gone, 5), false,
         kTakenOver},
        {"an earlier boot of this machine, its number running now",
         bootText(self.host, earlierBoot, self.pids, parent, parentStart), false, kNotJudged},
        {"this process's number and start in an earlier boot",
         bootText(self.host, earlierBoot, self.pids, self.pid, self.start), false, kNotJudged},
        {"not one of ours", "some other program's lock\n", true, kNotJudged},
        {"empty, just made", "", false, kNotJudged},
        {"empty, left long ago", "", true, kTakenOver},
    };
    for (const Case& c : cases) {
        std::ofstream(LockPath(), std::ios::trunc) << c.text;
        if (c.old) {
            const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, LockPath().c_str(), times, 0), 0);
        }
        const bool takenOver = c.verdict == kTakenOver;
        CDocumentLock lock;
        SDocumentLockHolder holder, seen;
        EXPECT_EQ(lock.Lock(document, &holder), takenOver ? CDocumentLock::kLocked : CDocumentLock::kHeldElsewhere)
            << c.what;
        EXPECT_EQ(CDocumentLock::IsHeldElsewhere(document, &seen), !takenOver) << c.what;
        if (!takenOver) {
            EXPECT_EQ(ReadAll(LockPath()), c.text) << c.what;  // left as it was
            for (const SDocumentLockHolder* found : {&holder, &seen}) {
                EXPECT_EQ(found->seenRunning, c.verdict == kRunning) << c.what;
                EXPECT_EQ(found->lockFile, LockPath()) << c.what;
            }
        }
        lock.Release();
        fs::remove(LockPath());
    }
}

// A copy took its lock while the machine had another name (networks rename machines while
// copies run), then was killed: written in this boot, the lock is judged by its process. A lock
// of the earlier form cannot be judged so: it stays, and the holder found names its file.
TEST_F(DocumentLockTest, ALockWrittenBeforeAHostRenameIsTakenOverOnceItsCopyIsKilled) {
    const std::string renamed = CDocumentLock::Self().host + ".school.lan";
    for (const bool earlierForm : {false, true}) {
        TestOtherCopy other(TestOtherCopy::Holding({document}), false);
        TestOtherCopy::WrittenUnderHost(LockPath(), renamed, earlierForm);
        SDocumentLockHolder holder;
        CDocumentLock lock;
        ASSERT_EQ(lock.Lock(document, &holder), CDocumentLock::kHeldElsewhere) << earlierForm;
        EXPECT_EQ(holder.pid, other.Pid());
        EXPECT_EQ(holder.host, renamed);
        EXPECT_EQ(holder.seenRunning, !earlierForm);
        EXPECT_EQ(holder.lockFile, LockPath());
        other.Kill();
        const std::string left = ReadAll(LockPath());
        if (!earlierForm) {
            EXPECT_FALSE(CDocumentLock::IsHeldElsewhere(document));
            ASSERT_EQ(lock.Lock(document), CDocumentLock::kLocked);
            EXPECT_NE(ReadAll(LockPath()).find("pid=" + std::to_string(::getpid()) + "\n"), std::string::npos);
            lock.Release();
            EXPECT_FALSE(fs::exists(LockPath()));
            continue;
        }
        holder = SDocumentLockHolder();
        EXPECT_TRUE(CDocumentLock::IsHeldElsewhere(document, &holder));
        EXPECT_EQ(lock.Lock(document), CDocumentLock::kHeldElsewhere);
        EXPECT_FALSE(holder.seenRunning);
        EXPECT_EQ(holder.lockFile, LockPath());
        EXPECT_EQ(ReadAll(LockPath()), left);
        // Removed by the teacher, as the offer says.
        fs::remove(holder.lockFile);
        EXPECT_EQ(lock.Lock(document), CDocumentLock::kLocked);
    }
}

TEST_F(DocumentLockTest, AFolderThatTakesNoLockFileCannotBeLocked) {
    CDocumentLock lock;
    EXPECT_EQ(lock.Lock(folder + "/missing/QuestionBank.qb"), CDocumentLock::kCannotLock);
    // Something that is no lock file stands where the lock would go: left alone.
    fs::create_directory(LockPath());
    EXPECT_EQ(lock.Lock(document), CDocumentLock::kCannotLock);
    EXPECT_TRUE(fs::is_directory(LockPath()));
    fs::remove(LockPath());
    fs::create_symlink(folder + "/target", LockPath());
    EXPECT_EQ(lock.Lock(document), CDocumentLock::kCannotLock);
    EXPECT_FALSE(fs::exists(folder + "/target"));
}

TEST_F(DocumentLockTest, ALongNameGetsALockNameOfItsOwnWithinTheFoldersLimit) {
    const std::string stem(240, 'e');
    const std::string a = CDocumentLock::LockPathOf(folder + "/" + stem + "a.ef");
    const std::string b = CDocumentLock::LockPathOf(folder + "/" + stem + "b.ef");
    EXPECT_NE(a, b);
    for (const std::string& path : {a, b}) {
        const std::string name = fs::path(path).filename().string();
        EXPECT_LE(name.size(), 255u);
        EXPECT_TRUE(CDocumentLock::IsLockFileName(name));
    }
    CDocumentLock lock;
    std::ofstream(folder + "/" + stem + "a.ef") << "exam";
    EXPECT_EQ(lock.Lock(folder + "/" + stem + "a.ef"), CDocumentLock::kLocked);
    EXPECT_TRUE(fs::exists(a));
}

// Names near the folder's limit of 255 bytes, in CJK and emoji, held by another process: each
// lock is found by the document's own look-up and by the look-up of the folder's locked items.
TEST_F(DocumentLockTest, EveryNameNearTheLimitHasALockEveryLookUpFinds) {
    const std::string cjk = "\xE5\xB7\x9D", emoji = "\xF0\x9F\x8C\x8A";  // 3 and 4 bytes
    std::vector<std::string> documents;
    for (size_t length = 240; length <= 255; ++length)
        for (const size_t lead : {0, 1, 2, 3, 4}) {
            // CJK alone (and an emoji or two to the exact length), or a few CJK and then emoji as
            // far as they go, so that the cut meets either kind at every place in a character.
            const bool manyEmoji = lead > 0;
            const size_t rest = length - 3 - 3 * (lead - manyEmoji);
            size_t emojis = manyEmoji ? rest / 4 : 0;
            while ((rest - 4 * emojis) % 3 != 0) emojis = manyEmoji ? emojis - 1 : emojis + 1;
            std::string name;
            for (size_t i = 0; i + manyEmoji < lead; ++i) name += cjk;
            for (size_t i = 0; i < emojis && manyEmoji; ++i) name += emoji;
            for (size_t i = 0; i < (rest - 4 * emojis) / 3; ++i) name += cjk;
            for (size_t i = 0; i < emojis && !manyEmoji; ++i) name += emoji;
            name += ".qb";
            ASSERT_EQ(name.size(), length);
            const std::string path = folder + "/" + name;
            if (std::find(documents.begin(), documents.end(), path) == documents.end()) {
                std::ofstream(path) << "<QUESTIONBANK/>";
                documents.push_back(path);
            }
        }
    int release = -1;
    const pid_t holder = StartHolder(false, release, documents);
    std::vector<std::string> expected = documents;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(CDocumentLock::DocumentsWithLocksIn(folder), expected);
    for (const std::string& path : documents) {
        const std::string lockName = fs::path(CDocumentLock::LockPathOf(path)).filename().string();
        EXPECT_LE(lockName.size(), 255u);
        EXPECT_TRUE(fs::exists(folder + "/" + lockName)) << path.size();
        // A name cut short is cut between characters.
        const size_t tilde = lockName.rfind('~');
        if (tilde != std::string::npos) {
            EXPECT_NE(static_cast<unsigned char>(fs::path(path).filename().string()[tilde - 1]) & 0xC0, 0x80u);
        }
        EXPECT_TRUE(CDocumentLock::IsHeldElsewhere(path)) << path.size();
        CDocumentLock lock;
        EXPECT_EQ(lock.Lock(path), CDocumentLock::kHeldElsewhere) << path.size();
    }
    Stop(holder, release);
    EXPECT_TRUE(CDocumentLock::DocumentsWithLocksIn(folder).empty());
}

}  // namespace
