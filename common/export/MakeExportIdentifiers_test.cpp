/*
 * Checks codes derived from titles, edge cases included. Also checks that a non-empty stored
 * abbreviation is returned as stored, while an empty one falls back to the title.
 */
#include "common/export/MakeExportIdentifiers.h"

#include <gtest/gtest.h>

#include "common/model/qf6_FileInfo.h"

namespace {

// A file info with only the title set, so no stored abbreviation applies.
std::wstring identifiers_of(const std::wstring& title) {
    q6::qf6_FileInfo info;
    info.title = title;
    return qrv_conv::MakeExportIdentifiers(info);
}

TEST(MakeExportIdentifiers, FromTheChapterTitle) {
    // The cases cover each word abbreviation, each separator, and titles with and without a
    // suffix.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"Chapter 3: Multiple Choice Questions", L"ch03-mc"},
        {L"Chapter 12 - True/False", L"ch12-tf"},
        {L"Appendix B", L"apb"},
        {L"Supplemental Questions", L"supquestions"},
        {L"Chapter 7, End of Chapter Review", L"ch07-eoc"},
        {L"Chap 4: Fill in the blank", L"ch04-fitb"},
        {L"CHAPTER -3", L"ch"},                             // cut at the minus sign
        {L"Unit 2: Essay and Multiple Choice", L"unit02-mc"},  // the first row found wins
        {L"Essay Questions", L"essayquestions"},            // no separator, no suffix
        {L"Chapter  5: Matching", L"ch005-ma"},             // the empty word between blanks
        {L"Unit 1-2: short answer", L"unit01-sa"},
        {L"", L""},
    };
    for (const auto& [title, expected] : cases) EXPECT_EQ(identifiers_of(title), expected);
}

// The stored value keeps its blank because it skips the derived path's space removal.
TEST(MakeExportIdentifiers, StoredAbbreviationWins) {
    q6::qf6_FileInfo info;
    info.title = L"Chapter 3: Multiple Choice";
    info.attributes.SetValue(L"USER_Abbreviation", L"Bio 3");
    EXPECT_EQ(qrv_conv::MakeExportIdentifiers(info), L"Bio 3");
    // An empty stored value counts as absent.
    info.attributes.SetValue(L"USER_Abbreviation", L"");
    EXPECT_EQ(qrv_conv::MakeExportIdentifiers(info), L"ch03-mc");
    info.titleOverride = L"Appendix A";  // the second name is the title when set
    EXPECT_EQ(qrv_conv::MakeExportIdentifiers(info), L"apa");
}

}  // namespace
