/*
 * Sets up the XML library once per process and builds every parser and reader from one shared
 * configuration. XMLPlatformInit creates an entity resolver, an error handler and a security
 * manager, which all parsers and readers share and which are deleted at exit before the library is
 * terminated. XMLSerialize writes whole documents with the pretty writer and hands other nodes, or
 * documents that writer cannot write, to the library's serializer. An environment switch makes it
 * also compare the two writers' output. The path-splitting and element-search helpers used by the
 * DOM helpers live here too.
 */
#include "common/core/XMLPlatform.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/parsers/SAX2XMLReaderImpl.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XMLResourceIdentifier.hpp>
#include <xercesc/util/XMLUni.hpp>
#include <xercesc/util/XMLUniDefs.hpp>

#include "common/core/XMLChBuffer.h"
#include "common/core/XMLPrettyWriter.h"

using namespace xercesc;

namespace {

// Documents come from other people's files: an external entity or DTD reads as nothing.
class NoExternalEntities : public XMLEntityResolver {
public:
    InputSource* resolveEntity(XMLResourceIdentifier* id) override {
        static const XMLByte nothing[1] = {0};
        // Every external entity or DTD is answered with an empty buffer that keeps the system
        // identifier when there is one, so the parser reads nothing from outside the document.
        return new MemBufInputSource(nothing, 0, id != nullptr && id->getSystemId() ? id->getSystemId() : u"");
    }
};

// Turns the first fatal error into an exception instead of a half-built document.
class ThrowOnFatal : public HandlerBase {};

// Null until XMLPlatformInit runs. These objects are owned here and shared by every parser and
// reader, which only hold pointers to them.
NoExternalEntities* resolver;
ThrowOnFatal* handler;
SecurityManager* security;

// Registered with atexit, so it runs after main returns; the shared objects are deleted first,
// then the library is terminated.
void terminate_at_exit() {
    delete resolver;
    delete handler;
    delete security;
    XMLPlatformUtils::Terminate();
}

}  // namespace

void XMLPlatformInit() {
    static std::once_flag once;
    // call_once makes concurrent first calls wait for a single initialization.
    std::call_once(once, [] {
        XMLPlatformUtils::Initialize();
        resolver = new NoExternalEntities;
        handler = new ThrowOnFatal;
        security = new SecurityManager;
        // Caps entity expansions at 1000 per document.
        security->setEntityExpansionLimit(1000);
        std::atexit(terminate_at_exit);
    });
}

XercesDOMParser* XMLNewParser() {
    // Must run before the setters below, which hand out the shared objects created there.
    XMLPlatformInit();
    auto* parser = new XercesDOMParser;
    parser->setLoadExternalDTD(false);
    // Turns off the library's default entity resolution, leaving the resolver above as the only
    // source.
    parser->setDisableDefaultEntityResolution(true);
    parser->setXMLEntityResolver(resolver);
    parser->setSecurityManager(security);
    parser->setErrorHandler(handler);
    return parser;
}

SAX2XMLReader* XMLNewReader(bool namespaces) {
    XMLPlatformInit();
    auto* reader = new SAX2XMLReaderImpl;
    reader->setFeature(XMLUni::fgSAX2CoreNameSpaces, namespaces);
    // As the DOM parser is made: no validation, no schemas.
    reader->setFeature(XMLUni::fgSAX2CoreValidation, false);
    reader->setFeature(XMLUni::fgXercesSchema, false);
    reader->setFeature(XMLUni::fgXercesLoadSchema, false);
    reader->setFeature(XMLUni::fgXercesLoadExternalDTD, false);
    reader->setFeature(XMLUni::fgXercesDisableDefaultEntityResolution, true);
    reader->setXMLEntityResolver(resolver);
    reader->setProperty(XMLUni::fgXercesSecurityManager, security);
    reader->setErrorHandler(handler);
    return reader;
}

namespace {

// DOM serializer and output objects are freed with release rather than delete, so the unique_ptrs
// below use these deleters.
struct release_serializer {
    void operator()(DOMLSSerializer* s) const { s->release(); }
};
struct release_output {
    void operator()(DOMLSOutput* o) const { o->release(); }
};

}  // namespace

bool XMLSerializeWithLibrary(const DOMNode* node, const XMLCh* encoding, XMLFormatTarget& target) {
    XMLPlatformInit();
    // The feature string "LS" asks the registry for an implementation with load-and-save support.
    static const XMLCh ls[] = {chLatin_L, chLatin_S, chNull};
    auto* impl = static_cast<DOMImplementationLS*>(DOMImplementationRegistry::getDOMImplementation(ls));
    std::unique_ptr<DOMLSSerializer, release_serializer> writer(impl->createLSSerializer());
    DOMConfiguration* config = writer->getDomConfig();
    // Pretty printing is turned on only where the configuration accepts it.
    if (config->canSetParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true))
        config->setParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true);
    std::unique_ptr<DOMLSOutput, release_output> output(impl->createLSOutput());
    // A null or empty encoding leaves the library's default in place.
    if (encoding != nullptr && *encoding != 0) output->setEncoding(encoding);
    output->setByteStream(&target);
    return writer->write(node, output.get());
}

bool XMLSplitPath(const std::wstring& path, std::wstring& prefix, std::wstring& last) {
    // Splits at the last slash: "a/b/c" gives prefix "a/b" and last "c". Without a slash it
    // returns false and leaves both outputs untouched, so callers preset last to the whole path.
    const size_t slash = path.rfind(L'/');
    if (slash == std::wstring::npos) return false;
    prefix = path.substr(0, slash);
    last = path.substr(slash + 1);
    return true;
}

DOMNodeList* XMLElementsBelow(DOMNode* node, const std::wstring& name) {
    if (node == nullptr) return nullptr;
    XMLChBuffer tag(name);
    if (node->getNodeType() == DOMNode::ELEMENT_NODE)
        return static_cast<DOMElement*>(node)->getElementsByTagName(tag.Get());
    if (node->getNodeType() == DOMNode::DOCUMENT_NODE)
        return static_cast<DOMDocument*>(node)->getElementsByTagName(tag.Get());
    // Other node types have no tag search, so the result is null.
    return nullptr;
}

namespace {

// The node following n in document order without leaving the subtree of top; null at its end.
DOMNode* NextInSubtree(DOMNode* n, const DOMNode* top) {
    // Preorder walk: a child first, otherwise the next sibling of n or of its nearest ancestor
    // below top that has one. From the last node of the subtree it climbs to top and returns null.
    if (DOMNode* child = n->getFirstChild()) return child;
    for (; n != top; n = n->getParentNode())
        if (DOMNode* sibling = n->getNextSibling()) return sibling;
    return nullptr;
}

// The first element from the node's first child on, stepping with next, whose tag is name:
// the qualified name, compared exactly, as the DOM's search compares it.
template <typename Next>
DOMElement* FirstMatch(DOMNode* node, const std::wstring& name, const std::function<bool(const DOMElement*)>& accept,
                       Next next) {
    if (node == nullptr ||
        (node->getNodeType() != DOMNode::ELEMENT_NODE && node->getNodeType() != DOMNode::DOCUMENT_NODE))
        return nullptr;
    XMLChBuffer tag(name);
    // "*" accepts any tag, as getElementsByTagName does.
    const bool any = name == L"*";
    for (DOMNode* n = node->getFirstChild(); n != nullptr; n = next(n)) {
        if (n->getNodeType() != DOMNode::ELEMENT_NODE) continue;
        if (!any && !XMLString::equals(n->getNodeName(), tag.Get())) continue;
        auto* element = static_cast<DOMElement*>(n);
        // An empty accept function accepts every match by name.
        if (!accept || accept(element)) return element;
    }
    return nullptr;
}

}  // namespace

DOMElement* XMLFirstElementBelow(DOMNode* node, const std::wstring& name,
                                 const std::function<bool(const DOMElement*)>& accept) {
    // Searches all descendants in document order.
    return FirstMatch(node, name, accept, [node](DOMNode* n) { return NextInSubtree(n, node); });
}

DOMElement* XMLFirstChildElement(DOMNode* node, const std::wstring& name,
                                 const std::function<bool(const DOMElement*)>& accept) {
    // Searches direct children only.
    return FirstMatch(node, name, accept, [](DOMNode* n) { return n->getNextSibling(); });
}

namespace {

// Set in the tests' environment: every document written is also written by the library, and
// a difference ends the process, naming the first byte that differs.
bool CrossCheckWriters() {
    // Read once and cached; a variable that is unset, empty or starts with "0" leaves the check
    // off.
    static const bool check = [] {
        const char* value = std::getenv("QUORVEL_XML_CROSSCHECK");
        return value != nullptr && *value != 0 && *value != '0';
    }();
    return check;
}

void CompareWithLibrary(const DOMNode* node, const XMLCh* encoding, const std::string& ours) {
    std::string theirs;
    XMLStringTarget target(theirs);
    // A library failure is recorded as a message, which then appears in the report as the
    // library's text.
    if (!XMLSerializeWithLibrary(node, encoding, target)) theirs = "(the library could not write the document)";
    if (theirs == ours) return;
    size_t at = 0;
    while (at < ours.size() && at < theirs.size() && ours[at] == theirs[at]) ++at;
    // Prints up to 120 bytes starting 40 before the first difference; for example, a difference at
    // byte 100 shows bytes 60 to 179 of each output.
    const size_t from = at < 40 ? 0 : at - 40;
    std::fprintf(stderr, "XML writers differ at byte %zu:\n  ours:    %s\n  library: %s\n", at,
                 ours.substr(from, 120).c_str(), theirs.substr(from, 120).c_str());
    // Ends the process, so a test run stops at the first mismatch.
    std::abort();
}

}  // namespace

bool XMLSerialize(const DOMNode* node, const XMLCh* encoding, XMLFormatTarget& target) {
    XMLPlatformInit();
    // Only whole documents go to the pretty writer; any other node, or a document it cannot write,
    // falls through to the library serializer.
    if (node != nullptr && node->getNodeType() == DOMNode::DOCUMENT_NODE) {
        std::string text;
        if (XMLWritePretty(static_cast<const DOMDocument*>(node), encoding, text)) {
            // The comparison runs before the text reaches the target, so on a mismatch nothing has
            // been written.
            if (CrossCheckWriters()) CompareWithLibrary(node, encoding, text);
            target.writeChars(reinterpret_cast<const XMLByte*>(text.data()), text.size(), nullptr);
            return true;
        }
    }
    return XMLSerializeWithLibrary(node, encoding, target);
}
