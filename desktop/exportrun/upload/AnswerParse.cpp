#include "desktop/exportrun/upload/AnswerParse.h"

#include <xercesc/sax/InputSource.hpp>
#include <xercesc/util/BinInputStream.hpp>
#include <xercesc/framework/XMLPScanToken.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <set>

#include "common/core/XMLPlatform.h"
#include "desktop/exportrun/bridge/BridgeValue.h"

using namespace xercesc;

namespace upload {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }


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

// The first what at or after from, or npos; with a poll, the text is searched kPollBytes at a
// time with the caller asked before each (cancelled is then set and npos returned).
size_t Find(std::string_view xml, std::string_view what, size_t from, CallerPoll* poll, bool& cancelled) {
    while (from < xml.size()) {
        if (poll && (cancelled = poll->Cancelled())) return std::string_view::npos;
        // The window reaches far enough for a match that starts in it.
        const size_t end = std::min(xml.size(), from + kPollBytes + what.size() - 1);
        const size_t at = xml.substr(0, end).find(what, from);
        if (at != std::string_view::npos || end == xml.size()) return at;
        from = end - (what.size() - 1);
    }
    return std::string_view::npos;
}

// The offset behind the first end at or after from, or the text's end.
size_t Skip(std::string_view xml, size_t from, std::string_view end, CallerPoll* poll, bool& cancelled) {
    const size_t at = Find(xml, end, from, poll, cancelled);
    return at == std::string_view::npos ? xml.size() : at + end.size();
}

// The scan itself; with a poll, the caller is asked as the parse asks it, since megabytes of
// tags take a while too.
Scan ScanTags(std::string_view xml, const AnswerLimits& limits, CallerPoll* poll) {
    Names names(std::max(limits.names, limits.namesBytes ? xml.size() / limits.namesBytes : limits.names));
    bool seenRoot = false;
    size_t depth = 0;
    size_t i = 0;
    bool cancelled = false;
    while ((i = Find(xml, "<", i, poll, cancelled)) != std::string_view::npos) {
        if (poll && poll->Cancelled()) return Scan::Cancelled;
        const char next = i + 1 < xml.size() ? xml[i + 1] : 0;
        if (next == '/') {
            if (depth > 0) --depth;
            i = Skip(xml, i, ">", poll, cancelled);
        } else if (next == '?') {
            // A processing instruction's target is a name as well.
            if (!names.Add(xml.substr(i + 2, NameEnd(xml, i + 2) - i - 2))) return Scan::Refused;
            i = Skip(xml, i + 2, "?>", poll, cancelled);
        } else if (xml.compare(i, 4, "<!--") == 0) {
            i = Skip(xml, i + 4, "-->", poll, cancelled);
        } else if (xml.compare(i, 9, "<![CDATA[") == 0) {
            i = Skip(xml, i + 9, "]]>", poll, cancelled);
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
    return cancelled ? Scan::Cancelled : Scan::Within;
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

// The caller cancelled while the reader's events came: thrown through the library to end the
// parse there.
struct Stopped {};

// Builds the tree from the reader's events; each name is kept with its element, so the work
// stays linear whatever the names. A text is converted as it comes, kPollBytes at a time with the
// caller asked between, however long the piece the library hands over.
class TreeBuilder : public DefaultHandler {
public:
    TreeBuilder(AnswerDocument& document, CallerPoll& poll) : document_(document), poll_(poll) {}

    void startElement(const XMLCh*, const XMLCh*, const XMLCh* qname, const Attributes& attributes) override {
        AnswerElement& element = document_.elements.emplace_back();
        element.name = UTF8(qname);
        for (XMLSize_t i = 0; i < attributes.getLength(); ++i)
            element.attributes.emplace_back(UTF8(attributes.getQName(i)), UTF8(attributes.getValue(i)));
        if (!open_.empty()) open_.back().element->children.push_back(&element);
        open_.push_back({&element, {}});
    }

    void endElement(const XMLCh*, const XMLCh*, const XMLCh*) override {
        Open& open = open_.back();
        open.element->text += bridge::UTF16ToUTF8(open.pending);
        open_.pop_back();
    }

    void characters(const XMLCh* chars, const XMLSize_t length) override {
        if (open_.empty()) return;
        Open& open = open_.back();
        const auto* text = reinterpret_cast<const char16_t*>(chars);
        for (size_t at = 0; at < length;) {
            const size_t n = std::min<size_t>(length - at, kPollBytes / 2);
            open.pending.append(text + at, n);
            at += n;
            // A character may come in two pieces: a high surrogate waits for its partner.
            const char16_t last = open.pending.back();
            const bool high = last >= 0xD800 && last < 0xDC00;
            if (high) open.pending.pop_back();
            open.element->text += bridge::UTF16ToUTF8(open.pending);
            open.pending.clear();
            if (high) open.pending.push_back(last);
            unpolled_ += n;
            if (unpolled_ >= kPollBytes / 2) {
                unpolled_ = 0;
                if (poll_.Cancelled()) throw Stopped();
            }
        }
    }

private:
    struct Open {
        AnswerElement* element;
        std::u16string pending;  // text not converted yet
    };
    AnswerDocument& document_;
    CallerPoll& poll_;
    std::vector<Open> open_;
    size_t unpolled_ = 0;  // units of text converted since the caller was last looked at
};

// The answer's bytes handed to the parser kPollBytes at a time, the caller asked before each:
// the library reads a long text without an event of its own. Once the caller has cancelled the
// text ends there, and the parse with it.
class PolledStream : public BinInputStream {
public:
    PolledStream(const std::string& xml, CallerPoll& poll) : xml_(xml), poll_(poll) {}

    XMLFilePos curPos() const override { return at_; }
    XMLSize_t readBytes(XMLByte* const toFill, const XMLSize_t maxToRead) override {
        if (poll_.Cancelled()) return 0;
        const size_t n = std::min({size_t(maxToRead), kPollBytes, xml_.size() - at_});
        std::memcpy(toFill, xml_.data() + at_, n);
        at_ += n;
        return n;
    }
    const XMLCh* getContentType() const override { return nullptr; }

private:
    const std::string& xml_;
    CallerPoll& poll_;
    size_t at_ = 0;
};

class PolledSource : public InputSource {
public:
    PolledSource(const std::string& xml, CallerPoll& poll) : InputSource("answer"), xml_(xml), poll_(poll) {}
    BinInputStream* makeStream() const override { return new PolledStream(xml_, poll_); }

private:
    const std::string& xml_;
    CallerPoll& poll_;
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
    TreeBuilder builder(document, poll);
    reader->setContentHandler(&builder);
    bool failed = false;
    try {
        PolledSource input(xml, poll);
        // Read as the UTF-8 the scan read it in: another declared encoding could hide tags from it.
        input.setEncoding(XMLUni::fgUTF8EncodingString);
        XMLPScanToken token;
        bool more = reader->parseFirst(input, token);
        while (more && !poll.Cancelled()) more = reader->parseNext(token);
        if (more) reader->parseReset(token);
    } catch (...) {
        failed = true;
    }
    // A Cancel ends the text or the events early: the parse fails, and the Cancel stands.
    if (poll.stopped()) {
        document = {};
        return AnswerParse::Cancelled;
    }
    if (failed || reader->getErrorCount() != 0 || document.elements.empty()) {
        document = {};
        return AnswerParse::Unreadable;
    }
    return AnswerParse::Parsed;
}

}  // namespace upload
