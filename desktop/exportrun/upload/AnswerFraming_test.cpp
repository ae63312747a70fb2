// Answers framed every way a server might, read through the real clients against the stand-in:
// the Java bridge's exchange (the Vista institution list) and the SOAP client (the CE4 login).
// Good framings are read; bad ones are refused at once with the reader's code, although the
// stand-in holds the connection open behind them (a reader that waited would end by its
// time-out instead, with another code); answers the connection ends early are cut, wherever
// they end. Each comes whole and in pieces, and both clients give one verdict.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "desktop/exportrun/testing/FakeCourseServer.h"
#include "desktop/exportrun/upload/ContextServiceService.h"
#include "desktop/exportrun/upload/WCTCE4Service.h"
#include "desktop/exportrun/upload/WCTVService.h"
#include "platform/base/wait_test_util.h"

namespace {

namespace css = ContextServiceService;

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::string Status(int status) { return "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error") + "\r\n"; }

std::string Length(size_t n) { return "Content-Length: " + std::to_string(n) + "\r\n"; }

std::string Hex(size_t n) {
    char text[20];
    std::snprintf(text, sizeof text, "%zx", n);
    return text;
}

// The body in two chunks, the first with an extension.
std::string Chunks(const std::string& body) {
    const size_t half = body.size() / 2;
    return Hex(half) + ";note=1\r\n" + body.substr(0, half) + "\r\n" + Hex(body.size() - half) + "\r\n" +
           body.substr(half) + "\r\n0\r\n\r\n";
}

// The codes: read (1), cut short (4, a failed request), refused (9, the answer cannot be read).
enum Code { kRead = 1, kCut = 4, kRefused = 9 };

struct Framing {
    const char* what;
    FakeCourseServer::Framing frame;
    int code;
    bool close = false;  // the connection ends behind the bytes
};

// A head of exactly total bytes, its final empty line counted, and the body behind it.
std::string Head(int status, const std::string& body, size_t total) {
    const std::string start = Status(status) + Length(body.size()) + "X-Pad: ";
    return start + std::string(total - start.size() - 4, 'p') + "\r\n\r\n" + body;
}

// The body in chunks and trailer lines of lineBytes each, line end included.
std::string Trailered(int status, const std::string& body, int lines, size_t lineBytes) {
    std::string out = Status(status) + "Transfer-Encoding: chunked\r\n\r\n" + Chunks(body);
    out.resize(out.size() - 2);
    for (int i = 0; i < lines; ++i) out += "X:" + std::string(lineBytes - 4, 't') + "\r\n";
    return out + "\r\n";
}

// The framings both clients meet: the plain answer's status and body, framed.
std::vector<Framing> Framings() {
    using S = const std::string&;
    std::vector<Framing> cases = {
        {"a coding named in another case",
         [](int s, S b) { return Status(s) + "Transfer-Encoding: Chunked\r\n\r\n" + Chunks(b); }, kRead},
        {"100 Continue before the answer",
         [](int s, S b) { return "HTTP/1.1 100 Continue\r\n\r\n" + Status(s) + Length(b.size()) + "\r\n" + b; }, kRead},
        {"one length twice, names in any case",
         [](int s, S b) { return Status(s) + Length(b.size()) + "CONTENT-length: " + std::to_string(b.size()) + "\r\n\r\n" + b; },
         kRead},
        {"lengths that disagree, the right one last",
         [](int s, S b) { return Status(s) + Length(b.size() + 7) + Length(b.size()) + "\r\n" + b; }, kRefused},
        {"a length and a coding", [](int s, S b) {
             return Status(s) + Length(b.size()) + "Transfer-Encoding: chunked\r\n\r\n" + Chunks(b);
         }, kRefused},
        {"a coding besides chunked",
         [](int s, S b) { return Status(s) + "Transfer-Encoding: gzip, chunked\r\n\r\n" + Chunks(b); }, kRefused},
        {"a status of four digits", [](int, S b) { return "HTTP/1.1 2000 OK\r\n" + Length(b.size()) + "\r\n" + b; }, kRefused},
        {"a status with a letter", [](int, S b) { return "HTTP/1.1 200x OK\r\n" + Length(b.size()) + "\r\n" + b; }, kRefused},
        {"another version", [](int, S b) { return "HTTP/2 200 OK\r\n" + Length(b.size()) + "\r\n" + b; }, kRefused},
        {"a version in small letters", [](int, S b) { return "http/1.1 200 OK\r\n" + Length(b.size()) + "\r\n" + b; }, kRefused},
        {"a flood of carriage returns", [](int s, S) { return Status(s) + std::string(1 << 20, '\r'); }, kRefused},
        {"a flood of interim answers", [](int, S) {
             std::string flood;
             for (int i = 0; i < 20000; ++i) flood += "HTTP/1.1 100 Continue\r\n\r\n";
             return flood;
         }, kRefused},
        // Legal framings the readers once refused: long header lines (one set of caps on both
        // readers), no reason phrase, and folded header lines, which are joined with a blank.
        {"a header line of 9,000 bytes",
         [](int s, S b) { return Status(s) + "X-Note: " + std::string(9000, 'n') + "\r\n" + Length(b.size()) + "\r\n" + b; },
         kRead},
        {"a header line of 30,000 bytes",
         [](int s, S b) { return Status(s) + "Set-Cookie: c=" + std::string(30000, 'c') + "\r\n" + Length(b.size()) + "\r\n" + b; },
         kRead},
        {"heads beyond their cap",
         [](int s, S b) { return Status(s) + "X-Note: " + std::string(70000, 'n') + "\r\n" + Length(b.size()) + "\r\n" + b; },
         kRefused},
        {"no reason phrase",
         [](int s, S b) { return "HTTP/1.1 " + std::to_string(s) + "\r\n" + Length(b.size()) + "\r\n" + b; }, kRead},
        {"an empty reason phrase",
         [](int s, S b) { return "HTTP/1.1 " + std::to_string(s) + " \r\n" + Length(b.size()) + "\r\n" + b; }, kRead},
        {"folded header lines",
         [](int s, S b) { return Status(s) + "X-Note: a\r\n b\r\n\tc\r\n" + Length(b.size()) + "\r\n" + b; },
         kRead},
        {"a fold before any header",
         [](int s, S b) { return Status(s) + " X-Note: a\r\n" + Length(b.size()) + "\r\n" + b; }, kRefused},
        // Behind the last chunk comes the trailer; it is judged the same however it arrives.
        {"a trailer", [](int s, S b) { return Status(s) + "Transfer-Encoding: chunked\r\n\r\n" + Chunks(b).substr(0, Chunks(b).size() - 2) + "X-T: 1\r\n\r\n"; },
         kRead},
        {"a bare line feed behind the last chunk",
         [](int s, S b) { return Status(s) + "Transfer-Encoding: chunked\r\n\r\n" + Chunks(b).substr(0, Chunks(b).size() - 2) + "\nBAD"; },
         kRefused},
        {"a flood of chunk extensions", [](int s, S) {
             std::string flood = Status(s) + "Transfer-Encoding: chunked\r\n\r\n";
             for (int i = 0; i < 200; ++i) flood += "1;e=" + std::string(4000, 'e') + "\r\nx\r\n";
             return flood;
         }, kRefused},
        // Framing headers folded: read as the lines joined, however they come.
        {"a folded length",
         [](int s, S b) { return Status(s) + "Content-Length:\r\n " + std::to_string(b.size()) + "\r\n\r\n" + b; },
         kRead},
        {"a folded length, bytes behind the body",
         [](int s, S b) { return Status(s) + "Content-Length:\r\n\t" + std::to_string(b.size()) + "\r\n\r\n" + b + "XYZ"; },
         kRead},
        {"a folded length that disagrees",
         [](int s, S b) { return Status(s) + Length(b.size()) + "Content-Length:\r\n 1\r\n\r\n" + b; }, kRefused},
        {"a folded coding",
         [](int s, S b) { return Status(s) + "Transfer-Encoding:\r\n chunked\r\n\r\n" + Chunks(b); }, kRead},
        {"a folded coding beside a length", [](int s, S b) {
             return Status(s) + Length(b.size()) + "Transfer-Encoding:\r\n chunked\r\n\r\n" + b;
         }, kRefused},
        {"a later minor version", [](int, S b) { return "HTTP/1.6 200 OK\r\n" + Length(b.size()) + "\r\n" + b; }, kRead},
        {"a header line starting with NUL",
         [](int s, S b) { return Status(s) + std::string(1, '\0') + "X: 1\r\n" + Length(b.size()) + "\r\n" + b; },
         kRefused},
        // The caps, their final empty lines counted alike.
        {"a head of 65,536 bytes", [](int s, S b) { return Head(s, b, 65536); }, kRead},
        {"a head of 65,537 bytes", [](int s, S b) { return Head(s, b, 65537); }, kRefused},
        {"a head of 65,538 bytes", [](int s, S b) { return Head(s, b, 65538); }, kRefused},
        {"a trailer line of 4,094 bytes", [](int s, S b) { return Trailered(s, b, 1, 4096); }, kRefused},
        {"130 trailer lines", [](int s, S b) { return Trailered(s, b, 130, 31); }, kRead},
        {"136 trailer lines", [](int s, S b) { return Trailered(s, b, 136, 31); }, kRefused},
        {"900 trailer lines", [](int s, S b) { return Trailered(s, b, 900, 8); }, kRefused},
        // Cut short wherever: in the head, the body, a chunk or the trailer.
        {"cut in the head", [](int s, S b) { return (Status(s) + Length(b.size())).substr(0, 30); }, kCut, true},
        {"cut in the body", [](int s, S b) { return Status(s) + Length(b.size()) + "\r\n" + b.substr(0, 9); }, kCut, true},
        {"an identity body shorter than its length", [](int s, S b) {
             return Status(s) + "Transfer-Encoding: identity\r\n" + Length(b.size() + 5) + "\r\n" + b;
         }, kCut, true},
        {"cut in a chunk",
         [](int s, S b) { return Status(s) + "Transfer-Encoding: chunked\r\n\r\n" + Chunks(b).substr(0, 40); }, kCut, true},
        {"cut in the trailer", [](int s, S b) { return Trailered(s, b, 2, 20).substr(0, Trailered(s, b, 2, 20).size() - 3); },
         kCut, true},
        {"nothing at all", [](int, S) { return std::string(); }, kCut, true},
        {"no length: the body ends with the connection",
         [](int s, S b) { return Status(s) + "Connection: close\r\n\r\n" + b; }, kRead, true},
    };
    return cases;
}

// The framing through both readers; the codes of the Java bridge and of the SOAP client.
std::pair<int, int> ReadBoth(const Framing& f, const FakeCourseServer::Delivery& delivery) {
    int java = 0, soap = 0;
    std::string message;
    {
        FakeCourseServer server;
        FakeVista vista;
        vista.institutions = {{"glc-1", "First College"}, {"glc-2", "Second College"}};
        server.SetVista(vista);
        server.SetFraming(f.frame, delivery);
        const std::wstring url = Wide(server.url());
        EXPECT_EQ(WCTVService::Connect(url, {}), 1);
        WCTVLearningContext records[4];
        int count = 4;
        java = WCTVService::ListInstitutions(url, records, count, {});
        EXPECT_EQ(count, f.code == kRead ? 2 : 0);
    }
    {
        FakeCourseServer server;
        server.SetFraming(f.frame, delivery);
        css::Context() = css::CallContext();
        css::Context().endpoint = server.url() + "/webct/axis/services/Context";
        css::Context().timeoutMs = kTestWaitMs;
        const auto session = css::CallLogin("teacher", "secret", 0);
        soap = session ? 1 : WCTCE4Service::DecodeFault(&*css::Context().lastResult, message);
        css::Context() = css::CallContext();
    }
    return {java, soap};
}

// Each framing through both readers, whole and in pieces: the same answer is read by both, cut
// for both or refused by both, with the same code, never by a time-out.
TEST(AnswerFraming, BothClientsReadGoodFramingsAndRefuseTheRestAlike) {
    for (const Framing& f : Framings()) {
        // The pieces: the first byte alone, then cuts in the heads, bodies and chunks of the
        // answers the stand-in makes.
        for (const std::vector<size_t>& cuts : {std::vector<size_t>{}, std::vector<size_t>{1, 20, 100, 150, 300, 65535}}) {
            SCOPED_TRACE(std::string(f.what) + (cuts.empty() ? "" : ", in pieces"));
            const auto [java, soap] = ReadBoth(f, {cuts, f.close});
            EXPECT_EQ(java, f.code);
            EXPECT_EQ(soap, java);
        }
    }
}

}  // namespace
