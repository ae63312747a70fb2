#include "desktop/exportrun/testing/FakeCourseServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/XMLString.hpp>

#include <memory>

#include "common/core/XMLPlatform.h"

using namespace std::chrono;

namespace {

constexpr int kReadTimeoutMs = 5000;
constexpr size_t kMaxHeader = 16384;

std::string Lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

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
            out.push_back(static_cast<char>((value >> bits) & 0xFF));
        }
    }
    return out;
}

bool SendAll(int fd, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Reads more bytes within the time left; false at the end of the stream, an error or the time.
bool ReadMore(int fd, std::string& buffer, steady_clock::time_point end) {
    const auto left = duration_cast<milliseconds>(end - steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) != 1) return false;
    char chunk[16384];
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
    return true;
}

std::string SoapEnvelope(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\""
           " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
           " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
           " xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\">"
           "<soapenv:Body>" + body + "</soapenv:Body></soapenv:Envelope>";
}

}  // namespace

FakeCourseServer::FakeCourseServer() : FakeCourseServer(Options()) {}

FakeCourseServer::FakeCourseServer(Options options) : options_(options) {
    deadline_ = steady_clock::now() + options_.lifetime;
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listen_ >= 0 && bind(listen_, reinterpret_cast<sockaddr*>(&a), len) == 0 && listen(listen_, 8) == 0 &&
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
        port_ = ntohs(a.sin_port);
        thread_ = std::thread(&FakeCourseServer::Serve, this);
    }
}

FakeCourseServer::~FakeCourseServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listen_ >= 0) close(listen_);
}

std::string FakeCourseServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::wstring FakeCourseServer::host() const { return L"127.0.0.1:" + std::to_wstring(port_); }

void FakeCourseServer::SetKnob(Knob knob, milliseconds delay) {
    std::lock_guard<std::mutex> lock(mutex_);
    knob_ = knob;
    delay_ = delay;
}

void FakeCourseServer::SetRoles(std::vector<Role> roles) {
    std::lock_guard<std::mutex> lock(mutex_);
    roles_ = std::move(roles);
}

std::vector<FakeCourseServer::Request> FakeCourseServer::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<FakeCourseServer::Request> FakeCourseServer::RequestsTo(const std::string& path) const {
    std::vector<Request> out;
    for (const Request& r : Requests()) {
        if (r.target.substr(0, r.target.find('?')) == path) out.push_back(r);
    }
    return out;
}

std::string FakeCourseServer::QueryValue(const std::string& target, const std::string& name) {
    const size_t q = target.find('?');
    return q == std::string::npos ? std::string() : PairValue(target.substr(q + 1), name);
}

std::string FakeCourseServer::FormValue(const std::string& body, const std::string& name) {
    return PairValue(body, name);
}

std::string FakeCourseServer::XmlText(const std::string& xml, const std::string& localName) {
    using namespace xercesc;
    std::unique_ptr<XercesDOMParser> parser(XMLNewParser());
    parser->setDoNamespaces(true);
    try {
        MemBufInputSource input(reinterpret_cast<const XMLByte*>(xml.data()), xml.size(), "fake", false);
        parser->parse(input);
    } catch (...) {
        return std::string();
    }
    DOMDocument* doc = parser->getDocument();
    if (!doc || !doc->getDocumentElement()) return std::string();
    XMLCh* name = XMLString::transcode(localName.c_str());
    XMLCh any[] = {'*', 0};
    DOMNodeList* list = doc->getElementsByTagNameNS(any, name);
    XMLString::release(&name);
    if (!list || list->getLength() == 0) return std::string();
    const XMLCh* text = list->item(0)->getTextContent();
    std::u16string units(reinterpret_cast<const char16_t*>(text), XMLString::stringLen(text));
    std::string out;
    for (char16_t u : units) {
        // The tests' texts: UTF-8 out of UTF-16 (no surrogates needed here beyond pairs as they are).
        char32_t c = u;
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

std::string FakeCourseServer::BasicUser(const Request& request, std::string* password) {
    const auto it = request.headers.find("authorization");
    if (it == request.headers.end() || it->second.compare(0, 6, "Basic ") != 0) return std::string();
    const std::string pair = Base64Decode(it->second.substr(6));
    const size_t colon = pair.find(':');
    if (password) *password = colon == std::string::npos ? "" : pair.substr(colon + 1);
    return pair.substr(0, colon);
}

bool FakeCourseServer::WaitUntil(steady_clock::time_point end) {
    while (steady_clock::now() < end) {
        if (stop_ || steady_clock::now() >= deadline_) return false;
        std::this_thread::sleep_for(milliseconds(10));
    }
    return true;
}

void FakeCourseServer::Serve() {
    int connections = 0;
    while (!stop_ && steady_clock::now() < deadline_ && connections < options_.maxConnections) {
        pollfd p{listen_, POLLIN, 0};
        if (poll(&p, 1, 50) != 1) continue;
        const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++connections;
        HandleConnection(fd);
        close(fd);
    }
}

void FakeCourseServer::HandleConnection(int fd) {
    const auto end = steady_clock::now() + milliseconds(kReadTimeoutMs);
    std::string buffer;
    size_t headerEnd;
    while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (buffer.size() > kMaxHeader || !ReadMore(fd, buffer, end)) return;
    }
    Request request;
    {
        const std::string head = buffer.substr(0, headerEnd);
        size_t lineEnd = head.find("\r\n");
        const std::string first = head.substr(0, lineEnd);
        const size_t s1 = first.find(' '), s2 = first.rfind(' ');
        if (s1 == std::string::npos || s2 <= s1) return;
        request.method = first.substr(0, s1);
        request.target = first.substr(s1 + 1, s2 - s1 - 1);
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
        length = std::strtoull(it->second.c_str(), nullptr, 10);
    }
    if (length > options_.maxBody) {
        SendAll(fd, "HTTP/1.1 413 Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    request.body = buffer.substr(headerEnd + 4);
    while (request.body.size() < length) {
        if (!ReadMore(fd, request.body, end)) return;
    }
    request.body.resize(length);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
    }

    Knob knob;
    milliseconds delay;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        knob = knob_;
        delay = delay_;
    }
    if (knob == Knob::Delay && !WaitUntil(steady_clock::now() + delay)) return;
    if (knob == Knob::Drop) return;
    Answer answer = Handle(request);
    if (knob == Knob::Malformed) answer.body = "<not-xml";
    std::string reply = "HTTP/1.1 " + std::to_string(answer.status) + (answer.status == 200 ? " OK" : " Error") +
                        "\r\nContent-Type: " + answer.contentType + "\r\nContent-Length: " +
                        std::to_string(answer.body.size()) + "\r\nConnection: close\r\n\r\n" + answer.body;
    SendAll(fd, reply);
}

FakeCourseServer::Answer FakeCourseServer::Handle(const Request& request) {
    const std::string path = request.target.substr(0, request.target.find('?'));
    if (path == "/webct/axis/services/Context") return Context(request);
    Knob knob;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        knob = knob_;
    }
    Answer answer;
    if (path == "/webct/axis/services/FileManager") {
        const std::string file = QueryValue(request.target, "path");
        const std::string where = knob == Knob::NoPath ? "" : "<path>/" + Escape(file) + "</path>";
        answer.body = "<file><type>file</type>" + where + "<lastModified>978307200000</lastModified><contentSize>" +
                      std::to_string(request.body.size()) + "</contentSize></file>";
        return answer;
    }
    if (path == "/webct/axis/services/IMSContent") {
        answer.body = std::string("<importResult>") + (knob == Knob::UnconfirmedImport ? "false" : "true") +
                      "</importResult>";
        return answer;
    }
    answer.status = 404;
    answer.body = "<fault><faultstring>No such service.</faultstring></fault>";
    return answer;
}

FakeCourseServer::Answer FakeCourseServer::Context(const Request& request) {
    Answer answer;
    Knob knob;
    std::vector<Role> roles;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        knob = knob_;
        roles = roles_;
    }
    const std::string user = XmlText(request.body, "user");
    const std::string password = XmlText(request.body, "password");
    const std::string session = "<user xsi:type=\"xsd:string\">" + Escape(user) +
                                "</user><password xsi:type=\"xsd:string\">" + Escape(password) +
                                "</password><trustedMode xsi:type=\"xsd:int\">0</trustedMode>";
    if (request.body.find("getRoles") != std::string::npos) {
        std::string items;
        for (const Role& r : roles) {
            items += "<item><roleLabel xsi:type=\"xsd:string\">" + Escape(r.roleLabel) +
                     "</roleLabel><courseId xsi:type=\"xsd:string\">" + Escape(r.courseId) + "</courseId></item>";
        }
        answer.body = SoapEnvelope(
            "<ns1:getRolesResponse xmlns:ns1=\"http://context.webservice.webct.com\">"
            "<getRolesReturn xsi:type=\"soapenc:Array\" soapenc:arrayType=\"ns1:Role[" +
            std::to_string(roles.size()) + "]\">" + items + "</getRolesReturn></ns1:getRolesResponse>");
    } else if (knob == Knob::RefuseLogin) {
        answer.status = 500;
        answer.body = SoapEnvelope(
            "<soapenv:Fault><faultcode>soapenv:Server.userException</faultcode>"
            "<faultstring>com.webct.platform.InvalidLoginException: INVALID LOGIN for this user</faultstring>"
            "</soapenv:Fault>");
    } else {
        // The session comes back as a multi-reference, as encoded answers place records.
        answer.body = SoapEnvelope(
            "<ns1:loginResponse xmlns:ns1=\"http://context.webservice.webct.com\">"
            "<loginReturn href=\"#id0\"/></ns1:loginResponse>"
            "<multiRef id=\"id0\" xsi:type=\"ns2:Session\" xmlns:ns2=\"http://context.webservice.webct.com\">" +
            session + "</multiRef>");
    }
    return answer;
}
