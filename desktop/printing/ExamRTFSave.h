// Saving an exam as RTF: the exam printer lays the file out (the 396 x 306 point page, the
// answer key appended) and its page view is written in the export form of the RTF writer.
#pragma once

#include <string>

#include "platform/base/MacTypes.h"

namespace q6 {
class qf6_File;
}

// The page the RTF layout uses: a word processor lays the text out again on its own page.
constexpr SInt16 kRTFPageWidth = 396;
constexpr SInt16 kRTFPageHeight = 306;

// Writes the file laid out as RTF to the path (UTF-8). The file there is replaced only when the
// whole write succeeded. 0; -128 when the layout was cancelled or failed (the failure has been
// reported, and the host's cancel flag cleared); -108 out of memory; or the failing step's code.
OSErr SaveExamAsRTF(q6::qf6_File& file, const std::wstring& title, const std::string& path);
