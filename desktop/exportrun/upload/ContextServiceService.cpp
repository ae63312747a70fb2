#include "desktop/exportrun/upload/ContextServiceService.h"

#include <curl/curl.h>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/XMLString.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "common/core/XMLPlatform.h"

using bridge::BridgeValue;
using namespace xercesc;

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
    const std::string_view pieces[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soapenv:Envelope xmlns:soapenv=\"", kEnvelopeNS,
        "\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
        " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
        " xmlns:soapenc=\"",
        kEncodingNS, "\"><soapenv:Body><ns1:", method, " soapenv:encodingStyle=\"", kEncodingNS, "\" xmlns:ns1=\"",
        kServiceNamespace, "\">", params, "</ns1:", method, "></soapenv:Body></soapenv:Envelope>\n"};
    std::string out;
    for (const std::string_view piece : pieces) out += piece;
    return out;
}

std::string Transcode(const XMLCh* text) {
    if (!text) return std::string();
    std::u16string units(reinterpret_cast<const char16_t*>(text), XMLString::stringLen(text));
    return bridge::UTF16ToUTF8(units);
}

std::string LocalName(const DOMNode* node) {
    std::string name = Transcode(node->getLocalName() ? node->getLocalName() : node->getNodeName());
    const size_t colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

std::string Attribute(const DOMElement* element, const char* localName) {
    const DOMNamedNodeMap* attributes = element->getAttributes();
    for (XMLSize_t i = 0; attributes && i < attributes->getLength(); ++i) {
        const DOMNode* a = attributes->item(i);
        if (LocalName(a) == localName) return Transcode(a->getNodeValue());
    }
    return std::string();
}

std::vector<const DOMElement*> ChildElements(const DOMNode* node) {
    std::vector<const DOMElement*> out;
    for (const DOMNode* c = node->getFirstChild(); c; c = c->getNextSibling()) {
        if (c->getNodeType() == DOMNode::ELEMENT_NODE) out.push_back(static_cast<const DOMElement*>(c));
    }
    return out;
}

std::string Text(const DOMNode* node) { return Transcode(node->getTextContent()); }

// Encoded answers may place a record elsewhere in the body (href="#id" to an element of that
// id); references are followed to a bounded depth.
class ValueReader {
public:
    explicit ValueReader(const DOMElement* body) : body_(body) {}

    BridgeValue Read(const DOMElement* element, int depth) {
        if (depth > 32) return BridgeValue::Null();
        const std::string href = Attribute(element, "href");
        if (!href.empty() && href[0] == '#') {
            const DOMElement* target = FindId(body_, href.substr(1), 0);
            return target && target != element ? Read(target, depth + 1) : BridgeValue::Null();
        }
        if (Attribute(element, "nil") == "true") return BridgeValue::Null();
        const std::string type = Attribute(element, "type");
        const std::string localType = type.substr(type.find(':') == std::string::npos ? 0 : type.find(':') + 1);
        const auto children = ChildElements(element);
        if (!Attribute(element, "arrayType").empty() || localType == "Array" ||
            (localType.empty() && !children.empty() && LocalName(children[0]) == "item")) {
            BridgeValue array = BridgeValue::Array();
            for (const DOMElement* c : children) array.Append(Read(c, depth + 1));
            return array;
        }
        if (!children.empty()) {
            BridgeValue dict = BridgeValue::Dictionary();
            for (const DOMElement* c : children) dict.Set(LocalName(c), Read(c, depth + 1));
            return dict;
        }
        const std::string text = Text(element);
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

private:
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

    const DOMElement* FindId(const DOMElement* start, const std::string& id, int depth) {
        if (depth > 64) return nullptr;
        for (const DOMElement* c : ChildElements(start)) {
            if (Attribute(c, "id") == id) return c;
            if (const DOMElement* found = FindId(c, id, depth + 1)) return found;
        }
        return nullptr;
    }

    const DOMElement* body_;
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

struct Answer {
    std::string body;
    size_t cap = 0;
    bool tooLarge = false;
};

size_t Collect(char* data, size_t size, size_t count, void* user) {
    auto* answer = static_cast<Answer*>(user);
    const size_t n = size * count;
    if (answer->body.size() + n > answer->cap) {
        answer->tooLarge = true;
        return 0;
    }
    answer->body.append(data, n);
    return n;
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
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
    curl_slist_free_all(headers);
    if (ctx.status != bridge::kBridgeOK) return;

    if (code == CURLE_OPERATION_TIMEDOUT) {
        ctx.lastResult = Fault(kFaultTimeout, "The server did not answer in time.");
    } else if (answer.tooLarge) {
        ctx.lastResult = Fault(kFaultParse, "The server's answer is too large.");
    } else if (code != CURLE_OK) {
        ctx.lastResult = Fault(kFaultTransport, curl_easy_strerror(code));
    } else {
        ctx.lastResult = ReadAnswer(answer.body, http == 200);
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
}

}  // namespace

CallContext& Context() {
    static CallContext context;
    return context;
}

BridgeValue ReadAnswer(const std::string& body, bool httpOK) {
    XMLPlatformInit();
    std::unique_ptr<XercesDOMParser> parser(XMLNewParser());
    parser->setDoNamespaces(true);
    try {
        MemBufInputSource input(reinterpret_cast<const XMLByte*>(body.data()), body.size(), "soap", false);
        parser->parse(input);
    } catch (...) {
        return Fault(kFaultParse, "The server's answer could not be read.");
    }
    const DOMDocument* doc = parser->getDocument();
    const DOMElement* root = doc ? doc->getDocumentElement() : nullptr;
    // An answer that declares a document type is refused whole.
    if (!root || doc->getDoctype() || parser->getErrorCount() != 0 || LocalName(root) != "Envelope") {
        return Fault(httpOK ? kFaultParse : kFaultTransport, "The server's answer could not be read.");
    }
    const DOMElement* body_ = nullptr;
    for (const DOMElement* c : ChildElements(root)) {
        if (LocalName(c) == "Body") body_ = c;
    }
    const auto parts = body_ ? ChildElements(body_) : std::vector<const DOMElement*>();
    if (parts.empty()) return Fault(kFaultParse, "The server's answer holds no result.");
    if (LocalName(parts[0]) == "Fault") {
        std::string text;
        for (const DOMElement* c : ChildElements(parts[0])) {
            if (LocalName(c) == "faultstring") text = Text(c);
        }
        return Fault(kFaultServer, text);
    }
    if (!httpOK) return Fault(kFaultTransport, "The server refused the call.");
    ValueReader reader(body_);
    BridgeValue returns = BridgeValue::Dictionary();
    for (const DOMElement* c : ChildElements(parts[0])) returns.Set(LocalName(c), reader.Read(c, 0));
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
