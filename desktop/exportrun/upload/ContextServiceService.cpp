#include "desktop/exportrun/upload/ContextServiceService.h"

#include <curl/curl.h>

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
        return BridgeValue::StringUTF8(text);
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

// The answer as it arrives: its head checked line by line, its body collected within the cap.
struct Answer {
    std::string body;
    size_t cap = 0;
    size_t received = 0;   // bytes of the body as they travel
    size_t headBytes = 0;  // of every head, interim answers included
    int interim = 0;
    bool statusDue = true;  // the next line is a status line
    http_framing::AnswerHead head;
    bool chunked = false;
    http_framing::ChunkDecoder chunks;
    bool tooLarge = false;
    bool unreadable = false;
};

constexpr size_t kMaxHeadBytes = 65536;

// Each line of each head, with its line end: the status line, header lines, the empty line.
size_t CheckHead(char* data, size_t size, size_t count, void* user) {
    auto* answer = static_cast<Answer*>(user);
    const size_t n = size * count;
    std::string_view line(data, n);
    answer->headBytes += n;
    if (answer->headBytes > kMaxHeadBytes || line.size() < 2 || line.substr(line.size() - 2) != "\r\n") {
        answer->unreadable = true;
        return 0;
    }
    line.remove_suffix(2);
    bool ok = true;
    if (answer->statusDue) {
        const int status = http_framing::StatusOf(line);
        ok = status >= 0 && (!http_framing::IsInterim(status) || ++answer->interim <= http_framing::kMaxInterimAnswers);
        answer->statusDue = false;
        answer->head = {};
    } else if (line.empty()) {
        // The end of a head: an interim answer's, and the next status line follows, or the real one's.
        ok = answer->head.Complete();
        answer->chunked = answer->head.chunked();
        answer->statusDue = true;
    } else {
        ok = answer->head.Add(line);
    }
    if (!ok) answer->unreadable = true;
    return ok ? n : 0;
}

size_t Collect(char* data, size_t size, size_t count, void* user) {
    auto* answer = static_cast<Answer*>(user);
    const size_t n = size * count;
    answer->received += n;
    if (answer->received > answer->cap) {
        answer->tooLarge = true;
        return 0;
    }
    if (!answer->chunked) {
        answer->body.append(data, n);
        return n;
    }
    // The data never outgrows the bytes that carry it.
    const size_t at = answer->body.size();
    answer->body.resize(at + n);
    size_t produced = 0;
    answer->chunks.Decode(data, n, answer->body.data() + at, n, produced);
    answer->body.resize(at + produced);
    if (answer->chunks.failed()) {
        answer->unreadable = true;
        return 0;
    }
    return n;
}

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

// What a failed transfer says: the server and the reason, and for a secure connection that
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

// The codes with which libcurl's own reader refuses an answer's framing (a status it does not
// take, a head beyond its buffers, a fold before any header), as against network failures.
bool RefusedByLibcurl(CURLcode code) {
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_OUT_OF_MEMORY:
        case CURLE_BAD_FUNCTION_ARGUMENT:
        case CURLE_BAD_CONTENT_ENCODING:
            return true;
        default:
            return false;
    }
}

// Posts the envelope; the whole answer (or a fault dictionary) becomes the last result.
void Invoke(const std::string& envelope) {
    static CurlGlobal global;
    CallContext& ctx = Context();
    Answer answer;
    answer.cap = ctx.maxAnswerBytes;

    CURL* easy = curl_easy_init();
    CURLM* multi = easy ? curl_multi_init() : nullptr;
    if (!multi) {
        if (easy) curl_easy_cleanup(easy);
        ctx.status = bridge::kBridgeCallFailed;
        return;
    }
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: text/xml; charset=utf-8");
    headers = curl_slist_append(headers, "SOAPAction: \"\"");
    curl_easy_setopt(easy, CURLOPT_URL, ctx.endpoint.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, ctx.timeoutMs);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, ctx.timeoutMs);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(envelope.size()));
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, envelope.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer);
    // HTTP/1.1 only: the head is checked by its rules (a server offering HTTP/2 over TLS would
    // otherwise be taken up on it).
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CheckHead);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &answer);
    // Chunks come as they travel: Collect undoes them within the cap, which so bounds their
    // framing too.
    curl_easy_setopt(easy, CURLOPT_HTTP_TRANSFER_DECODING, 0L);
    if (!ctx.caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, ctx.caFile.c_str());
    char detail[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, detail);
    curl_multi_add_handle(multi, easy);

    CURLcode code = CURLE_OK;
    bool finished = false;
    while (!finished) {
        if (ctx.progress.function && ctx.progress.function(ctx.progress.context, 0.0f) != 0) {
            ctx.status = bridge::kBridgeCancelled;
            break;
        }
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            finished = true;
            break;
        }
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg == CURLMSG_DONE) {
                code = msg->data.result;
                finished = true;
            }
        }
        if (!finished) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    long http = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &http);
    curl_off_t connected = 0;
    curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connected);
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
    curl_slist_free_all(headers);
    if (ctx.status != bridge::kBridgeOK) return;

    if (code == CURLE_OPERATION_TIMEDOUT) {
        ctx.lastResult = Fault(kFaultTimeout, "The server did not answer in time.");
    } else if (answer.tooLarge) {
        ctx.lastResult = Fault(kFaultParse, "The server's answer is too large.");
    } else if (answer.unreadable || (connected > 0 && RefusedByLibcurl(code)) ||
               (code == CURLE_OK && answer.chunked && !answer.chunks.ended())) {
        // Refused by our reader, or by libcurl's own before ours saw it: an answer that arrived
        // but is framed as no HTTP/1.1 answer is, as the Java bridge's reader says too.
        ctx.lastResult = Fault(kFaultParse, "The server's answer could not be read.");
    } else if (code != CURLE_OK) {
        ctx.lastResult = Fault(kFaultTransport, TransferFailure(code, ctx.endpoint, detail));
    } else {
        bool cancelled = false;
        BridgeValue result = ReadAnswer(answer.body, http == 200, &ctx.lastWork, ctx.progress, &cancelled);
        if (cancelled) {
            ctx.status = bridge::kBridgeCancelled;
            return;
        }
        ctx.lastResult = std::move(result);
    }
    if (ctx.dump) bridge::DumpValue(nullptr, *ctx.lastResult, 0);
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
