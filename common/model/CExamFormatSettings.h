// Typed access to an exam's 59 format and print settings, stored as text in the settings map
// of the file's print-settings record (lengths in twips, header/footer size in half points).
#pragma once

#include <cstdint>
#include <string>

namespace q6 {

class qf6_File;

// Each accessor pair reads or writes one text entry of the file's print-settings map through
// Stored and Store; getters turn an empty entry into the empty-file default.
class CExamFormatSettings {
public:
    static constexpr int kKeyCount = 59;
    // The keys in table order.
    static const wchar_t* const kKeys[kKeyCount];

    // The destructor deletes nothing, so file_ is not owned here and the file must outlive this
    // object.
    explicit CExamFormatSettings(qf6_File* file) : file_(file) {}
    ~CExamFormatSettings() {}

    int32_t GetIntValue(const std::wstring& key, int32_t fallback) const;
    // Only "False" in any letter case and "0" read as false; "no", "00" and " false" are true, and
    // an empty value returns fallback.
    static bool TextToBool(const std::wstring& value, bool fallback);
    static std::wstring IntToText(int32_t value);
    static std::wstring BoolToText(bool value);
    static std::string MakeUpper(const std::string& text);

// Points come in and whole twips are stored (20 per point), cut toward zero and held within int32:
// 72.99 is stored as "1459" and read back as 72.95.
#define Q6_EFS_LENGTH(N) \
    double Get##N() const; \
    void Set##N(double points);
// Integers are read leniently: "12abc" gives 12, "abc" gives 0, overflow gives 2147483647, and
// only an empty entry gives the default; HFFontSize holds half points, so "21" reads as 10.
#define Q6_EFS_INT(N) \
    int32_t Get##N() const; \
    void Set##N(int32_t value);
#define Q6_EFS_BOOL(N) \
    bool Get##N() const; \
    void Set##N(bool value);
#define Q6_EFS_TEXT(N) \
    std::string Get##N() const; \
    void Set##N(const std::string& text);
// Text kept as typed: the wide characters are stored as they are.
#define Q6_EFS_WTEXT(N) \
    std::wstring Get##N() const; \
    void Set##N(const std::wstring& text);
// Choices share one key that holds the chosen digit, and an empty key means the default; Set(true)
// writes the digit, and Set(false) on a choice that is not chosen writes nothing.
#define Q6_EFS_CHOICE(N) \
    bool Is##N() const; \
    void Set##N(bool select);

    Q6_EFS_LENGTH(MarginLeft)
    Q6_EFS_LENGTH(MarginBottom)
    Q6_EFS_LENGTH(MarginTop)
    Q6_EFS_LENGTH(MarginRight)
    Q6_EFS_LENGTH(FromEdgeHeader)
    Q6_EFS_LENGTH(FromEdgeFooter)
    Q6_EFS_INT(LinesBetween)
    Q6_EFS_BOOL(IncludeTrailingBlankLines)
    Q6_EFS_INT(StartQuesNumber)
    Q6_EFS_INT(StartPageNumber)
    Q6_EFS_BOOL(RestartNumberingAtInstruction)
    Q6_EFS_TEXT(HFFont)
    Q6_EFS_INT(HFFontSize)
    Q6_EFS_CHOICE(HFJustLeft)
    Q6_EFS_CHOICE(HFJustCenter)
    Q6_EFS_CHOICE(HFJustRight)
    Q6_EFS_BOOL(HeaderShowFirst)
    Q6_EFS_BOOL(HeaderFileDesc)
    Q6_EFS_BOOL(HeaderVersion)
    Q6_EFS_BOOL(HeaderDate)
    Q6_EFS_BOOL(HeaderPageNum)
    Q6_EFS_BOOL(HeaderThisText)
    Q6_EFS_WTEXT(HeaderThisTextText)
    Q6_EFS_BOOL(FooterShowFirst)
    Q6_EFS_BOOL(FooterFileDesc)
    Q6_EFS_BOOL(FooterVersion)
    Q6_EFS_BOOL(FooterDate)
    Q6_EFS_BOOL(FooterPageNum)
    Q6_EFS_BOOL(FooterThisText)
    Q6_EFS_WTEXT(FooterThisTextText)
    Q6_EFS_BOOL(AnsKeyCorrectText)
    Q6_EFS_BOOL(AnsKeyOrigin)
    Q6_EFS_BOOL(AnsKeyRefDesc)
    bool GetAnsKeyFeedback() const;
    Q6_EFS_BOOL(AnsKeyQuesFormat)
    Q6_EFS_BOOL(QAPermitPageBreaks)
    Q6_EFS_BOOL(QAAnswerBlank)
    Q6_EFS_BOOL(QABoldDesignators)
    Q6_EFS_BOOL(QALowercaseDesignators)
    Q6_EFS_BOOL(QABlankLineBetween)
    Q6_EFS_BOOL(QAIndentAnswers)
    Q6_EFS_BOOL(QAIndentNonQues)
    Q6_EFS_BOOL(QAReferenceLeader)
    Q6_EFS_CHOICE(QAMCStyle0)
    Q6_EFS_CHOICE(QAMCStyle3)
    Q6_EFS_CHOICE(QAMCStyle4)
    Q6_EFS_CHOICE(QAMCStyle5)
    Q6_EFS_CHOICE(QAMSStyle0)
    Q6_EFS_CHOICE(QAMSStyle3)
    Q6_EFS_CHOICE(QAMSStyle4)
    Q6_EFS_CHOICE(QATFStyle0)
    Q6_EFS_CHOICE(QATFStyle1)
    Q6_EFS_CHOICE(QATFStyle2)
    Q6_EFS_CHOICE(QAMAStyle0)
    Q6_EFS_CHOICE(QAMAStyle1)
    Q6_EFS_BOOL(QAFBPageBreakBefore)
    Q6_EFS_BOOL(QAFBPageBreakAfter)
    Q6_EFS_INT(QAFBExtraLines)
    Q6_EFS_BOOL(QASAPageBreakBefore)
    Q6_EFS_BOOL(QASAPageBreakAfter)
    Q6_EFS_INT(QASAExtraLines)
    Q6_EFS_BOOL(QAESPageBreakBefore)
    Q6_EFS_BOOL(QAESPageBreakAfter)
    Q6_EFS_INT(QAESExtraLines)

#undef Q6_EFS_LENGTH
#undef Q6_EFS_INT
#undef Q6_EFS_BOOL
#undef Q6_EFS_TEXT
#undef Q6_EFS_WTEXT
#undef Q6_EFS_CHOICE

protected:
    // Adds an empty entry for a missing key without marking anything modified.
    std::wstring& Stored(const wchar_t* key) const;
    // Marks the file and its print-settings record modified only when the text changes, even if
    // the new value equals the default.
    void Store(const wchar_t* key, const std::wstring& value) const;

    qf6_File* file_;
};

}  // namespace q6
