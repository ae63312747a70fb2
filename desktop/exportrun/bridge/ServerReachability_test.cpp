// Reachability on this machine only: loopback ports and names under ".invalid".
#include "desktop/exportrun/bridge/ServerReachability.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "desktop/exportrun/testing/LoopbackListener.h"

using namespace bridge;

namespace {

using Listener = LoopbackListener;

// Returns a loopback port that was free a moment ago, for a connection that should be refused.
int ClosedPort() {
    Listener l;  // bound and closed again: nothing listens there afterwards
    return l.port;
}

// Records progress calls: it counts the polls and gives answer to each one, so a nonzero answer
// cancels at the first poll.
struct Poll {
    int calls = 0;
    int answer = 0;
    static int Report(void* context, float value) {
        auto* p = static_cast<Poll*>(context);
        EXPECT_EQ(value, 0.0f);
        ++p->calls;
        return p->answer;
    }
};

// Widens the ASCII address one char per wchar_t. Without a Poll the progress stays empty, so the
// call blocks on the check instead of polling.
int Check(const std::string& address, Poll* poll = nullptr) {
    const std::wstring wide(address.begin(), address.end());
    BridgeProgress progress;
    if (poll) progress = {&Poll::Report, poll};
    return CheckServerReachability(wide.c_str(), progress);
}

TEST(ServerReachability, LoopbackPortsAndInvalidNames) {
    Listener open;
    ASSERT_NE(open.port, 0);
    const std::string port = std::to_string(open.port);
    const std::string closed = std::to_string(ClosedPort());
    Poll poll;
    EXPECT_EQ(Check("127.0.0.1:" + port, &poll), 1);
    // Progress is asked before the first wait, so at least one poll happens even when the
    // connection is made at once.
    EXPECT_GE(poll.calls, 1);
    EXPECT_EQ(Check("https://127.0.0.1:" + port), 1);
    // The port text "port/" contains a non-digit, so the address fails to split and no connection
    // is attempted.
    EXPECT_EQ(Check("http://127.0.0.1:" + port + "/"), 5);  // a path is no port
    EXPECT_EQ(Check("127.0.0.1:" + closed), 5);
    EXPECT_EQ(Check("nosuch.invalid"), 5);
    // The trailing dot is dropped and case is ignored before the ".invalid" test, so no lookup is
    // made.
    EXPECT_EQ(Check("http://NoSuch.Invalid.:" + port), 5);
}

TEST(ServerReachability, ACancelAnswersAtOnce) {
    Listener open;
    Poll cancel;
    cancel.answer = 1;
    EXPECT_EQ(Check("127.0.0.1:" + std::to_string(open.port), &cancel), 5);
    // A cancel returns before any wait, so exactly one poll is made.
    EXPECT_EQ(cancel.calls, 1);
}

TEST(ServerReachability, ProbeHostsMustAnswerToo) {
    Listener open;
    const std::string server = "127.0.0.1:" + std::to_string(open.port);
    SetReachabilityProbeHosts({"probe.invalid", "127.0.0.1:" + std::to_string(ClosedPort())});
    // "probe.invalid" fails and the closed port refuses, so no probe answers and the open server
    // alone is not enough.
    EXPECT_EQ(Check(server), 5);
    SetReachabilityProbeHosts({"probe.invalid", server});
    EXPECT_EQ(Check(server), 1);
    // The probe list is global, so it is emptied to keep later tests from inheriting it.
    SetReachabilityProbeHosts({});
}

TEST(ServerReachability, SplitsSchemeNameAndPort) {
    struct Case {
        const char* address;
        bool ok;
        const char* host;
        const char* port;
    };
    for (const Case& c : {Case{"host", true, "host", "80"}, Case{"https://host", true, "host", "443"},
                          Case{"http://host:8080", true, "host", "8080"}, Case{"[::1]:81", true, "::1", "81"},
                          Case{"HTTPS://host", false, "", ""}, Case{"host:", false, "", ""},
                          Case{"host:99999", false, "", ""}, Case{"host:8x", false, "", ""},
                          Case{"", false, "", ""}}) {
        std::string host, port;
        EXPECT_EQ(SplitReachabilityTarget(c.address, host, port), c.ok) << c.address;
        // Only successful cases check host and port, since a failed split may leave them partly
        // set.
        if (c.ok) {
            EXPECT_EQ(host, c.host) << c.address;
            EXPECT_EQ(port, c.port) << c.address;
        }
    }
}

}  // namespace
