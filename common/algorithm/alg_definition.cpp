// Reading algorithm definitions ("algdef") and saved values ("ContextXML").
#include <memory>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/XMLString.hpp>

#include "common/algorithm/alg_context.h"
#include "common/algorithm/q6_alg_syntax.h"
#include "common/algorithm/q_x_algorithm.h"
#include "common/core/q_number.h"
#include "common/core/XMLPlatform.h"
#include "common/core/q_string.h"
#include "common/core/q_textutil.h"
#include "common/core/q_xml_doc.h"
#include "common/files/ExamUnicodeConverter.h"

using namespace xercesc;

namespace q6_alg {

namespace {

// Widens each byte of an ASCII name to one char16_t, so that tag and attribute names can be passed
// to Xerces calls that take XMLCh text.
std::u16string xml16(const char* ascii) {
    std::u16string s;
    for (const char* p = ascii; *p; ++p) s += static_cast<char16_t>(*p);
    return s;
}

// DOM text to the engine's 8-bit text through the Unicode converter.
std::string narrow_xml(const XMLCh* s) {
    // A null DOM string reads as empty text.
    if (!s) return "";
    const XMLSize_t n = XMLString::stringLen(s);
    // The buffer holds n characters plus a terminator because the converter is given n + 1 as its
    // length. The resize then drops the terminator, so the narrowed text has exactly n characters.
    std::wstring wide(n + 1, L'\0');
    ExamUnicodeConverter::UTF16ToWide(reinterpret_cast<const UniChar*>(s), wide.data(),
                                      static_cast<long>(n + 1));
    wide.resize(n);
    return q_lib2::narrow(wide);
}

bool is_element(const DOMNode* n) { return n && n->getNodeType() == DOMNode::ELEMENT_NODE; }

std::string node_name(const DOMNode* n) { return narrow_xml(n->getNodeName()); }

// The text of an element's first child when that child is a text node.
std::string first_text(const DOMElement* e) {
    // Only the first child counts. An element whose first child is a comment or an element yields
    // empty text even if text follows, and so does a null element.
    const DOMNode* c = e ? e->getFirstChild() : nullptr;
    if (!c || c->getNodeType() != DOMNode::TEXT_NODE) return "";
    return narrow_xml(c->getNodeValue());
}

std::string without_line_breaks(std::string s) {
    std::string t;
    for (char c : s)
        if (c != '\r' && c != '\n') t += c;
    return t;
}

std::string single_value(const DOMElement* item, const char* name) {
    // getElementsByTagName searches all descendants, so the first match in document order is used,
    // however deeply nested. A missing element gives empty text. Line breaks are dropped, so "x
    // +\n 1" reads as "x + 1", while repeated values keep theirs.
    DOMNodeList* list = item->getElementsByTagName(xml16(name).c_str());
    if (!list || list->getLength() == 0) return "";
    return without_line_breaks(first_text(static_cast<const DOMElement*>(list->item(0))));
}

std::vector<const DOMElement*> repeated(const DOMElement* item, const char* name) {
    std::vector<const DOMElement*> out;
    // Collects every descendant with that tag in document order. That order becomes the 1-based
    // order of items, disallows, params or images.
    DOMNodeList* list = item->getElementsByTagName(xml16(name).c_str());
    if (!list) return out;
    for (XMLSize_t i = 0; i < list->getLength(); ++i)
        out.push_back(static_cast<const DOMElement*>(list->item(i)));
    return out;
}

std::string attribute(const DOMElement* e, const char* name) {
    return narrow_xml(e->getAttribute(xml16(name).c_str()));
}

void fill_texts(text_array& arr, const std::vector<const DOMElement*>& elems, bool prepare,
                bool check) {
    // Sizes the 1-based array to one slot per element, and slot i + 1 takes element i. With
    // prepare set, each text is tokenized as a wrapped expression, so "3" becomes "(3)".
    arr.resize(0, static_cast<uint32_t>(elems.size()));
    for (size_t i = 0; i < elems.size(); ++i) {
        std::string t = first_text(elems[i]);
        if (check) check_name(t);
        if (prepare) tokenize_expression(t, true);
        arr[static_cast<uint32_t>(i + 1)] = t;
    }
}

void read_attributes(alg_record& r, const DOMElement* e) {
    // An absent decimal_places gives -1. Otherwise the text is read as a double, clamped above at
    // 2147483647 and below at -1, then truncated: "2.7" gives 2, "-5" gives -1, "abc" gives 0 and
    // "1e12" gives 2147483647.
    const std::string places = attribute(e, "decimal_places");
    if (places.empty()) {
        r.decimal_places = -1;
    } else {
        const double d = q_lib2::string_to_double(places);
        int n = d >= 2147483647.0 ? 2147483647 : (d <= -1 ? -1 : static_cast<int>(d));
        r.decimal_places = n < -1 ? -1 : n;
    }
    // Only the exact text "true" sets these flags, so "True" leaves them false.
    r.scientific_notation = attribute(e, "scientific_notation") == "true";
    r.thousands_separator = attribute(e, "thousands_separator") == "true";
    // A separate_start that reads as zero or less falls back to 1000: "500" stays 500, while "0"
    // and "-3" give 1000.
    const int start = q_lib2::string_to_int(attribute(e, "separate_start"));
    r.separate_start = start > 0 ? start : 1000;
    const std::string coeff = attribute(e, "coeff");
    // Matching is case-sensitive: "lead", "reg" and "const" map to 1, 2 and 3, and anything else,
    // including "Lead", maps to 0.
    r.coeff = coeff == "lead" ? 1 : coeff == "reg" ? 2 : coeff == "const" ? 3 : 0;
}

void read_element(alg_record& r, const DOMNode* node, bool prepare) {
    // The record is reset before any check. A non-element node or an unknown tag such as "comment"
    // therefore leaves an empty record of kind 0, and its name is never checked.
    r.reset();
    if (!is_element(node)) return;
    const auto* e = static_cast<const DOMElement*>(node);
    static const std::pair<const char*, int> kinds[] = {
        {"var_range", kind_range},       {"var_list", kind_list},   {"var_equation", kind_equation},
        {"var_constant", kind_constant}, {"function", kind_function}, {"condition", kind_condition},
        {"var_imagelist", kind_imagelist},
    };
    const std::string tag = node_name(node);
    int kind = 0;
    for (const auto& k : kinds)
        if (tag == k.first) {
            kind = k.second;
            break;
        }
    if (kind == 0) return;
    r.kind = kind;
    r.name = single_value(e, "name");
    // The name is checked before anything else is read. If check_name throws, this record keeps
    // only its kind and name, and the list keeps the record.
    check_name(r.name);
    r.expr = single_value(e, "expr");
    // Constants are tokenized without the outer wrapping, so "-5" stays "-5" while an equation "x
    // + 1" becomes "(x~add~1)".
    if (prepare) tokenize_expression(r.expr, kind != kind_constant);
    switch (kind) {
    case kind_range:
        r.low = single_value(e, "low");
        r.high = single_value(e, "high");
        r.increment = single_value(e, "increment");
        if (prepare)
            for (std::string* s : {&r.low, &r.high, &r.increment}) tokenize_expression(*s, true);
        // Disallowed values are tokenized like the bounds but are never name-checked.
        fill_texts(r.disallow, repeated(e, "disallow"), prepare, false);
        break;
    case kind_list:
        r.group = single_value(e, "group");
        check_name(r.group);
        fill_texts(r.items, repeated(e, "item"), prepare, false);
        break;
    case kind_imagelist: {
        r.group = single_value(e, "group");
        check_name(r.group);
        // Images are neither tokenized nor name-checked. Each slot takes the resname attribute as
        // its name when present, else the element text, and the text always goes to image_texts.
        const auto images = repeated(e, "image");
        const auto n = static_cast<uint32_t>(images.size());
        r.image_names.resize(0, n);
        r.image_texts.resize(0, n);
        for (uint32_t i = 1; i <= n; ++i) {
            const std::string text = first_text(images[i - 1]);
            const std::string res = attribute(images[i - 1], "resname");
            r.image_names[i] = res.empty() ? text : res;
            r.image_texts[i] = text;
        }
        break;
    }
    case kind_function:
        // Parameter names are name-checked but never tokenized, because call_user_function
        // replaces them as words in the body text exactly as written.
        fill_texts(r.params, repeated(e, "param"), false, true);
        break;
    default:
        break;
    }
    // Display attributes are read last, so a name check that throws earlier leaves them unread.
    read_attributes(r, e);
}

}  // namespace

void read_algdef_element(alg_variable_list& list, unsigned index, const DOMNode* element,
                         bool prepare) {
    // index is 1-based and must already exist; read_algdef appends the slot before calling this.
    read_element(list[index], element, prepare);
}

void read_algdef(alg_variable_list& list, const std::string& text, bool prepare) {
    // The list is cleared first, so empty text or a parse that throws leaves no items.
    list.clear();
    if (text.empty()) return;
    std::string xml = text;
    // Text without its own declaration gets one naming ISO-8859-1, so each byte is one character.
    // Text that declares another encoding, such as UTF-8, is decoded by that encoding.
    if (xml.compare(0, 6, "<?xml ") != 0)
        xml = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + xml;
    XMLPlatformInit();
    // Definitions come from other people's files: the parser reaches nothing outside the text.
    std::unique_ptr<XercesDOMParser> parser(XMLNewParser());
    const DOMElement* root = nullptr;
    try {
        MemBufInputSource source(reinterpret_cast<const XMLByte*>(xml.data()), xml.size(),
                                 "algdef");
        parser->parse(source);
        DOMDocument* doc = parser->getDocument();
        root = doc ? doc->getDocumentElement() : nullptr;
    } catch (...) {
        // A damaged definition reads as an empty one.
        list.clear();
        return;
    }
    // Only direct children of the root are items, in order. The root's own tag is never checked,
    // and text or comments between items are skipped.
    if (!root) return;
    for (const DOMNode* n = root->getFirstChild(); n; n = n->getNextSibling()) {
        if (!is_element(n)) continue;
        // The slot is appended before it is filled, so when check_name throws inside read_element,
        // the items before it and the partly read one stay in the list.
        list.append();
        read_algdef_element(list, list.size(), n, prepare);
    }
}

bool parse_saved_value(const std::string& text, alg_value& out) {
    // Tries a quoted string, then an integer, then a double, and one of them must consume the
    // whole text. On failure, out is left untouched and false is returned.
    if (text.empty()) return false;
    if (text.front() == '"' && text.back() == '"') {
        // The one-character text "\"" counts as both the opening and closing quote and yields an
        // empty string. Otherwise the inner text is URL-decoded, so "a%20b+c" gives "a b c".
        out = text.size() < 2 ? std::string() : q_lib2::url_decode(text.substr(1, text.size() - 2));
        return true;
    }
    unsigned used = 0;
    const int i = q_lib2::string_to_int(text, used);
    // Nine characters always fit an int, so "123456789" stays an integer while "1234567890" goes
    // on to the double reading.
    if (used == text.size() && text.size() <= 9) {
        out = i;
        return true;
    }
    used = 0;
    const double d = q_lib2::string_to_double(text, used, false);
    if (used == text.size()) {
        out = d;
        return true;
    }
    return false;
}

void read_context_xml(alg_variable_list& list, const std::string& text) {
    if (text.empty()) return;
    XMLPlatformInit();
    // The releaser destroys the document on every way out of this function, including the early
    // returns.
    q_lib2::q_xml_doc* doc = new q_lib2::q_xml_doc();
    struct releaser {
        q_lib2::q_xml_doc*& d;
        ~releaser() { d = q_lib2::q_xml_doc::destroy(d); }
    } release{doc};
    // A text that does not parse, or whose root is no "ContextXML", holds nothing.
    DOMElement* root = nullptr;
    try {
        root = doc->load_checked(text, L"ContextXML");
    } catch (...) {
        return;
    }
    DOMElement* context = root ? q_lib2::q_xml_doc::find_element(root, L"context") : nullptr;
    if (!context) return;
    // Loaded flags are cleared only once a context element is found. Text that fails to parse, has
    // another root or lacks a context leaves every record as it was.
    for (unsigned i = 1; i <= list.size(); ++i) list[i].loaded = false;
    for (const DOMElement* v : repeated(context, "VariableValue")) {
        const std::string name = q_lib2::to_upper(attribute(v, "var_name"));
        const std::string value = attribute(v, "var_value");
        for (unsigned i = 1; i <= list.size(); ++i) {
            alg_record& r = list[i];
            // Only ranges, lists, equations and image lists take saved values, so a constant or
            // function of the same name is passed over. Names match case-insensitively, so "X"
            // fills an equation named "x".
            if (r.kind != kind_range && r.kind != kind_list && r.kind != kind_equation &&
                r.kind != kind_imagelist)
                continue;
            if (q_lib2::to_upper(r.name) != name) continue;
            // The search stops at the first matching record whether or not the value parses, and a
            // value such as "abc" leaves loaded false.
            if (parse_saved_value(value, r.value)) r.loaded = true;
            break;
        }
    }
    // The cache text is read as a query string: "a%2Bb=7&c&x=1&x=2" gives the two entries a+b = 7
    // and x = 2.
    const std::wstring cache_text =
        q_lib2::q_xml_doc::get_text(q_lib2::q_xml_doc::find_element(context, L"ExpressionCache"));
    q_lib2::parse_query_string(list.cache, q_lib2::narrow(cache_text));
}

}  // namespace q6_alg
