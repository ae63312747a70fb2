// Whether a piece of question RTF shows any text once formatting and white space are gone.
#pragma once

#include <string>

namespace qrv_conv {

// True when the plain text of the RTF, trimmed, is not empty.
bool PlainTrimmedText(const std::string& rtf);

}  // namespace qrv_conv
