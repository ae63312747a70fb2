/*
 * Builds a short lowercase code from a chapter title, unless a non-empty stored abbreviation is
 * present, which is then returned untouched. The title is split at its first ':', '-' or ','. The
 * words before that split are abbreviated and joined without blanks, and the text after it can add
 * at most one suffix from a fixed table.
 */
#include "common/export/MakeExportIdentifiers.h"

#include <vector>

#include "common/core/q_string.h"
#include "common/model/qf6_FileInfo.h"

namespace qrv_conv {

namespace {

// Known chapter words map to short forms. A digit word shorter than two characters gets a leading
// zero, so "3" gives "03" and the empty word gives "0", while "12" stays "12".
std::wstring AbbreviateWord(const std::wstring& word) {
    const std::wstring lower = q_lib2::to_lower(word);
    if (lower == L"chapter" || lower == L"chap") return L"ch";
    if (lower == L"appendix") return L"ap";
    if (lower == L"supplemental" || lower == L"supplement") return L"sup";
    // Digits and minus signs; the empty word between two blanks counts too.
    if (q_lib2::is_digits(lower)) return lower.size() < 2 ? L"0" + lower : lower;
    return lower;
}

struct SuffixRow {
    std::vector<std::wstring> words;
    const wchar_t* suffix;
};

// Rows are tried in order, and the first row whose words all occur after the separator wins, so
// "Essay and Multiple Choice" gives "-mc", not "-es".
const SuffixRow kSuffixes[] = {
    {{L"multiple", L"choice"}, L"-mc"},
    {{L"true", L"false"}, L"-tf"},
    {{L"fill", L"in", L"the", L"blank"}, L"-fitb"},
    {{L"short", L"answer"}, L"-sa"},
    {{L"essay"}, L"-es"},
    {{L"matching"}, L"-ma"},
    {{L"end", L"of", L"chapter"}, L"-eoc"},
    {{L"supplement"}, L"-sup"},
};

}  // namespace

std::wstring MakeExportIdentifiers(const q6::qf6_FileInfo& info) {
    const auto stored = info.attributes.entries.find(L"USER_Abbreviation");
    if (stored != info.attributes.entries.end() && !stored->second.empty()) return stored->second;

    const std::wstring title = info.GetTitle();
    const size_t cut = title.find_first_of(L":-,");
    // With no separator, the whole title is the head and no suffix can match, since rest is empty.
    const std::wstring head = cut == std::wstring::npos ? title : title.substr(0, cut);
    const std::wstring rest = cut == std::wstring::npos ? std::wstring() : title.substr(cut + 1);

    std::wstring result;
    size_t start = 0;
    while (start < head.size()) {
        const size_t blank = head.find(L' ', start);
        const size_t end = blank == std::wstring::npos ? head.size() : blank;
        result += AbbreviateWord(head.substr(start, end - start));
        if (blank == std::wstring::npos) break;
        start = blank + 1;  // nothing follows a trailing blank
    }

    for (const SuffixRow& row : kSuffixes) {
        bool all = true;
        for (const std::wstring& word : row.words)
            if (q_lib2::find(rest, word, 1, true) == 0) all = false;
        if (all) {
            result += row.suffix;
            break;
        }
    }

    std::wstring compact;
    for (wchar_t c : result)
        if (c != L' ') compact += c;
    return compact;
}

}  // namespace qrv_conv
