// The answer reader's verdicts: one for each answer however its bytes are split, at the caps'
// edges and wherever the connection ends.
#include "platform/base/HttpFraming.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using http_framing::AnswerReader;
using Verdict = AnswerReader::Verdict;

// The cap for every reader here: the cases at its edges use 8,192 and 8,193 bytes, and the chunk
// size 2001 in hex is 8,193, one byte beyond it.
constexpr uint64_t kCap = 8192;

// The verdict on the bytes taken in the pieces the cuts make, and the connection ended behind
// them when the answer still goes on.
Verdict Read(const std::string& bytes, const std::vector<size_t>& cuts, std::string* body = nullptr) {
    AnswerReader reader(kCap);
    size_t at = 0;
    for (size_t cut : cuts) {
        // The cuts must ascend and lie within the bytes: each piece runs from the cut before (0 at
        // first) to this one, and the rest is taken after the loop, even when it is empty.
        reader.Take(bytes.data() + at, cut - at);
        at = cut;
    }
    reader.Take(bytes.data() + at, bytes.size() - at);
    // The body is read before End, which leaves it as it is; End keeps a verdict already reached
    // and turns More into Whole for a body up to the end, else into Cut.
    if (body) *body = reader.body();
    return reader.End();
}

// The same verdict (and body) whole, cut in two anywhere (in a long answer, within its first and
// its last 300 bytes), and a byte at a time.
void ExpectAnySplit(const std::string& bytes, Verdict expected, const std::string& body = {}) {
    std::string whole;
    ASSERT_EQ(Read(bytes, {}, &whole), expected);
    // Bodies are compared only for whole answers; a refused case's body is not checked.
    if (expected == Verdict::Whole) {
        EXPECT_EQ(whole, body);
    }
    for (size_t cut = 1; cut < bytes.size(); ++cut) {
        // Example: for 1,000 bytes the cuts run 1 to 300, then jump at 301 to 700 and run to 999;
        // for 600 bytes, 301 + 300 is not below 600, so every cut is tried.
        if (cut > 300 && cut + 300 < bytes.size()) cut = bytes.size() - 300;
        std::string split;
        ASSERT_EQ(Read(bytes, {cut}, &split), expected) << "cut at " << cut;
        if (expected == Verdict::Whole) {
            EXPECT_EQ(split, whole);
        }
    }
    std::vector<size_t> each;
    // Cuts 1 to size - 1 make one-byte pieces, the last byte coming in Read's final Take; the body
    // is not checked here.
    for (size_t cut = 1; cut < bytes.size(); ++cut) each.push_back(cut);
    EXPECT_EQ(Read(bytes, each), expected) << "a byte at a time";
}

const std::string kOK = "HTTP/1.1 200 OK\r\n";

std::string Head(size_t total) {
    // A head of exactly total bytes, its final empty line counted.
    const std::string start = kOK + "Content-Length: 2\r\nX-Pad: ";
    // Example: start is 17 + 19 + 7 = 43 bytes, so Head(65536) pads 65,536 - 43 - 4 = 65,489
    // bytes, the 4 being the header's CR LF and the empty line's; total must be at least 47.
    return start + std::string(total - start.size() - 4, 'p') + "\r\n\r\n";
}

// A chunked body "ab" with a trailer of exactly total bytes, its final empty line counted.
std::string Trailer(size_t total) {
    const std::string start = kOK + "Transfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n";
    // The trailer begins behind the last chunk's line: "X-T: " is 5 bytes and the two line ends 4,
    // hence total - 9 bytes of padding.
    return start + "X-T: " + std::string(total - 9, 't') + "\r\n\r\n";
}

std::string TrailerLines(int lines, size_t lineBytes) {
    std::string out = kOK + "Transfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n";
    // Each line is lineBytes long, its CR LF counted, so the trailer takes lines × lineBytes + 2:
    // 130 × 31 + 2 = 4,032 fits kMaxTrailer, 136 × 31 + 2 = 4,218 does not. lineBytes must be at
    // least 4.
    for (int i = 0; i < lines; ++i) out += "X:" + std::string(lineBytes - 4, 't') + "\r\n";
    return out + "\r\n";
}

// Each case goes through ExpectAnySplit under its name; HTTP/1.6 is whole because the status line
// is checked only for one digit after "HTTP/1.".
TEST(AnswerReader, OneVerdictHoweverSplit) {
    struct Case {
        const char* what;
        std::string bytes;
        Verdict verdict;
        std::string body;
    };
    // Worked cases: a length "1" folded with " 2" becomes "1 2", whose blank is no digit; " ,gzip"
    // folds a second coding behind chunked; the trailer line of 4,094 bytes takes 4,098 with its
    // CR LF and the empty line; the chunk 2001 is refused once its 6-byte size line is read, as 6
    // + 8,193 exceeds 8,192.
    const Case cases[] = {
        {"a length", kOK + "Content-Length: 3\r\n\r\nabc", Verdict::Whole, "abc"},
        {"a folded length", kOK + "Content-Length:\r\n 3\r\n\r\nabc", Verdict::Whole, "abc"},
        {"a folded length, bytes behind the body", kOK + "Content-Length:\r\n\t3\r\n\r\nabcdef", Verdict::Whole, "abc"},
        {"a folded length that disagrees", kOK + "Content-Length: 3\r\nContent-Length:\r\n 4\r\n\r\nabcd",
         Verdict::Unreadable, ""},
        {"a length folded into two", kOK + "Content-Length: 1\r\n 2\r\n\r\nabc", Verdict::Unreadable, ""},
        {"a folded coding", kOK + "Transfer-Encoding:\r\n chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", Verdict::Whole, "abc"},
        {"a folded second coding", kOK + "Transfer-Encoding: chunked\r\n ,gzip\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
         Verdict::Unreadable, ""},
        {"an empty coding", kOK + "Transfer-Encoding: \r\nContent-Length: 3\r\n\r\nabc", Verdict::Unreadable, ""},
        {"a folded coding beside a length", kOK + "Content-Length: 3\r\nTransfer-Encoding:\r\n chunked\r\n\r\nabc",
         Verdict::Unreadable, ""},
        {"HTTP/1.6", "HTTP/1.6 200 OK\r\nContent-Length: 1\r\n\r\nx", Verdict::Whole, "x"},
        {"interim answers, then the real one", "HTTP/1.1 100 Continue\r\n\r\n" + kOK + "Content-Length: 1\r\n\r\nx",
         Verdict::Whole, "x"},
        {"no length: up to the end", kOK + "X: y\r\n\r\nto the end", Verdict::Whole, "to the end"},
        {"204 has no body", "HTTP/1.1 204 No Content\r\n\r\nxyz", Verdict::Whole, ""},
        {"a head of 65,536 bytes", Head(65536), Verdict::Cut, ""},
        {"a head of 65,536 bytes and its body", Head(65536) + "ab", Verdict::Whole, "ab"},
        {"a head of 65,537 bytes", Head(65537) + "ab", Verdict::Unreadable, ""},
        {"a head of 65,538 bytes", Head(65538) + "ab", Verdict::Unreadable, ""},
        {"a header line starting with NUL", kOK + std::string(1, '\0') + "X: 1\r\nContent-Length: 1\r\n\r\nx",
         Verdict::Unreadable, ""},
        {"a CR without LF", kOK + "X: 1\rContent-Length: 1\r\n\r\nx", Verdict::Unreadable, ""},
        {"a trailer of 4,096 bytes", Trailer(4096), Verdict::Whole, "ab"},
        {"a trailer of 4,097 bytes", Trailer(4097), Verdict::Unreadable, ""},
        {"a trailer line of 4,094 bytes", kOK + "Transfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\nX:" +
                                              std::string(4092, 't') + "\r\n\r\n",
         Verdict::Unreadable, ""},
        {"130 trailer lines of 31 bytes", TrailerLines(130, 31), Verdict::Whole, "ab"},
        {"136 trailer lines of 31 bytes", TrailerLines(136, 31), Verdict::Unreadable, ""},
        {"900 trailer lines", TrailerLines(900, 8), Verdict::Unreadable, ""},
        {"a NUL in the trailer", kOK + "Transfer-Encoding: chunked\r\n\r\n0\r\nX: " + std::string(1, '\0') + "\r\n\r\n",
         Verdict::Unreadable, ""},
        {"a length beyond the cap", kOK + "Content-Length: 8193\r\n\r\nab", Verdict::TooLarge, ""},
        {"a chunk beyond the cap", kOK + "Transfer-Encoding: chunked\r\n\r\n2001\r\nab", Verdict::TooLarge, ""},
        {"a body to the end beyond the cap", kOK + "\r\n" + std::string(kCap + 1, 'b'), Verdict::TooLarge, ""},
        {"a body to the end at the cap", kOK + "\r\n" + std::string(kCap, 'b'), Verdict::Whole, std::string(kCap, 'b')},
        {"a length shorter than its body", kOK + "Transfer-Encoding: identity\r\nContent-Length: 5\r\n\r\nabc",
         Verdict::Cut, ""},
        {"nothing at all", "", Verdict::Cut, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectAnySplit(c.bytes, c.verdict, c.body);
    }
}

// An answer the connection ends anywhere before its end is cut, whatever part it was in.
TEST(AnswerReader, AnAnswerEndedEarlyIsCutWhereverItEnds) {
    // The chunked answer passes through every part of the reader: an interim answer, a folded
    // header, a chunk extension, data, the last chunk and a trailer.
    const std::string chunked = "HTTP/1.1 100 Continue\r\n\r\n" + kOK +
                                "Transfer-Encoding: chunked\r\nX: a\r\n b\r\n\r\n3;e=1\r\nabc\r\n0\r\nX-T: 1\r\n\r\n";
    const std::string length = kOK + "Content-Length: 5\r\n\r\nabcde";
    for (const std::string& whole : {chunked, length}) {
        ASSERT_EQ(Read(whole, {}), Verdict::Whole);
        // Every prefix, the empty one included, must read as Cut; neither answer runs up to the
        // end of the connection, where End would give Whole instead.
        for (size_t end = 0; end < whole.size(); ++end) EXPECT_EQ(Read(whole.substr(0, end), {}), Verdict::Cut) << end;
    }
}

}  // namespace
