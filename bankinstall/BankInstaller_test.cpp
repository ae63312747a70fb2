#include "bankinstall/BankInstaller.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "bankinstall/ArchiveExtractor.h"
#include "common/files/FileNameCodec.h"
#include "common/files/TestOtherCopy.h"
#include "common/files/TestScratchFolder.h"
#include "platform/base/test_disk_util.h"
#include "platform/base/test_flush_util.h"

namespace fs = std::filesystem;

namespace {

struct Question {
    std::wstring title, message;
};

class BankInstallerTest : public ::testing::Test {
protected:
    BankInstallerTest()
        : package(scratch / "package"), banks(scratch / "home/Documents/Quorvel 6 Folder/Question Banks"),
          recent(scratch / "home/.config/Quorvel 6 Preferences/Recent Banks") {
        fs::create_directories(package);
    }

    // Zips the given entries (paths relative to folder, as zip stores them) into the package.
    void zip(const std::string& archive, const std::string& folder, const std::string& entries) {
        fs::create_directories(fs::path(package + "/" + archive).parent_path());
        std::string command = "cd '" + folder + "' && /usr/bin/zip -q -r -y '" + package + "/" +
                              archive + "' " + entries;
        ASSERT_EQ(system(command.c_str()), 0) << command;
    }

    int run(const char* root = nullptr) {
        std::string item = package + "/Install.pkg";
        const char* argv[] = {"bankinstall", item.c_str(), root};
        return RunBankInstaller(root ? 3 : 2, argv, [this](const std::wstring& t, const std::wstring& m) {
            questions.push_back({t, m});
            if (whileAsked) whileAsked();
            return answer;
        });
    }

    std::vector<std::string> recentNames() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(recent, ec)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The bank file an alias file in the recent-banks folder leads to.
    std::string aliasTarget(const std::string& name) const {
        CFSObject alias, target;
        std::wstring path, result;
        std::string text;
        if (UTF8ToWide(recent + "/" + name, path) != noErr || alias.SetPOSIXPath(path) != noErr ||
            alias.ResolveAliasFile(target) != noErr || target.GetPOSIXPath(result) != noErr ||
            WideToUTF8(result, text) != noErr)
            return "";
        return text;
    }

    TestScratchFolder scratch;
    std::string package, banks, recent;
    std::vector<Question> questions;
    bool answer = false;
    // What happens while the question waits for its answer.
    std::function<void()> whileAsked;
};

TEST_F(BankInstallerTest, ResultsBeforeTheEntries) {
    const char* none[] = {"bankinstall"};
    EXPECT_EQ(RunBankInstaller(1, none), -1);
    EXPECT_EQ(run(), fnfErr);  // no data.inf beside the item
    const char* relative[] = {"bankinstall", "package/Install.pkg"};
    EXPECT_EQ(RunBankInstaller(2, relative), bdNamErr);
    EXPECT_FALSE(fs::exists(scratch / "home/Documents/Quorvel 6 Folder"));
    EXPECT_FALSE(fs::exists(recent));
}

TEST_F(BankInstallerTest, InstallsEntriesInOrderAndRegistersRecentBanks) {
    TestScratchFolder::write(scratch / "src/bio/Biology.qb", "bio");
    TestScratchFolder::write(scratch / "src/bio/Pictures/p1.png", "png");
    TestScratchFolder::write(scratch / "src/bio/.DS_Store", "x");
    TestScratchFolder::write(scratch / "src/bio/__MACOSX/._Biology.qb", "x");
    TestScratchFolder::write(scratch / "src/chem/Sub/Chem.qb", "chem");
    TestScratchFolder::write(scratch / "src/chem/Biology.qb", "other bank, same name");
    zip("Biology.zip", scratch / "src/bio", ".");
    zip("Banks/Chem.zip", scratch / "src/chem", ".");
    zip("Later.zip", scratch / "src/chem", ".");
    TestScratchFolder::write(package + "/data.inf",
                             "; two banks, then a gap\r\n"
                             "[file1]\r\nfile = Biology.zip\r\nqb1 = Biology.qb\r\n"
                             "[FILE2]\r\nFile = Banks/Chem.zip\r\nqb_folder = Banks/Chemistry\r\n"
                             "QB1 = Sub/Chem.qb\r\nqb2 = Biology.qb\r\nqb4 = Biology.qb\r\n"
                             "[file4]\r\nfile = Later.zip\r\n");
    ASSERT_EQ(run(), 0);

    EXPECT_EQ(TestScratchFolder::read(banks + "/Biology/Biology.qb"), "bio");
    EXPECT_EQ(TestScratchFolder::read(banks + "/Biology/Pictures/p1.png"), "png");
    EXPECT_FALSE(fs::exists(banks + "/Biology/.DS_Store"));
    EXPECT_FALSE(fs::exists(banks + "/Biology/__MACOSX"));
    EXPECT_EQ(TestScratchFolder::read(banks + "/Banks/Chemistry/Sub/Chem.qb"), "chem");
    EXPECT_FALSE(fs::exists(banks + "/Later"));
    EXPECT_TRUE(questions.empty());

    // The second bank file of the same name gets a numbered alias; qb4 follows a gap.
    ASSERT_EQ(recentNames(), (std::vector<std::string>{"Biology.qb", "Biology.qb (1)", "Chem.qb"}));
    EXPECT_EQ(aliasTarget("Biology.qb"), banks + "/Biology/Biology.qb");
    EXPECT_EQ(aliasTarget("Biology.qb (1)"), banks + "/Banks/Chemistry/Biology.qb");
    EXPECT_EQ(aliasTarget("Chem.qb"), banks + "/Banks/Chemistry/Sub/Chem.qb");

    // The same package again: the copies are equal, nothing is asked or registered twice.
    ASSERT_EQ(run(), 0);
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(recentNames().size(), 3u);
}

TEST_F(BankInstallerTest, SecondArgumentReplacesTheDocumentsFolder) {
    TestScratchFolder::write(scratch / "src/bio/Biology.qb", "bio");
    zip("Biology.zip", scratch / "src/bio", ".");
    TestScratchFolder::write(package + "/data.inf", "[file1]\nfile=Biology.zip\nqb_folder=Bio\n");
    // Paths reach unzip as arguments, never through a shell: a quote is an ordinary character.
    std::string root = scratch / "Bob's \"shared\"; folder";
    ASSERT_EQ(run(root.c_str()), 0);
    EXPECT_EQ(TestScratchFolder::read(root + "/Quorvel 6 Folder/Question Banks/Bio/Biology.qb"), "bio");
    EXPECT_FALSE(fs::exists(banks));
}

TEST_F(BankInstallerTest, InstalledBankIsOverwrittenOnlyWhenTheAnswerSaysSo) {
    TestScratchFolder::write(scratch / "src/bio/Biology.qb", "bio");
    zip("Biology.zip", scratch / "src/bio", ".");
    TestScratchFolder::write(package + "/data.inf", "[file1]\nfile=Biology.zip\nqb1=Biology.qb\n");
    ASSERT_EQ(run(), 0);
    TestScratchFolder::write(banks + "/Biology/Mine.txt", "the user's own");

    // A new version that only adds a file is merged without a question.
    TestScratchFolder::write(scratch / "src/bio/New.qb", "new");
    fs::remove(package + "/Biology.zip");
    zip("Biology.zip", scratch / "src/bio", ".");
    ASSERT_EQ(run(), 0);
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(TestScratchFolder::read(banks + "/Biology/New.qb"), "new");

    // A changed file: asked; "Skip" keeps the installed copy, "Overwrite" replaces it.
    TestScratchFolder::write(scratch / "src/bio/Biology.qb", "bio, second edition");
    fs::remove(package + "/Biology.zip");
    zip("Biology.zip", scratch / "src/bio", ".");
    TestScratchFolder::write(banks + "/Biology/.DS_Store", "x");
    answer = false;
    ASSERT_EQ(run(), 0);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].title, L"The Question Bank \"Biology\" is already installed.");
    EXPECT_EQ(questions[0].message, kDifferentMessage);
    EXPECT_EQ(TestScratchFolder::read(banks + "/Biology/Biology.qb"), "bio");
    EXPECT_FALSE(fs::exists(banks + "/Biology/.DS_Store"));  // cleaned after "Skip" too

    answer = true;
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_EQ(TestScratchFolder::read(banks + "/Biology/Biology.qb"), "bio, second edition");
    EXPECT_EQ(TestScratchFolder::read(banks + "/Biology/Mine.txt"), "the user's own");
    EXPECT_EQ(recentNames(), std::vector<std::string>{"Biology.qb"});
}

// A bank that a running copy of the program has open is not overwritten under it, whatever the
// answer; standard error names the holder. Once that copy has ended, Overwrite goes through.
TEST_F(BankInstallerTest, ABankAnotherCopyHasOpenIsNotOverwritten) {
    TestScratchFolder::write(scratch / "src/bio/Biology.qb", "bio");
    zip("Biology.zip", scratch / "src/bio", ".");
    TestScratchFolder::write(package + "/data.inf", "[file1]\nfile=Biology.zip\n");
    ASSERT_EQ(run(), 0);
    TestScratchFolder::write(scratch / "src/bio/Biology.qb", "bio, second edition");
    fs::remove(package + "/Biology.zip");
    zip("Biology.zip", scratch / "src/bio", ".");

    TestOtherCopy other(TestOtherCopy::Holding({banks + "/Biology/Biology.qb"}), false);
    const pid_t holder = other.Pid();
    answer = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(TestScratchFolder::read(banks + "/Biology/Biology.qb"), "bio");
    EXPECT_NE(said.find("The Question Bank \"Biology\" is open in another copy of Quorvel ("), std::string::npos)
        << said;
    EXPECT_NE(said.find("process " + std::to_string(holder)), std::string::npos) << said;

    other.Stop();
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(TestScratchFolder::read(banks + "/Biology/Biology.qb"), "bio, second edition");
}

// The lock is asked again at the answer: a bank the teacher opened while "Overwrite or Skip?"
// waited is not overwritten by the Overwrite that follows.
TEST_F(BankInstallerTest, ABankOpenedWhileTheQuestionWaitsIsNotOverwritten) {
    TestScratchFolder::write(scratch / "src/bio/Biology.qb", "bio");
    TestScratchFolder::write(scratch / "src/bio/Cells.qf", "cells");
    zip("Biology.zip", scratch / "src/bio", ".");
    TestScratchFolder::write(package + "/data.inf", "[file1]\nfile=Biology.zip\n");
    ASSERT_EQ(run(), 0);
    TestScratchFolder::write(scratch / "src/bio/Biology.qb", "bio, second edition");
    TestScratchFolder::write(scratch / "src/bio/Cells.qf", "cells, second edition");
    fs::remove(package + "/Biology.zip");
    zip("Biology.zip", scratch / "src/bio", ".");

    std::unique_ptr<TestOtherCopy> other;
    const std::string bank = banks + "/Biology/Biology.qb";
    whileAsked = [&] { other = std::make_unique<TestOtherCopy>(TestOtherCopy::Holding({bank}), false); };
    answer = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_EQ(questions.size(), 1u);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(TestScratchFolder::read(bank), "bio");
    EXPECT_EQ(TestScratchFolder::read(banks + "/Biology/Cells.qf"), "cells");
    EXPECT_NE(said.find("process " + std::to_string(other->Pid())), std::string::npos) << said;
}

TEST_F(BankInstallerTest, FolderInPlaceOfAFileIsADifferenceAndReplacesIt) {
    TestScratchFolder::write(banks + "/Biology/Pictures", "a file where the new version has a folder");
    TestScratchFolder::write(scratch / "src/bio/Pictures/p1.png", "png");
    zip("Biology.zip", scratch / "src/bio", ".");
    TestScratchFolder::write(package + "/data.inf", "[file1]\nfile=Biology.zip\n");
    answer = true;
    ASSERT_EQ(run(), 0);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(TestScratchFolder::read(banks + "/Biology/Pictures/p1.png"), "png");
}

TEST_F(BankInstallerTest, ArchivesAndNamesThatLeaveTheirFolderAreRefused) {
    TestScratchFolder::write(scratch / "src/evil.txt", "outside");
    TestScratchFolder::write(scratch / "src/bank/Bank.qb", "bank");
    fs::create_directory_symlink(scratch / "home", scratch / "src/bank/link");
    zip("Dotdot.zip", scratch / "src/bank", "Bank.qb ../evil.txt");
    zip("Link.zip", scratch / "src/bank", "Bank.qb link");
    zip("Good.zip", scratch / "src/bank", "Bank.qb");
    TestScratchFolder::write(package + "/data.inf",
                             "[file1]\nfile=Dotdot.zip\nqb1=Bank.qb\n"
                             "[file2]\nfile=Link.zip\nqb1=Bank.qb\n"
                             "[file3]\nfile=Good.zip\nqb_folder=../Escaped\n"
                             "[file4]\nfile=../package/Good.zip\nqb_folder=Up\n"
                             "[file5]\nfile=Good.zip\nqb_folder=Good\nqb1=../../../../evil.qb\nqb2=Bank.qb\n");
    ASSERT_EQ(run(), 0);
    EXPECT_FALSE(fs::exists(banks + "/Dotdot"));
    EXPECT_FALSE(fs::exists(banks + "/Link"));
    EXPECT_FALSE(fs::exists(banks + "/../Escaped"));
    EXPECT_FALSE(fs::exists(banks + "/Up"));
    EXPECT_FALSE(fs::exists(banks + "/evil.txt"));
    EXPECT_EQ(TestScratchFolder::read(banks + "/Good/Bank.qb"), "bank");
    EXPECT_EQ(recentNames(), std::vector<std::string>{"Bank.qb"});
    // Nothing of the refused archives was left anywhere in the folder of the banks.
    for (const auto& e : fs::recursive_directory_iterator(banks))
        EXPECT_TRUE(e.path().filename() == "Good" || e.path().filename() == "Bank.qb") << e.path();
}

// Installing on a disk that is full before the install, fills up in the middle of it, meets a
// quota, or has room: a new bank, an installed bank overwritten where the unpacking fills the
// disk, and one where the merge into it does. The bank is installed whole, or the install of
// that bank fails, standard error says so, and an earlier installed copy stays as it was with
// nothing left beside it.
TEST_F(BankInstallerTest, AFullDiskFailsTheBankAndKeepsTheInstalledCopy) {
    TestDisk disk(scratch / "disk", 1024 * 1024);
    if (!disk.Ready()) GTEST_SKIP() << disk.Why();
    const std::string root = disk.Path() + "/root", bank = root + "/Quorvel 6 Folder/Question Banks/Biology";
    // A picture that does not compress, so that unpacking or copying it meets the disk's end.
    const auto version = [&](const std::string& edition) {
        std::string picture(100000, '\0');
        uint32_t state = uint32_t(edition.size());
        for (char& c : picture) c = char((state = state * 1103515245u + 12345u) >> 24);
        fs::remove_all(scratch / "src");
        TestScratchFolder::write(scratch / "src/bio/Biology.qb", "bio, " + edition);
        TestScratchFolder::write(scratch / "src/bio/Pictures/p1.png", picture);
        fs::remove(package + "/Biology.zip");
        zip("Biology.zip", scratch / "src/bio", ".");
    };
    const auto tree = [](const std::string& folder) {
        std::map<std::string, std::string> files;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            files[fs::relative(it->path(), folder).string()] =
                it->is_regular_file() ? TestScratchFolder::read(it->path().string()) : std::string("folder");
        return files;
    };
    TestScratchFolder::write(package + "/data.inf", "[file1]\nfile=Biology.zip\n");
    enum class Case { kNew, kUnpackingFills, kMergingFills };
    const std::pair<Case, const char*> cases[] = {{Case::kNew, "a new bank"},
                                                  {Case::kUnpackingFills, "over an installed copy, unpacking"},
                                                  {Case::kMergingFills, "over an installed copy, merging"}};
    const std::string offDisk = std::getenv("TMPDIR");
    answer = true;
    for (const auto& [which, name] : cases) {
        for (const TestDiskKind kind :
             {TestDiskKind::kRoom, TestDiskKind::kFullBefore, TestDiskKind::kFillsMidway, TestDiskKind::kQuota}) {
            SCOPED_TRACE(std::string(name) + ", " + TestDiskKindName(kind));
            fs::remove_all(root);
            std::map<std::string, std::string> earlier;
            if (which != Case::kNew) {
                version("first edition");
                ASSERT_EQ(run(root.c_str()), 0);
                earlier = tree(bank);
                ASSERT_EQ(earlier.size(), 3u);
            }
            version("second edition");
            const std::map<std::string, std::string> expected = tree(scratch / "src/bio");
            // Where the new version is unpacked before it is merged.
            setenv("TMPDIR", which == Case::kUnpackingFills ? (disk.Path() + "/tmp").c_str() : offDisk.c_str(), 1);
            fs::create_directories(disk.Path() + "/tmp");
            testing::internal::CaptureStderr();
            {
                TestDiskState state(disk, kind, 16384);
                ASSERT_TRUE(state.Ready());
                EXPECT_EQ(run(root.c_str()), 0);
            }
            const std::string said = testing::internal::GetCapturedStderr();
            setenv("TMPDIR", offDisk.c_str(), 1);
            if (kind == TestDiskKind::kRoom) {
                EXPECT_EQ(tree(bank), expected);
                EXPECT_EQ(said, "");
            } else {
                if (which == Case::kNew)
                    EXPECT_FALSE(fs::exists(bank));
                else
                    EXPECT_EQ(tree(bank), earlier);
                EXPECT_NE(said.find("bankinstall: "), std::string::npos);
                EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
            }
            // Nothing hidden is left beside the banks, nor a work folder on the disk.
            for (const auto& e : fs::directory_iterator(root + "/Quorvel 6 Folder/Question Banks"))
                EXPECT_EQ(e.path().filename(), "Biology");
            const std::string work = disk.Path() + "/tmp/quorvel-" + std::to_string(getuid());
            EXPECT_TRUE(!fs::exists(work) || fs::is_empty(work));
        }
    }
}

// The program run under a file-size limit (ulimit -f, as schools set one): a bank larger than the
// limit is not installed and the reason is said, the bank after it is installed, and the run ends
// as usual, never by the limit's signal.
TEST_F(BankInstallerTest, UnderAFileSizeLimitABankTooLargeIsToldAndTheRestInstalled) {
    std::string picture(300000, '\0');
    uint32_t state = 5;
    for (char& c : picture) c = char((state = state * 1103515245u + 12345u) >> 24);
    TestScratchFolder::write(scratch / "src/bio/Biology.qb", "bio");
    TestScratchFolder::write(scratch / "src/bio/Pictures/p1.png", picture);
    TestScratchFolder::write(scratch / "src/chem/Chem.qb", "chem");
    zip("Biology.zip", scratch / "src/bio", ".");
    zip("Chem.zip", scratch / "src/chem", ".");
    TestScratchFolder::write(package + "/data.inf", "[file1]\nfile=Biology.zip\n[file2]\nfile=Chem.zip\n");
    const std::string root = scratch / "root", item = package + "/Install.pkg", said = scratch / "said.txt";
    const pid_t pid = ::fork();
    if (pid == 0) {
        // As a login shell under the limit leaves the program, whatever this test process does.
        struct rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 65536;
        const int out = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out < 0 || ::dup2(out, 2) != 2 || ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(120);
        ::signal(SIGXFSZ, SIG_DFL);
        ::execl(BANKINSTALL_PROGRAM, "bankinstall", item.c_str(), root.c_str(), static_cast<char*>(nullptr));
        ::_exit(121);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string text = TestScratchFolder::read(said);
    const std::string installed = root + "/Quorvel 6 Folder/Question Banks";
    EXPECT_FALSE(fs::exists(installed + "/Biology"));
    EXPECT_EQ(TestScratchFolder::read(installed + "/Chem/Chem.qb"), "chem");
    // The unpacking meets the limit as a write the disk refused and says so, rather than being
    // ended by the limit's signal (which would leave only an exit status to tell).
    EXPECT_NE(text.find("bankinstall: "), std::string::npos) << text;
    EXPECT_NE(text.find("Biology.zip"), std::string::npos) << text;
    EXPECT_EQ(text.find("exit status"), std::string::npos) << text;
}

TEST(BankInstallerNames, OnlyNamesInsideTheirFolderPass) {
    const struct {
        const char* name;
        bool safe;
    } cases[] = {
        {"Bank.qb", true},        {"Banks/Biology.zip", true}, {"a/b/", true},
        {"..x/y..", true},        {"", false},                 {"/etc/passwd", false},
        {"../x", false},          {"a/../../x", false},        {"a/..", false},
        {"..\\x", false},         {"a\\b", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsSafeArchiveEntryName(c.name), c.safe);
        std::wstring wide;
        ASSERT_EQ(UTF8ToWide(c.name, wide), noErr);
        EXPECT_EQ(IsPlainRelativePath(wide), c.safe);
    }
    EXPECT_FALSE(IsPlainRelativePath(L"./a"));
}

// What an install keeps reaches the disk once: each of a new bank's files by its own flush before
// any takes its name, then each folder once; a merge the same, and nothing of the unpacked copy
// it merges from. A merge whose flush fails leaves the installed copy as it was, with nothing
// beside it.
TEST_F(BankInstallerTest, AnInstallFlushesItsFilesOnceAndEachFolderOnce) {
    TestScratchFolder::write(package + "/data.inf", "[file1]\nfile=Biology.zip\n");
    struct Round {
        const char* what;
        const char* edition;
        bool failing;
    };
    const Round rounds[] = {{"a new bank", "first", false}, {"a merge", "second", false},
                            {"a merge whose flush fails", "third", true}};
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.what);
        const std::string edition = round.edition;
        TestScratchFolder::write(scratch / "src/bio/Biology.qb", "bio, " + edition);
        for (int i = 0; i < 4; ++i) {
            TestScratchFolder::write(scratch / ("src/bio/Pictures/p" + std::to_string(i) + ".png"), "png " + edition);
            TestScratchFolder::write(scratch / ("src/bio/Chapters/c" + std::to_string(i) + ".qf"), "qf " + edition);
        }
        fs::remove(package + "/Biology.zip");
        zip("Biology.zip", scratch / "src/bio", ".");
        answer = true;
        TestFlushes flushes;
        if (round.failing) flushes.Fail(FlushKind::kFile, EIO);
        testing::internal::CaptureStderr();
        ASSERT_EQ(run(), 0);
        testing::internal::GetCapturedStderr();

        const std::string kept = round.failing ? "second" : edition;
        EXPECT_EQ(TestScratchFolder::read(banks + "/Biology/Biology.qb"), "bio, " + kept);
        EXPECT_EQ(TestScratchFolder::read(banks + "/Biology/Pictures/p3.png"), "png " + kept);
        for (const auto& e : fs::recursive_directory_iterator(banks))
            EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
        std::vector<std::string> folders;
        for (const TestFlushes::Flush& flush : flushes.All()) {
            EXPECT_EQ(flush.path.rfind(banks, 0), 0u) << "a temporary flushed: " << flush.path;
            if (flush.kind == FlushKind::kFolder) folders.push_back(flush.path);
        }
        std::sort(folders.begin(), folders.end());
        EXPECT_EQ(std::adjacent_find(folders.begin(), folders.end()), folders.end()) << "a folder flushed twice";
        if (round.failing) {
            EXPECT_TRUE(folders.empty());
        } else {
            const std::vector<std::string> files = flushes.Paths(FlushKind::kFile);
            EXPECT_EQ(files.size(), 9u);
            EXPECT_EQ(std::adjacent_find(files.begin(), files.end()), files.end()) << "a file flushed twice";
        }
    }
}

}  // namespace
