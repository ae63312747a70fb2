// Saving the document of a window (an exam, or the current chapter of a bank) as a rich-text
// file laid out as the exam printer lays it out, or as a self-grading web page with its
// pictures. Both ask for the file with the save dialog and show no alert of their own: the
// export run reports what they return.
#pragma once

#include <string>

#include "common/core/CountedPtr.h"
#include "platform/base/MacTypes.h"

namespace q6 {
class qf6_File;
}

// The name the save dialog offers: the title without ".ef", ".qf" or ".qb", made safe for a file
// name, with the extension (".rtf", ".html").
std::wstring DefaultExportName(const std::wstring& title, const std::wstring& extension);

// Neither writes over a document open in a window or in another copy (kDocumentHeldErr). Any
// failure but a cancel says why in outWhy, naming the file.

// 0; -128 when the dialog was cancelled or the layout failed (the printer reported it); -108
// when the printer could not be built or threw; the failing step's code. The chosen file is
// replaced only when the whole document was written.
OSErr ExportFileAsRTF(q6::qf6_File* file, const std::wstring& title, std::wstring* outWhy = nullptr);
// 0; the dialog's code; -1 when the conversion failed (an existing page is then left whole).
OSErr ExportFileAsDHTML(const CountedPtr<q6::qf6_File>& file, const std::wstring& title,
                        std::wstring* outWhy = nullptr);
