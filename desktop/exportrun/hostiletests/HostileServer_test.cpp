// The bridge against servers that misbehave on the connection itself: one that stops reading in
// the middle of an upload, one whose connection requests are dropped, one that answers slowly,
// one that sends less than it announces, one whose TLS handshake stalls, and an address where
// nobody listens. Each call ends by its own time-out or the Cancel with the right code, the
// program is asked all along, and a Cancel is answered within a second.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "common/files/FileNameCodec.h"
#include "common/files/TestScratchFolder.h"
#include "desktop/exportrun/testing/FakeCourseServer.h"
#include "desktop/exportrun/testing/FakeTaskDialog.h"
#include "desktop/exportrun/testing/LoopbackListener.h"
#include "desktop/exportrun/testing/TestCertificates.h"
#include "desktop/exportrun/testing/TlsFront.h"
#include "desktop/exportrun/upload/ContextServiceService.h"
#include "desktop/exportrun/upload/VistaUpload.h"
#include "desktop/exportrun/upload/WCTCE4Service.h"
#include "desktop/exportrun/upload/WCTVService.h"
#include "desktop/exportrun/upload/upload_test_util.h"
#include "platform/base/wait_test_util.h"

namespace {

using namespace std::chrono;
using Knob = FakeCourseServer::Knob;
namespace css = ContextServiceService;

// The bridge's time-outs, short for this program (its one VM reads them as it starts): connect
// within 2 s, the server takes bytes at least every 2 s, the answer within 4 s.
const bool kShortTimeouts = [] {
    const char* before = getenv("JAVA_TOOL_OPTIONS");
    const std::string options = std::string(before ? before : "") +
                                " -Dquorvel.bridge.connectTimeoutMs=2000 -Dquorvel.bridge.transferTimeoutMs=2000"
                                " -Dquorvel.bridge.readTimeoutMs=4000";
    setenv("JAVA_TOOL_OPTIONS", options.c_str(), 1);
    return true;
}();

// A call that hangs is ended by the server's lifetime (twice this), and so fails this bound.
constexpr milliseconds kCallBound = kTestWait;
// A Cancel comes this long after the call began; the answer to it must come within kCancelBound.
constexpr milliseconds kCancelAfter{1000};
constexpr milliseconds kCancelBound{3000};
// More than the system's socket buffers on loopback hold, so that a peer that reads nothing
// stalls the upload.
constexpr size_t kBigFile = 24u << 20;

// Runs of each case where the order of the connection's events decides, and the bound of a
// run that ends at once (yet perhaps on a busy machine).
constexpr int kRuns = 50;
constexpr seconds kFewSeconds{5};

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// The caller's side of a call: counts the polls, keeps the most progress reported in the first
// second and in all, and cancels from a chosen moment on.
struct Watch {
    steady_clock::time_point start = steady_clock::now();
    steady_clock::time_point cancelAt = steady_clock::time_point::max();
    std::optional<steady_clock::time_point> cancelled;
    int polls = 0;
    float firstSecond = 0;
    float highest = 0;

    static int Report(void* context, float progress) {
        auto* w = static_cast<Watch*>(context);
        ++w->polls;
        const auto now = steady_clock::now();
        if (now - w->start < seconds(1)) w->firstSecond = std::max(w->firstSecond, progress);
        w->highest = std::max(w->highest, progress);
        if (now < w->cancelAt) return 0;
        if (!w->cancelled) w->cancelled = now;
        return -128;
    }
    bridge::BridgeProgress Record() { return {&Report, this}; }
};

enum class Call { CE4Upload, VistaUpload, VistaList };

// Runs the call against the server at url; a Vista upload goes with the session of a login.
int RunCall(Call call, const std::wstring& url, const std::wstring& local, const WCTVSession& vistaSession,
            Watch& watch) {
    const bridge::BridgeProgress progress = watch.Record();
    switch (call) {
        case Call::CE4Upload: {
            WCTCE4Session session{};
            WCTCE4Service::CopyWide(session.user, 256, L"teacher");
            WCTCE4UploadedFile file;
            return WCTCE4Service::UploadFile(url, session, L"Bio/quorvel_last_upload.zip", local, true, file, progress);
        }
        case Call::VistaUpload: {
            CFSObject item;
            item.SetPOSIXPath(local);
            WCTVFileManagerItem result;
            return WCTVService::UploadFile(url, vistaSession, L"/resources/pkg/big.png", nullptr, item, false, true,
                                           result, progress);
        }
        case Call::VistaList: {
            WCTVLearningContext records[4];
            int count = 4;
            return WCTVService::ListInstitutions(url, records, count, progress);
        }
    }
    return 0;
}

struct Case {
    const char* name;
    Knob knob;
    Call call;
    bool cancel;
    int code;
};

class HostileServer : public ::testing::TestWithParam<Case> {
protected:
    HostileServer() : url(Wide(server.url())) {}

    std::wstring BigFile() {
        const std::string path = scratch / "big.zip";
        std::ofstream(path, std::ios::binary) << std::string(kBigFile, 'Z');
        return Wide(path);
    }

    FakeCourseServer server;
    std::wstring url;
    TestScratchFolder scratch;
    WCTVSession vistaSession{};
};

TEST_P(HostileServer, EndsInItsBoundAndAnswersCancel) {
    const Case& c = GetParam();
    ASSERT_EQ(WCTVService::Connect(url, {}), 1);
    ASSERT_EQ(WCTCE4Service::Connect(url, {}), 1);
    std::wstring local;
    if (c.call == Call::VistaUpload) {
        ASSERT_EQ(WCTVService::Login(url, L"glc-1", L"jo", L"secret", vistaSession, {}), 1);
    }
    if (c.call != Call::VistaList) local = BigFile();
    server.SetKnob(c.knob, minutes(5));

    Watch watch;
    const auto start = steady_clock::now();
    if (c.cancel) watch.cancelAt = start + kCancelAfter;
    const int code = RunCall(c.call, url, local, vistaSession, watch);
    const auto end = steady_clock::now();

    EXPECT_EQ(code, c.code);
    EXPECT_LT(end - start, kCallBound);
    if (c.cancel) {
        ASSERT_TRUE(watch.cancelled.has_value()) << "Cancel was never asked";
        EXPECT_LT(end - *watch.cancelled, kCancelBound);
    }
    // Asked all along, about every 0.1 s (counted generously).
    EXPECT_GE(watch.polls, static_cast<int>(duration_cast<milliseconds>(end - start).count() / 300));
}

const Case kCases[] = {
    {"StopsReadingDuringTheZipUploadCancelled", Knob::StopReading, Call::CE4Upload, true, 15},
    {"StopsReadingDuringTheZipUpload", Knob::StopReading, Call::CE4Upload, false, 6},
    {"StopsReadingDuringThePictureUploadCancelled", Knob::StopReading, Call::VistaUpload, true, 15},
    {"DropsConnectionRequestsCancelled", Knob::FullQueue, Call::VistaList, true, 15},
    {"DropsConnectionRequests", Knob::FullQueue, Call::VistaList, false, 5},
    {"AnswersSlowlyCancelled", Knob::SlowBody, Call::VistaList, true, 15},
    {"AnswersSlowly", Knob::SlowBody, Call::VistaList, false, 6},
    {"AnswersAByteASecond", Knob::DribbleBody, Call::VistaList, false, 6},
    {"AnswersNothingYet", Knob::Delay, Call::VistaList, false, 6},
    {"SendsLessThanItAnnounces", Knob::ShortBody, Call::VistaList, false, 4},
    {"SendsLessThanItAnnouncesAfterTheZip", Knob::ShortBody, Call::CE4Upload, false, 4},
};

INSTANTIATE_TEST_SUITE_P(Cases, HostileServer, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Nobody listens at the address: the server cannot be reached (5), not a failed request (4).
TEST(HostileAddress, NobodyListeningCannotBeReached) {
    FakeCourseServer server;
    const std::wstring url = Wide(server.url());
    ASSERT_EQ(WCTVService::Connect(url, {}), 1);
    int port;
    {
        LoopbackListener closed;
        port = closed.port;
    }
    Watch watch;
    WCTVLearningContext records[4];
    int count = 4;
    EXPECT_EQ(WCTVService::ListInstitutions(L"http://127.0.0.1:" + std::to_wstring(port), records, count,
                                            watch.Record()),
              5);
}

// A TLS handshake that stalls: the bridge gives up as on a connection not made (5), by its
// connect time-out, not as on a server that stopped taking the request (6), and sends nothing.
TEST(HostileAddress, AStalledHandshakeIsAConnectionNotMade) {
    FakeCourseServer server;
    const TestAuthority authority("Quorvel test authority");
    const auto issued = authority.Issue("IP:127.0.0.1");
    TlsFront front(issued.certificate, issued.key, server.port(), true);
    const std::wstring url = Wide(front.url());
    ASSERT_EQ(WCTVService::Connect(url, {}), 1);
    Watch watch;
    WCTVLearningContext records[2];
    int count = 2;
    EXPECT_EQ(WCTVService::ListInstitutions(url, records, count, watch.Record()), 5);
    EXPECT_LT(steady_clock::now() - watch.start, kCallBound);
    EXPECT_EQ(front.applicationBytes(), 0);
    EXPECT_TRUE(server.Requests().empty());
}

// A Cancel while a Vista upload waits on a slow answer ends it, and the closing logout to the
// same slow server still gives up after its 5 s.
TEST(HostileUpload, CancelDuringASlowAnswerThenTheLogoutsWait) {
    FakeCourseServer server;
    FakeVista v;
    FakeVista::Course course;
    course.lcID = 41;
    course.templates = {9001};
    v.courses.push_back(course);
    server.SetVista(v);
    TestScratchFolder scratch;
    const std::string questions = scratch / "pkg/X-WEBCT-VISTA-V0";
    std::filesystem::create_directories(questions);
    std::ofstream(questions + "/a.xml") << "<questestinterop><item title=\"A\"/></questestinterop>";

    struct Job : upload::CUploadJob {
        int GetStoredTargetCode() const override { return 12; }
        std::wstring GetDestinationServer() const override { return L""; }
        std::wstring GetDestinationCourseName() const override { return L""; }
        int64_t GetDestinationCourseLcID() const override { return 41; }
    } job;
    upload::CUploadContext context(&job);
    ASSERT_EQ(context.logoutWait, milliseconds(5000));
    struct Dialog : FakeTaskDialog {
        FakeCourseServer* server = nullptr;
        std::optional<steady_clock::time_point> slowFrom, cancelledAt;
        int CheckCancel() override {
            if (!slowFrom && line3 == L"Downloading course info.") {
                slowFrom = steady_clock::now();
                server->SetKnob(Knob::SlowBody, minutes(5));
            }
            if (slowFrom && !cancelled && steady_clock::now() - *slowFrom >= kCancelAfter) {
                cancelled = true;
                cancelledAt = steady_clock::now();
            }
            return FakeTaskDialog::CheckCancel();
        }
    } dialog;
    dialog.server = &server;
    VistaUploadAccount account;
    account.server = server.host();
    account.institutionGlcID = L"glc-1";
    account.userName = L"jo";
    account.password = L"secret";
    account.courseLcID = 41;
    EXPECT_EQ(RunVistaUpload(context, dialog, Wide(questions), false, account), 15);
    const auto end = steady_clock::now();
    ASSERT_TRUE(dialog.cancelledAt.has_value());
    // The template download ends at once; the logout waits at most its 5 s.
    EXPECT_LT(end - *dialog.cancelledAt, context.logoutWait + kCancelBound);
    EXPECT_EQ(server.Vista().logouts, 0);
}

// A server that reads the zip slowly but steadily for longer than the transfer time-out (8 KB
// every half second, through a small receive buffer) takes some bytes well within each time-out:
// the upload goes on and ends whole.
TEST(HostileUpload, ASlowButSteadyReaderKeepsTheUploadGoing) {
    FakeCourseServer::Options options;
    options.receiveBuffer = 8192;
    FakeCourseServer server(options);
    const std::wstring url = Wide(server.url());
    ASSERT_EQ(WCTCE4Service::Connect(url, {}), 1);
    // More than the system's buffers on both ends hold, so that the sender meets the pace.
    TestScratchFolder scratch;
    const std::string path = scratch / "slow.zip";
    const size_t size = 8u << 20;
    std::ofstream(path, std::ios::binary) << std::string(size, 'Z');
    server.SetReadPace({1u << 20, 8192, milliseconds(500), milliseconds(3500)});

    Watch watch;
    WCTCE4Session session{};
    WCTCE4Service::CopyWide(session.user, 256, L"teacher");
    WCTCE4UploadedFile file;
    EXPECT_EQ(WCTCE4Service::UploadFile(url, session, L"Bio/quorvel_last_upload.zip", Wide(path), true, file,
                                        watch.Record()),
              1);
    const auto uploads = server.RequestsTo("/webct/axis/services/FileManager");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].body.size(), size);
}

// A server that reads an upload slowly but steadily through the smallest receive buffer, for
// longer than the answer's time-out, is never timed out: the answer's wait starts once it has
// taken the last byte, and the progress follows what it took, not what the system buffered at
// once. One that stops reading is timed out by the transfer's time-out, before the answer's.
TEST(HostileUpload, ASteadyReaderFinishesAndOneThatStopsIsTimedOut) {
    struct Case {
        const char* what;
        Call call;
        size_t rate;  // bytes a second
        size_t size;  // about six seconds of reading
        bool stops;
    };
    const Case cases[] = {
        {"zip at 1,500 B/s", Call::CE4Upload, 1500, 9000, false},
        {"picture at 10,000 B/s", Call::VistaUpload, 10000, 60000, false},
        {"zip to a server that stops reading", Call::CE4Upload, 1500, 9000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeCourseServer::Options options;
        options.receiveBuffer = 1;  // the system's least
        FakeCourseServer server(options);
        const std::wstring url = Wide(server.url());
        ASSERT_EQ(WCTCE4Service::Connect(url, {}), 1);
        ASSERT_EQ(WCTVService::Connect(url, {}), 1);
        WCTVSession vistaSession{};
        if (c.call == Call::VistaUpload) {
            ASSERT_EQ(WCTVService::Login(url, L"glc-1", L"jo", L"secret", vistaSession, {}), 1);
        }
        TestScratchFolder scratch;
        const std::string path = scratch / "slow.bin";
        std::ofstream(path, std::ios::binary) << std::string(c.size, 'S');
        server.SetReadPace({0, c.rate / 10, milliseconds(100), minutes(1)});
        if (c.stops) server.SetKnob(Knob::StopReading);

        Watch watch;
        const int code = RunCall(c.call, url, Wide(path), vistaSession, watch);
        const auto took = steady_clock::now() - watch.start;
        if (c.stops) {
            EXPECT_EQ(code, 6);
            EXPECT_LT(took, milliseconds(3500));
            continue;
        }
        EXPECT_EQ(code, 1);
        EXPECT_LT(watch.firstSecond, 50.0f);
        EXPECT_GE(watch.highest, 90.0f);
        const auto uploads = server.RequestsTo("/webct/axis/services/FileManager");
        const auto files = server.Vista().files;
        if (c.call == Call::CE4Upload) {
            EXPECT_TRUE(uploads.size() == 1 && uploads[0].body == std::string(c.size, 'S'));
        } else {
            EXPECT_TRUE(files.size() == 1 && files[0].bytes == std::string(c.size, 'S'));
        }
    }
}

// A server in front of a course system that refuses an upload as soon as its head has come (401,
// 413) and then reads nothing more, or closes the connection: the upload ends with the server's
// own verdict, a failed request (4) whose message names its status and reason, not with the
// transfer time-out (6), whether the file fits the connection's buffers or not. The SOAP login,
// whose request always fits them, hears the refusal too: a transport failure (5), as the service
// reads any answer but its own.
TEST(HostileUpload, AnEarlyRefusalEndsTheUploadWithTheServersVerdict) {
    TestScratchFolder scratch;
    const std::string small = scratch / "small.zip", big = scratch / "big.zip";
    std::ofstream(small, std::ios::binary) << std::string(4096, 'Z');
    std::ofstream(big, std::ios::binary) << std::string(kBigFile, 'Z');
    for (const int status : {401, 413}) {
        for (const bool close : {false, true}) {
            for (const std::string* file : {&small, &big}) {
                SCOPED_TRACE(std::to_string(status) + (close ? ", then closes" : ", then reads nothing") +
                             (file == &big ? ", a file beyond the buffers" : ", a small file"));
                FakeCourseServer server;
                server.SetEarlyAnswer({status, close ? FakeCourseServer::End::Close : FakeCourseServer::End::Hold});
                ASSERT_EQ(WCTCE4Service::Connect(Wide(server.url()), {}), 1);
                std::string message;
                EXPECT_EQ(upload_test::UploadZip(server.url(), *file, message), 4) << message;
                EXPECT_NE(message.find(std::to_string(status) + (status == 401 ? " Unauthorized" : " Payload Too Large")),
                          std::string::npos)
                    << message;
            }
            css::Context() = css::CallContext();
            FakeCourseServer server;
            server.SetEarlyAnswer({status, close ? FakeCourseServer::End::Close : FakeCourseServer::End::Hold});
            css::Context().endpoint = server.url() + "/webct/axis/services/Context";
            css::Context().timeoutMs = 60000;
            EXPECT_FALSE(css::CallLogin("teacher", "secret", 0));
            ASSERT_TRUE(css::Context().lastResult);
            std::string message;
            EXPECT_EQ(WCTCE4Service::DecodeFault(&*css::Context().lastResult, message), 5) << message;
            css::Context() = css::CallContext();
        }
    }
}

// A server that reads a part of an upload (up to 64 KB), answers it with the upload record (200),
// at once or half a second later, and then reads nothing more: the file did not arrive whole, so
// whenever the answer comes the upload is no success but a failed request (4) naming the
// server's status, and it ends at once, as the server holds the connection open. The late answer
// comes once all the file is in the system's buffers, whatever the run: fewer runs show it.
TEST(HostileUpload, ASuccessBeforeTheWholeFileWentIsNone) {
    TestScratchFolder scratch;
    const std::string files[] = {scratch / "one.zip", scratch / "two.zip"};
    std::ofstream(files[0], std::ios::binary) << std::string(1u << 20, 'Z');
    std::ofstream(files[1], std::ios::binary) << std::string(2u << 20, 'Z');
    for (const milliseconds late : {milliseconds(0), milliseconds(500)}) {
        SCOPED_TRACE(late.count() ? "the answer half a second late" : "the answer at once");
        for (int run = 0; run < (late.count() ? kRuns / 5 : kRuns); ++run) {
            FakeCourseServer server;
            server.SetEarlyAnswer({200, FakeCourseServer::End::Hold, static_cast<size_t>(run % 5) * 16384, late});
            if (run == 0) {
                ASSERT_EQ(WCTCE4Service::Connect(Wide(server.url()), {}), 1);
            }
            const auto start = steady_clock::now();
            std::string message;
            const int code = upload_test::UploadZip(server.url(), files[run % 2], message);
            const auto took = steady_clock::now() - start;
            ASSERT_EQ(code, 4) << "run " << run << ": " << message;
            ASSERT_NE(message.find("200 OK"), std::string::npos) << "run " << run << ": " << message;
            ASSERT_LT(took, kFewSeconds) << "run " << run;
        }
    }
}

}  // namespace
