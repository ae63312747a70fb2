// Process-wide set-up of the XML library and the one way parsers are made.
#pragma once

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/XMLFormatter.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>

#include <functional>
#include <string>

// Initialises the XML library on first use; it is shut down at exit.
void XMLPlatformInit();

// A DOM parser that never reaches outside the text it is given: no external DTD, external
// entities read as empty text, entity expansion bounded, and malformed text raising the
// parser's SAXParseException. The caller owns the parser.
xercesc::XercesDOMParser* XMLNewParser();
// An event reader with the same bounds, not validating, namespaces as asked. It builds no DOM:
// the DOM's name pool slows down with the square of the distinct names in a document.
xercesc::SAX2XMLReader* XMLNewReader(bool namespaces);

// Writes the node, pretty-printed where the writer allows it, in the encoding given (null or
// empty: the document's own, else UTF-8). False when the writer could not complete.
bool XMLSerialize(const xercesc::DOMNode* node, const XMLCh* encoding, xercesc::XMLFormatTarget& target);
// The same through the library's own serialiser alone.
bool XMLSerializeWithLibrary(const xercesc::DOMNode* node, const XMLCh* encoding, xercesc::XMLFormatTarget& target);

// A format target that appends to a string, which grows by doubling: a whole export document
// is written without the memory buffer's small growth steps and without a copy at the end.
class XMLStringTarget : public xercesc::XMLFormatTarget {
public:
    explicit XMLStringTarget(std::string& out) : out_(out) {}
    void writeChars(const XMLByte* const bytes, const XMLSize_t count, xercesc::XMLFormatter* const) override {
        out_.append(reinterpret_cast<const char*>(bytes), count);
    }
    void flush() override {}

private:
    std::string& out_;
};

// Splits "prefix/last" at the last "/"; false (and nothing set) when the path has none.
bool XMLSplitPath(const std::wstring& path, std::wstring& prefix, std::wstring& last);

// The elements below a document or element node whose tag is name ("*" for all), in
// document order at any depth; null for other nodes.
xercesc::DOMNodeList* XMLElementsBelow(xercesc::DOMNode* node, const std::wstring& name);

// The first element below a document or element node (never the node itself) in document
// order at any depth whose tag is name ("*" for any) and that accept, when given, takes; null
// when there is none and for other nodes. The walk stops at the first match: the DOM's search
// by tag name counts the whole subtree, and keeps one node list per start and name for the
// document's whole life, so a lookup per item would make an export quadratic.
xercesc::DOMElement* XMLFirstElementBelow(xercesc::DOMNode* node, const std::wstring& name,
                                          const std::function<bool(const xercesc::DOMElement*)>& accept = {});
// As XMLFirstElementBelow among the node's children only.
xercesc::DOMElement* XMLFirstChildElement(xercesc::DOMNode* node, const std::wstring& name,
                                          const std::function<bool(const xercesc::DOMElement*)>& accept = {});
