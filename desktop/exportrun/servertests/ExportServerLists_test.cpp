// The options dialog's refresh buttons against the stand-in course server.
#include "desktop/exportrun/ExportServerLists.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "desktop/exportrun/ExportDialogDriver.h"
#include "desktop/exportrun/ExportRunTestFacts.h"
#include "desktop/exportrun/ExportServices.h"
#include "desktop/exportrun/ExportTestFacts.h"
#include "desktop/exportrun/testing/FakeCourseServer.h"
#include "desktop/exportrun/upload/ContextServiceService.h"
#include "platform/base/wait_test_util.h"
#include "platform/gui/LMenuBar.h"
#include "platform/gui/UModalAlerts.h"

namespace {

using Names = std::vector<QString>;

// Each test runs the options dialog against a FakeCourseServer. Alerts from both the error
// callback and modal alerts are gathered in alerts, and progress dialogs are FakeExportTaskDialog
// instances writing into log. The server holds two institutions, three courses and three context
// roles.
class ServerListsDialog : public ExportSettingsTest, protected ExportDialogDriver {
protected:
    void SetUp() override {
        ExportSettingsTest::SetUp();
        RegisterFrameworkClasses();
        // The context service calls give up after the test wait, so a server that never answers
        // fails the test instead of hanging it.
        ContextServiceService::Context().timeoutMs = kTestWaitMs;
        // Saved before any callback is replaced, so TearDown can put the whole services record
        // back.
        savedServices = ExportServices();
        ExportServices().showErrorAlert = [this](const std::wstring& text) { alerts.push_back(text); };
        // Every modal alert is recorded and answered at once with 1, so no alert blocks the
        // dialog's run.
        UModalAlerts::SetPresenter([this](const SAlertRequest& request) {
            alerts.push_back(QString::fromStdString(request.message).toStdWString());
            return SInt16(1);
        });
        savedFactory = SetExportTaskDialogFactory([this] { return std::make_unique<FakeExportTaskDialog>(log); });

        FakeVista v;
        v.institutions = {{"glc-1", "State U"}, {"glc-2", "City College"}};
        FakeVista::Course biology, physics;
        biology.lcID = 41;
        biology.name = "Biology";
        biology.roles = {"SDES"};
        physics.lcID = 7;
        physics.name = "Physics";
        physics.roles = {"SSTU"};
        // Copied from biology, so it keeps the SDES role; only its id, which is negative, and its
        // name change.
        FakeVista::Course chemistry = biology;
        chemistry.lcID = -5;
        chemistry.name = "Chemistry";
        v.courses = {biology, physics, chemistry};
        // SetVista and SetRoles replace the server's data under its lock; the serving thread reads
        // that data per request.
        server.SetVista(v);
        server.SetRoles({{"DESIGNER", "Bio 101"}, {"STUDENT", "Art"}, {"DESIGNER", "Chem 2"}});
    }
    // Undoes SetUp in reverse order, so later tests get the real factory, no presenter and the
    // saved services.
    void TearDown() override {
        SetExportTaskDialogFactory(savedFactory);
        UModalAlerts::SetPresenter({});
        ExportServices() = savedServices;
        ExportSettingsTest::TearDown();
    }

    // Settings of the target with the account of the stand-in server.
    std::unique_ptr<CExportSettings> Settings(int code) {
        // Settles the settings of the target code through the window. It then points the
        // destination at this server's host and port with user jo, storing the password masked;
        // the server is asserted to receive it as "secret".
        auto settings = SettledSettings(window, code);
        CExportSettingsDestination& d = settings->destination;
        d.destination = CExportSettingsDestination::kUpload;
        d.server = server.host();
        d.userName = L"jo";
        MaskPassword(d.password, L"secret");
        return settings;
    }

    // Declared first, so it is built before the other fields and destroyed after them; its
    // destructor stops the serving thread.
    FakeCourseServer server;
    FakeExportWindow window;
    DialogLog log;
    std::vector<std::wstring> alerts;
    CExportServices savedServices;
    ExportTaskDialogFactory savedFactory;
};

TEST_F(ServerListsDialog, RefreshButtonsFillThePopupsAndTheSettingsCacheThem) {
    struct Case {
        int code;
        Names institutions;  // empty: the target has none
        Names courses;
        std::wstring course;
        int64_t lcID;
    };
    // Code 12 lists institutions and then the institution's courses, and Physics, whose only role
    // is SSTU, is expected to stay out. Code 11 has no institutions and lists the context roles'
    // courses, leaving out Art, the STUDENT one; its stored course keeps lcID 0.
    const Case cases[] = {
        {12, {"State U", "City College"}, {"Biology", "Chemistry"}, L"Chemistry", -5},
        {11, {}, {"Bio 101", "Chem 2"}, L"Chem 2", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        auto settings = Settings(c.code);
        // City College is second of the server's institutions, so the institution popup is
        // expected to settle on value 2 once the list arrives.
        settings->destination.institutionName = L"City College";
        settings->destination.courseName = c.course;
        ExportServerLists lists(*settings);
        CExportDialogOptions options(*settings, nullptr, &lists);
        const int result = RunDialog(options, [&](LDialogBox* d) {
            auto courses = [=] { return Items(Pane<LPopupButton>(d, "pCrs")); };
            auto refreshCourses = [=, &c] {
                Click(d, "bRCo");
                // 900 is clicked only in the action paired with the course popup's expected names;
                // the run is then expected to end with 0.
                When([=, &c] { return courses() == c.courses; }, [=] { Click(d, "900"); });
            };
            // A target without institutions has no institution list to fetch first.
            if (c.institutions.empty()) {
                refreshCourses();
                return;
            }
            // Institutions come first because the course list of code 12 is fetched by logging in
            // to the chosen institution, checked below as glc-2.
            Click(d, "bRIn");
            When([=, &c] { return Items(Pane<LPopupButton>(d, "pIns")) == c.institutions; }, [=] {
                EXPECT_EQ(Pane<LPopupButton>(d, "pIns")->GetValue(), 2);
                refreshCourses();
            });
        });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(alerts, std::vector<std::wstring>{});
        // log holds only the last progress dialog, that of the course refresh: it has a showAfter
        // of 5, is indeterminate and cancellable, and ends with its progress at its maximum.
        EXPECT_EQ(log.lines[0], L"Refreshing course list.");
        EXPECT_EQ(log.showAfter, 5);
        EXPECT_TRUE(log.indeterminate);
        EXPECT_TRUE(log.cancelShown);
        EXPECT_EQ(log.progress, log.max);
        // The chosen course survives the refresh because its name is in the new list; its lcID
        // comes from the server, which gives -5 for Chemistry.
        EXPECT_EQ(settings->destination.courseName, c.course);
        EXPECT_EQ(settings->destination.courseLcID, c.lcID);
        if (c.code == 12) {
            // The courses come for the institution the popup chose, with the stored password.
            EXPECT_EQ(server.Vista().loginGlcID, "glc-2");
            EXPECT_EQ(server.Vista().loginPassword, "secret");
            EXPECT_EQ(settings->destination.institutionGlcID, L"glc-2");
        }

        // OK saved the lists: the next export starts with them.
        auto next = SettledSettings(window, c.code);
        std::vector<std::wstring> names, glcIDs;
        std::vector<int64_t> lcIDs;
        next->destination.GetCourses(names, lcIDs);
        EXPECT_EQ(names.size(), c.courses.size());
        if (!names.empty()) {
            EXPECT_EQ(names.back(), c.course);
        }
        next->destination.GetInstitutions(names, glcIDs);
        EXPECT_EQ(names.size(), c.institutions.size());
        // Cleared so that the second case's checks see only its own progress dialog.
        log = DialogLog();
    }
}

TEST_F(ServerListsDialog, ACancelledRefreshIsSilentAndAFailedOneShowsItsError) {
    auto settings = Settings(12);
    // A cached list that both the cancelled refresh and the failed refresh must leave alone.
    settings->destination.SetCourses({L"Kept"}, {3});
    ExportServerLists lists(*settings);
    CExportDialogOptions options(*settings, nullptr, &lists);
    RunDialog(options, [&](LDialogBox* d) {
        // Sets the logged dialog to cancel at its third line with this text; the test then expects
        // the refresh to close its dialog without any alert.
        log.cancelAtLine3 = L"Verifying user.";
        Click(d, "bRCo");
        When([this] { return log.closed == 1; }, [=, this] {
            EXPECT_TRUE(alerts.empty());
            log = DialogLog();
            // From here every login is refused, so the second course refresh ends in an alert.
            server.SetKnob(FakeCourseServer::Knob::RefuseLogin);
            Click(d, "bRCo");
            When([this] { return !alerts.empty(); }, [=, this] {
                // No progress dialog can be made.
                SetExportTaskDialogFactory([] { return std::unique_ptr<CExportTaskDialog>(); });
                Click(d, "bRIn");
                When([this] { return alerts.size() == 2; }, [=] { Click(d, "901"); });
            });
        });
    });
    ASSERT_EQ(alerts.size(), 2u);
    // The alerts come in the order of the events: the refused login first, then the refresh that
    // had no progress dialog.
    EXPECT_EQ(alerts[0], UStrings::GetIndexedString(kUploadMessages, 3).toStdWString());
    EXPECT_EQ(alerts[1], UStrings::GetIndexedString(kUploadMessages, 18).toStdWString());
    // Neither the cancelled nor the failed refresh touched the list.
    std::vector<std::wstring> names;
    std::vector<int64_t> ids;
    settings->destination.GetCourses(names, ids);
    EXPECT_EQ(names, std::vector<std::wstring>{L"Kept"});
    // The popup, as well as the settings, still shows the cached course.
    EXPECT_EQ(Items(Pane<LPopupButton>(options.GetDialog(), "pCrs")), Names{"Kept"});
}

}  // namespace
