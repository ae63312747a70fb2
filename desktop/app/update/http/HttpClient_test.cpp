#include "desktop/app/update/http/HttpClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "desktop/app/update/http/CUInternetRequestThread.h"
#include "desktop/app/update/http/LoopbackHttpServer.h"
#include "desktop/exportrun/testing/AnswerFramings.h"
#include "platform/base/MacErrors.h"
#include "platform/base/wait_test_util.h"

namespace {

// The status line alone; each case appends its header lines and the blank line that ends the head.
const std::string kOk = "HTTP/1.1 200 OK\r\n";

// The body is empty on any failure, so an expected body of "" covers both an empty success and a
// refusal.
struct Result {
    OSStatus err;
    std::string body;
};

// The server must exist before this call, since its port is only known once it has bound; the
// method is left null, and the request test below shows such a call still sends GET.
Result Get(LoopbackHttpServer& server, size_t capacity = 512, UInt32 timeoutMs = kTestWaitMs,
           HttpProgressProc progress = nullptr, void* userData = nullptr, const char* path = "/p?q=1") {
    std::string body(capacity, '\0');
    size_t size = capacity;
    OSStatus err = HttpGet(nullptr, "127.0.0.1", server.Port(), path, body.data(), &size, progress, userData, timeoutMs);
    // HttpGet leaves size unchanged on failure, so the body would otherwise keep capacity zero
    // bytes; it is cut to nothing instead.
    body.resize(err == noErr ? size : 0);
    return {err, body};
}

// One chunk of a chunked body: the size in hex, a line end, the data and a line end. For example,
// "hello" gives "5\r\nhello\r\n", and 6000 bytes start with "1770\r\n".
std::string Chunk(const std::string& data) {
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + data + "\r\n";
}

}  // namespace

// -1404 is -1000 minus the status. A capacity below the body still ends in noErr with the first
// bytes: 20000 bytes against capacity 16 are read and dropped beyond it. 100000 bytes, or two
// chunks of 40000 (80000 together), pass kHttpMaxBodyRead (65536) and are refused even though the
// caller keeps only 16. A length of 2000000000 with a short body is refused as malformed rather
// than reported as cut.
TEST(HttpClient, RepliesEndAsTheirStatusHeadersAndBodyDemand) {
    // capacity is the size of the body buffer handed to HttpGet; err and body are what Get must
    // return.
    struct Case {
        const char* what;
        ScriptedReply reply;
        size_t capacity;
        OSStatus err;
        std::string body;
    } cases[] = {
        {"not found", {{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}}, 512, -1404, ""},
        {"length 5 of more sent", {{kOk + "Content-Length: 5\r\n\r\nhelloEXTRA"}}, 512, noErr, "hello"},
        {"empty body", {{kOk + "Content-Length: 0\r\n\r\n"}}, 512, noErr, ""},
        {"chunked, header name in any case",
         {{kOk + "TRANSFER-encoding: chunked\r\n\r\n" + Chunk("hello") + Chunk(" world") + "0\r\n\r\n"}}, 512, noErr,
         "hello world"},
        {"chunk size with an extension", {{kOk + "Transfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\n0\r\n\r\n"}}, 512,
         noErr, "abc"},
        {"coding named in another case", {{kOk + "Transfer-Encoding: Chunked\r\n\r\n" + Chunk("x") + "0\r\n\r\n"}},
         512, noErr, "x"},
        {"neither length nor coding: the body ends with the connection", {{kOk + "Server: t\r\n\r\nbody"}}, 512, noErr,
         "body"},
        {"length line without a blank", {{kOk + "Content-Length:5\r\n\r\nhello"}}, 512, noErr, "hello"},
        {"no status line", {{"Content-Length: 2\r\n\r\nhi"}}, 512, kHttpMalformed, ""},
        {"header block over 4096 bytes", {{kOk + "X-Pad: " + std::string(5000, 'a') + "\r\nContent-Length: 1\r\n\r\nx"}},
         512, noErr, "x"},
        {"header block split over two sends", {{kOk + "Content-Length: 4\r\n\r", "\ndata"}, 50}, 512, noErr, "data"},
        {"body split over sends", {{kOk + "Content-Length: 8\r\n\r\nab", "cdef", "gh"}, 20}, 512, noErr, "abcdefgh"},
        {"capacity below the body", {{kOk + "Content-Length: 11\r\n\r\nhello world"}}, 4, noErr, "hell"},
        {"chunks beyond the capacity", {{kOk + "Transfer-Encoding: chunked\r\n\r\n" + Chunk("abc") + Chunk("defg") + "0\r\n\r\n"}},
         5, noErr, "abcde"},
        {"a chunk larger than the buffers",
         {{kOk + "Transfer-Encoding: chunked\r\n\r\n" + Chunk(std::string(6000, 'x')) + "0\r\n\r\n"}}, 512, noErr,
         std::string(512, 'x')},
        {"body beyond what the caller keeps", {{kOk + "Content-Length: 20000\r\n\r\n" + std::string(20000, 'y')}}, 16,
         noErr, std::string(16, 'y')},
        {"body beyond what any answer holds", {{kOk + "Content-Length: 100000\r\n\r\n" + std::string(100000, 'y')}},
         16, kHttpMalformed, ""},
        {"chunks beyond what any answer holds",
         {{kOk + "Transfer-Encoding: chunked\r\n\r\n" + Chunk(std::string(40000, 'c')) + Chunk(std::string(40000, 'c')) +
           "0\r\n\r\n"}},
         16, kHttpMalformed, ""},
        {"last chunk, server keeps the connection",
         {{kOk + "Transfer-Encoding: chunked\r\n\r\n" + Chunk("kept") + "0\r\n\r\n"}, 0, false}, 512, noErr, "kept"},
        {"huge length, short body", {{kOk + "Content-Length: 2000000000\r\n\r\nshort"}}, 512, kHttpMalformed, ""},
        {"length in words", {{kOk + "Content-Length: eleven\r\n\r\nhello world"}}, 512, kHttpMalformed, ""},
        {"negative length", {{kOk + "Content-Length: -11\r\n\r\nhello world"}}, 512, kHttpMalformed, ""},
        {"length with trailing text", {{kOk + "Content-Length: 5x\r\n\r\nhello"}}, 512, kHttpMalformed, ""},
        {"empty length", {{kOk + "Content-Length: \r\n\r\n"}}, 512, kHttpMalformed, ""},
        {"length between blanks", {{kOk + "Content-Length:  5 \r\n\r\nhello"}}, 512, noErr, "hello"},
        {"length beyond 32 bits", {{kOk + "Content-Length: 99999999999999999999\r\n\r\nx"}}, 512, kHttpMalformed, ""},
        {"close before the declared length", {{kOk + "Content-Length: 10\r\n\r\nabc"}}, 512, kHttpCut, ""},
        {"chunk size not hex", {{kOk + "Transfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n0\r\n\r\n"}}, 512, kHttpBadChunk, ""},
        {"chunk size with leading zeros", {{kOk + "Transfer-Encoding: chunked\r\n\r\n000000003\r\nabc\r\n0\r\n\r\n"}},
         512, noErr, "abc"},
        {"chunk size over 15 digits",
         {{kOk + "Transfer-Encoding: chunked\r\n\r\n1000000000000003\r\nabc\r\n0\r\n\r\n"}}, 512, kHttpBadChunk, ""},
        {"chunk data without its line end", {{kOk + "Transfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n0\r\n\r\n"}}, 512,
         kHttpBadChunk, ""},
        {"close inside a chunk", {{kOk + "Transfer-Encoding: chunked\r\n\r\na\r\nhel"}}, 512, kHttpCut, ""},
        {"close before the trailer's end", {{kOk + "Transfer-Encoding: chunked\r\n\r\n1\r\nA\r\n0\r\n"}}, 512, kHttpCut, ""},
    };
    // Each case gets a new server, because a server answers its replies once and then stops. A
    // port of 0 means the listener could not bind, and its thread serves nothing.
    for (const Case& c : cases) {
        LoopbackHttpServer server({c.reply});
        ASSERT_NE(server.Port(), 0);
        // The time-out is kTestWaitMs, below the server's own limit of twice that.
        Result r = Get(server, c.capacity);
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(r.body, c.body) << c.what;
    }
}

// Every case but the first two keeps the connection open after the reply. A client that waited for
// the close instead of judging the head would end at its time-out with kHttpCancelled, not with
// the expected code.
TEST(HttpClient, AnswersAreFramedAsHttp11Says) {
    // An interim answer with no header lines; one or two are dropped, and nine in a row are
    // refused.
    const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
    const std::string hello = "Content-Length: 5\r\n\r\nhello";
    std::string extensions = kOk + "Transfer-Encoding: chunked\r\n\r\n";
    // Five one-byte chunks, each with an extension of 1002 bytes ("e=" and 1000 letters), 5010
    // bytes of extensions in all.
    for (int i = 0; i < 5; ++i) extensions += "1;e=" + std::string(1000, 'e') + "\r\nx\r\n";
    struct Case {
        const char* what;
        ScriptedReply reply;
        OSStatus err;
        std::string body;
    } cases[] = {
        {"100 Continue before the answer", {{interim + kOk + hello}}, noErr, "hello"},
        {"interim answers split over sends", {{interim + "HTTP/1.1 102 Pro", "cessing\r\n\r\n" + kOk + hello}, 20}, noErr,
         "hello"},
        {"one length twice, and as a list", {{kOk + "Content-Length: 5\r\ncontent-LENGTH: 5, 5\r\n\r\nhello"}}, noErr,
         "hello"},
        // Refused whatever the rest says, and without waiting for the server to close.
        {"lengths that disagree", {{kOk + "Content-Length: 3\r\n" + hello}, 0, false}, kHttpMalformed, ""},
        {"a list of lengths that disagree", {{kOk + "Content-Length: 5, 3\r\n\r\nhello"}, 0, false}, kHttpMalformed, ""},
        {"a length and a coding", {{kOk + "Transfer-Encoding: chunked\r\n" + hello}, 0, false}, kHttpMalformed, ""},
        {"a coding besides chunked", {{kOk + "Transfer-Encoding: gzip, chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"}, 0, false},
         kHttpMalformed, ""},
        {"chunked twice", {{kOk + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"}, 0, false},
         kHttpMalformed, ""},
        {"status with a leading zero", {{"HTTP/1.1 0200 OK\r\n" + hello}, 0, false}, kHttpMalformed, ""},
        {"status of four digits", {{"HTTP/1.1 2000 OK\r\n" + hello}, 0, false}, kHttpMalformed, ""},
        {"status followed by a letter", {{"HTTP/1.1 200x OK\r\n" + hello}, 0, false}, kHttpMalformed, ""},
        {"another version", {{"HTTP/2 200 OK\r\n" + hello}, 0, false}, kHttpMalformed, ""},
        {"version in small letters", {{"http/1.1 200 OK\r\n" + hello}, 0, false}, kHttpMalformed, ""},
        {"status line on a later line", {{"Server: x\r\nHTTP/1.1 200 OK\r\n" + hello}, 0, false}, kHttpMalformed, ""},
        {"header line without a colon", {{kOk + "Broken\r\n" + hello}, 0, false}, kHttpMalformed, ""},
        {"blank before the colon", {{kOk + "Content-Length : 5\r\n\r\nhello"}, 0, false}, kHttpMalformed, ""},
        // A folded line joins the one before it; a status without its reason phrase reads.
        {"folded header line", {{kOk + "X-A: 1\r\n  more\r\n" + hello}, 0, false}, noErr, "hello"},
        {"folded length", {{kOk + "Content-Length:\r\n \t5\r\n\r\nhello"}, 0, false}, noErr, "hello"},
        {"a fold before any header", {{"HTTP/1.1 200 OK\r\n more\r\n" + hello}, 0, false}, kHttpMalformed, ""},
        {"no reason phrase", {{"HTTP/1.1 200\r\n" + hello}, 0, false}, noErr, "hello"},
        {"an empty reason phrase", {{"HTTP/1.1 200 \r\n" + hello}, 0, false}, noErr, "hello"},
        {"more interim answers than any server sends", {{[&] {
             // Nine interim answers come before the real one.
             std::string flood;
             for (int i = 0; i < 9; ++i) flood += interim;
             return flood + kOk + hello;
         }()}, 0, false}, kHttpMalformed, ""},
        {"carriage returns beyond the header buffer", {{kOk + std::string(5000, '\r')}, 0, false}, kHttpMalformed, ""},
        {"chunk extensions beyond their cap", {{extensions}, 0, false}, kHttpBadChunk, ""},
        // Behind the last chunk comes the trailer, read up to its empty line and judged alike
        // in the same read as the last chunk or after it, byte by byte.
        {"a bare line feed behind the last chunk, in its read",
         {{kOk + "Transfer-Encoding: chunked\r\n\r\n1\r\nA\r\n0\r\n\nBAD"}, 0, false}, kHttpBadChunk, ""},
        {"a bare line feed behind the last chunk, later",
         {{kOk + "Transfer-Encoding: chunked\r\n\r\n1\r\nA\r\n0\r\n", "\n", "B", "A", "D"}, 20, false}, kHttpBadChunk, ""},
        {"a trailer, later",
         {{kOk + "Transfer-Encoding: chunked\r\n\r\n1\r\nA\r\n0\r\n", "X", "-T: 1\r", "\n\r\n"}, 20, false}, noErr, "A"},
    };
    // Each case again gets its own server, read with the default capacity of 512 and kTestWaitMs.
    for (const Case& c : cases) {
        LoopbackHttpServer server({c.reply});
        Result r = Get(server);
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(r.body, c.body) << c.what;
    }
}

// The course-server clients' table of framings, whole and in pieces, through this client: it
// reads what they read (the same body), and gives a cut answer and a refused one each its own
// code, as they do. The time-out is a bound: a refusal must come at once, since the server holds
// the connection open behind a refused answer until the client goes (or 10 s pass, after which
// a waiting client would see the answer end and give another code).
TEST(HttpClient, ReadsTheFramingTableAsTheCourseServerClientsDo) {
    using answer_framings::Verdict;
    // Repeats of a 26-byte line until 300 bytes are passed: 12 of them, 312 bytes, well within the
    // capacity of 4096 given below.
    std::string body;
    while (body.size() < 300) body += "result=true&version=6.2.1\n";
    // Every framing is sent with every delivery: an empty list of cuts sends the answer as one
    // piece, the others split it.
    for (const answer_framings::Framing& f : answer_framings::All()) {
        for (const std::vector<size_t>& cuts : answer_framings::Deliveries()) {
            SCOPED_TRACE(std::string(f.what) + (cuts.empty() ? "" : ", in pieces"));
            // Pieces go out 20 ms apart; f.close decides whether the server closes after the last
            // one.
            LoopbackHttpServer server({{answer_framings::Pieces(f.frame(200, body), cuts), 20, f.close}});
            const Result r = Get(server, 4096, kHttpDefaultTimeoutMs);
            switch (f.verdict) {
                case Verdict::Read:
                    EXPECT_EQ(r.err, noErr);
                    EXPECT_EQ(r.body, body);
                    break;
                case Verdict::Cut: EXPECT_EQ(r.err, kHttpCut); break;
                // The table does not tell a refused frame from a refused chunk, so either code
                // counts.
                case Verdict::Refused: EXPECT_TRUE(r.err == kHttpMalformed || r.err == kHttpBadChunk) << r.err; break;
            }
        }
    }
}

// The server sends 150 one-byte pieces 2 ms apart against a length of 1000, then closes. The
// answer must end as cut, with no count of reads cutting it off early.
TEST(HttpClient, ABodyShorterThanItsLengthFailsHoweverManyReadsItTakes) {
    // One byte a send: more reads than a count of reads would allow, and then the server closes.
    ScriptedReply reply{{kOk + "Content-Length: 1000\r\n\r\n"}, 2};
    for (int i = 0; i < 150; ++i) reply.pieces.push_back("b");
    LoopbackHttpServer server({reply});
    EXPECT_EQ(Get(server).err, kHttpCut);
}

// The head is 68 bytes: 17 for the status line, 29 for the pad line and 22 for the length line and
// the blank line.
TEST(HttpClient, ADribblingServerEndsByTheDeadlineOfTheWholeRequest) {
    // 40 bytes at 50 ms each take 2 s; every byte comes well within the time-out of 600 ms, yet
    // the request as a whole must end by it, in the header as in the body. A client that waited
    // would read the whole answer (or the header cut where the server closes): only the
    // deadline ends it as cancelled.
    const std::string header = kOk + "X-Pad: " + std::string(20, 'p') + "\r\nContent-Length: 40\r\n\r\n";
    struct Case {
        const char* what;
        ScriptedReply reply;
    } cases[] = {{"header", {{}, 50}}, {"body", {{header}, 50}}};
    // The header case sends only the first 40 of the 68 bytes, so the head never ends. The body
    // case sends the whole head, then 40 body bytes singly; with 39 pauses of 50 ms, that takes
    // 1950 ms against the 600 ms time-out.
    for (char c : header.substr(0, 40)) cases[0].reply.pieces.push_back(std::string(1, c));
    for (int i = 0; i < 40; ++i) cases[1].reply.pieces.push_back("b");
    for (const Case& c : cases) {
        LoopbackHttpServer server({c.reply});
        EXPECT_EQ(Get(server, 512, 600).err, kHttpCancelled) << c.what;
    }
}

TEST(HttpClient, SendsOneRequestWithItsHostAndRefusesOneTooLong) {
    LoopbackHttpServer server({{{kOk + "Content-Length: 0\r\n\r\n"}}});
    ASSERT_EQ(Get(server).err, noErr);
    // One connection, one request: the client neither retries nor sends anything beyond it.
    ASSERT_EQ(server.Requests().size(), 1u);
    // The request line, a Host line naming the port, and the blank line, with no other header
    // lines.
    EXPECT_EQ(server.Requests()[0],
              "GET /p?q=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n\r\n");

    // Refused before connecting: the server sees nothing.
    LoopbackHttpServer unused({});
    // The request line alone comes to 1016 bytes ("GET ", 1001 bytes of path, " HTTP/1.1\r\n"),
    // and the Host line takes the text past 1023.
    std::string longPath = "/" + std::string(1000, 'a');
    EXPECT_EQ(Get(unused, 512, kTestWaitMs, nullptr, nullptr, longPath.c_str()).err, paramErr);
    // A line break in the path would start a header line of its own, so the request is refused as
    // paramErr.
    EXPECT_EQ(Get(unused, 512, kTestWaitMs, nullptr, nullptr, "/a\r\nX-Injected: 1").err, paramErr);
    EXPECT_TRUE(unused.Requests().empty());

    // The buffer and size stay as they were on failure.
    LoopbackHttpServer failing({{{"HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n"}}});
    char body[4] = {'k', 'e', 'e', 'p'};
    size_t size = sizeof body;
    // -1500 is -1000 minus the status 500, and the whole answer was read.
    EXPECT_EQ(HttpGet("GET", "127.0.0.1", failing.Port(), "/", body, &size, nullptr, nullptr, kTestWaitMs), -1500);
    EXPECT_EQ(size, sizeof body);
    EXPECT_EQ(std::string(body, 4), "keep");
}

namespace {

// Counts the callbacks and keeps the last time left; cancel makes each callback answer true.
struct Progress {
    std::atomic<int> calls{0};
    std::atomic<UInt32> lastRemaining{0};
    bool cancel = false;
};

// The HttpProgressProc given to Get; data is the Progress passed as userData.
bool Report(void* data, UInt32 remainingMs) {
    auto* progress = static_cast<Progress*>(data);
    ++progress->calls;
    progress->lastRemaining = remainingMs;
    return progress->cancel;
}

}  // namespace

TEST(HttpClient, SilenceTimesOutAndTheCallbackCancels) {
    {
        // The server says nothing and keeps the connection open.
        LoopbackHttpServer server({{{}, 0, false}});
        Progress progress;
        // A silent server and a time-out of 150 ms: the wait ends as kHttpCancelled, the callback
        // is asked at least once, and the time it is told is left never exceeds 150.
        EXPECT_EQ(Get(server, 512, 150, Report, &progress).err, kHttpCancelled);
        EXPECT_GT(progress.calls, 0);
        EXPECT_LE(progress.lastRemaining, 150u);
    }
    {
        // With the full time-out, only the callback can end this before the server gives up
        // (which would read as a cut answer).
        LoopbackHttpServer server({{{}, 0, false}});
        Progress progress;
        progress.cancel = true;
        // The first answer of true ends the request at once: exactly one call, with the same code
        // a time-out gives.
        EXPECT_EQ(Get(server, 512, kHttpDefaultTimeoutMs, Report, &progress).err, kHttpCancelled);
        EXPECT_EQ(progress.calls, 1);
    }
}

// After Start, Join gives the request's code; the test expects noErr, IsFinished true, and body
// and size filled as HttpGet fills them.
TEST(HttpClient, RequestThreadRunsTheGetAndReportsWhenFinished) {
    // The length of 12 matches "result=true\n" exactly.
    LoopbackHttpServer server({{{kOk + "Content-Length: 12\r\n\r\nresult=true\n"}}});
    char body[512];
    size_t size = sizeof body;
    CUInternetRequestThread thread("GET", "127.0.0.1", server.Port(), "/", body, &size, nullptr, nullptr, kTestWaitMs);
    thread.Start();
    EXPECT_EQ(thread.Join(), noErr);
    EXPECT_TRUE(thread.IsFinished());
    EXPECT_EQ(std::string(body, size), "result=true\n");
}

TEST(HttpClient, FindHeaderLooksAtLineStartsUpToTheBlankLine) {
    const std::string text = "HTTP/1.1 200 OK\r\nContent-Type: text\r\nX-Content-Length: 3\r\n\r\nContent-Length: 1\r\n";
    // Offset 0: "http/" matches "HTTP/1.1" without regard to case.
    EXPECT_EQ(HttpFindHeader(text.data(), text.size(), "http/"), 0);
    // 17 is the length of "HTTP/1.1 200 OK\r\n", where the next line starts.
    EXPECT_EQ(HttpFindHeader(text.data(), text.size(), "content-type:"), 17);
    // Not in the middle of a line, and not behind the blank line.
    EXPECT_EQ(HttpFindHeader(text.data(), text.size(), "content-length:"), -1);
    // With 20 bytes the text ends three bytes into the Content-Type line, so the X-Content-Length
    // line lies beyond it.
    EXPECT_EQ(HttpFindHeader(text.data(), 20, "x-content"), -1);  // cut inside the text
}
