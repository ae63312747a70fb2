// Reading a question's elements for export: stored data may lack an element a type normally has
// (an essay without its answer), and exporters read such an element as empty text.
#pragma once

#include <cstdint>
#include <string>

namespace q6 {
class qf6_Question;
}

namespace qrv_conv {

// Element i's RTF text or feedback; empty text when the question has no element i.
const std::string& ElementText(q6::qf6_Question& question, int32_t i);
const std::string& ElementFeedback(q6::qf6_Question& question, int32_t i);
// True when the RTF's plain text, trimmed, is not empty.
bool HasPlainText(const std::string& rtf);

}  // namespace qrv_conv
