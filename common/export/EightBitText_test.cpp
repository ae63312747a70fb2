/*
 * Checks the 8-bit text helpers: how NarrowWithReferences writes characters the set lacks as
 * decimal references, and where it stops under a byte limit. It also checks which texts
 * HoldsIn8Bit accepts and what the two log reports carry. The recorder handler captures each
 * report so the test can read its code, severity, message and ext_msg parameter.
 */
#include "common/export/EightBitText.h"

#include <gtest/gtest.h>

#include "common/core/q_errlog.h"

namespace {

TEST(EightBitText, CharactersTheSetLacksBecomeReferencesNeverCut) {
    const struct {
        const wchar_t* text;
        size_t most;
        const char* out;
        bool cut;
    } cases[] = {
        {L"caf\u00e9 \u20ac\u201c", std::string::npos, "caf\xe9 \x80\x93", false},
        {L"\u03a6\u03c5 Midterm", std::string::npos, "&#934;&#965; Midterm", false},
        {L"ab\u03a6", 8, "ab&#934;", false},
        // The reference does not fit whole: it is left out, not cut.
        {L"ab\u03a6", 7, "ab", true},
        {L"abc", 2, "ab", true},
        {L"\U0001F600", std::string::npos, "&#128512;", false},
        // Composed first; marks left over keep their references and stay with their character.
        {L"Cafe\u0301 a =\u0338 b q\u0301", std::string::npos, "Caf\xe9 a &#8800; b q&#769;", false},
        {L"ab q\u0301", 9, "ab ", true},
        // A variation selector goes: the sign before it is its byte.
        {L"NESCAF\u00C9\u00AE\uFE0F \u2764\uFE0F", std::string::npos, "NESCAF\xc9\xae &#10084;", false},
    };
    for (const auto& c : cases) {
        // Starting from the opposite of the expected value proves the call sets cut in either
        // case.
        bool cut = !c.cut;
        // With a limit of 8, "ab" plus "&#934;" is 2 + 6 = 8 bytes and fits. With a limit of 9,
        // "ab q" plus "&#769;" would be 4 + 6 = 10 bytes, so the whole cluster of "q" and its mark
        // is dropped, leaving "ab ".
        EXPECT_EQ(qrv_conv::NarrowWithReferences(c.text, c.most, cut), c.out);
        EXPECT_EQ(cut, c.cut);
    }
    EXPECT_TRUE(qrv_conv::HoldsIn8Bit(L"caf\u00e9 \u20ac"));
    EXPECT_FALSE(qrv_conv::HoldsIn8Bit(L"a\u03c0"));
    EXPECT_TRUE(qrv_conv::HoldsIn8Bit(L"cafe\u0301"));
    EXPECT_FALSE(qrv_conv::HoldsIn8Bit(L"a =\u0338 b"));
    EXPECT_TRUE(qrv_conv::HoldsIn8Bit(L"\u00a9\ufe0f 2024 Brand\u2122\ufe0f"));
    EXPECT_FALSE(qrv_conv::HoldsIn8Bit(L"v\u20d7"));
    // A NUL character is never held, even though it fits in a byte.
    EXPECT_FALSE(qrv_conv::HoldsIn8Bit(std::wstring(1, L'\0')));
    EXPECT_EQ(qrv_conv::NarrowCharacter(0x2122), "\x99");
    EXPECT_EQ(qrv_conv::NarrowCharacter(0x3b1), "");
}

struct recorder : q_lib2::q_errlog_handler {
    bool handle(int32_t* code, int32_t* severity, std::string* message, q_lib2::q_errlog& log) override {
        // ext_msg is read while the report is handled, since Report removes it right after.
        seen = std::to_string(*code) + "/" + std::to_string(*severity) + " " + *message + " | " + *log.parameters["ext_msg"];
        return true;
    }
    std::string seen;
};

TEST(EightBitText, ReportNamesQuestionAndAnswer) {
    q_lib2::q_errlog log;
    recorder r;
    log.add_handler(&r);
    qrv_conv::ReportAnswerBeyond8Bit(&log, L"12", 2);
    // rfind at position 0 tests that seen starts with the prefix.
    EXPECT_EQ(r.seen.rfind("14/2 An answer holds characters", 0), 0u) << r.seen;
    EXPECT_NE(r.seen.find("| Question 12, answer 2:"), std::string::npos) << r.seen;
    // The message belongs to its report only.
    EXPECT_EQ(log.parameters.count("ext_msg"), 0u);
    // Without a log the report does nothing.
    qrv_conv::ReportAnswerBeyond8Bit(nullptr, L"1", 1);
    qrv_conv::ReportCharactersReplaced(&log, L"3", "user fields");
    EXPECT_EQ(r.seen.rfind("15/2 A text holds characters", 0), 0u) << r.seen;
    EXPECT_NE(r.seen.find("| Question 3, user fields: characters outside"), std::string::npos) << r.seen;
    EXPECT_EQ(log.parameters.count("ext_msg"), 0u);
}

}  // namespace
