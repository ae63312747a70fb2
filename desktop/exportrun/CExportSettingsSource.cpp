/*
 * Holds which part of the question bank an export draws from (the exam, one chapter or all
 * chapters) and which chapter. It also remembers the last bank identifier and chapter name so that
 * choice can come back later. The constructor copies the window facts once, Prepare gathers name
 * lists, Read and Write move the choice in and out of a settings section, and Validate settles it.
 * Validate restores the remembered chapter only from what Read has already filled in.
 */
#include "desktop/exportrun/CExportSettingsSource.h"

#include <algorithm>

#include "common/core/XMLHelpers.h"
#include "common/core/q_number.h"
#include "common/core/q_xml_doc.h"
#include "desktop/exportrun/CExportWindowFacts.h"

// These three facts are copied once here. RestoreChapter, Write and GetDocumentTitle ask the
// window again each time instead.
CExportSettingsSource::CExportSettingsSource(const CExportWindowFacts& facts)
    : window(&facts),
      windowKind(facts.GetWindowKind()),
      hasSelectedDocument(facts.HasSelectedDocument()),
      selectedChapter(facts.GetSelectedChapterIndex()) {}

int CExportSettingsSource::Prepare() {
    // Chapter names are gathered only for window kind 0, while user field names are always
    // gathered. Both lists are appended to, so each call adds the names again.
    if (windowKind == 0) {
        for (auto& name : window->GetChapterNames()) chapterNames.push_back(name);
    }
    for (auto& name : window->GetUserFieldNames()) userFieldNames.push_back(name);
    return 0;
}

int CExportSettingsSource::Validate() {
    // Clamping comes first, so a stored value out of range still ends up in range. Window kind 1
    // then always uses the exam. Other kinds cannot use the exam, so that choice becomes one
    // chapter.
    sourceChoice = std::clamp(sourceChoice, int(kExam), int(kAllChapters));
    chapterIndex = 0;
    if (windowKind == 1) {
        sourceChoice = kExam;
        return 0;
    }
    if (sourceChoice == kExam) sourceChoice = kOneChapter;
    // A selected document's chapter wins over the remembered one.
    if (hasSelectedDocument)
        chapterIndex = selectedChapter;
    else
        RestoreChapter();
    return 0;
}

void CExportSettingsSource::RestoreChapter() {
    chapterIndex = 0;
    // The remembered chapter applies only to the same bank, and it is found by exact name, so a
    // renamed chapter falls back to index 0.
    if (window->GetBankIdentifier() != lastBankIdentifier) return;
    const auto names = window->GetChapterNames();
    auto found = std::find(names.begin(), names.end(), lastChapterName);
    if (found != names.end()) chapterIndex = static_cast<int>(found - names.begin());
}

int CExportSettingsSource::Write(xercesc::DOMElement* section) {
    auto add = [section](const wchar_t* name, const std::wstring& text) {
        XMLGetOrCreateElement(section, name, text, std::wstring());
    };
    add(L"kSource", q_lib2::int_to_string<std::wstring>(sourceChoice));
    add(L"SourceUseSingleResourceFolder", useSingleResourceFolder ? L"1" : L"0");
    // Writing also updates the remembered bank and chapter name from the current window. When the
    // index is out of range, no chapter name element is added and lastChapterName keeps its
    // earlier value.
    lastBankIdentifier = window->GetBankIdentifier();
    add(L"kSourceLastQuestionBankUID", lastBankIdentifier);
    const auto names = window->GetChapterNames();
    if (chapterIndex >= 0 && static_cast<size_t>(chapterIndex) < names.size()) {
        lastChapterName = names[static_cast<size_t>(chapterIndex)];
        add(L"kSourceLastChapterName", lastChapterName);
    }
    return 0;
}

int CExportSettingsSource::Read(xercesc::DOMElement* section) {
    auto text = [section](const wchar_t* name, std::wstring& out) {
        xercesc::DOMElement* element = XMLFindElement(section, name, false);
        if (element == nullptr) return false;
        out = q_lib2::q_xml_doc::get_text(element);
        return true;
    };
    std::wstring value;
    // A missing element leaves its member unchanged.
    if (text(L"kSource", value)) sourceChoice = q_lib2::string_to_int(value);
    if (text(L"SourceUseSingleResourceFolder", value)) useSingleResourceFolder = q_lib2::string_to_int(value) != 0;
    text(L"kSourceLastQuestionBankUID", lastBankIdentifier);
    text(L"kSourceLastChapterName", lastChapterName);
    return 0;
}

// Targets 14 to 17 and target 22; every other code is refused.
bool CExportSettingsSource::CanUseSingleResourceFolder(int targetCode) {
    return (targetCode >= 14 && targetCode <= 17) || targetCode == 22;
}

void CExportSettingsSource::GetDocumentTitle(std::wstring& title) const {
    // With no single chapter selected there is no document: the bank stands for it.
    title = hasSelectedDocument ? window->GetSelectedDocumentTitle() : window->GetBankDescription();
}
