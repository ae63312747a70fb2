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

// A long attribute value (above kPollBytes) as the parser would read it, taken out of the text the
// parser gets: it would hold the whole value, unpolled, while it normalizes it.
struct LongValue {
    size_t element;  // the start tag's number in document order, from 0
    std::string name;
    size_t from, to;  // the value's bytes between its quotes
    std::string value;
};

// Whether the text is XML 1.0, whose attribute values NormalizeValue reads: it has no XML
// declaration, or one that says so.
bool Version10(std::string_view xml) {
    if (xml.substr(0, 3) == "\xEF\xBB\xBF") xml.remove_prefix(3);
    if (xml.compare(0, 5, "<?xml") != 0 || xml.size() < 6 || !IsSpace(xml[5])) return true;
    const size_t close = xml.substr(0, 256).find("?>");
    if (close == std::string_view::npos) return false;
    const std::string_view declaration = xml.substr(0, close);
    size_t i = declaration.find("version");
    if (i == std::string_view::npos) return false;
    for (i += 7; i < declaration.size() && IsSpace(declaration[i]); ++i) {}
    if (i >= declaration.size() || declaration[i] != '=') return false;
    for (++i; i < declaration.size() && IsSpace(declaration[i]); ++i) {}
    return i + 4 < declaration.size() && (declaration[i] == '"' || declaration[i] == '\'') &&
           declaration.substr(i + 1, 3) == "1.0" && declaration[i + 4] == declaration[i];
}

bool IsXmlCharacter(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// The character in UTF-8.
std::string UTF8Character(char32_t c) {
    const char32_t above = c - 0x10000;
    return bridge::UTF16ToUTF8(c < 0x10000 ? std::u16string(1, static_cast<char16_t>(c))
                                           : std::u16string{static_cast<char16_t>(0xD800 + (above >> 10)),
                                                            static_cast<char16_t>(0xDC00 + (above & 0x3FF))});
}

// The length of the UTF-8 sequence of an XML character at i, or 0.
size_t CharacterLength(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u; };
    const unsigned lead = byte(0);
    const size_t n = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                     : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (n == 0) return 0;
    char32_t c = n == 1 ? lead : lead & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        if ((byte(k) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (byte(k) & 0x3F);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    return c >= least[n] && IsXmlCharacter(c) ? n : 0;
}

// The character of the reference at i (an '&'): a predefined entity or a character reference;
// length is set to the reference's. False for anything else.
bool Reference(std::string_view text, size_t i, char32_t& c, size_t& length) {
    const size_t end = text.substr(i, 16).find(';');
    if (end == std::string_view::npos) return false;
    const std::string_view name = text.substr(i + 1, end - 1);
    length = end + 1;
    static const std::pair<std::string_view, char32_t> predefined[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"apos", '\''}, {"quot", '"'}};
    for (const auto& [entity, character] : predefined) {
        if (name == entity) {
            c = character;
            return true;
        }
    }
    const bool hex = name.substr(0, 2) == "#x";
    if (name.size() < (hex ? 3u : 2u) || name[0] != '#') return false;
    c = 0;
    for (const char d : name.substr(hex ? 2 : 1)) {
        const int digit = d >= '0' && d <= '9' ? d - '0'
                          : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                          : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10 : -1;
        if (digit < 0) return false;
        c = c * (hex ? 16 : 10) + static_cast<char32_t>(digit);
        if (c > 0x10FFFF) return false;
    }
    return IsXmlCharacter(c);
}

enum class Normal { Done, Unusual, Cancelled };

// The value as the parser normalizes an attribute value of XML 1.0 without declarations: a line
// end (CR LF, CR or LF) or a tab becomes a blank, the predefined entities and character
// references their characters. Unusual for anything else (another entity, a character XML does
// not take), which is left to the parser. The caller is asked every kPollBytes of it.
Normal NormalizeValue(std::string_view raw, CallerPoll* poll, std::string& out) {
    out.reserve(raw.size());
    for (size_t i = 0, looked = 0; i < raw.size();) {
        if (i - looked >= kPollBytes) {
            looked = i;
            if (poll && poll->Cancelled()) return Normal::Cancelled;
        }
        const char c = raw[i];
        if (c == '\r' || c == '\n' || c == '\t') {
            out += ' ';
            i += c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n' ? 2 : 1;
        } else if (c == '&') {
            char32_t character;
            size_t length;
            if (!Reference(raw, i, character, length)) return Normal::Unusual;
            out += UTF8Character(character);
            i += length;
        } else {
            const size_t length = CharacterLength(raw, i);
            if (length == 0 || (length == 1 && static_cast<unsigned char>(c) < 0x20)) return Normal::Unusual;
            out.append(raw.substr(i, length));
            i += length;
        }
    }
    return Normal::Done;
}

// The end of the name that starts at from.
size_t NameEnd(std::string_view xml, size_t from) {
    size_t j = from;
    while (j < xml.size() && !IsSpace(xml[j]) && xml[j] != '>' && xml[j] != '/' && xml[j] != '=' && xml[j] != '?' &&
           xml[j] != '<') {
        ++j;
    }
    return j;
}

// Scans the start tag whose '<' is at i; at is left on its closing '>'. Refused when the tag breaks
// a limit or is no start tag the parser would take. A value is searched as texts are, with the
// caller asked every kPollBytes of it; a long one is read here for the parser, where longValues
// is given (element: the tag's number).
Scan ScanStartTag(std::string_view xml, size_t i, const AnswerLimits& limits, Names& names, CallerPoll* poll,
                  size_t element, std::vector<LongValue>* longValues, bool& empty, size_t& at) {
    const size_t n = xml.size();
    size_t j = NameEnd(xml, i + 1);
    if (j == i + 1 || !names.Add(xml.substr(i + 1, j - i - 1))) return Scan::Refused;
    size_t attributes = 0, declarations = 0;
    empty = false;
    for (;;) {
        while (j < n && IsSpace(xml[j])) ++j;
        if (j >= n) return Scan::Refused;
        if (xml[j] == '>') break;
        if (xml[j] == '/') {
            if (j + 1 >= n || xml[j + 1] != '>') return Scan::Refused;
            empty = true;
            ++j;
            break;
        }
        const size_t a = j;
        j = NameEnd(xml, j);
        const std::string_view name = xml.substr(a, j - a);
        while (j < n && IsSpace(xml[j])) ++j;
        if (name.empty() || j >= n || xml[j] != '=') return Scan::Refused;
        ++j;
        while (j < n && IsSpace(xml[j])) ++j;
        if (j >= n || (xml[j] != '"' && xml[j] != '\'')) return Scan::Refused;
        bool cancelled = false;
        const size_t end = Find(xml, xml.substr(j, 1), j + 1, poll, cancelled);
        if (cancelled) return Scan::Cancelled;
        if (end == std::string_view::npos) return Scan::Refused;
        const std::string_view value = xml.substr(j + 1, end - j - 1);
        // Attribute values never hold '<': the parser would refuse it.
        if (Find(value, "<", 0, poll, cancelled) != std::string_view::npos) return Scan::Refused;
        if (cancelled) return Scan::Cancelled;
        j = end + 1;
        if (++attributes > limits.attributes || !names.Add(name)) return Scan::Refused;
        if (name == "xmlns" || name.substr(0, 6) == "xmlns:") {
            if (++declarations > limits.namespaces || !names.Add(value)) return Scan::Refused;
        } else if (longValues && value.size() > kPollBytes) {
            LongValue long_{element, std::string(name), end - value.size(), end, {}};
            switch (NormalizeValue(value, poll, long_.value)) {
                case Normal::Done: longValues->push_back(std::move(long_)); break;
                case Normal::Unusual: break;
                case Normal::Cancelled: return Scan::Cancelled;
            }
        }
    }
    at = j;
    return Scan::Within;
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

// The scan itself; with a poll, the caller is asked as the parse asks it, since megabytes of
// tags take a while too. With longValues, the long attribute values are read for the parser.
Scan ScanTags(std::string_view xml, const AnswerLimits& limits, CallerPoll* poll,
              std::vector<LongValue>* longValues = nullptr) {
    Names names(std::max(limits.names, limits.namesBytes ? xml.size() / limits.namesBytes : limits.names));
    bool seenRoot = false;
    size_t depth = 0;
    size_t elements = 0;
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
            const Scan tag = ScanStartTag(xml, i, limits, names, poll, elements++, longValues, empty, i);
            if (tag != Scan::Within) return tag;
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
// caller asked between, however long the piece the library hands over; so is an attribute's value,
// where the scan has not read it already (a long one, which the library never saw).
class TreeBuilder : public DefaultHandler {
public:
    TreeBuilder(AnswerDocument& document, CallerPoll& poll, std::vector<LongValue>& longValues)
        : document_(document), poll_(poll), longValues_(longValues) {}

    void startElement(const XMLCh*, const XMLCh*, const XMLCh* qname, const Attributes& attributes) override {
        AnswerElement& element = document_.elements.emplace_back();
        element.name = UTF8(qname);
        const size_t number = elements_++;
        const size_t first = nextLong_;
        while (nextLong_ < longValues_.size() && longValues_[nextLong_].element <= number) ++nextLong_;
        for (XMLSize_t i = 0; i < attributes.getLength(); ++i) {
            auto& [name, value] = element.attributes.emplace_back(UTF8(attributes.getQName(i)), std::string());
            auto read = std::find_if(longValues_.begin() + static_cast<std::ptrdiff_t>(first),
                                     longValues_.begin() + static_cast<std::ptrdiff_t>(nextLong_),
                                     [&](const LongValue& v) { return v.element == number && v.name == name; });
            if (read != longValues_.begin() + static_cast<std::ptrdiff_t>(nextLong_)) {
                value = std::move(read->value);
                continue;
            }
            const XMLCh* units = attributes.getValue(i);
            std::u16string pending;
            Convert(reinterpret_cast<const char16_t*>(units), XMLString::stringLen(units), pending, value);
            value += bridge::UTF16ToUTF8(pending);
        }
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
        Convert(reinterpret_cast<const char16_t*>(chars), length, open.pending, open.element->text);
    }

private:
    // Appends the text to out, kPollBytes at a time with the caller looked at between. A character
    // may come in two pieces: a high surrogate at the end waits in pending for its partner.
    void Convert(const char16_t* text, size_t length, std::u16string& pending, std::string& out) {
        for (size_t at = 0; at < length;) {
            const size_t n = std::min<size_t>(length - at, kPollBytes / 2);
            pending.append(text + at, n);
            at += n;
            const char16_t last = pending.back();
            const bool high = last >= 0xD800 && last < 0xDC00;
            if (high) pending.pop_back();
            out += bridge::UTF16ToUTF8(pending);
            pending.clear();
            if (high) pending.push_back(last);
            unpolled_ += n;
            if (unpolled_ >= kPollBytes / 2) {
                unpolled_ = 0;
                if (poll_.Cancelled()) throw Stopped();
            }
        }
    }

    struct Open {
        AnswerElement* element;
        std::u16string pending;  // text not converted yet
    };
    AnswerDocument& document_;
    CallerPoll& poll_;
    std::vector<Open> open_;
    size_t unpolled_ = 0;  // units of text converted since the caller was last looked at
    std::vector<LongValue>& longValues_;
    size_t elements_ = 0;  // start tags so far
    size_t nextLong_ = 0;  // the first long value of a later element
};

// The answer's bytes handed to the parser kPollBytes at a time, the caller asked before each:
// the library reads a long text without an event of its own. Once the caller has cancelled the
// text ends there, and the parse with it. The long values the scan read are left out: the parser
// sees them empty.
class PolledStream : public BinInputStream {
public:
    PolledStream(const std::string& xml, CallerPoll& poll, const std::vector<LongValue>& left)
        : xml_(xml), poll_(poll), left_(left) {}

    XMLFilePos curPos() const override { return at_; }
    XMLSize_t readBytes(XMLByte* const toFill, const XMLSize_t maxToRead) override {
        if (poll_.Cancelled()) return 0;
        if (next_ < left_.size() && at_ == left_[next_].from) at_ = left_[next_++].to;
        const size_t until = next_ < left_.size() ? left_[next_].from : xml_.size();
        const size_t n = std::min({size_t(maxToRead), kPollBytes, until - at_});
        std::memcpy(toFill, xml_.data() + at_, n);
        at_ += n;
        return n;
    }
    const XMLCh* getContentType() const override { return nullptr; }

private:
    const std::string& xml_;
    CallerPoll& poll_;
    const std::vector<LongValue>& left_;
    size_t next_ = 0;
    size_t at_ = 0;
};

class PolledSource : public InputSource {
public:
    PolledSource(const std::string& xml, CallerPoll& poll, const std::vector<LongValue>& left)
        : InputSource("answer"), xml_(xml), poll_(poll), left_(left) {}
    BinInputStream* makeStream() const override { return new PolledStream(xml_, poll_, left_); }

private:
    const std::string& xml_;
    CallerPoll& poll_;
    const std::vector<LongValue>& left_;
};

}  // namespace

AnswerParse ParseAnswer(const std::string& xml, bool namespaces, const bridge::BridgeProgress& progress,
                        AnswerDocument& document, const AnswerLimits& limits) {
    document = {};
    CallerPoll poll(progress);
    // The parser would hold a long attribute value whole, unpolled, while it normalizes it: the
    // scan reads those of XML 1.0 for it.
    std::vector<LongValue> longValues;
    switch (ScanTags(xml, limits, &poll, Version10(xml) ? &longValues : nullptr)) {
        case Scan::Within: break;
        case Scan::Refused: return AnswerParse::Unreadable;
        case Scan::Cancelled: return AnswerParse::Cancelled;
    }
    std::unique_ptr<SAX2XMLReader> reader(XMLNewReader(namespaces));
    TreeBuilder builder(document, poll, longValues);
    reader->setContentHandler(&builder);
    bool failed = false;
    try {
        PolledSource input(xml, poll, longValues);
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
