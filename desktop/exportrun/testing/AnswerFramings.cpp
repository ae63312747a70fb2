/*
 * Builds the shared table of HTTP answer framings. Each entry turns a plain answer's status and
 * body into the bytes a server sends, names the case, gives the verdict a client must reach and
 * says whether the connection closes behind the bytes. Helpers compose status lines, lengths,
 * two-chunk bodies, heads padded to an exact size and trailers of chosen line sizes. Deliveries
 * lists the offsets a framing is cut at, and Pieces splits the framed bytes there, so each case
 * can be sent whole or in pieces.
 */
#include "desktop/exportrun/testing/AnswerFramings.h"

#include <cstdio>

namespace answer_framings {

namespace {

// Any status but 200 gets the reason " Error"; 404 gives "HTTP/1.1 404 Error\r\n".
std::string Status(int status) { return "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error") + "\r\n"; }

// Always followed by its own CRLF, so callers add only the blank line that ends the head.
std::string Length(size_t n) { return "Content-Length: " + std::to_string(n) + "\r\n"; }

// Lower-case hex, as chunk sizes are written: 26 gives "1a". Twenty bytes hold any size_t in hex
// with its terminator.
std::string Hex(size_t n) {
    char text[20];
    std::snprintf(text, sizeof text, "%zx", n);
    return text;
}

// The body in two chunks, the first with an extension.
std::string Chunks(const std::string& body) {
    // Splits at the middle, with the larger half second. A body "abcde" gives
    // "2;note=1\r\nab\r\n3\r\ncde\r\n0\r\n\r\n", the last chunk followed by an empty trailer.
    const size_t half = body.size() / 2;
    return Hex(half) + ";note=1\r\n" + body.substr(0, half) + "\r\n" + Hex(body.size() - half) + "\r\n" +
           body.substr(half) + "\r\n0\r\n\r\n";
}

// A head of exactly total bytes, its final empty line counted, and the body behind it.
std::string Head(int status, const std::string& body, size_t total) {
    // For status 200 and a 10-byte body, start is 17 + 20 + 7 = 44 bytes, so a total of 65536 asks
    // for 65536 - 44 - 4 = 65488 pad bytes before the final CRLF CRLF. total must exceed the
    // start's size plus 4.
    const std::string start = Status(status) + Length(body.size()) + "X-Pad: ";
    return start + std::string(total - start.size() - 4, 'p') + "\r\n\r\n" + body;
}

// The body in chunks and trailer lines of lineBytes each, line end included.
std::string Trailered(int status, const std::string& body, int lines, size_t lineBytes) {
    // Status and head as for any chunked answer; the caller's lines become the trailer.
    std::string out = Status(status) + "Transfer-Encoding: chunked\r\n\r\n" + Chunks(body);
    // Drops the CRLF that ends an empty trailer, leaving "0\r\n", so the trailer lines follow the
    // last chunk.
    out.resize(out.size() - 2);
    // Each line is "X:", then lineBytes - 4 fill bytes, then CRLF, lineBytes in all; 31 gives 27
    // fill bytes. The CRLF after the loop ends the trailer.
    for (int i = 0; i < lines; ++i) out += "X:" + std::string(lineBytes - 4, 't') + "\r\n";
    return out + "\r\n";
}

}  // namespace

// The plain answer's status and body, framed.
std::vector<Framing> All() {
    using S = const std::string&;
    // The verdicts hold clients to the caps: a head of 65,536 bytes, counting its final empty
    // line, is read, and one byte more is refused. 130 trailer lines of 31 bytes are read, and 136
    // are refused. Entries with true as their fourth value close the connection behind the bytes,
    // so cut answers and bodies read to the close can be told apart from answers held open.
    std::vector<Framing> cases = {
        {"a coding named in another case",
         [](int s, S b) { return Status(s) + "Transfer-Encoding: Chunked\r\n\r\n" + Chunks(b); }, Verdict::Read},
        {"100 Continue before the answer",
         [](int s, S b) { return "HTTP/1.1 100 Continue\r\n\r\n" + Status(s) + Length(b.size()) + "\r\n" + b; }, Verdict::Read},
        {"one length twice, names in any case",
         [](int s, S b) { return Status(s) + Length(b.size()) + "CONTENT-length: " + std::to_string(b.size()) + "\r\n\r\n" + b; },
         Verdict::Read},
        {"lengths that disagree, the right one last",
         [](int s, S b) { return Status(s) + Length(b.size() + 7) + Length(b.size()) + "\r\n" + b; }, Verdict::Refused},
        {"a length and a coding", [](int s, S b) {
             // A length and chunked together are refused, even though the body really is chunked.
             return Status(s) + Length(b.size()) + "Transfer-Encoding: chunked\r\n\r\n" + Chunks(b);
         }, Verdict::Refused},
        {"a coding besides chunked",
         [](int s, S b) { return Status(s) + "Transfer-Encoding: gzip, chunked\r\n\r\n" + Chunks(b); }, Verdict::Refused},
        {"a status of four digits", [](int, S b) { return "HTTP/1.1 2000 OK\r\n" + Length(b.size()) + "\r\n" + b; }, Verdict::Refused},
        {"a status with a letter", [](int, S b) { return "HTTP/1.1 200x OK\r\n" + Length(b.size()) + "\r\n" + b; }, Verdict::Refused},
        {"another version", [](int, S b) { return "HTTP/2 200 OK\r\n" + Length(b.size()) + "\r\n" + b; }, Verdict::Refused},
        {"a version in small letters", [](int, S b) { return "http/1.1 200 OK\r\n" + Length(b.size()) + "\r\n" + b; }, Verdict::Refused},
        {"a flood of carriage returns", [](int s, S) { return Status(s) + std::string(1 << 20, '\r'); }, Verdict::Refused},
        {"a flood of interim answers", [](int, S) {
             // Only interim answers, 25 bytes each and 500,000 bytes in all, with no final answer.
             std::string flood;
             for (int i = 0; i < 20000; ++i) flood += "HTTP/1.1 100 Continue\r\n\r\n";
             return flood;
         }, Verdict::Refused},
        // Legal framings the readers once refused: long header lines (one set of caps on both
        // readers), no reason phrase, and folded header lines, which are joined with a blank.
        {"a header line of 9,000 bytes",
         [](int s, S b) { return Status(s) + "X-Note: " + std::string(9000, 'n') + "\r\n" + Length(b.size()) + "\r\n" + b; },
         Verdict::Read},
        {"a header line of 30,000 bytes",
         [](int s, S b) { return Status(s) + "Set-Cookie: c=" + std::string(30000, 'c') + "\r\n" + Length(b.size()) + "\r\n" + b; },
         Verdict::Read},
        {"heads beyond their cap",
         [](int s, S b) { return Status(s) + "X-Note: " + std::string(70000, 'n') + "\r\n" + Length(b.size()) + "\r\n" + b; },
         Verdict::Refused},
        {"no reason phrase",
         [](int s, S b) { return "HTTP/1.1 " + std::to_string(s) + "\r\n" + Length(b.size()) + "\r\n" + b; }, Verdict::Read},
        {"an empty reason phrase",
         [](int s, S b) { return "HTTP/1.1 " + std::to_string(s) + " \r\n" + Length(b.size()) + "\r\n" + b; }, Verdict::Read},
        {"folded header lines",
         [](int s, S b) { return Status(s) + "X-Note: a\r\n b\r\n\tc\r\n" + Length(b.size()) + "\r\n" + b; },
         Verdict::Read},
        {"a fold before any header",
         [](int s, S b) { return Status(s) + " X-Note: a\r\n" + Length(b.size()) + "\r\n" + b; }, Verdict::Refused},
        // Behind the last chunk comes the trailer; it is judged the same however it arrives.
        {"a trailer", [](int s, S b) { return Status(s) + "Transfer-Encoding: chunked\r\n\r\n" + Chunks(b).substr(0, Chunks(b).size() - 2) + "X-T: 1\r\n\r\n"; },
         Verdict::Read},
        {"a bare line feed behind the last chunk",
         [](int s, S b) { return Status(s) + "Transfer-Encoding: chunked\r\n\r\n" + Chunks(b).substr(0, Chunks(b).size() - 2) + "\nBAD"; },
         Verdict::Refused},
        {"a flood of chunk extensions", [](int s, S) {
             // 200 one-byte chunks, each size line carrying an extension of over 4,000 bytes, for
             // 4,009 bytes per chunk; no last chunk ever comes.
             std::string flood = Status(s) + "Transfer-Encoding: chunked\r\n\r\n";
             for (int i = 0; i < 200; ++i) flood += "1;e=" + std::string(4000, 'e') + "\r\nx\r\n";
             return flood;
         }, Verdict::Refused},
        // Framing headers folded: read as the lines joined, however they come.
        {"a folded length",
         [](int s, S b) { return Status(s) + "Content-Length:\r\n " + std::to_string(b.size()) + "\r\n\r\n" + b; },
         Verdict::Read},
        {"a folded length, bytes behind the body",
         [](int s, S b) { return Status(s) + "Content-Length:\r\n\t" + std::to_string(b.size()) + "\r\n\r\n" + b + "XYZ"; },
         Verdict::Read},
        {"a folded length that disagrees",
         [](int s, S b) { return Status(s) + Length(b.size()) + "Content-Length:\r\n 1\r\n\r\n" + b; }, Verdict::Refused},
        {"a folded coding",
         [](int s, S b) { return Status(s) + "Transfer-Encoding:\r\n chunked\r\n\r\n" + Chunks(b); }, Verdict::Read},
        {"a folded coding beside a length", [](int s, S b) {
             // The body goes unchunked behind the folded coding; a length beside a coding is
             // refused however the coding header arrives.
             return Status(s) + Length(b.size()) + "Transfer-Encoding:\r\n chunked\r\n\r\n" + b;
         }, Verdict::Refused},
        {"a later minor version", [](int, S b) { return "HTTP/1.6 200 OK\r\n" + Length(b.size()) + "\r\n" + b; }, Verdict::Read},
        {"a header line starting with NUL",
         [](int s, S b) { return Status(s) + std::string(1, '\0') + "X: 1\r\n" + Length(b.size()) + "\r\n" + b; },
         Verdict::Refused},
        // The caps, their final empty lines counted alike.
        {"a head of 65,536 bytes", [](int s, S b) { return Head(s, b, 65536); }, Verdict::Read},
        {"a head of 65,537 bytes", [](int s, S b) { return Head(s, b, 65537); }, Verdict::Refused},
        {"a head of 65,538 bytes", [](int s, S b) { return Head(s, b, 65538); }, Verdict::Refused},
        {"a trailer line of 4,094 bytes", [](int s, S b) { return Trailered(s, b, 1, 4096); }, Verdict::Refused},
        {"130 trailer lines", [](int s, S b) { return Trailered(s, b, 130, 31); }, Verdict::Read},
        {"136 trailer lines", [](int s, S b) { return Trailered(s, b, 136, 31); }, Verdict::Refused},
        {"900 trailer lines", [](int s, S b) { return Trailered(s, b, 900, 8); }, Verdict::Refused},
        // Cut short wherever: in the head, the body, a chunk or the trailer.
        {"cut in the head", [](int s, S b) { return (Status(s) + Length(b.size())).substr(0, 30); }, Verdict::Cut, true},
        {"cut in the body", [](int s, S b) { return Status(s) + Length(b.size()) + "\r\n" + b.substr(0, 9); }, Verdict::Cut, true},
        {"an identity body shorter than its length", [](int s, S b) {
             // The identity coding adds nothing; the length announces 5 bytes more than arrive
             // before the close, so the answer is cut.
             return Status(s) + "Transfer-Encoding: identity\r\n" + Length(b.size() + 5) + "\r\n" + b;
         }, Verdict::Cut, true},
        {"cut in a chunk",
         [](int s, S b) { return Status(s) + "Transfer-Encoding: chunked\r\n\r\n" + Chunks(b).substr(0, 40); }, Verdict::Cut, true},
        {"cut in the trailer", [](int s, S b) { return Trailered(s, b, 2, 20).substr(0, Trailered(s, b, 2, 20).size() - 3); },
         Verdict::Cut, true},
        {"nothing at all", [](int, S) { return std::string(); }, Verdict::Cut, true},
        {"no length: the body ends with the connection",
         [](int s, S b) { return Status(s) + "Connection: close\r\n\r\n" + b; }, Verdict::Read, true},
    };
    return cases;
}

// The empty list sends the bytes whole. The other sends the first byte alone, then pieces up to
// each later offset; 65535 falls one byte before the end of the 65,536-byte head.
std::vector<std::vector<size_t>> Deliveries() { return {{}, {1, 20, 100, 150, 300, 65535}}; }

// Cuts at or behind the previous cut, or at or beyond the end, are passed over, so cuts take
// effect only in ascending order. For 120 bytes and the cuts of Deliveries, the pieces are 0–1,
// 1–20, 20–100 and 100–120.
std::vector<std::string> Pieces(const std::string& bytes, const std::vector<size_t>& cuts) {
    std::vector<std::string> pieces;
    size_t at = 0;
    for (size_t cut : cuts) {
        if (cut <= at || cut >= bytes.size()) continue;
        pieces.push_back(bytes.substr(at, cut - at));
        at = cut;
    }
    // The rest is always the last piece: the whole text when no cut applies, and one empty piece
    // for empty bytes.
    pieces.push_back(bytes.substr(at));
    return pieces;
}

}  // namespace answer_framings
