// A TLS stand-in in front of a plain stand-in server (tests only): it listens on 127.0.0.1 at a
// free port, takes the TLS handshake with the certificate it is given and passes what comes
// through it on to the server behind it and back. It records whether any handshake ended and
// how many bytes of application data it received, so that a test can tell a client that spoke
// before it trusted the server. Like a current server, it takes up HTTP/2 when it is offered.
// Stalled: it takes connections and never answers a handshake. What the server behind sends
// reaches the client even while the server reads nothing more of what the client sends. One
// connection at a time, every wait bounded, it stops by itself after its lifetime.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "desktop/exportrun/testing/LoopbackListener.h"
#include "platform/base/wait_test_util.h"

class TlsFront {
public:
    // certificate and key: PEM text; backendPort: the plain server's port on 127.0.0.1. The
    // lifetime is past every bound of the tests: only a client that hangs meets it.
    TlsFront(const std::string& certificate, const std::string& key, int backendPort, bool stalled = false,
             std::chrono::milliseconds lifetime = 2 * kTestWait);
    ~TlsFront();
    TlsFront(const TlsFront&) = delete;
    TlsFront& operator=(const TlsFront&) = delete;

    int port() const { return listener_.port; }
    std::string url() const;      // "https://127.0.0.1:<port>"
    std::wstring host() const;    // "127.0.0.1:<port>"

    // Buffers of that many bytes toward the client (receiving) and the server behind (sending),
    // so that a server that reads slowly paces the client at once; set before the client connects.
    void SetBuffers(int bytes);
    // Off: when the server behind closes, the front closes the connection without the TLS
    // close_notify, as a connection cut on the way would end.
    void SetCloseNotify(bool on) { closeNotify_ = on; }
    // On: when the server behind ends, the front resets the connection (an abortive close, without
    // the TLS close), as a server that resets it over TLS itself would.
    void SetReset(bool on) { reset_ = on; }
    // On: the front's system holds a small record while an earlier one waits for its
    // acknowledgement (Nagle's rule, which servers mostly switch off), so that an end right after
    // an answer may take the answer with it. Set before the client connects.
    void SetDelayedSends(bool on) { delayedSends_ = on; }

    int connections() const { return connections_; }
    int handshakes() const { return handshakes_; }  // completed
    long long applicationBytes() const { return applicationBytes_; }

private:
    void Serve();
    void Relay(int client);

    std::string certificate_, key_;
    int backendPort_;
    bool stalled_;
    LoopbackListener listener_;
    std::chrono::steady_clock::time_point deadline_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::atomic<int> handshakes_{0};
    std::atomic<long long> applicationBytes_{0};
    std::atomic<int> buffers_{0};
    std::atomic<bool> closeNotify_{true};
    std::atomic<bool> reset_{false};
    std::atomic<bool> delayedSends_{false};
    std::thread thread_;
};
