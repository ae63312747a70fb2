/*
 * Parses documents from memory or from files and writes nodes to strings or files. Every library
 * exception goes through one wrapper that prints a message on standard output and turns it into a
 * null or -1 result. Files are read whole into memory before parsing, and writes are serialized
 * into memory before any file is touched. The path helpers split a slash path at its last
 * component and recurse on the prefix, finding or creating each ancestor.
 */
#include "common/core/XMLHelpers.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <iostream>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/SAXException.hpp>
#include <xercesc/util/XMLException.hpp>

#include "common/core/XMLChBuffer.h"
#include "common/core/XMLPlatform.h"
#include "common/core/q_string.h"
#include "common/core/q_xml_doc.h"
#include "common/files/ReplaceFile.h"
#include "common/files/CFSObject.h"
#include "common/files/FileNameCodec.h"

using namespace xercesc;

namespace {

void report_message(const XMLCh* message) {
    std::cout << "Exception message is: \n" << q_lib2::narrow(XMLChToWide(message)) << "\n";
}

void report_unexpected() { std::cout << "Unexpected Exception \n"; }

// Runs one parse or write; every failure is reported and gives false.
template <typename F>
bool reporting(F&& work) {
    try {
        return work();
    } catch (const XMLException& e) {
        report_message(e.getMessage());
    } catch (const SAXException& e) {
        report_message(e.getMessage());
    } catch (const DOMException& e) {
        report_message(e.getMessage());
    } catch (...) {
        report_unexpected();
    }
    return false;
}

XercesDOMParser* parse_reporting(const std::function<void(XercesDOMParser&)>& parse) {
    XercesDOMParser* parser = nullptr;
    // The parser is created inside the guarded call, so a failure during creation is reported too.
    // On failure, whatever parser exists is deleted and null is returned; on success the caller
    // owns the parser.
    const bool ok = reporting([&] {
        parser = XMLNewParser();
        parse(*parser);
        return true;
    });
    if (ok) return parser;
    delete parser;
    return nullptr;
}

const XMLCh* encoding_name(bool utf8) { return utf8 ? u"UTF-8" : u"ISO-8859-1"; }

bool serialize_reporting(const DOMNode* node, bool utf8, XMLFormatTarget& target) {
    return reporting([&] {
        // A null node is turned into a DOM exception, so it is reported through the same path as
        // library failures.
        if (node == nullptr) throw DOMException(DOMException::NOT_FOUND_ERR);
        if (XMLSerialize(node, encoding_name(utf8), target)) return true;
        report_message(u"The XML writer could not write the document.");
        return false;
    });
}

bool read_file(const std::string& path, std::string& out) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried; 0 means end of file and counts as success,
        // while a negative result counts as failure.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        out.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return ok;
}

}  // namespace

XercesDOMParser* XMLParseBuffer(const void* bytes, unsigned length) {
    return parse_reporting([&](XercesDOMParser& parser) {
        // The buffer is not adopted, so the caller keeps ownership of the bytes, which must
        // outlive the parse.
        MemBufInputSource input(static_cast<const XMLByte*>(bytes), length, "qrv6", false);
        parser.parse(input);
    });
}

XercesDOMParser* XMLParseFile(const CFSObject& file) {
    std::wstring path;
    std::string native;
    if (file.GetPOSIXPath(path) != noErr || WideToUTF8(path, native) != noErr) {
        report_unexpected();
        return nullptr;
    }
    // The file is read here rather than by the library, whose file names follow the
    // process locale.
    std::string bytes;
    if (!read_file(native, bytes)) {
        report_message(u"The XML file could not be read.");
        return nullptr;
    }
    return parse_reporting([&](XercesDOMParser& parser) {
        // The file's path serves as the document's system identifier.
        XMLChBuffer id(path);
        MemBufInputSource input(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(), id.Get(), false);
        parser.parse(input);
    });
}

int XMLWriteToString(const DOMNode* node, std::string& out, bool utf8) {
    std::string text;
    XMLStringTarget target(text);
    if (!serialize_reporting(node, utf8, target)) return -1;
    out = q_lib2::cut_at_nul(std::move(text));
    return 0;
}

int XMLWriteToFile(const DOMNode* node, const CFSObject& file, bool utf8) {
    std::wstring path;
    std::string native;
    file.GetPOSIXPath(path);
    std::string text;
    XMLStringTarget target(text);
    // Serialization finishes in memory first, so a failure returns before the file is written and
    // leaves it as it was.
    if (!serialize_reporting(node, utf8, target)) return -1;
    if (path.empty() || WideToUTF8(path, native) != noErr ||
        ReplaceFileContents(native, reinterpret_cast<const XMLByte*>(text.data()), text.size()) != noErr) {
        report_message(u"The XML file could not be written.");
        return -1;
    }
    return 0;
}

DOMElement* XMLFindElement(DOMNode* start, const std::wstring& path, bool create) {
    std::wstring prefix, last = path;
    // For "a/b/c", the prefix "a/b" is resolved first, recursively, and c is then searched for
    // below its result; a path without a slash searches from start.
    if (XMLSplitPath(path, prefix, last)) start = XMLFindElement(start, prefix, create);
    if (start == nullptr) return nullptr;
    if (DOMElement* found = XMLFirstElementBelow(start, last)) return found;
    // When create is set, a missing last component is appended as a new child.
    return create ? XMLGetOrCreateElement(start, last, std::wstring(), std::wstring()) : nullptr;
}

DOMElement* XMLGetOrCreateElement(DOMNode* start, const std::wstring& path, const std::wstring& text,
                                  const std::wstring& namespace_uri) {
    DOMNode* parent = start;
    std::wstring prefix, last = path;
    if (XMLSplitPath(path, prefix, last)) {
        // The ancestor path is first looked up without creating anything; only when it is missing
        // is the whole chain built, in the same namespace.
        parent = XMLFindElement(start, prefix, false);
        if (parent == nullptr) parent = XMLGetOrCreateElement(start, prefix, std::wstring(), namespace_uri);
    }
    if (parent == nullptr) return nullptr;
    // A document node creates elements itself; any other node uses its owner document.
    DOMDocument* doc = parent->getNodeType() == DOMNode::DOCUMENT_NODE ? static_cast<DOMDocument*>(parent)
                                                                       : parent->getOwnerDocument();
    if (doc == nullptr) return nullptr;
    XMLChBuffer name(last), uri(namespace_uri);
    DOMElement* element =
        namespace_uri.empty() ? doc->createElement(name.Get()) : doc->createElementNS(uri.Get(), name.Get());
    parent->appendChild(element);
    if (!text.empty()) XMLAppendText(element, text);
    return element;
}

DOMText* XMLAppendText(DOMNode* parent, const std::wstring& text) { return q_lib2::q_xml_doc::append_text(parent, text); }
