/*
 * Runs an HTTP server on a loopback port in a thread of its own, serving one connection at a time.
 * It plays the Context SOAP service, the Vista operations, a file manager and an import service
 * for the export tests. The constructor binds a port and starts Serve. HandleConnection reads each
 * request's head and body, records the request and hands it to Handle, which routes by path to
 * Context, VistaCall or fixed answers. Tests shape the server through setters that write state
 * under mutex_ (knobs, framing, early answer, hostile answers, read pace and chosen answers),
 * which the serving thread reads per connection. Vista and Requests return copies of what it saw.
 */
#include "desktop/exportrun/testing/FakeCourseServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/XMLString.hpp>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "common/core/XMLPlatform.h"
#include "desktop/exportrun/testing/SocketReset.h"
#include "platform/base/wait_test_util.h"

using namespace std::chrono;

namespace {

// A request comes whole within this, however slow the machine: a bound against a client that
// hangs, not a figure the clients must meet.
constexpr milliseconds kRequestWait = kTestWait;
// The head is read until its blank line. This size is checked only before each further read of up
// to 16384 bytes, and a connection whose head grows past it is closed without an answer.
constexpr size_t kMaxHeader = 16384;

// ASCII only. Header names are stored lowered, so lookups such as "content-length" match whatever
// case the client sent.
std::string Lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// Enough for element text: only &, < and > are replaced, and quotes pass unchanged.
std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out.push_back(c);
    }
    return out;
}

// Form and query decoding: '+' becomes a space and %XX becomes the byte of those hex digits, so
// "a+b%2Bc" gives "a b+c". A '%' with fewer than two characters behind it stays as it is.
std::string Decode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out.push_back(' ');
        } else if (text[i] == '%' && i + 2 < text.size()) {
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Walks the '&'-separated pairs and decodes the value of the first pair whose name matches
// exactly: in "op=login&user=jo", the name user gives "jo". A pair with no '=' matches on its
// whole text and gives "", as does an absent name.
std::string PairValue(const std::string& pairs, const std::string& name) {
    size_t start = 0;
    while (start <= pairs.size()) {
        size_t end = pairs.find('&', start);
        if (end == std::string::npos) end = pairs.size();
        const std::string pair = pairs.substr(start, end - start);
        const size_t eq = pair.find('=');
        if (pair.substr(0, eq) == name) return eq == std::string::npos ? "" : Decode(pair.substr(eq + 1));
        start = end + 1;
    }
    return std::string();
}

// Gathers six bits per symbol and emits a byte whenever eight are pending, so four symbols give
// three bytes. It stops at the first character outside the alphabet, such as '=' padding, and
// drops any bits left over.
std::string Base64Decode(const std::string& text) {
    static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (char c : text) {
        const size_t i = kAlphabet.find(c);
        if (i == std::string::npos) break;
        value = (value << 6) | static_cast<unsigned>(i);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // Only the low eight of the pending bits count; older bits shifted higher are masked
            // off.
            out.push_back(static_cast<char>((value >> bits) & 0xFF));
        }
    }
    return out;
}

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a write to a closed peer
// into an error instead of a signal that would end the test process.
bool SendAll(int fd, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Waits until the socket has bytes (or its end) to read, in slices that watch the stop flag;
// false at the time or the stop.
bool WaitReadable(int fd, steady_clock::time_point end, const std::atomic<bool>& stop) {
    // Polls in slices of at most 50 ms so a set stop flag is seen quickly. Poll also reports an
    // end of stream or an error as readable, which the following recv then shows.
    while (!stop) {
        const auto left = duration_cast<milliseconds>(end - steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(std::min<long long>(left, 50))) == 1) return true;
    }
    return false;
}

// Reads more bytes within the time left; false at the end of the stream, an error, the time or
// the stop.
bool ReadMore(int fd, std::string& buffer, steady_clock::time_point end, const std::atomic<bool>& stop) {
    if (!WaitReadable(fd, end, stop)) return false;
    // One receive takes at most 16384 bytes, however many are waiting.
    char chunk[16384];
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
    return true;
}

// Declares the soapenv, xsd, xsi and soapenc prefixes that the answers' xsi:type and soapenc:Array
// attributes use.
std::string SoapEnvelope(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\""
           " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
           " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
           " xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\">"
           "<soapenv:Body>" + body + "</soapenv:Body></soapenv:Envelope>";
}

// The Context service refuses any method element outside this namespace.
const char kContextNamespace[] = "http://context.webservice.webct.com";

// A SOAP call as the context service reads it: the method, its namespace and its parameters by
// name; the fields of a record parameter as "record.field".
struct SoapCall {
    std::string method, ns;
    // A later parameter or field of the same name overwrites the earlier one.
    std::map<std::string, std::string> values;
};

// Encodes each XMLCh unit by itself in one to three bytes; a null text gives "".
std::string Utf8(const XMLCh* text) {
    std::string out;
    for (const XMLCh* p = text; p && *p; ++p) {
        const char32_t c = *p;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Skips text and comment nodes. A null node gives null, so calls can chain on a missing parent.
xercesc::DOMElement* FirstElement(xercesc::DOMNode* node) {
    for (xercesc::DOMNode* c = node ? node->getFirstChild() : nullptr; c; c = c->getNextSibling()) {
        if (c->getNodeType() == xercesc::DOMNode::ELEMENT_NODE) return static_cast<xercesc::DOMElement*>(c);
    }
    return nullptr;
}

// Unlike FirstElement, this needs a node that is not null.
xercesc::DOMElement* NextElement(xercesc::DOMNode* node) {
    for (xercesc::DOMNode* c = node->getNextSibling(); c; c = c->getNextSibling()) {
        if (c->getNodeType() == xercesc::DOMNode::ELEMENT_NODE) return static_cast<xercesc::DOMElement*>(c);
    }
    return nullptr;
}

// The parsed document of the text (its parser owns it), or none.
std::unique_ptr<xercesc::XercesDOMParser> ParseXml(const std::string& xml) {
    using namespace xercesc;
    std::unique_ptr<XercesDOMParser> parser(XMLNewParser());
    // Namespace processing is on so that getLocalName and getNamespaceURI are filled in, which
    // ParseCall and XmlText match on.
    parser->setDoNamespaces(true);
    try {
        MemBufInputSource input(reinterpret_cast<const XMLByte*>(xml.data()), xml.size(), "fake", false);
        parser->parse(input);
    } catch (...) {
        return nullptr;
    }
    return parser;
}

// Finds Body among the envelope's child elements, takes its first element as the method and reads
// each parameter. A parameter with child elements is stored field by field, so
// <session><user>jo</user></session> gives "session.user" = "jo"; a parameter without them gives
// its text under its own name. Text that does not parse gives an empty call, whose empty namespace
// the Context check rejects.
SoapCall ParseCall(const std::string& xml) {
    using namespace xercesc;
    SoapCall call;
    const auto parser = ParseXml(xml);
    if (!parser) return call;
    DOMDocument* doc = parser->getDocument();
    DOMElement* body = doc ? FirstElement(doc->getDocumentElement()) : nullptr;
    while (body && Utf8(body->getLocalName()) != "Body") body = NextElement(body);
    DOMElement* method = FirstElement(body);
    if (!method) return call;
    call.method = Utf8(method->getLocalName());
    call.ns = Utf8(method->getNamespaceURI());
    for (DOMElement* p = FirstElement(method); p; p = NextElement(p)) {
        const std::string name = Utf8(p->getLocalName());
        if (DOMElement* field = FirstElement(p)) {
            for (; field; field = NextElement(field)) {
                call.values[name + "." + Utf8(field->getLocalName())] = Utf8(field->getTextContent());
            }
        } else {
            call.values[name] = Utf8(p->getTextContent());
        }
    }
    return call;
}

// The caller sets the status; the text is escaped into the faultstring.
std::string SoapFault(const std::string& text) {
    return SoapEnvelope("<soapenv:Fault><faultcode>soapenv:Server.userException</faultcode><faultstring>" +
                        Escape(text) + "</faultstring></soapenv:Fault>");
}

}  // namespace

FakeCourseServer::FakeCourseServer() : FakeCourseServer(Options()) {}

// Binding to port 0 of the loopback address lets the system choose a free port, which getsockname
// reads back. If any step fails, no thread starts and port_ keeps its initial value.
FakeCourseServer::FakeCourseServer(Options options) : options_(options) {
    deadline_ = steady_clock::now() + options_.lifetime;
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Set before listening, so that the connections' windows are made to it.
    if (listen_ >= 0 && options_.receiveBuffer > 0) {
        setsockopt(listen_, SOL_SOCKET, SO_RCVBUF, &options_.receiveBuffer, sizeof options_.receiveBuffer);
    }
    // The backlog of 8 is what FillAcceptQueue fills when a test asks for a full queue.
    if (listen_ >= 0 && bind(listen_, reinterpret_cast<sockaddr*>(&a), len) == 0 && listen(listen_, 8) == 0 &&
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
        port_ = ntohs(a.sin_port);
        thread_ = std::thread(&FakeCourseServer::Serve, this);
    }
}

// stop_ is set first so every wait loop on the serving thread ends within about 50 ms and join
// returns. The listening socket is closed only after the thread no longer polls it.
FakeCourseServer::~FakeCourseServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    EmptyAcceptQueue();
    if (listen_ >= 0) close(listen_);
}

// The form used where a URL is needed; host() gives the same address without the scheme, for the
// export settings' server field.
std::string FakeCourseServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::wstring FakeCourseServer::host() const { return L"127.0.0.1:" + std::to_wstring(port_); }

// The fields change under the lock, then the accept queue is filled or emptied outside it, since
// both helpers take the lock themselves. Any knob other than FullQueue closes the connections a
// full queue held.
void FakeCourseServer::SetKnob(Knob knob, milliseconds delay) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        knob_ = knob;
        delay_ = delay;
    }
    if (knob == Knob::FullQueue) {
        FillAcceptQueue();
    } else {
        EmptyAcceptQueue();
    }
}

// Connects to itself until the system takes no more connection requests; then a further one is
// dropped, as a server whose accept queue is full drops it.
void FakeCourseServer::FillAcceptQueue() {
    // The serving thread looks at the knob at least every 50 ms before it accepts.
    std::this_thread::sleep_for(milliseconds(150));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port_));
    std::lock_guard<std::mutex> lock(mutex_);
    // Makes up to 64 non-blocking connects to its own port, each kept open in queueFillers_ so its
    // connection stays queued. While the backlog has room, a connect completes at once or within
    // 200 ms; the first that does not marks the queue full. The lock is held throughout, so
    // SetKnob and EmptyAcceptQueue wait for it.
    for (int i = 0; i < 64; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        // Running out of sockets ends the filling quietly.
        if (fd < 0) return;
        queueFillers_.push_back(fd);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) continue;
        pollfd p{fd, POLLOUT, 0};
        if (errno != EINPROGRESS || poll(&p, 1, 200) != 1) return;  // this one was dropped: full
    }
}

// Closing the fillers frees their places in the accept queue.
void FakeCourseServer::EmptyAcceptQueue() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int fd : queueFillers_) close(fd);
    queueFillers_.clear();
}

// Reads nothing more; ends when the server stops, its lifetime is over or the peer goes away.
void FakeCourseServer::HoldUnread(int fd) {
    while (!stop_ && steady_clock::now() < deadline_) {
        // With no events asked, only an error or a hangup wakes the poll, so bytes the peer keeps
        // sending stay unread in the socket.
        pollfd p{fd, 0, 0};
        if (poll(&p, 1, 50) == 1 && (p.revents & (POLLERR | POLLHUP)) != 0) return;
    }
}

// Read once per connection under the lock, so a change applies from the next answer on. An empty
// framing leaves the plain answer.
void FakeCourseServer::SetFraming(Framing framing, Delivery delivery) {
    std::lock_guard<std::mutex> lock(mutex_);
    framing_ = std::move(framing);
    delivery_ = std::move(delivery);
}

// A nonzero status sends every later connection through AnswerEarly, ahead of every knob.
void FakeCourseServer::SetEarlyAnswer(EarlyAnswer early) {
    std::lock_guard<std::mutex> lock(mutex_);
    early_ = early;
}

// Reads the body up to early.after bytes (body holds what came with the head), then answers
// early.delay later and ends the connection as early.end says; gives up when the peer goes away
// first.
void FakeCourseServer::AnswerEarly(int fd, const EarlyAnswer& early, Request& request, std::string body,
                                   size_t length) {
    // A limit beyond the announced length reads the whole body: after 100 with a length of 60
    // waits for 60 bytes.
    const size_t wanted = std::min(early.after, length);
    char chunk[16384];
    while (body.size() < wanted) {
        if (!WaitReadable(fd, steady_clock::now() + kRequestWait, stop_)) return;
        // Never reads past what is wanted, so the rest of the body stays unread in the socket when
        // the answer goes.
        const ssize_t n = recv(fd, chunk, std::min(sizeof chunk, wanted - body.size()), 0);
        if (n <= 0) return;
        body.append(chunk, static_cast<size_t>(n));
    }
    // Recorded with only the part of the body read so far, before the answer, so a test can see
    // how far the client got.
    request.body = std::move(body);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
    }
    // If the server stops or its lifetime ends during the delay, nothing is sent.
    if (early.delay.count() > 0 && !WaitUntil(steady_clock::now() + early.delay)) return;
    std::string head = "HTTP/1.1 " + std::to_string(early.status);
    std::string page;
    if (early.status == 200) {
        // A 200 is answered as usual, from the partial body.
        const Answer answer = Handle(request);
        head += " OK\r\nContent-Type: " + answer.contentType;
        page = answer.body;
    } else {
        // The 301 reason carries a Location header after its line end, so the redirect needs no
        // separate header code.
        const char* reason = early.status == 401   ? " Unauthorized"
                             : early.status == 413 ? " Payload Too Large"
                             : early.status == 500 ? " Internal Server Error"
                             : early.status == 301 ? " Moved Permanently\r\nLocation: https://login.example/"
                                                   : " Refused";
        head += std::string(reason) + "\r\nContent-Type: text/html";
        page = "<html><body>Refused</body></html>";
    }
    // With cutShort, the head still announces the page's length but no page follows; every early
    // answer asks the connection to close.
    if (!SendAll(fd, head + "\r\nContent-Length: " + std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" +
                         (early.cutShort ? std::string() : page))) {
        return;
    }
    EndConnection(fd, early.end);
}

// Once the answer has gone: holds the connection unread until the peer goes away, or leaves it
// to the caller's close (a close with the body unread resets the connection too), or makes that
// close a reset.
void FakeCourseServer::EndConnection(int fd, End end) {
    if (end == End::Hold) HoldUnread(fd);
    if (end == End::Reset) PrepareReset(fd);
}

// Replaces the roles that the getRoles answer lists, from the next call on.
void FakeCourseServer::SetRoles(std::vector<Role> roles) {
    std::lock_guard<std::mutex> lock(mutex_);
    roles_ = std::move(roles);
}

void FakeCourseServer::SetVista(FakeVista vista) {
    std::lock_guard<std::mutex> lock(mutex_);
    vista_ = std::move(vista);
}

// A copy taken under the lock, so the test can read it while the thread goes on serving.
FakeVista FakeCourseServer::Vista() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return vista_;
}

std::vector<FakeCourseServer::Request> FakeCourseServer::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

// Compares the target without its query, so "/webct/axis/FileManager?op=upload" counts as a
// request to "/webct/axis/FileManager".
std::vector<FakeCourseServer::Request> FakeCourseServer::RequestsTo(const std::string& path) const {
    std::vector<Request> out;
    for (const Request& r : Requests()) {
        if (r.target.substr(0, r.target.find('?')) == path) out.push_back(r);
    }
    return out;
}

// Returns "" when the target has no query or the query lacks the name.
std::string FakeCourseServer::QueryValue(const std::string& target, const std::string& name) {
    const size_t q = target.find('?');
    return q == std::string::npos ? std::string() : PairValue(target.substr(q + 1), name);
}

std::string FakeCourseServer::FormValue(const std::string& body, const std::string& name) {
    return PairValue(body, name);
}

// Finds the first element with that local name, in any namespace and at any depth, and returns its
// text together with that of its descendants. Returns "" when the XML does not parse or has no
// such element.
std::string FakeCourseServer::XmlText(const std::string& xml, const std::string& localName) {
    using namespace xercesc;
    const auto parser = ParseXml(xml);
    DOMDocument* doc = parser ? parser->getDocument() : nullptr;
    if (!doc || !doc->getDocumentElement()) return std::string();
    XMLCh* name = XMLString::transcode(localName.c_str());
    XMLCh any[] = {'*', 0};
    DOMNodeList* list = doc->getElementsByTagNameNS(any, name);
    // transcode allocates, so the name is released as soon as the lookup is done.
    XMLString::release(&name);
    if (!list || list->getLength() == 0) return std::string();
    return Utf8(list->item(0)->getTextContent());
}

// Headers were stored under lowered names, hence "authorization", but the "Basic " prefix must
// match exactly. The user is the text before the first colon and the password is the rest, so
// "jo:se:cret" gives jo and "se:cret"; with no colon, the whole pair is the user and the password
// is "". password may be null.
std::string FakeCourseServer::BasicUser(const Request& request, std::string* password) {
    const auto it = request.headers.find("authorization");
    if (it == request.headers.end() || it->second.compare(0, 6, "Basic ") != 0) return std::string();
    const std::string pair = Base64Decode(it->second.substr(6));
    const size_t colon = pair.find(':');
    if (password) *password = colon == std::string::npos ? "" : pair.substr(colon + 1);
    return pair.substr(0, colon);
}

// Sleeps in 10 ms slices. Returns true once end has passed, and false as soon as the server stops
// or outlives its lifetime, so callers then send nothing more.
bool FakeCourseServer::WaitUntil(steady_clock::time_point end) {
    while (steady_clock::now() < end) {
        if (stop_ || steady_clock::now() >= deadline_) return false;
        std::this_thread::sleep_for(milliseconds(10));
    }
    return true;
}

void FakeCourseServer::Serve() {
    int connections = 0;
    // Connections are served one after another on this thread, so a held or slow one delays the
    // next. The loop ends at stop, at the end of the lifetime, or after maxConnections accepts.
    while (!stop_ && steady_clock::now() < deadline_ && connections < options_.maxConnections) {
        pollfd p{listen_, POLLIN, 0};
        // The 50 ms poll lets the loop notice stop and the lifetime between connections.
        if (poll(&p, 1, 50) != 1) continue;
        bool full;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            full = knob_ == Knob::FullQueue;
        }
        // A full queue is kept full by accepting nothing while the knob holds.
        if (full) {
            std::this_thread::sleep_for(milliseconds(50));
            continue;
        }
        const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++connections;
        HandleConnection(fd);
        // Every connection is closed here after its handling, whatever ended it.
        close(fd);
    }
}

void FakeCourseServer::HandleConnection(int fd) {
    // One deadline covers the whole request, head and body.
    const auto end = steady_clock::now() + kRequestWait;
    std::string buffer;
    size_t headerEnd;
    while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (buffer.size() > kMaxHeader || !ReadMore(fd, buffer, end, stop_)) return;
    }
    Request request;
    {
        const std::string head = buffer.substr(0, headerEnd);
        size_t lineEnd = head.find("\r\n");
        const std::string first = head.substr(0, lineEnd);
        // The request line splits at its first and last spaces, so "POST /webct/axis/Context
        // HTTP/1.1" gives method POST and that target. A line with a single space is dropped
        // unanswered.
        const size_t s1 = first.find(' '), s2 = first.rfind(' ');
        if (s1 == std::string::npos || s2 <= s1) return;
        request.method = first.substr(0, s1);
        request.target = first.substr(s1 + 1, s2 - s1 - 1);
        // Each following line with a colon becomes a header, with leading spaces cut from its
        // value. Lines without a colon are passed over, and a repeated name keeps its last value.
        while (lineEnd != std::string::npos) {
            const size_t next = head.find("\r\n", lineEnd + 2);
            const std::string line = head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
            const size_t colon = line.find(':');
            if (colon != std::string::npos) {
                size_t v = colon + 1;
                while (v < line.size() && line[v] == ' ') ++v;
                request.headers[Lower(line.substr(0, colon))] = line.substr(v);
            }
            lineEnd = next;
        }
    }
    size_t length = 0;
    if (auto it = request.headers.find("content-length"); it != request.headers.end()) {
        // A value that is not a number reads as 0, and a request with no length gets an empty
        // body.
        length = std::strtoull(it->second.c_str(), nullptr, 10);
    }
    bool stopReading;
    EarlyAnswer early;
    {
        // The knob and the early answer are read together once. A request meant to stay unread is
        // recorded here with its head only.
        std::lock_guard<std::mutex> lock(mutex_);
        stopReading = knob_ == Knob::StopReading;
        early = early_;
        if (stopReading) requests_.push_back(request);
    }
    if (early.status != 0) {
        AnswerEarly(fd, early, request, buffer.substr(headerEnd + 4), length);
        return;
    }
    // HoldUnread returns nothing, so this leaves HandleConnection once the hold ends.
    if (stopReading) return HoldUnread(fd);
    // Too long a body is refused before any of it is read, and the request is not recorded.
    if (length > options_.maxBody) {
        SendAll(fd, "HTTP/1.1 413 Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    // Bytes that came in the same reads as the head are the start of the body.
    request.body = buffer.substr(headerEnd + 4);
    if (!ReadPaced(fd, request.body, length)) return;
    while (request.body.size() < length) {
        if (!ReadMore(fd, request.body, end, stop_)) return;
    }
    // Cuts off anything read beyond the announced length.
    request.body.resize(length);
    {
        // Recorded before the knobs act, so requests that are later dropped or delayed are still
        // seen.
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
    }

    // Read again, since a test may turn the knob while the body arrives.
    Knob knob;
    milliseconds delay;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        knob = knob_;
        delay = delay_;
    }
    if (knob == Knob::Delay && !WaitUntil(steady_clock::now() + delay)) return;
    // Drop sends nothing, and the caller's close ends the connection.
    if (knob == Knob::Drop) return;
    Answer answer = Handle(request);
    // Only the body is spoiled; the status and content type stay.
    if (knob == Knob::Malformed) answer.body = "<not-xml";
    Framing framing;
    Delivery delivery;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        framing = framing_;
        delivery = delivery_;
    }
    // A framing replaces the whole plain answer and ignores ShortBody, SlowBody and DribbleBody.
    // It sees only the status and the body, not the content type.
    if (framing) {
        const std::string framed = framing(answer.status, answer.body);
        // Each piece goes out on its own, so that the reader meets the cut.
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        size_t at = 0;
        // Each cut is clamped to the end and passed over when it is not past the last one; pieces
        // go out 20 ms apart.
        for (size_t cut : delivery.cuts) {
            cut = std::min(cut, framed.size());
            if (cut <= at) continue;
            if (!SendAll(fd, framed.substr(at, cut - at)) || !WaitUntil(steady_clock::now() + milliseconds(20))) return;
            at = cut;
        }
        if (SendAll(fd, framed.substr(at))) {
            // Reset wins over close; with neither, the connection is held unread until the peer
            // goes.
            EndConnection(fd, delivery.reset ? End::Reset : delivery.close ? End::Close : End::Hold);
        }
        return;
    }
    // ShortBody announces 64 bytes that never come: a 100-byte body is sent under Content-Length
    // 164, and the connection then closes.
    const size_t announced = answer.body.size() + (knob == Knob::ShortBody ? 64 : 0);
    std::string reply = "HTTP/1.1 " + std::to_string(answer.status) + (answer.status == 200 ? " OK" : " Error") +
                        "\r\nContent-Type: " + answer.contentType + "\r\nContent-Length: " +
                        std::to_string(announced) + "\r\nConnection: close\r\n\r\n" + answer.body;
    if (knob == Knob::SlowBody || knob == Knob::DribbleBody) {
        // Sends the head and the first half of the body: for a 250-byte head and a 100-byte body,
        // 300 of the 350 bytes.
        size_t sent = reply.size() - answer.body.size() / 2;
        if (!SendAll(fd, reply.substr(0, sent))) return;
        const auto end = steady_clock::now() + delay;
        // A byte a second never lets a read wait long: only a deadline on the whole answer ends it.
        while (knob == Knob::DribbleBody && sent < reply.size() && steady_clock::now() < end) {
            // DribbleBody sends one more byte each second until the delay runs out or the answer
            // is complete.
            if (!WaitUntil(std::min(end, steady_clock::now() + seconds(1))) || !SendAll(fd, reply.substr(sent, 1)))
                return;
            ++sent;
        }
        // Then waits out the rest of the delay, so SlowBody holds the second half back for the
        // whole delay.
        if (!WaitUntil(end)) return;
        // Whatever is left goes out at once below.
        reply.erase(0, sent);
    }
    SendAll(fd, reply);
}

FakeCourseServer::Answer FakeCourseServer::Handle(const Request& request) {
    // Routes on the target without its query. The Context and Vista services are checked before
    // the path answers, so SetPathAnswer cannot replace them.
    const std::string path = request.target.substr(0, request.target.find('?'));
    if (path == "/webct/axis/services/Context") return Context(request);
    if (path == "/webct/axis/Context" || path == "/webct/axis/ImsQuestionAndTestService" ||
        path == "/webct/axis/FileManager") {
        return VistaCall(request);
    }
    Knob knob;
    Answer answer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        knob = knob_;
        // A body chosen for the path goes back with the status and content type that Answer starts
        // with.
        if (const auto chosen = pathAnswers_.find(path); chosen != pathAnswers_.end()) {
            answer.body = chosen->second;
            return answer;
        }
    }
    // Echoes the path from the query and reports the size of the uploaded body; NoPath leaves the
    // path out.
    if (path == "/webct/axis/services/FileManager") {
        const std::string file = QueryValue(request.target, "path");
        const std::string where = knob == Knob::NoPath ? "" : "<path>/" + Escape(file) + "</path>";
        answer.body = "<file><type>file</type>" + where + "<lastModified>978307200000</lastModified><contentSize>" +
                      std::to_string(request.body.size()) + "</contentSize></file>";
        return answer;
    }
    // WrongForm answers the import service in HTML instead of its XML.
    if (path == "/webct/axis/services/IMSContent" && WrongForm()) {
        answer.contentType = "text/html";
        answer.body = "<html><body>true</body></html>";
        return answer;
    }
    if (path == "/webct/axis/services/IMSContent") {
        // UnconfirmedImport reports the import as not done.
        answer.body = std::string("<importResult>") + (knob == Knob::UnconfirmedImport ? "false" : "true") +
                      "</importResult>";
        return answer;
    }
    // Every other path gets a 404 fault.
    answer.status = 404;
    answer.body = "<fault><faultstring>No such service.</faultstring></fault>";
    return answer;
}

FakeCourseServer::Answer FakeCourseServer::Context(const Request& request) {
    Answer answer;
    // Parsed before the lock is taken, so parsing a large body does not hold up the test's
    // setters.
    const SoapCall call = ParseCall(request.body);
    std::lock_guard<std::mutex> lock(mutex_);
    // Each fault is a 500 carrying the text in a SOAP fault.
    auto fault = [&](const std::string& text) {
        answer.status = 500;
        answer.body = SoapFault(text);
        return answer;
    };
    if (call.ns != kContextNamespace) return fault("No such operation in namespace " + call.ns + ".");
    if (call.method == "getRoles") {
        const std::string user = call.values.count("session.user") ? call.values.at("session.user") : "";
        const std::string password = call.values.count("session.password") ? call.values.at("session.password") : "";
        // getRoles needs a session made by an earlier login with the same user and password, plus
        // a trustedMode field in that session.
        if (!sessions_.count({user, password}) || !call.values.count("session.trustedMode")) {
            return fault("com.webct.platform.InvalidSessionException: the session is not valid");
        }
        // The webctId asked for must be the session's own user.
        if (!call.values.count("webctId") || call.values.at("webctId") != user) {
            return fault("com.webct.platform.NoSuchUserException: no user of that webctId in this session");
        }
        // A chosen answer, or a hostile kind, is returned only after the session checks pass.
        if (!soapAnswer_.empty()) {
            answer.body = soapAnswer_;
            return answer;
        }
        // HugeList concerns only the Vista institutions list and leaves this roles answer plain.
        // DeepFault also sets status 500.
        if (hostile_ != Hostile::None && hostile_ != Hostile::HugeList) {
            if (hostile_ == Hostile::DeepFault) answer.status = 500;
            answer.body = HostileRoles(hostile_, hostileSize_);
            return answer;
        }
        std::string items;
        for (const Role& r : roles_) {
            items += "<item><roleLabel xsi:type=\"xsd:string\">" + Escape(r.roleLabel) +
                     "</roleLabel><courseId xsi:type=\"xsd:string\">" + Escape(r.courseId) + "</courseId></item>";
        }
        // The array type states the count of roles, matching the items that follow.
        answer.body = SoapEnvelope(
            "<ns1:getRolesResponse xmlns:ns1=\"http://context.webservice.webct.com\">"
            "<getRolesReturn xsi:type=\"soapenc:Array\" soapenc:arrayType=\"ns1:Role[" +
            std::to_string(roles_.size()) + "]\">" + items + "</getRolesReturn></ns1:getRolesResponse>");
        return answer;
    }
    if (call.method != "login") return fault("No such operation: " + call.method + ".");
    const std::string user = call.values.count("user") ? call.values.at("user") : "";
    const std::string password = call.values.count("password") ? call.values.at("password") : "";
    // Any password is accepted; only RefuseLogin or an empty user fails.
    if (knob_ == Knob::RefuseLogin || user.empty()) {
        return fault("com.webct.platform.InvalidLoginException: INVALID LOGIN for this user");
    }
    // Sessions are kept by user and password for the server's life, and a repeated login adds
    // nothing.
    sessions_.insert({user, password});
    // The session comes back as a multi-reference, as encoded answers place records.
    answer.body = SoapEnvelope(
        "<ns1:loginResponse xmlns:ns1=\"http://context.webservice.webct.com\">"
        "<loginReturn href=\"#id0\"/></ns1:loginResponse>"
        "<multiRef id=\"id0\" xsi:type=\"ns2:Session\" xmlns:ns2=\"http://context.webservice.webct.com\">"
        "<user xsi:type=\"xsd:string\">" + Escape(user) + "</user><password xsi:type=\"xsd:string\">" +
        Escape(password) + "</password><trustedMode xsi:type=\"xsd:int\">0</trustedMode></multiRef>");
    return answer;
}

// Builds the oversized or malformed roles answers; size sets the depth or the number of items.
std::string FakeCourseServer::HostileRoles(Hostile hostile, int size) const {
    const std::string head = "<ns1:getRolesResponse xmlns:ns1=\"http://context.webservice.webct.com\">"
                             "<getRolesReturn xsi:type=\"soapenc:Array\">";
    const std::string tail = "</getRolesReturn></ns1:getRolesResponse>";
    const std::string role = "<roleLabel xsi:type=\"xsd:string\">SDES</roleLabel>"
                             "<courseId xsi:type=\"xsd:string\">Shared</courseId>";
    std::string body;
    // Nests size elements inside the fault string: 3 gives <a><a><a></a></a></a>.
    if (hostile == Hostile::DeepFault) {
        body = "<soapenv:Fault><faultcode>soapenv:Server</faultcode><faultstring>";
        for (int i = 0; i < size; ++i) body += "<a>";
        for (int i = 0; i < size; ++i) body += "</a>";
        return SoapEnvelope(body + "</faultstring></soapenv:Fault>");
    }
    if (hostile == Hostile::ReferenceChain) {
        // Record i has four fields, each a reference to record i + 1; the last is a role.
        body = head + "<item href=\"#c0\"/>" + tail;
        // Record c<size> holds the role, so expanding every reference copies it 4 to the power
        // size times: size 3 gives 64 copies.
        for (int i = 0; i < size; ++i) {
            const std::string next = "#c" + std::to_string(i + 1);
            body += "<multiRef id=\"c" + std::to_string(i) + "\">";
            for (const char* field : {"a", "b", "c", "d"}) body += std::string("<") + field + " href=\"" + next + "\"/>";
            body += "</multiRef>";
        }
        return SoapEnvelope(body + "<multiRef id=\"c" + std::to_string(size) + "\">" + role + "</multiRef>");
    }
    // SharedReferences points size items at one record. Any other kind points item i at record
    // r<i>, which the answer never defines.
    body = head;
    for (int i = 0; i < size; ++i) {
        body += hostile == Hostile::SharedReferences ? "<item href=\"#r\"/>" : "<item href=\"#r" + std::to_string(i) + "\"/>";
    }
    body += tail;
    if (hostile == Hostile::SharedReferences) body += "<multiRef id=\"r\">" + role + "</multiRef>";
    return SoapEnvelope(body);
}

bool FakeCourseServer::WrongForm() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return hostile_ == Hostile::WrongForm;
}

// Kept until changed; both the roles answer and the Vista calls read it.
void FakeCourseServer::SetHostile(Hostile hostile, int size) {
    std::lock_guard<std::mutex> lock(mutex_);
    hostile_ = hostile;
    hostileSize_ = size;
}

namespace {

// The uniqueID that a Vista login returns. Every operation except institutions and login needs it
// back in the x-vista-session header, unless a chosen answer serves the operation first.
const char kVistaSession[] = "vista-session-1";

std::string Element(const std::string& name, const std::string& text) {
    return "<" + name + ">" + Escape(text) + "</" + name + ">";
}

// Numbers need no escaping.
std::string Number(const std::string& name, long long value) { return "<" + name + ">" + std::to_string(value) + "</" + name + ">"; }

// A bare fault element, not a SOAP envelope, as the Vista operations answer.
std::string VistaFault(const std::string& text) { return "<fault><faultstring>" + Escape(text) + "</faultstring></fault>"; }

// Timestamps and owner are fixed; the item carries the file's id, folder, name, type and path.
std::string ItemXml(const FakeVista::File& f) {
    return "<item>" + Number("id", f.id) + Number("containingFolderId", f.folderId) + Element("name", f.name) +
           Number("lastModified", 978307200000LL) + Number("created", 978307200000LL) + Element("type", f.type) +
           Element("owner", "teacher") + "<privateItem>false</privateItem>" + Element("path", f.path) + "</item>";
}

// "/Biology/pic.png" gives "pic.png"; a path without a slash is its own last name.
std::string LastName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

FakeCourseServer::Answer FakeCourseServer::VistaCall(const Request& request) {
    Answer answer;
    // An upload sends the file as its body, so its operation and parameters travel in the query;
    // every other operation posts them as a form.
    const bool upload = QueryValue(request.target, "op") == "upload";
    const std::string op = upload ? "upload" : PairValue(request.body, "op");
    auto value = [&](const char* name) { return upload ? QueryValue(request.target, name) : PairValue(request.body, name); };
    std::lock_guard<std::mutex> lock(mutex_);
    FakeVista& v = vista_;
    // Every operation is logged, including those that fail below.
    v.operations.push_back(op);
    auto fail = [&](const std::string& text) {
        answer.status = 500;
        answer.body = VistaFault(text);
        return answer;
    };
    // BusinessFault fails every operation, login and institutions included.
    if (knob_ == Knob::BusinessFault) return fail("com.webct.BusinessException: Business Exception in " + op);
    // A chosen answer for the operation wins over the session check and the built-in answers.
    if (const auto chosen = vistaAnswers_.find(op); chosen != vistaAnswers_.end()) {
        answer.body = chosen->second;
        return answer;
    }
    const auto session = request.headers.find("x-vista-session");
    const bool loggedIn = session != request.headers.end() && session->second == kVistaSession;
    // hostileSize_ empty institution records.
    if (op == "institutions" && hostile_ == Hostile::HugeList) {
        answer.body = "<list>";
        for (int i = 0; i < hostileSize_; ++i) answer.body += "<lc/>";
        answer.body += "</list>";
        return answer;
    }
    // Lists the institutions without needing a session.
    if (op == "institutions") {
        answer.body = "<list>";
        for (const auto& i : v.institutions) answer.body += "<lc>" + Element("glcID", i.glcID) + Element("name", i.name) + "</lc>";
        answer.body += "</list>";
        return answer;
    }
    if (op == "login") {
        // The login's institution, user and password are recorded even when the login is refused,
        // so tests can check what was sent.
        ++v.logins;
        v.loginGlcID = value("glcID");
        v.loginUser = value("user");
        v.loginPassword = value("password");
        if (knob_ == Knob::RefuseLogin) return fail("Invalid Login: the user name or password is not correct.");
        if (hostile_ == Hostile::WrongForm) {
            answer.contentType = "text/html";
            answer.body = "<html><body><uniqueID>" + std::string(kVistaSession) + "</uniqueID></body></html>";
            return answer;
        }
        std::string subject;
        // sessionWithoutSubject leaves out the subject record.
        if (!v.sessionWithoutSubject) {
            subject = "<subject>" + Element("firstName", "Terry") + Element("lastName", "Teacher") +
                      Number("personID", 7) + Number("lastLogoutTime", 978307200000LL) + Element("webctID", v.loginUser) +
                      "</subject>";
        }
        answer.body = "<session>" + Element("uniqueID", kVistaSession) + Element("user", v.loginUser) +
                      Element("loginGlcID", v.loginGlcID) + Number("institutionID", 3) + subject + "</session>";
        return answer;
    }
    if (!loggedIn) return fail("Session expired.");
    // A missing lcID parses as 0. When several courses share one id, the last in the list is
    // taken.
    const int64_t lcID = std::strtoll(value("lcID").c_str(), nullptr, 10);
    const FakeVista::Course* course = nullptr;
    for (const auto& c : v.courses) {
        if (c.lcID == lcID) course = &c;
    }
    if (op == "logout") {
        ++v.logouts;
        answer.body = "<ok/>";
    } else if (op == "learningContextIds") {
        answer.body = "<ids>";
        for (const auto& c : v.courses) answer.body += Number("id", c.lcID);
        answer.body += "</ids>";
    } else if (op == "learningContext" || op == "roles" || op == "templateIds" || op == "objectBank" ||
               op == "assessmentSummaries" || op == "uploadQuestion") {
        // These operations need a known course, and an unknown lcID fails them.
        if (!course) return fail("Business Exception: no learning context " + value("lcID"));
        if (op == "learningContext") {
            const std::string sourced = "<myID>" + std::to_string(lcID) + "</myID><source>fake</source>";
            answer.body = "<lc>" + Element("glcID", course->glcID) + Element("name", course->name) +
                          Number("templID", course->templates.empty() ? 0 : course->templates[0]) +
                          (course->rootSourcedID ? "<rootSourcedID>" + sourced + "</rootSourcedID>" : "") +
                          "<sourcedID>" + sourced + "</sourcedID></lc>";
        } else if (op == "roles") {
            answer.body = "<list>";
            // Role ids count from 1 in the course's order.
            int id = 1;
            for (const auto& r : course->roles) {
                answer.body += "<role>" + Element("roleDefinitionName", r) + Element("roleDefinitionLabel", r + " label") +
                               Number("roleDefinitionID", id++) + "</role>";
            }
            answer.body += "</list>";
        } else if (op == "templateIds") {
            answer.body = "<ids>";
            for (int64_t t : course->templates) answer.body += Number("id", t);
            answer.body += "</ids>";
        } else if (op == "objectBank") {
            answer.body = "<objectBank>" + Escape(course->objectBank) + "</objectBank>";
        } else if (op == "assessmentSummaries") {
            answer.body = "<list>";
            for (const auto& s : course->summaries) {
                answer.body += "<summary>" + Element("assessmentType", s.assessmentType) +
                               Number("numberOfAssessmentItems", s.items) + Element("ident", s.ident) +
                               Element("title", s.title) + "<maxScore>" + std::to_string(s.maxScore) +
                               "</maxScore></summary>";
            }
            answer.body += "</list>";
        } else {
            // The question is stored with its course, template and XML. Its ident counts the
            // stored questions, so the third upload gets item-3.
            v.questions.push_back({lcID, std::strtoll(value("templateID").c_str(), nullptr, 10), value("xml")});
            answer.body = "<log><logEntries>";
            for (int i = 0; i < v.logEntriesPerQuestion; ++i) {
                answer.body += "<entry>" + Element("message", "Entry " + std::to_string(i + 1)) + Number("level", 1) + "</entry>";
            }
            answer.body += "</logEntries>" + Element("ident", "item-" + std::to_string(v.questions.size())) + "</log>";
        }
    } else if (op == "list") {
        // Lists every file and folder the server holds, whatever course or folder was asked for.
        answer.body = "<list>";
        for (const auto& f : v.files) answer.body += ItemXml(f);
        answer.body += "</list>";
    } else if (op == "createFolder" || op == "upload") {
        FakeVista::File f;
        // Ids follow the file count: with one file held, the next gets 101.
        f.id = static_cast<int64_t>(v.files.size()) + 100;
        f.path = value("path");
        f.name = LastName(f.path);
        f.type = op == "upload" ? "file" : "folder";
        f.text = value("text");
        f.flag1 = value("flag1");
        f.flag2 = value("flag2");
        // Only an upload keeps bytes; a created folder has none.
        if (op == "upload") f.bytes = request.body;
        v.files.push_back(f);
        answer.body = ItemXml(f);
    } else {
        return fail("No such operation.");
    }
    return answer;
}

// The test's own answers and reading pace.

void FakeCourseServer::SetSoapAnswer(std::string body) {
    std::lock_guard<std::mutex> lock(mutex_);
    soapAnswer_ = std::move(body);
}

// Builds a getRoles answer in the multi-reference encoding. The array holds only references #id0,
// #id1 and so on. Each record follows the response as a multiRef that declares its own prefix
// bound to the Context namespace (ns3 for the first) and lists courseId before roleLabel.
std::string FakeCourseServer::EncodedRolesAnswer(const std::vector<Role>& roles) {
    const std::string encoding = "http://schemas.xmlsoap.org/soap/encoding/";
    std::string refs, records;
    for (size_t i = 0; i < roles.size(); ++i) {
        const std::string id = "id" + std::to_string(i);
        const std::string prefix = "ns" + std::to_string(i + 3);
        refs += "<item href=\"#" + id + "\"/>";
        records += "<multiRef id=\"" + id + "\" soapenc:root=\"0\" soapenv:encodingStyle=\"" + encoding +
                   "\" xsi:type=\"" + prefix + ":Role\" xmlns:soapenc=\"" + encoding + "\" xmlns:" + prefix + "=\"" +
                   kContextNamespace + "\"><courseId xsi:type=\"soapenc:string\">" + Escape(roles[i].courseId) +
                   "</courseId><roleLabel xsi:type=\"soapenc:string\">" + Escape(roles[i].roleLabel) +
                   "</roleLabel></multiRef>";
    }
    return SoapEnvelope("<ns1:getRolesResponse soapenv:encodingStyle=\"" + encoding + "\" xmlns:ns1=\"" +
                        kContextNamespace + "\"><getRolesReturn soapenc:arrayType=\"ns2:Role[" +
                        std::to_string(roles.size()) + "]\" xsi:type=\"soapenc:Array\" xmlns:ns2=\"" +
                        kContextNamespace + "\">" + refs + "</getRolesReturn></ns1:getRolesResponse>" + records);
}

namespace {

// A chosen answer under its key; an empty body takes it back.
void Choose(std::map<std::string, std::string>& answers, const std::string& key, std::string body) {
    if (body.empty()) {
        answers.erase(key);
    } else {
        answers[key] = std::move(body);
    }
}

}  // namespace

// Keyed by the operation name that VistaCall reads from the query or the form.
void FakeCourseServer::SetVistaAnswer(const std::string& op, std::string body) {
    std::lock_guard<std::mutex> lock(mutex_);
    Choose(vistaAnswers_, op, std::move(body));
}

// Keyed by the path without its query; the Context and Vista paths never reach these answers.
void FakeCourseServer::SetPathAnswer(const std::string& path, std::string body) {
    std::lock_guard<std::mutex> lock(mutex_);
    Choose(pathAnswers_, path, std::move(body));
}

// A pace with bytes 0 leaves reading as usual.
void FakeCourseServer::SetReadPace(ReadPace pace) {
    std::lock_guard<std::mutex> lock(mutex_);
    pace_ = pace;
}

// With a pace set, reads the whole body at that pace, within the server's lifetime; false when
// the peer goes away first. Without one, reads nothing and leaves the body to the ordinary
// reading.
bool FakeCourseServer::ReadPaced(int fd, std::string& body, size_t length) {
    ReadPace pace;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pace = pace_;
    }
    if (pace.bytes == 0) return true;
    std::optional<steady_clock::time_point> slowUntil;
    // A chunk of at least 64 KiB, or larger when the pace's bytes ask for more.
    std::vector<char> chunk(std::max<size_t>(pace.bytes, 65536));
    while (body.size() < length) {
        size_t want = std::min(length - body.size(), chunk.size());
        // Once the body reaches after bytes, a slow window of length duration starts, set only
        // once. Inside it, each read first waits every and takes at most bytes. With after 1000,
        // bytes 10, every 100 ms and a duration of one second, about 100 bytes come slowly before
        // full-size reads resume.
        if (body.size() >= pace.after) {
            if (!slowUntil) slowUntil = steady_clock::now() + pace.duration;
            if (steady_clock::now() < *slowUntil) {
                if (!WaitUntil(steady_clock::now() + pace.every)) return false;
                want = std::min(want, pace.bytes);
            }
        }
        // Each read may wait the whole request wait again, so a paced body can outlast the
        // request's deadline.
        if (!WaitReadable(fd, steady_clock::now() + kRequestWait, stop_)) return false;
        const ssize_t n = recv(fd, chunk.data(), want, 0);
        if (n <= 0) return false;
        body.append(chunk.data(), static_cast<size_t>(n));
    }
    return true;
}
