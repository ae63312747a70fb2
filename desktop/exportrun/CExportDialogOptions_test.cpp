/*
 * Drives the export options dialog and its question content options dialog through
 * ExportDialogDriver. Each test builds settings for a target code with Settings, constructs
 * CExportDialogOptions over a FakeServerLists, and calls RunDialog with a callback that acts on
 * the shown window. When waits until a setting or pane has changed before the next step runs.
 * Button 900 ends a run with 0 and 901 with userCanceledErr. Both alert routes are captured in
 * alerts from SetUp to TearDown, so a test can count what the user would have been told.
 */
#include "desktop/exportrun/CExportDialogOptions.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QStandardItemModel>
#include <algorithm>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/core/CParamList.h"
#include "desktop/exportrun/CExportDialog.h"
#include "desktop/exportrun/CExportSettings.h"
#include "desktop/exportrun/ExportDialogDriver.h"
#include "desktop/exportrun/ExportServices.h"
#include "desktop/exportrun/ExportTestFacts.h"
#include "desktop/exportrun/LPopupGroupBox.h"
#include "desktop/printing/PrintingHooks.h"
#include "platform/base/Aliases.h"
#include "platform/base/FourCharCode.h"
#include "platform/gui/LControl.h"
#include "platform/gui/LMenuBar.h"
#include "platform/gui/LStream.h"
#include "platform/gui/UModalAlerts.h"

namespace {

// Answers the refresh buttons with fixed lists, and counts the calls.
struct FakeServerLists : CExportServerLists {
    // Both refreshes return this code, and they copy their lists into the out vectors only when it
    // is 1. Any other code leaves the caller's vectors as they were, which is how the refresh test
    // checks that a failed refresh keeps the old course list.
    int status = 1;
    // Parallel with glcIDs: names[i] goes with glcIDs[i]. Choosing "West" therefore gives the id
    // "g-w".
    std::vector<std::wstring> names{L"North", L"State U", L"West"};
    std::vector<std::wstring> glcIDs{L"g-n", L"g-s", L"g-w"};
    // Parallel with courses: lcIDs[0] (7) belongs to "Bio 101" and lcIDs[1] (8) to "Chem 2".
    std::vector<int64_t> lcIDs{7, 8};
    std::vector<std::wstring> courses{L"Bio 101", L"Chem 2"};
    // Keeps the password argument of the last course refresh. The dialog stores the password
    // masked, so this shows that the plain text is what reaches the server.
    std::wstring passwordSeen;
    // Counts refreshes of both kinds. A cancelled refresh (status 15) changes nothing on screen,
    // so a test can only wait on this count.
    int calls = 0;
    int RefreshInstitutionList(int, const std::wstring&, std::vector<std::wstring>& n,
                               std::vector<std::wstring>& g) override {
        ++calls;
        if (status == 1) {
            n = names;
            g = glcIDs;
        }
        return status;
    }
    int RefreshCourseList(int, const std::wstring&, const std::wstring&, const std::wstring&,
                          const std::wstring& password, std::vector<int64_t>& ids,
                          std::vector<std::wstring>& n) override {
        ++calls;
        passwordSeen = password;
        if (status == 1) {
            ids = lcIDs;
            n = courses;
        }
        return status;
    }
};

// ExportSettingsTest provides the settings store (Stored, SettledSettings). The driver provides
// RunDialog, Pane, Click, Items and When.
class ExportDialogs : public ExportSettingsTest, protected ExportDialogDriver {
protected:
    // Framework classes must be registered before any layout can be built. The presenter records
    // the message and answers 1, as if the first button had been pressed, so no modal alert ever
    // blocks a run.
    void SetUp() override {
        ExportSettingsTest::SetUp();
        RegisterFrameworkClasses();
        UModalAlerts::SetPresenter([this](const SAlertRequest& request) {
            alerts.push_back(request.message);
            return SInt16(1);
        });
        // The whole service table is copied before showErrorAlert is replaced, so that TearDown
        // can put it back. Error alerts arrive as wide text and are turned into UTF-8 so that both
        // routes share one vector.
        savedServices = ExportServices();
        ExportServices().showErrorAlert = [this](const std::wstring& text) {
            alerts.push_back(QString::fromStdWString(text).toStdString());
        };
    }
    // Undoes SetUp in reverse order: the services first, then the presenter, then the settings
    // store.
    void TearDown() override {
        ExportServices() = savedServices;
        UModalAlerts::SetPresenter({});
        ExportSettingsTest::TearDown();
    }

    // Settings for the target as the export run has them when the options dialog opens.
    std::unique_ptr<CExportSettings> Settings(int code) { return SettledSettings(window, code); }

    // Frame height in pixels. The layout checks compare these values directly.
    static int Height(LPane* pane) {
        SDimension16 size;
        pane->GetFrameSize(size);
        return size.height;
    }

    // The export window the settings are built from. Its kind (1 exam, 0 bank) and its chapters
    // decide which source choices are allowed.
    FakeExportWindow window;
    FakeServerLists lists;
    // The messages of both alert routes, in the order they were shown.
    std::vector<std::string> alerts;
    CExportServices savedServices;
};

// Each case gives the window kind, the target code and the stored source choice. It expects which
// radio is on, which controls are enabled, and the choice left in the settings after Cancel. The
// choice is settled when the dialog opens, not when it ends. For example, a bank with stored
// choice 5 (out of range) shows rChp on and leaves choice 1. Target 12 with stored choice 3 also
// falls back to 1, because the combined radio is disabled there.
TEST_F(ExportDialogs, SourceControlsFollowTheWindowTheChoiceAndTheTarget) {
    struct Case {
        const char* what;
        int kind;
        int code;
        int storedChoice;
        const char* on;
        bool combinedEnabled;
        bool folderEnabled;
        int choice;
    };
    const Case cases[] = {
        {"exam", 1, 20, 3, "rExa", false, false, 0},
        {"bank, stored exam choice", 0, 20, 0, "rChp", true, false, 1},
        {"bank, stored choice out of range", 0, 20, 5, "rChp", true, false, 1},
        {"separately", 0, 20, 2, "rCSp", true, false, 2},
        {"combined, IMS", 0, 20, 3, "rCCm", true, false, 3},
        {"combined, Blackboard", 0, 14, 3, "rCCm", true, true, 3},
        {"combined, Blackboard 7 QTI", 0, 17, 3, "rCCm", true, true, 3},
        {"combined, Desire2Learn", 0, 22, 3, "rCCm", true, true, 3},
        {"combined not for HTML", 0, 8, 3, "rChp", false, false, 1},
        {"combined not for a Vista upload", 0, 12, 3, "rChp", false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window.kind = c.kind;
        // An exam window has no chapters, so the chapter choice has nothing to offer.
        if (c.kind == 1) window.chapters.clear();
        auto settings = Settings(c.code);
        settings->source.sourceChoice = c.storedChoice;
        CExportDialogOptions options(*settings, nullptr, &lists);
        EXPECT_EQ(RunDialog(options,
                      [&](LDialogBox* d) {
                          for (const char* id : {"rExa", "rChp", "rCSp", "rCCm"}) {
                              // Exactly one of the four source radios is on: the one named in the
                              // case.
                              EXPECT_EQ(Pane<LRadioButton>(d, id)->GetValue() != 0, std::string(id) == c.on) << id;
                          }
                          EXPECT_EQ(Pane<LRadioButton>(d, "rExa")->IsEnabled(), c.kind == 1);
                          EXPECT_EQ(Pane<LRadioButton>(d, "rChp")->IsEnabled(), c.kind == 0);
                          EXPECT_EQ(Pane<LRadioButton>(d, "rCCm")->IsEnabled(), c.combinedEnabled);
                          EXPECT_EQ(Pane<LCheckBox>(d, "cRFl")->IsEnabled(), c.folderEnabled);
                          // The chapter popup follows the chapter radio and is enabled only while
                          // that radio is on.
                          EXPECT_EQ(Pane<LPopupButton>(d, "pChp")->IsEnabled(), std::string(c.on) == "rChp");
                          Click(d, "901");
                      }),
                  userCanceledErr);
        EXPECT_EQ(settings->source.sourceChoice, c.choice);
        // The window is reset to its default bank state so that the next case does not inherit
        // this case's kind or its cleared chapters.
        window = FakeExportWindow();
    }
}

// Clicking a radio changes the settings at once. When waits for that change before checking that
// the folder box is enabled and the chapter popup disabled. The checks after Cancel show that
// Cancel leaves both changes in place.
TEST_F(ExportDialogs, ChoosingSourceControlsChangesTheSettings) {
    auto settings = Settings(14);
    CExportDialogOptions options(*settings, nullptr, &lists);
    RunDialog(options, [&](LDialogBox* d) {
        Pane<LRadioButton>(d, "rCCm")->SimulateHotSpotClick();
        CExportSettingsSource* source = &settings->source;
        When([=] { return source->sourceChoice == 3; }, [=] {
            EXPECT_TRUE(Pane<LCheckBox>(d, "cRFl")->IsEnabled());
            EXPECT_FALSE(Pane<LPopupButton>(d, "pChp")->IsEnabled());
            Pane<LCheckBox>(d, "cRFl")->SimulateHotSpotClick();
            When([=] { return source->useSingleResourceFolder; }, [=] { Click(d, "901"); });
        });
    });
    EXPECT_EQ(settings->source.sourceChoice, 3);
    EXPECT_TRUE(settings->source.useSingleResourceFolder);
}

// Each case gives the code, the stored destination (0 upload, 1 file), whether the upload item is
// enabled, the destination expected after OK, and whether the institution row shows. Codes 20 and
// 23 cannot upload, so a stored 0 becomes 1.
TEST_F(ExportDialogs, DestinationPanelsAndTheInstitutionRow) {
    struct Case {
        int code;
        int stored;
        bool uploadEnabled;
        int destination;
        bool institutionRow;
    };
    const Case cases[] = {
        {12, 0, true, 0, true}, {11, 0, true, 0, false}, {11, 1, true, 1, false},
        {20, 0, false, 1, false}, {23, 0, false, 1, false},
    };
    // Filled by the first case (code 12). The later code 11 upload case compares against it, so
    // the order of the cases matters.
    int vistaHeight = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        auto settings = Settings(c.code);
        settings->destination.destination = c.stored;
        // A course name lets OK pass the upload check. Without it, OK would raise an alert and the
        // run would not end.
        settings->destination.courseName = L"Bio";
        CExportDialogOptions options(*settings, nullptr, &lists);
        int height = 0;
        RunDialog(options, [&](LDialogBox* d) {
            auto* group = Pane<LPopupGroupBox>(d, "Dest");
            EXPECT_EQ(group->IsMenuItemEnabled(1), c.uploadEnabled);
            // The group's value is the destination plus one: item 1 is upload and item 2 is file.
            EXPECT_EQ(group->GetValue(), c.destination + 1);
            EXPECT_EQ(Pane<LView>(d, "Intr")->IsVisible(), c.destination == 0);
            EXPECT_EQ(Pane<LView>(d, "Locl")->IsVisible(), c.destination == 1);
            EXPECT_EQ(Pane<LPopupButton>(d, "pIns")->IsVisible(), c.institutionRow && c.destination == 0);
            LView* shown = Pane<LView>(d, c.destination == 0 ? "Intr" : "Locl");
            // The group is sized to wrap the shown panel under its 36-pixel popup strip. For
            // example, a 100-pixel panel gives a 136-pixel group.
            EXPECT_EQ(Height(group), Height(shown) + 36);
            EXPECT_EQ(shown->GetFrameRect().top(), 36) << "the panel stays under the popup";
            height = Height(d);
            Click(d, "900");
        });
        EXPECT_EQ(settings->destination.destination, c.destination);
        if (c.code == 12) vistaHeight = height;
        // Code 11 has no institution row, and removing that row makes the dialog 26 pixels shorter
        // than the code 12 upload layout.
        if (c.code == 11 && c.stored == 0) {
            EXPECT_EQ(height, vistaHeight - 26);
        }
    }
}

// The destination items 2, 1 and 2 are chosen in turn. After each one, the group must wrap the new
// panel and the space below the OK button must stay the same, which shows that the window resizes
// with the group.
TEST_F(ExportDialogs, SwitchingTheDestinationKeepsTheGroupAroundItsPanel) {
    auto settings = Settings(12);
    CExportDialogOptions options(*settings, nullptr, &lists);
    std::vector<int> heights;
    std::function<void(size_t)> choose;
    RunDialog(options, [&](LDialogBox* d) {
        auto* group = Pane<LPopupGroupBox>(d, "Dest");
        auto* ok = d->FindPaneByID(900);
        // The distance from the OK button's bottom edge to the bottom of the dialog.
        auto bottomGap = [=] { return Height(d) - (ok->GetFrameRect().bottom() + 1); };
        const int gap = bottomGap();
        CExportSettingsDestination* dest = &settings->destination;
        // Chooses each item in turn, checking the layout once the dialog has taken the choice.
        const std::vector<int> items{2, 1, 2};
        // Each step runs inside the previous step's When callback, so choose captures itself by
        // reference in order to chain. The last step cancels the dialog.
        choose = [=, &heights, &choose](size_t step) {
            if (step == items.size()) return Click(d, "901");
            const int item = items[step];
            group->SetValue(item);
            When([=] { return dest->destination == item - 1; }, [=, &heights, &choose] {
                LView* shown = Pane<LView>(d, item == 1 ? "Intr" : "Locl");
                EXPECT_EQ(Height(group), Height(shown) + 36) << item;
                EXPECT_EQ(bottomGap(), gap) << "the buttons follow the group";
                heights.push_back(Height(d));
                choose(step + 1);
            });
        };
        choose(0);
    });
    // Three layouts were checked. The last choice (item 2) stays in the settings even though the
    // run ended with Cancel.
    ASSERT_EQ(heights.size(), 3u);
    EXPECT_EQ(settings->destination.destination, 1);
}

// Code 12 with an upload destination and no course. OK raises one alert and the dialog stays up.
// Apply saves to the stored key with no check and no new alert. After switching to file, OK ends
// the run with 0.
TEST_F(ExportDialogs, OkNeedsACourseForAnUploadWhileApplySavesAsItIs) {
    auto settings = Settings(12);
    settings->destination.destination = 0;
    CExportDialogOptions options(*settings, nullptr, &lists);
    const int result = RunDialog(options, [&](LDialogBox* d) {
        Click(d, "900");
        CExportSettingsDestination* dest = &settings->destination;
        // this is captured because alerts is a fixture member. The callback outlives the click
        // that queued it.
        When([=, this] { return !alerts.empty(); }, [=, this] {
            EXPECT_EQ(alerts.size(), 1u);
            EXPECT_TRUE(d->IsVisible());
            Click(d, "Appl");
            // The stored preference is empty until Apply writes the settings of the target.
            When([] { return !Stored("kExportConv_Q6toWebCTVista").empty(); }, [=, this] {
                EXPECT_EQ(alerts.size(), 1u);
                Pane<LPopupGroupBox>(d, "Dest")->SetValue(2);
                When([=] { return dest->destination == 1; }, [=] { Click(d, "900"); });
            });
        });
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(settings->destination.destination, 1);
}

// One options object is run twice. The window lives as long as the object, so the second run shows
// the password typed during the first run, even though that run was cancelled.
TEST_F(ExportDialogs, AccountFieldsPasswordAndASecondRun) {
    auto settings = Settings(11);
    CExportSettingsDestination& dest = settings->destination;
    dest.server = L"http://ce4.example.edu";
    dest.userName = L"jo";
    // The settings keep the password masked. The dialog has to unmask it for the field and mask
    // any edit again.
    MaskPassword(dest.password, L"s3cret");
    dest.rememberPassword = true;
    CExportDialogOptions options(*settings, nullptr, &lists);
    for (int pass = 0; pass < 2; ++pass) {
        RunDialog(options, [&](LDialogBox* d) {
            EXPECT_EQ(Items(Pane<LPopupButton>(d, "pChp")).size(), window.chapters.size());
            EXPECT_EQ(Pane<LEditText>(d, "eSer")->GetWideDescriptor(), L"http://ce4.example.edu");
            auto* password = static_cast<QLineEdit*>(Pane<LEditText>(d, "ePss")->GetWidget());
            EXPECT_EQ(password->echoMode(), QLineEdit::Password);
            EXPECT_EQ(password->text(), pass == 0 ? "s3cret" : "n3w");
            EXPECT_EQ(Pane<LCheckBox>(d, "cRmm")->GetValue(), 1);
            if (pass == 0) {
                // setText does not emit textEdited in Qt, so the signal is emitted by hand to
                // reach the dialog's edit handling as a user keystroke would.
                password->setText("n3w");
                emit password->textEdited("n3w");
            }
            // On the second pass the password already reads "n3w", so this condition holds at once
            // and the run cancels straight away.
            When(
                [&] {
                    std::wstring plain;
                    UnmaskPassword(plain, dest.password);
                    return plain == L"n3w";
                },
                [=] { Click(d, "901"); });
        });
    }
    // The window title names the target of code 11.
    EXPECT_EQ(options.GetDialog()->GetDescriptorText(), "Export Options: WebCT CE 4");
    std::wstring plain;
    UnmaskPassword(plain, dest.password);
    EXPECT_EQ(plain, L"n3w");
    // The stored form is masked, not plain text.
    EXPECT_NE(dest.password, L"n3w");
}

// Builds a real directory path of at least 300 characters from 60-character segments. The file
// label then shows its first 254 characters plus an ellipsis, 255 in all. A 320-character path,
// for example, shows characters 0 to 253 followed by the ellipsis.
TEST_F(ExportDialogs, ALongFilePathIsCutWithAnEllipsis) {
    QTemporaryDir dir;
    std::string path = dir.path().toStdString();
    while (path.size() < 300) path += "/" + std::string(60, 'f');
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path)));
    FSRef ref;
    ASSERT_EQ(FSPathMakeRef(path, ref), noErr);
    AliasHandle alias;
    ASSERT_EQ(FSNewAlias(ref, alias), noErr);

    auto settings = Settings(20);
    settings->destination.fileAlias = alias;
    CExportDialogOptions options(*settings, nullptr, &lists);
    RunDialog(options, [&](LDialogBox* d) {
        const std::wstring shown = Pane<LStaticText>(d, "tFim")->GetWideDescriptor();
        EXPECT_EQ(shown.size(), 255u);
        EXPECT_EQ(shown.back(), L'\u2026');
        EXPECT_EQ(shown.substr(0, 254), std::wstring(path.begin(), path.begin() + 254));
        Click(d, "901");
    });
}

// Institutions and courses.

TEST_F(ExportDialogs, PopupsMatchTheRememberedNames) {
    // Each case lists the names, the remembered name, the expected popup item (0 when there is
    // none), and the name left in the settings after Cancel.
    struct Case {
        const char* what;
        std::vector<std::wstring> names;
        const wchar_t* remembered;
        int item;
        const wchar_t* after;
    };
    // A match ignores case and rewrites the remembered name to the listed spelling. A name that is
    // gone falls back to item 1, the first name. An empty list keeps both the name and the id.
    const Case cases[] = {
        {"still there, other case", {L"North", L"State U"}, L"state u", 2, L"State U"},
        {"gone", {L"North", L"West"}, L"State U", 1, L"North"},
        {"empty list", {}, L"State U", 0, L"State U"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Institutions (WebCT Vista).
        auto vista = Settings(12);
        CExportSettingsDestination& dest = vista->destination;
        // Every id is "id", so a chosen item can be recognised by its id replacing "kept".
        dest.SetInstitutions(c.names, std::vector<std::wstring>(c.names.size(), L"id"));
        dest.institutionName = c.remembered;
        dest.institutionGlcID = L"kept";
        {
            CExportDialogOptions options(*vista, nullptr, &lists);
            RunDialog(options, [&](LDialogBox* d) {
                EXPECT_EQ(Items(Pane<LPopupButton>(d, "pIns")).size(), c.names.size());
                EXPECT_EQ(Pane<LPopupButton>(d, "pIns")->GetValue(), c.item);
                Click(d, "901");
            });
        }
        EXPECT_EQ(dest.institutionName, c.after);
        EXPECT_EQ(dest.institutionGlcID, c.names.empty() ? L"kept" : L"id");

        // Courses of the account (WebCT CE 4 has no institutions).
        auto ce4 = Settings(11);
        CExportSettingsDestination& account = ce4->destination;
        account.userName = L"jo";
        // Every course id is 5, so a choice shows up as 5 replacing -1.
        account.SetCourses(c.names, std::vector<int64_t>(c.names.size(), 5));
        account.courseName = c.remembered;
        account.courseLcID = -1;
        CExportDialogOptions options(*ce4, nullptr, &lists);
        RunDialog(options, [&](LDialogBox* d) {
            EXPECT_EQ(Items(Pane<LPopupButton>(d, "pCrs")).size(), c.names.size());
            EXPECT_EQ(Pane<LPopupButton>(d, "pCrs")->GetValue(), c.item);
            Click(d, "901");
        });
        EXPECT_EQ(account.courseName, c.after);
        EXPECT_EQ(account.courseLcID, c.names.empty() ? -1 : 5);
    }
}

// Code 12, with "West" remembered. Refreshing institutions fills the popup in the server's order
// and keeps "West" as item 3. Refreshing courses picks the first course, "Bio 101" with id 7.
// Status 15 then gives no alert, and status 5 gives one alert: string 5 of list 17101.
TEST_F(ExportDialogs, RefreshesListTheServersOrderAndReportFailures) {
    auto settings = Settings(12);
    CExportSettingsDestination& dest = settings->destination;
    dest.institutionName = L"West";
    dest.userName = L"jo";
    MaskPassword(dest.password, L"pw");
    CExportDialogOptions options(*settings, nullptr, &lists);
    RunDialog(options, [&](LDialogBox* d) {
        Click(d, "bRIn");
        // The refresh runs through a dialog message, so the popup is checked only once it holds
        // three items.
        When([=] { return Pane<LPopupButton>(d, "pIns")->CountMenuItems() == 3; }, [=, this] {
            auto* popup = Pane<LPopupButton>(d, "pIns");
            EXPECT_EQ(Items(popup), (std::vector<QString>{"North", "State U", "West"}));
            EXPECT_EQ(popup->GetValue(), 3);
            Click(d, "bRCo");
            When([=] { return Pane<LPopupButton>(d, "pCrs")->CountMenuItems() == 2; }, [=, this] {
                EXPECT_EQ(Items(Pane<LPopupButton>(d, "pCrs")), (std::vector<QString>{"Bio 101", "Chem 2"}));
                EXPECT_TRUE(alerts.empty());
                lists.status = 15;  // cancelled: no alert
                Click(d, "bRIn");
                When([this] { return lists.calls == 3; }, [=, this] {
                    EXPECT_TRUE(alerts.empty());
                    // Any status other than 1 or 15 is reported as an error.
                    lists.status = 5;
                    Click(d, "bRCo");
                    When([this] { return !alerts.empty(); }, [=] { Click(d, "901"); });
                });
            });
        });
    });
    // Four refreshes in all: two that succeed, one cancelled and one failed.
    EXPECT_EQ(lists.calls, 4);
    EXPECT_EQ(lists.passwordSeen, L"pw");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], UStrings::GetIndexedString(17101, 5).toStdString());
    EXPECT_EQ(dest.institutionName, L"West");
    EXPECT_EQ(dest.institutionGlcID, L"g-w");
    EXPECT_EQ(dest.courseName, L"Bio 101");
    EXPECT_EQ(dest.courseLcID, 7);
    std::vector<std::wstring> names;
    std::vector<int64_t> ids;
    dest.GetCourses(names, ids);
    EXPECT_EQ(names, lists.courses);  // the failed refresh kept the list
}

// Layout 2010 (options) and layout 2111 (content options) must both be registered. CheckAllLayouts
// then builds every registered layout and reports each one that fails.
TEST_F(ExportDialogs, EveryLayoutOfTheExportDialogsLoads) {
    RegisterExportDialogClasses();
    RegisterPrintingClasses();  // the printing layouts come with the RTF save
    const std::vector<ResIDT> ids = UReanimator::AllLayoutIDs();
    EXPECT_NE(std::find(ids.begin(), ids.end(), 2010), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), 2111), ids.end());
    for (const std::string& failure : UReanimator::CheckAllLayouts(nullptr)) ADD_FAILURE() << failure;
}

// The sequence.

TEST_F(ExportDialogs, SequenceCancelsAndTheAssessmentStepShowsNothing) {
    // An exam window with code 12. The format dialog is rejected and returns userCanceledErr. The
    // assessment step returns noErr without opening any top-level window. The options dialog then
    // runs twice and is cancelled twice with no alert, because Cancel skips the course check and
    // stores nothing.
    window.kind = 1;
    window.chapters.clear();
    auto settings = Settings(12);
    CExportDialog sequence(*settings, nullptr, &lists);
    // A zero-delay timer fires only after the modal run has started its event loop, so reject
    // reaches a dialog that is already shown.
    QTimer::singleShot(0, [&] { sequence.GetFormatDialog().GetDialog()->reject(); });
    EXPECT_EQ(sequence.RunFormatDialog(), userCanceledErr);
    const size_t windows = QApplication::topLevelWidgets().size();
    EXPECT_TRUE(settings->UsesAssessmentSettings());
    EXPECT_EQ(sequence.RunAssessmentDialog(), noErr);
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windows);
    EXPECT_EQ(RunDialog(sequence.GetOptionsDialog(), [&](LDialogBox* d) { Click(d, "901"); }), userCanceledErr);
    EXPECT_EQ(RunDialog(sequence.GetOptionsDialog(), [&](LDialogBox* d) { Click(d, "901"); }), userCanceledErr);
    EXPECT_TRUE(alerts.empty());
    EXPECT_TRUE(Stored("kExportConv_Q6toWebCTVista").empty());
}

}  // namespace

// Question content options.

namespace {

// Adds a way to reach the content options dialog through the Chng button of the options dialog.
class ContentOptions : public ExportDialogs {
protected:
    // Opens the content dialog from the options dialog; act runs in it and must end it.
    void WithContentDialog(CExportDialogOptions& options, const std::function<void(LDialogBox*)>& act,
                           const std::function<void(LDialogBox*)>& afterwards = {}) {
        // The When is queued before Click so that it is already polling when Chng opens the nested
        // modal dialog. While the content dialog is open the options dialog is hidden, and it is
        // shown again once the content dialog closes.
        RunDialog(options, [&](LDialogBox* d) {
            // Capturing by reference is sound here because RunDialog returns only after the whole
            // chain has run.
            When([&] { return options.GetContentDialog() != nullptr; }, [&, d] {
                EXPECT_FALSE(d->IsVisible());
                act(options.GetContentDialog());
                When([&] { return options.GetContentDialog() == nullptr; }, [&, d] {
                    EXPECT_TRUE(d->IsVisible());
                    if (afterwards) afterwards(d);
                    Click(d, "901");
                });
            });
            Click(d, "Chng");
        });
    }
    // Shown once the dialog shows: neither the pane nor a view around it is hidden.
    static bool Shown(LPane* pane) {
        for (; pane != nullptr && dynamic_cast<LWindow*>(pane) == nullptr; pane = pane->GetSuperView())
            if (!pane->IsVisibleFlag()) return false;
        return true;
    }
    // The summary view holds rows in pairs, a label then its value, so the even indices are the
    // labels.
    static std::vector<QString> SummaryLabels(LDialogBox* d) {
        std::vector<QString> labels;
        const auto& rows = Pane<LView>(d, "tVuw")->GetSubPanes();
        for (size_t i = 0; i < rows.size(); i += 2) labels.push_back(rows[i]->GetDescriptorText());
        return labels;
    }
};

// For each target, the content panes that stay shown, the summary labels, and the topic label. Of
// these codes, only 23 labels the topic "Category:" and shows the gURH button in the options
// dialog.
TEST_F(ContentOptions, EachTargetShowsTheOptionsItUses) {
    struct Case {
        int code;
        std::vector<QString> summary;
        std::vector<const char*> kept;  // of the panes below
        const char* topic;
    };
    const std::vector<const char*> panes{"gbFo", "pHFr", "pRFr", "gURH", "pIFr", "pEFr", "pSFr", "pTFr", "gbCo",
                                         "pUCn", "pVCn", "vFDB", "vFFI", "vFAT", "pACn", "gbAp", "vTAp", "vCAp"};
    const Case cases[] = {
        {22, {"Images:", "Ungradable:"}, {"gbFo", "pIFr", "gbCo", "pUCn"}, "Topic:"},
        {23,
         {"Resource URL:", "Images:", "Ungradable:", "Feedback:", "Question titles:", "Category:"},
         {"gbFo", "pRFr", "gURH", "pIFr", "gbCo", "pUCn", "vFDB", "vFFI", "gbAp", "vTAp", "vCAp"},
         "Category:"},
        {8, {"HTML style:", "Resource URL:", "Images:", "Equations:", "Answer key:"},
         {"gbFo", "pHFr", "pRFr", "pIFr", "pEFr", "gbCo", "pACn"}, "Topic:"},
        {14, {"Images:", "Ungradable:", "Feedback:"},
         {"gbFo", "pIFr", "gbCo", "pUCn", "vFDB", "vFFI", "vFAT"}, "Topic:"},
        {19, {"Images:", "Equations:", "Ungradable:", "Variables:", "Question titles:", "Topic:"},
         {"gbFo", "pIFr", "pEFr", "gbCo", "pUCn", "pVCn", "gbAp", "vTAp", "vCAp"}, "Topic:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        auto settings = Settings(c.code);
        settings->destination.courseName = L"Bio";
        CExportDialogOptions options(*settings, nullptr, &lists);
        WithContentDialog(
            options,
            [&](LDialogBox* content) {
                for (const char* id : panes) {
                    const bool kept = std::find_if(c.kept.begin(), c.kept.end(), [&](const char* k) {
                                          return std::string(k) == id;
                                      }) != c.kept.end();
                    EXPECT_EQ(Shown(content->FindPaneByID(Id(id))), kept) << id;
                }
                // Code 19 disables equation items 4 and 5 and variable items 2 and 4 (the model
                // counts from 0), while the other items stay enabled.
                if (c.code == 19) {
                    auto* equations = static_cast<QComboBox*>(Pane<LPopupButton>(content, "pEFr")->GetWidget());
                    auto* model = static_cast<QStandardItemModel*>(equations->model());
                    EXPECT_FALSE(model->item(3)->isEnabled());
                    EXPECT_FALSE(model->item(4)->isEnabled());
                    auto* variables = static_cast<QStandardItemModel*>(
                        static_cast<QComboBox*>(Pane<LPopupButton>(content, "pVCn")->GetWidget())->model());
                    EXPECT_TRUE(variables->item(0)->isEnabled());
                    EXPECT_FALSE(variables->item(1)->isEnabled());
                    EXPECT_TRUE(variables->item(2)->isEnabled());
                    EXPECT_FALSE(variables->item(3)->isEnabled());
                }
                if (std::find(c.kept.begin(), c.kept.end(), std::string("vCAp")) != c.kept.end() ||
                    c.code == 23 || c.code == 19) {
                    EXPECT_EQ(Pane<LStaticText>(content, "tCAp")->GetDescriptorText(), c.topic);
                }
                Click(content, "901");
            },
            [&](LDialogBox* d) {
                EXPECT_EQ(SummaryLabels(d), c.summary);
                EXPECT_EQ(Pane<LPushButton>(d, "gURH")->IsVisibleFlag(), c.code == 23);
            });
    }
}

// SummaryValue can be read without running the dialog. Flags are recomputed with SetTargetFlags
// after a change. Each feedback part is followed by a space, and code 23 drops "Formatted
// answers".
TEST_F(ContentOptions, SummaryValuesAndRowHeights) {
    auto settings = Settings(14);
    CExportSettingsDestination& d = settings->destination;
    d.courseName = L"Bio";
    CExportDialogOptions options(*settings, nullptr, &lists);
    EXPECT_EQ(options.SummaryValue(9), "None");
    d.feedbackFields = d.feedbackAnswers = true;
    options.SetTargetFlags();
    EXPECT_EQ(options.SummaryValue(9), "Field values Formatted answers ");

    settings->format.SetCode(23);
    options.SetTargetFlags();
    EXPECT_EQ(options.SummaryValue(9), "Field values ");  // Moodle stores no formatted answers
    d.questionCategory = 2;
    d.categoryFieldName = L"Level";
    EXPECT_EQ(options.SummaryValue(12), QString::fromUtf8("User field \u201cLevel\u201d"));
    d.questionTitles = 1;
    d.titlesAddNumber = true;
    d.titlesWhere = 1;
    EXPECT_EQ(options.SummaryValue(11), "Description and first line, with the question number at the start");

    // A long value takes two lines, and the dialog grows with the summary.
    int shortHeight = 0;
    RunDialog(options, [&](LDialogBox* dialog) {
        shortHeight = Height(dialog);
        Click(dialog, "901");
    });
    // A 120-character resource URL wraps its value to 28 pixels, two lines. The next label starts
    // at 30 (0 + 28 + 2), and the dialog grows by 14.
    d.resourceURL = std::wstring(120, L'w');
    RunDialog(options, [&](LDialogBox* dialog) {
        const auto& rows = Pane<LView>(dialog, "tVuw")->GetSubPanes();
        ASSERT_GE(rows.size(), 4u);
        EXPECT_EQ(Height(rows[1]), 28);  // the resource URL's value: two lines
        EXPECT_EQ(rows[2]->GetFrameRect().top(), 30);
        EXPECT_EQ(Height(dialog), shortHeight + 14);
        Click(dialog, "901");
    });
}

// Each change reaches the settings while the content dialog is open, and the When waits show this.
// Cancel then restores every value, including the field index that Validate worked out for
// "Level".
TEST_F(ContentOptions, CancelPutsEveryValueBack) {
    // These names fill the pCFV popup. The second one tests punctuation in item text.
    window.userFields = {L"Level", L"R&D (new)"};
    auto settings = Settings(23);
    CExportSettingsDestination& d = settings->destination;
    d.courseName = L"Bio";
    d.questionCategory = 2;
    d.categoryFieldName = L"Level";
    settings->Validate();
    CExportDialogOptions options(*settings, nullptr, &lists);
    WithContentDialog(options, [&](LDialogBox* content) {
        auto* fields = Pane<LPopupButton>(content, "pCFV");
        EXPECT_EQ(Items(fields), (std::vector<QString>{"Level", "R&D (new)"}));
        EXPECT_TRUE(fields->IsVisibleFlag());
        fields->SetValue(2);
        When([&] { return d.categoryFieldName == L"R&D (new)"; }, [=, &d] {
            // Popup item 3 gives image format 2, since the format is the item minus one.
            Pane<LPopupButton>(content, "pIFr")->SetValue(3);
            When([&] { return d.imageFormat == 2; }, [=, &d] {
                // Checking cACh turns on titlesAddChapter, and that enables the pWAp popup.
                Click(content, "cACh");
                When([&] { return d.titlesAddChapter; }, [=] {
                    EXPECT_TRUE(Pane<LPopupButton>(content, "pWAp")->IsEnabled());
                    Click(content, "901");
                });
            });
        });
    });
    EXPECT_EQ(d.categoryFieldName, L"Level");
    EXPECT_EQ(d.categoryFieldIndex, 0u);
    EXPECT_EQ(d.imageFormat, 0);
    EXPECT_FALSE(d.titlesAddChapter);
}

// Item 4 of pCAp selects custom text (category 3). The custom text field is then shown, takes the
// focus and has its text selected. OK keeps the values, and the converter options read them.
TEST_F(ContentOptions, OkKeepsTheValuesForTheConvertersAndTheCustomTextTakesTheFocus) {
    auto settings = Settings(23);
    CExportSettingsDestination& d = settings->destination;
    d.courseName = L"Bio";
    d.categoryCustomText = L"Unit 4";
    CExportDialogOptions options(*settings, nullptr, &lists);
    WithContentDialog(options, [&](LDialogBox* content) {
        EXPECT_FALSE(Pane<LPopupButton>(content, "pWAp")->IsEnabled());
        Pane<LPopupButton>(content, "pCAp")->SetValue(4);  // custom text
        When([&] { return d.questionCategory == 3; }, [=, &d] {
            auto* custom = Pane<LEditText>(content, "pCCs");
            EXPECT_TRUE(custom->IsVisibleFlag());
            EXPECT_TRUE(custom->IsTarget());
            EXPECT_EQ(static_cast<QLineEdit*>(custom->GetWidget())->selectedText(), "Unit 4");
            Pane<LPopupButton>(content, "pUCn")->SetValue(2);
            When([&] { return d.ungradableQuestions == 1; }, [=] { Click(content, "900"); });
        });
    });
    CParamList converter;
    d.GetConverterOptions(converter);
    EXPECT_EQ(converter.GetValue("topic"), L"text");
    EXPECT_EQ(converter.GetValue("topic_text"), L"Unit 4");
    // Ungradable popup item 2 (ungradableQuestions 1) comes out as export_ungradable "0".
    EXPECT_EQ(converter.GetValue("export_ungradable"), L"0");
}

}  // namespace
