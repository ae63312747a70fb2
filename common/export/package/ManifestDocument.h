// What the manifest writers share: the document they build, sorted folder listings and the
// numbered identifiers.
#pragma once

#include <xercesc/dom/DOM.hpp>

#include <string>
#include <vector>

#include "common/files/CFSObject.h"

namespace qrv_conv {

class ManifestDocument {
public:
    // The document element "manifest" in the namespace, or a plain one when it is empty.
    explicit ManifestDocument(const std::wstring& namespaceUri, const std::wstring& rootName = L"manifest");
    ~ManifestDocument();
    ManifestDocument(const ManifestDocument&) = delete;
    ManifestDocument& operator=(const ManifestDocument&) = delete;

    xercesc::DOMElement* root() const { return root_; }
    // A new last child (a "a/b" path reuses the first existing "a"), plain when ns is empty.
    static xercesc::DOMElement* Add(xercesc::DOMNode* parent, const std::wstring& path, const std::wstring& ns,
                                    const std::wstring& text = std::wstring());
    // A prefixed name ("xmlns:x", "xml:lang", "x:name") is bound to its namespace; ns is the
    // namespace of any other prefix.
    static void Set(xercesc::DOMElement* element, const std::wstring& name, const std::wstring& value,
                    const std::wstring& ns = std::wstring());

    // Pretty-printed into the file of that relative path; false when it could not be written.
    bool Write(const CFSObject& folder, const std::wstring& relative, bool utf8) const;

private:
    xercesc::DOMDocument* doc_ = nullptr;
    xercesc::DOMElement* root_ = nullptr;
};

// The names of the files (or folders) directly inside folder/relative (the folder itself when
// relative is empty) that match the pattern ("*.xml", "*.*"), sorted; none when it is missing.
std::vector<std::wstring> ListFiles(const CFSObject& folder, const std::wstring& relative,
                                    const std::wstring& pattern);
std::vector<std::wstring> ListFolders(const CFSObject& folder, const std::wstring& relative);

// The name up to its last "."; the whole name when it has none.
std::wstring BaseName(const std::wstring& fileName);
// The prefix and the counter as six digits: "res000000".
std::wstring NumberedId(const wchar_t* prefix, int counter);
// One "file" child with that href per file of the resource folder, in listing order.
void AddResourceFiles(const CFSObject& folder, xercesc::DOMElement* resource, const std::wstring& resourceFolder,
                      const std::wstring& hrefPrefix, const std::wstring& ns);

}  // namespace qrv_conv
