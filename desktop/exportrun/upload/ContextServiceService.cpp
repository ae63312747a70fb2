#include "desktop/exportrun/upload/ContextServiceService.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/base/HttpFraming.h"
#include "desktop/exportrun/upload/AnswerParse.h"

using bridge::BridgeValue;
using upload::AnswerElement;

namespace ContextServiceService {

const char kServiceNamespace[] = "http://context.webservice.webct.com";

namespace {

const char kEnvelopeNS[] = "http://schemas.xmlsoap.org/soap/envelope/";
const char kEncodingNS[] = "http://schemas.xmlsoap.org/soap/encoding/";

std::string Escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\r': out += "&#13;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

// One parameter of a call: an element with its xsi:type and its text or child elements.
std::string Param(const std::string& name, const std::string& type, const std::string& content) {
    return "<" + name + " xsi:type=\"" + type + "\">" + content + "</" + name + ">";
}

std::string Envelope(const std::string& method, const std::string& params) {
    // Appended into one string: a chain of + over temporaries makes the optimiser warn about
    // bounds it cannot see.
    const std::string_view segments[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soapenv:Envelope xmlns:soapenv=\"", kEnvelopeNS,
        "\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
        " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
        " xmlns:soapenc=\"",
        kEncodingNS, "\"><soapenv:Body><ns1:", method, " soapenv:encodingStyle=\"", kEncodingNS, "\" xmlns:ns1=\"",
        kServiceNamespace, "\">", params, "</ns1:", method, "></soapenv:Body></soapenv:Envelope>\n"};
    std::string out;
    for (const std::string_view segment : segments) out += segment;
    return out;
}

std::string LocalName(const AnswerElement* element) { return std::string(element->localName()); }

std::string Attribute(const AnswerElement* element, const char* localName) {
    const std::string* value = element->attribute(localName, true);
    return value ? *value : std::string();
}

const std::vector<const AnswerElement*>& ChildElements(const AnswerElement* element) { return element->children; }

// An element's own text: a leaf value or a fault string. Nested elements are not searched, so
// nothing here follows the answer's depth.
const std::string& Text(const AnswerElement* element) { return element->text; }

// Encoded answers may place a record elsewhere in the body (href="#id" to an element of that
// id). The ids are indexed once; each referenced element is read once and its value shared by
// every reference, a reference loop reads as null, and the work stays within a few visits per
// element of the answer: more than that, or references chained too deep, refuse the answer.
class ValueReader {
public:
    // The caller is asked as the parse asks it: a large answer takes a while to convert too.
    ValueReader(const AnswerElement* body, upload::CallerPoll& poll) : poll_(poll) {
        // The body's elements in document order, without recursion; the first of an id wins.
        std::vector<std::pair<const AnswerElement*, size_t>> path{{body, 0}};
        while (!path.empty()) {
            auto& [parent, next] = path.back();
            if (next == parent->children.size()) {
                path.pop_back();
                continue;
            }
            const AnswerElement* node = parent->children[next++];
            if ((cancelled_ = poll_.Cancelled())) break;
            ++elements_;
            ++work_;
            const std::string id = Attribute(node, "id");
            if (!id.empty()) ids_.emplace(id, node);
            path.emplace_back(node, 0);
        }
        budget_ = 4 * elements_ + 64;
    }

    // False when the answer asked for more work than its size allows.
    bool ok() const { return !refused_; }
    bool cancelled() const { return cancelled_; }
    size_t work() const { return work_; }

    BridgeValue Read(const AnswerElement* element, int depth) {
        if (cancelled_ || (cancelled_ = poll_.Cancelled())) return BridgeValue::Null();
        if (refused_ || ++work_ > budget_ || depth > 32) {
            refused_ = true;
            return BridgeValue::Null();
        }
        return Attribute(element, "id").empty() ? Value(element, depth) : Shared(element, depth);
    }

    // A record of the elements, each read at depth; a later field of a name replaces the earlier.
    BridgeValue Fields(const std::vector<const AnswerElement*>& children, int depth) {
        BridgeValue::Entries entries;
        std::unordered_map<std::string, size_t> at;
        for (const AnswerElement* c : children) {
            std::string name = LocalName(c);
            BridgeValue value = Read(c, depth);
            const auto [it, added] = at.emplace(name, entries.size());
            if (added) {
                entries.emplace_back(std::move(name), std::move(value));
            } else {
                entries[it->second].second = std::move(value);
            }
        }
        return BridgeValue::Dictionary(std::move(entries));
    }

private:
    // An element with an id: read once, its value shared; one still being read is a loop.
    BridgeValue Shared(const AnswerElement* element, int depth) {
        const auto done = resolved_.find(element);
        if (done != resolved_.end()) return done->second;
        if (!resolving_.insert(element).second) return BridgeValue::Null();
        BridgeValue value = Value(element, depth);
        resolving_.erase(element);
        resolved_.emplace(element, value);
        return value;
    }

    BridgeValue Value(const AnswerElement* element, int depth) {
        const std::string href = Attribute(element, "href");
        if (!href.empty() && href[0] == '#') {
            const auto target = ids_.find(href.substr(1));
            if (target == ids_.end() || target->second == element) return BridgeValue::Null();
            if (refused_ || ++work_ > budget_ || depth >= 32) {
                refused_ = true;
                return BridgeValue::Null();
            }
            return Shared(target->second, depth + 1);
        }
        if (Attribute(element, "nil") == "true") return BridgeValue::Null();
        const std::string type = Attribute(element, "type");
        const std::string localType = type.substr(type.find(':') == std::string::npos ? 0 : type.find(':') + 1);
        const auto& children = ChildElements(element);
        if (!Attribute(element, "arrayType").empty() || localType == "Array" ||
            (localType.empty() && !children.empty() && LocalName(children[0]) == "item")) {
            BridgeValue array = BridgeValue::Array();
            for (const AnswerElement* c : children) array.Append(Read(c, depth + 1));
            return array;
        }
        if (!children.empty()) return Fields(children, depth + 1);
        const std::string& text = Text(element);
        if (localType == "int" || localType == "short" || localType == "byte") {
            int64_t v = 0;
            if (ParseInteger(text, v) && v >= INT32_MIN && v <= INT32_MAX) return BridgeValue::Int32(static_cast<int32_t>(v));
        } else if (localType == "long") {
            int64_t v = 0;
            if (ParseInteger(text, v)) return BridgeValue::Int64(v);
        } else if (localType == "boolean") {
            return BridgeValue::Boolean(text == "true" || text == "1");
        }
        return TextValue(text);
    }

    // A text, converted kPollBytes at a time (cut before a character's first byte) with the
    // caller asked between: a long one is no unpolled stretch. Null when it is no UTF-8, as a
    // conversion in one piece would give.
    BridgeValue TextValue(const std::string& text) {
        std::u16string units;
        for (size_t at = 0; at < text.size();) {
            size_t end = std::min(text.size(), at + upload::kPollBytes);
            while (end < text.size() && end > at && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
            std::u16string piece;
            if (end == at || !bridge::UTF8ToUTF16(text.substr(at, end - at), piece)) return BridgeValue::Null();
            units += piece;
            at = end;
            if (at < text.size() && (cancelled_ = poll_.Cancelled())) return BridgeValue::Null();
        }
        return BridgeValue::String(std::move(units));
    }

    static bool ParseInteger(const std::string& text, int64_t& out) {
        size_t i = 0;
        bool negative = false;
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
        if (i >= text.size() || text.size() - i > 18) return false;
        int64_t v = 0;
        for (; i < text.size(); ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            v = v * 10 + (text[i] - '0');
        }
        out = negative ? -v : v;
        return true;
    }

    upload::CallerPoll& poll_;
    std::unordered_map<std::string, const AnswerElement*> ids_;
    std::unordered_map<const AnswerElement*, BridgeValue> resolved_;
    std::unordered_set<const AnswerElement*> resolving_;
    size_t elements_ = 0;
    size_t work_ = 0;
    size_t budget_ = 0;
    bool refused_ = false;
    bool cancelled_ = false;
};

BridgeValue Fault(int32_t code, const std::string& text) {
    BridgeValue fault = BridgeValue::Dictionary();
    fault.Set("/FaultCode", BridgeValue::Int32(code));
    fault.Set("/FaultString", text.empty() ? BridgeValue::Null() : BridgeValue::StringUTF8(text));
    return fault;
}

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// The host of the endpoint, for messages.
std::string HostOf(const std::string& url) {
    std::string host = url;
    if (CURLU* u = curl_url()) {
        char* part = nullptr;
        if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
            host = part;
        }
        curl_free(part);
        curl_url_cleanup(u);
    }
    return host;
}

// The request line's target and the Host header's value of the endpoint; false when it is no
// web address.
bool RequestTarget(const std::string& url, std::string& target, std::string& host) {
    CURLU* u = curl_url();
    if (!u) return false;
    bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    auto part = [&](CURLUPart which, std::string& out) {
        char* text = nullptr;
        const bool found = curl_url_get(u, which, &text, 0) == CURLUE_OK;
        if (found) out = text;
        curl_free(text);
        return found;
    };
    std::string path, query, port;
    ok = ok && part(CURLUPART_HOST, host) && part(CURLUPART_PATH, path);
    if (ok) {
        target = path.empty() ? "/" : path;
        if (part(CURLUPART_QUERY, query)) target += "?" + query;
        if (part(CURLUPART_PORT, port)) host += ":" + port;
    }
    curl_url_cleanup(u);
    // A line break would end the request line or the header early.
    return ok && target.find_first_of("\r\n ") == std::string::npos && host.find_first_of("\r\n ") == std::string::npos;
}

// What a failed connection says: the server and the reason, and for a secure connection that
// was refused, why.
std::string TransferFailure(CURLcode code, const std::string& endpoint, const char* detail) {
    const std::string reason = detail && *detail ? detail : curl_easy_strerror(code);
    const std::string host = HostOf(endpoint);
    switch (code) {
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
            return "The secure connection to " + host + " was refused: " + reason + ".";
        default:
            return "The server " + host + " could not be reached: " + reason + ".";
    }
}

// One exchange over a connection libcurl makes (TLS verified) and hands over: the request goes
// out and the answer comes in through the program's own reader (http_framing::AnswerReader),
// the one that makes every verdict on an answer's framing as the Java bridge's reader does.
// libcurl's own reader never sees the answer, so it cannot judge a head before ours does.
class Exchange {
public:
    Exchange() : easy_(curl_easy_init()), multi_(easy_ ? curl_multi_init() : nullptr) {}
    ~Exchange() {
        if (multi_) {
            curl_multi_remove_handle(multi_, easy_);
            curl_multi_cleanup(multi_);
        }
        if (easy_) curl_easy_cleanup(easy_);
    }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // The answer's status, or nothing; then the call context's status is 15 or its last result
    // the fault.
    std::optional<int> Run(const std::string& envelope, http_framing::AnswerReader& reader);

private:
    enum class Step { Going, Done, Failed };

    // Asks the caller; false (status 15) once it cancelled, or (a fault) once the time is up.
    bool Going();
    Step Connect();
    Step Send(std::string_view& out, http_framing::AnswerReader& reader);
    Step Receive(http_framing::AnswerReader& reader, bool wait = true);
    void Wait(short events);
    bool Readable();
    SSL* Tls();
    bool EndedInOrder();
    void Fail(int32_t code, const std::string& text) { Context().lastResult = Fault(code, text); }

    CURL* easy_;
    CURLM* multi_;
    curl_socket_t socket_ = CURL_SOCKET_BAD;
    std::chrono::steady_clock::time_point deadline_;
    char detail_[CURL_ERROR_SIZE] = {};
};

bool Exchange::Going() {
    CallContext& ctx = Context();
    if (ctx.progress.function && ctx.progress.function(ctx.progress.context, 0.0f) != 0) {
        ctx.status = bridge::kBridgeCancelled;
        return false;
    }
    if (std::chrono::steady_clock::now() < deadline_) return true;
    Fail(kFaultTimeout, "The server did not answer in time.");
    return false;
}

// Waits up to 0.1 s for the connection to be ready for events.
void Exchange::Wait(short events) {
    pollfd p{socket_, events, 0};
    poll(&p, 1, 100);
}

Exchange::Step Exchange::Connect() {
    int running = 0;
    if (curl_multi_perform(multi_, &running) != CURLM_OK) {
        Fail(kFaultTransport, TransferFailure(CURLE_FAILED_INIT, Context().endpoint, nullptr));
        return Step::Failed;
    }
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        const CURLcode code = msg->data.result;
        if (code == CURLE_OPERATION_TIMEDOUT) {
            Fail(kFaultTimeout, "The server did not answer in time.");
            return Step::Failed;
        }
        if (code != CURLE_OK || curl_easy_getinfo(easy_, CURLINFO_ACTIVESOCKET, &socket_) != CURLE_OK ||
            socket_ == CURL_SOCKET_BAD) {
            Fail(kFaultTransport, TransferFailure(code, Context().endpoint, detail_));
            return Step::Failed;
        }
        return Step::Done;
    }
    curl_multi_poll(multi_, nullptr, 0, 100, nullptr);
    return Step::Going;
}

// The connection's TLS session, or null on a plain connection.
SSL* Exchange::Tls() {
    const curl_tlssessioninfo* info = nullptr;
    if (curl_easy_getinfo(easy_, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || !info ||
        info->backend != CURLSSLBACKEND_OPENSSL) {
        return nullptr;
    }
    return static_cast<SSL*>(info->internals);
}

// Whether the connection's end is the server's: over TLS only with its close_notify, since a
// connection that merely stops may have been cut by anyone on the way.
bool Exchange::EndedInOrder() {
    SSL* ssl = Tls();
    return !ssl || (SSL_get_shutdown(ssl) & SSL_RECEIVED_SHUTDOWN) != 0;
}

bool Exchange::Readable() {
    pollfd p{socket_, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

// While the request goes out, the server may refuse it at once and stop reading: its answer is
// taken as it comes, and once it is whole (or failed) it ends the exchange. A send that fails
// hands over to the answer the server may have given before it went.
Exchange::Step Exchange::Send(std::string_view& out, http_framing::AnswerReader& reader) {
    if (Readable()) {
        const Step step = Receive(reader, false);
        if (step != Step::Going) return step;
    }
    size_t n = 0;
    const CURLcode code = curl_easy_send(easy_, out.data(), out.size(), &n);
    if (code == CURLE_AGAIN) {
        Wait(POLLIN | POLLOUT);
        return Step::Going;
    }
    if (code != CURLE_OK) {
        out = {};
        return Step::Done;  // on to the answer, or to the failure its reading finds
    }
    out.remove_prefix(n);
    return out.empty() ? Step::Done : Step::Going;
}

// Takes what the connection has of the answer (waiting up to 0.1 s for it when wait is set).
Exchange::Step Exchange::Receive(http_framing::AnswerReader& reader, bool wait) {
    using Verdict = http_framing::AnswerReader::Verdict;
    char buffer[16384];
    size_t n = 0;
    const CURLcode code = curl_easy_recv(easy_, buffer, sizeof buffer, &n);
    if (code == CURLE_AGAIN) {
        if (wait) Wait(POLLIN);
        return Step::Going;
    }
    Verdict verdict;
    if (code != CURLE_OK) {
        verdict = Verdict::Cut;  // broken, or (TLS) ended without the server's close
    } else if (n > 0) {
        verdict = reader.Take(buffer, n);
    } else {
        // An orderly end is judged by the reader; over TLS it needs the server's close.
        verdict = EndedInOrder() ? reader.End() : Verdict::Cut;
    }
    switch (verdict) {
        case Verdict::More: return Step::Going;
        case Verdict::Whole: return Step::Done;
        case Verdict::Unreadable: Fail(kFaultParse, "The server's answer could not be read."); break;
        case Verdict::TooLarge: Fail(kFaultParse, "The server's answer is too large."); break;
        case Verdict::Cut: Fail(kFaultFailed, "The server's answer ended before it was whole."); break;
    }
    return Step::Failed;
}

std::optional<int> Exchange::Run(const std::string& envelope, http_framing::AnswerReader& reader) {
    CallContext& ctx = Context();
    std::string target, host;
    if (!multi_ || !RequestTarget(ctx.endpoint, target, host)) {
        ctx.status = bridge::kBridgeCallFailed;
        return std::nullopt;
    }
    deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(ctx.timeoutMs);
    curl_easy_setopt(easy_, CURLOPT_URL, ctx.endpoint.c_str());
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, ctx.timeoutMs);
    // HTTP/1.1 only: a server offering HTTP/2 over TLS is not taken up on it.
    curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    if (!ctx.caFile.empty()) curl_easy_setopt(easy_, CURLOPT_CAINFO, ctx.caFile.c_str());
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, detail_);
    curl_multi_add_handle(multi_, easy_);

    const std::string length = std::to_string(envelope.size());
    const std::string_view parts[] = {"POST ", target, " HTTP/1.1\r\nHost: ", host,
                                      "\r\nContent-Type: text/xml; charset=utf-8\r\nSOAPAction: \"\"\r\n"
                                      "Connection: close\r\nContent-Length: ",
                                      length, "\r\n\r\n", envelope};
    std::string request;
    for (const std::string_view part : parts) request += part;
    std::string_view out = request;

    enum { Connecting, Sending, Receiving } phase = Connecting;
    for (;;) {
        if (!Going()) return std::nullopt;
        Step step = Step::Going;
        switch (phase) {
            case Connecting: step = Connect(); break;
            case Sending: step = Send(out, reader); break;
            case Receiving: step = Receive(reader); break;
        }
        if (step == Step::Failed) return std::nullopt;
        // An answer whole before the request went out whole ends the exchange too.
        if (reader.verdict() == http_framing::AnswerReader::Verdict::Whole) return reader.status();
        if (step == Step::Done) {
            if (phase == Connecting) {
#ifdef SSL_OP_IGNORE_UNEXPECTED_EOF
                // A missing close_notify must not pass for the server's end of the answer.
                if (SSL* ssl = Tls()) SSL_clear_options(ssl, SSL_OP_IGNORE_UNEXPECTED_EOF);
#endif
            }
            phase = phase == Connecting ? Sending : Receiving;
        }
    }
}

// Posts the envelope; the whole answer (or a fault dictionary) becomes the last result.
void Invoke(const std::string& envelope) {
    static CurlGlobal global;
    CallContext& ctx = Context();
    http_framing::AnswerReader reader(ctx.maxAnswerBytes);
    std::optional<int> http;
    {
        Exchange exchange;
        http = exchange.Run(envelope, reader);
    }
    if (ctx.status != bridge::kBridgeOK) return;
    if (http) {
        bool cancelled = false;
        BridgeValue result = ReadAnswer(reader.body(), *http == 200, &ctx.lastWork, ctx.progress, &cancelled);
        if (cancelled) {
            ctx.status = bridge::kBridgeCancelled;
            return;
        }
        ctx.lastResult = std::move(result);
    }
    if (ctx.dump && ctx.lastResult) bridge::DumpValue(nullptr, *ctx.lastResult, 0);
}

std::optional<BridgeValue> ReturnValue(const char* name) {
    CallContext& ctx = Context();
    if (!ctx.lastResult) return std::nullopt;
    const BridgeValue* result = ctx.lastResult->Find("/Result");
    const BridgeValue* value = result ? result->Find(name) : nullptr;
    if (!value) return std::nullopt;
    return *value;
}

void Begin() {
    CallContext& ctx = Context();
    ctx.status = bridge::kBridgeOK;
    ctx.lastResult.reset();
    ctx.lastWork = 0;
}

}  // namespace

CallContext& Context() {
    static CallContext context;
    return context;
}

BridgeValue ReadAnswer(const std::string& body, bool httpOK, size_t* work, const bridge::BridgeProgress& progress,
                       bool* cancelled) {
    if (work) *work = 0;
    if (cancelled) *cancelled = false;
    upload::AnswerDocument document;
    switch (upload::ParseAnswer(body, true, progress, document)) {
        case upload::AnswerParse::Parsed: break;
        case upload::AnswerParse::Cancelled:
            if (cancelled) *cancelled = true;
            return BridgeValue::Null();
        case upload::AnswerParse::Unreadable:
            return Fault(kFaultParse, "The server's answer could not be read.");
    }
    // An answer that declares a document type was refused whole by the parse's scan.
    const AnswerElement* root = document.root();
    if (!root || LocalName(root) != "Envelope") {
        return Fault(httpOK ? kFaultParse : kFaultTransport, "The server's answer could not be read.");
    }
    const AnswerElement* body_ = nullptr;
    for (const AnswerElement* c : ChildElements(root)) {
        if (LocalName(c) == "Body") body_ = c;
    }
    const std::vector<const AnswerElement*> none;
    const auto& parts = body_ ? ChildElements(body_) : none;
    if (parts.empty()) return Fault(kFaultParse, "The server's answer holds no result.");
    if (LocalName(parts[0]) == "Fault") {
        std::string text;
        for (const AnswerElement* c : ChildElements(parts[0])) {
            if (LocalName(c) == "faultstring") text = Text(c);
        }
        return Fault(kFaultServer, text);
    }
    if (!httpOK) return Fault(kFaultTransport, "The server refused the call.");
    upload::CallerPoll poll(progress);
    ValueReader reader(body_, poll);
    BridgeValue returns = reader.Fields(ChildElements(parts[0]), 0);
    if (work) *work = reader.work();
    if (reader.cancelled()) {
        if (cancelled) *cancelled = true;
        return BridgeValue::Null();
    }
    if (!reader.ok()) return Fault(kFaultParse, "The server's answer could not be read.");
    BridgeValue result = BridgeValue::Dictionary();
    result.Set("/Result", std::move(returns));
    return result;
}

std::optional<BridgeValue> CallLogin(const std::string& user, const std::string& password, int32_t trustedMode) {
    Begin();
    Invoke(Envelope("login", Param("user", "xsd:string", Escape(user)) +
                                 Param("password", "xsd:string", Escape(password)) +
                                 Param("trustedMode", "xsd:int", std::to_string(trustedMode))));
    return Context().status == bridge::kBridgeOK ? ReturnValue("loginReturn") : std::nullopt;
}

std::optional<BridgeValue> CallGetRoles(const BridgeValue& session, const std::string& webctId) {
    Begin();
    std::string fields;
    const BridgeValue* user = session.Find("user");
    const BridgeValue* password = session.Find("password");
    int32_t trusted = 0;
    if (const BridgeValue* t = session.Find("trustedMode")) t->GetInt32(trusted);
    fields += Param("user", "xsd:string",
                    Escape(user && user->kind() == BridgeValue::Kind::String ? user->AsUTF8() : ""));
    fields += Param("password", "xsd:string",
                    Escape(password && password->kind() == BridgeValue::Kind::String ? password->AsUTF8() : ""));
    fields += Param("trustedMode", "xsd:int", std::to_string(trusted));
    Invoke(Envelope("getRoles", Param("session", "ns1:Session", fields) +
                                    Param("webctId", "xsd:string", Escape(webctId))));
    return Context().status == bridge::kBridgeOK ? ReturnValue("getRolesReturn") : std::nullopt;
}

}  // namespace ContextServiceService
