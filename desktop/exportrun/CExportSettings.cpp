/*
 * Loads, saves, prepares and validates the settings of one export, keeping each target's choices
 * as one XML document under the target's preference key. Save fills a new "preferences" root with
 * source, assessment and destination sections, serialises it through WriteDocument and stores the
 * bytes. Load reads them back through ReadDocument and hands each found section to its part. Both
 * need the format's preference key first; without one they return 1 and touch nothing.
 */
#include "desktop/exportrun/CExportSettings.h"

#include <memory>

#include "common/core/XMLHelpers.h"
#include "common/core/q_xml_doc.h"
#include "desktop/exportrun/CExportWindowFacts.h"
#include "platform/gui/UPreferenceStore.h"

namespace {

// Element names of the three child sections under the document root; Load and Save must use the
// same names for stored values to be found again.
const wchar_t* const kSourceSection = L"kExportSettingsSource";
const wchar_t* const kAssessmentSection = L"kExportSettingsAssessment";
const wchar_t* const kDestinationSection = L"kExportSettingsDestination";

// A settings document is a few hundred bytes; anything far larger is damage, and is not worth
// parsing (deep nesting makes the parse slow).
constexpr size_t kMaxDocumentBytes = 1024 * 1024;

// Preference keys are ASCII.
std::string KeyName(const std::wstring& key) { return std::string(key.begin(), key.end()); }

// Lets unique_ptr release the document through q_xml_doc::destroy rather than delete.
struct DocumentDeleter {
    void operator()(q_lib2::q_xml_doc* doc) const { q_lib2::q_xml_doc::destroy(doc); }
};

}  // namespace

// The assessment and destination parts get a reference to this object and reach the format and
// source through it.
CExportSettings::CExportSettings(const CExportWindowFacts& window)
    : source(window), assessment(*this), destination(*this) {}

CExportSettings::~CExportSettings() = default;

// Always returns 0. Missing keys and values that are not data leave bytes as they were, so callers
// pass an empty string.
int CExportSettings::ReadPreferenceData(const std::wstring& key, std::string& bytes) {
    if (auto value = UPreferenceStore::Current().CopyValue(KeyName(key))) {
        if (const PrefValue::Data* data = value->AsData()) bytes = data->bytes;
    }
    return 0;
}

int CExportSettings::WritePreferenceData(const std::wstring& key, const std::string& bytes) {
    UPreferenceStore& store = UPreferenceStore::Current();
    store.SetValue(KeyName(key), PrefValue::Bytes(bytes));
    // Synchronize follows every SetValue, so each Save reaches the store before returning.
    store.Synchronize();
    return 0;
}

int CExportSettings::WriteDocument(const wchar_t* rootName, std::string& text,
                                   const std::function<int(xercesc::DOMElement*)>& fill) {
    std::unique_ptr<q_lib2::q_xml_doc, DocumentDeleter> doc(new q_lib2::q_xml_doc);
    xercesc::DOMElement* root = doc->create(rootName);
    // A null root means the document could not be created, and fill is never called.
    if (root == nullptr) return -1;
    if (int err = fill(root)) return err;
    return XMLWriteToString(doc->document, text, false);
}

void CExportSettings::ReadDocument(const std::wstring& key, const std::function<void(xercesc::DOMElement*)>& read) {
    std::string bytes;
    ReadPreferenceData(key, bytes);
    // Empty bytes mean nothing was stored (or an empty value); read is not called then.
    if (bytes.empty() || bytes.size() > kMaxDocumentBytes) return;
    // The parser owns the document, so root is valid only while read runs.
    std::unique_ptr<xercesc::XercesDOMParser> parser(XMLParseBuffer(bytes.data(), static_cast<unsigned>(bytes.size())));
    if (parser == nullptr) return;
    xercesc::DOMDocument* document = parser->getDocument();
    xercesc::DOMElement* root = document ? document->getDocumentElement() : nullptr;
    if (root != nullptr) read(root);
}

int CExportSettings::Load() {
    std::wstring key;
    if (format.GetPreferenceKey(key) != 0) return 1;
    ReadDocument(key, [&](xercesc::DOMElement* root) {
        // Missing sections are skipped, so a partly stored document still loads what it has.
        if (auto* section = XMLFindElement(root, kSourceSection, false)) source.Read(section);
        // The assessment section holds nothing to read.
        if (auto* section = XMLFindElement(root, kDestinationSection, false)) destination.Read(section, key);
    });
    return 0;
}

int CExportSettings::Save() {
    std::wstring key;
    if (format.GetPreferenceKey(key) != 0) return 1;
    std::string text;
    const int err = WriteDocument(L"preferences", text, [&](xercesc::DOMElement* root) {
        if (auto* section = XMLGetOrCreateElement(root, kSourceSection, L"", L""))
            if (int e = source.Write(section)) return e;
        // Written empty so the document always carries all three sections.
        XMLGetOrCreateElement(root, kAssessmentSection, L"", L"");
        if (auto* section = XMLGetOrCreateElement(root, kDestinationSection, L"", L""))
            if (int e = destination.Write(section, key)) return e;
        return 0;
    });
    if (err != 0) return err;
    return WritePreferenceData(key, text);
}

// Each part's result is ignored; always returns 0.
int CExportSettings::Prepare() {
    source.Prepare();
    assessment.Prepare();
    destination.Prepare();
    return 0;
}

// Each part's result is ignored; always returns 0.
int CExportSettings::Validate() {
    source.Validate();
    assessment.Validate();
    destination.Validate();
    return 0;
}

bool CExportSettings::UsesAssessmentSettings() const {
    const int code = format.GetCode();
    // 12, 19 and 21 are the format codes the assessment settings have table letters for.
    return (code == 12 || code == 19 || code == 21) && source.windowKind == 1;
}

bool CExportSettings::IsPackageTarget() const {
    const int code = format.GetCode();
    // For example, 13 and 18 fall in the gaps and are not package targets.
    return code == 11 || code == 12 || (code >= 14 && code <= 17) || (code >= 19 && code <= 23);
}
