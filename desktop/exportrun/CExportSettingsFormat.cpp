/*
 * Maps export target codes to preference keys and version words, keeps the list of targets the
 * chooser offers, and saves and loads the last chosen code. Codes start at 1 and index
 * kPreferenceKeys at code minus 1. The last code is kept as a small XML document built and stored
 * through CExportSettings' document helpers.
 */
#include "desktop/exportrun/CExportSettingsFormat.h"

#include <algorithm>
#include <memory>

#include "common/core/XMLHelpers.h"
#include "common/core/q_number.h"
#include "common/core/q_xml_doc.h"
#include "desktop/exportrun/CExportSettings.h"

namespace {

// Code 1 gives the first entry and code 23 the last. The 23 entries are why GetPreferenceKey
// accepts only 1 to 23.
const wchar_t* const kPreferenceKeys[] = {
    L"kExportConv_Q5toQ6",          L"kExportConv_RTFToQ6",           L"kExportConv_YAXtoQ6",
    L"kExportConv_XMLToQ6",         L"kExportConv_Q6ToQ6RTF",         L"kExportConv_Q6ToWpRtf",
    L"kExportConv_Q6ToXML",         L"kExportConv_Q6toHTML",          L"kExportConv_Q6toDHTML",
    L"kExportConv_Q6toWebCT3",      L"kExportConv_Q6toWebCT4",        L"kExportConv_Q6toWebCTVista",
    L"kExportConv_Q6toPageOut",     L"kExportConv_Q6toBlackboard",    L"kExportConv_Q6toBlackboard6",
    L"kExportConv_Q6toBlackboard6QTI", L"kExportConv_Q6toBlackboard7QTI", L"kExportConv_Q6toYAX1",
    L"kExportConv_Q6toYAX2p5",      L"kExportConv_Q6toIMS1p2",        L"kExportConv_Q6toAngel6p2",
    L"kExportConv_Q6toD2L",         L"kExportConv_Q6toMoodle",
};

}  // namespace

// The chooser's order. 6 is both the first offered code and the fallback code everywhere in this
// class.
CExportSettingsFormat::CExportSettingsFormat() : mTargets{6, 9, 20, 14, 15, 16, 17, 10, 11, 12, 22, 23} {}

// Only the pair of code 12 with destination 1 changes, to 11; every other pair keeps mCode.
int CExportSettingsFormat::GetTargetCode(int destination) const { return mCode == 12 && destination == 1 ? 11 : mCode; }

int CExportSettingsFormat::IndexOfTarget(int code) const {
    auto found = std::find(mTargets.begin(), mTargets.end(), code);
    return found == mTargets.end() ? 0 : static_cast<int>(found - mTargets.begin());
}

int CExportSettingsFormat::GetTargetAt(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= mTargets.size()) return 6;
    return mTargets[static_cast<size_t>(index)];
}

int CExportSettingsFormat::ValidateCode() {
    // A code inside 1 to 23 that is not offered, such as 1, is reset to 6 as well.
    if (std::find(mTargets.begin(), mTargets.end(), mCode) == mTargets.end()) mCode = 6;
    return 0;
}

int CExportSettingsFormat::GetPreferenceKey(std::wstring& key) const {
    if (mCode < 1 || mCode > 23) return 1;
    key = kPreferenceKeys[mCode - 1];
    return 0;
}

int CExportSettingsFormat::GetVersionWord(std::wstring& word) const {
    switch (mCode) {
        case 12: word = L"VISTA3"; return 0;
        case 19: word = L"YAX2P5"; return 0;
        case 21: word = L"ANGEL6"; return 0;
        default: return -1;
    }
}

int CExportSettingsFormat::SaveCode() {
    std::string text;
    // The document's root is "format", with kFormat nested under kExportSettingsFormat and holding
    // the code as decimal text.
    const int written = CExportSettings::WriteDocument(L"format", text, [this](xercesc::DOMElement* root) {
        if (auto* section = XMLGetOrCreateElement(root, L"kExportSettingsFormat", L"", L""))
            XMLGetOrCreateElement(section, L"kFormat", q_lib2::int_to_string<std::wstring>(mCode), L"");
        return 0;
    });
    if (written != 0) return 0;  // the writer has reported it; the stored target stays
    return CExportSettings::WritePreferenceData(kFormatKey, text);
}

int CExportSettingsFormat::LoadCode() {
    CExportSettings::ReadDocument(kFormatKey, [this](xercesc::DOMElement* root) {
        auto* section = XMLFindElement(root, L"kExportSettingsFormat", false);
        // A missing section or kFormat element leaves mCode unchanged. The value read is not
        // checked here; ValidateCode does that.
        if (auto* format = section ? XMLFindElement(section, L"kFormat", false) : nullptr)
            mCode = q_lib2::string_to_int(q_lib2::q_xml_doc::get_text(format));
    });
    return 0;
}
