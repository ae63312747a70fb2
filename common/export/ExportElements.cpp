#include "common/export/ExportElements.h"

#include "common/core/q_string.h"
#include "common/model/qf6_Question.h"
#include "common/textconv/rtf_to_txt.h"

namespace qrv_conv {

namespace {
const std::string kEmpty;
}

const std::string& ElementText(q6::qf6_Question& question, int32_t i) {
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

}  // namespace qrv_conv
