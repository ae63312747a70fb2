/*
 * Tests CExamFormatSettings on a fresh qf6_File: the defaults that an empty print-settings map
 * yields, the key table, twip and half-point conversion, lenient reading of integers and booleans,
 * shared choice keys, wide text, and which setters mark the file modified. Each test either plants
 * raw text through the fixture's stored() and checks the typed view, or calls a setter and checks
 * the raw text it wrote.
 */
#include "common/model/CExamFormatSettings.h"

#include <gtest/gtest.h>

#include "common/core/q_stream.h"
#include "common/model/model_test_util.h"
#include "common/model/qf6_File.h"

using q6::CExamFormatSettings;

namespace {

// The base fixture points HOME, TMPDIR and the XDG folders at a private folder before these
// members are built.
class ExamFormat : public q6_test::temp_folder_test {
protected:
    // The raw map entry for a key, created empty when missing, so that a test can plant text or
    // inspect what a setter stored.
    std::wstring& stored(const wchar_t* key) { return file.printSettings.settings.GetValue(std::wstring(key)); }

    q6::qf6_File file;
    // Declared after file, so it is built once file exists and holds that file's address.
    CExamFormatSettings fmt{&file};
};

}  // namespace

TEST_F(ExamFormat, DefaultsOfAnEmptyFile) {
    EXPECT_EQ(fmt.GetMarginLeft(), 72.0);
    EXPECT_EQ(fmt.GetMarginRight(), 72.0);
    EXPECT_EQ(fmt.GetMarginTop(), 72.0);
    EXPECT_EQ(fmt.GetMarginBottom(), 72.0);
    EXPECT_EQ(fmt.GetFromEdgeHeader(), 36.0);
    EXPECT_EQ(fmt.GetFromEdgeFooter(), 36.0);
    EXPECT_EQ(fmt.GetHFFontSize(), 10);
    EXPECT_EQ(fmt.GetHFFont(), "Times New Roman");
    EXPECT_TRUE(fmt.IsHFJustCenter());
    EXPECT_FALSE(fmt.IsHFJustLeft() || fmt.IsHFJustRight());
    EXPECT_EQ(fmt.GetStartQuesNumber(), 1);
    EXPECT_EQ(fmt.GetStartPageNumber(), 1);
    EXPECT_EQ(fmt.GetLinesBetween(), 2);
    EXPECT_EQ(fmt.GetQAFBExtraLines() + fmt.GetQASAExtraLines() + fmt.GetQAESExtraLines(), 0);
    EXPECT_TRUE(fmt.IsQATFStyle2() && fmt.IsQAMCStyle0() && fmt.IsQAMSStyle0() && fmt.IsQAMAStyle0());
    EXPECT_EQ(fmt.GetHeaderThisTextText(), L"");
    EXPECT_EQ(fmt.GetFooterThisTextText(), L"");

    const bool trues[] = {fmt.GetHeaderShowFirst(), fmt.GetFooterShowFirst(), fmt.GetFooterVersion(),
                          fmt.GetFooterPageNum(), fmt.GetQAIndentAnswers(), fmt.GetQAReferenceLeader()};
    for (bool b : trues) EXPECT_TRUE(b);
    const bool falses[] = {
        fmt.GetIncludeTrailingBlankLines(), fmt.GetRestartNumberingAtInstruction(), fmt.GetHeaderFileDesc(),
        fmt.GetHeaderVersion(), fmt.GetHeaderDate(), fmt.GetHeaderPageNum(), fmt.GetHeaderThisText(),
        fmt.GetFooterFileDesc(), fmt.GetFooterDate(), fmt.GetFooterThisText(), fmt.GetAnsKeyCorrectText(),
        fmt.GetAnsKeyOrigin(), fmt.GetAnsKeyRefDesc(), fmt.GetAnsKeyFeedback(), fmt.GetAnsKeyQuesFormat(),
        fmt.GetQAPermitPageBreaks(), fmt.GetQAAnswerBlank(), fmt.GetQABoldDesignators(),
        fmt.GetQALowercaseDesignators(), fmt.GetQABlankLineBetween(), fmt.GetQAIndentNonQues(),
        fmt.GetQAFBPageBreakBefore(), fmt.GetQAFBPageBreakAfter(), fmt.GetQASAPageBreakBefore(),
        fmt.GetQASAPageBreakAfter(), fmt.GetQAESPageBreakBefore(), fmt.GetQAESPageBreakAfter()};
    for (bool b : falses) EXPECT_FALSE(b);

    // Reading added empty entries only: nothing marked, nothing written.
    EXPECT_FALSE(file.modified);
    EXPECT_FALSE(file.printSettings.modified);
    q6_test::memory_stream out;
    file.printSettings.Write(out.s);
    EXPECT_EQ(out.bytes(), std::string("\x01\0\0\0\x08\0\0\0\0\0\0\0\0\0\0\0", 16));
}

TEST_F(ExamFormat, KeyTableHoldsFiftyNineDistinctKeys) {
    q6::qf6_KeyValueMap seen;
    for (const wchar_t* key : CExamFormatSettings::kKeys) {
        ASSERT_NE(key, nullptr);
        EXPECT_TRUE(q6::qf6_KeyValueMap::IsPersistentKey(key)) << key;
        // Adding every key to one fresh map leaves 59 entries only if no two keys are equal.
        seen.GetValue(std::wstring(key));
    }
    EXPECT_EQ(seen.entries.size(), 59u);
}

TEST_F(ExamFormat, LengthsAreStoredAsWholeTwips) {
    // 72.99 points is 1459.8 twips, which is cut to 1459; 1459 / 20 reads back as 72.95.
    fmt.SetMarginTop(72.99);
    EXPECT_EQ(stored(L"MarginTop"), L"1459");
    EXPECT_DOUBLE_EQ(fmt.GetMarginTop(), 72.95);
    fmt.SetMarginTop(0.04);
    EXPECT_EQ(stored(L"MarginTop"), L"0");
    fmt.SetMarginLeft(-1.5);
    EXPECT_EQ(stored(L"MarginLeft"), L"-30");
    fmt.SetMarginRight(1e300);  // held at the limit, never undefined
    EXPECT_EQ(stored(L"MarginRight"), L"2147483647");

    // Half points halve toward zero: 21 gives 10 and -21 gives -10.
    stored(L"HF_FontSize") = L"21";
    EXPECT_EQ(fmt.GetHFFontSize(), 10);
    stored(L"HF_FontSize") = L"-21";
    EXPECT_EQ(fmt.GetHFFontSize(), -10);
    fmt.SetHFFontSize(12);
    EXPECT_EQ(stored(L"HF_FontSize"), L"24");
}

TEST_F(ExamFormat, IntegersReadLeniently) {
    struct row {
        const wchar_t* text;
        int32_t want;
    } rows[] = {{L"12abc", 12}, {L"abc", 0}, {L" 7", 7}, {L"-4", -4}, {L"+5", 5}, {L"", 2},
                {L"99999999999", 2147483647}};
    // Empty text yields LinesBetween's default of 2, while text with no digits yields 0; eleven
    // nines clamp to the int32 maximum.
    for (const auto& r : rows) {
        stored(L"LinesBetween") = r.text;
        EXPECT_EQ(fmt.GetLinesBetween(), r.want) << r.text;
    }
    fmt.SetStartQuesNumber(-12);
    EXPECT_EQ(stored(L"StartQuesNumber"), L"-12");
}

TEST_F(ExamFormat, BooleansReadLeniently) {
    struct row {
        const wchar_t* text;
        bool want;
    } rows[] = {{L"False", false}, {L"false", false}, {L"FALSE", false}, {L"0", false},
                {L"True", true},   {L"1", true},      {L"no", true},     {L"00", true}, {L" false", true}};
    // The fallback passed is the opposite of the wanted result, so each row passes only if the
    // text itself decides.
    for (const auto& r : rows) EXPECT_EQ(CExamFormatSettings::TextToBool(r.text, !r.want), r.want) << r.text;
    EXPECT_TRUE(CExamFormatSettings::TextToBool(L"", true));
    EXPECT_FALSE(CExamFormatSettings::TextToBool(L"", false));

    fmt.SetHeaderDate(true);
    EXPECT_EQ(stored(L"Header_Date"), L"True");
    fmt.SetFooterPageNum(false);
    EXPECT_EQ(stored(L"Footer_PageNum"), L"False");
    EXPECT_FALSE(fmt.GetFooterPageNum());
}

TEST_F(ExamFormat, ChoicesAndTexts) {
    // Deselecting a choice that is not chosen leaves the shared key empty.
    fmt.SetQAMCStyle3(false);
    EXPECT_EQ(stored(L"QA_MC_Style"), L"");
    fmt.SetQAMCStyle3(true);
    // Choosing style 3 stores its digit in the shared key, which also deselects style 0.
    EXPECT_EQ(stored(L"QA_MC_Style"), L"3");
    EXPECT_TRUE(fmt.IsQAMCStyle3());
    EXPECT_FALSE(fmt.IsQAMCStyle0());
    fmt.SetHFJustRight(true);
    EXPECT_TRUE(fmt.IsHFJustRight());

    fmt.SetHFFont("Arial");
    EXPECT_EQ(fmt.GetHFFont(), "Arial");
    // Header text is kept as typed: Greek beyond the 8-bit set too.
    fmt.SetHeaderThisTextText(L"Caf\u00e9 \u03a4\u03b5\u03c3\u03c4");
    EXPECT_EQ(stored(L"Header_ThisText_Text"), L"Caf\u00e9 \u03a4\u03b5\u03c3\u03c4");
    EXPECT_EQ(fmt.GetHeaderThisTextText(), L"Caf\u00e9 \u03a4\u03b5\u03c3\u03c4");
}

TEST_F(ExamFormat, OnlyRealChangesMarkTheFile) {
    fmt.SetLinesBetween(2);  // the default, but not stored yet: a change
    EXPECT_TRUE(file.modified);
    EXPECT_TRUE(file.printSettings.modified);
    // Both flags are cleared by hand so that the checks below see only the later calls.
    file.modified = false;
    file.printSettings.modified = false;
    // Storing the same text again is no change.
    fmt.SetLinesBetween(2);
    // The TF key is still empty, which means style 2, so deselecting style 1 changes nothing.
    fmt.SetQATFStyle1(false);
    EXPECT_FALSE(file.modified);
    fmt.SetQATFStyle1(true);
    EXPECT_TRUE(file.modified);
}
