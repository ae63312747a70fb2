#include "desktop/exportrun/upload/AnswerParse.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLPScanToken.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>

#include "common/core/XMLPlatform.h"
#include "desktop/exportrun/bridge/BridgeValue.h"

using namespace xercesc;

namespace upload {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

size_t Skip(std::string_view xml, size_t from, std::string_view end) {
    const size_t at = xml.find(end, from);
    return at == std::string_view::npos ? xml.size() : at + end.size();
}

// The distinct names of the text, in a tree: its cost stays logarithmic whatever the names.
class Names {
public:
    explicit Names(size_t limit) : limit_(limit) {}

    bool Add(std::string_view name) {
        names_.insert(name);
        return names_.size() <= limit_;
    }

private:
    std::set<std::string_view> names_;
    size_t limit_;
};

// The end of the name that starts at from.
size_t NameEnd(std::string_view xml, size_t from) {
    size_t j = from;
    while (j < xml.size() && !IsSpace(xml[j]) && xml[j] != '>' && xml[j] != '/' && xml[j] != '=' && xml[j] != '?' &&
           xml[j] != '<') {
        ++j;
    }
    return j;
}

// Scans the start tag whose '<' is at i; at is left on its closing '>'. False when the tag breaks
// a limit or is no start tag the parser would take.
bool ScanStartTag(std::string_view xml, size_t i, const AnswerLimits& limits, Names& names, bool& empty,
                  size_t& at) {
    const size_t n = xml.size();
    size_t j = NameEnd(xml, i + 1);
    if (j == i + 1 || !names.Add(xml.substr(i + 1, j - i - 1))) return false;
    size_t attributes = 0, declarations = 0;
    empty = false;
    for (;;) {
        while (j < n && IsSpace(xml[j])) ++j;
        if (j >= n) return false;
        if (xml[j] == '>') break;
        if (xml[j] == '/') {
            if (j + 1 >= n || xml[j + 1] != '>') return false;
            empty = true;
            ++j;
            break;
        }
        const size_t a = j;
        j = NameEnd(xml, j);
        const std::string_view name = xml.substr(a, j - a);
        while (j < n && IsSpace(xml[j])) ++j;
        if (name.empty() || j >= n || xml[j] != '=') return false;
        ++j;
        while (j < n && IsSpace(xml[j])) ++j;
        if (j >= n || (xml[j] != '"' && xml[j] != '\'')) return false;
        const size_t end = xml.find(xml[j], j + 1);
        if (end == std::string_view::npos) return false;
        const std::string_view value = xml.substr(j + 1, end - j - 1);
        // Attribute values never hold '<': the parser would refuse it.
        if (value.find('<') != std::string_view::npos) return false;
        j = end + 1;
        if (++attributes > limits.attributes || !names.Add(name)) return false;
        if (name == "xmlns" || name.substr(0, 6) == "xmlns:") {
            if (++declarations > limits.namespaces || !names.Add(value)) return false;
        }
    }
    at = j;
    return true;
}

// Passes over the document type whose "<!DOCTYPE" is at i: a name, then perhaps SYSTEM or
// PUBLIC with their quoted literals, then '>'. False for an internal subset or anything else.
bool SkipDocumentType(std::string_view xml, size_t i, size_t& at) {
    const size_t n = xml.size();
    size_t j = i + 9;
    if (j >= n || !IsSpace(xml[j])) return false;
    while (j < n && IsSpace(xml[j])) ++j;
    const size_t name = j;
    j = NameEnd(xml, j);
    if (j == name) return false;
    for (int literals = 0;;) {
        while (j < n && IsSpace(xml[j])) ++j;
        if (j >= n) return false;
        if (xml[j] == '>') break;
        if (xml[j] == '"' || xml[j] == '\'') {
            const size_t end = xml.find(xml[j], j + 1);
            if (end == std::string_view::npos || ++literals > 2) return false;
            j = end + 1;
        } else if (literals == 0 && (xml.compare(j, 6, "SYSTEM") == 0 || xml.compare(j, 6, "PUBLIC") == 0)) {
            j += 6;
        } else {
            return false;  // an internal subset ('[') or no document type the parser would take
        }
    }
    at = j + 1;
    return true;
}

constexpr auto kPollInterval = std::chrono::milliseconds(100);
CallerPoll::Clock pollClock = nullptr;

std::chrono::steady_clock::time_point Now() { return pollClock ? pollClock() : std::chrono::steady_clock::now(); }

}  // namespace

CallerPoll::CallerPoll(const bridge::BridgeProgress& progress)
    : progress_(progress), next_(progress.function ? Now() + kPollInterval : std::chrono::steady_clock::time_point()) {}

bool CallerPoll::Cancelled() {
    if (cancelled_ || !progress_.function) return cancelled_;
    if (Now() < next_) return false;
    cancelled_ = progress_.function(progress_.context, 0.0f) != 0;
    next_ = Now() + kPollInterval;
    return cancelled_;
}

void CallerPoll::SetClockForTests(Clock clock) { pollClock = clock; }

namespace {

enum class Scan { Within, Refused, Cancelled };

// The scan itself; with a poll, the caller is asked as the parse asks it, since megabytes of
// tags take a while too.
Scan ScanTags(std::string_view xml, const AnswerLimits& limits, CallerPoll* poll) {
    Names names(std::max(limits.names, limits.namesBytes ? xml.size() / limits.namesBytes : limits.names));
    bool seenRoot = false;
    size_t depth = 0;
    size_t i = 0;
    while ((i = xml.find('<', i)) != std::string_view::npos) {
        if (poll && poll->Cancelled()) return Scan::Cancelled;
        const char next = i + 1 < xml.size() ? xml[i + 1] : 0;
        if (next == '/') {
            if (depth > 0) --depth;
            i = Skip(xml, i, ">");
        } else if (next == '?') {
            // A processing instruction's target is a name as well.
            if (!names.Add(xml.substr(i + 2, NameEnd(xml, i + 2) - i - 2))) return Scan::Refused;
            i = Skip(xml, i + 2, "?>");
        } else if (xml.compare(i, 4, "<!--") == 0) {
            i = Skip(xml, i + 4, "-->");
        } else if (xml.compare(i, 9, "<![CDATA[") == 0) {
            i = Skip(xml, i + 9, "]]>");
        } else if (next == '!') {
            // A document type before the root. An internal subset would hide tags and declare
            // entities, so it is refused.
            if (!limits.documentType || seenRoot || xml.compare(i, 9, "<!DOCTYPE") != 0 ||
                !SkipDocumentType(xml, i, i)) {
                return Scan::Refused;
            }
        } else {
            seenRoot = true;
            bool empty = false;
            if (!ScanStartTag(xml, i, limits, names, empty, i)) return Scan::Refused;
            if (++depth > limits.depth) return Scan::Refused;
            if (empty) --depth;
        }
    }
    return Scan::Within;
}

}  // namespace

bool WithinLimits(std::string_view xml, const AnswerLimits& limits) {
    return ScanTags(xml, limits, nullptr) == Scan::Within;
}

std::string_view AnswerElement::localName() const {
    const size_t colon = name.find(':');
    return colon == std::string::npos ? std::string_view(name) : std::string_view(name).substr(colon + 1);
}

const std::string* AnswerElement::attribute(std::string_view attributeName, bool local) const {
    for (const auto& [n, value] : attributes) {
        std::string_view candidate = n;
        if (local && candidate.find(':') != std::string_view::npos) candidate.remove_prefix(candidate.find(':') + 1);
        if (candidate == attributeName) return &value;
    }
    return nullptr;
}

namespace {

std::string UTF8(const XMLCh* text, size_t length) {
    return bridge::UTF16ToUTF8(std::u16string(reinterpret_cast<const char16_t*>(text), length));
}

std::string UTF8(const XMLCh* text) { return UTF8(text, text ? XMLString::stringLen(text) : 0); }

// Builds the tree from the reader's events; each name is kept with its element, so the work
// stays linear whatever the names.
class TreeBuilder : public DefaultHandler {
public:
    explicit TreeBuilder(AnswerDocument& document) : document_(document) {}

    void startElement(const XMLCh*, const XMLCh*, const XMLCh* qname, const Attributes& attributes) override {
        AnswerElement& element = document_.elements.emplace_back();
        element.name = UTF8(qname);
        for (XMLSize_t i = 0; i < attributes.getLength(); ++i)
            element.attributes.emplace_back(UTF8(attributes.getQName(i)), UTF8(attributes.getValue(i)));
        if (!open_.empty()) open_.back().element->children.push_back(&element);
        open_.push_back({&element, {}});
    }

    void endElement(const XMLCh*, const XMLCh*, const XMLCh*) override {
        // The text is joined before it is converted: a character may come in two pieces.
        open_.back().element->text = bridge::UTF16ToUTF8(open_.back().text);
        open_.pop_back();
    }

    void characters(const XMLCh* chars, const XMLSize_t length) override {
        if (!open_.empty()) open_.back().text.append(reinterpret_cast<const char16_t*>(chars), length);
    }

private:
    struct Open {
        AnswerElement* element;
        std::u16string text;
    };
    AnswerDocument& document_;
    std::vector<Open> open_;
};

}  // namespace

AnswerParse ParseAnswer(const std::string& xml, bool namespaces, const bridge::BridgeProgress& progress,
                        AnswerDocument& document, const AnswerLimits& limits) {
    document = {};
    CallerPoll poll(progress);
    switch (ScanTags(xml, limits, &poll)) {
        case Scan::Within: break;
        case Scan::Refused: return AnswerParse::Unreadable;
        case Scan::Cancelled: return AnswerParse::Cancelled;
    }
    std::unique_ptr<SAX2XMLReader> reader(XMLNewReader(namespaces));
    TreeBuilder builder(document);
    reader->setContentHandler(&builder);
    try {
        MemBufInputSource input(reinterpret_cast<const XMLByte*>(xml.data()), xml.size(), "answer", false);
        // Read as the UTF-8 the scan read it in: another declared encoding could hide tags from it.
        input.setEncoding(XMLUni::fgUTF8EncodingString);
        XMLPScanToken token;
        bool more = reader->parseFirst(input, token);
        while (more) {
            if (poll.Cancelled()) {
                reader->parseReset(token);
                document = {};
                return AnswerParse::Cancelled;
            }
            more = reader->parseNext(token);
        }
    } catch (...) {
        document = {};
        return AnswerParse::Unreadable;
    }
    if (reader->getErrorCount() != 0 || document.elements.empty()) {
        document = {};
        return AnswerParse::Unreadable;
    }
    return AnswerParse::Parsed;
}

}  // namespace upload
