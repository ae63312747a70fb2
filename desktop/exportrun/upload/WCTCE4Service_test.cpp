// The CE4 bridge service with our bridge class in the Java host, against the stand-in server.
#include "desktop/exportrun/upload/WCTCE4Service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "common/files/TestScratchFolder.h"
#include "desktop/exportrun/bridge/JavaAppLauncher.h"
#include "desktop/exportrun/testing/FakeCourseServer.h"
#include "desktop/exportrun/upload/ContextServiceService.h"
#include "platform/base/wait_test_util.h"

namespace {

// Widens one byte to one wide character, so only ASCII text comes through unchanged.
std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

class CE4Service : public ::testing::Test {
protected:
    // url is built from server.url(), which works because server is declared before url and so is
    // constructed first. The context service timeout is also shortened for every test.
    CE4Service() : url(Wide(server.url())) { ContextServiceService::Context().timeoutMs = kTestWaitMs; }

    // Both helpers pass empty progress objects; Login always uses the user teacher and trusted
    // mode 0.
    int Connect() { return WCTCE4Service::Connect(url, {}); }
    int Login(WCTCE4Session& session, const std::wstring& password = L"secret") {
        return WCTCE4Service::Login(url, L"teacher", password, 0, session, {});
    }

    FakeCourseServer server;
    std::wstring url;
};

// Runs in a child process so that no Java host started there can affect the other tests. The child
// exits 0 only when Connect gives 5 and no VM is running.
TEST(CE4ServiceConnect, UnreachableServerStartsNoVM) {
    // The threadsafe style re-runs the test binary for the child instead of forking the current
    // process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const int code = WCTCE4Service::Connect(L"http://nosuch.invalid", {});
            _exit(code == 5 && !bridge::JavaAppLauncher::IsRunning() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(CE4Service, LoginKeepsTheSessionAndRefusalsDecodeToThree) {
    ASSERT_EQ(Connect(), 1);
    ASSERT_EQ(Connect(), 1);  // again before every upload: nothing is started twice
    WCTCE4Session session;
    // 200 non-ASCII characters check that the password field of 256 keeps them whole.
    const std::wstring password(200, L'\u00e9');
    ASSERT_EQ(Login(session, password), 1);
    EXPECT_STREQ(session.user, L"teacher");
    EXPECT_EQ(std::wstring(session.password), password);
    // A refused login returns 3 and clears the session's user.
    server.SetKnob(FakeCourseServer::Knob::RefuseLogin);
    EXPECT_EQ(Login(session), 3);
    EXPECT_STREQ(session.user, L"");
}

TEST_F(CE4Service, RolesFillAtMostCapacityLessOneAndSkipEmptyLabels) {
    std::vector<FakeCourseServer::Role> roles;
    // Ten roles, the second with an empty label. With capacity 5 the count comes back as 4,
    // entries[1] is left empty, and entries[4] past the count is empty too.
    for (int i = 0; i < 10; ++i) roles.push_back({i == 1 ? "" : "SDES", "course" + std::to_string(i)});
    server.SetRoles(roles);
    WCTCE4Session session;
    ASSERT_EQ(Login(session), 1);
    WCTCE4Role entries[5];
    int count = 5;
    ASSERT_EQ(WCTCE4Service::GetRoles(url, session, L"teacher", entries, count, {}), 1);
    EXPECT_EQ(count, 4);
    EXPECT_STREQ(entries[0].courseId, L"course0");
    EXPECT_STREQ(entries[1].courseId, L"");
    EXPECT_STREQ(entries[1].roleLabel, L"");
    EXPECT_STREQ(entries[2].courseId, L"course2");
    EXPECT_STREQ(entries[3].roleLabel, L"SDES");
    EXPECT_STREQ(entries[4].courseId, L"");
}

TEST_F(CE4Service, UploadAndImportThroughTheBridgeClass) {
    ASSERT_EQ(Connect(), 1);
    WCTCE4Session session;
    // The colon, the space and the non-ASCII letter check that the password reaches Basic
    // authentication unsplit and in UTF-8.
    ASSERT_EQ(Login(session, L"pa:ss w\u00f6rd"), 1);
    TestScratchFolder scratch;
    const std::string local = scratch / "package.zip";
    std::ofstream(local) << "PK-bytes";

    WCTCE4UploadedFile file;
    ASSERT_EQ(WCTCE4Service::UploadFile(url, session, L"Bio/quorvel_last_upload.zip", Wide(local), true, file, {}), 1);
    EXPECT_STREQ(file.path, L"/Bio/quorvel_last_upload.zip");
    EXPECT_STREQ(file.type, L"file");
    EXPECT_EQ(file.contentSize, 8);
    EXPECT_EQ(file.lastModified, 0.0);
    const auto uploads = server.RequestsTo("/webct/axis/services/FileManager");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].body, "PK-bytes");
    std::string password;
    EXPECT_EQ(FakeCourseServer::BasicUser(uploads[0], &password), "teacher");
    EXPECT_EQ(password, "pa:ss w\xc3\xb6rd");
    // replace set to true is sent as the query value "1".
    EXPECT_EQ(FakeCourseServer::QueryValue(uploads[0].target, "replace"), "1");

    // With no path in the reply, the upload still returns 1; path comes back empty while the size
    // is still 8.
    server.SetKnob(FakeCourseServer::Knob::NoPath);
    ASSERT_EQ(WCTCE4Service::UploadFile(url, session, L"Bio/x.zip", Wide(local), false, file, {}), 1);
    EXPECT_STREQ(file.path, L"");
    EXPECT_EQ(file.contentSize, 8);
    server.SetKnob(FakeCourseServer::Knob::None);

    WCTCE4ImportDescriptor d{};
    WCTCE4Service::CopyWide(d.text1, 1024, L"quorvel_last_upload.zip");
    WCTCE4Service::CopyWide(d.text3, 256, L"WebCT");
    d.flag1 = 1;
    bool imported = false;
    EXPECT_EQ(WCTCE4Service::ImportPackage(url, session, L"Bio", d, imported, {}), 1);
    EXPECT_TRUE(imported);
    // An unconfirmed import still returns 1 but sets imported to false.
    server.SetKnob(FakeCourseServer::Knob::UnconfirmedImport);
    EXPECT_EQ(WCTCE4Service::ImportPackage(url, session, L"Bio", d, imported, {}), 1);
    EXPECT_FALSE(imported);
    const auto imports = server.RequestsTo("/webct/axis/services/IMSContent");
    ASSERT_EQ(imports.size(), 2u);
    EXPECT_EQ(FakeCourseServer::FormValue(imports[0].body, "text3"), "WebCT");
    EXPECT_EQ(FakeCourseServer::FormValue(imports[0].body, "flag1"), "1");
    // A web page that says "true" is no import result.
    server.SetKnob(FakeCourseServer::Knob::None);
    server.SetHostile(FakeCourseServer::Hostile::WrongForm, 0);
    // Set to true first so that the result of 4 must also reset it.
    imported = true;
    EXPECT_EQ(WCTCE4Service::ImportPackage(url, session, L"Bio", d, imported, {}), 4);
    EXPECT_FALSE(imported);
    server.SetHostile(FakeCourseServer::Hostile::None, 0);

    // A file the bridge cannot read and a server that refuses: faults decoded, never 23.
    EXPECT_EQ(WCTCE4Service::UploadFile(url, session, L"Bio/x.zip", L"/nonexistent/x.zip", true, file, {}), 4);
    // A dropped connection is decoded to 4 as well.
    server.SetKnob(FakeCourseServer::Knob::Drop);
    EXPECT_EQ(WCTCE4Service::UploadFile(url, session, L"Bio/x.zip", Wide(local), true, file, {}), 4);
}

}  // namespace
