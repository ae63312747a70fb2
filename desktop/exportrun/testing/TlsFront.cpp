#include "desktop/exportrun/testing/TlsFront.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "desktop/exportrun/testing/SocketReset.h"

using namespace std::chrono;

namespace {

constexpr int kSliceMs = 50;

// Waits for the events on fd within one slice; false when nothing came.
bool Ready(int fd, short events) {
    pollfd p{fd, events, 0};
    return poll(&p, 1, kSliceMs) == 1;
}

// As a current server does, it takes up HTTP/2 when the client offers it (and then fails, as
// the server behind speaks HTTP/1.1 only): a client must not offer what it cannot read.
int SelectProtocol(SSL*, const unsigned char** out, unsigned char* outLength, const unsigned char* in,
                   unsigned int inLength, void*) {
    for (const char* wanted : {"h2", "http/1.1"}) {
        const std::string_view name(wanted);
        for (unsigned int i = 0; i < inLength; i += 1u + in[i]) {
            if (i + 1u + in[i] <= inLength && std::string_view(reinterpret_cast<const char*>(in + i + 1), in[i]) == name) {
                *out = in + i + 1;
                *outLength = in[i];
                return SSL_TLSEXT_ERR_OK;
            }
        }
    }
    return SSL_TLSEXT_ERR_NOACK;
}

SSL_CTX* NewContext(const std::string& certificate, const std::string& key) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) return nullptr;
    BIO* certBio = BIO_new_mem_buf(certificate.data(), static_cast<int>(certificate.size()));
    BIO* keyBio = BIO_new_mem_buf(key.data(), static_cast<int>(key.size()));
    X509* x = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
    EVP_PKEY* k = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    const bool ok = x && k && SSL_CTX_use_certificate(ctx, x) == 1 && SSL_CTX_use_PrivateKey(ctx, k) == 1;
    X509_free(x);
    EVP_PKEY_free(k);
    BIO_free(certBio);
    BIO_free(keyBio);
    if (!ok) {
        SSL_CTX_free(ctx);
        return nullptr;
    }
    SSL_CTX_set_mode(ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_alpn_select_cb(ctx, &SelectProtocol, nullptr);
    return ctx;
}

}  // namespace

TlsFront::TlsFront(const std::string& certificate, const std::string& key, int backendPort, bool stalled,
                   milliseconds lifetime)
    : certificate_(certificate), key_(key), backendPort_(backendPort), stalled_(stalled) {
    deadline_ = steady_clock::now() + lifetime;
    if (listener_.port != 0) thread_ = std::thread(&TlsFront::Serve, this);
}

TlsFront::~TlsFront() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

std::string TlsFront::url() const { return "https://127.0.0.1:" + std::to_string(listener_.port); }

std::wstring TlsFront::host() const { return L"127.0.0.1:" + std::to_wstring(listener_.port); }

void TlsFront::Serve() {
    while (!stop_ && steady_clock::now() < deadline_) {
        if (!Ready(listener_.fd, POLLIN)) continue;
        const int client = accept4(listener_.fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) continue;
        // As servers do, a record goes out as it is written, unless the test wants it held.
        const int noDelay = delayedSends_ ? 0 : 1;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        ++connections_;
        Relay(client);
        close(client);
    }
}

void TlsFront::SetBuffers(int bytes) {
    buffers_ = bytes;
    setsockopt(listener_.fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

void TlsFront::Relay(int client) {
    auto going = [&] { return !stop_ && steady_clock::now() < deadline_; };
    char buffer[16384];
    if (stalled_) {
        // Takes the client's hello and whatever follows, and never answers.
        while (going()) {
            if (!Ready(client, POLLIN)) continue;
            if (recv(client, buffer, sizeof buffer, 0) <= 0) return;
        }
        return;
    }
    SSL_CTX* ctx = NewContext(certificate_, key_);
    SSL* ssl = ctx ? SSL_new(ctx) : nullptr;
    int backend = -1;
    if (!ssl) goto done;
    SSL_set_fd(ssl, client);
    for (;;) {
        if (!going()) goto done;
        const int r = SSL_accept(ssl);
        if (r == 1) break;
        const int e = SSL_get_error(ssl, r);
        if (e == SSL_ERROR_WANT_READ) {
            Ready(client, POLLIN);
        } else if (e == SSL_ERROR_WANT_WRITE) {
            Ready(client, POLLOUT);
        } else {
            goto done;  // the client refused the server, or gave up
        }
    }
    ++handshakes_;
    {
        backend = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int buffers = buffers_;
        if (backend >= 0 && buffers > 0) setsockopt(backend, SOL_SOCKET, SO_SNDBUF, &buffers, sizeof buffers);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(backendPort_));
        if (backend < 0 || connect(backend, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) goto done;
    }
    {
        // Bytes from the client not yet taken by the server behind: while they wait, nothing more
        // is read from the client, yet the server's answer still goes out to it.
        std::string pending;
        while (going()) {
            pollfd p[2] = {{client, static_cast<short>(pending.empty() ? POLLIN : POLLRDHUP), 0},
                           {backend, static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0}};
            const bool buffered = pending.empty() && SSL_pending(ssl) > 0;
            if (!buffered && poll(p, 2, kSliceMs) <= 0) continue;
            // A client that went away while its bytes wait is not waited for.
            if (!pending.empty() && (p[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) goto done;
            // From the client: everything TLS has for us now.
            while (pending.empty()) {
                const int n = SSL_read(ssl, buffer, sizeof buffer);
                if (n > 0) {
                    applicationBytes_ += n;
                    pending.assign(buffer, static_cast<size_t>(n));
                    const ssize_t sent = send(backend, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                    if (sent > 0) pending.erase(0, static_cast<size_t>(sent));
                    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
                    continue;
                }
                const int e = SSL_get_error(ssl, n);
                if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) break;
                goto done;  // closed
            }
            // From the server behind: on to the client.
            if ((p[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                const ssize_t n = recv(backend, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) goto done;
                for (ssize_t sent = 0; n > 0 && sent < n;) {
                    if (!going()) goto done;
                    const int w = SSL_write(ssl, buffer + sent, static_cast<int>(n - sent));
                    if (w > 0) {
                        sent += w;
                    } else if (SSL_get_error(ssl, w) == SSL_ERROR_WANT_WRITE) {
                        Ready(client, POLLOUT);
                    } else if (SSL_get_error(ssl, w) == SSL_ERROR_WANT_READ) {
                        Ready(client, POLLIN);
                    } else {
                        goto done;
                    }
                }
            }
            if (!pending.empty() && (p[1].revents & POLLOUT) != 0) {
                const ssize_t sent = send(backend, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                if (sent > 0) pending.erase(0, static_cast<size_t>(sent));
                // A server that went away may still have its answer on the way: it is passed
                // on above, up to the server's end.
                if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) pending.clear();
            }
        }
    }
done:
    const bool reset = reset_;
    if (ssl) {
        if (closeNotify_ && !reset) SSL_shutdown(ssl);
        SSL_free(ssl);
    }
    if (reset) PrepareReset(client);
    SSL_CTX_free(ctx);
    if (backend >= 0) close(backend);
    ERR_clear_error();
}
