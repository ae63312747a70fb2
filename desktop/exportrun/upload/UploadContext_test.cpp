/*
 * Checks the address, course-page, note and progress helpers against tables of cases. Job is a
 * fake export job whose public fields each case sets before the call. The course-page test swaps
 * the URL opener for one that records each URL, and restores the previous opener at the end. The
 * progress test drives FakeTaskDialog's bar value, poll count and scheduled cancel.
 */
#include "desktop/exportrun/upload/UploadContext.h"

#include <gtest/gtest.h>

#include "desktop/exportrun/testing/FakeTaskDialog.h"
#include "platform/gui/ULaunchURL.h"

using upload::CUploadContext;
using upload::CUploadJob;
using upload::CUploadTaskDialog;

namespace {

struct Job : CUploadJob {
    // These defaults stand until a case overwrites them.
    int code = 11;
    std::wstring server = L"courses.example.edu", course = L"Intro Bio";
    int64_t lcID = 0;
    int GetStoredTargetCode() const override { return code; }
    std::wstring GetDestinationServer() const override { return server; }
    std::wstring GetDestinationCourseName() const override { return course; }
    int64_t GetDestinationCourseLcID() const override { return lcID; }
};

TEST(SplitServerURL, AcceptsBareHostsAndWebSchemesOnly) {
    struct Case {
        const wchar_t* address;
        bool ok;
        const wchar_t* host;
        bool secure;
    };
    for (const Case& c : {Case{L"host", true, L"host", false}, Case{L"host/", true, L"host", false},
                          Case{L"host//", true, L"host", false}, Case{L"https://host", true, L"host", true},
                          Case{L"HTTP://host", true, L"host", false}, Case{L"host:8080", true, L"host:8080", false},
                          Case{L"host/webct", false, L"host", false}, Case{L"ftp://host", false, L"", false},
                          Case{L"://", false, L"", false}, Case{L"", false, L"", false}}) {
        // host starts as "old" to show that it is reset even when the address is refused.
        std::wstring address = c.address, host = L"old";
        // secure starts opposite to the expected value, so a call that never sets it fails the
        // check.
        bool secure = !c.secure;
        EXPECT_EQ(SplitServerURL(address, host, &secure), c.ok) << c.address;
        EXPECT_EQ(host, c.host) << c.address;
        if (c.ok) {
            EXPECT_EQ(secure, c.secure) << c.address;
            // The scheme typed must be rebuilt around the returned host.
            EXPECT_EQ(ServiceURLFor(host, secure), (c.secure ? L"https://" : L"http://") + host);
        }
    }
}

TEST(OpenCoursePage, BuildsTheCoursePageOfTheTarget) {
    std::vector<std::wstring> opened;
    // The recorder refers to opened, so the previous opener must be back in place before the test
    // ends.
    const URLOpener before = SetURLOpener([&](const QString& url) {
        opened.push_back(url.toStdWString());
        return true;
    });
    Job job;
    CUploadContext context(&job);
    struct Case {
        int code;
        const wchar_t* server;
        const wchar_t* course;
        int64_t lcID;
        int result;
        const wchar_t* url;
    };
    for (const Case& c : {
             // The second row keeps the typed https and trailing slash and escapes "/" and "-" in
             // the course name. The fourth row's code 8 returns 24 yet still opens the bare server
             // page.
             Case{11, L"lms.example.edu", L"Intro Bio", 0, 1,
                  L"http://lms.example.edu/SCRIPT/Intro+Bio/scripts/serve_home"},
             Case{11, L"https://lms.example.edu/", L"Bio/101-a", 0, 1,
                  L"https://lms.example.edu//SCRIPT/Bio%2F101%2Da/scripts/serve_home"},
             Case{12, L"vista.example.edu", L"", -5, 1,
                  L"http://vista.example.edu/webct/cobaltMainFrame.dowebct?appforward=/webct/"
                  L"startFrameSet.dowebct%3Fforward=manageCourse.dowebct%26lcid=-5"},
             Case{8, L"lms.example.edu", L"Intro Bio", 0, 24, L"http://lms.example.edu"},
         }) {
        job.code = c.code;
        job.server = c.server;
        job.course = c.course;
        job.lcID = c.lcID;
        opened.clear();
        EXPECT_EQ(OpenCoursePage(context), c.result) << c.url;
        // ASSERT stops the test when nothing was opened, before opened[0] is read.
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], c.url);
    }
    // An address of another kind is never handed to the browser.
    job.code = 11;
    job.server = L"file:///etc/passwd?http://x";
    opened.clear();
    EXPECT_EQ(OpenCoursePage(context), 1);
    EXPECT_TRUE(opened.empty());
    SetURLOpener(before);
}

// A Java that cannot be started names the folder that was looked in; other codes add nothing.
TEST(UploadResultNote, NamesTheJavaFolderThatDidNotWork) {
    // Two UTF-8 bytes must come out as the single character the expected text shows. An empty
    // folder gives no note.
    EXPECT_EQ(NoJavaNote("/opt/j\xc3\xa4va"), L" No usable Java was found in \"/opt/j\u00e4va\".");
    EXPECT_EQ(NoJavaNote(""), L"");
    // 4 is not the no-Java code, so nothing is added.
    EXPECT_EQ(UploadResultNote(4), L"");
}

TEST(UploadProgressCallback, MovesTheBarAboveTheBaseAndPassesCancelOn) {
    Job job;
    CUploadContext context(&job);
    FakeTaskDialog dialog;
    context.progress = &dialog;
    context.progressBase = 10;
    dialog.value = 3;
    // With base 10 and the bar at 3, a 0.0 report polls once and leaves the bar at 3. Then 50 sets
    // it to 25 and 100 to 40, both counted from the base rather than from the bar.
    EXPECT_EQ(UploadProgressCallback(&context, 0.0f), 0);
    EXPECT_EQ(dialog.value, 3);
    EXPECT_EQ(dialog.polls, 1);
    EXPECT_EQ(UploadProgressCallback(&context, 50.0f), 0);
    EXPECT_EQ(dialog.value, 25);
    EXPECT_EQ(UploadProgressCallback(&context, 100.0f), 0);
    EXPECT_EQ(dialog.value, 40);
    // The cancel is scheduled for the very next poll, which a 0.0 report still makes.
    dialog.cancelAtPoll = dialog.polls + 1;
    EXPECT_EQ(UploadProgressCallback(&context, 0.0f), -128);
    // The cancel stays: a later report is refused too.
    EXPECT_EQ(UploadProgressCallback(&context, 60.0f), -128);
}

}  // namespace
