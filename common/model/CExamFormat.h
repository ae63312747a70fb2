// A read-once snapshot of an exam's format settings: lengths in inches, the header/footer size in
// points and its justification as a word. The printer and the format dialog read these fields
// instead of parsing the settings' text again; the inherited setters still write the settings,
// and a caller that wants the converted value of a changed setting builds a new snapshot.
#pragma once

#include <cstdint>
#include <string>

#include "common/model/CExamFormatSettings.h"

namespace q6 {

class CExamFormat : public CExamFormatSettings {
public:
    // The largest extra-line count kept; more (or a negative count) reads as none.
    static constexpr int32_t kMaxExtraLines = 1000;

    explicit CExamFormat(qf6_File* file);

    double mMarginTop;
    double mMarginBottom;
    double mMarginLeft;
    double mMarginRight;
    double mFromEdgeHeader;
    double mFromEdgeFooter;
    int32_t mLinesBetween;
    bool mIncludeTrailingBlankLines;
    int32_t mStartQuesNumber;
    int32_t mStartPageNumber;
    bool mRestartNumberingAtInstruction;
    std::wstring mHFFont;
    int32_t mHFFontSize;
    std::wstring mHFJust;  // "Left", "Center", "Right", or empty for an unknown code
    bool mHeaderShowFirst;
    bool mHeaderFileDesc;
    bool mHeaderVersion;
    bool mHeaderDate;
    bool mHeaderPageNum;
    bool mHeaderThisText;
    std::wstring mHeaderThisTextText;  // as typed: the printed header places its characters
    bool mFooterShowFirst;
    bool mFooterFileDesc;
    bool mFooterVersion;
    bool mFooterDate;
    bool mFooterPageNum;
    bool mFooterThisText;
    std::wstring mFooterThisTextText;
    bool mAnsKeyCorrectText;
    bool mAnsKeyOrigin;
    bool mAnsKeyRefDesc;
    bool mAnsKeyFeedback;
    bool mAnsKeyQuesFormat;
    bool mQAPermitPageBreaks;
    bool mQAAnswerBlank;
    bool mQABoldDesignators;
    bool mQALowercaseDesignators;
    bool mQABlankLineBetween;
    bool mQAIndentAnswers;
    bool mQAIndentNonQues;
    bool mQAReferenceLeader;
    bool mQAMCStyle0;
    bool mQAMCStyle3;
    bool mQAMCStyle4;
    bool mQAMCStyle5;
    bool mQAMSStyle0;
    bool mQAMSStyle3;
    bool mQAMSStyle4;
    bool mQATFStyle0;
    bool mQATFStyle1;
    bool mQATFStyle2;
    bool mQAMAStyle0;
    bool mQAMAStyle1;
    bool mQAFBPageBreakBefore;
    bool mQAFBPageBreakAfter;
    int32_t mQAFBExtraLines;
    bool mQASAPageBreakBefore;
    bool mQASAPageBreakAfter;
    int32_t mQASAExtraLines;
    bool mQAESPageBreakBefore;
    bool mQAESPageBreakAfter;
    int32_t mQAESExtraLines;
};

}  // namespace q6
