#include "common/files/TextClusters.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <vector>

namespace text_clusters {
namespace {

const UNormalizer2* Composer()
{
    static const UNormalizer2* const composer = [] {
        UErrorCode status = U_ZERO_ERROR;
        const UNormalizer2* made = unorm2_getNFCInstance(&status);
        return U_SUCCESS(status) ? made : nullptr;
    }();
    return composer;
}

bool IsCharacter(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Below U+0300 every character is composed already and none composes with the one before it.
bool Composable(char32_t c) { return c >= 0x300 && IsCharacter(c); }

uint32_t CategoryMask(char32_t c) { return IsCharacter(c) ? uint32_t(U_GET_GC_MASK(UChar32(c))) : 0; }

// A value of wide text as a character value (a negative one names no character).
char32_t Code(wchar_t c) { return char32_t(static_cast<uint32_t>(c)); }
char32_t Code(char32_t c) { return c; }

// Whether the character stands alone (see StandsAlone). A value that names no character does:
// nothing composes with it and it takes no marks.
bool AloneByProperties(char32_t c)
{
    if (c < 0x300 || !IsCharacter(c))
        return true;
    return u_getCombiningClass(UChar32(c)) == 0 &&
           u_getIntPropertyValue(UChar32(c), UCHAR_NFC_QUICK_CHECK) == UNORM_YES &&
           (CategoryMask(c) & U_GC_M_MASK) == 0 && !u_hasBinaryProperty(UChar32(c), UCHAR_VARIATION_SELECTOR);
}

// What the table says of each character of the Basic Multilingual Plane, looked up once.
enum : uint8_t { kAloneFlag = 1, kMarkFlag = 2, kSelectorFlag = 4, kDecomposesFlag = 8 };

const uint8_t* FlagTable()
{
    static const std::vector<uint8_t> table = [] {
        std::vector<uint8_t> flags(0x10000);
        for (char32_t c = 0; c < 0x10000; ++c)
            flags[c] = uint8_t((AloneByProperties(c) ? kAloneFlag : 0) | (IsMark(c) ? kMarkFlag : 0) |
                               (IsVariationSelector(c) ? kSelectorFlag : 0) |
                               (DecomposeOnce(c).empty() ? 0 : kDecomposesFlag));
        return flags;
    }();
    return table.data();
}

bool Alone(char32_t c, const uint8_t* table)
{
    if (c < 0x300)
        return true;
    return c < 0x10000 ? (table[c] & kAloneFlag) != 0 : AloneByProperties(c);
}

bool MarkIn(char32_t c, const uint8_t* table) { return c < 0x10000 ? (table[c] & kMarkFlag) != 0 : IsMark(c); }

bool SelectorIn(char32_t c, const uint8_t* table)
{
    return c < 0x10000 ? (table[c] & kSelectorFlag) != 0 : IsVariationSelector(c);
}

// The first position from `from` on whose character does not stand alone (n when none).
template <class Ch>
size_t AloneUpTo(const Ch* text, size_t n, size_t from, const uint8_t* table)
{
    for (size_t i = from; i < n; ++i)
        if (!Alone(Code(text[i]), table))
            return i;
    return n;
}

void AppendUtf16(std::vector<UChar>& out, char32_t c)
{
    if (c > 0xFFFF) {
        out.push_back(UChar(U16_LEAD(c)));
        out.push_back(UChar(U16_TRAIL(c)));
    } else {
        out.push_back(UChar(c));
    }
}

template <class S>
void AppendUtf32(S& out, const UChar* text, int32_t length)
{
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U16_NEXT(text, i, length, c);
        out.push_back(typename S::value_type(c));
    }
}

// Composes characters (no surrogate halves among them) onto out, its variation selectors left
// out when asked. ICU's buffers are kept for the thread's next run.
template <class Ch>
void ComposeRun(const Ch* run, size_t length, bool dropSelectors, std::basic_string<Ch>& out)
{
    if (length == 0)
        return;
    const UNormalizer2* composer = Composer();
    thread_local std::vector<UChar> source, target;
    const uint8_t* table = FlagTable();
    source.clear();
    for (size_t i = 0; i < length; ++i) {
        const char32_t c = Code(run[i]);
        if (!dropSelectors || !SelectorIn(c, table))
            AppendUtf16(source, c);
    }
    if (!composer) {
        AppendUtf32(out, source.data(), int32_t(source.size()));
        return;
    }
    // Composition rarely lengthens a text (U+0344 is two marks); a longer result is asked again.
    if (target.size() < source.size() + 16)
        target.resize(source.size() + 16);
    UErrorCode status = U_ZERO_ERROR;
    int32_t composed = unorm2_normalize(composer, source.data(), int32_t(source.size()), target.data(),
                                        int32_t(target.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        target.resize(size_t(composed) + 16);
        status = U_ZERO_ERROR;
        composed = unorm2_normalize(composer, source.data(), int32_t(source.size()), target.data(),
                                    int32_t(target.size()), &status);
    }
    if (U_FAILURE(status)) {
        AppendUtf32(out, source.data(), int32_t(source.size()));
        return;
    }
    AppendUtf32(out, target.data(), composed);
}

// Composes a piece of characters onto out, leaving each character that has more than kMostMarks
// marks after it as it is: ICU puts marks in their canonical order one insertion at a time, which
// would make a long run of marks of alternating classes cost its length squared.
template <class Ch>
void ComposePiece(const Ch* piece, size_t length, bool dropSelectors, std::basic_string<Ch>& out)
{
    const uint8_t* table = FlagTable();
    size_t done = 0;
    for (size_t i = 0; i < length;) {
        if (!MarkIn(Code(piece[i]), table)) {
            ++i;
            continue;
        }
        size_t marksEnd = i;
        while (marksEnd < length && MarkIn(Code(piece[marksEnd]), table))
            ++marksEnd;
        if (marksEnd - i > kMostMarks) {
            const size_t base = i > done ? i - 1 : i;
            ComposeRun(piece + done, base - done, dropSelectors, out);
            out.append(piece + base, marksEnd - base);
            done = marksEnd;
        }
        i = marksEnd;
    }
    ComposeRun(piece + done, length - done, dropSelectors, out);
}

// A character without a decomposition and one mark after it, the usual piece of text written with
// combining accents: their composition is the pair's composite, if there is one. False when the
// two are not such a pair.
template <class Ch>
bool ComposePair(char32_t base, char32_t mark, bool dropSelectors, const uint8_t* table, std::basic_string<Ch>& out)
{
    const UNormalizer2* composer = Composer();
    if (!composer || base > 0xFFFF || mark > 0xFFFF || (table[base] & kDecomposesFlag) != 0 ||
        (table[mark] & (kMarkFlag | kDecomposesFlag)) != kMarkFlag)
        return false;
    out.push_back(Ch(base));
    if (dropSelectors && (table[mark] & kSelectorFlag) != 0)
        return true;
    const UChar32 composite = unorm2_composePair(composer, UChar32(base), UChar32(mark));
    if (composite >= 0)
        out.back() = Ch(composite);
    else
        out.push_back(Ch(mark));
    return true;
}

// Characters that stand alone between two pieces are composed with them while they are this few:
// a composition call for each short piece would cost more than the characters between.
constexpr size_t kShortGap = 32;

// The text composed: what stands alone is copied; each piece from the character before one that
// does not up to the next that does goes through the composition.
template <class Ch>
std::basic_string<Ch> ComposeText(const Ch* text, size_t n, bool dropSelectors)
{
    const uint8_t* table = FlagTable();
    size_t next = AloneUpTo(text, n, 0, table);
    if (next == n)
        return std::basic_string<Ch>(text, n);
    std::basic_string<Ch> out;
    out.reserve(n);
    size_t copied = 0;
    while (next < n) {
        // The character before may compose with what follows it (a letter with its accent).
        const size_t start = next > copied && IsCharacter(Code(text[next - 1])) ? next - 1 : next;
        out.append(text + copied, start - copied);
        size_t end = next + 1;
        while (end < n && !Alone(Code(text[end]), table))
            ++end;
        if (end - start == 2 && start + 1 == next &&
            ComposePair(Code(text[start]), Code(text[next]), dropSelectors, table, out)) {
            copied = end;
            next = AloneUpTo(text, n, end, table);
            continue;
        }
        for (;;) {
            while (end < n && !Alone(Code(text[end]), table))
                ++end;
            size_t ahead = end;
            while (ahead < n && ahead - end < kShortGap && Alone(Code(text[ahead]), table) &&
                   IsCharacter(Code(text[ahead])))
                ++ahead;
            if (ahead == n || ahead - end >= kShortGap || Alone(Code(text[ahead]), table))
                break;
            end = ahead + 1;
        }
        ComposePiece(text + start, end - start, dropSelectors, out);
        copied = end;
        next = AloneUpTo(text, n, end, table);
    }
    out.append(text + copied, n - copied);
    return out;
}

template <class Ch>
size_t ClusterEndOf(const Ch* text, size_t n, size_t from)
{
    size_t end = from + 1;
    // A character that stands alone is neither a mark nor a jamo that composes: it starts the
    // next cluster (the usual case, answered from the table).
    const uint8_t* table = FlagTable();
    if (end >= n || Alone(Code(text[end]), table) || !TakesMarks(Code(text[from])))
        return end;
    for (char32_t syllable = Code(text[from]); end < n;) {
        syllable = ComposeHangul(syllable, Code(text[end]));
        if (syllable == 0)
            break;
        ++end;
    }
    while (end < n && MarkIn(Code(text[end]), table))
        ++end;
    return end;
}

}  // namespace

bool MayCompose(std::u32string_view text)
{
    for (const char32_t c : text)
        if (Composable(c))
            return true;
    return false;
}

bool MayCompose(std::wstring_view text)
{
    for (const wchar_t c : text)
        if (Composable(Code(c)))
            return true;
    return false;
}

// The first position whose character is U+0300 or beyond (n when none): those before stand alone,
// known without the table, which is built only when text first needs it.
template <class Ch>
size_t FirstFromU0300(const Ch* text, size_t n)
{
    size_t i = 0;
    while (i < n && static_cast<uint32_t>(text[i]) < 0x300)
        ++i;
    return i;
}

bool StandsAlone(std::u32string_view text)
{
    const size_t from = FirstFromU0300(text.data(), text.size());
    return from == text.size() || AloneUpTo(text.data(), text.size(), from, FlagTable()) == text.size();
}

bool StandsAlone(std::wstring_view text)
{
    const size_t from = FirstFromU0300(text.data(), text.size());
    return from == text.size() || AloneUpTo(text.data(), text.size(), from, FlagTable()) == text.size();
}

bool StandsAlone(std::u16string_view text)
{
    size_t i = FirstFromU0300(text.data(), text.size());
    if (i == text.size())
        return true;
    const uint8_t* table = FlagTable();
    while (i < text.size()) {
        UChar32 c;
        U16_NEXT(text.data(), i, text.size(), c);
        if (!Alone(char32_t(c), table))
            return false;
    }
    return true;
}

bool CharacterStandsAlone(char32_t c) { return Alone(c, FlagTable()); }

std::u32string Compose(std::u32string_view text) { return ComposeText(text.data(), text.size(), false); }

std::wstring Compose(const std::wstring& text) { return ComposeText(text.data(), text.size(), false); }

std::wstring CaselessKey(const std::wstring& text)
{
    std::wstring key = Compose(text);
    for (wchar_t& c : key)
        if (IsCharacter(Code(c)))
            c = static_cast<wchar_t>(u_foldCase(UChar32(Code(c)), U_FOLD_CASE_DEFAULT));
    // A folded letter may compose where its capital did not.
    return Compose(key);
}

std::wstring FoldCase(const std::wstring& text)
{
    std::wstring out;
    out.reserve(text.size());
    thread_local std::vector<UChar> source, target;
    for (size_t i = 0; i < text.size();) {
        if (!IsCharacter(Code(text[i]))) {
            out.push_back(text[i++]);
            continue;
        }
        const size_t start = i;
        source.clear();
        for (; i < text.size() && IsCharacter(Code(text[i])); ++i)
            AppendUtf16(source, Code(text[i]));
        // A character folds into three at most; a run too long for ICU's lengths stays as it is.
        if (source.size() > size_t(INT32_MAX) / 3 - 16) {
            out.append(text, start, i - start);
            continue;
        }
        target.resize(source.size() * 3 + 16);
        UErrorCode status = U_ZERO_ERROR;
        const int32_t folded = u_strFoldCase(target.data(), int32_t(target.size()), source.data(),
                                             int32_t(source.size()), U_FOLD_CASE_DEFAULT, &status);
        if (U_SUCCESS(status))
            AppendUtf32(out, target.data(), folded);
        else
            out.append(text, start, i - start);
    }
    return out;
}

std::u32string ComposeForPlacing(std::u32string_view text) { return ComposeText(text.data(), text.size(), true); }

std::wstring ComposeForPlacing(const std::wstring& text) { return ComposeText(text.data(), text.size(), true); }

char32_t ComposeHangul(char32_t first, char32_t second)
{
    constexpr char32_t kSyllables = 0xAC00, kLeads = 0x1100, kVowels = 0x1161, kFinals = 0x11A7;
    constexpr char32_t kLeadCount = 19, kVowelCount = 21, kFinalCount = 28;
    if (first >= kLeads && first < kLeads + kLeadCount && second >= kVowels && second < kVowels + kVowelCount)
        return kSyllables + ((first - kLeads) * kVowelCount + (second - kVowels)) * kFinalCount;
    if (first >= kSyllables && first < kSyllables + kLeadCount * kVowelCount * kFinalCount &&
        (first - kSyllables) % kFinalCount == 0 && second > kFinals && second < kFinals + kFinalCount)
        return first + (second - kFinals);
    return 0;
}

bool IsMark(char32_t c) { return (CategoryMask(c) & U_GC_M_MASK) != 0; }

bool MarkStrikesBase(char32_t c)
{
    // Combining class 1 is the overlays'; the block of marks for symbols holds arrows, rings and
    // dots whose loss would turn a vector into a scalar.
    return IsMark(c) && (u_getCombiningClass(UChar32(c)) == 1 || u_charType(UChar32(c)) == U_ENCLOSING_MARK ||
                         (c >= 0x20D0 && c <= 0x20FF));
}

bool IsVariationSelector(char32_t c)
{
    return IsCharacter(c) && u_hasBinaryProperty(UChar32(c), UCHAR_VARIATION_SELECTOR);
}

bool IsLetter(char32_t c) { return (CategoryMask(c) & U_GC_L_MASK) != 0; }

bool TakesMarks(char32_t c)
{
    return IsCharacter(c) && (CategoryMask(c) & (U_GC_CC_MASK | U_GC_ZL_MASK | U_GC_ZP_MASK)) == 0;
}

size_t ClusterEnd(std::u32string_view text, size_t from) { return ClusterEndOf(text.data(), text.size(), from); }

size_t ClusterEnd(std::wstring_view text, size_t from) { return ClusterEndOf(text.data(), text.size(), from); }

std::u32string DecomposeOnce(char32_t c)
{
    std::u32string out;
    const UNormalizer2* composer = Composer();
    if (!composer || !IsCharacter(c))
        return out;
    UChar parts[32];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = unorm2_getRawDecomposition(composer, UChar32(c), parts, 32, &status);
    if (U_SUCCESS(status) && length > 0)
        AppendUtf32(out, parts, length);
    return out;
}

StandIn StandInFor(std::u32string_view cluster, const std::function<bool(char32_t)>& holds)
{
    if (cluster.empty())
        return {};
    if (cluster.size() == 1 && holds(cluster[0]))
        return {cluster[0], StandIn::kSame};
    if (cluster.size() > kMostMarks + 1) {
        size_t marks = 0;
        for (const char32_t c : cluster)
            marks += IsMark(c) ? 1 : 0;
        if (marks > kMostMarks)
            return {};
    }
    const std::u32string composed = ComposeForPlacing(cluster);
    if (composed.empty())
        return {};
    const bool selectors = std::any_of(cluster.begin(), cluster.end(), IsVariationSelector);
    const char32_t first = composed[0];
    const std::u32string_view rest = std::u32string_view(composed).substr(1);
    if (rest.empty() && holds(first))
        return {first, cluster.size() == 1 || selectors ? StandIn::kSimilar : StandIn::kSame};
    // Marks left over may go only when they merely accent a letter.
    for (const char32_t mark : rest)
        if (!IsMark(mark) || MarkStrikesBase(mark))
            return {};
    if (!rest.empty() && !IsLetter(first))
        return {};
    bool accentsOff = !rest.empty();
    if (accentsOff && holds(first))
        return {first, StandIn::kFewerAccents};
    // A letter with accents decomposes in steps (U+0390 into U+03CA, then into U+03B9): the first
    // step the set holds keeps the most of it. A sign decomposes into another sign and a stroke
    // (U+226E into '<' and U+0338): it never sheds the stroke.
    for (char32_t c = first;;) {
        const std::u32string parts = DecomposeOnce(c);
        if (parts.empty())
            return {};
        if (parts.size() > 1) {
            if (!IsLetter(parts[0]))
                return {};
            for (size_t i = 1; i < parts.size(); ++i)
                if (!IsMark(parts[i]) || MarkStrikesBase(parts[i]))
                    return {};
            accentsOff = true;
        }
        c = parts[0];
        if (holds(c))
            return {c, accentsOff ? StandIn::kFewerAccents : StandIn::kSimilar};
    }
}

}  // namespace text_clusters
