/*
 * Parses typed question numbers into a map of merged intervals and answers membership in it.
 * CPrintRangeMasker counts questions in file order while it lives, flags those outside the range,
 * and flags each reference that no printed question uses. Its destructor clears every question and
 * reference flag.
 */
#include "desktop/printing/CPrintRange.h"

#include <algorithm>
#include <cstdint>
#include <set>

#include "common/model/qf6_File.h"

CPrintRange gPrintRange(true);

namespace {

constexpr SInt32 kLargest = 0x7FFFFFFF;

// The value of the digits from `at`, saturated; `at` ends after them.
SInt32 ReadNumber(const std::string& text, size_t& at)
{
    // Using int64_t keeps value * 10 from overflowing before the clamp, so "9999999999" reads as
    // 2147483647.
    int64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        value = std::min<int64_t>(value * 10 + (text[at] - '0'), kLargest);
    return SInt32(value);
}

}  // namespace

void CPrintRange::SetFromText(ConstStr255Param text)
{
    // The Pascal string's first byte is its length, and the characters follow it.
    SetFromText(text ? std::string(reinterpret_cast<const char*>(text + 1), text[0]) : std::string());
}

void CPrintRange::SetFromText(const std::string& text)
{
    mIntervals.clear();
    mAll = true;
    std::string token;
    for (const char c : text) {
        // Every character other than a digit, '-' or ',' is dropped, so "1 - 5" reads as "1-5".
        if ((c >= '0' && c <= '9') || c == '-') {
            token += c;
        } else if (c == ',') {
            AddToken(token);
            token.clear();
        }
    }
    AddToken(token);
    // If no token gave a number, the range stays "all".
    if (!mIntervals.empty())
        mAll = false;
}

void CPrintRange::AddToken(const std::string& token)
{
    size_t at = 0;
    const SInt32 n = ReadNumber(token, at);
    SInt32 m = 0;
    if (at < token.size() && token[at] == '-') {
        ++at;
        m = ReadNumber(token, at);
    }
    // This covers an empty token and one like "-5", where n reads as 0.
    if (n < 1)
        return;
    // "7-" and "7-0" give 7 alone, while "5-3" adds nothing.
    if (m < 1)
        AddInterval(n, n);
    else if (n <= m)
        AddInterval(n, m);
}

Boolean CPrintRange::Contains(SInt32 n) const
{
    if (mAll)
        return true;
    // Only the interval just before the first one starting after n can contain n.
    auto it = mIntervals.upper_bound(n);
    if (it == mIntervals.begin())
        return false;
    --it;
    return n <= it->second;
}

void CPrintRange::AddInterval(SInt32 first, SInt32 last)
{
    // Merge with every interval it overlaps or touches.
    auto it = mIntervals.upper_bound(first);
    if (it != mIntervals.begin()) {
        auto before = std::prev(it);
        // The widening avoids overflow at 2147483647 + 1. Touching intervals merge too: [1,3] plus
        // [4,6] becomes [1,6].
        if (int64_t(before->second) + 1 >= first) {
            first = before->first;
            last = std::max(last, before->second);
            it = mIntervals.erase(before);
        }
    }
    while (it != mIntervals.end() && int64_t(it->first) <= int64_t(last) + 1) {
        last = std::max(last, it->second);
        it = mIntervals.erase(it);
    }
    mIntervals.emplace(first, last);
}

CPrintRangeMasker::CPrintRangeMasker(q6::qf6_File* file, const CPrintRange& range) : mFile(file)
{
    if (range.IsAll())
        return;
    std::set<int32_t> used;
    SInt32 k = 0;
    const uint32_t items = file->GetItemCount();
    for (uint32_t p = 1; p <= items; ++p) {
        const q6::FileStructureEntry& entry = file->GetItem(p);
        if (entry.kind != q6::qf6_File::kItemQuestion)
            continue;
        q6::qf6_Question& q = file->GetQuestion(uint32_t(entry.index));
        // k counts only question items, from 1 in item order. A set printMark means the question
        // is left out.
        q.printMark = !range.Contains(++k);
        if (!q.printMark && q.referenceIndex != 0)
            used.insert(q.referenceIndex);
    }
    for (uint32_t r = 1; r <= file->GetReferenceCount(); ++r)
        file->GetReference(r).printMark = used.count(int32_t(r)) == 0;
}

CPrintRangeMasker::~CPrintRangeMasker()
{
    try {
        // Every flag is cleared, not only the ones the constructor set.
        for (uint32_t q = 1; q <= mFile->GetQuestionCount(); ++q)
            mFile->GetQuestion(q).printMark = false;
        for (uint32_t r = 1; r <= mFile->GetReferenceCount(); ++r)
            mFile->GetReference(r).printMark = false;
    } catch (...) {
        // The flags live in memory only; a file that cannot be walked prints nothing more.
    }
}
