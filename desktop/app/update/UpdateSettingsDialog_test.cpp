#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>
#include <vector>

#include "desktop/app/CPreferences.h"
#include "desktop/app/app_test_util.h"
#include "desktop/app/update/UpdateCheck.h"
#include "desktop/app/update/http/LoopbackHttpServer.h"
#include "platform/base/FourCharCode.h"
#include "platform/gui/LControl.h"
#include "platform/gui/LStream.h"
#include "platform/gui/LWindow.h"

namespace {

constexpr SInt64 kNow = 3900000000;

LWindow* Panel() { return LWindow::FindWindowByID(206); }
LPane* PanelPane(const char* id) { return Panel()->FindPaneByID(PaneIDT(OSTypeFromString(id))); }
QString PanelText(const char* id) { return PanelPane(id)->GetDescriptorText(); }
void Click(LPane* pane) { static_cast<LControl*>(pane)->SimulateHotSpotClick(); }
QString Date(SInt64 dateTime) { return QString::fromStdWString(FormatUpdateDate(dateTime)); }

class UpdateSettingsTest : public ::testing::Test {
protected:
    UpdateSettingsTest() {
        RegisterFrameworkClasses();
        mClock = SetDateTimeClock([] { return kNow; });
        SetUpdateCheckTimings(3000, 5000);
    }
    ~UpdateSettingsTest() override {
        SetDateTimeClock(mClock);
        SetUpdateCheckTimings(3000, 60000);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Runs the panel while the steps run in turn from the event loop, each until it answers
    // true, one a tick. Past the time bound every dialog still open is cancelled, so a fault cannot hang.
    void RunPanel(std::vector<std::function<bool()>> steps) {
        size_t at = 0;
        QElapsedTimer elapsed;
        elapsed.start();
        QTimer driver;
        driver.setInterval(25);
        QObject::connect(&driver, &QTimer::timeout, [&] {
            if (elapsed.elapsed() > 10000) {
                for (LWindow* window : LWindow::GetWindowList())
                    if (auto* dialog = dynamic_cast<LDialogBox*>(window)) dialog->ClickCancelButton();
                if (Panel() != nullptr) {
                    PanelPane("CNCL")->Enable();
                    Click(PanelPane("CNCL"));
                }
                return;
            }
            // One step a tick: the panel hears one message at a time.
            if (at < steps.size() && Panel() != nullptr && steps[at]()) ++at;
        });
        driver.start();
        RunUpdateSettingsDialog();
        driver.stop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(at, steps.size()) << "steps done";
        EXPECT_EQ(Panel(), nullptr);
    }

    TempHome home;
    CPreferences prefs;

private:
    DateTimeClock mClock;
};

}  // namespace

TEST_F(UpdateSettingsTest, CancelWithoutACheckStoresNothing) {
    prefs.SetUpdateCheckAutomatic(false);
    prefs.SetUpdateCheckInterval(2);
    prefs.SetUpdateCheckLast(0);
    prefs.SetUpdateCheckNext(kNow + 5);
    RunPanel({
        [] {
            EXPECT_EQ(PanelText("last"), "Never checked");
            EXPECT_EQ(PanelText("next"), "None scheduled");
            EXPECT_EQ(PanelPane("auto")->GetValue(), 0);
            EXPECT_EQ(PanelPane("inte")->GetValue(), 2);
            PanelPane("inte")->SetValue(1);
            return true;
        },
        [] {
            EXPECT_EQ(PanelText("next"), "None scheduled");  // still off
            Click(PanelPane("auto"));
            return true;
        },
        [] {
            if (PanelText("next") == "None scheduled") return false;
            EXPECT_EQ(PanelText("next"), Date(kNow + 86400));
            Click(PanelPane("CNCL"));
            return true;
        },
    });
    EXPECT_FALSE(prefs.GetUpdateCheckAutomatic());
    EXPECT_EQ(prefs.GetUpdateCheckInterval(), 2);
    EXPECT_EQ(prefs.GetUpdateCheckNext(), kNow + 5);
    EXPECT_EQ(prefs.GetUpdateCheckLast(), 0);
}

TEST_F(UpdateSettingsTest, ACheckFromThePanelSchedulesByThePanelsInterval) {
    // OK keeps the panel's daily schedule; Cancel keeps the check's date and schedules by the
    // stored interval.
    struct Case {
        const char* button;
        SInt64 interval, next;
    } cases[] = {{"OK  ", 1, kNow + 86400}, {"CNCL", 2, kNow + 604800}};
    for (const Case& c : cases) {
        LoopbackHttpServer server({{{OkReply("result=false\r\nmessage=Fine")}}});
        prefs.SetStringValue("kPrefsUpdateCheck", kPrefsUpdateCheckServer,
                             L"127.0.0.1:" + std::to_wstring(server.Port()));
        prefs.SetUpdateCheckAutomatic(true);
        prefs.SetUpdateCheckInterval(2);
        prefs.SetUpdateCheckLast(0);
        prefs.SetUpdateCheckNext(kNow + 5);
        bool answered = false;
        RunPanel({
            [] {
                EXPECT_EQ(PanelText("next"), Date(kNow + 5));
                PanelPane("inte")->SetValue(1);
                return true;
            },
            [] {
                Click(PanelPane("chec"));
                return true;
            },
            [&] {
                // The check runs: OK and Cancel wait for it; its answer shows over the panel.
                LWindow* noUpdate = LWindow::FindWindowByID(205);
                if (noUpdate == nullptr || !noUpdate->IsVisible()) return false;
                EXPECT_EQ(PanelText("last"), "Checking...");
                EXPECT_FALSE(PanelPane("OK  ")->IsEnabled());
                EXPECT_FALSE(PanelPane("CNCL")->IsEnabled());
                answered = true;
                Click(noUpdate->FindPaneByID(900));
                return true;
            },
            [&] {
                if (!PanelPane("OK  ")->IsEnabled()) return false;
                EXPECT_EQ(PanelText("last"), Date(kNow));
                EXPECT_EQ(PanelText("next"), Date(kNow + 86400));
                Click(PanelPane(c.button));
                return true;
            },
        });
        EXPECT_TRUE(answered) << c.button;
        EXPECT_EQ(prefs.GetUpdateCheckLast(), kNow) << c.button;
        EXPECT_EQ(prefs.GetUpdateCheckNext(), c.next) << c.button;
        EXPECT_EQ(prefs.GetUpdateCheckInterval(), c.interval) << c.button;
    }
}
