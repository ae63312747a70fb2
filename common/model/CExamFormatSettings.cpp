/*
 * Reads and writes an exam's print settings, which are held as text values under string keys in
 * the file's print settings, and converts between that text and typed values. Every access goes
 * through Stored or Store, and each of them first loads the file's structure if it is still
 * pending. Numbers are parsed leniently by GetIntValue and booleans by TextToBool. The macros
 * further down define a getter, and usually a setter, for each key, so each key's default and unit
 * (twips, half points or a choice code) is fixed on its macro line.
 */
#include "common/model/CExamFormatSettings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "common/core/q_string.h"
#include "common/model/qf6_File.h"

namespace q6 {

// The names of the settings keys, kKeyCount of them; the accessors below name their keys by
// literal rather than through this table.
const wchar_t* const CExamFormatSettings::kKeys[kKeyCount] = {
    L"MarginLeft", L"MarginBottom", L"MarginTop", L"MarginRight", L"FromEdgeHeader", L"FromEdgeFooter",
    L"LinesBetween", L"IncludeTrailingBlankLines", L"StartQuesNumber", L"StartPageNumber",
    L"RestartNumberingAtInstruction", L"HF_Font", L"HF_FontSize", L"HF_Just", L"Header_ShowFirst",
    L"Header_FileDesc", L"Header_Version", L"Header_Date", L"Header_PageNum", L"Header_ThisText",
    L"Header_ThisText_Text", L"Footer_ShowFirst", L"Footer_FileDesc", L"Footer_Version", L"Footer_Date",
    L"Footer_PageNum", L"Footer_ThisText", L"Footer_ThisText_Text", L"AnsKey_CorrectText",
    L"AnsKey_Origin", L"AnsKey_RefDesc", L"AnsKey_Feedback", L"AnsKey_Hints", L"AnsKey_QuesFormat",
    L"QA_PermitPageBreaks", L"QA_AnswerBlank", L"QA_BoldDesignators", L"QA_LowercaseDesignators",
    L"QA_BlankLineBetween", L"QA_IndentAnswers", L"QA_IndentNonQues", L"QA_ReferenceLeader",
    L"QA_MC_Style", L"QA_MS_Style", L"QA_TF_Style", L"QA_MA_Style", L"QA_FB_PageBreakBefore",
    L"QA_FB_PageBreakAfter", L"QA_FB_ExtraLines", L"QA_SA_PageBreakBefore", L"QA_SA_PageBreakAfter",
    L"QA_SA_ExtraLines", L"QA_ES_PageBreakBefore", L"QA_ES_PageBreakAfter", L"QA_ES_ExtraLines",
    L"sFontAndStyle", L"StandardJustFull", L"StandardFontSize", L"AlgSepAt10",
};

// Returns a reference to the value held under key, loading the file's structure first while
// structurePending is set. Store does the same before writing, so either can be the first call
// made on a file.
std::wstring& CExamFormatSettings::Stored(const wchar_t* key) const {
    if (file_->structurePending) file_->LoadStructure();
    return file_->printSettings.settings.GetValue(key);
}

void CExamFormatSettings::Store(const wchar_t* key, const std::wstring& value) const {
    if (file_->structurePending) file_->LoadStructure();
    file_->printSettings.settings.SetValue(key, value);
}

// The fallback applies only when the text is empty; text holding no digits reads 0 instead. For
// example, "  -42px" gives -42, "abc" gives 0 and "99999999999" gives 2147483647.
int32_t CExamFormatSettings::GetIntValue(const std::wstring& key, int32_t fallback) const {
    const std::string text = q_lib2::narrow(Stored(key.c_str()));
    if (text.empty()) return fallback;
    // Leading white space, an optional sign, then digits up to the first other character;
    // text without digits reads 0. Out-of-range numbers are held at the int32 limits.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    // A sign is taken only right after the white space, so "- 5" reads 0: the space after the sign
    // ends the digit loop at once.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // The accumulator is capped at 2^31 after each digit, so it never overflows int64 however many
    // digits follow. After the sign is applied, 2^31 is cut to 2147483647, while -2^31 is kept as
    // int32's minimum.
    constexpr int64_t kLimit = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = std::min(value * 10 + (text[i] - '0'), kLimit);
    if (negative) value = -value;
    return static_cast<int32_t>(std::min(value, kLimit - 1));
}

// Upper-cases ASCII letters only; every other byte, including the bytes of multibyte text, is left
// unchanged.
std::string CExamFormatSettings::MakeUpper(const std::string& text) {
    std::string upper = text;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

// Empty text gives the fallback and "0" gives false. Otherwise only "false" in any letter case
// gives false, so "1", "True", "no" and "off" all read true; BoolToText writes "True" and "False",
// which read back unchanged.
bool CExamFormatSettings::TextToBool(const std::wstring& value, bool fallback) {
    const std::string text = q_lib2::narrow(value);
    if (text.empty()) return fallback;
    if (text == "0") return false;
    return MakeUpper(text) != "FALSE";
}

// Sixteen characters hold the longest int32 text, "-2147483648" at 11 characters. to_chars writes
// no terminator, so the result is built from the range it reports.
std::wstring CExamFormatSettings::IntToText(int32_t value) {
    char buffer[16];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::wstring(buffer, end);  // digits and '-' are the same in every encoding
}

std::wstring CExamFormatSettings::BoolToText(bool value) { return value ? L"True" : L"False"; }

namespace {

// Points to whole twips, truncated toward zero; values beyond int32 are held at its limits.
int32_t points_to_twips(double points) {
    // For example, 10.57 points is 211.4 twips, stored as 211, and -0.06 points is -1.2, stored as
    // -1. NaN stores 0, and infinities fall to the clamps.
    const double twips = std::trunc(points * 20.0);
    if (std::isnan(twips)) return 0;
    if (twips >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (twips <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(twips);
}

}  // namespace

// Lengths are held as whole twips, twentieths of a point, and the getter divides by 20.0. So the
// default 1440 reads as 72 points and 720 reads as 36.
#define Q6_EFS_LENGTH(N, KEY, DEF)                                                                  \
    double CExamFormatSettings::Get##N() const { return GetIntValue(KEY, DEF) / 20.0; }             \
    void CExamFormatSettings::Set##N(double points) { Store(KEY, IntToText(points_to_twips(points))); }
// Whole numbers stored as decimal text; the getter falls back to DEF only when the key's text is
// empty.
#define Q6_EFS_INT(N, KEY, DEF)                                                       \
    int32_t CExamFormatSettings::Get##N() const { return GetIntValue(KEY, DEF); } \
    void CExamFormatSettings::Set##N(int32_t value) { Store(KEY, IntToText(value)); }
#define Q6_EFS_BOOL_GET(N, KEY, DEF) \
    bool CExamFormatSettings::Get##N() const { return TextToBool(Stored(KEY), DEF); }
// A boolean with both accessors; Q6_EFS_BOOL_GET on its own gives only the getter.
#define Q6_EFS_BOOL(N, KEY, DEF) \
    Q6_EFS_BOOL_GET(N, KEY, DEF) \
    void CExamFormatSettings::Set##N(bool value) { Store(KEY, BoolToText(value)); }
// The getter narrows the stored value and gives DEF when the result is empty, for example "Times
// New Roman" for HF_Font.
#define Q6_EFS_TEXT(N, KEY, DEF)                                                          \
    std::string CExamFormatSettings::Get##N() const {                                     \
        std::string text = q_lib2::narrow(Stored(KEY));                                  \
        return text.empty() ? std::string(DEF) : text;                                     \
    }                                                                                     \
    void CExamFormatSettings::Set##N(const std::string& text) {                           \
        std::wstring wide;                                                                \
        Store(KEY, q_lib2::widen(wide, text, 2));                                         \
    }
// Wide text passed through unchanged in both directions, with no default applied.
#define Q6_EFS_WTEXT(N, KEY)                                                             \
    std::wstring CExamFormatSettings::Get##N() const { return Stored(KEY); }              \
    void CExamFormatSettings::Set##N(const std::wstring& text) { Store(KEY, text); }
// Several choices share one key. Is##N is true when the stored code, or DEF when the text is
// empty, equals CODE. Set##N(true) stores CODE, but Set##N(false) stores nothing, so a choice is
// cleared only by selecting another choice of the same key. For example, with QA_TF_Style absent,
// IsQATFStyle2 is true and the other two are false.
#define Q6_EFS_CHOICE(N, KEY, DEF, CODE)                                                  \
    bool CExamFormatSettings::Is##N() const { return GetIntValue(KEY, DEF) == CODE; }   \
    void CExamFormatSettings::Set##N(bool select) {                                       \
        if (select) Store(KEY, IntToText(CODE));                                          \
    }

// Each line fixes one key's name, default and kind. The CHOICE lines of a key all give the same
// DEF, so they agree on which choice an absent key selects.
Q6_EFS_LENGTH(MarginLeft, L"MarginLeft", 1440)
Q6_EFS_LENGTH(MarginBottom, L"MarginBottom", 1440)
Q6_EFS_LENGTH(MarginTop, L"MarginTop", 1440)
Q6_EFS_LENGTH(MarginRight, L"MarginRight", 1440)
Q6_EFS_LENGTH(FromEdgeHeader, L"FromEdgeHeader", 720)
Q6_EFS_LENGTH(FromEdgeFooter, L"FromEdgeFooter", 720)
Q6_EFS_INT(LinesBetween, L"LinesBetween", 2)
Q6_EFS_BOOL(IncludeTrailingBlankLines, L"IncludeTrailingBlankLines", false)
Q6_EFS_INT(StartQuesNumber, L"StartQuesNumber", 1)
Q6_EFS_INT(StartPageNumber, L"StartPageNumber", 1)
Q6_EFS_BOOL(RestartNumberingAtInstruction, L"RestartNumberingAtInstruction", false)
Q6_EFS_TEXT(HFFont, L"HF_Font", "Times New Roman")
Q6_EFS_CHOICE(HFJustLeft, L"HF_Just", 1, 0)
Q6_EFS_CHOICE(HFJustCenter, L"HF_Just", 1, 1)
Q6_EFS_CHOICE(HFJustRight, L"HF_Just", 1, 2)
Q6_EFS_BOOL(HeaderShowFirst, L"Header_ShowFirst", true)
Q6_EFS_BOOL(HeaderFileDesc, L"Header_FileDesc", false)
Q6_EFS_BOOL(HeaderVersion, L"Header_Version", false)
Q6_EFS_BOOL(HeaderDate, L"Header_Date", false)
Q6_EFS_BOOL(HeaderPageNum, L"Header_PageNum", false)
Q6_EFS_BOOL(HeaderThisText, L"Header_ThisText", false)
Q6_EFS_WTEXT(HeaderThisTextText, L"Header_ThisText_Text")
Q6_EFS_BOOL(FooterShowFirst, L"Footer_ShowFirst", true)
Q6_EFS_BOOL(FooterFileDesc, L"Footer_FileDesc", false)
Q6_EFS_BOOL(FooterVersion, L"Footer_Version", true)
Q6_EFS_BOOL(FooterDate, L"Footer_Date", false)
Q6_EFS_BOOL(FooterPageNum, L"Footer_PageNum", true)
Q6_EFS_BOOL(FooterThisText, L"Footer_ThisText", false)
Q6_EFS_WTEXT(FooterThisTextText, L"Footer_ThisText_Text")
Q6_EFS_BOOL(AnsKeyCorrectText, L"AnsKey_CorrectText", false)
Q6_EFS_BOOL(AnsKeyOrigin, L"AnsKey_Origin", false)
Q6_EFS_BOOL(AnsKeyRefDesc, L"AnsKey_RefDesc", false)
Q6_EFS_BOOL_GET(AnsKeyFeedback, L"AnsKey_Feedback", false)
Q6_EFS_BOOL(AnsKeyQuesFormat, L"AnsKey_QuesFormat", false)
Q6_EFS_BOOL(QAPermitPageBreaks, L"QA_PermitPageBreaks", false)
Q6_EFS_BOOL(QAAnswerBlank, L"QA_AnswerBlank", false)
Q6_EFS_BOOL(QABoldDesignators, L"QA_BoldDesignators", false)
Q6_EFS_BOOL(QALowercaseDesignators, L"QA_LowercaseDesignators", false)
Q6_EFS_BOOL(QABlankLineBetween, L"QA_BlankLineBetween", false)
Q6_EFS_BOOL(QAIndentAnswers, L"QA_IndentAnswers", true)
Q6_EFS_BOOL(QAIndentNonQues, L"QA_IndentNonQues", false)
Q6_EFS_BOOL(QAReferenceLeader, L"QA_ReferenceLeader", true)
Q6_EFS_CHOICE(QAMCStyle0, L"QA_MC_Style", 0, 0)
Q6_EFS_CHOICE(QAMCStyle3, L"QA_MC_Style", 0, 3)
Q6_EFS_CHOICE(QAMCStyle4, L"QA_MC_Style", 0, 4)
Q6_EFS_CHOICE(QAMCStyle5, L"QA_MC_Style", 0, 5)
Q6_EFS_CHOICE(QAMSStyle0, L"QA_MS_Style", 0, 0)
Q6_EFS_CHOICE(QAMSStyle3, L"QA_MS_Style", 0, 3)
Q6_EFS_CHOICE(QAMSStyle4, L"QA_MS_Style", 0, 4)
Q6_EFS_CHOICE(QATFStyle0, L"QA_TF_Style", 2, 0)
Q6_EFS_CHOICE(QATFStyle1, L"QA_TF_Style", 2, 1)
Q6_EFS_CHOICE(QATFStyle2, L"QA_TF_Style", 2, 2)
Q6_EFS_CHOICE(QAMAStyle0, L"QA_MA_Style", 0, 0)
Q6_EFS_CHOICE(QAMAStyle1, L"QA_MA_Style", 0, 1)
Q6_EFS_BOOL(QAFBPageBreakBefore, L"QA_FB_PageBreakBefore", false)
Q6_EFS_BOOL(QAFBPageBreakAfter, L"QA_FB_PageBreakAfter", false)
Q6_EFS_INT(QAFBExtraLines, L"QA_FB_ExtraLines", 0)
Q6_EFS_BOOL(QASAPageBreakBefore, L"QA_SA_PageBreakBefore", false)
Q6_EFS_BOOL(QASAPageBreakAfter, L"QA_SA_PageBreakAfter", false)
Q6_EFS_INT(QASAExtraLines, L"QA_SA_ExtraLines", 0)
Q6_EFS_BOOL(QAESPageBreakBefore, L"QA_ES_PageBreakBefore", false)
Q6_EFS_BOOL(QAESPageBreakAfter, L"QA_ES_PageBreakAfter", false)
Q6_EFS_INT(QAESExtraLines, L"QA_ES_ExtraLines", 0)

// Half points on disk, whole points to callers.
int32_t CExamFormatSettings::GetHFFontSize() const { return GetIntValue(L"HF_FontSize", 20) / 2; }
// The getter halves with integer division, so a stored 21 reads as 10 points, as does the default
// 20. Here 12 points is doubled in 64 bits, so the multiplication cannot overflow, and is stored
// as "24".
void CExamFormatSettings::SetHFFontSize(int32_t points) {
    Store(L"HF_FontSize", IntToText(static_cast<int32_t>(static_cast<int64_t>(points) * 2)));
}

}  // namespace q6
