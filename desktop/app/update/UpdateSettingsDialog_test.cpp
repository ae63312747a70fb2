/*
 * Drives the update settings panel from a timer that fires inside the panel's own run, steps it
 * through clicks and field edits, and then checks what the preferences kept. A fixed clock makes
 * every shown date a known offset from kNow, and a loopback HTTP server answers the panel's Check
 * Now. RunPanel runs each step once per tick until it returns true, so a step that waits for a
 * window returns false until the window shows.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>
#include <limits>
#include <vector>

#include "desktop/app/CPreferences.h"
#include "desktop/app/app_test_util.h"
#include "desktop/app/update/UpdateCheck.h"
#include "desktop/app/update/http/LoopbackHttpServer.h"
#include "platform/base/FourCharCode.h"
#include "platform/base/wait_test_util.h"
#include "platform/gui/LControl.h"
#include "platform/gui/LStream.h"
#include "platform/gui/LWindow.h"

namespace {

// The current time in every test; expected dates are offsets from it, so kNow + 86400 is a day on
// and kNow + 604800 a week on.
constexpr SInt64 kNow = 3900000000;

// Looked up by window ID on each call; null once the panel has closed, which RunPanel relies on.
LWindow* Panel() { return LWindow::FindWindowByID(206); }
LPane* PanelPane(const char* id) { return Panel()->FindPaneByID(PaneIDT(OSTypeFromString(id))); }
QString PanelText(const char* id) { return PanelPane(id)->GetDescriptorText(); }
// The cast assumes every pane passed here is a control.
void Click(LPane* pane) { static_cast<LControl*>(pane)->SimulateHotSpotClick(); }
QString Date(SInt64 dateTime) { return QString::fromStdWString(FormatUpdateDate(dateTime)); }

class UpdateSettingsTest : public ::testing::Test {
protected:
    UpdateSettingsTest() {
        RegisterFrameworkClasses();
        // Keeps the clock being replaced so the destructor can put it back.
        mClock = SetDateTimeClock([] { return kNow; });
        // However slow the machine, a check's answer comes before its progress dialog or time-out.
        SetUpdateCheckTimings(kTestWaitMs, kTestWaitMs);
    }
    // Undoes the constructor's clock and timings so they do not reach the next test, and deletes
    // objects queued with deleteLater while the panel ran.
    ~UpdateSettingsTest() override {
        SetDateTimeClock(mClock);
        SetUpdateCheckTimings(3000, 60000);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Runs the panel while the steps run in turn from the event loop, each until it answers
    // true, one a tick. Past the time bound every dialog still open is cancelled, so a fault cannot hang.
    void RunPanel(std::vector<std::function<bool()>> steps) {
        // Index of the next step; reaching steps.size() means every step answered true.
        size_t at = 0;
        QElapsedTimer elapsed;
        elapsed.start();
        QTimer driver;
        // A tick every 25 ms leaves the panel time to react to one step before the next.
        driver.setInterval(25);
        QObject::connect(&driver, &QTimer::timeout, [&] {
            if (elapsed.elapsed() > kTestWaitMs) {
                for (LWindow* window : LWindow::GetWindowList())
                    if (auto* dialog = dynamic_cast<LDialogBox*>(window)) dialog->ClickCancelButton();
                // The panel's Cancel can be disabled while a check runs, so it is enabled before
                // the click that closes the panel.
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
        // Returns only once the panel has closed; meanwhile the timer fires from within the
        // panel's event loop.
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

// With automatic checks off, the panel shows no next date and ignores an interval change. Ticking
// the box schedules a check one interval on, and Cancel then leaves all four stored values as they
// were.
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
            // Waits until the panel has redrawn after the tick: interval 1 puts the next check at
            // kNow + 86400.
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
        // Answers the single check with result=false; the step below then waits for window 205 to
        // show.
        LoopbackHttpServer server({{{OkReply("result=false\r\nmessage=Fine")}}});
        // Points the stored server at the loopback port, so Check Now reaches this server.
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
                // OK comes back once the check has finished; until then the step waits.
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

// Two bad server entries are refused with a message and never reach the network. A spaced entry is
// trimmed, used by Check Now and, after Cancel, not stored. A later OK stores it trimmed, and OK
// on an empty field stores an empty string.
TEST_F(UpdateSettingsTest, TheServerFieldIsCheckedUsedByCheckNowAndStoredByOK) {
    LoopbackHttpServer server({{{OkReply("result=false\r\n")}}});
    const QString typed = "127.0.0.1:" + QString::number(server.Port());
    prefs.SetStringValue("kPrefsUpdateCheck", kPrefsUpdateCheckServer, L"old.example.org");
    auto stored = [&] { return prefs.GetStringValue("kPrefsUpdateCheck", kPrefsUpdateCheckServer, L""); };
    auto type = [](const QString& text) { PanelPane("serv")->SetDescriptorText(text); };
    // Answers the message about a bad server, once it shows.
    auto refused = [] {
        LWindow* message = LWindow::FindWindowByID(501);
        if (message == nullptr || !message->IsVisible()) return false;
        EXPECT_TRUE(message->FindPaneByID(3)->GetDescriptorText().startsWith("The update server must be"));
        Click(message->FindPaneByID(900));
        return true;
    };
    int refusals = 0;
    RunPanel({
        [&] {
            EXPECT_EQ(PanelText("serv"), "old.example.org");
            // A path after the host is refused by OK, which leaves the panel open for the next
            // steps.
            type("updates.example.org/path");
            Click(PanelPane("OK  "));
            return true;
        },
        [&] { return refused() && ++refusals; },
        [&] {
            // A host with a non-ASCII letter is refused by Check Now as well.
            type("h\u00f6st.example.org");
            Click(PanelPane("chec"));
            return true;
        },
        [&] { return refused() && ++refusals; },
        [&] {
            // The leading and trailing spaces are dropped, so the check still reaches this server.
            type("  " + typed + " ");
            Click(PanelPane("chec"));
            return true;
        },
        [] {
            LWindow* noUpdate = LWindow::FindWindowByID(205);
            if (noUpdate == nullptr || !noUpdate->IsVisible()) return false;
            Click(noUpdate->FindPaneByID(900));
            return true;
        },
        [] {
            // Cancel is disabled during the check; wait until it comes back.
            if (!PanelPane("CNCL")->IsEnabled()) return false;
            Click(PanelPane("CNCL"));
            return true;
        },
    });
    EXPECT_EQ(refusals, 2);
    // The check asked the server as typed; Cancel kept the stored one.
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(prefs.GetUpdateCheckLast(), kNow);
    EXPECT_EQ(stored(), L"old.example.org");

    RunPanel({[&] {
        type(" " + typed);
        Click(PanelPane("OK  "));
        return true;
    }});
    // Stored without the leading space, and GetUpdateServer reads back the same host and port.
    EXPECT_EQ(QString::fromStdWString(stored()), typed);
    EXPECT_EQ(GetUpdateServer(), typed.toStdString());

    // An empty field takes the server away.
    RunPanel({[&] {
        type("");
        Click(PanelPane("OK  "));
        return true;
    }});
    EXPECT_EQ(stored(), L"");
}

TEST_F(UpdateSettingsTest, StoredDatesOutOfRangeReadAsNone) {
    // A damaged preferences file: the panel shows no last check and the next one a week on.
    constexpr SInt64 kMin = std::numeric_limits<SInt64>::min(), kMax = std::numeric_limits<SInt64>::max();
    struct Case {
        SInt64 last, next;
    } cases[] = {{kMin, kMax}, {kMin + 1, kMin + 1}, {-1, kLatestStoredDate + 1}, {kMax, kMin}};
    for (const Case& c : cases) {
        prefs.SetUpdateCheckAutomatic(true);
        prefs.SetUpdateCheckLast(c.last);
        prefs.SetUpdateCheckNext(c.next);
        // Reading back gives 0 and a week on, not the value written.
        EXPECT_EQ(prefs.GetUpdateCheckLast(), 0) << c.last;
        EXPECT_EQ(prefs.GetUpdateCheckNext(), kNow + 604800) << c.next;
        // FormatUpdateDate gives an empty string for each value outside the range.
        EXPECT_EQ(FormatUpdateDate(c.last), L"") << c.last;
        EXPECT_EQ(FormatUpdateDate(c.next), L"") << c.next;
        RunPanel({[] {
            EXPECT_EQ(PanelText("last"), "Never checked");
            EXPECT_EQ(PanelText("next"), Date(kNow + 604800));
            Click(PanelPane("CNCL"));
            return true;
        }});
    }
    // The edges of the range are dates.
    EXPECT_NE(FormatUpdateDate(0), L"");
    EXPECT_NE(FormatUpdateDate(kLatestStoredDate), L"");
}
