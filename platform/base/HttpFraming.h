// How an HTTP/1.1 answer is framed, read strictly: the status line, the headers that say where
// the body ends, and a chunked body. Shared by the program's HTTP readers (the update check's
// client and the SOAP client), so that they refuse the same answers: a status line other than
// "HTTP/1.x" SP 3DIGIT [SP reason], a header line that is no "name: value", lengths that
// disagree, a transfer coding other than chunked alone, both a length and a coding, and framing
// runs beyond their caps. A folded header line (obs-fold) is joined to the line before it with a
// blank, as a user agent must. Names of headers and codings are compared without regard to case.
// AnswerReader makes every verdict on a whole answer for both; the Java bridge's reader
// (AnswerReader.java) is the same machine, byte for byte, so that every client judges an answer
// alike however it is split.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace http_framing {

// Interim (1xx) answers skipped before the real one; more refuse the answer.
constexpr int kMaxInterimAnswers = 8;
// Bytes of all heads of one answer together, interim ones included, every line end and the empty
// line that ends each head counted; one line may take all of it.
constexpr size_t kMaxHeadBytes = 65536;
// Bytes of chunk extensions (and blanks behind a chunk size) in one body.
constexpr size_t kMaxChunkExtensions = 4096;
// Bytes of the trailer, its line ends and the empty line that ends it counted.
constexpr size_t kMaxTrailer = 4096;

// The status of a status line (without its line end), or -1 when the line is not one.
int StatusOf(std::string_view line);

// Whether a status is an interim answer that the real one follows (101 switches protocols,
// which no request of ours asks for: it is not one).
inline bool IsInterim(int status) { return status >= 100 && status < 200 && status != 101; }

// The framing headers of one answer head, given one header line at a time (without line ends).
// A line that begins with a blank continues the one before it.
class AnswerHead {
public:
    // False when the line is no header line or contradicts the lines before it.
    bool Add(std::string_view line);
    // After the last line: false when the last header is no header line or contradicts the
    // others, or when the head gives both a length and a coding.
    bool Complete();

    bool chunked() const { return chunked_; }
    bool hasLength() const { return hasLength_; }
    uint64_t length() const { return length_; }

private:
    bool Header(std::string_view line);
    bool AddLength(std::string_view value);
    bool AddCoding(std::string_view value);

    bool hasLength_ = false;
    uint64_t length_ = 0;
    bool chunked_ = false;
    bool coded_ = false;  // a Transfer-Encoding header came (chunked, or identity alone)
    std::string pending_;  // the last header line, with the lines folded into it
    bool havePending_ = false;
};

// A chunked body, decoded as its bytes arrive.
// The trailer behind the last chunk is read up to its empty line.
class ChunkDecoder {
public:
    // Takes bytes of in and writes the data they carry into out, at most room bytes; returns
    // the bytes of in taken and adds the data written to produced. Stops early when out is
    // full, at the end of the body, or at damage (failed()).
    size_t Decode(const char* in, size_t size, char* out, size_t room, size_t& produced);

    bool failed() const { return state_ == State::Failed; }
    // The trailer has ended too: the body is complete.
    bool ended() const { return state_ == State::Done; }

private:
    enum class State {
        Size,             // hex digits of a chunk size
        Extension,        // blanks and extensions behind the size, up to CR
        SizeLF,           // LF behind the size line's CR
        Data,             // the chunk's data
        DataCR,           // CR LF behind the data
        DataLF,
        TrailerLineStart,  // a trailer line or the empty line that ends the body
        TrailerLine,
        TrailerLF,
        EndLF,            // LF of the empty line
        Done,
        Failed,
    };

    friend class AnswerReader;

    State state_ = State::Size;
    int digits_ = 0;
    bool extended_ = false;  // a ';' came on this size line
    uint64_t left_ = 0;
    size_t extensionBytes_ = 0;
    size_t trailerBytes_ = 0;
};

// A whole answer read as its bytes arrive: the heads (interim answers skipped), then the body by
// its length, in chunks up to the trailer's end, or up to the end of the connection. The body's
// bytes as they travel (chunk framing and trailer too) are capped; a length or a chunk that
// announces more is refused at once.
class AnswerReader {
public:
    enum class Verdict {
        More,        // the answer goes on
        Whole,       // the answer is complete; bytes behind it are not looked at
        Unreadable,  // framed as no HTTP/1.1 answer is
        TooLarge,    // the body goes beyond the cap
        Cut,         // the connection ended before the answer did
    };

    explicit AnswerReader(uint64_t cap) : cap_(cap) {}

    // Takes the next bytes of the connection; once the verdict is no longer More, nothing more
    // is taken.
    Verdict Take(const char* data, size_t size);
    // The connection ended (orderly or not).
    Verdict End();

    Verdict verdict() const { return verdict_; }
    int status() const { return status_; }
    const std::string& body() const { return body_; }
    // The real answer's head has ended (interim answers skipped): its status and framing are
    // known, and the bytes behind it are the body's.
    bool headEnded() const { return headEnded_; }
    const AnswerHead& head() const { return head_; }
    // Bytes of all heads taken so far, and of the interim answers before the real one.
    size_t headBytes() const { return headBytes_; }
    size_t interimBytes() const { return interimBytes_; }
    // The body comes in chunks (a verdict reached there is the chunks').
    bool chunked() const { return part_ == Part::Chunks; }

private:
    enum class Part { Head, Length, Chunks, ToEnd };

    size_t TakeHead(const char* data, size_t size);
    bool Line();
    void BeginBody();

    uint64_t cap_;
    Verdict verdict_ = Verdict::More;
    Part part_ = Part::Head;
    // The head: its bytes so far, the line being read, whether a CR came last.
    size_t headBytes_ = 0;
    size_t interimBytes_ = 0;
    bool headEnded_ = false;
    std::string line_;
    bool cr_ = false;
    bool statusDue_ = true;
    int interim_ = 0;
    int status_ = -1;
    AnswerHead head_;
    // The body.
    uint64_t travelled_ = 0;
    uint64_t left_ = 0;  // Length: bytes still to come
    ChunkDecoder chunks_;
    std::string body_;
};

}  // namespace http_framing
