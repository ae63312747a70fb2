#include "desktop/exportrun/ExportStaging.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/core/q_string.h"
#include "common/files/DocumentGuard.h"
#include "common/files/DocumentLock.h"
#include "common/files/FileNameCodec.h"
#include "common/files/TestScratchFolder.h"
#include "common/files/testing/CaseFoldingView.h"
#include "platform/base/MacErrors.h"
#include "platform/base/WholeFile.h"
#include "platform/base/test_disk_util.h"
#include "platform/base/wait_test_util.h"

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

namespace {

CFSObject At(const fs::path& path) {
    CFSObject item;
    item.SetPOSIXPath(q_lib2::widen(path.string()));
    return item;
}

fs::path PathOf(const CFSObject& item) {
    std::wstring path;
    item.GetPOSIXPath(path);
    return fs::path(q_lib2::narrow(path));
}

Strings Listing(const fs::path& folder) {
    Strings names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// One output of two items, a page and its pictures, as an earlier export left it or a new one
// writes it.
void WriteOutput(const fs::path& folder, const std::string& version) {
    TestScratchFolder::write((folder / "unit.html").string(), version);
    TestScratchFolder::write((folder / "unit_files" / "p1.png").string(), version);
}

// "EARLIER", "NEW", or what else the place holds.
std::string Version(const fs::path& folder) {
    const std::string page = TestScratchFolder::read((folder / "unit.html").string());
    const std::string picture = TestScratchFolder::read((folder / "unit_files" / "p1.png").string());
    return page == picture ? page : "page " + page + ", pictures " + picture;
}

// A step that does what at its n-th call.
std::function<void()> AtStep(int n, const std::function<void()>& what) {
    return [n, what, calls = 0]() mutable {
        if (++calls == n) what();
    };
}

// Runs body in a child process, with a step that kills the child at its killAt-th call (never for
// 0): true when it was killed there, false when body ran to its end (returning 0; anything else
// fails the test).
bool KilledAt(int killAt, const std::function<int(const std::function<void()>& step)>& body) {
    const pid_t child = fork();
    if (child == 0) _exit(body(AtStep(killAt, [] { raise(SIGKILL); })));
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) {
        ADD_FAILURE() << "no child";
        return false;
    }
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    EXPECT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
    return killed;
}

// An export replacing an earlier one is killed after each step that changes the disk: the
// place always shows the earlier or the new item under each name, and the next export there
// settles it: the earlier output whole unless every new item took its place, and nothing
// hidden left.
TEST(ExportStaging, KilledAtEachStepTheNextExportFindsTheEarlierOrTheNewOutputWhole) {
    TestScratchFolder scratch;
    const fs::path place = fs::path(scratch.path()) / "place";
    int steps = 0;
    for (int killAt = 1;; ++killAt) {
        SCOPED_TRACE(killAt);
        fs::remove_all(place);
        fs::create_directories(place);
        WriteOutput(place, "EARLIER");
        const bool killed = KilledAt(killAt, [&](const std::function<void()>& step) {
            ExportStaging staging;
            if (staging.Begin(At(place)) != noErr) return 2;
            WriteOutput(PathOf(staging.Folder()), "NEW");
            ExportStaging::SetStepHook([&](ExportStaging::Stage) { step(); });
            std::wstring failed;
            return staging.Place(CFSObject(), nullptr, failed) == noErr ? 0 : 3;
        });
        // Each name holds one of the two, never nothing.
        for (const char* name : {"unit.html", "unit_files/p1.png"}) {
            const std::string text = TestScratchFolder::read((place / name).string());
            EXPECT_TRUE(text == "EARLIER" || text == "NEW") << name << ": " << text;
        }
        if (!killed) {
            EXPECT_EQ(Listing(place), (Strings{"unit.html", "unit_files"}));
            EXPECT_EQ(Version(place), "NEW");
            break;
        }
        ++steps;
        ExportStaging next;
        ASSERT_EQ(next.Begin(At(place)), noErr);
        next.Discard();
        EXPECT_EQ(Listing(place), (Strings{"unit.html", "unit_files"}));
        const std::string version = Version(place);
        EXPECT_TRUE(version == "EARLIER" || version == "NEW") << version;
    }
    // The journal, each item exchanged and moved aside, the earlier items removed.
    EXPECT_GE(steps, 5);
}

// Hidden folders that are not a run's that ended are left alone: another program's folder of
// that name, and the folder of a run still going.
// The run's own records on a disk that is full, fills up in the middle of writing one, or meets a
// quota: the owner record that starts a run, and the journal that placing writes before anything
// moves. The run fails with the disk's reason, the earlier output stays as it was and no hidden
// folder is left; with room the new output takes its place.
TEST(ExportStaging, ARecordTheDiskDoesNotTakeMovesNothing) {
    TestScratchFolder scratch;
    TestDisk disk(scratch / "disk", 1024 * 1024);
    if (!disk.Ready()) GTEST_SKIP() << disk.Why();
    const fs::path place = fs::path(disk.Path()) / "place";
    // Enough items, with long names, that the journal is larger than what the disk has left.
    Strings names{"unit.html"};
    for (int i = 0; i < 60; ++i) names.push_back("item " + std::to_string(i) + " " + std::string(90, 'n') + ".xml");
    std::sort(names.begin(), names.end());
    const struct {
        TestDiskKind kind;
        bool beginning;
        OSErr result;
    } rows[] = {
        {TestDiskKind::kFullBefore, true, dskFulErr},  {TestDiskKind::kRoom, false, noErr},
        {TestDiskKind::kFullBefore, false, dskFulErr}, {TestDiskKind::kFillsMidway, false, dskFulErr},
        {TestDiskKind::kQuota, false, fileBoundsErr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(TestDiskKindName(row.kind)) + (row.beginning ? ", the owner record" : ", the journal"));
        fs::remove_all(place);
        fs::create_directories(place);
        for (const std::string& name : names) TestScratchFolder::write((place / name).string(), name == "unit.html" ? "EARLIER" : "");
        ExportStaging staging;
        OSErr err = noErr;
        if (row.beginning) {
            TestDiskState state(disk, row.kind, 8192);
            ASSERT_TRUE(state.Ready());
            err = staging.Begin(At(place));
        } else {
            ASSERT_EQ(staging.Begin(At(place)), noErr);
            const fs::path out = PathOf(staging.Folder());
            for (const std::string& name : names) TestScratchFolder::write((out / name).string(), name == "unit.html" ? "NEW" : "");
            TestDiskState state(disk, row.kind, 8192);
            ASSERT_TRUE(state.Ready());
            std::wstring failed;
            err = staging.Place(CFSObject(), nullptr, failed);
        }
        EXPECT_EQ(err, row.result);
        EXPECT_EQ(Listing(place), names);
        EXPECT_EQ(TestScratchFolder::read((place / "unit.html").string()), row.result == noErr ? "NEW" : "EARLIER");
    }
}

TEST(ExportStaging, RecoveryTouchesOnlyFoldersOfRunsThatEnded) {
    TestScratchFolder scratch;
    const fs::path place = fs::path(scratch.path()) / "place";
    fs::create_directories(place / ".export-abc123" / "out");
    TestScratchFolder::write((place / ".export-abc123" / "owner").string(), "someone else's\n");
    ExportStaging running;
    ASSERT_EQ(running.Begin(At(place)), noErr);
    std::vector<std::wstring> kept;
    ExportStaging::Recover(place.string(), nullptr, kept);
    EXPECT_TRUE(kept.empty());
    const Strings listing = Listing(place);
    EXPECT_EQ(listing.size(), 2u);
    EXPECT_TRUE(fs::exists(place / ".export-abc123" / "owner"));
    EXPECT_TRUE(fs::is_directory(PathOf(running.Folder())));
    running.Discard();
    EXPECT_EQ(Listing(place), Strings{".export-abc123"});
}

// Outputs of an each-chapter export of many chapters under long names: the journal of what
// moves is far past 64 KiB. Half are pages, half picture folders.
std::string BigName(int i) {
    const std::string name = "Chapter " + std::to_string(1000 + i) + " ", suffix = i % 2 == 0 ? ".html" : "_files";
    return name + std::string(120 - name.size() - suffix.size(), 'x') + suffix;
}

constexpr int kBigOutputs = 400;

void WriteBigOutput(const fs::path& folder, const std::string& version) {
    for (int i = 0; i < kBigOutputs; ++i) {
        const fs::path item = folder / BigName(i);
        TestScratchFolder::write((i % 2 == 0 ? item : item / "p1.png").string(), version);
    }
}

// The version each name holds, one line per name that does not hold the one expected.
std::string Differences(const fs::path& folder, const std::string& version) {
    std::string differences;
    for (int i = 0; i < kBigOutputs; ++i) {
        const fs::path item = folder / BigName(i);
        const std::string text = TestScratchFolder::read((i % 2 == 0 ? item : item / "p1.png").string());
        if (text != version) differences += BigName(i) + ": '" + text + "'\n";
    }
    return differences;
}

Strings BigListing() {
    Strings names;
    for (int i = 0; i < kBigOutputs; ++i) names.push_back(BigName(i));
    std::sort(names.begin(), names.end());
    return names;
}

// The 31st swap of a large export fails (an I/O error, as on a network share), or the run is
// killed on a file system that cannot exchange two items, between moving the 31st earlier item
// aside and moving the new one in. Either way every name holds its earlier item again once the
// run (or the next export there) has settled, and nothing is left beside.
TEST(ExportStaging, ALargeRunThatFailsOrIsKilledMidwayPutsEveryEarlierItemBack) {
    struct Case {
        const char* what;
        bool exchangeRefused;
        bool kill;
    };
    for (const Case& c : {Case{"the 31st exchange fails", false, false},
                          Case{"no exchange, the 31st move in fails", true, false},
                          Case{"no exchange, killed before the 31st move in", true, true},
                          Case{"killed after the 31st exchange", false, true}}) {
        SCOPED_TRACE(c.what);
        TestScratchFolder scratch;
        const fs::path place = fs::path(scratch.path()) / "place";
        WriteBigOutput(place, "EARLIER");
        const pid_t child = c.kill ? fork() : 0;
        ASSERT_GE(child, 0);
        if (child == 0) {
            ExportStaging staging;
            if (staging.Begin(At(place)) != noErr) _exit(2);
            WriteBigOutput(PathOf(staging.Folder()), "NEW");
            int swaps = 0;
            ExportStaging::SetMoveHook([&](ExportStaging::Move move, const std::string&) {
                if (move == ExportStaging::Move::kExchange) {
                    if (c.exchangeRefused) return EINVAL;
                    if (++swaps == 31) {
                        if (!c.kill) return EIO;
                        ExportStaging::SetStepHook([](ExportStaging::Stage) { raise(SIGKILL); });
                    }
                } else if (move == ExportStaging::Move::kIn && c.exchangeRefused && ++swaps == 31) {
                    if (c.kill) raise(SIGKILL);
                    return EIO;
                }
                return 0;
            });
            std::wstring failed;
            const OSErr err = staging.Place(CFSObject(), nullptr, failed);
            ExportStaging::SetMoveHook(nullptr);
            if (c.kill) _exit(3);
            EXPECT_EQ(err, OSErrFromErrno(EIO));
            // Folders move first: the 31st is the 31st picture folder.
            EXPECT_EQ(q_lib2::narrow(failed), BigName(61));
            EXPECT_TRUE(staging.Kept().empty());
        } else {
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
            ExportStaging next;
            ASSERT_EQ(next.Begin(At(place)), noErr);
            next.Discard();
            EXPECT_TRUE(next.Kept().empty());
        }
        EXPECT_EQ(Differences(place, "EARLIER"), "");
        EXPECT_EQ(Listing(place), BigListing());
    }
}

// A new output never takes the place of an item that came under its name (as the disk compares
// names) after the run looked, on a disk that refuses RENAME_NOREPLACE too: the run fails and
// names it, that item stays as it came, and nothing of the run is left.
TEST(ExportStaging, ANewOutputNeverTakesThePlaceOfAnItemThatCameMeanwhile) {
    TestScratchFolder scratch;
    const fs::path disk = fs::path(scratch.path()) / "disk";
    fs::create_directories(disk);
    TestCaseFoldingView view(disk.string(), scratch / "view", {.noReplaceRefused = true});
    if (!view.Ready()) GTEST_SKIP() << view.Why();
    const fs::path place = view.Path();
    ExportStaging staging;
    ASSERT_EQ(staging.Begin(At(place)), noErr);
    WriteOutput(PathOf(staging.Folder()), "NEW");
    ExportStaging::SetMoveHook([&](ExportStaging::Move move, const std::string& name) {
        if (move == ExportStaging::Move::kIn && name == "unit.html")
            TestScratchFolder::write((place / "UNIT.HTML").string(), "CAME");
        return 0;
    });
    std::wstring failed;
    const OSErr err = staging.Place(CFSObject(), nullptr, failed);
    ExportStaging::SetMoveHook(nullptr);
    EXPECT_EQ(err, dupFNErr);
    EXPECT_EQ(failed, L"unit.html");
    EXPECT_EQ(Listing(place), Strings{"UNIT.HTML"});
    EXPECT_EQ(TestScratchFolder::read((place / "unit.html").string()), "CAME");
}

// Placing asks the one guard about every earlier item it replaces, through what is held
// gathered once for the whole run: an item holding a document a window holds stops the run
// with nothing moved.
TEST(ExportStaging, PlacingGathersWhatIsHeldOnceForAllItsItems) {
    TestScratchFolder scratch;
    const fs::path place = fs::path(scratch.path()) / "place";
    WriteBigOutput(place, "EARLIER");
    std::string document = (place / BigName(301) / "p1.png").string();
    int windowsAsked = 0, foldersAsked = 0;
    SDocumentGuardHooks hooks;
    hooks.openDocuments = [&](const void*) {
        ++windowsAsked;
        return std::vector<std::string>{document};
    };
    hooks.writtenElsewhere = [&](const std::string&) {
        ++foldersAsked;
        return std::vector<SWrittenElsewhere>{};
    };
    SetDocumentGuardHooks(hooks);
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "held" : "free");
        if (!held) document = scratch.path() + "/Quiz.ef";
        ExportStaging staging;
        ASSERT_EQ(staging.Begin(At(place)), noErr);
        WriteBigOutput(PathOf(staging.Folder()), "NEW");
        windowsAsked = foldersAsked = 0;
        CHeldDocuments placing;
        std::wstring failed;
        const OSErr err = staging.Place(CFSObject(), ExportStaging::HeldItems(placing), failed);
        EXPECT_EQ(windowsAsked, 1);
        if (held) {
            EXPECT_EQ(err, kItemOpenInWindow);
            EXPECT_EQ(q_lib2::narrow(failed), BigName(301));
            EXPECT_EQ(Differences(place, "EARLIER"), "");
        } else {
            EXPECT_EQ(err, noErr);
            // The pages' folder, once.
            EXPECT_EQ(foldersAsked, 1);
            EXPECT_EQ(Differences(place, "NEW"), "");
        }
        EXPECT_EQ(Listing(place), BigListing());
    }
    SetDocumentGuardHooks({});
}

// What a name of the place shows: where its link points (empty for none), the bytes read
// through it and the mode of the file they are in.
std::string FileState(const fs::path& item) {
    std::error_code ec;
    std::string state = fs::is_symlink(item, ec) ? "link to " + fs::read_symlink(item).string() + ", " : "";
    struct stat st {};
    if (stat(item.c_str(), &st) != 0) return state + "nothing";
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
    return state + mode + " " + TestScratchFolder::read(item.string());
}

// Outputs put over earlier files follow the chosen-file rule: a link stays a link and the file
// it names in another folder takes the new bytes, an earlier file keeps its mode. Where an
// output after them fails to go in place, every file already put through a link gets its
// earlier bytes back, on a file system that exchanges two items and on one that cannot.
TEST(ExportStaging, AnOutputOverAnEarlierFileOrALinkKeepsTheLinkAndTheMode) {
    struct Case {
        const char* what;
        int secondLinkFails;
        bool exchangeRefused;
    };
    for (const Case& c : {Case{"placed", 0, false}, Case{"the second link's file refuses", EIO, false},
                          Case{"no exchange, the second link's file refuses", EIO, true}}) {
        SCOPED_TRACE(c.what);
        TestScratchFolder scratch;
        const fs::path place = fs::path(scratch.path()) / "place", synced = fs::path(scratch.path()) / "synced";
        fs::create_directories(place);
        for (const char* name : {"a.zip", "b.zip"}) {
            TestScratchFolder::write((synced / name).string(), "EARLIER");
            fs::permissions(synced / name, fs::perms(0640));
            fs::create_symlink(synced / name, place / name);
        }
        TestScratchFolder::write((place / "kept.xml").string(), "EARLIER");
        fs::permissions(place / "kept.xml", fs::perms(0640));

        ExportStaging staging;
        ASSERT_EQ(staging.Begin(At(place)), noErr);
        for (const std::string name : {"a.zip", "b.zip", "kept.xml", "fresh.txt"})
            TestScratchFolder::write((PathOf(staging.Folder()) / name).string(), "NEW " + name);
        ExportStaging::SetMoveHook([&](ExportStaging::Move move, const std::string& name) {
            if (move == ExportStaging::Move::kExchange && c.exchangeRefused) return EINVAL;
            return name == "b.zip" ? c.secondLinkFails : 0;
        });
        std::wstring failed;
        const OSErr err = staging.Place(CFSObject(), nullptr, failed);
        ExportStaging::SetMoveHook(nullptr);

        EXPECT_EQ(Listing(synced), (Strings{"a.zip", "b.zip"}));
        const bool placed = c.secondLinkFails == 0;
        EXPECT_EQ(err, placed ? OSErr(noErr) : OSErrFromErrno(EIO));
        EXPECT_EQ(q_lib2::narrow(failed), placed ? "" : "b.zip");
        EXPECT_EQ(Listing(place), placed ? (Strings{"a.zip", "b.zip", "fresh.txt", "kept.xml"})
                                         : (Strings{"a.zip", "b.zip", "kept.xml"}));
        for (const std::string name : {"a.zip", "b.zip"})
            EXPECT_EQ(FileState(place / name),
                      "link to " + (synced / name).string() + ", 0640 " + (placed ? "NEW " + name : "EARLIER"));
        EXPECT_EQ(FileState(place / "kept.xml"), placed ? "0640 NEW kept.xml" : "0640 EARLIER");
    }
}

// A file the teacher may not write is not replaced, whether it stands in the place or a link
// there names it: the run is refused before anything moves, and nothing of it is left. Run as
// a teacher is, without root's right to write every file.
TEST(ExportStaging, AFileThatMayNotBeWrittenIsRefusedBeforeAnythingMoves) {
    TestScratchFolder scratch;
    const fs::path root = scratch.path(), place = root / "place", synced = root / "synced";
    const uid_t teacher = geteuid() == 0 ? 65534 : geteuid();
    const gid_t group = geteuid() == 0 ? 65534 : getegid();
    for (const std::string readOnly : {"kept.xml", "linked.zip"}) {
        SCOPED_TRACE(readOnly);
        fs::remove_all(place);
        fs::remove_all(synced);
        TestScratchFolder::write((place / "kept.xml").string(), "EARLIER");
        TestScratchFolder::write((synced / "linked.zip").string(), "EARLIER");
        fs::create_symlink(synced / "linked.zip", place / "linked.zip");
        ASSERT_EQ(chmod(root.c_str(), 0755), 0);
        for (const fs::path& item : {place, synced, place / "kept.xml", synced / "linked.zip"}) {
            ASSERT_EQ(lchown(item.c_str(), teacher, group), 0);
            ASSERT_EQ(chmod(item.c_str(), fs::is_directory(item) ? 0755 : 0644), 0);
        }
        ASSERT_EQ(chmod((readOnly == "kept.xml" ? place / "kept.xml" : synced / "linked.zip").c_str(), 0444), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(group, group, group) != 0 ||
                                   setresuid(teacher, teacher, teacher) != 0))
                _exit(2);
            ExportStaging staging;
            if (staging.Begin(At(place)) != noErr) _exit(3);
            for (const std::string name : {"kept.xml", "linked.zip", "fresh.txt"})
                TestScratchFolder::write((PathOf(staging.Folder()) / name).string(), "NEW");
            std::wstring failed;
            const OSErr err = staging.Place(CFSObject(), nullptr, failed);
            _exit(err == afpAccessDenied && q_lib2::narrow(failed) == readOnly ? 0 : 4);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(Listing(place), (Strings{"kept.xml", "linked.zip"}));
        EXPECT_EQ(Listing(synced), Strings{"linked.zip"});
        EXPECT_EQ(FileState(place / "kept.xml"), readOnly == "kept.xml" ? "0444 EARLIER" : "0644 EARLIER");
        EXPECT_EQ(FileState(place / "linked.zip"), "link to " + (synced / "linked.zip").string() + ", " +
                                                       (readOnly == "linked.zip" ? "0444" : "0644") + " EARLIER");
    }
}

// Who places an export: the place's own user, or root in a teacher's folder (as sudo runs the
// program with the teacher's home), where what comes new is the teacher's.
constexpr uid_t kTeacher = 65534;
constexpr gid_t kTeachers = 65534;

struct Placer {
    const char* what;
    bool root;
};

// An earlier export of every kind a run replaces, in root/place: a file of mode 0640, a page
// with its picture folder, and two links to files in root/synced; all the owner's.
void WriteEarlierExport(const fs::path& root, uid_t owner, gid_t group) {
    fs::remove_all(root / "place");
    fs::remove_all(root / "synced");
    const fs::path place = root / "place", synced = root / "synced";
    WriteOutput(place, "EARLIER");
    TestScratchFolder::write((place / "kept.xml").string(), "EARLIER");
    fs::permissions(place / "kept.xml", fs::perms(0640));
    for (const char* name : {"a.zip", "b.zip"}) {
        TestScratchFolder::write((synced / name).string(), "EARLIER");
        fs::create_symlink(synced / name, place / name);
    }
    for (const fs::path& folder : {place, synced}) {
        ASSERT_EQ(lchown(folder.c_str(), owner, group), 0);
        for (const auto& e : fs::recursive_directory_iterator(folder)) ASSERT_EQ(lchown(e.path().c_str(), owner, group), 0);
    }
}

// What a new run writes over it, with a file of its own besides.
void WriteNewExport(const fs::path& out, const std::string& version) {
    WriteOutput(out, version);
    for (const char* name : {"kept.xml", "fresh.txt", "a.zip", "b.zip"}) TestScratchFolder::write((out / name).string(), version);
}

// Every item below root, hidden ones too, as its kind, owner, mode and content (a link as where
// it points).
std::map<std::string, std::string> Snapshot(const fs::path& root) {
    std::map<std::string, std::string> items;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        lstat(e.path().c_str(), &st);
        char mode[16];
        std::snprintf(mode, sizeof mode, " %u %04o ", unsigned(st.st_uid), unsigned(st.st_mode & 07777));
        const std::string what = S_ISLNK(st.st_mode)  ? "link " + fs::read_symlink(e.path()).string()
                                 : S_ISDIR(st.st_mode) ? "folder"
                                                       : TestScratchFolder::read(e.path().string());
        items[fs::relative(e.path(), root).string()] = mode + what;
    }
    return items;
}

struct Placing {
    OSErr err = paramErr;
    std::string failed;
    std::vector<std::wstring> leftNew, keptBack;
};

// One run over the place, writing version.
Placing PlaceExport(const fs::path& place, const std::string& version, const ExportStaging::InUse& inUse = nullptr) {
    Placing placing;
    ExportStaging staging;
    if (staging.Begin(At(place)) != noErr) return placing;
    WriteNewExport(PathOf(staging.Folder()), version);
    std::wstring failed;
    placing.err = staging.Place(CFSObject(), inUse, failed);
    placing.failed = q_lib2::narrow(failed);
    placing.leftNew = staging.LeftNew();
    placing.keptBack = staging.KeptBack();
    return placing;
}

// Each name of the export holds version, through its link where it has one, and every item
// there is the owner's.
void ExpectExport(const fs::path& root, const std::string& version, uid_t owner) {
    const fs::path place = root / "place";
    EXPECT_EQ(Listing(place), (Strings{"a.zip", "b.zip", "fresh.txt", "kept.xml", "unit.html", "unit_files"}));
    EXPECT_EQ(Version(place), version);
    for (const char* name : {"kept.xml", "fresh.txt", "a.zip", "b.zip"})
        EXPECT_EQ(TestScratchFolder::read((place / name).string()), version) << name;
    EXPECT_EQ(FileState(place / "kept.xml"), "0640 " + version);
    EXPECT_EQ(Listing(root / "synced"), (Strings{"a.zip", "b.zip"}));
    for (const fs::path& folder : {place, root / "synced"})
        for (const auto& e : fs::recursive_directory_iterator(folder)) {
            struct stat st {};
            lstat(e.path().c_str(), &st);
            EXPECT_EQ(st.st_uid, owner) << e.path();
        }
}

// A run over an earlier export whose n-th move (an exchange, a move aside or in, a file through
// a link), or n-th flush, fails, for every n, by the place's own user and by root in a
// teacher's folder: the run says why, every earlier file is as it was (bytes, mode, owner),
// nothing new is left and nothing beside. Past the last n the run places everything, and what
// root placed is the teacher's, who exports over it in turn.
TEST(ExportStaging, AFailedMoveOrFlushLeavesEveryEarlierFileAsItWas) {
    TestScratchFolder scratch;
    const fs::path root = fs::path(scratch.path()) / "root";
    fs::create_directories(root);
    ASSERT_EQ(chmod(scratch.path().c_str(), 0755), 0);
    // A move fails by an I/O error or a full disk, in turn.
    const struct Row {
        const char* what;
        bool flush;
        bool exchangeRefused;
    } rows[] = {{"a move fails", false, false}, {"no exchange, a move fails", false, true}, {"a flush fails", true, false}};
    for (const Placer who : {Placer{"the place's own user", false}, Placer{"root in a teacher's folder", true}}) {
        if (who.root && geteuid() != 0) continue;
        const uid_t owner = who.root ? kTeacher : geteuid();
        const gid_t group = who.root ? kTeachers : getegid();
        for (const Row& row : rows) {
            for (int n = 1;; ++n) {
                SCOPED_TRACE(::testing::Message() << who.what << ", " << row.what << ", n = " << n);
                WriteEarlierExport(root, owner, group);
                const auto before = Snapshot(root);
                const int error = row.flush || n % 2 == 1 ? EIO : ENOSPC;
                std::atomic<int> calls{0};  // files are flushed from a few threads at once
                ExportStaging::SetMoveHook([&](ExportStaging::Move move, const std::string&) {
                    if (move == ExportStaging::Move::kBack || row.flush) return 0;
                    if (row.exchangeRefused && move == ExportStaging::Move::kExchange) return EINVAL;
                    return ++calls == n ? error : 0;
                });
                SetFlushHook([&](FlushKind, int) { return row.flush && ++calls == n ? error : 0; });
                const Placing placing = PlaceExport(root / "place", "NEW");
                ExportStaging::SetMoveHook(nullptr);
                SetFlushHook(nullptr);
                if (placing.err == noErr) {
                    // Placed; a failed flush of the place's folder after all moved changes nothing.
                    ExpectExport(root, "NEW", owner);
                    if (calls >= n) continue;
                    if (!who.root) break;
                    const pid_t child = fork();
                    ASSERT_GE(child, 0);
                    if (child == 0) {
                        if (setgroups(0, nullptr) != 0 || setresgid(group, group, group) != 0 ||
                            setresuid(owner, owner, owner) != 0)
                            _exit(2);
                        _exit(PlaceExport(root / "place", "NEWER").err == noErr ? 0 : 3);
                    }
                    int status = 0;
                    ASSERT_EQ(waitpid(child, &status, 0), child);
                    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
                    ExpectExport(root, "NEWER", owner);
                    break;
                }
                EXPECT_EQ(placing.err, OSErrFromErrno(error));
                // A move names its item.
                if (!row.flush) {
                    EXPECT_FALSE(placing.failed.empty());
                }
                EXPECT_TRUE(placing.leftNew.empty());
                EXPECT_TRUE(placing.keptBack.empty());
                EXPECT_EQ(Snapshot(root), before);
            }
        }
    }
}

// Where putting back fails too, the run says which names hold the new export and where the
// earlier files are, and loses none: every move back fails (the new items go where they stand,
// the earlier ones stay in the run's folder, which a later export settles, and the link's file
// keeps the new bytes, its earlier ones beside it), or a window has opened a new file.
TEST(ExportStaging, PuttingBackThatFailsTooSaysWhatIsNewAndWhereTheEarlierFilesAre) {
    TestScratchFolder scratch;
    const fs::path root = fs::path(scratch.path()) / "root", place = root / "place";
    fs::create_directories(root);
    const auto wide = [](const fs::path& path) { return q_lib2::widen(path.string()); };
    for (const bool movesBackFail : {true, false}) {
        SCOPED_TRACE(movesBackFail ? "every move back fails" : "a window holds the new kept.xml");
        WriteEarlierExport(root, geteuid(), getegid());
        bool failed = false;
        ExportStaging::SetMoveHook([&](ExportStaging::Move move, const std::string& name) {
            if (move == ExportStaging::Move::kBack) return movesBackFail ? EIO : 0;
            failed = failed || (move == ExportStaging::Move::kExchange && name == "b.zip");
            return failed ? EIO : 0;
        });
        const std::wstring keptNew = wide(place / "kept.xml");
        const Placing placing = PlaceExport(place, "NEW", [&](const CFSObject& item) {
            std::wstring path;
            return !movesBackFail && failed && item.GetPOSIXPath(path) == noErr && path == keptNew;
        });
        ExportStaging::SetMoveHook(nullptr);
        EXPECT_EQ(placing.err, ioErr);
        EXPECT_EQ(placing.failed, "b.zip");
        if (movesBackFail) {
            EXPECT_EQ(placing.leftNew, std::vector<std::wstring>{wide(place / "a.zip")});
            ASSERT_EQ(placing.keptBack.size(), 2u);
            const fs::path linkEarlier = q_lib2::narrow(placing.keptBack[0]), folder = q_lib2::narrow(placing.keptBack[1]);
            EXPECT_EQ(linkEarlier.parent_path(), root / "synced");
            EXPECT_EQ(TestScratchFolder::read(linkEarlier.string()), "EARLIER");
            EXPECT_EQ(folder.parent_path(), place);
            EXPECT_EQ(Listing(place), (Strings{folder.filename().string(), "a.zip", "b.zip"}));
            EXPECT_EQ(TestScratchFolder::read((place / "a.zip").string()), "NEW");
            // A later export puts back what the folder keeps.
            ExportStaging next;
            ASSERT_EQ(next.Begin(At(place)), noErr);
            next.Discard();
            EXPECT_TRUE(next.Kept().empty());
            EXPECT_EQ(Listing(place), (Strings{"a.zip", "b.zip", "kept.xml", "unit.html", "unit_files"}));
            EXPECT_EQ(Version(place), "EARLIER");
            EXPECT_EQ(FileState(place / "kept.xml"), "0640 EARLIER");
        } else {
            EXPECT_EQ(placing.leftNew, std::vector<std::wstring>{keptNew});
            EXPECT_EQ(placing.keptBack, std::vector<std::wstring>{wide(place / "kept.xml (earlier export)")});
            EXPECT_EQ(Listing(place),
                      (Strings{"a.zip", "b.zip", "kept.xml", "kept.xml (earlier export)", "unit.html", "unit_files"}));
            EXPECT_EQ(FileState(place / "kept.xml"), "0640 NEW");
            EXPECT_EQ(FileState(place / "kept.xml (earlier export)"), "0640 EARLIER");
            EXPECT_EQ(Version(place), "EARLIER");
            EXPECT_EQ(TestScratchFolder::read((place / "a.zip").string()), "EARLIER");
        }
        EXPECT_EQ(TestScratchFolder::read((place / "b.zip").string()), "EARLIER");
    }
}

// Hidden names in the folder.
Strings Hidden(const fs::path& folder) {
    Strings names;
    for (const std::string& name : Listing(folder))
        if (name[0] == '.') names.push_back(name);
    return names;
}

// A run killed after it changed the bytes of the file a link names for the new ones leaves the
// earlier bytes beside that file under the writer's temporary name, and one killed while it
// wrote a file's new bytes leaves those: the next export over the file removes them at once, as
// no live writer holds them. A temporary of another file, or one a live writer holds, stays.
TEST(ExportStaging, TheTemporariesAKilledRunLeftBesideItsFilesGoWithTheNextExport) {
    TestScratchFolder scratch;
    const fs::path place = fs::path(scratch.path()) / "place", synced = fs::path(scratch.path()) / "synced";
    TestScratchFolder::write((place / "kept.xml").string(), "EARLIER");
    TestScratchFolder::write((synced / "a.zip").string(), "EARLIER");
    fs::create_symlink(synced / "a.zip", place / "a.zip");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ExportStaging staging;
        if (staging.Begin(At(place)) != noErr) _exit(2);
        for (const char* name : {"kept.xml", "a.zip"})
            TestScratchFolder::write((PathOf(staging.Folder()) / name).string(), "NEW");
        bool exchanged = false;
        ExportStaging::SetMoveHook([&](ExportStaging::Move move, const std::string& name) {
            exchanged = exchanged || (move == ExportStaging::Move::kExchange && name == "a.zip");
            return 0;
        });
        ExportStaging::SetStepHook([&](ExportStaging::Stage) {
            if (exchanged) raise(SIGKILL);
        });
        std::wstring failed;
        staging.Place(CFSObject(), nullptr, failed);
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    const Strings left = Hidden(synced);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(TestScratchFolder::read((synced / left[0]).string()), "EARLIER");
    for (const char* name : {".kept.xml.new-0123456789ab", ".other.xml.new-0123456789ab"})
        TestScratchFolder::write((place / name).string(), "PART");
    WholeFileWriter busy;
    ASSERT_EQ(busy.Begin((place / "kept.xml").string()), 0);
    ASSERT_EQ(busy.Write("BUSY", 4), 0);
    const Strings held = Hidden(place);

    ExportStaging next;
    ASSERT_EQ(next.Begin(At(place)), noErr);
    for (const char* name : {"kept.xml", "a.zip"}) TestScratchFolder::write((PathOf(next.Folder()) / name).string(), "NEWER");
    std::wstring failed;
    ASSERT_EQ(next.Place(CFSObject(), nullptr, failed), noErr);
    EXPECT_EQ(Hidden(synced), Strings{});
    Strings stays{".other.xml.new-0123456789ab"};
    for (const std::string& name : held)
        if (name.rfind(".kept.xml.new-", 0) == 0 && name != ".kept.xml.new-0123456789ab") stays.push_back(name);
    std::sort(stays.begin(), stays.end());
    EXPECT_EQ(Hidden(place), stays);
    EXPECT_EQ(TestScratchFolder::read((place / "a.zip").string()), "NEWER");
}

// Who runs a child from here on: the teacher (as root, through its ids), or root itself.
bool RunAs(bool root) {
    if (root || geteuid() != 0) return true;
    return setgroups(0, nullptr) == 0 && setresgid(kTeachers, kTeachers, kTeachers) == 0 &&
           setresuid(kTeacher, kTeacher, kTeacher) == 0;
}

// The outputs of a run, written by the program's own writers (as root in the teacher's folder,
// they are the teacher's), a step after each.
void WriteRunOutputs(const fs::path& out, const std::string& version, const std::function<void()>& step) {
    for (const char* name : {"unit.html", "unit_files", "unit_files/p1.png", "kept.xml", "fresh.txt"}) {
        const fs::path item = out / name;
        if (item.extension().empty())
            MakeFolder(item.string(), 0777);
        else
            WriteWholeFile(item.string(), version.data(), version.size());
        step();
    }
}

// An export over an earlier one, killed after each step that changes the disk: of its Begin, of
// the run writing its outputs, of placing them and of its clean-up. The next export there, the
// teacher's, finds no work folder but its own, and places its output whole, the teacher's. Run
// by the teacher, and by root in the teacher's folder.
TEST(ExportStaging, AnExportKilledAtAnyStepLeavesNoWorkFolderPastTheNextExport) {
    TestScratchFolder scratch;
    const fs::path place = fs::path(scratch.path()) / "place";
    ASSERT_EQ(chmod(scratch.path().c_str(), 0755), 0);
    const uid_t teacher = geteuid() == 0 ? kTeacher : geteuid();
    const gid_t group = geteuid() == 0 ? kTeachers : getegid();
    for (const Placer who : {Placer{"the teacher", false}, Placer{"root in the teacher's folder", true}}) {
        if (who.root && geteuid() != 0) continue;
        for (int killAt = 1;; ++killAt) {
            SCOPED_TRACE(::testing::Message() << who.what << ", killed at step " << killAt);
            fs::remove_all(place);
            WriteOutput(place, "EARLIER");
            TestScratchFolder::write((place / "kept.xml").string(), "EARLIER");
            fs::permissions(place / "kept.xml", fs::perms(0640));
            ASSERT_EQ(lchown(place.c_str(), teacher, group), 0);
            for (const auto& e : fs::recursive_directory_iterator(place)) ASSERT_EQ(lchown(e.path().c_str(), teacher, group), 0);
            // The run, by root or the teacher, writing NEW; after a kill, the teacher's next export,
            // writing NEXT, which finds no work folder but its own.
            const auto exportAs = [&](bool root, bool next, const std::function<void()>& step) {
                if (!RunAs(root)) return 2;
                ExportStaging::SetStepHook([&](ExportStaging::Stage) { step(); });
                ExportStaging staging;
                if (staging.Begin(At(place)) != noErr) return 3;
                if (next && Hidden(place).size() != 1) return 4;
                WriteRunOutputs(PathOf(staging.Folder()), next ? "NEXT" : "NEW", step);
                std::wstring failed;
                return staging.Place(CFSObject(), nullptr, failed) == noErr ? 0 : 5;
            };
            const bool killed =
                KilledAt(killAt, [&](const std::function<void()>& step) { return exportAs(who.root, false, step); });
            if (killed) {
                EXPECT_FALSE(KilledAt(0, [&](const std::function<void()>& step) { return exportAs(false, true, step); }));
            }
            const std::string version = killed ? "NEXT" : "NEW";
            EXPECT_EQ(Listing(place), (Strings{"fresh.txt", "kept.xml", "unit.html", "unit_files"}));
            EXPECT_EQ(Version(place), version);
            EXPECT_EQ(FileState(place / "kept.xml"), "0640 " + version);
            for (const auto& e : fs::recursive_directory_iterator(place)) {
                struct stat st {};
                lstat(e.path().c_str(), &st);
                EXPECT_EQ(st.st_uid, teacher) << e.path();
            }
            if (!killed) break;
        }
    }
}

// A child process that tells the test one byte when it gets where the test waits for it, and
// then stays there until the test lets it go (at most a minute).
class StoppedChild {
public:
    // Runs body in the child, which calls stop with the byte to tell; body gives the exit code.
    explicit StoppedChild(const std::function<int(const std::function<void(char)>& stop)>& body) {
        if (pipe(mReady) != 0 || pipe(mRelease) != 0) return;
        mPid = fork();
        if (mPid == 0) {
            close(mReady[0]);
            close(mRelease[1]);
            _exit(body([this](char byte) {
                if (write(mReady[1], &byte, 1) != 1) _exit(2);
                pollfd released{mRelease[0], POLLIN, 0};
                poll(&released, 1, kTestWaitMs);
            }));
        }
        close(mReady[1]);
        close(mRelease[0]);
    }
    ~StoppedChild() { Release(); }

    bool Started() const { return mPid > 0; }
    // Waits for the child to stop; false when it ended without.
    bool Stopped(char& byte) {
        pollfd waiting{mReady[0], POLLIN, 0};
        return poll(&waiting, 1, kTestWaitMs) == 1 && read(mReady[0], &byte, 1) == 1;
    }
    // Lets it go and waits for its end: its exit code, or -1 when it did not exit.
    int Release() {
        if (mPid <= 0) return -1;
        close(mRelease[1]);
        close(mReady[0]);
        int status = 0;
        const bool ended = waitpid(mPid, &status, 0) == mPid;
        mPid = -1;
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    int mReady[2] = {-1, -1}, mRelease[2] = {-1, -1};
    pid_t mPid = -1;
};

// Runs at each step of theirs while another export settles what killed runs left in the same
// folder: a run of another copy of the program, stopped there, and one of this process, whose
// step runs another recovery in this process. Their folders stay and both place their outputs
// whole; the folder of a run killed at the same step goes.
TEST(ExportStaging, LiveRunsKeepTheirWorkFoldersAtEveryStepWhileAKilledRunsGoes) {
    TestScratchFolder scratch;
    const fs::path place = fs::path(scratch.path()) / "place";
    // One output of each run, over an earlier one: the killed run's, the other copy's, this one's.
    const auto run = [&](const std::string& name, const std::function<void()>& step) {
        ExportStaging::SetStepHook([&](ExportStaging::Stage) { step(); });
        ExportStaging staging;
        OSErr err = staging.Begin(At(place));
        if (err == noErr) {
            TestScratchFolder::write((PathOf(staging.Folder()) / name).string(), "NEW");
            std::wstring failed;
            err = staging.Place(CFSObject(), nullptr, failed);
        }
        ExportStaging::SetStepHook(nullptr);
        return err;
    };
    for (int n = 1;; ++n) {
        SCOPED_TRACE(::testing::Message() << "at step " << n);
        fs::remove_all(place);
        for (const char* name : {"dead.html", "live.html", "here.html"})
            TestScratchFolder::write((place / name).string(), "EARLIER");

        const bool killed = KilledAt(n, [&](const std::function<void()>& step) {
            return run("dead.html", step) == noErr ? 0 : 3;
        });

        // The other copy, stopped at step n.
        StoppedChild live([&](const std::function<void(char)>& stop) {
            return run("live.html", AtStep(n, [&] { stop('s'); })) == noErr ? 0 : 3;
        });
        ASSERT_TRUE(live.Started());
        char stopped = 0;
        const bool atStep = live.Stopped(stopped);
        // With the killed run's folder settled by the other copy's Begin, only that copy's is left.
        const Strings liveFolder = Hidden(place);

        Strings atHere;
        const OSErr here = run("here.html", AtStep(n, [&] {
                                   std::vector<std::wstring> kept;
                                   ExportStaging::Recover(place.string(), nullptr, kept);
                                   atHere = Hidden(place);
                               }));
        EXPECT_EQ(live.Release(), 0);
        EXPECT_EQ(here, noErr);
        // From its second step on a run holds its folder: the folder made just before may be taken
        // for a killed run's, and the run then makes another.
        if (atStep && n > 1) {
            EXPECT_EQ(liveFolder.size(), 1u);
            // The other copy's folder and this run's own.
            EXPECT_EQ(atHere.size(), 2u);
            for (const std::string& name : liveFolder)
                EXPECT_NE(std::find(atHere.begin(), atHere.end(), name), atHere.end()) << name;
        }
        EXPECT_EQ(Hidden(place), Strings{});
        EXPECT_EQ(TestScratchFolder::read((place / "live.html").string()), "NEW");
        EXPECT_EQ(TestScratchFolder::read((place / "here.html").string()), "NEW");
        const std::string deadVersion = TestScratchFolder::read((place / "dead.html").string());
        EXPECT_TRUE(deadVersion == "EARLIER" || deadVersion == "NEW") << deadVersion;
        if (!killed) {
            EXPECT_FALSE(atStep);
            break;
        }
    }
}

// Staging folders that a run of this program did not leave as they stand: made by hand,
// unpacked with links, or naming items windows and other copies hold. Recovery moves nothing
// outside the place and its own folder, takes nothing in use, deletes no earlier item it has
// not put back, and leaves alone a folder it cannot prove its own.
class HandMadeStaging : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::path(scratch.path()) / "root";
        place = root / "place";
        elsewhere = root / "elsewhere";
        TestScratchFolder::write((place / "unit.html").string(), "NEW");
        TestScratchFolder::write((place / "Biology" / "QuestionBank.qb").string(), "BANK");
        TestScratchFolder::write((place / "Biology" / "Cells.qf").string(), "CELLS");
        TestScratchFolder::write((place / "Quiz.ef").string(), "QUIZ");
        TestScratchFolder::write((elsewhere / "unit.html").string(), "ELSEWHERE");
        TestScratchFolder::write((elsewhere / "notes.txt").string(), "NOTES");
        staging = place / ".export-Ab12Cd";
        fs::create_directories(staging / "out");
    }

    // The record a run writes: here of a process of an earlier boot, so one that has ended.
    void WriteOwner(const fs::path& recordedFolder) {
        struct stat st {};
        ASSERT_EQ(lstat(recordedFolder.c_str(), &st), 0);
        TestScratchFolder::write((staging / "owner").string(),
                                 "quorvel export staging 2\n12345\n678\nan-earlier-boot\n" +
                                     std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + "\n");
    }

    // The journal naming each item by the identity of the item given (none: an item that goes).
    static std::string Journal(const std::vector<std::pair<std::string, fs::path>>& entries) {
        std::string text = "quorvel export placing 2\n";
        for (const auto& [name, item] : entries) {
            struct statx sx {};
            if (!item.empty()) statx(AT_FDCWD, item.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &sx);
            const unsigned long long birth =
                (sx.stx_mask & STATX_BTIME) != 0 ? sx.stx_btime.tv_sec * 1000000000ULL + sx.stx_btime.tv_nsec : 0;
            text += std::to_string(item.empty() ? 0 : makedev(sx.stx_dev_major, sx.stx_dev_minor)) + " " +
                    std::to_string(sx.stx_ino) + " " + std::to_string(birth) + " ";
            for (const unsigned char c : name) {
                static const char kDigits[] = "0123456789abcdef";
                text += kDigits[c >> 4];
                text += kDigits[c & 15];
            }
            text += "\n";
        }
        return text + "end " + std::to_string(entries.size()) + "\n";
    }

    // Every item under the folder as path, kind and content; links are not followed.
    static std::map<std::string, std::string> Tree(const fs::path& folder) {
        std::map<std::string, std::string> tree;
        for (const auto& e : fs::recursive_directory_iterator(folder)) {
            const std::string path = fs::relative(e.path(), folder).string();
            tree[path] = e.is_symlink()     ? "link " + fs::read_symlink(e.path()).string()
                         : e.is_directory() ? "folder"
                                            : TestScratchFolder::read(e.path().string());
        }
        return tree;
    }

    std::vector<std::wstring> Recover(const ExportStaging::InUse& inUse = nullptr) {
        std::vector<std::wstring> kept;
        ExportStaging::Recover(place.string(), inUse, kept);
        return kept;
    }

    TestScratchFolder scratch;
    fs::path root, place, elsewhere, staging;
};

// Folders whose parts are links, or whose record names another folder: left as they are, and
// nothing anywhere moves.
TEST_F(HandMadeStaging, AFolderItCannotProveItsOwnIsLeftAlone) {
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"old is a link to another folder",
         [this] {
             fs::create_directory_symlink(elsewhere, staging / "old");
             WriteOwner(staging);
             TestScratchFolder::write((staging / "placing").string(), Journal({{"unit.html", place / "unit.html"}}));
         }},
        {"out is a link to another folder",
         [this] {
             fs::remove(staging / "out");
             fs::create_directory_symlink(elsewhere, staging / "out");
             fs::create_directory(staging / "old");
             WriteOwner(staging);
             TestScratchFolder::write((staging / "placing").string(),
                                      Journal({{"notes.txt", root}, {"unit.html", place / "unit.html"}}));
         }},
        {"the record names another folder (a copy unpacked here)",
         [this] {
             TestScratchFolder::write((staging / "old" / "unit.html").string(), "EARLIER");
             WriteOwner(elsewhere);
             TestScratchFolder::write((staging / "placing").string(), Journal({{"unit.html", place / "unit.html"}}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        fs::remove_all(root);
        SetUp();
        c.make();
        const auto before = Tree(root);
        EXPECT_TRUE(Recover().empty());
        EXPECT_EQ(Tree(root), before);
    }
}

// Journals naming items in the place that are not the run's own to take: a link, a folder a
// window holds, a file another copy holds. Each stays as it is; the earlier item recorded for
// its name goes beside it, never deleted; nothing outside the place changes.
TEST_F(HandMadeStaging, ItemsInUseOrLinksAreNotTakenAndTheEarlierItemGoesBeside) {
    // Another running copy holds the exam until the test lets it go.
    StoppedChild holder([&](const std::function<void(char)>& stop) {
        CDocumentLock lock;
        stop(lock.Lock((place / "Quiz.ef").string()) == CDocumentLock::kLocked ? 'y' : 'n');
        lock.Release();
        return 0;
    });
    ASSERT_TRUE(holder.Started());
    char locked = 'n';
    const bool answered = holder.Stopped(locked);

    fs::remove(place / "unit.html");
    fs::create_symlink(elsewhere / "unit.html", place / "unit.html");
    for (const char* name : {"unit.html", "Biology/QuestionBank.qb", "Quiz.ef"})
        TestScratchFolder::write((staging / "old" / name).string(), "EARLIER");
    TestScratchFolder::write((staging / "out" / "Notes.html").string(), "NEW");
    WriteOwner(staging);
    TestScratchFolder::write((staging / "placing").string(),
                             Journal({{"Biology", place / "Biology"},
                                      {"Notes.html", staging / "out" / "Notes.html"},
                                      {"Quiz.ef", place / "Quiz.ef"},
                                      {"unit.html", place / "unit.html"}}));
    const auto before = Tree(root);
    // A window holds the chapter: the item that is it, or a folder above it, is in use.
    const std::wstring chapter = (place / "Biology" / "Cells.qf").wstring();
    std::vector<std::wstring> kept;
    if (answered && locked == 'y')
        kept = Recover([&](const CFSObject& item) {
            std::wstring path;
            return item.GetPOSIXPath(path) == noErr && (path == chapter || chapter.rfind(path + L"/", 0) == 0);
        });
    auto after = Tree(root);
    EXPECT_EQ(holder.Release(), 0);
    ASSERT_TRUE(answered);
    ASSERT_EQ(locked, 'y');

    // Before, less the hidden folder, with the earlier items beside.
    std::map<std::string, std::string> expected;
    for (const auto& [path, what] : before)
        if (path.rfind("place/.export-", 0) != 0) expected[path] = what;
    expected["place/Biology (earlier export)"] = "folder";
    for (const char* name : {"Biology (earlier export)/QuestionBank.qb", "Quiz.ef (earlier export)", "unit.html (earlier export)"})
        expected["place/" + std::string(name)] = "EARLIER";
    EXPECT_EQ(after, expected);
    std::sort(kept.begin(), kept.end());
    std::vector<std::wstring> keptExpected;
    for (const char* name : {"Biology", "Quiz.ef", "unit.html"})
        keptExpected.push_back(q_lib2::widen((place / (std::string(name) + " (earlier export)")).string()));
    EXPECT_EQ(kept, keptExpected);
}

// An earlier item whose name is taken goes beside it under a name no item there is one with, on
// a disk blind to letter case or one that composes names too; and where the disk says a name the
// listing shows free is taken (a comparison no key of the program's foresees, behind lookups that
// find only a name as written), under the next name, never over the item that has it.
TEST_F(HandMadeStaging, AnEarlierItemGoesBesideUnderANameOfItsOwnOnEveryDisk) {
    fs::create_directories(root / "disk");
    TestCaseFoldingView view((root / "disk").string(), (root / "view").string(),
                             {.blindToAccents = true, .exactLookups = true});
    const std::string name = "Caf\xC3\xA9.ef";
    for (const bool unforeseen : {false, true}) {
        if (unforeseen && !view.Ready()) GTEST_SKIP() << view.Why();
        SCOPED_TRACE(unforeseen ? "a comparison no key foresees" : "a disk blind to letter case");
        if (unforeseen) {
            place = view.Path();
            staging = place / ".export-Ab12Cd";
            fs::create_directories(staging / "out");
        }
        const std::string other = unforeseen ? "Cafe.ef (earlier export)" : "CAFE\xCC\x81.EF (EARLIER EXPORT)";
        TestScratchFolder::write((place / name).string(), "NOW");
        TestScratchFolder::write((place / other).string(), "OTHER");
        TestScratchFolder::write((staging / "old" / name).string(), "EARLIER");
        WriteOwner(staging);
        // Cut short: the earlier item cannot be told to go.
        TestScratchFolder::write((staging / "placing").string(), "quorvel export placing 2\n");
        const std::vector<std::wstring> kept = Recover();
        const fs::path beside = place / (name + " (earlier export 2)");
        std::wstring expected;
        ASSERT_EQ(UTF8ToWide(beside.string(), expected), noErr);
        EXPECT_EQ(kept, std::vector<std::wstring>{expected});
        EXPECT_EQ(TestScratchFolder::read(beside.string()), "EARLIER");
        EXPECT_EQ(TestScratchFolder::read((place / name).string()), "NOW");
        EXPECT_EQ(TestScratchFolder::read((place / other).string()), "OTHER");
        EXPECT_FALSE(fs::exists(staging));
    }
}

// A journal cut short at any byte cannot say which items in the place are the run's: the
// earlier items the run had moved aside go back under their names, or beside them where a name
// is taken, and none is deleted; what else the folder holds stays, and the export says where.
// The whole journal puts the earlier output back as it was.
TEST_F(HandMadeStaging, AJournalCutShortAnywhereDeletesNoEarlierItem) {
    // Killed after the picture folder changed places, before the page did.
    auto make = [&] {
        fs::remove_all(root);
        SetUp();
        fs::remove(place / "unit.html");
        WriteOutput(place, "EARLIER");
        WriteOutput(staging / "out", "NEW");
        fs::create_directories(staging / "old");
        fs::rename(place / "unit_files", staging / "old" / "unit_files");
        fs::rename(staging / "out" / "unit_files", place / "unit_files");
        WriteOwner(staging);
        return Journal({{"unit_files", place / "unit_files"}, {"unit.html", staging / "out" / "unit.html"}});
    };
    for (size_t cut = 0;; ++cut) {
        SCOPED_TRACE(cut);
        const std::string journal = make();
        if (cut > journal.size()) break;
        TestScratchFolder::write((staging / "placing").string(), journal.substr(0, cut));
        const auto outside = Tree(elsewhere);
        const std::vector<std::wstring> kept = Recover();
        EXPECT_EQ(Tree(elsewhere), outside);
        EXPECT_EQ(TestScratchFolder::read((place / "unit.html").string()), "EARLIER");
        if (cut == journal.size()) {
            EXPECT_FALSE(fs::exists(staging));
            EXPECT_EQ(Version(place), "EARLIER");
            EXPECT_TRUE(kept.empty());
        } else {
            EXPECT_EQ(TestScratchFolder::read((place / "unit_files (earlier export)" / "p1.png").string()), "EARLIER");
            EXPECT_EQ(Listing(staging / "old"), Strings{});
            EXPECT_EQ(kept, (std::vector<std::wstring>{q_lib2::widen((place / "unit_files (earlier export)").string()),
                                                       q_lib2::widen(staging.string())}));
        }
    }
}

}  // namespace
