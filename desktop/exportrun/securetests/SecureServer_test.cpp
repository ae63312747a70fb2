// Both clients over TLS, against the stand-in behind a TLS front whose certificates come from an
// authority made for the test: libcurl (the SOAP login) trusts it through the call context's
// authority file, the Java bridge through a trust store the test makes. A good certificate logs
// in and uploads; an expired one, one of another authority and one made out to another host are
// refused before any byte of the login goes out, with a message that names the server and the
// reason; a Cancel ends a handshake that stalls at once.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "common/files/TestScratchFolder.h"
#include "desktop/exportrun/bridge/JavaAppLauncher.h"
#include "desktop/exportrun/testing/FakeCourseServer.h"
#include "desktop/exportrun/testing/TestCertificates.h"
#include "desktop/exportrun/testing/TlsFront.h"
#include "desktop/exportrun/upload/ContextServiceService.h"
#include "desktop/exportrun/upload/WCTCE4Service.h"
#include "desktop/exportrun/upload/WCTVService.h"
#include "desktop/exportrun/upload/upload_test_util.h"
#include "platform/base/wait_test_util.h"

namespace {

using namespace std::chrono;
namespace css = ContextServiceService;

// Connections are made within a minute in this program: room for the first handshake of a cold
// VM on a busy machine. That a stalled handshake ends by the connect time-out shows where the
// time-outs are short (the hostile server tests).
constexpr milliseconds kConnectTimeout = kTestWait;
// A server must take some bytes of an upload every 5 s: short, so that a slow reader shows it,
// yet room for a cold VM's first upload on a busy machine.
constexpr seconds kTransferTimeout{5};
// The answer must come within 5 s of the server taking the request's last byte.
constexpr seconds kReadTimeout{5};

// The folder of the authority's certificate and of the Java trust store. The VM reads where the
// store is as it starts (once a process); the store itself is read at the first secure
// connection, so it is written then.
struct TrustFolder {
    std::string path;
    TrustFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-trust-XXXXXX").string();
        if (mkdtemp(pattern.data())) path = pattern;
        const char* before = getenv("JAVA_TOOL_OPTIONS");
        const std::string options = std::string(before ? before : "") + " -Djavax.net.ssl.trustStore=" + path +
                                    "/trust.p12 -Djavax.net.ssl.trustStoreType=PKCS12"
                                    " -Djavax.net.ssl.trustStorePassword=quorvel -Dquorvel.bridge.connectTimeoutMs=" +
                                    std::to_string(milliseconds(kConnectTimeout).count()) +
                                    " -Dquorvel.bridge.transferTimeoutMs=" +
                                    std::to_string(milliseconds(kTransferTimeout).count()) +
                                    " -Dquorvel.bridge.readTimeoutMs=" +
                                    std::to_string(milliseconds(kReadTimeout).count());
        setenv("JAVA_TOOL_OPTIONS", options.c_str(), 1);
    }
    ~TrustFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    std::string authorityFile() const { return path + "/authority.pem"; }
};
TrustFolder gTrust;

// The test's authority, its certificate in the folder and in the Java trust store.
const TestAuthority& Authority() {
    static const TestAuthority* authority = [] {
        auto* made = new TestAuthority("Quorvel test authority");
        std::ofstream(gTrust.authorityFile()) << made->certificate();
        const std::string command = "keytool -importcert -noprompt -alias authority -file '" + gTrust.authorityFile() +
                                    "' -keystore '" + gTrust.path + "/trust.p12' -storetype PKCS12"
                                    " -storepass quorvel >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) ADD_FAILURE() << "keytool could not make the trust store";
        return made;
    }();
    return *authority;
}

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// A Vista server's one institution, where the sign-ins go.
FakeVista OneInstitution() {
    FakeVista vista;
    vista.institutions = {{"glc-1", "First College"}};
    return vista;
}

// The CE4 bridge's upload of the file as the course's zip, in a session of "teacher".
int UploadZip(const std::wstring& url, const std::string& path, const bridge::BridgeProgress& progress = {}) {
    WCTCE4Session session{};
    WCTCE4Service::CopyWide(session.user, 256, L"teacher");
    WCTCE4UploadedFile file;
    return WCTCE4Service::UploadFile(url, session, L"Bio/quorvel_last_upload.zip", Wide(path), true, file, progress);
}

// The caller's side of a call: cancels from a chosen moment on.
struct Watch {
    steady_clock::time_point cancelAt = steady_clock::time_point::max();
    std::optional<steady_clock::time_point> cancelled;

    static int Report(void* context, float) {
        auto* w = static_cast<Watch*>(context);
        const auto now = steady_clock::now();
        if (now < w->cancelAt) return 0;
        if (!w->cancelled) w->cancelled = now;
        return -128;
    }
    bridge::BridgeProgress Record() { return {&Report, this}; }
};

class SecureServer : public ::testing::Test {
protected:
    SecureServer() {
        Authority();
        css::Context() = css::CallContext();
        css::Context().caFile = gTrust.authorityFile();
        css::Context().timeoutMs = kTestWaitMs;
        server.SetVista(OneInstitution());
    }
    ~SecureServer() override { css::Context() = css::CallContext(); }

    FakeCourseServer server;
    TestScratchFolder scratch;
};

TEST_F(SecureServer, AGoodCertificateLogsInAndUploads) {
    const auto issued = Authority().Issue("IP:127.0.0.1");
    TlsFront front(issued.certificate, issued.key, server.port());
    const std::wstring url = Wide(front.url());
    const std::string picture = scratch / "a.png";
    std::ofstream(picture) << "picture bytes";

    // CE4: the login over libcurl, the file over the Java bridge.
    ASSERT_EQ(WCTCE4Service::Connect(url, {}), 1);
    WCTCE4Session session{};
    ASSERT_EQ(WCTCE4Service::Login(url, L"teacher", L"secret", 0, session, {}), 1);
    WCTCE4UploadedFile file;
    EXPECT_EQ(WCTCE4Service::UploadFile(url, session, L"Bio/a.png", Wide(picture), true, file, {}), 1);
    // Vista: the login and the picture over the Java bridge.
    ASSERT_EQ(WCTVService::Connect(url, {}), 1);
    WCTVSession vista{};
    ASSERT_EQ(WCTVService::Login(url, L"glc-1", L"jo", L"secret", vista, {}), 1);
    CFSObject item;
    item.SetPOSIXPath(Wide(picture));
    WCTVFileManagerItem uploaded;
    EXPECT_EQ(WCTVService::UploadFile(url, vista, L"/resources/a.png", nullptr, item, false, true, uploaded, {}), 1);

    EXPECT_EQ(server.RequestsTo("/webct/axis/services/FileManager").size(), 1u);
    ASSERT_EQ(server.Vista().files.size(), 1u);
    EXPECT_EQ(server.Vista().files[0].bytes, "picture bytes");
    EXPECT_GT(front.applicationBytes(), 0);
}

// A server that reads an upload slowly but steadily over TLS (8 KB every half second through
// small buffers, for longer than the transfer time-out) takes some bytes within each time-out:
// the upload goes on and ends whole. A Cancel while it creeps is answered within a second.
TEST_F(SecureServer, ASlowButSteadyReaderKeepsTheUploadGoing) {
    FakeCourseServer::Options options;
    options.receiveBuffer = 8192;
    FakeCourseServer slow(options);
    const auto issued = Authority().Issue("IP:127.0.0.1");
    TlsFront front(issued.certificate, issued.key, slow.port());
    front.SetBuffers(8192);
    const std::wstring url = Wide(front.url());
    ASSERT_EQ(WCTCE4Service::Connect(url, {}), 1);
    // More than the system's buffers hold, so that the sender meets the pace.
    const std::string path = scratch / "slow.zip";
    const size_t size = 8u << 20;
    std::ofstream(path, std::ios::binary) << std::string(size, 'Z');
    slow.SetReadPace({1u << 20, 8192, milliseconds(500), kTransferTimeout + seconds(3)});
    EXPECT_EQ(UploadZip(url, path), 1);
    const auto uploads = slow.RequestsTo("/webct/axis/services/FileManager");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].body.size(), size);

    slow.SetReadPace({1u << 20, 8192, milliseconds(500), milliseconds(20000)});
    Watch watch;
    watch.cancelAt = steady_clock::now() + seconds(3);
    EXPECT_EQ(UploadZip(url, path, watch.Record()), 15);
    ASSERT_TRUE(watch.cancelled);
    EXPECT_LT(steady_clock::now() - *watch.cancelled, seconds(1));
}

// A server that reads a whole upload at a steady 10,000 B/s, through small buffers on the way,
// for longer than the answer's time-out: the answer's wait starts once the server has taken the
// last byte, so both bridges' uploads end whole.
TEST_F(SecureServer, ASteadyReaderIsNeverTimedOut) {
    FakeCourseServer::Options options;
    options.receiveBuffer = 4096;
    FakeCourseServer slow(options);
    slow.SetVista(OneInstitution());
    const auto issued = Authority().Issue("IP:127.0.0.1");
    TlsFront front(issued.certificate, issued.key, slow.port());
    front.SetBuffers(1);
    const std::wstring url = Wide(front.url());
    const size_t size = 80000;  // eight seconds of reading
    const std::string path = scratch / "steady.png";
    std::ofstream(path, std::ios::binary) << std::string(size, 'S');
    ASSERT_EQ(WCTCE4Service::Connect(url, {}), 1);
    ASSERT_EQ(WCTVService::Connect(url, {}), 1);
    WCTVSession vista{};
    ASSERT_EQ(WCTVService::Login(url, L"glc-1", L"jo", L"secret", vista, {}), 1);
    slow.SetReadPace({0, 1000, milliseconds(100), minutes(1)});

    EXPECT_EQ(UploadZip(url, path), 1);
    const auto uploads = slow.RequestsTo("/webct/axis/services/FileManager");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].body, std::string(size, 'S'));

    CFSObject item;
    item.SetPOSIXPath(Wide(path));
    WCTVFileManagerItem uploaded;
    EXPECT_EQ(WCTVService::UploadFile(url, vista, L"/resources/steady.png", nullptr, item, false, true, uploaded, {}), 1);
    ASSERT_EQ(slow.Vista().files.size(), 1u);
    EXPECT_EQ(slow.Vista().files[0].bytes, std::string(size, 'S'));
}

TEST_F(SecureServer, AnUntrustworthyCertificateIsRefusedBeforeTheLogin) {
    const TestAuthority stranger("Someone else");
    struct Case {
        const char* what;
        TestAuthority::Issued issued;
        const char* curlReason;  // as each client names it
        const char* javaReason;
    } cases[] = {
        {"expired", Authority().Issue("IP:127.0.0.1", hours(-48), hours(-24)), "expired", "has expired"},
        {"of another authority", stranger.Issue("IP:127.0.0.1"), "issuer", "not signed by a trusted authority"},
        {"made out to another host", Authority().Issue("DNS:course.example"), "subject name", "another host"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TlsFront front(c.issued.certificate, c.issued.key, server.port());

        css::Context().endpoint = front.url() + "/webct/axis/services/Context";
        EXPECT_FALSE(css::CallLogin("teacher", "secret", 0));
        ASSERT_TRUE(css::Context().lastResult);
        int32_t fault = 0;
        bridge::GetDictInt32(*css::Context().lastResult, "/FaultCode", fault);
        EXPECT_EQ(fault, css::kFaultTransport);
        const std::string soapMessage = css::Context().lastResult->Find("/FaultString")->AsUTF8();
        EXPECT_NE(soapMessage.find("127.0.0.1"), std::string::npos) << soapMessage;
        EXPECT_NE(soapMessage.find(c.curlReason), std::string::npos) << soapMessage;

        const std::wstring url = Wide(front.url());
        ASSERT_EQ(WCTVService::Connect(url, {}), 1);
        WCTVSession session{};
        EXPECT_EQ(WCTVService::Login(url, L"glc-1", L"jo", L"secret", session, {}), 5);
        // The Java side's message, as the bridge hands it over.
        std::optional<bridge::BridgeValue> result, javaFault;
        EXPECT_EQ(bridge::JavaAppLauncher::CallMain("net_quarnhaven_wctv", {front.url(), "101", "0", "glc-1", "jo", "secret"},
                                                    {}, &result, &javaFault),
                  bridge::kBridgeFault);
        ASSERT_TRUE(javaFault);
        const std::string javaMessage = javaFault->Find("/FaultString")->AsUTF8();
        EXPECT_NE(javaMessage.find("127.0.0.1"), std::string::npos) << javaMessage;
        EXPECT_NE(javaMessage.find(c.javaReason), std::string::npos) << javaMessage;

        // libcurl checks the host name once the handshake is over; either way nothing went out.
        EXPECT_GE(front.connections(), 3);
        EXPECT_EQ(front.applicationBytes(), 0);
        EXPECT_TRUE(server.Requests().empty());
    }
}

TEST_F(SecureServer, AStalledHandshakeAnswersCancelAtOnce) {
    const auto issued = Authority().Issue("IP:127.0.0.1");
    TlsFront front(issued.certificate, issued.key, server.port(), true);
    const std::wstring url = Wide(front.url());
    ASSERT_EQ(WCTVService::Connect(url, {}), 1);

    // SOAP login, then the Java bridge: each cancelled while the handshake hangs, long before
    // either's connect time-out.
    for (int client = 0; client < 2; ++client) {
        SCOPED_TRACE(client == 0 ? "libcurl" : "Java");
        Watch watch;
        watch.cancelAt = steady_clock::now() + milliseconds(500);
        int code;
        if (client == 0) {
            css::Context().endpoint = front.url() + "/webct/axis/services/Context";
            css::Context().progress = watch.Record();
            EXPECT_FALSE(css::CallLogin("teacher", "secret", 0));
            code = css::Context().status;
            css::Context().progress = {};
        } else {
            WCTVLearningContext records[2];
            int count = 2;
            code = WCTVService::ListInstitutions(url, records, count, watch.Record());
        }
        const auto end = steady_clock::now();
        EXPECT_EQ(code, 15);
        ASSERT_TRUE(watch.cancelled.has_value());
        EXPECT_LT(end - *watch.cancelled, seconds(1));
    }
    EXPECT_EQ(front.applicationBytes(), 0);
}

// An answer the server ends with a close_notify in its middle (in the head, the body, a chunk)
// is cut short for both clients: a failed request (4), wherever it ends.
TEST_F(SecureServer, AnAnswerEndedMidwayIsCutForBothClients) {
    const auto issued = Authority().Issue("IP:127.0.0.1");
    TlsFront front(issued.certificate, issued.key, server.port());
    const std::wstring url = Wide(front.url());
    ASSERT_EQ(WCTVService::Connect(url, {}), 1);
    using S = const std::string&;
    const std::pair<const char*, FakeCourseServer::Framing> cuts[] = {
        {"in the head", [](int, S) { return std::string("HTTP/1.1 200 OK\r\nContent-Le"); }},
        {"in the body",
         [](int, S b) { return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(b.size()) + "\r\n\r\n" + b.substr(0, 9); }},
        {"in a chunk", [](int, S b) { return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100\r\n" + b.substr(0, 9); }},
    };
    for (const auto& [where, frame] : cuts) {
        SCOPED_TRACE(where);
        server.SetFraming(frame, {{}, true});
        WCTVLearningContext records[4];
        int count = 4;
        EXPECT_EQ(WCTVService::ListInstitutions(url, records, count, {}), 4);
        css::Context().endpoint = front.url() + "/webct/axis/services/Context";
        EXPECT_FALSE(css::CallLogin("teacher", "secret", 0));
        ASSERT_TRUE(css::Context().lastResult);
        std::string message;
        EXPECT_EQ(WCTCE4Service::DecodeFault(&*css::Context().lastResult, message), 4) << message;
    }
}

// Over TLS as over a plain connection, a server that refuses an upload as soon as its head has
// come (401, 413), and then reads nothing more or closes, ends it with its own verdict: a failed
// request (4) naming status and reason, not the transfer time-out (6), whether the file fits the
// connection's buffers or not. The front passes the answer on although the server behind reads
// nothing, as a server that refuses over TLS itself would send it.
TEST_F(SecureServer, AnEarlyRefusalEndsTheUploadWithTheServersVerdict) {
    const auto issued = Authority().Issue("IP:127.0.0.1");
    const std::string small = scratch / "small.zip", big = scratch / "big.zip";
    std::ofstream(small, std::ios::binary) << std::string(4096, 'Z');
    std::ofstream(big, std::ios::binary) << std::string(24u << 20, 'Z');
    for (const int status : {401, 413}) {
        for (const bool close : {false, true}) {
            for (const std::string* file : {&small, &big}) {
                SCOPED_TRACE(std::to_string(status) + (close ? ", then closes" : ", then reads nothing") +
                             (file == &big ? ", a file beyond the buffers" : ", a small file"));
                FakeCourseServer refusing;
                refusing.SetEarlyAnswer({status, close ? FakeCourseServer::End::Close : FakeCourseServer::End::Hold});
                TlsFront front(issued.certificate, issued.key, refusing.port());
                ASSERT_EQ(WCTCE4Service::Connect(Wide(front.url()), {}), 1);
                std::string message;
                EXPECT_EQ(upload_test::UploadZip(front.url(), *file, message), 4) << message;
                EXPECT_NE(message.find(std::to_string(status) + (status == 401 ? " Unauthorized" : " Payload Too Large")),
                          std::string::npos)
                    << message;
            }
        }
    }
}

// Runs of each case where the order of the connection's events decides.
constexpr int kRuns = 50;

// A server that refuses an upload at once over TLS (401, 413, 500, 301) and then closes or resets
// the connection, or resets it once a part of the file has come, ends the upload at once: a
// failed request (4), never the transfer time-out (6). The file goes beyond what the connection
// holds, so that the end comes while it goes out, and the server's system holds its last record
// a moment, so that the end may take the answer with it and the reading fail while the sending
// is under way: the two never wait for each other.
TEST_F(SecureServer, AnEarlyRefusalThenACloseOrAResetEndsTheUploadAtOnce) {
    using End = FakeCourseServer::End;
    const auto issued = Authority().Issue("IP:127.0.0.1");
    const std::string big = scratch / "big.zip";
    std::ofstream(big, std::ios::binary) << std::string(8u << 20, 'Z');
    const struct {
        const char* what;
        End end;
        size_t after;
        bool cutShort;
    } ends[] = {{"closes", End::Close, 0, false},
                {"resets", End::Reset, 0, false},
                {"resets mid-file", End::Reset, 1u << 20, false},
                {"resets with its answer cut short", End::Reset, 0, true}};
    const int statuses[] = {401, 413, 500, 301};
    for (const auto& end : ends) {
        SCOPED_TRACE(std::string("then ") + end.what);
        FakeCourseServer refusing;
        TlsFront front(issued.certificate, issued.key, refusing.port());
        front.SetBuffers(65536);
        front.SetReset(end.end == End::Reset);
        front.SetDelayedSends(true);
        ASSERT_EQ(WCTCE4Service::Connect(Wide(front.url()), {}), 1);
        for (int run = 0; run < kRuns; ++run) {
            refusing.SetEarlyAnswer({statuses[run % 4], end.end, end.after, milliseconds(0), end.cutShort});
            const auto start = steady_clock::now();
            std::string message;
            const int code = upload_test::UploadZip(front.url(), big, message);
            ASSERT_EQ(code, 4) << "run " << run << ": " << message;
            ASSERT_LT(steady_clock::now() - start, kTransferTimeout) << "run " << run;
        }
    }
}

// The server resets the connection while its answer comes over TLS: every bridge command ends
// at once as a failed request (4), not by the answer's time-out (6).
TEST_F(SecureServer, AResetDuringTheAnswerEndsTheCommandAtOnce) {
    FakeCourseServer::Options options;
    options.maxConnections = 4 * kRuns;
    FakeCourseServer resetting(options);
    resetting.SetVista(OneInstitution());
    const auto issued = Authority().Issue("IP:127.0.0.1");
    TlsFront front(issued.certificate, issued.key, resetting.port());
    const std::wstring url = Wide(front.url());
    const std::string picture = scratch / "a.png";
    std::ofstream(picture, std::ios::binary) << std::string(100000, 'P');
    ASSERT_EQ(WCTCE4Service::Connect(url, {}), 1);
    ASSERT_EQ(WCTVService::Connect(url, {}), 1);
    WCTVSession vista{};
    ASSERT_EQ(WCTVService::Login(url, L"glc-1", L"jo", L"secret", vista, {}), 1);
    // Half the answer, then the reset.
    resetting.SetFraming(
        [](int status, const std::string& body) {
            return "HTTP/1.1 " + std::to_string(status) + " OK\r\nContent-Length: " + std::to_string(body.size()) +
                   "\r\n\r\n" + body.substr(0, body.size() / 2);
        },
        {{}, false, true});
    front.SetReset(true);
    CFSObject item;
    item.SetPOSIXPath(Wide(picture));
    const std::pair<const char*, std::function<int()>> commands[] = {
        {"the Vista sign-in",
         [&] {
             WCTVSession session{};
             return WCTVService::Login(url, L"glc-1", L"jo", L"secret", session, {});
         }},
        {"the Vista file upload",
         [&] {
             WCTVFileManagerItem uploaded;
             return WCTVService::UploadFile(url, vista, L"/resources/a.png", nullptr, item, false, true, uploaded, {});
         }},
        {"the CE4 file upload", [&] { return UploadZip(url, picture); }},
    };
    for (const auto& [what, command] : commands) {
        SCOPED_TRACE(what);
        for (int run = 0; run < kRuns; ++run) {
            const auto start = steady_clock::now();
            ASSERT_EQ(command(), 4) << "run " << run;
            ASSERT_LT(steady_clock::now() - start, kReadTimeout) << "run " << run;
        }
    }
}

// An answer without a length ends with the connection; over TLS only the server's close_notify
// ends it as the server's. A connection that merely stops (the front closes it without the TLS
// close) is a cut answer for both clients, a failed request (4), even where the whole body had
// come; with the close_notify the same answer is read (and half of it is no answer either can
// read).
TEST_F(SecureServer, AnAnswerWithoutLengthEndedWithoutTheTlsCloseIsCut) {
    const auto issued = Authority().Issue("IP:127.0.0.1");
    using S = const std::string&;
    const std::pair<const char*, FakeCourseServer::Framing> ends[] = {
        {"the whole body", [](int s, S b) { return "HTTP/1.1 " + std::to_string(s) + " OK\r\nConnection: close\r\n\r\n" + b; }},
        {"the body and blanks", [](int s, S b) { return "HTTP/1.1 " + std::to_string(s) + " OK\r\n\r\n" + b + "\n\n  "; }},
        {"half the body", [](int s, S b) { return "HTTP/1.1 " + std::to_string(s) + " OK\r\n\r\n" + b.substr(0, b.size() / 2); }},
    };
    for (const bool closeNotify : {true, false}) {
        for (const auto& [what, frame] : ends) {
            // Read (1); with half the body, no answer the service can read (9); cut (4).
            const int code = !closeNotify ? 4 : std::string(what) != "half the body" ? 1 : 9;
            SCOPED_TRACE(std::string(what) + (closeNotify ? ", with the TLS close" : ", without the TLS close"));
            server.SetFraming(frame, {{}, true});
            TlsFront front(issued.certificate, issued.key, server.port());
            front.SetCloseNotify(closeNotify);
            const std::wstring url = Wide(front.url());
            ASSERT_EQ(WCTVService::Connect(url, {}), 1);
            WCTVLearningContext records[4];
            int count = 4;
            EXPECT_EQ(WCTVService::ListInstitutions(url, records, count, {}), code);
            css::Context().endpoint = front.url() + "/webct/axis/services/Context";
            const auto session = css::CallLogin("teacher", "secret", 0);
            std::string message;
            const int soap = session ? 1 : WCTCE4Service::DecodeFault(&*css::Context().lastResult, message);
            EXPECT_EQ(soap, code) << message;
        }
    }
}

}  // namespace
