/*
 * Sends HTTP/1.1 requests over nonblocking POSIX sockets and reads whole answers, with HttpGet as
 * the one-shot path. HttpGet fills a template record with the time-out, request deadline and
 * progress callback, builds the request text, connects with HttpConnect, and lets HttpExchange
 * send and read the answer through an http_framing::AnswerReader. Every wait polls in slices and
 * asks the progress callback on each slice, so the caller can cancel. A wait ends at the earlier
 * of its own time-out and the request's deadline. A connection record owns its socket; request
 * records copy the descriptor and leave closing to the connection.
 */
#include "desktop/app/update/http/HttpClient.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <new>
#include <poll.h>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "platform/base/MacErrors.h"

namespace {

// How often a wait wakes to ask the progress callback.
constexpr int kPollSliceMs = 50;

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The end of a wait that starts now: its time-out, within the request's deadline.
int64_t NextDeadline(const HttpRecord& record) {
    // With timeoutMs 60000 and a request deadline 20000 ms away, the wait ends in 20000 ms; a zero
    // request deadline leaves the plain time-out.
    int64_t deadline = NowMs() + record.timeoutMs;
    return record.requestDeadline != 0 ? std::min(deadline, record.requestDeadline) : deadline;
}

// Called at the start of each step (each address tried, each send, each receive), so every step
// gets a fresh time-out within the request's deadline.
void SetDeadline(HttpRecord& record) { record.deadline = NextDeadline(record); }

// Socket failures as negative codes of their own; the common ones as the codes of the
// system's network layer.
OSStatus SocketError(int error) {
    switch (error) {
        case ECONNREFUSED: return -3260;
        case ETIMEDOUT: return -3259;
        case ECONNRESET: return -3254;
        case EHOSTUNREACH: return -3264;
        case ENETUNREACH: return -3251;
        case ENOMEM:
        case ENOBUFS: return memFullErr;
        // Any other errno e becomes -3200 - e, so the code stays negative.
        default: return -3200 - error;
    }
}

// Waits until the socket is ready for the events, the deadline passes or the callback cancels.
OSStatus Wait(HttpRecord& record, short events) {
    for (;;) {
        // A zero deadline means no time limit: each slice is a full kPollSliceMs, and only the
        // callback can end the wait.
        int64_t left = record.deadline == 0 ? kPollSliceMs : record.deadline - NowMs();
        // Running out of time reports kHttpCancelled, the same code as a cancel by the callback.
        if (left <= 0) return kHttpCancelled;
        // The callback gets the milliseconds left and cancels by returning true; it is asked
        // before every slice.
        if (record.progress != nullptr && record.progress(record.userData, UInt32(left))) return kHttpCancelled;
        pollfd entry{record.socket, events, 0};
        // At most one slice per poll, so the callback is asked again at least every kPollSliceMs.
        int ready = ::poll(&entry, 1, int(std::min<int64_t>(left, kPollSliceMs)));
        if (ready > 0) return noErr;
        if (ready < 0 && errno != EINTR) return SocketError(errno);
    }
}

// A host lookup on a thread of its own: the resolver has no time-out we can give it, so the wait
// for it keeps the request's deadline and the callback can cancel. A lookup left behind ends on
// its own and frees what it found.
struct Lookup {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    bool abandoned = false;
    int result = 0;
    addrinfo* found = nullptr;
};

int LookUp(const HttpRecord& record, const char* host, UInt16 port, addrinfo** outFound, OSStatus& waitError) {
    // Shared ownership keeps the state alive for whichever of the two threads finishes last.
    auto lookup = std::make_shared<Lookup>();
    std::string name = host, service = std::to_string(port);
    try {
        std::thread([lookup, name, service] {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            hints.ai_flags = AI_ADDRCONFIG;
            addrinfo* found = nullptr;
            int result = ::getaddrinfo(name.c_str(), service.c_str(), &hints, &found);
            // Checks abandoned and publishes under one lock, so the waiter cannot give up between
            // the two.
            std::lock_guard<std::mutex> lock(lookup->mutex);
            if (lookup->abandoned) {
                if (result == 0) ::freeaddrinfo(found);
                return;
            }
            lookup->done = true;
            lookup->result = result;
            lookup->found = found;
            lookup->ended.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // No thread could be started; HttpConnect turns EAI_MEMORY into memFullErr.
        return EAI_MEMORY;
    }
    // Computed once, so the whole lookup has one time limit rather than one per wake-up.
    const int64_t deadline = NextDeadline(record);
    std::unique_lock<std::mutex> lock(lookup->mutex);
    for (;;) {
        if (lookup->done) {
            *outFound = lookup->found;
            return lookup->result;
        }
        int64_t left = deadline - NowMs();
        bool cancel = left <= 0;
        if (!cancel && record.progress != nullptr) {
            // The lock is released around the callback so the lookup thread can still publish
            // meanwhile. Done is checked again afterwards, so a finished lookup is used even if
            // the callback asked to cancel.
            lock.unlock();
            cancel = record.progress(record.userData, UInt32(left));
            lock.lock();
            if (lookup->done) continue;
        }
        if (cancel) {
            // waitError tells the caller that the EAI_AGAIN returned here is not a resolver
            // result.
            lookup->abandoned = true;
            waitError = kHttpCancelled;
            return EAI_AGAIN;
        }
        // Wakes on the thread's notify or after a slice; spurious wake-ups just loop.
        lookup->ended.wait_for(lock, std::chrono::milliseconds(std::min<int64_t>(left, kPollSliceMs)));
    }
}

// These characters would end or split the request line or the Host line, so HttpGet refuses them.
bool HasUnsafeCharacter(const char* text) {
    for (const char* p = text; *p != 0; ++p)
        if (*p == '\r' || *p == '\n' || *p == ' ' || *p == '\t') return true;
    return false;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The end of the line starting at start (the offset of its CR LF), or npos.
size_t LineEnd(const char* text, size_t length, size_t start) {
    // Stops one short of the end so text[i + 1] stays in range; a lone CR at the very end is not a
    // line end.
    for (size_t i = start; i + 1 < length; ++i)
        if (text[i] == '\r' && text[i + 1] == '\n') return i;
    return size_t(-1);
}

}  // namespace

// Walks the head line by line from offset 0 and returns the offset of the first line that begins
// with name, compared case-insensitively. It returns -1 at the blank line or at a line with no CR
// LF. For example, name "content-length" in "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n" returns 17.
long HttpFindHeader(const char* text, size_t length, const char* name) {
    size_t nameLength = std::strlen(name);
    size_t line = 0;
    while (line < length) {
        if (line + 1 < length && text[line] == '\r' && text[line + 1] == '\n') return -1;  // the blank line
        bool match = line + nameLength <= length;
        for (size_t i = 0; match && i < nameLength; ++i) match = Lower(text[line + i]) == Lower(name[i]);
        if (match) return long(line);
        size_t end = LineEnd(text, length, line);
        if (end == size_t(-1)) return -1;
        line = end + 2;
    }
    return -1;
}

void HttpClose(HttpRecord* record) {
    if (record == nullptr) return;
    // A request shares its connection's socket; the connection closes it.
    if (record->role == HttpRole::Connection && record->socket >= 0) ::close(record->socket);
    delete record;
}

// Resolves host, then tries each address with a nonblocking connect until one succeeds, the
// callback cancels or the list ends. The new connection record copies templ, so it keeps its
// callback and request deadline.
OSStatus HttpConnect(const HttpRecord& templ, const char* host, UInt16 port, HttpRecord** outConnection) {
    *outConnection = nullptr;
    addrinfo* found = nullptr;
    OSStatus waitError = noErr;
    int lookup = LookUp(templ, host, port, &found, waitError);
    // A cancelled or timed-out lookup is reported as such before the resolver's code is looked at.
    if (waitError != noErr) return waitError;
    if (lookup != 0) return lookup == EAI_NONAME ? kHttpBadHostName : lookup == EAI_MEMORY ? memFullErr : kHttpLookupFailed;

    auto* connection = new (std::nothrow) HttpRecord(templ);
    if (connection == nullptr) {
        ::freeaddrinfo(found);
        return memFullErr;
    }
    connection->role = HttpRole::Connection;
    // Each address in turn: a name may resolve to an address family the server does not use.
    OSStatus err = kHttpLookupFailed;
    for (addrinfo* address = found; address != nullptr; address = address->ai_next) {
        int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address->ai_protocol);
        if (fd < 0) {
            err = SocketError(errno);
            continue;
        }
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        connection->socket = fd;
        SetDeadline(*connection);
        err = noErr;
        if (::connect(fd, address->ai_addr, address->ai_addrlen) != 0) {
            // EINPROGRESS is the normal start of a nonblocking connect: writability then means it
            // has ended, and SO_ERROR says whether it worked.
            err = errno == EINPROGRESS ? Wait(*connection, POLLOUT) : SocketError(errno);
            int soError = 0;
            socklen_t soLength = sizeof soError;
            if (err == noErr && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &soLength) == 0 && soError != 0)
                err = SocketError(soError);
        }
        if (err == noErr) break;
        ::close(fd);
        connection->socket = -1;
        // A cancel stops the loop; the remaining addresses are not tried.
        if (err == kHttpCancelled) break;
    }
    ::freeaddrinfo(found);
    if (err != noErr) {
        HttpClose(connection);
        return err;
    }
    *outConnection = connection;
    return noErr;
}

// Appends in place, keeping one byte for the terminating NUL. A part that does not fit is refused
// whole and leaves the text unchanged.
OSStatus HttpAppendRequestText(HttpRecord& request, const char* text) {
    size_t length = std::strlen(text);
    if (request.requestLength + length > kHttpRequestSize - 1) return paramErr;
    std::memcpy(request.requestText + request.requestLength, text, length);
    request.requestLength += length;
    request.requestText[request.requestLength] = 0;
    return noErr;
}

OSStatus HttpNewRequest(const HttpRecord& connection, const char* method, const char* path, const char* protocol,
                        HttpRecord** outRequest) {
    *outRequest = nullptr;
    auto* request = new (std::nothrow) HttpRecord(connection);
    if (request == nullptr) return memFullErr;
    request->role = HttpRole::Request;
    request->requestLength = 0;
    request->requestText[0] = 0;
    OSStatus err = noErr;
    // Builds the request line, e.g. "GET /check?x=1 HTTP/1.1\r\n"; after the first failure the
    // remaining parts are skipped.
    for (const char* part : {method != nullptr ? method : "GET", " ", path, " ", protocol, "\r\n"})
        if (err == noErr) err = HttpAppendRequestText(*request, part);
    if (err != noErr) {
        HttpClose(request);
        return err;
    }
    *outRequest = request;
    return noErr;
}

namespace {

OSStatus SendAll(HttpRecord& request, const char* bytes, size_t length) {
    // One deadline covers the whole buffer, however many partial sends it takes.
    SetDeadline(request);
    size_t sent = 0;
    while (sent < length) {
        ssize_t n = ::send(request.socket, bytes + sent, length - sent, MSG_NOSIGNAL);
        if (n >= 0) {
            sent += size_t(n);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (OSStatus err = Wait(request, POLLOUT)) return err;
        } else if (errno != EINTR) {
            return SocketError(errno);
        }
    }
    return noErr;
}

// What an answer the reader has refused or seen cut means to the caller.
OSStatus FailureOf(const http_framing::AnswerReader& answer) {
    using Verdict = http_framing::AnswerReader::Verdict;
    // More and Whole are not failures; callers check the verdict themselves to decide whether to
    // read on.
    switch (answer.verdict()) {
        case Verdict::More:
        case Verdict::Whole: return noErr;
        case Verdict::Unreadable: return answer.chunked() ? kHttpBadChunk : kHttpMalformed;
        case Verdict::TooLarge: return kHttpMalformed;
        case Verdict::Cut: return kHttpCut;
    }
    return kHttpMalformed;
}

// Receives the next bytes of the answer and hands them to the reader (an end of the connection
// too); the bytes of the heads are kept until the real head has ended.
OSStatus ReceiveAnswer(HttpRecord& request) {
    char buffer[kHttpBodyBufferSize];
    size_t count = 0;
    if (OSStatus err = HttpReceive(request, buffer, sizeof buffer, &count)) return err;
    // A zero count means the peer closed; End lets the reader judge whether the answer is whole or
    // cut.
    if (count == 0) {
        request.answer.End();
        return noErr;
    }
    // The last buffer of the head may carry body bytes too; ReceiveHeader trims them off
    // afterwards.
    if (!request.answer.headEnded()) request.header.append(buffer, count);
    request.answer.Take(buffer, count);
    return noErr;
}

// Reads until the real answer's head has ended; its status and framing are then known. The
// body's bytes that came with it wait in the reader.
OSStatus ReceiveHeader(HttpRecord& request) {
    http_framing::AnswerReader& answer = request.answer;
    while (!answer.headEnded()) {
        if (answer.verdict() != http_framing::AnswerReader::Verdict::More) return FailureOf(answer);
        if (OSStatus err = ReceiveAnswer(request)) return err;
    }
    // Keeps only the final head: with 25 interim bytes and a head ending at byte 120, header holds
    // bytes 25 to 119, 95 in all.
    request.header.resize(answer.headBytes());
    request.header.erase(0, answer.interimBytes());
    request.headerLength = request.header.size();
    request.interimLength = answer.interimBytes();
    request.status = UInt32(answer.status());
    request.chunked = answer.head().chunked();
    request.hasLength = answer.head().hasLength();
    // A length above 0xFFFFFFFF is clamped to fit the 32-bit field.
    request.contentLength = request.hasLength ? UInt32(std::min<uint64_t>(answer.head().length(), 0xFFFFFFFF)) : 0;
    return noErr;
}

}  // namespace

OSStatus HttpSendRequest(HttpRecord& request, const char* extra, size_t extraLength, const char* body,
                         size_t bodyLength) {
    // The request line and headers go first, then any extra text, then the body, all on the
    // request's socket.
    OSStatus err = SendAll(request, request.requestText, request.requestLength);
    if (err == noErr && extra != nullptr) err = SendAll(request, extra, extraLength);
    if (err == noErr && body != nullptr) err = SendAll(request, body, bodyLength);
    if (err != noErr) return err;
    // The answer state is reset only once everything was sent, so a failed send leaves the
    // previous answer's fields as they were.
    request.ended = request.closed = request.failed = false;
    // Each send starts a fresh reader, bounded by kHttpMaxBodyRead.
    request.answer = http_framing::AnswerReader(kHttpMaxBodyRead);
    request.header.clear();
    request.headerLength = request.interimLength = request.delivered = 0;
    request.status = 0;
    request.hasLength = request.chunked = false;
    request.contentLength = 0;
    return ReceiveHeader(request);
}

OSStatus HttpGetInfo(const HttpRecord& request, HttpInfo query, void* value, size_t* ioSize) {
    switch (query) {
        case HttpInfo::StatusCode: {
            // With no status parsed, 500 is written and kHttpMalformed returned, so a caller that
            // ignores the error still sees a failing status.
            const UInt32 status = request.status != 0 ? request.status : 500;
            std::memcpy(value, &status, sizeof status);
            return request.status != 0 ? noErr : kHttpMalformed;
        }
        case HttpInfo::HeaderBlock:
            // A null value asks for the size: *ioSize is set to the header length. Otherwise at
            // most *ioSize bytes are copied.
            if (value == nullptr)
                *ioSize = request.headerLength;
            else
                std::memcpy(value, request.header.data(), std::min(*ioSize, request.headerLength));
            return noErr;
        case HttpInfo::ContentLength:
            std::memcpy(value, &request.contentLength, sizeof request.contentLength);
            return noErr;
    }
    return paramErr;
}

OSStatus HttpReceive(HttpRecord& record, char* buffer, size_t length, size_t* outCount) {
    *outCount = 0;
    // Once failed, the record refuses further reads without touching the socket.
    if (record.failed) return kHttpMalformed;
    SetDeadline(record);
    for (;;) {
        OSStatus err = Wait(record, POLLIN);
        if (err != noErr) {
            record.failed = true;
            return err;
        }
        ssize_t n = ::recv(record.socket, buffer, length, 0);
        if (n > 0) {
            *outCount = size_t(n);
            return noErr;
        }
        if (n == 0) {
            record.closed = true;
            return noErr;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            record.failed = true;
            return SocketError(errno);
        }
    }
}

OSStatus HttpReadBody(HttpRecord& request, char* dest, size_t room, size_t* outCount) {
    *outCount = 0;
    http_framing::AnswerReader& answer = request.answer;
    // Hands over bytes the reader already holds before receiving more, and at most room bytes per
    // call.
    while (room > 0 && !request.ended) {
        const std::string& body = answer.body();
        if (request.delivered < body.size()) {
            const size_t n = std::min(room, body.size() - request.delivered);
            std::memcpy(dest, body.data() + request.delivered, n);
            request.delivered += n;
            *outCount = n;
            // A whole 10-byte body read with room 4 comes back as 4, 4 and 2 bytes, and ended is
            // set on the last call.
            request.ended = answer.verdict() == http_framing::AnswerReader::Verdict::Whole && request.delivered == body.size();
            return noErr;
        }
        if (answer.verdict() == http_framing::AnswerReader::Verdict::Whole) {
            request.ended = true;
        } else if (answer.verdict() != http_framing::AnswerReader::Verdict::More) {
            // A refused or cut answer ends the read with its mapped error.
            return FailureOf(answer);
        } else if (OSStatus err = ReceiveAnswer(request)) {
            return err;
        }
    }
    return noErr;
}

OSStatus HttpExchange(HttpRecord& request, char* body, size_t* ioSize) {
    // The blank line that ends the header block goes as the request's body.
    OSStatus err = HttpSendRequest(request, nullptr, 0, "\r\n", 2);
    // The whole answer is read before its status counts: one answer, one verdict, whatever it
    // says. Only a whole body is an answer.
    http_framing::AnswerReader& answer = request.answer;
    while (err == noErr && answer.verdict() == http_framing::AnswerReader::Verdict::More) err = ReceiveAnswer(request);
    if (err == noErr) err = FailureOf(answer);
    if (err == noErr) {
        UInt32 status = 0;
        size_t size = sizeof status;
        err = HttpGetInfo(request, HttpInfo::StatusCode, &status, &size);
        // Any status but 200 becomes an error of its own: 404 gives -1404. The status is capped at
        // 1000000 so the subtraction cannot overflow.
        if (err == noErr && status != 200) err = -1000 - OSStatus(std::min<UInt32>(status, 1000000));
    }
    if (err == noErr) {
        // The caller's share is kept; the rest of the body is dropped.
        const size_t delivered = std::min(*ioSize, answer.body().size());
        if (delivered > 0) std::memcpy(body, answer.body().data(), delivered);
        // Marks the body as all delivered, so a later HttpReadBody returns nothing.
        request.delivered = answer.body().size();
        request.ended = true;
        *ioSize = delivered;
    }
    return err;
}

OSStatus HttpGet(const char* method, const char* host, UInt16 port, const char* pathAndQuery, char* body,
                 size_t* ioSize, HttpProgressProc progress, void* userData, UInt32 timeoutMs) {
    // A null body is allowed only with a zero size.
    if (host == nullptr || pathAndQuery == nullptr || ioSize == nullptr || (body == nullptr && *ioSize > 0))
        return paramErr;
    // An empty host, or a host or path that would break the request's lines, is refused before any
    // work.
    if (*host == 0 || HasUnsafeCharacter(host) || HasUnsafeCharacter(pathAndQuery)) return paramErr;
    HttpRecord* templ = new (std::nothrow) HttpRecord;
    if (templ == nullptr) return memFullErr;
    templ->timeoutMs = timeoutMs;
    // The template carries the whole request's deadline; connect, send and receive each take their
    // time-out within it.
    templ->requestDeadline = NowMs() + timeoutMs;
    templ->progress = progress;
    templ->userData = userData;

    // The request is made, and refused when too long, before anything goes out.
    HttpRecord* request = nullptr;
    HttpRecord* connection = nullptr;
    OSStatus err = HttpNewRequest(*templ, method, pathAndQuery, "HTTP/1.1", &request);
    if (err == noErr) {
        char hostLine[kHttpRequestSize];
        // Port 80 is left out of the Host line, e.g. "Host: a.b\r\n"; other ports are written as
        // "Host: a.b:8080\r\n".
        int made = port == 80 ? std::snprintf(hostLine, sizeof hostLine, "Host: %s\r\n", host)
                              : std::snprintf(hostLine, sizeof hostLine, "Host: %s:%u\r\n", host, unsigned(port));
        // A Host line that snprintf had to truncate is refused rather than sent short.
        err = made < 0 || size_t(made) >= sizeof hostLine ? paramErr : HttpAppendRequestText(*request, hostLine);
        // Room for the blank line that ends the header block.
        if (err == noErr && request->requestLength + 2 > kHttpRequestSize - 1) err = paramErr;
    }
    if (err == noErr) err = HttpConnect(*templ, host, port, &connection);
    if (err == noErr) {
        request->socket = connection->socket;
        err = HttpExchange(*request, body, ioSize);
    }
    // HttpClose returns at once on null, so every path ends here whatever step failed.
    HttpClose(request);
    HttpClose(connection);
    HttpClose(templ);
    return err;
}
