/*
 * Tests CExamFormat, which copies a file's format settings into plain fields when it is built:
 * lengths in inches, the header/footer size in points and justification as a word. Each case
 * plants one raw entry in a fresh file and checks the converted field. The last test shows that
 * the copy keeps its values after the file changes.
 */
#include "common/model/CExamFormat.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/model/qf6_File.h"

using q6::CExamFormat;

TEST(ExamFormatSnapshot, DefaultsWithoutFormatKeys) {
    q6::qf6_File file;
    const CExamFormat f(&file);
    // An empty margin becomes 1.0 inch, the same 72 points that CExamFormatSettings reports.
    EXPECT_EQ(f.mMarginTop, 1.0);
    EXPECT_EQ(f.mMarginBottom, 1.0);
    EXPECT_EQ(f.mMarginLeft, 1.0);
    EXPECT_EQ(f.mMarginRight, 1.0);
    EXPECT_EQ(f.mFromEdgeHeader, 0.5);
    EXPECT_EQ(f.mFromEdgeFooter, 0.5);
    EXPECT_EQ(f.mLinesBetween, 2);
    EXPECT_EQ(f.mStartQuesNumber, 1);
    EXPECT_EQ(f.mStartPageNumber, 1);
    EXPECT_EQ(f.mHFFont, L"Times New Roman");
    EXPECT_EQ(f.mHFFontSize, 10);
    // Justification is kept as text, and an empty key reads as "Center".
    EXPECT_EQ(f.mHFJust, L"Center");
    EXPECT_TRUE(f.mHeaderShowFirst && f.mFooterShowFirst && f.mFooterVersion && f.mFooterPageNum);
    EXPECT_FALSE(f.mHeaderFileDesc || f.mHeaderVersion || f.mHeaderDate || f.mHeaderPageNum || f.mHeaderThisText);
    EXPECT_FALSE(f.mFooterFileDesc || f.mFooterDate || f.mFooterThisText);
    EXPECT_TRUE(f.mQAIndentAnswers && f.mQAReferenceLeader);
    EXPECT_FALSE(f.mQAPermitPageBreaks || f.mQAAnswerBlank || f.mQAIndentNonQues || f.mAnsKeyFeedback);
    EXPECT_TRUE(f.mQAMCStyle0 && f.mQAMSStyle0 && f.mQATFStyle2 && f.mQAMAStyle0);
    EXPECT_FALSE(f.mQAMCStyle3 || f.mQATFStyle0 || f.mQAMAStyle1);
    EXPECT_EQ(f.mQAFBExtraLines + f.mQASAExtraLines + f.mQAESExtraLines, 0);
    EXPECT_TRUE(f.mHeaderThisTextText.empty() && f.mFooterThisTextText.empty());
}

TEST(ExamFormatSnapshot, ConvertsStoredValues) {
    struct Case {
        const wchar_t* key;
        const wchar_t* stored;
        std::function<bool(const CExamFormat&)> holds;
    };
    // 1080 twips / 1440 = 0.75 inch, and 30 twips = 1.5 points = 1.5/72 inch; 25 half points give
    // 12; HF_Just 0 and 2 name Left and Right, and any other digit leaves it empty; extra lines
    // outside 0 to 1000 become 0; a style digit with no matching choice selects none.
    const Case cases[] = {
        {L"MarginLeft", L"1080", [](const CExamFormat& f) { return f.mMarginLeft == 0.75; }},
        {L"FromEdgeFooter", L"30", [](const CExamFormat& f) { return f.mFromEdgeFooter == 1.5 / 72.0; }},
        {L"HF_FontSize", L"25", [](const CExamFormat& f) { return f.mHFFontSize == 12; }},
        {L"HF_Just", L"0", [](const CExamFormat& f) { return f.mHFJust == L"Left"; }},
        {L"HF_Just", L"2", [](const CExamFormat& f) { return f.mHFJust == L"Right"; }},
        {L"HF_Just", L"3", [](const CExamFormat& f) { return f.mHFJust.empty(); }},
        // 8-bit text of the fixed encoding: 0xE9 is e-acute whatever the locale.
        {L"HF_Font", L"Caf\u00e9", [](const CExamFormat& f) { return f.mHFFont == L"Caf\u00e9"; }},
        {L"QA_ES_ExtraLines", L"1000", [](const CExamFormat& f) { return f.mQAESExtraLines == 1000; }},
        {L"QA_ES_ExtraLines", L"1001", [](const CExamFormat& f) { return f.mQAESExtraLines == 0; }},
        {L"QA_FB_ExtraLines", L"-1", [](const CExamFormat& f) { return f.mQAFBExtraLines == 0; }},
        {L"QA_SA_ExtraLines", L"7", [](const CExamFormat& f) { return f.mQASAExtraLines == 7; }},
        {L"QA_MC_Style", L"4", [](const CExamFormat& f) { return f.mQAMCStyle4 && !f.mQAMCStyle0; }},
        {L"QA_MC_Style", L"2",
         [](const CExamFormat& f) { return !(f.mQAMCStyle0 || f.mQAMCStyle3 || f.mQAMCStyle4 || f.mQAMCStyle5); }},
        {L"QA_TF_Style", L"9", [](const CExamFormat& f) { return !(f.mQATFStyle0 || f.mQATFStyle1 || f.mQATFStyle2); }},
        {L"QA_MA_Style", L"1", [](const CExamFormat& f) { return f.mQAMAStyle1 && !f.mQAMAStyle0; }},
        {L"Header_ShowFirst", L"0", [](const CExamFormat& f) { return !f.mHeaderShowFirst; }},
        {L"Footer_ThisText_Text", L"Period 3", [](const CExamFormat& f) { return f.mFooterThisTextText == L"Period 3"; }},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh file, so only the planted key differs from the defaults.
        q6::qf6_File file;
        file.printSettings.settings.GetValue(c.key) = c.stored;
        const CExamFormat f(&file);
        // On failure the message names the key and its stored text.
        EXPECT_TRUE(c.holds(f)) << "key " << testing::PrintToString(std::wstring(c.key)) << " = "
                                << testing::PrintToString(std::wstring(c.stored));
    }
}

TEST(ExamFormatSnapshot, DoesNotFollowLaterChanges) {
    q6::qf6_File file;
    CExamFormat f(&file);
    // Stores 36 points (720 twips) in the file, while f keeps its copied 1.0 inch.
    f.SetMarginTop(36.0);
    EXPECT_EQ(f.mMarginTop, 1.0);
    // A new snapshot reads the change: 720 twips is 0.5 inch.
    EXPECT_EQ(CExamFormat(&file).mMarginTop, 0.5);
}
