/*
 * Wraps one Xerces DOM document per manifest and writes it out, with the listing, base-name and
 * numbered-identifier helpers the manifest writers share. The object owns its document from
 * construction, which creates the root, to destruction. The static Add and Set work on any element
 * of that tree, and Write is called once the tree is built. Both listings go through List and come
 * back sorted, so identifiers taken from their order repeat for the same folder.
 */
#include "common/export/package/ManifestDocument.h"

#include <algorithm>

#include "common/core/XMLChBuffer.h"
#include "common/core/XMLHelpers.h"
#include "common/core/XMLPlatform.h"
#include "common/core/q_path.h"
#include "common/files/ExamUnicodeConverter.h"

using namespace xercesc;

namespace qrv_conv {

namespace {

constexpr wchar_t kNsXmlns[] = L"http://www.w3.org/2000/xmlns/";
constexpr wchar_t kNsXml[] = L"http://www.w3.org/XML/1998/namespace";

q_lib2::q_path Below(const CFSObject& folder, const std::wstring& relative) {
    if (relative.empty()) return q_lib2::q_path(folder);
    return q_lib2::q_path(q_lib2::q_path(folder), relative);
}

void List(const CFSObject& folder, const std::wstring& relative, std::vector<std::wstring>& files,
          std::vector<std::wstring>& folders) {
    const q_lib2::q_path where = Below(folder, relative);
    // A missing folder leaves both vectors untouched, so callers get no names rather than an
    // error.
    if (where.is_empty() || !where.folder_exists()) return;
    where.list(files, folders);
}

}  // namespace

ManifestDocument::ManifestDocument(const std::wstring& namespaceUri, const std::wstring& rootName) {
    // Set-up must come before the DOM implementation registry is asked for anything.
    XMLPlatformInit();
    DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(u"LS");
    doc_ = impl->createDocument();
    XMLChBuffer name(rootName), uri(namespaceUri);
    root_ = namespaceUri.empty() ? doc_->createElement(name.Get()) : doc_->createElementNS(uri.Get(), name.Get());
    doc_->appendChild(root_);
}

// Releasing the document frees every node in it, so pointers from root() or Add must not outlive
// this object.
ManifestDocument::~ManifestDocument() { doc_->release(); }

DOMElement* ManifestDocument::Add(DOMNode* parent, const std::wstring& path, const std::wstring& ns,
                                  const std::wstring& text) {
    return XMLGetOrCreateElement(parent, path, text, ns);
}

void ManifestDocument::Set(DOMElement* element, const std::wstring& name, const std::wstring& value,
                           const std::wstring& ns) {
    XMLChBuffer n(name), v(value);
    const size_t colon = name.find(L':');
    if (colon == std::wstring::npos && name != L"xmlns") {
        element->setAttribute(n.Get(), v.Get());
        return;
    }
    // For the bare name "xmlns", colon is npos and substr returns the whole name, so it maps to
    // the xmlns namespace too.
    const std::wstring prefix = name.substr(0, colon);
    // Other prefixes, such as "bb:file", take the caller's ns.
    const std::wstring uri = prefix == L"xmlns" ? kNsXmlns : prefix == L"xml" ? kNsXml : ns;
    XMLChBuffer u(uri);
    element->setAttributeNS(u.Get(), n.Get(), v.Get());
}

bool ManifestDocument::Write(const CFSObject& folder, const std::wstring& relative, bool utf8) const {
    CFSObject file;
    if (file.SetRelative(folder, relative) != noErr) return false;
    return XMLWriteToFile(doc_, file, utf8) == 0;
}

std::vector<std::wstring> ListFiles(const CFSObject& folder, const std::wstring& relative,
                                    const std::wstring& pattern) {
    std::vector<std::wstring> files, folders;
    List(folder, relative, files, folders);
    std::erase_if(files, [&](const std::wstring& n) { return !q_lib2::q_path::match_wildcard(pattern, n); });
    // Ordinal ordering puts upper case first: "QHN00003.XML" sorts before "qhn00001.xml".
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::wstring> ListFolders(const CFSObject& folder, const std::wstring& relative) {
    std::vector<std::wstring> files, folders;
    List(folder, relative, files, folders);
    std::sort(folders.begin(), folders.end());
    return folders;
}

std::wstring BaseName(const std::wstring& fileName) {
    // The last dot wins: "quiz.final.xml" gives "quiz.final", and ".hidden" gives an empty name.
    const size_t dot = fileName.rfind(L'.');
    return dot == std::wstring::npos ? fileName : fileName.substr(0, dot);
}

std::wstring NumberedId(const wchar_t* prefix, int counter) {
    return prefix + ExamUnicodeConverter::FormatInteger(counter, 6, L'0');
}

void AddResourceFiles(const CFSObject& folder, DOMElement* resource, const std::wstring& resourceFolder,
                      const std::wstring& hrefPrefix, const std::wstring& ns) {
    // Each href is hrefPrefix, a slash and the bare file name; the folder that is listed may
    // differ from that prefix.
    for (const std::wstring& name : ListFiles(folder, resourceFolder, L"*.*"))
        ManifestDocument::Set(ManifestDocument::Add(resource, L"file", ns), L"href", hrefPrefix + L"/" + name);
}

}  // namespace qrv_conv
