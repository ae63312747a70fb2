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
    int64_t deadline = NowMs() + record.timeoutMs;
    return record.requestDeadline != 0 ? std::min(deadline, record.requestDeadline) : deadline;
}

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
        default: return -3200 - error;
    }
}

// Waits until the socket is ready for the events, the deadline passes or the callback cancels.
OSStatus Wait(HttpRecord& record, short events) {
    for (;;) {
        int64_t left = record.deadline == 0 ? kPollSliceMs : record.deadline - NowMs();
        if (left <= 0) return kHttpCancelled;
        if (record.progress != nullptr && record.progress(record.userData, UInt32(left))) return kHttpCancelled;
        pollfd entry{record.socket, events, 0};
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
        return EAI_MEMORY;
    }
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
            lock.unlock();
            cancel = record.progress(record.userData, UInt32(left));
            lock.lock();
            if (lookup->done) continue;
        }
        if (cancel) {
            lookup->abandoned = true;
            waitError = kHttpCancelled;
            return EAI_AGAIN;
        }
        lookup->ended.wait_for(lock, std::chrono::milliseconds(std::min<int64_t>(left, kPollSliceMs)));
    }
}

bool HasUnsafeCharacter(const char* text) {
    for (const char* p = text; *p != 0; ++p)
        if (*p == '\r' || *p == '\n' || *p == ' ' || *p == '\t') return true;
    return false;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The end of the line starting at start (the offset of its CR LF), or npos.
size_t LineEnd(const char* text, size_t length, size_t start) {
    for (size_t i = start; i + 1 < length; ++i)
        if (text[i] == '\r' && text[i + 1] == '\n') return i;
    return size_t(-1);
}

// Removes count bytes from the front of the body buffer.
void Consume(HttpRecord& request, size_t count) {
    std::memmove(request.body, request.body + count, request.buffered - count);
    request.buffered -= count;
}

// Receives more into the free part of the body buffer, no more than limit bytes; a count of
// 0 means the peer closed.
OSStatus ReceiveMore(HttpRecord& request, size_t limit, size_t& count) {
    size_t room = std::min(kHttpBodyBufferSize - request.buffered, limit);
    OSStatus err = HttpReceive(request, request.body + request.buffered, room, &count);
    if (err == noErr) request.buffered += count;
    return err;
}

// Chunked mode: takes what the buffer holds of the body into dest, up to room. needMore is
// set when nothing more can be taken before more bytes arrive. The body ends at its last
// chunk; a trailer behind it is neither waited for nor read.
OSStatus TakeChunked(HttpRecord& request, char* dest, size_t room, size_t& taken, bool& needMore) {
    size_t produced = 0;
    size_t used = request.chunks.Decode(request.body, request.buffered, dest + taken, room - taken, produced);
    Consume(request, used);
    taken += produced;
    if (request.chunks.failed()) return kHttpBadChunk;
    request.ended = request.chunks.lastChunk();
    needMore = !request.ended && taken < room;
    return noErr;
}

}  // namespace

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

OSStatus HttpConnect(const HttpRecord& templ, const char* host, UInt16 port, HttpRecord** outConnection) {
    *outConnection = nullptr;
    addrinfo* found = nullptr;
    OSStatus waitError = noErr;
    int lookup = LookUp(templ, host, port, &found, waitError);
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
            err = errno == EINPROGRESS ? Wait(*connection, POLLOUT) : SocketError(errno);
            int soError = 0;
            socklen_t soLength = sizeof soError;
            if (err == noErr && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &soLength) == 0 && soError != 0)
                err = SocketError(soError);
        }
        if (err == noErr) break;
        ::close(fd);
        connection->socket = -1;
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

// Reads the head of the answer in the header buffer (headerLength set): its status line and its
// framing headers.
OSStatus ReadHead(HttpRecord& request) {
    const char* text = request.header;
    const size_t length = request.headerLength - 2;  // up to the CR LF of the blank line
    size_t end = LineEnd(text, length + 2, 0);
    int status = http_framing::StatusOf(std::string_view(text, end));
    if (status < 0) return kHttpMalformed;
    request.status = UInt32(status);
    http_framing::AnswerHead head;
    for (size_t line = end + 2; line < length; line = end + 2) {
        end = LineEnd(text, length + 2, line);
        if (!head.Add(std::string_view(text + line, end - line))) return kHttpMalformed;
    }
    if (!head.Complete()) return kHttpMalformed;
    if (http_framing::IsInterim(status)) return noErr;  // no body
    request.chunked = head.chunked();
    // The body ends with its last chunk: what follows it is never looked at, so it cannot
    // matter how its bytes arrive.
    request.chunks = http_framing::ChunkDecoder(true);
    request.contentLength = 0;
    if (request.chunked) return noErr;
    // Identity: the length says where the body ends.
    if (!head.hasLength() || head.length() > 0x7FFFFFFF) return kHttpMalformed;
    request.contentLength = UInt32(head.length());
    request.contentLeft = request.contentLength;
    return noErr;
}

// Reads the answer's head: as many receives as it takes, until its blank line, within the
// header buffer. Interim answers before it are read and dropped, a few at most. What follows
// the head goes into the body buffer.
OSStatus ReceiveHeader(HttpRecord& request) {
    int interim = 0;
    size_t searchFrom = 0;
    for (;;) {
        for (size_t i = searchFrom; i + 4 <= request.headerReceived; ++i) {
            if (std::memcmp(request.header + i, "\r\n\r\n", 4) != 0) continue;
            request.headerLength = i + 4;
            if (OSStatus err = ReadHead(request)) return err;
            if (!http_framing::IsInterim(int(request.status))) {
                request.buffered = request.headerReceived - request.headerLength;
                std::memcpy(request.body, request.header + request.headerLength, request.buffered);
                return noErr;
            }
            if (++interim > http_framing::kMaxInterimAnswers) return kHttpMalformed;
            request.interimLength += request.headerLength;
            request.headerReceived -= request.headerLength;
            std::memmove(request.header, request.header + request.headerLength, request.headerReceived);
            request.headerLength = 0;
            request.status = 0;
            i = size_t(-1);  // the next head starts at the front
        }
        searchFrom = request.headerReceived >= 3 ? request.headerReceived - 3 : 0;
        size_t room = kHttpHeaderSize - request.headerReceived;
        if (room == 0) return kHttpMalformed;
        size_t count = 0;
        OSStatus err = HttpReceive(request, request.header + request.headerReceived, room, &count);
        if (err != noErr) return err;
        if (count == 0) return kHttpMalformed;  // closed before the header ended
        request.headerReceived += count;
    }
}

}  // namespace

OSStatus HttpSendRequest(HttpRecord& request, const char* extra, size_t extraLength, const char* body,
                         size_t bodyLength) {
    OSStatus err = SendAll(request, request.requestText, request.requestLength);
    if (err == noErr && extra != nullptr) err = SendAll(request, extra, extraLength);
    if (err == noErr && body != nullptr) err = SendAll(request, body, bodyLength);
    if (err != noErr) return err;
    request.ended = request.closed = request.failed = false;
    request.headerReceived = request.headerLength = request.interimLength = request.buffered = 0;
    request.status = 0;
    return ReceiveHeader(request);
}

OSStatus HttpGetInfo(const HttpRecord& request, HttpInfo query, void* value, size_t* ioSize) {
    switch (query) {
        case HttpInfo::StatusCode: {
            const UInt32 status = request.status != 0 ? request.status : 500;
            std::memcpy(value, &status, sizeof status);
            return request.status != 0 ? noErr : kHttpMalformed;
        }
        case HttpInfo::HeaderBlock:
            if (value == nullptr)
                *ioSize = request.headerLength;
            else
                std::memcpy(value, request.header, std::min(*ioSize, request.headerLength));
            return noErr;
        case HttpInfo::ContentLength:
            std::memcpy(value, &request.contentLength, sizeof request.contentLength);
            return noErr;
    }
    return paramErr;
}

OSStatus HttpReceive(HttpRecord& record, char* buffer, size_t length, size_t* outCount) {
    *outCount = 0;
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
    size_t taken = 0;
    while (taken == 0 && room > 0) {
        if (request.chunked) {
            bool needMore = false;
            OSStatus err = TakeChunked(request, dest, room, taken, needMore);
            if (err != noErr) return err;
            if (!needMore || taken > 0) break;
            if (request.closed) return kHttpBadChunk;  // the peer closed inside a chunk
            size_t count = 0;
            err = ReceiveMore(request, kHttpBodyBufferSize, count);
            if (err != noErr) return err;
        } else {
            if (request.contentLeft == 0) {
                request.ended = true;
                break;
            }
            size_t n = std::min({room, request.buffered, size_t(request.contentLeft)});
            if (n > 0) {
                std::memcpy(dest, request.body, n);
                Consume(request, n);
                request.contentLeft -= UInt32(n);
                taken = n;
                if (request.contentLeft == 0) request.ended = true;
                break;
            }
            if (request.closed) return kHttpMalformed;  // the peer closed before the declared length
            size_t count = 0;
            OSStatus err = ReceiveMore(request, request.contentLeft, count);
            if (err != noErr) return err;
        }
    }
    *outCount = taken;
    return noErr;
}

OSStatus HttpExchange(HttpRecord& request, char* body, size_t* ioSize) {
    // The blank line that ends the header block goes as the request's body.
    OSStatus err = HttpSendRequest(request, nullptr, 0, "\r\n", 2);
    if (err == noErr) {
        UInt32 status = 0;
        size_t size = sizeof status;
        err = HttpGetInfo(request, HttpInfo::StatusCode, &status, &size);
        if (err == noErr && status != 200) err = -1000 - OSStatus(std::min<UInt32>(status, 1000000));
    }
    // Only a whole body is an answer: one that ends early, or goes on beyond what any answer
    // of ours holds, is a failure.
    if (err == noErr && !request.chunked && request.contentLength > kHttpMaxBodyRead) err = kHttpMalformed;
    if (err == noErr) {
        // The caller's share is kept; the rest of the body is read and dropped.
        size_t capacity = std::min(*ioSize, kHttpMaxBodyRead);
        char* kept = new (std::nothrow) char[capacity + 1];
        char scratch[kHttpBodyBufferSize];
        if (kept == nullptr) err = memFullErr;
        size_t total = 0;
        while (err == noErr && !request.ended) {
            if (total >= kHttpMaxBodyRead) {
                err = kHttpMalformed;
                break;
            }
            char* dest = total < capacity ? kept + total : scratch;
            size_t room = total < capacity ? capacity - total : std::min(sizeof scratch, kHttpMaxBodyRead - total);
            size_t count = 0;
            err = HttpReadBody(request, dest, room, &count);
            if (err == noErr && count == 0 && !request.ended) err = kHttpMalformed;
            total += count;
        }
        if (err == noErr) {
            size_t delivered = std::min(total, capacity);
            if (delivered > 0) std::memcpy(body, kept, delivered);
            *ioSize = delivered;
        }
        delete[] kept;
    }
    return err;
}

OSStatus HttpGet(const char* method, const char* host, UInt16 port, const char* pathAndQuery, char* body,
                 size_t* ioSize, HttpProgressProc progress, void* userData, UInt32 timeoutMs) {
    if (host == nullptr || pathAndQuery == nullptr || ioSize == nullptr || (body == nullptr && *ioSize > 0))
        return paramErr;
    if (*host == 0 || HasUnsafeCharacter(host) || HasUnsafeCharacter(pathAndQuery)) return paramErr;
    HttpRecord* templ = new (std::nothrow) HttpRecord;
    if (templ == nullptr) return memFullErr;
    templ->timeoutMs = timeoutMs;
    templ->requestDeadline = NowMs() + timeoutMs;
    templ->progress = progress;
    templ->userData = userData;

    // The request is made, and refused when too long, before anything goes out.
    HttpRecord* request = nullptr;
    HttpRecord* connection = nullptr;
    OSStatus err = HttpNewRequest(*templ, method, pathAndQuery, "HTTP/1.1", &request);
    if (err == noErr) {
        char hostLine[kHttpRequestSize];
        int made = port == 80 ? std::snprintf(hostLine, sizeof hostLine, "Host: %s\r\n", host)
                              : std::snprintf(hostLine, sizeof hostLine, "Host: %s:%u\r\n", host, unsigned(port));
        err = made < 0 || size_t(made) >= sizeof hostLine ? paramErr : HttpAppendRequestText(*request, hostLine);
        // Room for the blank line that ends the header block.
        if (err == noErr && request->requestLength + 2 > kHttpRequestSize - 1) err = paramErr;
    }
    if (err == noErr) err = HttpConnect(*templ, host, port, &connection);
    if (err == noErr) {
        request->socket = connection->socket;
        err = HttpExchange(*request, body, ioSize);
    }
    HttpClose(request);
    HttpClose(connection);
    HttpClose(templ);
    return err;
}
