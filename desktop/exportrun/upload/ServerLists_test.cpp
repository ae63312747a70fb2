// The course and institution lists against the stand-in server.
#include "desktop/exportrun/upload/ServerLists.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "desktop/exportrun/testing/FakeCourseServer.h"
#include "desktop/exportrun/testing/FakeTaskDialog.h"
#include "desktop/exportrun/testing/LoopbackListener.h"
#include "desktop/exportrun/upload/ContextServiceService.h"
#include "platform/base/wait_test_util.h"

using upload::CUploadContext;
using upload::CUploadJob;
using upload::CUploadTaskDialog;

namespace {

struct Job : CUploadJob {
    int GetStoredTargetCode() const override { return 12; }
    std::wstring GetDestinationServer() const override { return L""; }
    std::wstring GetDestinationCourseName() const override { return L""; }
    int64_t GetDestinationCourseLcID() const override { return 0; }
};

class ServerLists : public ::testing::Test {
protected:
    ServerLists() {
        ContextServiceService::Context().timeoutMs = kTestWaitMs;
        FakeVista v;
        v.institutions = {{"glc-1", "State U"}, {"glc-2", "City College"}};
        FakeVista::Course twice, lower, none;
        twice.lcID = 41;
        twice.name = "Biology";
        twice.roles = {"SDES", "SINS", "SDES"};
        lower.lcID = -5;
        lower.name = "Chemistry";
        lower.roles = {"sdes"};
        none.lcID = 7;
        none.name = "Physics";
        none.roles = {"SSTU"};
        v.courses = {twice, lower, none};
        server.SetVista(v);
    }

    int Courses(int target) {
        return RefreshCourseList(context, dialog, target, server.host(), L"glc-1", L"jo", L"secret", ids, names);
    }

    FakeCourseServer server;
    Job job;
    CUploadContext context{&job};
    FakeTaskDialog dialog;
    std::vector<int64_t> ids{99};
    std::vector<std::wstring> names{L"kept"};
};

TEST_F(ServerLists, VistaCoursesWhereTheUserIsDesigner) {
    ASSERT_EQ(Courses(12), 1);
    EXPECT_EQ(ids, (std::vector<int64_t>{41, 41, -5}));
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Biology", L"Biology", L"Chemistry"}));
    EXPECT_EQ(dialog.line1, L"Refreshing course list.");
    EXPECT_TRUE(dialog.cancelShown);
    EXPECT_EQ(server.Vista().logouts, 0);  // the refresh does not log out

    FakeVista v = server.Vista();
    v.courses.erase(v.courses.begin(), v.courses.begin() + 2);
    server.SetVista(v);
    EXPECT_EQ(Courses(12), 1);
    EXPECT_TRUE(ids.empty());
    EXPECT_TRUE(names.empty());
}

// getRoles answered as an RPC/encoded stack writes a long list (each role a record of its own with
// a numbered prefix): the first 255 roles make the list, however many the answer holds.
TEST_F(ServerLists, CE4CoursesFromALongEncodedList) {
    for (int count : {300, 990, 1100, 5000}) {
        SCOPED_TRACE(count);
        std::vector<FakeCourseServer::Role> roles;
        for (int i = 0; i < count; ++i) roles.push_back({"DESIGNER", "Course " + std::to_string(i)});
        server.SetSoapAnswer(FakeCourseServer::EncodedRolesAnswer(roles));
        ASSERT_EQ(Courses(11), 1);
        ASSERT_EQ(names.size(), 255u);
        EXPECT_EQ(names.front(), L"Course 0");
        EXPECT_EQ(names.back(), L"Course 254");
    }
}

TEST_F(ServerLists, CE4CoursesSkipEmptyLabelsAndCountExactDesigners) {
    server.SetRoles({{"DESIGNER", "Bio 101"}, {"", "No label"}, {"designer", "Chem"}, {"DESIGNER", "Physics/2"}});
    ASSERT_EQ(Courses(11), 1);
    EXPECT_EQ(ids, (std::vector<int64_t>{0, 0}));
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Bio 101", L"Physics/2"}));
    server.SetRoles({{"designer", "Chem"}});
    EXPECT_EQ(Courses(11), 11);
    EXPECT_TRUE(names.empty());
}

TEST_F(ServerLists, InstitutionsAndRefusals) {
    std::vector<std::wstring> glcIDs{L"kept"};
    ASSERT_EQ(RefreshInstitutionList(context, dialog, 12, server.host(), names, glcIDs), 1);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"State U", L"City College"}));
    EXPECT_EQ(glcIDs, (std::vector<std::wstring>{L"glc-1", L"glc-2"}));
    EXPECT_EQ(dialog.line1, L"Refreshing institution list.");

    server.SetVista(FakeVista());
    EXPECT_EQ(RefreshInstitutionList(context, dialog, 12, server.host(), names, glcIDs), 10);

    // Another target leaves the lists as they were.
    names = {L"kept"};
    ids = {99};
    EXPECT_EQ(Courses(8), 24);
    EXPECT_EQ(RefreshInstitutionList(context, dialog, 11, server.host(), names, glcIDs), 24);
    EXPECT_EQ(names, std::vector<std::wstring>{L"kept"});
    EXPECT_EQ(ids, std::vector<int64_t>{99});

    EXPECT_EQ(RefreshCourseList(context, dialog, 12, L"ftp://x", L"", L"jo", L"p", ids, names), 7);
    EXPECT_TRUE(names.empty());

    // Cancelled while logging in: 15, which the dialog shows no alert for.
    dialog = FakeTaskDialog();
    dialog.cancelAtLine3 = L"Verifying user.";
    EXPECT_EQ(Courses(12), 15);
    server.SetKnob(FakeCourseServer::Knob::RefuseLogin);
    dialog = FakeTaskDialog();
    EXPECT_EQ(Courses(11), 3);
}

// A list of a million empty elements, sent before any login: the records past the 256 the list
// holds are neither built nor converted, so the call ends at once in bounded memory. In a
// process of its own that may take at most a minute.
TEST_F(ServerLists, AHugeInstitutionListIsCutWhileRead) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            alarm(kTestWaitMs / 1000);
            server.SetHostile(FakeCourseServer::Hostile::HugeList, 1000000);
            std::vector<std::wstring> glcIDs;
            const int code = RefreshInstitutionList(context, dialog, 12, server.host(), names, glcIDs);
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            const long megabytes = usage.ru_maxrss / 1024;
            std::fprintf(stderr, "code %d names %zu memory %ld MB\n", code, names.size(), megabytes);
            _exit(code == 1 && names.size() == 256 && megabytes < 1536 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// While a call waits on a server that says nothing, the dialog is still asked (so it shows and
// stays alive), and Cancel ends the wait with 15 long before the bridge's read timeout. The
// institution list needs no login; the course list's login is the call that waits.
TEST_F(ServerLists, CancelEndsTheWaitForASilentServer) {
    LoopbackListener silent;
    ASSERT_NE(silent.port, 0);
    const std::wstring host = L"127.0.0.1:" + std::to_wstring(silent.port);
    for (const bool courses : {false, true}) {
        SCOPED_TRACE(courses ? "course list" : "institution list");
        dialog = FakeTaskDialog();
        // Well past the polls before the call: the rest can come only while it waits.
        dialog.cancelAtPoll = 12;
        std::vector<std::wstring> glcIDs;
        const auto start = std::chrono::steady_clock::now();
        const int code = courses
            ? RefreshCourseList(context, dialog, 12, host, L"glc-1", L"jo", L"secret", ids, names)
            : RefreshInstitutionList(context, dialog, 12, host, names, glcIDs);
        EXPECT_EQ(code, 15);
        EXPECT_LT(std::chrono::steady_clock::now() - start, kTestWait);
        EXPECT_EQ(dialog.polls, 12);
        EXPECT_TRUE(names.empty());
    }
}

}  // namespace
