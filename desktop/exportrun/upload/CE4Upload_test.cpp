// A WebCT 4 export packaged and uploaded to the stand-in server, end to end.
#include "desktop/exportrun/upload/CE4Upload.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "common/export/package/ContentPackage.h"
#include "common/export/qti/WebCT4Conv.h"
#include "common/export/testkit/export_testkit.h"
#include "common/files/FileNameCodec.h"
#include "common/files/TestScratchFolder.h"
#include "desktop/exportrun/testing/FakeCourseServer.h"
#include "desktop/exportrun/testing/FakeTaskDialog.h"
#include "desktop/exportrun/upload/ContextServiceService.h"
#include "platform/base/wait_test_util.h"

using upload::CUploadContext;
using upload::CUploadJob;
using upload::CUploadTaskDialog;

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Job : CUploadJob {
    int GetStoredTargetCode() const override { return 11; }
    std::wstring GetDestinationServer() const override { return L""; }
    std::wstring GetDestinationCourseName() const override { return L""; }
    int64_t GetDestinationCourseLcID() const override { return 0; }
};

CFSObject Item(const std::string& path) {
    std::wstring wide;
    UTF8ToWide(path, wide);
    CFSObject item;
    item.SetPOSIXPath(wide);
    return item;
}

int RunProgram(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class CE4Upload : public ::testing::Test {
protected:
    void SetUp() override {
        ContextServiceService::Context().timeoutMs = kTestWaitMs;
        // A small bank converted for WebCT 4 and packaged as the export run does.
        qrv_kit::kit_file source = qrv_kit::make_kit_file();
        const std::string package = scratch / "package";
        fs::create_directories(package);
        qrv_conv::WebCT4Conv conv;
        const qrv_kit::run_result r = run.convert(conv, source.file, L"", "bank.xml");
        ASSERT_TRUE(r.ok) << r.error;
        for (const std::string& f : r.files) {
            fs::create_directories(fs::path(package + "/" + f).parent_path());
            fs::copy_file(run.folder() + "/" + f, package + "/" + f);
        }
        zip = scratch / "upload.zip";
        qrv_conv::ExportFacts facts;
        facts.targetCode = 11;
        facts.destination = 0;
        std::string error;
        ASSERT_TRUE(qrv_conv::PackageContent(facts, Item(zip), Item(package), L"Bank", error)) << error;
    }

    int Upload(const std::wstring& course, const std::wstring& title, const std::wstring& server = L"") {
        return RunCE4Upload(context, dialog, std::wstring(zip.begin(), zip.end()), 11,
                            server.empty() ? fake.host() : server, L"", L"teacher", L"secret", course, title);
    }

    TestScratchFolder scratch;
    qrv_kit::export_run run;
    std::string zip;
    FakeCourseServer fake;
    Job job;
    CUploadContext context{&job};
    FakeTaskDialog dialog;
};

TEST_F(CE4Upload, TheZipReachesTheCourseAndIsImported) {
    dialog.value = 60;
    dialog.line4 = L"Bank";
    const std::wstring title(300, L't');
    ASSERT_EQ(Upload(L"Biology/Section 2", title), 1);

    const auto uploads = fake.RequestsTo("/webct/axis/services/FileManager");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(FakeCourseServer::QueryValue(uploads[0].target, "path"), "Biology/Section 2/quorvel_last_upload.zip");
    const std::string received = scratch / "received.zip";
    std::ofstream(received, std::ios::binary) << uploads[0].body;
    EXPECT_EQ(RunProgram({"unzip", "-tq", received}), 0);

    const auto imports = fake.RequestsTo("/webct/axis/services/IMSContent");
    ASSERT_EQ(imports.size(), 1u);
    EXPECT_EQ(FakeCourseServer::FormValue(imports[0].body, "path"), "Biology/Section 2");
    EXPECT_EQ(FakeCourseServer::FormValue(imports[0].body, "text1"), "quorvel_last_upload.zip");
    EXPECT_EQ(FakeCourseServer::FormValue(imports[0].body, "text2"), std::string(255, 't'));
    EXPECT_EQ(FakeCourseServer::FormValue(imports[0].body, "text3"), "WebCT");
    EXPECT_EQ(FakeCourseServer::FormValue(imports[0].body, "flag1"), "1");
    EXPECT_EQ(FakeCourseServer::FormValue(imports[0].body, "flag2"), "0");

    // 5 after the login, the transfer within 30 above that, 10 after the import.
    EXPECT_EQ(context.progressBase, 65);
    EXPECT_LE(dialog.highest, 105);
    EXPECT_EQ(dialog.value, 105);
    EXPECT_EQ(dialog.line2, L"Connecting to " + fake.host() + L".");
    EXPECT_EQ(dialog.line3History, L"Verifying user.|Uploading:|Importing:|");
    EXPECT_EQ(dialog.line4, L"Bank");
    EXPECT_EQ(context.progress, &dialog);
}

TEST_F(CE4Upload, RefusalsEndWithTheirCodes) {
    fake.SetKnob(FakeCourseServer::Knob::UnconfirmedImport);
    EXPECT_EQ(Upload(L"Bio", L"Bank"), 17);

    fake.SetKnob(FakeCourseServer::Knob::RefuseLogin);
    dialog.value = 0;
    EXPECT_EQ(Upload(L"Bio", L"Bank"), 3);
    EXPECT_EQ(dialog.value, 5);  // the bar moves past the login whatever its result
    EXPECT_EQ(fake.RequestsTo("/webct/axis/services/FileManager").size(), 1u);

    const size_t before = fake.Requests().size();
    EXPECT_EQ(Upload(L"Bio", L"Bank", L"ftp://" + fake.host()), 7);
    EXPECT_EQ(RunCE4Upload(context, dialog, L"/x.zip", 12, fake.host(), L"", L"u", L"p", L"c", L"t"), 24);
    EXPECT_EQ(fake.Requests().size(), before);

    // A Cancel ends the upload with 15, and no import is asked for.
    fake.SetKnob(FakeCourseServer::Knob::None);
    dialog = FakeTaskDialog();
    dialog.cancelAtPoll = 5;
    EXPECT_EQ(Upload(L"Bio", L"Bank"), 15);
    EXPECT_EQ(fake.RequestsTo("/webct/axis/services/IMSContent").size(), 1u);

    // A web page that says "true" confirms nothing.
    fake.SetHostile(FakeCourseServer::Hostile::WrongForm, 0);
    dialog = FakeTaskDialog();
    EXPECT_EQ(Upload(L"Bio", L"Bank"), 17);
    EXPECT_EQ(fake.RequestsTo("/webct/axis/services/IMSContent").size(), 2u);
}

// The zip's upload takes only the file manager's record of the file just sent: a sign-in page (as
// a lapsed session gives), any other well-formed page with status 200, or a record of another
// path, of a folder or of another size fails the upload with 4, and no import is asked for (it
// would import whatever zip the server held before).
TEST_F(CE4Upload, AnyOtherAnswerToTheZipFails) {
    const std::string file = "<type>file</type><path>/Bio/quorvel_last_upload.zip</path>";
    const auto size = static_cast<long long>(fs::file_size(zip));
    const auto record = [](const std::string& type, const std::string& path, long long bytes) {
        return "<file><type>" + type + "</type><path>" + path + "</path><contentSize>" + std::to_string(bytes) +
               "</contentSize></file>";
    };
    for (const std::string& page : {
             record("file", "/Bio/other.zip", size),
             record("file", "/Chem/quorvel_last_upload.zip", size),
             record("file", "/Bio/quorvel_last_upload.zip/", size),
             record("folder", "/Bio/quorvel_last_upload.zip", size),
             record("file", "/Bio/quorvel_last_upload.zip", 0),
             record("file", "/Bio/quorvel_last_upload.zip", size - 1),
             std::string("<html><head><title>Sign in</title></head><body><form/></body></html>"),
             "<html><body><file>" + file + "</file></body></html>",
             std::string("<importResult>true</importResult>"),
             std::string("<file><path>/Bio/quorvel_last_upload.zip</path></file>"),
             "<files><file>" + file + "</file></files>",
             std::string("<ok/>"),
         }) {
        SCOPED_TRACE(page);
        fake.SetPathAnswer("/webct/axis/services/FileManager", page);
        dialog = FakeTaskDialog();
        EXPECT_EQ(Upload(L"Bio", L"Bank"), 4);
        EXPECT_TRUE(fake.RequestsTo("/webct/axis/services/IMSContent").empty());
    }
    // The record of the zip itself, its path with or without the leading slash.
    for (const char* path : {"/Bio/quorvel_last_upload.zip", "Bio/quorvel_last_upload.zip"}) {
        fake.SetPathAnswer("/webct/axis/services/FileManager", record("file", path, size));
        EXPECT_EQ(Upload(L"Bio", L"Bank"), 1) << path;
    }
    fake.SetPathAnswer("/webct/axis/services/FileManager", "");
    ASSERT_EQ(Upload(L"Bio", L"Bank"), 1);
}

// A Cancel during the zip's step ends the upload with 15: the zip is not sent after it, and no
// import is asked for.
TEST_F(CE4Upload, ACancelDuringTheZipStands) {
    // Cancels at the second poll from the one where line 3 first says "Uploading:" on: the poll
    // made inside the zip's upload, or failing that the next one.
    struct Dialog : FakeTaskDialog {
        int seen = 0;
        int CheckCancel() override {
            if ((seen > 0 || line3 == L"Uploading:") && ++seen == 2) cancelled = true;
            return FakeTaskDialog::CheckCancel();
        }
    } cancel;
    EXPECT_EQ(RunCE4Upload(context, cancel, std::wstring(zip.begin(), zip.end()), 11, fake.host(), L"", L"teacher",
                           L"secret", L"Bio", L"Bank"),
              15);
    EXPECT_EQ(cancel.seen, 2);
    EXPECT_TRUE(fake.RequestsTo("/webct/axis/services/FileManager").empty());
    EXPECT_TRUE(fake.RequestsTo("/webct/axis/services/IMSContent").empty());
}

}  // namespace
