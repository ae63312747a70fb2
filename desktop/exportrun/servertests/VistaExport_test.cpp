// A whole export run bound for a WebCT Vista course on the stand-in server.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "common/files/TestScratchFolder.h"
#include "desktop/exportrun/CExportJob.h"
#include "desktop/exportrun/ExportRunTestFacts.h"
#include "desktop/exportrun/ExportServices.h"
#include "desktop/exportrun/ExportTestFacts.h"
#include "desktop/exportrun/testing/FakeCourseServer.h"
#include "desktop/exportrun/upload/ContextServiceService.h"
#include "platform/base/wait_test_util.h"

namespace fs = std::filesystem;

namespace {

// Counts the regular files under folder. Recursive counts every file at any depth; otherwise only
// .xml files directly inside it count. A folder that is absent, or is no directory, counts 0.
size_t FilesIn(const fs::path& folder, bool recursive) {
    size_t count = 0;
    std::error_code ec;
    // The error_code overload keeps a missing folder from throwing.
    if (!fs::is_directory(folder, ec)) return 0;
    if (recursive) {
        for (const auto& e : fs::recursive_directory_iterator(folder)) count += e.is_regular_file();
    } else {
        for (const auto& e : fs::directory_iterator(folder))
            count += e.is_regular_file() && e.path().extension() == ".xml";
    }
    return count;
}

// Each test runs a whole CExportJob against a FakeCourseServer holding one course, Biology, with
// lcID 41 and template 9001. Alerts and finished uploads are counted instead of shown.
class VistaExport : public ExportSettingsTest {
protected:
    void SetUp() override {
        ExportSettingsTest::SetUp();
        ContextServiceService::Context().timeoutMs = kTestWaitMs;
        savedServices = ExportServices();
        ExportServices().showErrorAlert = [this](const std::wstring& text) { alerts.push_back(text); };
        // Counts each upload-done dialog and answers OK without showing it.
        ExportServices().runUploadDoneDialog = [this] {
            ++uploadsDone;
            return msg_OK;
        };
        savedFactory = SetExportTaskDialogFactory([this] { return std::make_unique<FakeExportTaskDialog>(log); });
        files.cancel = true;  // an upload asks for no file
        SetFileDialogs(&files);

        FakeVista v;
        FakeVista::Course course;
        course.lcID = 41;
        course.name = "Biology";
        course.roles = {"SDES"};
        course.templates = {9001};
        course.objectBank = "<objectbank/>";
        v.courses = {course};
        // One folder entry for /Biology, which the list operation returns among the server's
        // files.
        v.files = {{9001, 0, "/Biology", "Biology", "folder", "", "", "", ""}};
        server.SetVista(v);
    }
    void TearDown() override {
        SetFileDialogs(nullptr);
        SetExportTaskDialogFactory(savedFactory);
        ExportServices() = savedServices;
        ExportSettingsTest::TearDown();
    }

    FakeCourseServer server;
    FakeExportSource source;
    FakeFileDialogs files;
    DialogLog log;
    std::vector<std::wstring> alerts;
    int uploadsDone = 0;
    CExportServices savedServices;
    ExportTaskDialogFactory savedFactory;
};

TEST_F(VistaExport, AnExamReachesTheCourseWithEveryQuestionAndPictureAndThePackageFolderGoes) {
    // What the package held when the upload started, counted on the way to the real upload.
    fs::path package;
    size_t questions = 0, pictures = 0;
    // The real upload is kept and called at the end of the wrapper, so the run goes on unchanged
    // after the package is inspected.
    const auto realUpload = ExportServices().runVistaUpload;
    ExportServices().runVistaUpload = [&](upload::CUploadContext& context, upload::CUploadTaskDialog& dialog,
                                          const VistaUploadRequest& request) {
        std::wstring folder;
        // The request names the questions folder; its parent is the package folder.
        request.folder.GetPOSIXPath(folder);
        package = fs::path(folder).parent_path();
        // Beside the questions lies the package's own document, named after the package.
        questions = FilesIn(folder, false) - fs::exists(fs::path(folder) / (package.filename().string() + ".xml"));
        // Pictures lie under my_files/resources/<package name>, counted at any depth.
        pictures = FilesIn(package / "my_files" / "resources" / package.filename(), true);
        EXPECT_TRUE(request.examWindow);
        return realUpload(context, dialog, request);
    };

    source.kind = 1;  // an exam window: its one file holds every question type and a picture
    CExportJob job(source);
    // Target format, exam source, and an upload destination with this server's host, institution
    // glc-1, user jo and course Biology with lcID 41, matching the course the server holds.
    job.settings.format.SetCode(qrv_conv::kTargetWebCTVista);
    job.settings.source.sourceChoice = CExportSettingsSource::kExam;
    CExportSettingsDestination& d = job.settings.destination;
    d.destination = CExportSettingsDestination::kUpload;
    d.server = server.host();
    d.institutionGlcID = L"glc-1";
    d.userName = L"jo";
    MaskPassword(d.password, L"secret");
    d.courseName = L"Biology";
    d.courseLcID = 41;

    // On failure, the first alert's text is printed to show why.
    ASSERT_EQ(job.Export(), 0) << (alerts.empty() ? std::string() : QString::fromStdWString(alerts[0]).toStdString());
    EXPECT_EQ(alerts, std::vector<std::wstring>{});
    EXPECT_EQ(uploadsDone, 1);

    const FakeVista v = server.Vista();
    EXPECT_EQ(v.loginPassword, "secret");
    // Exactly one logout is asserted, so the run ends its session once.
    EXPECT_EQ(v.logouts, 1);
    EXPECT_EQ(questions, 9u);
    EXPECT_EQ(v.questions.size(), questions);
    // Every uploaded question went to learning context 41.
    for (const auto& q : v.questions) EXPECT_EQ(q.lcID, 41);
    size_t uploadedPictures = 0;
    // Only uploaded files carry bytes, while created folders and the seeded folder have none, so
    // this counts pictures.
    for (const auto& f : v.files) uploadedPictures += !f.bytes.empty();
    EXPECT_GT(pictures, 0u);
    EXPECT_EQ(uploadedPictures, pictures);
    EXPECT_FALSE(package.empty());
    // The package folder existed during the upload and must be gone afterwards.
    EXPECT_FALSE(fs::exists(package));
}

}  // namespace
