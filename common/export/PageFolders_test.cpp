#include "common/export/PageFolders.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/model/model_test_util.h"

namespace fs = std::filesystem;

namespace {

using qrv_conv::FolderUrlForm;
using qrv_conv::PageFolderIndex;

const std::wstring kCut = L"Physics Midterm Exam Vers";
const std::vector<FolderUrlForm> kForms{{"Physics%20Midterm%20Exam%20Vers_files", "%20"}};

// A page referring to the picture folders of those numbers.
void WritePage(const fs::path& file, const std::vector<int>& numbers) {
    std::ofstream out(file);
    for (const int n : numbers)
        out << "<img src=\"Physics%20Midterm%20Exam%20Vers_files" << (n == 1 ? "" : "%20" + std::to_string(n))
            << "/q1.png\">\n";
}

// Counts the reads of the folder's files (each closed after being read only), from the
// kernel's notices.
class ReadCounter {
public:
    explicit ReadCounter(const fs::path& folder) {
        mFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        EXPECT_GE(mFd, 0);
        EXPECT_GE(::inotify_add_watch(mFd, folder.c_str(), IN_CLOSE_NOWRITE), 0);
    }
    ~ReadCounter() { ::close(mFd); }
    int Take() {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(mFd, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                count += event->len > 0;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        return count;
    }

private:
    int mFd = -1;
};

// The lowest number no other page named alike refers to, in the page's folder and where it is
// to be placed; the page's own references do not count, and what the run writes counts as
// soon as it is written.
using PageFolderIndexTest = q6_test::temp_folder_test;

TEST_F(PageFolderIndexTest, ChoosesTheLowestNumberNoOtherPageNamedAlikeRefersTo) {
    const fs::path here = fs::path(folder()) / "here", there = fs::path(folder()) / "there";
    fs::create_directories(here);
    fs::create_directories(there);
    WritePage(here / "Physics Midterm Exam Version Z.html", {1, 3});
    WritePage(here / "Physics Midterm Exam Version A.html", {2});
    WritePage(here / "Physics Midterm Exam Version Q.htm", {1});
    WritePage(here / "Chemistry Midterm.html", {4});  // named otherwise: not read
    WritePage(there / "Physics Midterm Exam Version Y.html", {4});
    const std::vector<std::string> hereOnly{here.string()}, both{here.string(), there.string()};

    PageFolderIndex index;
    EXPECT_EQ(index.FreeNumber(hereOnly, kCut, kForms, L"Physics Midterm Exam Version A.html"), 2u);
    EXPECT_EQ(index.FreeNumber(hereOnly, kCut, kForms, L"Physics Midterm Exam Version B.html"), 4u);
    EXPECT_EQ(index.FreeNumber(both, kCut, kForms, L"Physics Midterm Exam Version B.html"), 5u);
    // Another folder's name, or another way of writing it, finds none of them.
    EXPECT_EQ(index.FreeNumber(hereOnly, kCut, {{"Physics Midterm Exam Vers_files", " "}},
                               L"Physics Midterm Exam Version B.html"),
              1u);

    WritePage(here / "Physics Midterm Exam Version B.html", {4});
    index.Written(here.string(), L"Physics Midterm Exam Version B.html");
    EXPECT_EQ(index.FreeNumber(hereOnly, kCut, kForms, L"Physics Midterm Exam Version C.html"), 5u);
    EXPECT_EQ(index.FreeNumber(both, kCut, kForms, L"Physics Midterm Exam Version C.html"), 5u);
    // Written again without pictures, pages free their folders.
    WritePage(here / "Physics Midterm Exam Version Z.html", {});
    index.Written(here.string(), L"Physics Midterm Exam Version Z.html");
    EXPECT_EQ(index.FreeNumber(hereOnly, kCut, kForms, L"Physics Midterm Exam Version C.html"), 3u);
    WritePage(here / "Physics Midterm Exam Version Q.htm", {});
    index.Written(here.string(), L"Physics Midterm Exam Version Q.htm");
    EXPECT_EQ(index.FreeNumber(hereOnly, kCut, kForms, L"Physics Midterm Exam Version C.html"), 1u);
    EXPECT_EQ(index.FreeNumber(both, kCut, kForms, L"Physics Midterm Exam Version C.html"), 1u);
}

// A run of pages named alike reads each page beside them once, not once for every later page,
// and each page gets a folder of its own; run again over its own pages, each keeps its folder.
TEST_F(PageFolderIndexTest, ARunReadsEachPageOnce) {
    const fs::path here = fs::path(folder()) / "here";
    fs::create_directories(here);
    WritePage(here / "Physics Midterm Exam Version 0.html", {1});
    constexpr int kPages = 12;
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        ReadCounter reads(here);
        PageFolderIndex index;
        for (int page = 1; page <= kPages; ++page) {
            const std::wstring name = L"Physics Midterm Exam Version " + std::to_wstring(page) + L".html";
            const uint64_t number = index.FreeNumber({here.string()}, kCut, kForms, name);
            EXPECT_EQ(number, uint64_t(page + 1));
            WritePage(here / fs::path(name), {int(number)});
            index.Written(here.string(), name);
        }
        // The earlier pages once when the folder is first asked about, each page once written.
        EXPECT_EQ(reads.Take(), (run == 1 ? 1 : 1 + kPages) + kPages);
    }
}

}  // namespace
