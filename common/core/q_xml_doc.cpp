/*
 * Holds one Xerces-C DOM document, made from text or created with a named root, and writes it back
 * out as text. A per-thread parser builds each document, and this object takes ownership of it.
 * The document is released on the next load, on destruction or through destroy, and every node
 * obtained from it becomes invalid then. The lookup and building helpers take their start node as
 * an argument, so they work on nodes from any document. They return null or a default for null
 * input instead of failing.
 */
#include "common/core/q_xml_doc.h"

#include <xercesc/framework/MemBufInputSource.hpp>

#include <memory>
#include <xercesc/util/XMLUniDefs.hpp>

#include "common/core/XMLChBuffer.h"
#include "common/core/XMLPlatform.h"
#include "common/core/q_exception.h"
#include "common/core/q_string.h"

using namespace xercesc;

namespace q_lib2 {

namespace {

// The node under which the last component of the path is sought: the start, or the element
// the prefix names; null when the prefix names nothing.
DOMNode* search_base(DOMNode* start, const std::wstring& path, std::wstring& last) {
    std::wstring prefix;
    // When the path does not split, the whole path is one name, sought directly under start.
    if (!XMLSplitPath(path, prefix, last)) {
        last = path;
        return start;
    }
    // The prefix is resolved through find_element, so a prefix of several components resolves
    // recursively.
    return q_xml_doc::find_element(start, prefix);
}

// The document's root when it is named root_name; otherwise the document is emptied and holds
// a new empty root of that name.
DOMElement* ensure_root(DOMDocument* doc, DOMElement* root, const std::wstring& root_name) {
    XMLChBuffer name(root_name);
    // A root with the expected tag name is kept with all its parsed content.
    if (root != nullptr && XMLString::equals(root->getTagName(), name.Get())) return root;
    while (DOMNode* child = doc->getFirstChild()) doc->removeChild(child);
    root = doc->createElement(name.Get());
    doc->appendChild(root);
    return root;
}

}  // namespace

q_xml_doc::q_xml_doc() {
    // The platform is initialized before any Xerces call; the "LS" feature asks for an
    // implementation with load and save support.
    XMLPlatformInit();
    static const XMLCh ls[] = {chLatin_L, chLatin_S, chNull};
    implementation = DOMImplementationRegistry::getDOMImplementation(ls);
}

q_xml_doc::~q_xml_doc() { release_document(); }

void q_xml_doc::release_document() {
    if (document != nullptr) document->release();
    // Set to null so a later release or to_string sees that no document is held.
    document = nullptr;
}

q_xml_doc* q_xml_doc::destroy(q_xml_doc* doc) {
    if (doc != nullptr) {
        doc->release_document();
        doc->implementation = nullptr;
        delete doc;
    }
    // Always null, so a caller can write p = destroy(p); a null argument is accepted.
    return nullptr;
}

DOMDocument* q_xml_doc::parse(const std::string& text, const std::wstring& root_name) {
    release_document();  // a second load replaces the first document
    // Making a parser costs more than most of the small documents read here: each thread
    // keeps one, with the same hardened settings, and takes every document from it.
    thread_local std::unique_ptr<XercesDOMParser> shared(XMLNewParser());
    // Empty text is parsed as "<root_name/>", with the name narrowed to 8-bit, so create receives
    // a document that has its root.
    const std::string source = text.empty() ? "<" + narrow(root_name) + "/>" : text;
    // The buffer is read in place, so source must outlive the parse; it does, as a local that
    // lives until the end of this call.
    MemBufInputSource input(reinterpret_cast<const XMLByte*>(source.data()), source.size(), "xml");
    shared->parse(input);
    // Adopting hands the document to the caller, so the next parse on this thread does not free
    // it.
    return shared->adoptDocument();
}

q_xml_doc::DOMElement* q_xml_doc::load(const std::string& text, const std::wstring& root_name) {
    document = parse(text, root_name);
    // If the parsed root has a different name, all parsed content is discarded in favour of an
    // empty root.
    return ensure_root(document, document->getDocumentElement(), root_name);
}

q_xml_doc::DOMElement* q_xml_doc::create(const std::wstring& root_name) { return load(std::string(), root_name); }

q_xml_doc::DOMElement* q_xml_doc::load_checked(const std::string& text, const std::wstring& root_name) {
    try {
        document = parse(text, root_name);
        // An exception from parsing leaves no document, since parse released the old one first. A
        // document without a root element returns null but stays held until the next load or
        // destruction.
        if (document == nullptr) return nullptr;
        DOMElement* root = document->getDocumentElement();
        if (root == nullptr) return nullptr;
        return ensure_root(document, root, root_name);
    } catch (...) {
        return nullptr;
    }
}

std::string q_xml_doc::to_string() {
    if (document == nullptr) return std::string();
    std::string out;
    XMLStringTarget target(out);
    XMLChBuffer encoding(encoding_);
    // Serialization uses the encoding held in encoding_; a failure throws instead of returning
    // partial text.
    if (!XMLSerialize(document, encoding.Get(), target)) throw q_io_cannotwrite();
    return out;
}

q_xml_doc::DOMElement* q_xml_doc::find_element(DOMNode* start, const std::wstring& path) {
    if (start == nullptr) return nullptr;
    std::wstring last;
    DOMNode* base = search_base(start, path, last);
    if (base == nullptr) return nullptr;
    // The last component is looked up below the base, as XMLFirstElementBelow finds it.
    return XMLFirstElementBelow(base, last);
}

q_xml_doc::DOMElement* q_xml_doc::find_element_by_attribute(DOMNode* start, const std::wstring& path,
                                                            const std::wstring& attr, const std::wstring& value,
                                                            const std::wstring& default_value) {
    // An empty attr2 makes the second test always pass.
    return find_element_by_attributes(start, path, attr, value, default_value, std::wstring(), std::wstring(),
                                      std::wstring());
}

q_xml_doc::DOMElement* q_xml_doc::find_element_by_attributes(DOMNode* start, const std::wstring& path,
                                                             const std::wstring& attr1, const std::wstring& value1,
                                                             const std::wstring& default1, const std::wstring& attr2,
                                                             const std::wstring& value2,
                                                             const std::wstring& default2) {
    if (start == nullptr) return nullptr;
    std::wstring last;
    DOMNode* base = search_base(start, path, last);
    if (base == nullptr) return nullptr;
    return XMLFirstElementBelow(base, last, [&](const DOMElement* e) {
        // A missing attribute compares its default with the value, so with default L"1" and value
        // L"1" an element without the attribute matches.
        return get_attribute(e, attr1, default1) == value1 &&
               (attr2.empty() || get_attribute(e, attr2, default2) == value2);
    });
}

q_xml_doc::DOMElement* q_xml_doc::find_child(DOMNode* parent, const std::wstring& name, const std::wstring& attr,
                                             const std::wstring& value) {
    return XMLFirstChildElement(parent, name, [&](const DOMElement* e) {
        // An empty attr accepts the first child with that name; a missing attribute reads as "",
        // so the value "" also matches children without it.
        return attr.empty() || get_attribute(e, attr, std::wstring()) == value;
    });
}

q_xml_doc::DOMElement* q_xml_doc::add_element(DOMNode* start, const std::wstring& path) {
    if (start == nullptr) return nullptr;
    DOMDocument* doc = start->getOwnerDocument();
    // Under DOM rules the document node itself has no owner document, so start must be a node
    // inside a document.
    if (doc == nullptr) return nullptr;
    DOMNode* parent = start;
    std::wstring prefix, last;
    if (XMLSplitPath(path, prefix, last)) {
        parent = find_element(start, prefix);
        // Missing intermediate elements are created; existing ones are reused.
        if (parent == nullptr) parent = add_element(start, prefix);
        if (parent == nullptr) return nullptr;
    } else {
        last = path;
    }
    XMLChBuffer name(last);
    // The last component is always appended as a new element, even when one with that name already
    // exists.
    DOMElement* element = doc->createElement(name.Get());
    parent->appendChild(element);
    return element;
}

q_xml_doc::DOMElement* q_xml_doc::add_element_with_attribute(DOMNode* start, const std::wstring& path,
                                                             const std::wstring& attr, const std::wstring& value) {
    DOMElement* element = add_element(start, path);
    if (element == nullptr) return nullptr;
    XMLChBuffer name(attr), text(value);
    element->setAttribute(name.Get(), text.Get());
    return element;
}

q_xml_doc::DOMElement* q_xml_doc::add_element_with_text(DOMNode* start, const std::wstring& path,
                                                        const std::wstring& text) {
    DOMElement* element = add_element(start, path);
    if (element != nullptr) append_text(element, text);
    return element;
}

namespace {

// Appends the node that make builds in the parent's document; null without a document.
template <typename Make>
auto append_made(DOMNode* parent, const std::wstring& text, Make make) -> decltype(make(nullptr, nullptr)) {
    // The node is created in the parent's own document, since DOM nodes cannot be moved between
    // documents.
    if (parent == nullptr || parent->getOwnerDocument() == nullptr) return nullptr;
    XMLChBuffer value(text);
    auto* node = make(parent->getOwnerDocument(), value.Get());
    parent->appendChild(node);
    return node;
}

}  // namespace

DOMText* q_xml_doc::append_text(DOMNode* parent, const std::wstring& text) {
    return append_made(parent, text, [](DOMDocument* d, const XMLCh* v) { return d->createTextNode(v); });
}

DOMCDATASection* q_xml_doc::append_cdata(DOMNode* parent, const std::wstring& text) {
    return append_made(parent, text, [](DOMDocument* d, const XMLCh* v) { return d->createCDATASection(v); });
}

DOMText* q_xml_doc::set_text(DOMElement* element, const std::wstring& text) {
    if (element == nullptr) return nullptr;
    while (DOMNode* child = element->getFirstChild()) element->removeChild(child);
    return append_text(element, text);
}

DOMNode* q_xml_doc::remove_node(DOMNode* node) {
    if (node == nullptr) return nullptr;
    DOMNode* parent = node->getParentNode();
    if (parent == nullptr) return nullptr;
    parent->removeChild(node);
    // The parent is returned so the caller can keep working at that level; a node without a parent
    // is left alone and yields null.
    return parent;
}

std::wstring q_xml_doc::get_attribute(const DOMElement* element, const std::wstring& name,
                                      const std::wstring& default_value) {
    if (element == nullptr) return default_value;
    XMLChBuffer key(name);
    // Fetching the attribute node tells an absent attribute from an empty one: a present empty
    // attribute returns "", not the default.
    const DOMAttr* attr = element->getAttributeNode(key.Get());
    if (attr == nullptr) return default_value;
    return XMLChToWide(attr->getValue());
}

std::wstring q_xml_doc::get_text(const DOMElement* element) {
    if (element == nullptr) return std::wstring();
    const DOMNode* first = element->getFirstChild();
    // Only a text node that is the first child counts: text after a leading element, comment or
    // CDATA section gives "".
    if (first == nullptr || first->getNodeType() != DOMNode::TEXT_NODE) return std::wstring();
    std::wstring text = XMLChToWide(first->getNodeValue());
    std::wstring kept;
    kept.reserve(text.size());
    for (wchar_t c : text)
        if (c != L'\r' && c != L'\n') kept += c;
    return trim(kept);
}

}  // namespace q_lib2
