// A small HTTP/1.1 client for the update check: one GET to a named host, status 200 only (no
// redirects), a body delimited by Content-Length or sent in chunks. Every wait on the network
// has a deadline, and while it waits the client asks the caller's progress callback, which can
// cancel. Plain POSIX sockets; no Qt, nothing of the application.
//
// Results: 0 success; memFullErr (-108); paramErr (-50) for a request that cannot be made (its
// text over 1023 bytes, or a line break or blank in the host or path); 1001 a host name the
// resolver reports unknown, 1004 any other lookup failure; -3180 time-out or cancelled; -1 a
// malformed reply (no header end within 4096 bytes, a first line that is no HTTP/1.x status
// line, a header line that is no "name: value", lengths that disagree, a transfer coding other
// than chunked, both a length and a coding, identity without Content-Length or with one that is
// not a plain decimal number, more than a few interim answers, the peer closing before the body
// ends, a body over kHttpMaxBodyRead); -1000 minus the status for a status other than 200; -666
// a damaged chunk or chunk extensions beyond their cap; other negative codes for socket failures
// (-3200 minus the errno, the connection refused as -3260). Interim (1xx) answers before the
// real one are read and dropped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/base/HttpFraming.h"
#include "platform/base/MacTypes.h"

// Answers true to cancel. Called on the thread that runs the request, with the milliseconds
// left before the current wait times out.
using HttpProgressProc = bool (*)(void* userData, UInt32 remainingMs);

constexpr UInt32 kHttpDefaultTimeoutMs = 60000;
constexpr OSStatus kHttpMalformed = -1;
constexpr OSStatus kHttpCancelled = -3180;
constexpr OSStatus kHttpBadChunk = -666;
constexpr OSStatus kHttpBadHostName = 1001;
constexpr OSStatus kHttpLookupFailed = 1004;

constexpr size_t kHttpRequestSize = 1024;
constexpr size_t kHttpHeaderSize = 4096;
constexpr size_t kHttpBodyBufferSize = 4096;
// The longest body HttpGet takes; beyond the caller's capacity it is read and dropped, and a
// longer one is refused.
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
    char header[kHttpHeaderSize] = {};
    size_t headerReceived = 0;
    size_t headerLength = 0;  // the header block with its blank line
    size_t interimLength = 0;  // bytes of the interim answers dropped before it
    UInt32 status = 0;        // of the answer's status line; 0 before one was read
    UInt32 contentLength = 0;
    UInt32 contentLeft = 0;   // identity mode: body bytes not yet handed out
    char body[kHttpBodyBufferSize] = {};
    size_t buffered = 0;
    bool chunked = false;
    http_framing::ChunkDecoder chunks;  // chunked mode
    bool ended = false;       // the declared body was taken, or the last chunk came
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
// Takes body bytes into dest: at least one unless the body has ended (then 0).
OSStatus HttpReadBody(HttpRecord& request, char* dest, size_t room, size_t* outCount);
// One receive: a count of 0 means the peer closed (closed is set).
OSStatus HttpReceive(HttpRecord& record, char* buffer, size_t length, size_t* outCount);
// The offset of the line that starts with name (compared without regard to case) within the
// header text, up to its blank line; -1 when there is none.
long HttpFindHeader(const char* text, size_t length, const char* name);
void HttpClose(HttpRecord* record);
