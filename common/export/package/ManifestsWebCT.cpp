// WebCT 4 and WebCT Vista manifests, both in ISO-8859-1.
#include <xercesc/parsers/XercesDOMParser.hpp>

#include <memory>

#include "common/core/XMLHelpers.h"
#include "common/core/q_string.h"
#include "common/export/package/ManifestDocument.h"
#include "common/export/package/PackageManifests.h"

using namespace xercesc;

namespace qrv_conv {

namespace {

using D = ManifestDocument;

std::wstring TitleOf(const ExportFacts& facts, const std::wstring& outputName) {
    // The title is the export parameter named by the base name; the tests show the lookup ignoring
    // case and giving an empty title when none is set.
    return facts.params.GetValue(q_lib2::narrow(outputName));
}

void AddLangString(DOMElement* lom, const std::wstring& path, const std::wstring& text, const wchar_t* lang,
                   const std::wstring& ns) {
    // Each langstring carries its language in the XML namespace through the xml: prefix.
    D::Set(D::Add(lom, path, ns, text), L"xml:lang", lang);
}

// "item" N below the one organization, with its properties reference and title.
void AddItem(DOMElement* organizations, const std::wstring& contentNs, const std::wstring& webctNs, int n,
             const std::wstring& title) {
    // The "organization/item" path reuses the first organization and creates it on the first call,
    // so all items share one organization.
    DOMElement* item = D::Add(organizations, L"organization/item", contentNs);
    D::Set(item, L"identifier", NumberedId(L"item", n));
    D::Set(item, L"identifierref", NumberedId(L"res", n));
    // The properties child names the "prop" resource of the same number, which links the item to
    // both of its resources.
    D::Set(D::Add(item, L"webct:properties", webctNs), L"identifierref", NumberedId(L"prop", n));
    D::Add(item, L"title", contentNs, title);
}

DOMElement* AddResource(DOMElement* resources, const std::wstring& ns, const std::wstring& id, const wchar_t* type,
                        const std::wstring& href) {
    DOMElement* resource = D::Add(resources, L"resource", ns);
    D::Set(resource, L"identifier", id);
    D::Set(resource, L"type", type);
    // Properties resources pass an empty href and so get no href attribute.
    if (!href.empty()) D::Set(resource, L"href", href);
    return resource;
}

void AddFile(DOMElement* resource, const std::wstring& ns, const std::wstring& href) {
    D::Set(D::Add(resource, L"file", ns), L"href", href);
}

// The root's attributes and the "metadata" element with its schema and version; returns "metadata".
DOMElement* StartManifest(const D& doc, const std::wstring& ns, const wchar_t* webctNs, const wchar_t* id,
                          const wchar_t* schema, const wchar_t* version) {
    DOMElement* root = doc.root();
    D::Set(root, L"version", L"1.0");
    // The webct prefix is declared on the root, so the properties elements added per item share
    // it.
    D::Set(root, L"xmlns:webct", webctNs);
    D::Set(root, L"identifier", id);
    DOMElement* metadata = D::Add(root, L"metadata", ns);
    D::Add(metadata, L"schema", ns, schema);
    D::Add(metadata, L"schemaversion", ns, version);
    return metadata;
}

bool StartsWithQhn(const std::wstring& base) {
    // The test ignores case, so "QHN00003" and "qhn00001" both qualify; names shorter than three
    // characters never do.
    return base.size() >= 3 && q_lib2::to_lower(base.substr(0, 3)) == L"qhn";
}

}  // namespace

bool WriteWebCT4Manifest(const ExportFacts& facts, const CFSObject& folder) {
    D doc(kNsImsContent);
    DOMElement* root = doc.root();
    DOMElement* metadata = StartManifest(doc, kNsImsContent, kNsWebCTIms, L"qhnman001", L"WebCT Content", L"2.0");
    DOMElement* lom = D::Add(metadata, L"lom", kNsImsMetadata);
    AddLangString(lom, L"general/title/langstring", L"Quiz", L"en-US", kNsImsMetadata);
    AddLangString(lom, L"educational/learningresourcetype/source/langstring", L"WebCT", L"x-none", kNsImsMetadata);
    AddLangString(lom, L"educational/learningresourcetype/value/langstring", L"Quiz", L"x-none", kNsImsMetadata);
    DOMElement* organizations = D::Add(root, L"organizations", kNsImsContent);
    DOMElement* resources = D::Add(root, L"resources", kNsImsContent);

    const std::wstring data = L"qhnman001/data/";
    std::unique_ptr<XercesDOMParser> merged;
    DOMElement* lastProperties = nullptr;
    bool ok = true;
    int n = 0;
    // Every file of the data folder is listed, but only names starting with qhn are question
    // documents; quiz_, properties_ and questionDB files are passed over.
    for (const std::wstring& file : ListFiles(folder, L"qhnman001/data", L"*")) {
        const std::wstring base = BaseName(file);
        if (!StartsWithQhn(base)) continue;
        // Numbering starts at 1 and advances only for question documents, so items and resources
        // stay paired.
        ++n;
        AddItem(organizations, kNsImsContent, kNsWebCTIms, n, TitleOf(facts, base));
        const std::wstring quiz = data + L"quiz_" + base + L".xml";
        DOMElement* quizResource = AddResource(resources, kNsImsContent, NumberedId(L"res", n), L"webctquiz", quiz);
        AddFile(quizResource, kNsImsContent, quiz);
        AddFile(quizResource, kNsImsContent, data + L"questionDB.xml");
        // Only the last properties resource is kept, because the picture files are attached to it
        // alone after the loop.
        lastProperties = AddResource(resources, kNsImsContent, NumberedId(L"prop", n), L"webctproperties", L"");
        AddFile(lastProperties, kNsImsContent, data + L"properties_" + base + L".xml");

        // The document is read and deleted under the name it was listed with.
        CFSObject questions;
        // An unresolvable path makes the whole result false, but the item and resources already
        // added stay in the manifest.
        if (questions.SetRelative(folder, data + file) != noErr) {
            ok = false;
            continue;
        }
        std::unique_ptr<XercesDOMParser> parser(XMLParseFile(questions));
        DOMDocument* parsed = parser ? parser->getDocument() : nullptr;
        DOMElement* element = parsed ? parsed->getDocumentElement() : nullptr;
        // A document that fails to parse or has no root element is left out of the merge but is
        // still deleted below.
        if (element != nullptr) {
            if (!merged) {
                // The first parsed document becomes the merged database; merged takes ownership
                // from parser, so the document outlives this iteration.
                merged = std::move(parser);
            } else {
                DOMDocument* target = merged->getDocument();
                DOMElement* into = target->getDocumentElement();
                // Children of each later root are deep-imported into the first root, so the merged
                // order follows the sorted listing: QHN00003, then qhn00001, then qhn00002.
                for (DOMNode* child = element->getFirstChild(); child != nullptr; child = child->getNextSibling())
                    into->appendChild(target->importNode(child, true));
            }
        }
        // The file is deleted whether or not it parsed.
        questions.Delete();
    }
    if (lastProperties != nullptr) {
        const std::wstring pictures = L"qhnman001/my_files/resources";
        AddResourceFiles(folder, lastProperties, pictures, pictures, kNsImsContent);
    }
    // questionDB.xml is written only when at least one document parsed; the write is attempted
    // before ok is read, so an earlier failure does not skip it.
    if (merged) {
        CFSObject database;
        ok = database.SetRelative(folder, data + L"questionDB.xml") == noErr &&
             XMLWriteToFile(merged->getDocument(), database, false) == 0 && ok;
    }
    // Passing false selects the non-UTF-8 output, which the tests read as ISO-8859-1, for both the
    // database and the manifest.
    return doc.Write(folder, kManifestFileName, false) && ok;
}

bool WriteWebCTCISManifest(const ExportFacts& facts, const CFSObject& folder, const std::wstring& title) {
    D doc(kNsImsCP11);
    DOMElement* root = doc.root();
    DOMElement* metadata = StartManifest(doc, kNsImsCP11, kNsWebCTCis, L"man000001", L"webct.cis", L"3.0.0");
    DOMElement* schemas = D::Add(metadata, L"SchemaMetaData", kNsWebCTCis);
    DOMElement* schema = D::Add(schemas, L"Schema", kNsWebCTCis);
    D::Set(schema, L"name", L"IMS Content");
    D::Set(schema, L"version", L"1.1.3");
    schema = D::Add(schemas, L"Schema", kNsWebCTCis);
    D::Set(schema, L"name", L"IMS MetaData");
    D::Set(schema, L"version", L"1.2.3");
    DOMElement* lom = D::Add(metadata, L"lom", kNsImsMD12);
    AddLangString(lom, L"general/title/langstring", title, L"en-US", kNsImsMD12);
    AddLangString(lom, L"lifecycle/version/langstring", L"1.0", L"x-none", kNsImsMD12);
    AddLangString(lom, L"educational/learningresourcetype/source/langstring", L"WebCT", L"x-none", kNsImsMD12);
    AddLangString(lom, L"educational/learningresourcetype/value/langstring", L"webct.assessment", L"x-none",
                  kNsImsMD12);
    DOMElement* organizations = D::Add(root, L"organizations", kNsImsCP11);
    DOMElement* resources = D::Add(root, L"resources", kNsImsCP11);

    int n = 0;
    // Each direct subfolder is one assessment, whatever it contains; files at the top level are
    // ignored.
    for (const std::wstring& d : ListFolders(folder, std::wstring())) {
        ++n;
        AddItem(organizations, kNsImsCP11, kNsWebCTCis, n, TitleOf(facts, d));
        // For folder "A" the documents are in A/X-WEBCT-VISTA-V0/, the quiz is
        // A/X-WEBCT-VISTA-V0/quiz_A.xml, and the pictures are directly in A/my_files/resources/A.
        const std::wstring documents = d + L"/X-WEBCT-VISTA-V0/";
        const std::wstring quiz = documents + L"quiz_" + d + L".xml";
        DOMElement* quizResource = AddResource(resources, kNsImsCP11, NumberedId(L"res", n), L"webctquiz", quiz);
        AddFile(quizResource, kNsImsCP11, quiz);
        AddFile(quizResource, kNsImsCP11, documents + d + L".xml");
        const std::wstring pictures = d + L"/my_files/resources/" + d;
        AddResourceFiles(folder, quizResource, pictures, pictures, kNsImsCP11);
        DOMElement* properties =
            AddResource(resources, kNsImsCP11, NumberedId(L"prop", n), L"webctproperties", std::wstring());
        AddFile(properties, kNsImsCP11, documents + L"properties_" + d + L".xml");
    }
    return doc.Write(folder, kManifestFileName, false);
}

}  // namespace qrv_conv
