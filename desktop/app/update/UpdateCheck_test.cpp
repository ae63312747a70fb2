/*
 * Tests the update check's helper functions directly, and whole checks against a
 * LoopbackHttpServer on 127.0.0.1. The fixture replaces the clock with a fixed kNow, the URL
 * opener with a recorder and the network probe with a flag, then restores each one and the default
 * timings afterwards. RunUntilDone polls for the check's dialogs, records their layout and text,
 * clicks the button chosen for each, and returns once the done flag is set. The table tests then
 * compare the dialogs, the opened URLs and the stored dates with what each server reply should
 * produce.
 */
#include "desktop/app/update/UpdateCheck.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QTimer>
#include <functional>
#include <map>
#include <vector>

#include "desktop/app/CPreferences.h"
#include "desktop/app/app_test_util.h"
#include "desktop/app/update/http/LoopbackHttpServer.h"
#include "platform/base/FourCharCode.h"
#include "platform/base/wait_test_util.h"
#include "platform/gui/LControl.h"
#include "platform/gui/LStream.h"
#include "platform/gui/LWindow.h"
#include "platform/gui/ULaunchURL.h"

namespace {

// Every date written by a check in these tests is this value, so stored dates can be compared
// exactly.
constexpr SInt64 kNow = 3900000000;  // a fixed "now" of the clock, in 1904 seconds
// These are the panes holding the text of the message dialogs and of the error dialog 203; see the
// choice in RunUntilDone.
constexpr PaneIDT kMess = MakeOSType("mess");
constexpr PaneIDT kErro = MakeOSType("erro");

// What appeared of the check's dialogs, and how each was answered.
struct Seen {
    // layout is the dialog's resource ID. text is the shown text. plain records whether the label
    // shows its text as plain text, which keeps markup from the server from being rendered.
    ResIDT layout = 0;
    QString text;
    bool plain = false;
};

class UpdateCheckTest : public ::testing::Test {
protected:
    // Each setter returns the previous hook, which is kept and put back in the destructor. The
    // opener only records URLs, so no browser opens.
    UpdateCheckTest() {
        RegisterFrameworkClasses();
        mClock = SetDateTimeClock([] { return kNow; });
        mOpener = SetURLOpener([this](const QString& url) {
            opened.push_back(url.toStdString());
            return true;
        });
        mProbe = SetNetworkInterfaceProbe([this] { return hasInterface; });
        // However slow the machine, an answer comes before the progress dialog or the time-out:
        // the tests that want either set them short themselves.
        SetUpdateCheckTimings(kTestWaitMs, kTestWaitMs);
    }
    // Restores the hooks and the production timings of 3000 ms and 60000 ms, then runs pending
    // deferred deletions so that no object scheduled for deletion outlives the test.
    ~UpdateCheckTest() override {
        SetDateTimeClock(mClock);
        SetURLOpener(mOpener);
        SetNetworkInterfaceProbe(mProbe);
        SetUpdateCheckTimings(3000, 60000);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Widens the string byte by byte; this suits only ASCII text, which every server text here is.
    void UseServer(const std::string& server) {
        prefs.SetStringValue("kPrefsUpdateCheck", kPrefsUpdateCheckServer, std::wstring(server.begin(), server.end()));
    }
    // Points the check at the loopback server's own port.
    void UseServer(LoopbackHttpServer& server) { UseServer("127.0.0.1:" + std::to_string(server.Port())); }

    // Answers each dialog of 202 to 205 that appears with the button given for its layout, until
    // the done flag is set (bounded).
    void RunUntilDone(Boolean& done, std::map<ResIDT, MessageT> answers) {
        // Polls every 5 ms; each click is simulated from this timer's slot.
        QTimer watcher;
        watcher.setInterval(5);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            for (ResIDT id : {202, 203, 204, 205}) {
                LWindow* dialog = LWindow::FindWindowByID(id);
                if (dialog == nullptr || !dialog->IsVisible()) continue;
                // After its click, a dialog may stay visible for a moment; without this skip, it
                // would be recorded and clicked twice.
                if (!seen.empty() && seen.back().layout == id) continue;  // answered, not yet gone
                Seen s{id, {}, false};
                // Dialog 203 shows its text in the error pane, and the others in the message pane.
                PaneIDT textPane = id == 203 ? kErro : kMess;
                if (LPane* pane = dialog->FindPaneByID(textPane)) {
                    s.text = pane->GetDescriptorText();
                    // The cast relies on the text pane's widget being a QLabel.
                    s.plain = static_cast<QLabel*>(pane->GetWidget())->textFormat() == Qt::PlainText;
                }
                seen.push_back(s);
                // A dialog the test did not expect is answered too (with 900), so it cannot hang.
                auto answer = answers.find(id);
                MessageT button = answer != answers.end() ? answer->second : msg_OK;
                // A button's pane ID is the message it sends, so the message picks the button to
                // click.
                static_cast<LControl*>(dialog->FindPaneByID(PaneIDT(button)))->SimulateHotSpotClick();
            }
        });
        watcher.start();
        // Bounded by kTestWaitMs; a check that never ends fails here rather than hanging the run.
        EXPECT_TRUE(QTest::qWaitFor([&] { return done != 0; }, kTestWaitMs));
        watcher.stop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Once the done flag is set, the running flag must already be off.
        EXPECT_FALSE(IsUpdateCheckRunning());
    }

    // Declared before prefs, so it is constructed first and destroyed last.
    TempHome home;
    CPreferences prefs;
    std::vector<std::string> opened;
    std::vector<Seen> seen;
    // Read by the probe lambda on each call, so a case can change it before starting a check.
    bool hasInterface = true;

private:
    DateTimeClock mClock;
    URLOpener mOpener;
    NetworkInterfaceProbe mProbe;
};

}  // namespace

// Covers only the pure helpers; no check runs and no dialog appears.
TEST(UpdateCheckParts, IntervalsAnswersServersAndTheQuery) {
    // Codes 4, 0 and 9 all fall to the default of 182 days.
    for (auto [code, seconds] : std::vector<std::pair<SInt64, SInt64>>{
             {1, 86400}, {2, 604800}, {3, 2592000}, {4, 15724800}, {0, 15724800}, {9, 15724800}})
        EXPECT_EQ(UpdateIntervalSeconds(code), seconds) << code;

    struct AnswerCase {
        std::string text;
        bool available, hasMessage;
        std::string message;
    } answers[] = {
        {"result=true\r\nmessage=Version 6.1 is out\r\n", true, true, "Version 6.1 is out"},
        {"result=True\r\nmessage=x", false, true, "x"},
        {"result=tru", false, false, ""},
        {"message=" + std::string(300, 'm'), false, true, std::string(255, 'm')},
    };
    for (const AnswerCase& c : answers) {
        UpdateAnswer a = ParseUpdateAnswer(c.text.data(), c.text.size());
        EXPECT_EQ(a.available, c.available) << c.text;
        EXPECT_EQ(a.hasMessage, c.hasMessage) << c.text;
        EXPECT_EQ(a.message, c.message) << c.text;
    }
    // Searched only within the received bytes.
    const char cut[] = "result=true";
    // The 9 bytes cover only "result=tr", so "true" is not seen even though the array goes on.
    EXPECT_FALSE(ParseUpdateAnswer(cut, 9).available);

    struct ServerCase {
        const char* text;
        bool ok;
        const char* host;
        UInt16 port;
    } servers[] = {
        {"updates.example.org", true, "updates.example.org", 80}, {"127.0.0.1:8000", true, "127.0.0.1", 8000},
        {"[::1]:81", true, "::1", 81}, {"host:", false, "", 0}, {"host:0", false, "", 0},
        {"host:70000", false, "", 0}, {"a/b", false, "", 0}, {"user@host", false, "", 0}, {"", false, "", 0},
    };
    for (const ServerCase& c : servers) {
        std::string host;
        UInt16 port = 0;
        EXPECT_EQ(ParseUpdateServer(c.text, host, port), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(host, c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }

    // Dates show the minute, not the seconds (kNow falls on a whole minute).
    EXPECT_EQ(FormatUpdateDate(kNow + 59), FormatUpdateDate(kNow));
    EXPECT_NE(FormatUpdateDate(kNow + 60), FormatUpdateDate(kNow));

    std::string query = MakeUpdateQuery("1");
    // rfind with position 0 checks that the query starts with the path.
    EXPECT_EQ(query.rfind("/support/sw/is_upd_avail.asp?product=Qrv6Mac&ver=", 0), 0u) << query;
    EXPECT_NE(query.find("&macver=" + GetSystemVersionText() + "&swRet=1"), std::string::npos) << query;
    // The system version always ends with ".0000", whatever the kernel release.
    EXPECT_EQ(GetSystemVersionText().substr(GetSystemVersionText().size() - 5), ".0000");
}

// The answer carries its own link and a url= line. The test checks that the link text is shown as
// plain text, and that the opened page is this server plus MakeUpdateQuery("0").
TEST_F(UpdateCheckTest, AManualCheckShowsTheAnswerAsPlainTextAndOpensTheLocallyBuiltPage) {
    // The server's own link is never used: the page is made from the configured server.
    LoopbackHttpServer server(
        {{{OkReply("result=true\r\nmessage=<a href=\"http://elsewhere\">Version 6.1</a> is out\r\nurl=http://elsewhere\r\n")}}});
    UseServer(server);
    Boolean done = false;
    // The default progress delay is kTestWaitMs here, so the answer arrives before any progress
    // dialog.
    ASSERT_EQ(StartUpdateCheck(true, 0, &done), noErr);
    EXPECT_TRUE(IsUpdateCheckRunning());
    RunUntilDone(done, {{204, msg_OK}});

    ASSERT_EQ(seen.size(), 1u);  // no progress dialog for a quick answer
    EXPECT_EQ(seen[0].layout, 204);
    EXPECT_EQ(seen[0].text, "<a href=\"http://elsewhere\">Version 6.1</a> is out");
    EXPECT_TRUE(seen[0].plain);
    std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
    ASSERT_EQ(opened.size(), 1u);
    // Answering dialog 204 with msg_OK is what opens the page; one URL exactly.
    EXPECT_EQ(opened[0], base + MakeUpdateQuery("0"));
    ASSERT_EQ(server.Requests().size(), 1u);
    // The request line must be a GET of the check query with swRet=1.
    EXPECT_EQ(server.Requests()[0].rfind("GET " + MakeUpdateQuery("1") + " HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(prefs.GetUpdateCheckLast(), kNow);
    // With interval code 0 and fresh preferences, the next check is 604800 seconds, one week,
    // after kNow.
    EXPECT_EQ(prefs.GetUpdateCheckNext(), kNow + 604800);
}

// Each case gets its own server and compares the dialogs shown, whether the dates change, and
// which next date is stored. A failure shows dialog 203 with its error number as text, and stores
// nothing.
TEST_F(UpdateCheckTest, OutcomesDecideTheDialogsAndWhetherDatesAreStored) {
    struct Case {
        const char* what;
        ScriptedReply reply;
        Boolean manual;
        SInt32 interval;
        std::vector<std::pair<ResIDT, QString>> dialogs;
        bool storesDates;
        SInt64 next;
    } cases[] = {
        {"no update, manual", {{OkReply("result=false\r\nmessage=You have the newest version")}}, true, 0,
         {{205, "You have the newest version"}}, true, kNow + 604800},
        {"no update, automatic", {{OkReply("result=no\r\n")}}, false, 0, {}, true, kNow + 604800},
        {"update, automatic, later", {{OkReply("result=true\r\nmessage=New")}}, false, 3, {{204, "New"}}, true,
         kNow + 2592000},
        {"failure, manual", {{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}}, true, 0, {{203, "-1404"}}, false,
         0},
        {"failure, automatic", {{"HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n"}}, false, 0, {}, false, 0},
        {"length in words, manual", {{"HTTP/1.1 200 OK\r\nContent-Length: eleven\r\n\r\nresult=true"}}, true, 0,
         {{203, "-1"}}, false, 0},
        {"body short of its length, manual", {{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nresult=false"}}, true,
         0, {{203, "-667"}}, false, 0},
    };
    for (const Case& c : cases) {
        // Sentinel values; a case that stores dates overwrites them with kNow and its next date.
        prefs.SetUpdateCheckLast(7);
        prefs.SetUpdateCheckNext(8);
        seen.clear();
        opened.clear();
        LoopbackHttpServer server({c.reply});
        UseServer(server);
        Boolean done = false;
        StartUpdateCheck(c.manual, c.interval, &done);
        // Dialog 204 is answered with Cancel, so no case opens a page; this is why opened must
        // stay empty.
        RunUntilDone(done, {{203, msg_OK}, {204, msg_Cancel}, {205, msg_OK}});
        ASSERT_EQ(seen.size(), c.dialogs.size()) << c.what;
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].layout, c.dialogs[i].first) << c.what;
            EXPECT_EQ(seen[i].text, c.dialogs[i].second) << c.what;
        }
        EXPECT_TRUE(opened.empty()) << c.what;
        EXPECT_EQ(prefs.GetUpdateCheckLast(), c.storesDates ? kNow : 7) << c.what;
        EXPECT_EQ(prefs.GetUpdateCheckNext(), c.storesDates ? c.next : 8) << c.what;
    }
}

TEST_F(UpdateCheckTest, AStoppedCheckShowsAndStoresNothing) {
    // The server keeps silent; the progress dialog shows at once and its Stop ends the check.
    // The time-out outlasts the test's own bound, so only the Stop can end the check in time.
    SetUpdateCheckTimings(0, 2 * kTestWaitMs);
    // The server never answers, so the check can end only through the progress dialog or the
    // time-out.
    LoopbackHttpServer server({{{}, 0, false}});
    UseServer(server);
    prefs.SetUpdateCheckLast(7);
    Boolean done = false;
    StartUpdateCheck(true, 0, &done);
    // Dialog 202 is the progress dialog; it shows at once because the delay is 0.
    RunUntilDone(done, {{202, msg_OK}});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].layout, 202);
    // A stopped check leaves the last date as it was.
    EXPECT_EQ(prefs.GetUpdateCheckLast(), 7);
}

TEST_F(UpdateCheckTest, AnAutomaticCheckEndsByItsDeadlineHoweverTheServerDribbles) {
    // Nothing can stop an automatic check, and the commands wait for it: a whole "no update"
    // answer at a byte every 100 ms (over 9 s) must not keep it past its time-out of 800 ms. A
    // check that waited for the answer would store the dates; one that ends by its deadline fails
    // and stores nothing.
    SetUpdateCheckTimings(kTestWaitMs, 800);
    ScriptedReply dribble{{}, 100};
    const std::string reply = OkReply("result=false\r\n" + std::string(40, 'x'));
    // The reply is split into one-byte pieces, sent 100 ms apart.
    for (char c : reply) dribble.pieces.push_back(std::string(1, c));
    LoopbackHttpServer server({dribble});
    UseServer(server);
    // The next date is in the past, so the start-up check is due.
    prefs.SetUpdateCheckNext(kNow - 1);
    prefs.SetUpdateCheckLast(7);
    StartAutomaticUpdateCheck();
    EXPECT_TRUE(IsUpdateCheckRunning());
    // An automatic check has no done flag, so the running flag is polled instead.
    EXPECT_TRUE(QTest::qWaitFor([] { return !IsUpdateCheckRunning(); }, kTestWaitMs));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(prefs.GetUpdateCheckLast(), 7);
    EXPECT_EQ(prefs.GetUpdateCheckNext(), kNow - 1);
}

TEST_F(UpdateCheckTest, WithoutAServerNothingRunsAndTheCommandSaysSo) {
    // No server is stored in the fresh preferences, so even a due start-up check does nothing.
    prefs.SetUpdateCheckNext(kNow - 1);  // due
    StartAutomaticUpdateCheck();
    EXPECT_FALSE(IsUpdateCheckRunning());

    Boolean done = false;
    QString shown;
    // The failure dialog runs its own loop inside StartUpdateCheck, so this timer, scheduled
    // beforehand, fires inside that loop and clicks OK (900).
    QTimer::singleShot(20, [&] {
        LWindow* dialog = LWindow::FindWindowByID(203);
        ASSERT_NE(dialog, nullptr);
        shown = dialog->FindPaneByID(kErro)->GetDescriptorText();
        static_cast<LControl*>(dialog->FindPaneByID(900))->SimulateHotSpotClick();
    });
    StartUpdateCheck(true, 0, &done);
    // The flag is set before StartUpdateCheck returns, since no thread was started.
    EXPECT_TRUE(done);
    EXPECT_FALSE(IsUpdateCheckRunning());
    EXPECT_EQ(shown, "No update server is set in the preferences.");
    // A check that could not run leaves the next date untouched.
    EXPECT_EQ(prefs.GetUpdateCheckNext(), kNow - 1);
}

TEST_F(UpdateCheckTest, StartUpChecksOnlyWhenDueOnAndConnected) {
    struct Case {
        const char* what;
        bool automatic;
        SInt64 next;
        bool hasInterface;
        bool runs;
    } cases[] = {
        {"due", true, kNow, true, true},
        {"not yet due", true, kNow + 1, true, false},
        {"automatic off", false, kNow - 1, true, false},
        {"no interface", true, kNow - 1, false, false},
    };
    for (const Case& c : cases) {
        LoopbackHttpServer server({{{OkReply("result=false\r\n")}}});
        UseServer(server);
        prefs.SetUpdateCheckAutomatic(c.automatic);
        prefs.SetUpdateCheckNext(c.next);
        // Resetting the last date to 0 lets the final assertion tell whether a check actually ran
        // and stored kNow.
        prefs.SetUpdateCheckLast(0);
        hasInterface = c.hasInterface;
        StartAutomaticUpdateCheck();
        EXPECT_EQ(IsUpdateCheckRunning(), c.runs) << c.what;
        if (c.runs) {
            // Waits for the check to end, then deletes it, before the next case's server replaces
            // this one.
            EXPECT_TRUE(QTest::qWaitFor([] { return !IsUpdateCheckRunning(); }, kTestWaitMs)) << c.what;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        EXPECT_EQ(prefs.GetUpdateCheckLast(), c.runs ? kNow : 0) << c.what;
    }
}
