// What the export run needs of the window whose document it exports, beyond the settings'
// facts: the question files, their titles, the bank descriptor's chapter list and the window's
// own saves. The document window implements it; tests fake it.
#pragma once

#include <string>
#include <vector>

#include "common/core/CountedPtr.h"
#include "common/files/CFSObject.h"
#include "common/export/package/ExportNames.h"
#include "desktop/exportrun/CExportWindowFacts.h"
#include "platform/base/MacTypes.h"

namespace q6 {
class qf6_File;
}

class CExportSource : public CExportWindowFacts {
public:
    // The number of question-file entries (one per chapter, or the exam's one).
    virtual int GetFileCount() const = 0;
    // Index -1 is the selected chapter (the exam's file in an exam window); null outside the
    // entries, and for -1 when not exactly one chapter is selected.
    virtual CountedPtr<q6::qf6_File> GetFileEntry(int index) const = 0;
    // Empty outside the entries.
    virtual std::wstring GetFileTitle(int index) const = 0;
    // The last name of the bank descriptor's location; empty for an exam window.
    virtual std::wstring GetBankFileName() const = 0;
    // The bank descriptor's file list, chapter 1 first; empty for an exam window.
    virtual std::vector<qrv_conv::ExportChapterEntry> GetBankChapters() const = 0;
    // Gives the question files one common list of user fields.
    virtual void SynchronizeUserFields(const std::vector<q6::qf6_File*>& files) = 0;
    // The window's word-processor and self-grading web-page saves of the selected file, each
    // with its own save dialog; a failure says why in outWhy.
    virtual OSErr ExportFileAsRTF(q6::qf6_File& file, const std::wstring& title, std::wstring& outWhy) = 0;
    virtual OSErr ExportFileAsDHTML(const CountedPtr<q6::qf6_File>& file, const std::wstring& title,
                                    std::wstring& outWhy) = 0;
};
