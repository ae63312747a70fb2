// A small HTTP/1.1 client for the update check: one GET to a named host, status 200 only (no
// redirects). The answer is read by the program's one reader of whole answers
// (http_framing::AnswerReader), as the course-server clients read theirs, so that one answer
// gets one verdict whichever client reads it: a body by its Content-Length, in chunks up to the
// end of the trailer, or up to the end of the connection. Every wait on the network has a
// deadline, and while it waits the client asks the caller's progress callback, which can
// cancel. Plain POSIX sockets; no Qt, nothing of the application.
//
// Results: 0 success; memFullErr (-108); paramErr (-50) for a request that cannot be made (its
// text over 1023 bytes, or a line break or blank in the host or path); 1001 a host name the
// resolver reports unknown, 1004 any other lookup failure; -3180 time-out or cancelled; -1 an
// answer the reader refuses (heads, lengths, codings, interim answers or body beyond what
// HTTP/1.1 frames or the caps allow, a body over kHttpMaxBodyRead as it travels); -666 a
// damaged chunk, chunk extensions or trailer beyond their caps; kHttpCut an answer the
// connection ended before it was whole; -1000 minus the status for a whole answer whose status
// is not 200; other negative codes for socket failures (-3200 minus the errno, the connection
// refused as -3260). Interim (1xx) answers before the real one are read and dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/HttpFraming.h"
#include "platform/base/MacTypes.h"

// Answers true to cancel. Called on the thread that runs the request, with the milliseconds
// left before the current wait times out.
using HttpProgressProc = bool (*)(void* userData, UInt32 remainingMs);

constexpr UInt32 kHttpDefaultTimeoutMs = 60000;
constexpr OSStatus kHttpMalformed = -1;
constexpr OSStatus kHttpCancelled = -3180;
constexpr OSStatus kHttpBadChunk = -666;
constexpr OSStatus kHttpCut = -667;
constexpr OSStatus kHttpBadHostName = 1001;
constexpr OSStatus kHttpLookupFailed = 1004;

constexpr size_t kHttpRequestSize = 1024;
// The most one receive takes.
constexpr size_t kHttpBodyBufferSize = 4096;
// The longest body HttpGet takes, as it travels (chunk framing too); beyond the caller's
// capacity it is read and dropped, and a longer one is refused.
constexpr size_t kHttpMaxBodyRead = 65536;

enum class HttpRole : SInt32 { Template = 0, Connection = 1, Request = 2 };

struct HttpRecord {
    HttpRole role = HttpRole::Template;
    UInt32 timeoutMs = kHttpDefaultTimeoutMs;
    HttpProgressProc progress = nullptr;
    void* userData = nullptr;
    int socket = -1;
    // Milliseconds on the monotonic clock after which the current wait gives up; 0 none.
    int64_t deadline = 0;
    // The end of the whole exchange (0 none): no wait lasts beyond it, however often data comes.
    int64_t requestDeadline = 0;

    char requestText[kHttpRequestSize] = {};
    size_t requestLength = 0;
    // The answer as it is read, and what HttpGetInfo tells of it once its head has ended.
    http_framing::AnswerReader answer{kHttpMaxBodyRead};
    std::string header;       // the real answer's head with its blank line (interim answers left out)
    size_t headerLength = 0;  // of header
    size_t interimLength = 0;  // bytes of the interim answers dropped before it
    UInt32 status = 0;        // of the answer's status line; 0 before one was read
    bool hasLength = false;   // the body has a Content-Length
    UInt32 contentLength = 0;  // its value; 0 in chunked mode and without one
    bool chunked = false;
    size_t delivered = 0;     // body bytes handed out by HttpReadBody
    bool ended = false;       // the whole answer was read and its body handed out
    bool closed = false;      // the peer closed the connection
    bool failed = false;
};

enum class HttpInfo { StatusCode, HeaderBlock, ContentLength };

// The whole exchange, looking the host up, connecting, sending, and receiving the header and the
// whole body, within timeoutMs. ioSize: in the capacity of body, out the bytes delivered
// (unchanged on failure, like body). port 80 is the default of a host named without one.
OSStatus HttpGet(const char* method, const char* host, UInt16 port, const char* pathAndQuery, char* body,
                 size_t* ioSize, HttpProgressProc progress, void* userData,
                 UInt32 timeoutMs = kHttpDefaultTimeoutMs);

// HttpGet's exchange on the request's connected socket: sends the request and reads the answer,
// status 200 and the whole body, into body and ioSize as HttpGet does.
OSStatus HttpExchange(HttpRecord& request, char* body, size_t* ioSize);

// The steps under HttpGet.
OSStatus HttpConnect(const HttpRecord& templ, const char* host, UInt16 port, HttpRecord** outConnection);
OSStatus HttpNewRequest(const HttpRecord& connection, const char* method, const char* path, const char* protocol,
                        HttpRecord** outRequest);
// Appends a line to the request text; paramErr when it would not fit.
OSStatus HttpAppendRequestText(HttpRecord& request, const char* text);
OSStatus HttpSendRequest(HttpRecord& request, const char* extra, size_t extraLength, const char* body,
                         size_t bodyLength);
// StatusCode and ContentLength write a UInt32 (size 4); HeaderBlock copies the block (the real
// answer's, without interim answers) when value is given, else sets *ioSize to its length.
OSStatus HttpGetInfo(const HttpRecord& request, HttpInfo query, void* value, size_t* ioSize);
// Takes body bytes into dest: at least one unless the body has ended (then 0). A body goes out
// only as the reader has judged it so far; its failure is the call's.
OSStatus HttpReadBody(HttpRecord& request, char* dest, size_t room, size_t* outCount);
// One receive: a count of 0 means the peer closed (closed is set).
OSStatus HttpReceive(HttpRecord& record, char* buffer, size_t length, size_t* outCount);
// The offset of the line that starts with name (compared without regard to case) within the
// header text, up to its blank line; -1 when there is none.
long HttpFindHeader(const char* text, size_t length, const char* name);
void HttpClose(HttpRecord* record);
