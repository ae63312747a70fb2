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
        {"a flood of chunk extensions", [](int s, S) {
             std::string flood = Status(s) + "Transfer-Encoding: chunked\r\n\r\n";
             for (int i = 0; i < 200; ++i) flood += "1;e=" + std::string(4000, 'e') + "\r\nx\r\n";
             return flood;
         }, false},
    };
    return cases;
}

TEST(AnswerFraming, TheBridgeExchangeReadsGoodFramingsAndRefusesTheRest) {
    for (const Framing& f : Framings()) {
        SCOPED_TRACE(f.what);
        FakeCourseServer server;
        FakeVista vista;
        vista.institutions = {{"glc-1", "First College"}, {"glc-2", "Second College"}};
        server.SetVista(vista);
        server.SetFraming(f.frame);
        const std::wstring url = Wide(server.url());
        ASSERT_EQ(WCTVService::Connect(url, {}), 1);
        WCTVLearningContext records[4];
        int count = 4;
        const int code = WCTVService::ListInstitutions(url, records, count, {});
        EXPECT_EQ(code, f.read ? 1 : 4);
        EXPECT_EQ(count, f.read ? 2 : 0);
    }
}

TEST(AnswerFraming, TheSoapClientReadsGoodFramingsAndRefusesTheRest) {
    for (const Framing& f : Framings()) {
        SCOPED_TRACE(f.what);
        FakeCourseServer server;
        server.SetFraming(f.frame);
        css::Context() = css::CallContext();
        css::Context().endpoint = server.url() + "/webct/axis/services/Context";
        css::Context().timeoutMs = 5000;
        const auto session = css::CallLogin("teacher", "secret", 0);
        EXPECT_EQ(session.has_value(), f.read);
        if (!f.read) {
            std::string message;
            // Refused by our reader (9), or by libcurl's own (5); never by the time-out (6).
            const int code = WCTCE4Service::DecodeFault(&*css::Context().lastResult, message);
            EXPECT_TRUE(code == 9 || code == 5) << code << " " << message;
        }
        css::Context() = css::CallContext();
    }
}

}  // namespace
