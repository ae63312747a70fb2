#include "bankinstall/BankInstaller.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <vector>

#include "bankinstall/ArchiveExtractor.h"
#include "bankinstall/Placing.h"
#include "common/files/DocumentGuard.h"
#include "common/files/FileNameCodec.h"
#include "common/files/TestOtherCopy.h"
#include "common/files/TestPlantedWorkFolder.h"
#include "common/files/TestScratchFolder.h"
#include "platform/base/WholeFile.h"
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

    // Every item below folder: a file's bytes, "folder" for a folder.
    static std::map<std::string, std::string> tree(const std::string& folder) {
        std::map<std::string, std::string> files;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            files[fs::relative(it->path(), folder).string()] =
                it->is_regular_file() ? TestScratchFolder::read(it->path().string()) : std::string("folder");
        return files;
    }

    // The hidden items below folder (what an install leaves beside its targets).
    static std::vector<std::string> hidden(const std::string& folder) {
        std::vector<std::string> found;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->path().filename().string()[0] == '.') found.push_back(it->path().string());
        return found;
    }

    // The package's Biology.zip holding the files given (path inside the bank: bytes), all of the
    // date given (seconds since 1970; even, as a zip keeps them).
    void version(const std::map<std::string, std::string>& files, time_t date = 1262304000) {
        fs::remove_all(scratch / "src");
        fs::create_directories(scratch / "src/bio");
        const struct timespec times[2] = {{date, 0}, {date, 0}};
        for (const auto& [name, bytes] : files) {
            TestScratchFolder::write(scratch / ("src/bio/" + name), bytes);
            ::utimensat(AT_FDCWD, (scratch / ("src/bio/" + name)).c_str(), times, 0);
        }
        fs::remove(package + "/Biology.zip");
        zip("Biology.zip", scratch / "src/bio", ".");
        TestScratchFolder::write(package + "/data.inf", "[file1]\nfile=Biology.zip\n");
    }

    TestScratchFolder scratch;
    std::string package, banks, recent;
    std::vector<Question> questions;
    bool answer = false;
    // What happens while the question waits for its answer.
    std::function<void()> whileAsked;
};

// A run that ends before its entries installs nothing and says why in one line.
TEST_F(BankInstallerTest, ResultsBeforeTheEntries) {
    const auto said = [](const std::function<int()>& call, int result, const std::string& words) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(call(), result);
        const std::string text = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        EXPECT_NE(text.find(words), std::string::npos) << text;
    };
    const char* none[] = {"bankinstall"};
    said([&] { return RunBankInstaller(1, none); }, -1, "no package item given");
    said([&] { return run(); }, fnfErr, "data.inf could not be read (there is no such file)");
    const char* relative[] = {"bankinstall", "package/Install.pkg"};
    said([&] { return RunBankInstaller(2, relative); }, bdNamErr, "\"package/Install.pkg\" is no full path");
    TestScratchFolder::write(package + "/data.inf", "[file1]\nfile=Biology.zip\n");
    said([&] { return run("relative/root"); }, bdNamErr, "\"relative/root\" is no full path of a folder");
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
    EXPECT_EQ(run(), kDocumentHeldErr);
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
    EXPECT_EQ(run(), kDocumentHeldErr);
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
    // Every entry is tried; the first refusal is the result.
    EXPECT_EQ(run(), bdNamErr);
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
            int result = 0;
            {
                TestDiskState state(disk, kind, 16384);
                ASSERT_TRUE(state.Ready());
                result = run(root.c_str());
            }
            const std::string said = testing::internal::GetCapturedStderr();
            setenv("TMPDIR", offDisk.c_str(), 1);
            if (kind == TestDiskKind::kRoom) {
                EXPECT_EQ(result, 0);
                EXPECT_EQ(tree(bank), expected);
                EXPECT_EQ(said, "");
            } else {
                EXPECT_NE(result, 0);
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
    // The bank that failed fails the run, for the script that started it.
    EXPECT_NE(WEXITSTATUS(status), 0);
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

// A package whose entries carry 0777 with set-id and sticky bits, installed under the umasks
// 022 and 002 as a new bank and over an earlier version (files changed and added, a new folder, a
// folder in place of a file): every item it writes is masked by the umask as a new item is, never
// set-id or sticky; an unchanged file keeps its installed mode, and what only the earlier version
// made keeps its own.
TEST_F(BankInstallerTest, ModesFromAPackageAreMaskedByTheUmask) {
    const std::map<std::string, std::string> earlier = {
        {"Biology.qb", "bio 1"}, {"Same.qf", "same"}, {"Notes", "a file, then a folder"}, {"Pictures/p1.png", "png 1"}};
    const std::map<std::string, std::string> open = {
        {"Biology.qb", "bio 2"},      {"Same.qf", "same"},        {"Notes/n.txt", "notes"},
        {"Pictures/p1.png", "png 2"}, {"Pictures/p2.png", "new"}, {"Chapters/Seas.qf", "seas"}};
    const std::string bank = banks + "/Biology";
    // The mode of every item below the bank.
    const auto modes = [&] {
        std::map<std::string, mode_t> found;
        for (const auto& e : fs::recursive_directory_iterator(bank)) {
            struct stat info{};
            EXPECT_EQ(::lstat(e.path().c_str(), &info), 0);
            found[fs::relative(e.path(), bank).string()] = info.st_mode & 07777;
        }
        return found;
    };
    const mode_t before = ::umask(022);
    answer = true;
    for (const mode_t mask : {mode_t(022), mode_t(002)}) {
        for (const bool fresh : {true, false}) {
            SCOPED_TRACE(std::string(fresh ? "a new bank" : "over an earlier version") + ", umask 0" +
                         std::to_string(mask >> 3) + std::to_string(mask & 7));
            ::umask(mask);
            fs::remove_all(bank);
            // The teacher's own modes of what stays.
            const std::map<std::string, mode_t> kept = {{"Same.qf", 0600}, {"Pictures", 0700}};
            if (!fresh) {
                version(earlier);
                ASSERT_EQ(run(), 0);
                for (const auto& [name, mode] : kept) ASSERT_EQ(::chmod((bank + "/" + name).c_str(), mode), 0);
            }
            version(open);
            for (const auto& e : fs::recursive_directory_iterator(scratch / "src/bio"))
                ASSERT_EQ(::chmod(e.path().c_str(), e.is_directory() ? 03777 : 06777), 0);
            fs::remove(package + "/Biology.zip");
            zip("Biology.zip", scratch / "src/bio", ".");
            ASSERT_EQ(run(), 0);
            EXPECT_EQ(tree(bank), tree(scratch / "src/bio"));
            // What the package wrote: masked as a new item; the rest as it was.
            std::map<std::string, mode_t> expected;
            for (const auto& [name, mode] : modes())
                expected[name] = !fresh && kept.count(name) ? kept.at(name) : 0777 & ~mask;
            EXPECT_EQ(modes(), expected);
        }
    }
    ::umask(before);
}

// Where the private work folder an install over a bank unpacks into cannot be used (another
// user's folder or link planted in a shared folder, a link, a file) or made, the install says so
// in one line that names the folder and why, and fails; the bank stays as it was, and nothing is
// written into the planted item.
TEST_F(BankInstallerTest, AWorkFolderThatCannotBeUsedIsNamedWithWhy) {
    version({{"Biology.qb", "bio 1"}});
    ASSERT_EQ(run(), 0);
    version({{"Biology.qb", "bio 2"}});
    answer = true;
    TestPlantedWorkFolder planted(scratch.path());
    for (const TestPlantedWorkFolder::Row& row : planted.Rows()) {
        SCOPED_TRACE(row.what);
        if (const std::string skipped = planted.Plant(row); !skipped.empty()) {
            std::cout << "[ SKIPPED  ] " << row.what << ": " << skipped << "\n";
            continue;
        }
        testing::internal::CaptureStderr();
        EXPECT_NE(run(), 0);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said, "bankinstall: " + row.why + " The installed Question Bank \"Biology\" is kept as it was.\n");
        EXPECT_EQ(TestScratchFolder::read(banks + "/Biology/Biology.qb"), "bio 1");
        EXPECT_TRUE(planted.Untouched());
    }
    // With the folder its own, the install goes through.
    planted.Clear();
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(TestScratchFolder::read(banks + "/Biology/Biology.qb"), "bio 2");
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
        const int result = run();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(result != 0, round.failing);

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

// Fails moves of a placing as a test asks, while it lives: the n-th move that puts an item in
// place (1 the first, 0 none), every putting back where back is set, and every exchange as a
// file system fails one it cannot make where noExchange is set (such a refusal not counted).
class PlacingFaults {
public:
    PlacingFaults(int failing, bool back, bool noExchange) {
        SetPlacingHook([this, failing, back, noExchange](PlacingMove move, const std::string&) {
            if (move == PlacingMove::kBack) return back ? EIO : 0;
            if (move == PlacingMove::kExchange && noExchange) return EINVAL;
            return ++mMoves == failing ? EIO : 0;
        });
    }
    ~PlacingFaults() { SetPlacingHook(nullptr); }
    PlacingFaults(const PlacingFaults&) = delete;
    PlacingFaults& operator=(const PlacingFaults&) = delete;
    int Moves() const { return mMoves; }

private:
    int mMoves = 0;
};

// Two versions of a bank: the second changes files, adds a file, a folder and a file in a new
// folder, puts a folder in place of a file and a file in place of a folder, and keeps a file.
const std::map<std::string, std::string> kFirst = {
    {"Biology.qb", "bio 1"}, {"Cells.qf", "cells 1"},        {"Genes.qf", "genes 1"},
    {"Same.qf", "same"},     {"Notes", "a file, then a folder"}, {"Old/o.txt", "a folder, then a file"},
    {"Pictures/p1.png", "png 1"}};
const std::map<std::string, std::string> kSecond = {
    {"Biology.qb", "bio 2"},      {"Cells.qf", "cells 2"}, {"Genes.qf", "genes 2"},
    {"Same.qf", "same"},          {"Notes/n.txt", "notes"}, {"Old", "a file now"},
    {"Pictures/p1.png", "png 2"}, {"Pictures/p2.png", "new"}, {"Chapters/Seas.qf", "seas"}};

class PlacingTest : public BankInstallerTest {
protected:
    PlacingTest() : bank(banks + "/Biology"), earlierCopy(scratch / "earlier") {
        version(kFirst);
        EXPECT_EQ(run(), 0);
        earlier = tree(bank);
        fs::copy(bank, earlierCopy, fs::copy_options::recursive);
        version(kSecond);
        newer = tree(scratch / "src/bio");
        answer = true;
    }

    // The bank as the row starts: installed in its first version, or none.
    void reset(bool fresh) {
        fs::remove_all(bank);
        if (!fresh) fs::copy(earlierCopy, bank, fs::copy_options::recursive);
    }

    // The names a message lists after its words, up to the period.
    static std::vector<std::string> listed(const std::string& said, const std::string& words) {
        std::vector<std::string> names;
        size_t at = said.find(words);
        if (at == std::string::npos) return names;
        const size_t end = said.find("\".", at);
        for (at = said.find('"', at); at != std::string::npos && at <= end; at = said.find('"', at + 1)) {
            const size_t close = said.find('"', at + 1);
            names.push_back(said.substr(at + 1, close - at - 1));
            at = close;
        }
        return names;
    }

    const std::string bank, earlierCopy;
    std::map<std::string, std::string> earlier, newer;
};

// A placing that fails at any of its moves, over an installed bank or for a new one, on a file
// system that exchanges names in one step and on one that cannot: every earlier file is back
// (nothing of a new bank is there), nothing is left beside, standard error says so in one line,
// and the run fails.
TEST_F(PlacingTest, AFailedMovePutsEveryEarlierFileBack) {
    const struct {
        const char* what;
        bool fresh, noExchange;
    } rows[] = {{"a new bank", true, false}, {"a merge", false, false}, {"a merge without exchanges", false, true}};
    for (const auto& row : rows) {
        for (int n = 1;; ++n) {
            SCOPED_TRACE(std::string(row.what) + ", move " + std::to_string(n) + " fails");
            reset(row.fresh);
            PlacingFaults faults(n, false, row.noExchange);
            testing::internal::CaptureStderr();
            const int result = run();
            const std::string said = testing::internal::GetCapturedStderr();
            if (faults.Moves() < n) {
                // Every move made: the whole new version.
                EXPECT_EQ(result, 0);
                EXPECT_EQ(said, "");
                EXPECT_EQ(tree(bank), newer);
                EXPECT_GT(n, row.fresh ? 1 : 9);
                break;
            }
            EXPECT_NE(result, 0);
            if (row.fresh)
                EXPECT_FALSE(fs::exists(bank));
            else
                EXPECT_EQ(tree(bank), earlier);
            EXPECT_EQ(hidden(banks), std::vector<std::string>());
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
            EXPECT_NE(said.find("could not be put in place (Input/output error)"), std::string::npos) << said;
            EXPECT_NE(said.find(row.fresh ? "so nothing of it is installed" : "so the installed version is kept"),
                      std::string::npos)
                << said;
        }
    }
}

// Where putting back fails too, the one line names each file that holds the new version and each
// that holds the installed one, or a folder above it, and the run fails.
TEST_F(PlacingTest, WherePuttingBackFailsTooTheMessageNamesWhichVersionEachFileHolds) {
    bool mixed = false;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("move " + std::to_string(n) + " fails");
        reset(false);
        PlacingFaults faults(n, true, false);
        testing::internal::CaptureStderr();
        const int result = run();
        const std::string said = testing::internal::GetCapturedStderr();
        if (faults.Moves() < n) break;
        EXPECT_NE(result, 0);
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        if (said.find("putting the installed version back failed too") == std::string::npos) {
            EXPECT_EQ(tree(bank), earlier) << said;
            continue;
        }
        mixed = true;
        const std::vector<std::string> asNew = listed(said, "These now hold the new version: ");
        const std::vector<std::string> asEarlier = listed(said, "These hold the installed version: ");
        EXPECT_FALSE(asNew.empty()) << said;
        const auto named = [](const std::vector<std::string>& names, const std::string& path) {
            return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
                return path == name || path.rfind(name + "/", 0) == 0;
            });
        };
        for (const auto& [path, bytes] : tree(bank)) {
            const auto first = earlier.find(path), second = newer.find(path);
            const bool isNew = second != newer.end() && second->second == bytes &&
                               (first == earlier.end() || first->second != bytes);
            const bool isEarlier = first != earlier.end() && first->second == bytes &&
                                   (second == newer.end() || second->second != bytes);
            if (bytes == "folder") continue;
            if (isNew) {
                EXPECT_TRUE(named(asNew, path)) << path << " holds the new version: " << said;
            }
            if (isEarlier) {
                EXPECT_TRUE(named(asEarlier, path)) << path << " holds the installed version: " << said;
            }
        }
        for (const std::string& name : asNew) EXPECT_TRUE(fs::exists(bank + "/" + name)) << name;
    }
    EXPECT_TRUE(mixed);
}

// The n-th flush of an install or a merge fails, for every n: the run either installed the whole
// new version and says nothing, or kept the installed version (or installed nothing), says so,
// and fails; nothing is left beside either way.
TEST_F(PlacingTest, AFailedFlushKeepsEveryEarlierFileAndSaysSo) {
    for (const bool fresh : {true, false}) {
        int failures = 0;
        for (int n = 1;; ++n) {
            SCOPED_TRACE(std::string(fresh ? "a new bank" : "a merge") + ", flush " + std::to_string(n) + " fails");
            reset(fresh);
            std::atomic<int> flushes{0};  // files are flushed from a few threads at once
            SetFlushHook([&flushes, n](FlushKind, int) { return ++flushes == n ? EIO : 0; });
            testing::internal::CaptureStderr();
            const int result = run();
            const std::string said = testing::internal::GetCapturedStderr();
            SetFlushHook(nullptr);
            if (flushes < n) break;
            EXPECT_EQ(hidden(banks), std::vector<std::string>());
            if (result == 0) {
                EXPECT_EQ(said, "");
                EXPECT_EQ(tree(bank), newer);
                continue;
            }
            ++failures;
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
            if (fresh)
                EXPECT_FALSE(fs::exists(bank));
            else
                EXPECT_EQ(tree(bank), earlier);
        }
        EXPECT_GT(failures, 0);
    }
}

// What an install leaves when it is killed goes with a later install once it is some minutes old,
// which then installs the whole new version: killed as a new bank's files reach the disk (its
// private folder beside the bank), as a merge's do (the new files' private copies, a folder made
// aside), in the middle of its placing, and as it flushes the placed names (the earlier files and
// folders beside their targets). A hidden item of the same kind that is new (another run at work
// now) is kept.
TEST_F(PlacingTest, ALaterInstallRemovesWhatAKilledOneLeft) {
    // The flushes of a whole merge: the last one comes after every move.
    reset(false);
    std::atomic<int> merged{0};
    SetFlushHook([&merged](FlushKind, int) { return ++merged, 0; });
    EXPECT_EQ(run(), 0);
    SetFlushHook(nullptr);
    const struct {
        const char* what;
        bool fresh;
        int flush, move;  // the one at which it is killed
    } rows[] = {{"a new bank, at its first flush", true, 1, 0},
                {"a merge, at its first flush", false, 1, 0},
                {"a merge, in the middle of its placing", false, 0, 6},
                {"a merge, at its last flush", false, merged.load(), 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        reset(row.fresh);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::atomic<int> flushes{0};
            int moves = 0;
            SetFlushHook([&](FlushKind, int) { return ++flushes == row.flush ? ::raise(SIGKILL) : 0; });
            SetPlacingHook([&](PlacingMove, const std::string&) { return ++moves == row.move ? ::raise(SIGKILL) : 0; });
            ::_exit(run());
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        const std::vector<std::string> left = hidden(banks);
        EXPECT_FALSE(left.empty());
        // A private item or an earlier folder goes once it has not changed for a while; a killed
        // writer's new file at once, as the save's own rule tells it from a live writer's.
        for (const std::string& path : left) {
            if (fs::is_regular_file(fs::symlink_status(path)) &&
                !IsInstallFolderName(fs::path(path).filename().string()))
                continue;
            const struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
        }
        // Another writer of a bank's file, at work now.
        WholeFileWriter live;
        ASSERT_EQ(live.Begin(bank + "/Cells.qf"), 0);
        ASSERT_EQ(live.Write("another run's, now", 18), 0);
        testing::internal::CaptureStderr();
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        const std::vector<std::string> after = hidden(banks);
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(fs::path(after[0]).filename().string().rfind(".Cells.qf.new-", 0), 0u) << after[0];
        live.Cancel();
        EXPECT_EQ(tree(bank), newer);
    }
}

// What a live merge holds beside the bank stays whatever runs meanwhile: a merge stopped at each
// step between writing its new files and placing them (each flush, each move), while a teacher's
// save removes what killed writers left in each folder of the bank and a second install removes
// what killed installs left, then goes on: it installs the whole new version, or, where its last
// move fails, puts every installed file back. Nothing is left beside either way.
TEST_F(PlacingTest, WhatALiveMergeHoldsStaysWhileAnotherSaveOrInstallRuns) {
    // The steps of a whole merge.
    reset(false);
    std::atomic<int> steps{0};
    int moves = 0;
    SetFlushHook([&](FlushKind, int) { return ++steps, 0; });
    SetPlacingHook([&](PlacingMove, const std::string&) { return ++moves, ++steps, 0; });
    ASSERT_EQ(run(), 0);
    SetFlushHook(nullptr);
    SetPlacingHook(nullptr);
    ASSERT_GT(moves, 2);
    const int total = steps.load();
    const auto othersRun = [&] {
        std::vector<std::string> folders{bank};
        for (const auto& entry : fs::recursive_directory_iterator(bank))
            if (fs::is_directory(fs::symlink_status(entry.path()))) folders.push_back(entry.path());
        for (const std::string& folder : folders) {
            for (const auto& entry : fs::directory_iterator(folder))
                RemoveWholeFileLeftover(folder, entry.path().filename().string());
            RemoveInstallLeftovers(folder, true);
        }
    };
    for (const bool lastMoveFails : {false, true}) {
        for (int stop = 1; stop <= total; ++stop) {
            SCOPED_TRACE(std::string(lastMoveFails ? "failing, " : "") + "stopped at step " + std::to_string(stop));
            reset(false);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
                ::dup2(quiet, STDERR_FILENO);  // the failing rows' one line is another test's
                std::atomic<int> step{0};
                int move = 0;
                SetFlushHook([&](FlushKind, int) {
                    if (++step == stop) ::raise(SIGSTOP);
                    return 0;
                });
                SetPlacingHook([&](PlacingMove kind, const std::string&) {
                    if (++step == stop) ::raise(SIGSTOP);
                    return kind != PlacingMove::kBack && ++move == moves && lastMoveFails ? EIO : 0;
                });
                ::_exit(run() == 0 ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
            if (!WIFSTOPPED(status)) {
                ADD_FAILURE() << "the merge did not stop";
                continue;
            }
            othersRun();
            ASSERT_EQ(::kill(child, SIGCONT), 0);
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), lastMoveFails ? 1 : 0);
            EXPECT_EQ(tree(bank), lastMoveFails ? earlier : newer);
            EXPECT_EQ(hidden(banks), std::vector<std::string>());
        }
    }
}

// A merge writes only what changed: a file whose bytes the installed one holds already keeps its
// place on the disk (neither written nor flushed) and takes the new version's date, so that the
// same package again finds no difference; one of the same size with other bytes is written.
TEST_F(BankInstallerTest, AMergeWritesOnlyTheFilesThatChanged) {
    const std::string bank = banks + "/Biology";
    version({{"Same.qf", "same bytes"}, {"Changed.qf", "first"}});
    ASSERT_EQ(run(), 0);
    struct stat same{}, changed{};
    ASSERT_EQ(::lstat((bank + "/Same.qf").c_str(), &same), 0);
    ASSERT_EQ(::lstat((bank + "/Changed.qf").c_str(), &changed), 0);

    // The new version's files are of another date.
    const time_t date = 1325376000;
    version({{"Same.qf", "same bytes"}, {"Changed.qf", "FIRST"}}, date);
    answer = true;
    TestFlushes flushes;
    ASSERT_EQ(run(), 0);
    ASSERT_EQ(questions.size(), 1u);
    struct stat sameAfter{}, changedAfter{};
    ASSERT_EQ(::lstat((bank + "/Same.qf").c_str(), &sameAfter), 0);
    ASSERT_EQ(::lstat((bank + "/Changed.qf").c_str(), &changedAfter), 0);
    EXPECT_EQ(sameAfter.st_ino, same.st_ino) << "an unchanged file was written";
    EXPECT_EQ(sameAfter.st_mtime, date);
    EXPECT_NE(changedAfter.st_ino, changed.st_ino);
    EXPECT_EQ(TestScratchFolder::read(bank + "/Changed.qf"), "FIRST");
    for (const std::string& path : flushes.Paths(FlushKind::kFile)) EXPECT_EQ(path.find("Same.qf"), std::string::npos);

    ASSERT_EQ(run(), 0);
    EXPECT_EQ(questions.size(), 1u);
}

// Run as root (as sudo runs it, with the teacher's folders) into a teacher's folder: a new bank,
// and a merge over it that adds files and folders and puts a folder in place of a file and a file
// in place of a folder, leave every item the teacher's, writable by them; the teacher's own
// install over each then goes on.
TEST_F(BankInstallerTest, WhatRootInstallsInATeachersFolderIsTheTeachers) {
    if (::geteuid() != 0) GTEST_SKIP() << "an install run as root and one run as the teacher need root";
    constexpr uid_t kTeacher = 4242;
    const std::string theirs = scratch / "teacher", item = package + "/Install.pkg";
    fs::create_directories(theirs + "/tmp");
    ASSERT_EQ(::chmod(scratch.path().c_str(), 0755), 0);
    for (const std::string& folder : {theirs, theirs + "/tmp"})
        ASSERT_EQ(::chown(folder.c_str(), kTeacher, kTeacher), 0);
    // A command run as the teacher, with a home and temporary folder of theirs and no terminal; its
    // exit status, -1 when it did not run.
    const auto asTeacher = [&](std::vector<std::string> command) {
        command.insert(command.begin(), {"/usr/bin/setpriv", "--reuid=4242", "--regid=4242", "--clear-groups"});
        std::vector<std::string> variables = {"HOME=" + theirs, "TMPDIR=" + theirs + "/tmp", "PATH=/usr/bin:/bin"};
        std::vector<char*> argv, envp;
        for (std::string& text : command) argv.push_back(text.data());
        for (std::string& text : variables) envp.push_back(text.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        pid_t pid = 0;
        int status = -1;
        const bool ran = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0 &&
                         ::waitpid(pid, &status, 0) == pid && WIFEXITED(status);
        posix_spawn_file_actions_destroy(&actions);
        return ran ? WEXITSTATUS(status) : -1;
    };
    version(kFirst);
    if (asTeacher({"/usr/bin/test", "-w", theirs, "-a", "-x", BANKINSTALL_PROGRAM, "-a", "-r", package + "/Biology.zip"}) != 0)
        GTEST_SKIP() << "a second user cannot reach this test's folders or the program here";

    const std::string installed = theirs + "/Quorvel 6 Folder";
    const std::string bank = installed + "/Question Banks/Biology";
    // Every item of the install that is not the teacher's, or that they cannot write.
    const auto notTheirs = [&] {
        std::vector<std::string> found;
        struct stat info{};
        if (::lstat(installed.c_str(), &info) != 0 || info.st_uid != kTeacher) found.push_back(installed);
        for (const auto& entry : fs::recursive_directory_iterator(installed)) {
            const std::string path = entry.path().string();
            if (::lstat(path.c_str(), &info) != 0 || info.st_uid != kTeacher || info.st_gid != kTeacher ||
                (S_ISREG(info.st_mode) && asTeacher({"/usr/bin/test", "-w", path}) != 0))
                found.push_back(path);
        }
        return found;
    };
    // The teacher's own install of a version that adds files to the folders root made (merged
    // without a question, as nothing else differs).
    const auto teachersOwn = [&](std::map<std::string, std::string> files, const std::vector<std::string>& added) {
        for (const std::string& name : added) files[name] = "added by the teacher's own install";
        version(files);
        EXPECT_EQ(asTeacher({BANKINSTALL_PROGRAM, item, theirs}), 0);
        for (const std::string& name : added)
            EXPECT_EQ(TestScratchFolder::read(bank + "/" + name), "added by the teacher's own install") << name;
        EXPECT_EQ(hidden(installed), std::vector<std::string>());
    };

    ASSERT_EQ(run(theirs.c_str()), 0);
    EXPECT_EQ(notTheirs(), std::vector<std::string>());
    teachersOwn(kFirst, {"Added.qf", "Pictures/Added.png"});

    version(kSecond);
    answer = true;
    ASSERT_EQ(run(theirs.c_str()), 0);
    EXPECT_EQ(TestScratchFolder::read(bank + "/Notes/n.txt"), "notes");
    EXPECT_EQ(notTheirs(), std::vector<std::string>());
    teachersOwn(kSecond, {"Notes/More.txt", "Chapters/More.qf"});
}

}  // namespace
