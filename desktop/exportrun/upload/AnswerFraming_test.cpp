// Answers framed every way a server might, read through the real clients against the stand-in:
// the Java bridge's exchange (the Vista institution list) and the SOAP client (the CE4 login).
// Good framings are read; bad ones are refused at once with the reader's code, although the
// stand-in holds the connection open behind them (a reader that waited would end by its
// time-out instead, with another code).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "desktop/exportrun/testing/FakeCourseServer.h"
#include "desktop/exportrun/upload/ContextServiceService.h"
#include "desktop/exportrun/upload/WCTCE4Service.h"
#include "desktop/exportrun/upload/WCTVService.h"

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

struct Framing {
    const char* what;
    FakeCourseServer::Framing frame;
    bool read;  // read as the answer, or refused
};

// The framings both clients meet: the plain answer's status and body, framed.
std::vector<Framing> Framings() {
    using S = const std::string&;
    std::vector<Framing> cases = {
        {"a coding named in another case",
         [](int s, S b) { return Status(s) + "Transfer-Encoding: Chunked\r\n\r\n" + Chunks(b); }, true},
        {"100 Continue before the answer",
         [](int s, S b) { return "HTTP/1.1 100 Continue\r\n\r\n" + Status(s) + Length(b.size()) + "\r\n" + b; }, true},
        {"one length twice, names in any case",
         [](int s, S b) { return Status(s) + Length(b.size()) + "CONTENT-length: " + std::to_string(b.size()) + "\r\n\r\n" + b; },
         true},
        {"lengths that disagree, the right one last",
         [](int s, S b) { return Status(s) + Length(b.size() + 7) + Length(b.size()) + "\r\n" + b; }, false},
        {"a length and a coding", [](int s, S b) {
             return Status(s) + Length(b.size()) + "Transfer-Encoding: chunked\r\n\r\n" + Chunks(b);
         }, false},
        {"a coding besides chunked",
         [](int s, S b) { return Status(s) + "Transfer-Encoding: gzip, chunked\r\n\r\n" + Chunks(b); }, false},
        {"a status of four digits", [](int, S b) { return "HTTP/1.1 2000 OK\r\n" + Length(b.size()) + "\r\n" + b; }, false},
        {"a status with a letter", [](int, S b) { return "HTTP/1.1 200x OK\r\n" + Length(b.size()) + "\r\n" + b; }, false},
        {"another version", [](int, S b) { return "HTTP/2 200 OK\r\n" + Length(b.size()) + "\r\n" + b; }, false},
        {"a version in small letters", [](int, S b) { return "http/1.1 200 OK\r\n" + Length(b.size()) + "\r\n" + b; }, false},
        {"a flood of carriage returns", [](int s, S) { return Status(s) + std::string(1 << 20, '\r'); }, false},
        {"a flood of interim answers", [](int, S) {
             std::string flood;
             for (int i = 0; i < 20000; ++i) flood += "HTTP/1.1 100 Continue\r\n\r\n";
             return flood;
         }, false},
        // Legal framings the readers once refused: long header lines (one set of caps on both
        // readers), no reason phrase, and folded header lines, which are joined with a blank.
        {"a header line of 9,000 bytes",
         [](int s, S b) { return Status(s) + "X-Note: " + std::string(9000, 'n') + "\r\n" + Length(b.size()) + "\r\n" + b; },
         true},
        {"a header line of 30,000 bytes",
         [](int s, S b) { return Status(s) + "Set-Cookie: c=" + std::string(30000, 'c') + "\r\n" + Length(b.size()) + "\r\n" + b; },
         true},
        {"heads beyond their cap",
         [](int s, S b) { return Status(s) + "X-Note: " + std::string(70000, 'n') + "\r\n" + Length(b.size()) + "\r\n" + b; },
         false},
        {"no reason phrase",
         [](int s, S b) { return "HTTP/1.1 " + std::to_string(s) + "\r\n" + Length(b.size()) + "\r\n" + b; }, true},
        {"an empty reason phrase",
         [](int s, S b) { return "HTTP/1.1 " + std::to_string(s) + " \r\n" + Length(b.size()) + "\r\n" + b; }, true},
        {"folded header lines",
         [](int s, S b) { return Status(s) + "X-Note: a\r\n b\r\n\tc\r\n" + Length(b.size()) + "\r\n" + b; },
         true},
        {"a fold before any header",
         [](int s, S b) { return Status(s) + " X-Note: a\r\n" + Length(b.size()) + "\r\n" + b; }, false},
        // Behind the last chunk comes the trailer; it is judged the same however it arrives.
        {"a trailer", [](int s, S b) { return Status(s) + "Transfer-Encoding: chunked\r\n\r\n" + Chunks(b).substr(0, Chunks(b).size() - 2) + "X-T: 1\r\n\r\n"; },
         true},
        {"a bare line feed behind the last chunk",
         [](int s, S b) { return Status(s) + "Transfer-Encoding: chunked\r\n\r\n" + Chunks(b).substr(0, Chunks(b).size() - 2) + "\nBAD"; },
         false},
        {"a flood of chunk extensions", [](int s, S) {
             std::string flood = Status(s) + "Transfer-Encoding: chunked\r\n\r\n";
             for (int i = 0; i < 200; ++i) flood += "1;e=" + std::string(4000, 'e') + "\r\nx\r\n";
             return flood;
         }, false},
    };
    return cases;
}

// Each framing through both readers: the same answer is read by both or refused by both, with
// the same code (9: the answer cannot be read), never by a time-out.
TEST(AnswerFraming, BothClientsReadGoodFramingsAndRefuseTheRestAlike) {
    for (const Framing& f : Framings()) {
        SCOPED_TRACE(f.what);
        int java = 0, soap = 0;
        std::string message;
        {
            FakeCourseServer server;
            FakeVista vista;
            vista.institutions = {{"glc-1", "First College"}, {"glc-2", "Second College"}};
            server.SetVista(vista);
            server.SetFraming(f.frame);
            const std::wstring url = Wide(server.url());
            ASSERT_EQ(WCTVService::Connect(url, {}), 1);
            WCTVLearningContext records[4];
            int count = 4;
            java = WCTVService::ListInstitutions(url, records, count, {});
            EXPECT_EQ(count, f.read ? 2 : 0);
        }
        {
            FakeCourseServer server;
            server.SetFraming(f.frame);
            css::Context() = css::CallContext();
            css::Context().endpoint = server.url() + "/webct/axis/services/Context";
            css::Context().timeoutMs = 5000;
            const auto session = css::CallLogin("teacher", "secret", 0);
            soap = session ? 1 : WCTCE4Service::DecodeFault(&*css::Context().lastResult, message);
            css::Context() = css::CallContext();
        }
        EXPECT_EQ(java, f.read ? 1 : 9);
        EXPECT_EQ(soap, java) << message;
    }
}

}  // namespace
