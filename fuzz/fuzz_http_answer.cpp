// The update check's HTTP client over any answer of a server: it ends (the answer is all there
// and the connection closed behind it), delivers no more than its capacity, and an answer it
// accepts without chunks delivers exactly the bytes behind the header: as many as its
// Content-Length says, or all of them up to the end.
#include <chrono>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "desktop/app/update/http/HttpClient.h"
#include "fuzz/fuzz_checks.h"

namespace {

constexpr size_t kCapacity = 512;
// The answer must fit the socket's buffer, as it is written before the client reads.
constexpr size_t kLongest = 100000;

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quorvel_fuzz;
    if (size > kLongest) return 0;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0) return 0;
    int buffer = 1 << 20;
    ::setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    ::setsockopt(ends[0], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    size_t written = 0;
    while (written < size) {
        ssize_t n = ::send(ends[1], data + written, size - written, MSG_NOSIGNAL);
        if (n <= 0) break;
        written += size_t(n);
    }
    ::shutdown(ends[1], SHUT_WR);

    HttpRecord templ;
    templ.timeoutMs = 2000;
    templ.requestDeadline = NowMs() + templ.timeoutMs;
    HttpRecord* request = nullptr;
    if (HttpNewRequest(templ, "GET", "/support/sw/is_upd_avail.asp?swRet=1", "HTTP/1.1", &request) == noErr) {
        request->socket = ends[0];
        char body[kCapacity];
        size_t delivered = sizeof body;
        const OSStatus err = HttpExchange(*request, body, &delivered);
        if (written == size) require(err != kHttpCancelled, "an answer that is all there ends without waiting");
        if (err == noErr && written == size) {
            require(delivered <= kCapacity, "no more than the capacity");
            if (!request->chunked) {
                const size_t head = request->interimLength + request->headerLength;
                const size_t expected =
                    std::min<size_t>(request->hasLength ? request->contentLength : size - head, kCapacity);
                require(delivered == expected, "as much of the body as its length says");
                require(head + delivered <= size && std::memcmp(body, data + head, delivered) == 0,
                        "the bytes behind the header");
            }
        }
        HttpClose(request);
    }
    ::close(ends[0]);
    ::close(ends[1]);
    return 0;
}
