/*
 * Decides whether a server address accepts a TCP connection, optionally also requiring at least
 * one probe host to answer, without blocking the caller between its progress polls.
 * CheckServerReachability converts the wide address to UTF-8, copies the probe list under its
 * mutex and hands both to a detached thread through a shared Check. That thread splits each
 * address into host and port, resolves it and tries each resolved address with a bounded
 * non-blocking connect, then releases the semaphore. The caller either waits on the semaphore or
 * polls its progress function between 100 ms waits, and leaves at once on a cancel.
 */
#include "desktop/exportrun/bridge/ServerReachability.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>

#include "desktop/exportrun/bridge/BridgeValue.h"

namespace bridge {

namespace {

// This bounds each single connection attempt, so a name resolving to several addresses may take
// this long for each of them.
constexpr int kConnectTimeoutMs = 10000;

std::mutex gProbeMutex;
// Written and read only under gProbeMutex. Each Check gets its own copy, so a later change never
// affects a check already running.
std::vector<std::string> gProbeHosts;

// One check's state, shared with its thread: a check the caller gave up on finishes on its own
// and frees what it holds.
struct Check {
    std::string address;
    std::vector<std::string> probes;
    std::atomic<bool> reachable{false};
    // Released once when the thread ends. The thread's shared_ptr keeps the Check alive after a
    // caller that cancelled has returned.
    std::binary_semaphore finished{0};
};

// host is taken by value so that one trailing dot can be dropped. The last eight characters are
// then compared with ".invalid", ignoring ASCII case: "NoSuch.Invalid." matches, while a bare
// "invalid" is too short.
bool EndsWithInvalid(std::string host) {
    if (!host.empty() && host.back() == '.') host.pop_back();
    static const char kSuffix[] = ".invalid";
    const size_t n = sizeof kSuffix - 1;
    if (host.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = host[host.size() - n + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kSuffix[i]) return false;
    }
    return true;
}

bool ConnectOnce(const addrinfo* ai) {
    // A non-blocking socket lets poll bound the connect by kConnectTimeoutMs instead of the
    // system's own connect time-out.
    const int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (fd < 0) return false;
    bool ok = false;
    if (connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
        ok = true;
    } else if (errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        // A poll time-out (0) or a poll error leaves ok false.
        if (poll(&p, 1, kConnectTimeoutMs) == 1) {
            int err = 0;
            socklen_t len = sizeof err;
            ok = getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
        }
    }
    close(fd);
    return ok;
}

bool Reachable(const std::string& address) {
    std::string host, port;
    if (!SplitReachabilityTarget(address, host, port)) return false;
    // Names under ".invalid" never resolve: answered here without asking anyone.
    if (EndsWithInvalid(host)) return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0) return false;
    bool ok = false;
    // Stops at the first resolved address that connects, e.g. when a name has both IPv6 and IPv4
    // results.
    for (const addrinfo* ai = list; ai && !ok; ai = ai->ai_next) ok = ConnectOnce(ai);
    freeaddrinfo(list);
    return ok;
}

void RunCheck(std::shared_ptr<Check> check) {
    bool ok = Reachable(check->address);
    if (ok && !check->probes.empty()) {
        bool any = false;
        // Reachable runs before the ||, so every probe is tried even after one has answered; one
        // success is enough.
        for (const std::string& probe : check->probes) any = Reachable(probe) || any;
        ok = any;
    }
    check->reachable = ok;
    // The release comes last, so the caller finds reachable already set once it acquires.
    check->finished.release();
}

}  // namespace

bool SplitReachabilityTarget(const std::string& address, std::string& host, std::string& port) {
    std::string rest = address;
    port = "80";
    if (rest.compare(0, 7, "http://") == 0) {
        rest.erase(0, 7);
    } else if (rest.compare(0, 8, "https://") == 0) {
        rest.erase(0, 8);
        port = "443";
    }
    std::string portText;
    // For a bracketed IPv6 literal the host is inside the brackets, and anything after them must
    // be ":port"; "[::1]:81" gives "::1" and "81".
    if (!rest.empty() && rest[0] == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos) return false;
        host = rest.substr(1, close - 1);
        const std::string after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return false;
            portText = after.substr(1);
            if (portText.empty()) return false;
        }
    } else {
        const size_t colon = rest.rfind(':');
        // Only a single colon separates a port; with more colons, as in a bare IPv6 literal, the
        // whole text is the host.
        if (colon != std::string::npos && rest.find(':') == colon) {
            host = rest.substr(0, colon);
            portText = rest.substr(colon + 1);
            if (portText.empty()) return false;
        } else {
            host = rest;
        }
    }
    if (!portText.empty()) {
        // More than five digits fail before the sum is taken, and then 0 and values over 65535
        // fail, e.g. "99999". Any other character, such as the "/" of a path, fails too.
        if (portText.size() > 5) return false;
        unsigned value = 0;
        for (char c : portText) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value == 0 || value > 65535) return false;
        port = portText;
    }
    return !host.empty();
}

void SetReachabilityProbeHosts(std::vector<std::string> hosts) {
    std::lock_guard<std::mutex> lock(gProbeMutex);
    gProbeHosts = std::move(hosts);
}

int CheckServerReachability(const wchar_t* server, const BridgeProgress& progress) {
    if (!server) return kBridgeTransportFailed;
    auto check = std::make_shared<Check>();
    {
        std::u16string units;
        // Each wchar_t is taken as a whole code point, and those from 0x10000 up become a
        // surrogate pair. For U+1F600: 0x1F600 − 0x10000 = 0xF600, giving 0xD800 + 0x3D = 0xD83D
        // and 0xDC00 + 0x200 = 0xDE00.
        for (const wchar_t* p = server; *p; ++p) {
            const auto c = static_cast<char32_t>(*p);
            if (c >= 0x10000) {
                units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
                units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
            } else {
                units.push_back(static_cast<char16_t>(c));
            }
        }
        check->address = UTF16ToUTF8(units);
    }
    {
        std::lock_guard<std::mutex> lock(gProbeMutex);
        check->probes = gProbeHosts;
    }
    try {
        // The thread holds its own reference to check, so the Check outlives this function when
        // the caller leaves on a cancel. A thread that cannot be started throws system_error,
        // which is answered as unreachable.
        std::thread(RunCheck, check).detach();
    } catch (const std::system_error&) {
        return kBridgeTransportFailed;
    }
    if (!progress.function) {
        // With no progress function the call blocks until the thread finishes, which can take a
        // connect time-out for each address tried.
        check->finished.acquire();
    } else {
        // The caller is asked first, so that a cancel never waits for the lookup.
        for (;;) {
            if (progress.function(progress.context, 0.0f) != 0) return kBridgeTransportFailed;
            // Each wait lasts at most 100 ms, so the progress function is asked about ten times a
            // second while the check runs.
            if (check->finished.try_acquire_for(std::chrono::milliseconds(100))) break;
        }
    }
    return check->reachable ? kBridgeOK : kBridgeTransportFailed;
}

}  // namespace bridge
