/*
 * Converts RTF to plain text and reports whether anything remains after trimming.
 */
#include "common/export/PlainTrimmedText.h"

#include "common/core/q_string.h"
#include "common/textconv/rtf_to_txt.h"

namespace qrv_conv {

bool PlainTrimmedText(const std::string& rtf) {
    return !q_lib2::trim(q_parse::rtf_to_plain(rtf, nullptr, false, false)).empty();
}

}  // namespace qrv_conv
