/*
 * Reads a question's element texts and feedback with bounds checks that fall back to one shared
 * empty string. It also tells whether RTF has visible text, and computes a numeric answer's
 * tolerance from its grading parameters.
 */
#include "common/export/ExportElements.h"

#include <cmath>

#include "common/core/q_number.h"
#include "common/core/q_string.h"
#include "common/model/qf6_GradingSettings.h"
#include "common/model/qf6_Question.h"
#include "common/textconv/rtf_to_txt.h"

namespace qrv_conv {

namespace {
const std::string kEmpty;
}

const std::string& ElementText(q6::qf6_Question& question, int32_t i) {
    // Valid indices run from 0 to GetChoiceCount inclusive; any other index gets kEmpty, which
    // outlives the call, so a reference can be returned.
    if (i < 0 || i > question.body.GetChoiceCount()) return kEmpty;
    return question.GetChoice(static_cast<uint32_t>(i)).GetText();
}

const std::string& ElementFeedback(q6::qf6_Question& question, int32_t i) {
    if (i < 0 || i > question.body.GetChoiceCount()) return kEmpty;
    return question.GetChoice(static_cast<uint32_t>(i)).GetFeedback();
}

bool HasPlainText(const std::string& rtf) {
    return !rtf.empty() && !q_lib2::trim(q_parse::rtf_to_plain(rtf, nullptr, false, false)).empty();
}

double NumericTolerance(const q6::NumericGradingParams& params, double answer) {
    if (params.code == 3) return std::fabs(q_lib2::string_to_double(params.err));
    // The fraction scales the answer and the result is made positive: answer -20 with perc "0.05"
    // gives 1.
    if (params.code == 4) return std::fabs(answer * q_lib2::string_to_double(params.perc));
    return 0;
}

}  // namespace qrv_conv
