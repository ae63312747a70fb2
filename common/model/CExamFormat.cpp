/*
 * Builds an object holding every format setting, each read once through the inherited getters
 * while the object is constructed. Lengths the getters give in points are divided by 72 to give
 * inches. Extra-line counts outside 0 to kMaxExtraLines become 0. The header/footer justification
 * code becomes a word. The fields are never refreshed, so a setter called on this object changes
 * the stored settings but not the field that mirrors them.
 */
#include "common/model/CExamFormat.h"

#include "common/core/q_string.h"

namespace q6 {

namespace {

constexpr double kPointsPerInch = 72.0;

// Counts from 0 to kMaxExtraLines pass through unchanged; 1001 and -3 both give 0.
int32_t ExtraLines(int32_t count) { return count >= 0 && count <= CExamFormat::kMaxExtraLines ? count : 0; }

// Tested in the order left, center, right, each true only for its own code (0, 1, 2). A stored
// code of 5 matches none and gives the empty word, while a missing HF_Just reads as code 1 and
// gives "Center".
std::wstring JustWord(const CExamFormatSettings& settings) {
    if (settings.IsHFJustLeft()) return L"Left";
    if (settings.IsHFJustCenter()) return L"Center";
    if (settings.IsHFJustRight()) return L"Right";
    return std::wstring();
}

}  // namespace

// The base is fully built before any field. Each initializer reads only through the base, never
// another field, so the order in which the fields are declared has no effect on the values.
CExamFormat::CExamFormat(qf6_File* file)
    : CExamFormatSettings(file),
      mMarginTop(GetMarginTop() / kPointsPerInch),
      mMarginBottom(GetMarginBottom() / kPointsPerInch),
      mMarginLeft(GetMarginLeft() / kPointsPerInch),
      mMarginRight(GetMarginRight() / kPointsPerInch),
      mFromEdgeHeader(GetFromEdgeHeader() / kPointsPerInch),
      mFromEdgeFooter(GetFromEdgeFooter() / kPointsPerInch),
      mLinesBetween(GetLinesBetween()),
      mIncludeTrailingBlankLines(GetIncludeTrailingBlankLines()),
      mStartQuesNumber(GetStartQuesNumber()),
      mStartPageNumber(GetStartPageNumber()),
      mRestartNumberingAtInstruction(GetRestartNumberingAtInstruction()),
      // The font name is 8-bit text of the fixed encoding, whatever the user's locale.
      mHFFont(q_lib2::widen(GetHFFont())),
      mHFFontSize(GetHFFontSize()),
      mHFJust(JustWord(*this)),
      mHeaderShowFirst(GetHeaderShowFirst()),
      mHeaderFileDesc(GetHeaderFileDesc()),
      mHeaderVersion(GetHeaderVersion()),
      mHeaderDate(GetHeaderDate()),
      mHeaderPageNum(GetHeaderPageNum()),
      mHeaderThisText(GetHeaderThisText()),
      mHeaderThisTextText(GetHeaderThisTextText()),
      mFooterShowFirst(GetFooterShowFirst()),
      mFooterFileDesc(GetFooterFileDesc()),
      mFooterVersion(GetFooterVersion()),
      mFooterDate(GetFooterDate()),
      mFooterPageNum(GetFooterPageNum()),
      mFooterThisText(GetFooterThisText()),
      mFooterThisTextText(GetFooterThisTextText()),
      mAnsKeyCorrectText(GetAnsKeyCorrectText()),
      mAnsKeyOrigin(GetAnsKeyOrigin()),
      mAnsKeyRefDesc(GetAnsKeyRefDesc()),
      mAnsKeyFeedback(GetAnsKeyFeedback()),
      mAnsKeyQuesFormat(GetAnsKeyQuesFormat()),
      mQAPermitPageBreaks(GetQAPermitPageBreaks()),
      mQAAnswerBlank(GetQAAnswerBlank()),
      mQABoldDesignators(GetQABoldDesignators()),
      mQALowercaseDesignators(GetQALowercaseDesignators()),
      mQABlankLineBetween(GetQABlankLineBetween()),
      mQAIndentAnswers(GetQAIndentAnswers()),
      mQAIndentNonQues(GetQAIndentNonQues()),
      mQAReferenceLeader(GetQAReferenceLeader()),
      mQAMCStyle0(IsQAMCStyle0()),
      mQAMCStyle3(IsQAMCStyle3()),
      mQAMCStyle4(IsQAMCStyle4()),
      mQAMCStyle5(IsQAMCStyle5()),
      mQAMSStyle0(IsQAMSStyle0()),
      mQAMSStyle3(IsQAMSStyle3()),
      mQAMSStyle4(IsQAMSStyle4()),
      mQATFStyle0(IsQATFStyle0()),
      mQATFStyle1(IsQATFStyle1()),
      mQATFStyle2(IsQATFStyle2()),
      mQAMAStyle0(IsQAMAStyle0()),
      mQAMAStyle1(IsQAMAStyle1()),
      mQAFBPageBreakBefore(GetQAFBPageBreakBefore()),
      mQAFBPageBreakAfter(GetQAFBPageBreakAfter()),
      mQAFBExtraLines(ExtraLines(GetQAFBExtraLines())),
      mQASAPageBreakBefore(GetQASAPageBreakBefore()),
      mQASAPageBreakAfter(GetQASAPageBreakAfter()),
      mQASAExtraLines(ExtraLines(GetQASAExtraLines())),
      mQAESPageBreakBefore(GetQAESPageBreakBefore()),
      mQAESPageBreakAfter(GetQAESPageBreakAfter()),
      mQAESExtraLines(ExtraLines(GetQAESExtraLines())) {}

}  // namespace q6
