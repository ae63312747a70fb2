// Tests only: an HTTP server on 127.0.0.1 at a free port that answers each connection, in
// turn, with one scripted reply. Every wait is bounded and the server stops by itself once its
// replies are used up (or when it goes), so no test can hang on it and nothing leaves the machine.
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/base/wait_test_util.h"

struct ScriptedReply {
    // Sent in turn, each as its own send with a pause before all but the first.
    std::vector<std::string> pieces;
    int pauseMs = 0;
    // False: the connection stays open until the client closes it (bounded).
    bool closeAfter = true;
};

// A status 200 reply with its Content-Length.
inline std::string OkReply(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class LoopbackHttpServer {
public:
    explicit LoopbackHttpServer(std::vector<ScriptedReply> replies) : mReplies(std::move(replies)) {
        mListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof address;
        if (mListener >= 0 && ::bind(mListener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(mListener, 4) == 0 &&
            ::getsockname(mListener, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            mPort = ntohs(address.sin_port);
        mThread = std::thread([this] { Serve(); });
    }

    ~LoopbackHttpServer() {
        mStop = true;
        mThread.join();
        if (mListener >= 0) ::close(mListener);
    }

    uint16_t Port() const { return mPort; }
    // The request texts received so far, one per connection.
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mRequests;
    }

private:
    // Past every bound of the tests that use it: a client that works never meets it.
    static constexpr int kLimitMs = 2 * kTestWaitMs;

    // Waits for the events, in slices that watch the stop flag; false at the limit or stop.
    bool WaitFor(int fd, short events, int limitMs) {
        auto start = std::chrono::steady_clock::now();
        while (!mStop) {
            auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            if (spent.count() >= limitMs) return false;
            pollfd entry{fd, events, 0};
            if (::poll(&entry, 1, 20) > 0) return true;
        }
        return false;
    }

    void Pause(int ms) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!mStop && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    void Serve() {
        if (mPort == 0) return;
        for (const ScriptedReply& reply : mReplies) {
            if (!WaitFor(mListener, POLLIN, kLimitMs)) return;
            int client = ::accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            int on = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            std::string request;
            char buffer[1024];
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384 &&
                   WaitFor(client, POLLIN, kLimitMs)) {
                ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, size_t(n));
            }
            {
                std::lock_guard<std::mutex> lock(mMutex);
                mRequests.push_back(request);
            }
            bool first = true;
            for (const std::string& piece : reply.pieces) {
                if (!first) Pause(reply.pauseMs);
                first = false;
                if (::send(client, piece.data(), piece.size(), MSG_NOSIGNAL) < 0) break;
            }
            if (!reply.closeAfter) {
                // Until the client hangs up.
                while (WaitFor(client, POLLIN, kLimitMs) && ::recv(client, buffer, sizeof buffer, 0) > 0) {
                }
            }
            ::close(client);
        }
    }

    std::vector<ScriptedReply> mReplies;
    int mListener = -1;
    uint16_t mPort = 0;
    std::atomic<bool> mStop{false};
    std::mutex mMutex;
    std::vector<std::string> mRequests;
    std::thread mThread;
};
