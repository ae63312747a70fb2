// Short chapter codes for item titles, so that items of many chapters stay apart once they are
// imported into one course.
#pragma once

#include <string>

namespace q6 {
class qf6_FileInfo;
}

namespace qrv_conv {

// The chapter's stored abbreviation ("USER_Abbreviation") as stored, else one derived from the
// chapter title: "Chapter 3: Multiple Choice Questions" gives "ch03-mc". Possibly empty.
std::wstring MakeExportIdentifiers(const q6::qf6_FileInfo& info);

}  // namespace qrv_conv
