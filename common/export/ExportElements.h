// Reading a question's elements for export: stored data may lack an element a type normally has
// (an essay without its answer), and exporters read such an element as empty text.
#pragma once

#include <cstdint>
#include <string>

namespace q6 {
class qf6_Question;
struct NumericGradingParams;
}

namespace qrv_conv {

// Element i's RTF text or feedback; empty text when the question has no element i.
const std::string& ElementText(q6::qf6_Question& question, int32_t i);
const std::string& ElementFeedback(q6::qf6_Question& question, int32_t i);
// True when the RTF's plain text, trimmed, is not empty.
bool HasPlainText(const std::string& rtf);
// How far a numeric answer may lie from the stored one: the absolute tolerance ("toler_abs"),
// or the percentage tolerance taken of the answer ("toler_perc"); 0 for the other kinds.
double NumericTolerance(const q6::NumericGradingParams& params, double answer);

}  // namespace qrv_conv
