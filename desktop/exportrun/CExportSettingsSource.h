// What part of the window's document is exported, and the chapter remembered from one export
// to the next.
#pragma once

#include <xercesc/dom/DOMElement.hpp>

#include <string>
#include <vector>

class CExportWindowFacts;

class CExportSettingsSource {
public:
    // Source choices.
    enum { kExam = 0, kOneChapter = 1, kEachChapter = 2, kAllChapters = 3 };

    explicit CExportSettingsSource(const CExportWindowFacts& window);
    virtual ~CExportSettingsSource() = default;

    // Gathers the chapter and user-field names (appended; the lists are not emptied).
    int Prepare();
    // Brings the choice into range and settles the chapter index: the selected chapter wins
    // over the remembered one.
    int Validate();
    void RestoreChapter();

    int Write(xercesc::DOMElement* section);
    int Read(xercesc::DOMElement* section);

    static bool CanUseSingleResourceFolder(int targetCode);
    // The selected chapter's or exam's title; the bank's description when not exactly one
    // chapter is selected.
    void GetDocumentTitle(std::wstring& title) const;

    const CExportWindowFacts* window;
    int windowKind;
    bool hasSelectedDocument;
    int selectedChapter;
    std::vector<std::wstring> chapterNames;
    std::vector<std::wstring> userFieldNames;
    int chapterIndex = 0;
    int sourceChoice = kExam;
    bool useSingleResourceFolder = false;
    std::wstring lastBankIdentifier;
    std::wstring lastChapterName;
};
