// What the export settings need to know of the window whose document is exported. The
// document window implements it; tests fake it.
#pragma once

#include <string>
#include <vector>

class CExportWindowFacts {
public:
    virtual ~CExportWindowFacts() = default;

    // 0 for a question-bank window, 1 for an exam window.
    virtual int GetWindowKind() const = 0;
    // The bank descriptor's identifier and description (empty for an exam window).
    virtual std::wstring GetBankIdentifier() const = 0;
    virtual std::wstring GetBankDescription() const = 0;
    // The names of the bank's question-file entries, one per chapter in bank order.
    virtual std::vector<std::wstring> GetChapterNames() const = 0;
    // The 0-based row selected in the chapter list; 0 without a chapter list.
    virtual int GetSelectedChapterIndex() const = 0;
    // True when exactly one chapter is selected, and always for an exam window.
    virtual bool HasSelectedDocument() const = 0;
    // The title of that selected chapter or exam.
    virtual std::wstring GetSelectedDocumentTitle() const = 0;
    // The window's user-field names in sorted order.
    virtual std::vector<std::wstring> GetUserFieldNames() const = 0;
};
