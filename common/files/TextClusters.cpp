#include "common/files/TextClusters.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>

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

void AppendUtf16(std::vector<UChar>& out, char32_t c)
{
    if (c > 0xFFFF) {
        out.push_back(UChar(U16_LEAD(c)));
        out.push_back(UChar(U16_TRAIL(c)));
    } else {
        out.push_back(UChar(c));
    }
}

void AppendUtf32(std::u32string& out, const UChar* text, int32_t length)
{
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U16_NEXT(text, i, length, c);
        out.push_back(char32_t(c));
    }
}

// Composes characters (no surrogate halves among them) onto out.
void ComposeRun(std::u32string_view run, std::u32string& out, std::vector<UChar>& source, std::vector<UChar>& target)
{
    const UNormalizer2* composer = Composer();
    if (!composer) {
        out.append(run);
        return;
    }
    source.clear();
    for (const char32_t c : run)
        AppendUtf16(source, c);
    // Composition may lengthen a text (U+0344 is two marks), never by more than three times.
    target.resize(source.size() * 3 + 16);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = unorm2_normalize(composer, source.data(), int32_t(source.size()), target.data(),
                                            int32_t(target.size()), &status);
    if (U_FAILURE(status)) {
        out.append(run);
        return;
    }
    AppendUtf32(out, target.data(), length);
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
        if (Composable(char32_t(c)))
            return true;
    return false;
}

std::u32string Compose(std::u32string_view text)
{
    if (!MayCompose(text))
        return std::u32string(text);
    std::u32string out;
    out.reserve(text.size());
    std::vector<UChar> source, target;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && IsCharacter(text[i]))
            continue;
        ComposeRun(text.substr(start, i - start), out, source, target);
        if (i < text.size())
            out.push_back(text[i]);
        start = i + 1;
    }
    return out;
}

std::wstring Compose(const std::wstring& text)
{
    if (!MayCompose(std::wstring_view(text)))
        return text;
    std::u32string wide(text.size(), U'\0');
    for (size_t i = 0; i < text.size(); ++i)
        wide[i] = char32_t(text[i]);
    const std::u32string composed = Compose(wide);
    return std::wstring(composed.begin(), composed.end());
}

bool IsMark(char32_t c) { return (CategoryMask(c) & U_GC_M_MASK) != 0; }

bool MarkStrikesBase(char32_t c)
{
    // Combining class 1 is the overlays'.
    return IsMark(c) && (u_getCombiningClass(UChar32(c)) == 1 || u_charType(UChar32(c)) == U_ENCLOSING_MARK);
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

size_t ClusterEnd(std::u32string_view text, size_t from)
{
    size_t end = from + 1;
    if (from < text.size() && TakesMarks(text[from]))
        while (end < text.size() && IsMark(text[end]))
            ++end;
    return end;
}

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
    const std::u32string composed = Compose(cluster);
    const char32_t first = composed[0];
    const std::u32string_view rest = std::u32string_view(composed).substr(1);
    if (rest.empty() && holds(first))
        return {first, cluster.size() == 1 ? StandIn::kSimilar : StandIn::kSame};
    // Marks left over may go only when they merely accent a letter or choose a way of drawing.
    bool onlySelectors = true;
    for (const char32_t mark : rest) {
        if (!IsMark(mark) || MarkStrikesBase(mark))
            return {};
        onlySelectors = onlySelectors && IsVariationSelector(mark);
    }
    if (!onlySelectors && !IsLetter(first))
        return {};
    bool accentsOff = !onlySelectors;
    if (!rest.empty() && holds(first))
        return {first, accentsOff ? StandIn::kFewerAccents : StandIn::kSimilar};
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
