// IMS QTI 1.2 and IMS QTI 1.1 (ANGEL) manifests: one resource per top-level ".xml" file, with
// the files of "resources/" + its base name.
#include "common/export/package/ManifestDocument.h"
#include "common/export/package/PackageManifests.h"

namespace qrv_conv {

namespace {

// Builds one resource per question file: identifier "res" plus six digits, an href and a first
// file entry both naming the file, then the files directly inside resources/<base>, so "a.xml"
// collects "resources/a/p1.png".
xercesc::DOMElement* AddQuestionResource(const CFSObject& folder, xercesc::DOMElement* resources,
                                         const std::wstring& file, int counter, const wchar_t* type) {
    using D = ManifestDocument;
    xercesc::DOMElement* resource = D::Add(resources, L"resource", kNsImsContent);
    D::Set(resource, L"identifier", NumberedId(L"res", counter));
    D::Set(resource, L"type", type);
    D::Set(resource, L"href", file);
    D::Set(D::Add(resource, L"file", kNsImsContent), L"href", file);
    const std::wstring pictures = L"resources/" + BaseName(file);
    // Subfolders of the picture folder are not listed, only its own files.
    AddResourceFiles(folder, resource, pictures, pictures, kNsImsContent);
    return resource;
}

}  // namespace

bool WriteIMSQTI12Manifest(const ExportFacts&, const CFSObject& folder) {
    using D = ManifestDocument;
    D doc(kNsImsContent);
    // Version and identifier are fixed, so every run gives the same root.
    D::Set(doc.root(), L"version", L"1.0");
    D::Set(doc.root(), L"identifier", L"man000001");
    // Left empty: QTI 1.2 gets no organization, only resources.
    D::Add(doc.root(), L"organizations", kNsImsContent);
    xercesc::DOMElement* resources = D::Add(doc.root(), L"resources", kNsImsContent);
    // Identifiers count from 0, so the first file in sorted order gets "res000000".
    int counter = 0;
    for (const std::wstring& file : ListFiles(folder, std::wstring(), L"*.xml"))
        AddQuestionResource(folder, resources, file, counter++, L"ims_qtiasiv1p2");
    return doc.Write(folder, kManifestFileName, true);
}

// The organization and its items stand in the content namespace too: created without one they
// would be written with xmlns="" and fall out of the manifest's namespace.
bool WriteIMSQTI11Manifest(const ExportFacts&, const CFSObject& folder) {
    using D = ManifestDocument;
    D doc(kNsImsContent);
    D::Set(doc.root(), L"version", L"1.0");
    D::Set(doc.root(), L"identifier", L"man000001");
    xercesc::DOMElement* organizations = D::Add(doc.root(), L"organizations", kNsImsContent);
    // The default names the one organization created below.
    D::Set(organizations, L"default", L"toc000001");
    xercesc::DOMElement* organization = D::Add(organizations, L"organization", kNsImsContent);
    D::Set(organization, L"identifier", L"toc000001");
    D::Set(organization, L"structure", L"hierarchical");
    D::Add(organization, L"title", kNsImsContent, L"default");
    xercesc::DOMElement* resources = D::Add(doc.root(), L"resources", kNsImsContent);
    int counter = 0;
    for (const std::wstring& file : ListFiles(folder, std::wstring(), L"*.xml")) {
        // Each item's identifierref repeats the resource identifier built from the same counter;
        // AddQuestionResource advances the counter only after both are formed.
        xercesc::DOMElement* item = D::Add(organization, L"item", kNsImsContent);
        D::Set(item, L"identifier", NumberedId(L"item", counter));
        D::Set(item, L"identifierref", NumberedId(L"res", counter));
        // The item title is the full file name, extension included.
        D::Add(item, L"title", kNsImsContent, file);
        AddQuestionResource(folder, resources, file, counter++, L"imsqti_xmlv1p1");
    }
    return doc.Write(folder, kManifestFileName, true);
}

}  // namespace qrv_conv
