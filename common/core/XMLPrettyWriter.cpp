/*
 * Writes a DOM document as pretty-printed XML straight into a string, byte for byte as the
 * library's serialiser would, and backs out when it meets anything it does not write that way.
 * XMLWritePretty settles the encoding and version, then runs one PrettyWriter over the document.
 * Any part the writer cannot reproduce throws Unsupported, which unwinds to XMLWritePretty, where
 * the string is cut back to its size before the call. Layout state (line ends written, whether
 * text already ended a line, the spaces it left) passes from each text node to the next element or
 * end tag, so nodes must be written in document order.
 */
#include "common/core/XMLPrettyWriter.h"

#include <xercesc/util/XMLString.hpp>

#include <cstdint>
#include <unordered_map>

using namespace xercesc;

namespace {

// Thrown inside the writer when the document needs the library's writer.
struct Unsupported {};

// Only the text's lower-case letters are raised, so a case-free match needs an upper-case pattern:
// text "utf-8" matches pattern "UTF-8". Shorter text fails on its terminator, and longer text
// fails the final test.
bool EqualsAscii(const XMLCh* text, const char* ascii, bool ignoreCase) {
    for (; *ascii != 0; ++text, ++ascii) {
        XMLCh c = *text;
        if (ignoreCase && c >= u'a' && c <= u'z') c = static_cast<XMLCh>(c - u'a' + u'A');
        if (c != static_cast<unsigned char>(*ascii)) return false;
    }
    return *text == 0;
}

bool IsSpace(XMLCh c) { return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D; }

// Characters of XML 1.0 as one UTF-16 unit: surrogates are checked in pairs by the caller.
bool IsXmlUnit(XMLCh c) {
    // Below space only tab, LF and CR are XML characters, and U+FFFE and U+FFFF never are.
    if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
    return c != 0xFFFE && c != 0xFFFF;
}

// Both kinds escape '&', '<' and CR; Attribute also escapes '"', tab and LF, and Text also escapes
// '>'.
enum class Escapes { None, Attribute, Text };

// Appends to out_ as it goes, with latin1_ choosing ISO-8859-1 bytes over UTF-8. names_ holds
// pointers into one document, so each writer serves one document.
class PrettyWriter {
public:
    PrettyWriter(std::string& out, bool latin1) : out_(out), latin1_(latin1) {}

    // Only element children of the document are written, so a comment, processing instruction or
    // document type node throws. The encoding name goes into the declaration verbatim, so it must
    // itself be encodable.
    void Document(const DOMDocument* document, const XMLCh* encoding) {
        out_ += "<?xml version=\"1.0\" encoding=\"";
        Raw(encoding);
        out_ += document->getXmlStandalone() ? "\" standalone=\"yes\" ?>" : "\" standalone=\"no\" ?>";
        for (const DOMNode* child = document->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
            if (child->getNodeType() != DOMNode::ELEMENT_NODE) throw Unsupported();
            Element(static_cast<const DOMElement*>(child), 0);
        }
        NewLine();
    }

private:
    void NewLine() {
        ++line_;
        out_ += '\n';
    }

    // Text that already moved to a new line left lastSpaces_ characters, and each two count as a
    // level already written, taken off once. Example: "\n    " leaves 5, which is 2 levels, so an
    // element at level 3 gets 2 more spaces.
    void Indent(unsigned level) {
        if (lastSpaces_ != 0) {
            const unsigned given = lastSpaces_ / 2;  // two spaces make one level
            lastSpaces_ = 0;
            level = given < level ? level - given : 0;
        }
        out_.append(2 * static_cast<size_t>(level), ' ');
    }

    // Unless text just ended a line, each element starts on a new line, and an element at level 1
    // also gets an empty line before it.
    void Element(const DOMElement* element, unsigned level) {
        if (!lineFeedWritten_) {
            if (level == 1) NewLine();
            NewLine();
        } else {
            lineFeedWritten_ = false;
        }
        Indent(level);
        // This takes line_ before the children. If a child element wrote a line end, the end tag
        // goes on its own line; an element holding only text stays on one line, as
        // <only>text</only>.
        const int startLine = line_;
        // Namespaced elements and attributes are left to the library.
        if (element->getNamespaceURI() != nullptr) throw Unsupported();
        const XMLCh* name = element->getNodeName();
        out_ += '<';
        Name(name);
        const DOMNamedNodeMap* attributes = element->getAttributes();
        const XMLSize_t count = attributes != nullptr ? attributes->getLength() : 0;
        for (XMLSize_t i = 0; i < count; ++i) {
            const auto* attribute = static_cast<const DOMAttr*>(attributes->item(i));
            // Attributes the document only defaults are not written.
            if (!attribute->getSpecified()) continue;
            if (attribute->getNamespaceURI() != nullptr) throw Unsupported();
            // A value made of entity references is written from its parts by the library.
            const DOMNode* part = attribute->getFirstChild();
            if (part != nullptr && (part->getNodeType() != DOMNode::TEXT_NODE || part->getNextSibling() != nullptr))
                throw Unsupported();
            out_ += ' ';
            Name(attribute->getNodeName());
            out_ += "=\"";
            // The value is its one text child (the attribute's own accessor is much slower).
            if (part != nullptr) Text(part->getNodeValue(), Escapes::Attribute);
            out_ += '"';
        }
        const DOMNode* child = element->getFirstChild();
        // A childless element is closed in its start tag, as <empty/>.
        if (child == nullptr) {
            out_ += "/>";
            return;
        }
        out_ += '>';
        for (; child != nullptr; child = child->getNextSibling()) {
            switch (child->getNodeType()) {
            case DOMNode::ELEMENT_NODE: Element(static_cast<const DOMElement*>(child), level + 1); break;
            case DOMNode::TEXT_NODE: TextNode(child->getNodeValue()); break;
            case DOMNode::CDATA_SECTION_NODE: Cdata(child->getNodeValue()); break;
            default: throw Unsupported();
            }
        }
        if (startLine != line_) {
            if (!lineFeedWritten_)
                NewLine();
            else
                lineFeedWritten_ = false;
            // The root's end tag gets one more line end than other end tags.
            if (level == 0) NewLine();
            Indent(level);
        }
        out_ += "</";
        Name(name);
        out_ += '>';
    }

    // Resets the layout state and then writes the text escaped. Whitespace-only text also records
    // that it ended a line, and how many characters follow its last line end counting that line
    // end, for the next Indent. Example: "\n  " gives lastSpaces_ 3.
    void TextNode(const XMLCh* value) {
        lineFeedWritten_ = false;
        lastSpaces_ = 0;
        const XMLSize_t length = XMLString::stringLen(value);
        bool allSpaces = true;
        for (XMLSize_t i = 0; i < length && allSpaces; ++i) allSpaces = IsSpace(value[i]);
        if (allSpaces) {
            // Whitespace with a line end already moved to the next line: it stands for the
            // line end and part of the indentation of what follows.
            for (XMLSize_t i = length; i-- > 0;)
                if (value[i] == 0x0A) {
                    lineFeedWritten_ = true;
                    lastSpaces_ = static_cast<unsigned>(length - i);
                    break;
                }
            // A CR is looked for only when there is no LF, so in "\r\n" the LF counts.
            if (!lineFeedWritten_)
                for (XMLSize_t i = length; i-- > 0;)
                    if (value[i] == 0x0D) {
                        lineFeedWritten_ = true;
                        lastSpaces_ = static_cast<unsigned>(length - i);
                        break;
                    }
        }
        Text(value, Escapes::Text);
    }

    // A section cannot hold its own end: the library drops each "]]>" and starts a new
    // section; characters the encoding lacks go between sections as references.
    void Cdata(const XMLCh* value) {
        // Check runs first, so the loop below meets only XML characters and whole surrogate pairs.
        Check(value);
        const XMLCh* piece = value;
        for (;;) {
            const XMLCh* end = piece;
            while (*end != 0 && !(end[0] == u']' && end[1] == u']' && end[2] == u'>')) ++end;
            // An empty piece still writes an empty section: "" gives one, and "]]>" alone gives
            // two.
            if (end == piece) out_ += "<![CDATA[]]>";
            for (const XMLCh* p = piece; p < end;) {
                const XMLCh* run = p;
                while (run < end && Encodable(*run)) ++run;
                // A character the encoding lacks becomes a reference between sections, as U+20AC
                // in ISO-8859-1 gives "&#x20AC;".
                if (run == p) {
                    Reference(*p++);
                    continue;
                }
                out_ += "<![CDATA[";
                for (; p < run; ++p) {
                    uint32_t c = *p;
                    if (c >= 0xD800 && c <= 0xDBFF && p + 1 < run) c = Pair(c, *++p);
                    Put(c);
                }
                out_ += "]]>";
            }
            if (*end == 0) break;
            piece = end + 3;
        }
    }

    // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    static uint32_t Pair(uint32_t high, uint32_t low) { return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00); }

    // In UTF-8 every code point is encodable; in ISO-8859-1 only those up to 0xFF are.
    bool Encodable(uint32_t c) const { return !latin1_ || c <= 0xFF; }

    // Writes upper-case hex without leading zeros: 0xE9 gives "&#xE9;" and CR gives "&#xD;". Eight
    // digits hold any 32-bit value.
    void Reference(uint32_t c) {
        static const char kHex[] = "0123456789ABCDEF";
        char digits[8];
        int n = 0;
        do {
            digits[n++] = kHex[c & 15];
            c >>= 4;
        } while (c != 0);
        out_ += "&#x";
        while (n > 0) out_ += digits[--n];
        out_ += ';';
    }

    // Writes one code point in the output encoding.
    void Put(uint32_t c) {
        // In ISO-8859-1 the code point is the byte, so callers pass only encodable ones. A UTF-8
        // example: U+20AC gives E2 82 AC.
        if (c < 0x80 || latin1_) {
            out_ += static_cast<char>(c);
        } else if (c < 0x800) {
            out_ += static_cast<char>(0xC0 | (c >> 6));
            out_ += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out_ += static_cast<char>(0xE0 | (c >> 12));
            out_ += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out_ += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out_ += static_cast<char>(0xF0 | (c >> 18));
            out_ += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out_ += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out_ += static_cast<char>(0x80 | (c & 0x3F));
        }
    }

    // Characters XML cannot hold, and surrogates out of pairs, are left to the library,
    // which reports them.
    static void Check(const XMLCh* text) {
        for (const XMLCh* p = text; *p != 0; ++p) {
            const XMLCh c = *p;
            if (c >= 0xD800 && c <= 0xDBFF) {
                // A high surrogate at the very end meets the terminator, which is below 0xDC00,
                // and throws too.
                if (p[1] < 0xDC00 || p[1] > 0xDFFF) throw Unsupported();
                ++p;
            } else if ((c >= 0xDC00 && c <= 0xDFFF) || !IsXmlUnit(c)) {
                throw Unsupported();
            }
        }
    }

    // The document keeps one copy of each name: each is converted once.
    void Name(const XMLCh* name) {
        // Names are keyed by address. An unseen name is converted by running Raw into an emptied
        // out_, and the swaps trade buffers rather than copy them. If Raw throws, out_ is swapped
        // back first so the caller can still cut it to size.
        auto found = names_.find(name);
        if (found == names_.end()) {
            std::string bytes;
            bytes.swap(out_);
            try {
                Raw(name);
            } catch (...) {
                bytes.swap(out_);
                throw;
            }
            bytes.swap(out_);
            found = names_.emplace(name, std::move(bytes)).first;
        }
        out_ += found->second;
    }

    // Names and the declaration's values: written as they are, every character encodable.
    void Raw(const XMLCh* text) {
        // Here a character the encoding lacks throws instead of becoming a reference, since a name
        // cannot hold a reference.
        Check(text);
        for (const XMLCh* p = text; *p != 0; ++p) {
            uint32_t c = *p;
            if (c >= 0xD800 && c <= 0xDBFF) c = Pair(c, *++p);
            if (!Encodable(c)) throw Unsupported();
            Put(c);
        }
    }

    // Null text, from an attribute without a text child, writes nothing. Example: in an attribute,
    // a"b<tab>c becomes a&quot;b&#x9;c, while in text the quote and tab stay as they are.
    void Text(const XMLCh* text, Escapes escapes) {
        if (text == nullptr) return;
        Check(text);
        for (const XMLCh* p = text; *p != 0; ++p) {
            uint32_t c = *p;
            if (c >= 0xD800 && c <= 0xDBFF) c = Pair(c, *++p);
            switch (c) {
            case '&': out_ += "&amp;"; continue;
            case '<': out_ += "&lt;"; continue;
            case '>':
                if (escapes == Escapes::Text) {
                    out_ += "&gt;";
                    continue;
                }
                break;
            case '"':
                if (escapes == Escapes::Attribute) {
                    out_ += "&quot;";
                    continue;
                }
                break;
            case 0x0D: Reference(c); continue;  // a line end of its own would be read as LF
            case 0x09:
            case 0x0A:
                if (escapes == Escapes::Attribute) {
                    Reference(c);
                    continue;
                }
                break;
            default: break;
            }
            // Other characters the encoding lacks become references, as U+0100 in ISO-8859-1 gives
            // "&#x100;".
            if (Encodable(c))
                Put(c);
            else
                Reference(c);
        }
    }

    std::string& out_;
    const bool latin1_;
    // Converted bytes of each name, keyed by the name's address.
    std::unordered_map<const XMLCh*, std::string> names_;
    // Counts only the line ends NewLine writes, not line ends inside text.
    int line_ = 0;
    // True when the last text node ended a line, so the next element or end tag writes no line end
    // of its own.
    bool lineFeedWritten_ = false;
    // Characters from that text's last line end to its end, consumed by the next Indent.
    unsigned lastSpaces_ = 0;
};

}  // namespace

// A null document is declined. The encoding is the one given, else the encoding the document was
// read in, else the one its declaration names, else UTF-8. Only UTF-8 and ISO-8859-1 in any case
// go on, with version 1.0 or none.
bool XMLWritePretty(const DOMDocument* document, const XMLCh* encoding, std::string& out) {
    if (document == nullptr) return false;
    if (encoding == nullptr || *encoding == 0) {
        encoding = document->getInputEncoding();
        if (encoding == nullptr || *encoding == 0) encoding = document->getXmlEncoding();
        if (encoding == nullptr || *encoding == 0) encoding = u"UTF-8";
    }
    bool latin1 = false;
    if (EqualsAscii(encoding, "ISO-8859-1", true))
        latin1 = true;
    else if (!EqualsAscii(encoding, "UTF-8", true))
        return false;
    const XMLCh* version = document->getXmlVersion();
    if (version != nullptr && *version != 0 && !EqualsAscii(version, "1.0", false)) return false;

    // Only Unsupported becomes false, and out keeps what it held before the call.
    const size_t start = out.size();
    try {
        PrettyWriter(out, latin1).Document(document, encoding);
        return true;
    } catch (const Unsupported&) {
        out.resize(start);
        return false;
    }
}
