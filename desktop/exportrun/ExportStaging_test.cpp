#include "desktop/exportrun/ExportStaging.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/core/q_string.h"
#include "common/files/TestScratchFolder.h"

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
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ExportStaging staging;
            if (staging.Begin(At(place)) != noErr) _exit(2);
            WriteOutput(PathOf(staging.Folder()), "NEW");
            int step = 0;
            ExportStaging::SetStepHook([&] {
                if (++step == killAt) raise(SIGKILL);
            });
            std::wstring failed;
            _exit(staging.Place(CFSObject(), nullptr, failed) == noErr ? 0 : 3);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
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
TEST(ExportStaging, RecoveryTouchesOnlyFoldersOfRunsThatEnded) {
    TestScratchFolder scratch;
    const fs::path place = fs::path(scratch.path()) / "place";
    fs::create_directories(place / ".export-abc123" / "out");
    TestScratchFolder::write((place / ".export-abc123" / "owner").string(), "someone else's\n");
    ExportStaging running;
    ASSERT_EQ(running.Begin(At(place)), noErr);
    ExportStaging::Recover(place.string());
    const Strings listing = Listing(place);
    EXPECT_EQ(listing.size(), 2u);
    EXPECT_TRUE(fs::exists(place / ".export-abc123" / "owner"));
    EXPECT_TRUE(fs::is_directory(PathOf(running.Folder())));
    running.Discard();
    EXPECT_EQ(Listing(place), Strings{".export-abc123"});
}

}  // namespace
