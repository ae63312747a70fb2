// Text as readers see it: a character and the combining marks after it are one cluster. Text
// that goes into a character set holding only some characters is first composed canonically
// (Unicode normalization form C), so that "e" with a combining acute is "é" and "=" with a
// combining long solidus is "≠"; whatever stays a base with marks is placed as one. The Unicode
// data is ICU's; nothing here depends on the process locale.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace text_clusters {

// The most combining marks a character is composed with. A character with more marks after it
// (text made to stack marks, never a script's own) is left as it is, and a character set that
// holds only some characters makes it one '?'. Thirty, as stream-safe text allows.
constexpr size_t kMostMarks = 30;

// Canonical composition of the text, linear in its length. Values that name no character
// (surrogate halves, values beyond U+10FFFF) pass through unchanged and nothing composes across
// them; a character with more than kMostMarks marks after it is left as it is.
std::u32string Compose(std::u32string_view text);
std::wstring Compose(const std::wstring& text);
// The text as a comparison blind to letter case sees it: composed, each character's case folded
// by Unicode's simple folding (one character for one: "É" and "é", "Σ", "σ" and "ς", the Kelvin
// sign and "k"; "ß" stays), composed again. Texts with one key are one text there.
std::wstring CaselessKey(const std::wstring& text);
// Unicode's full case folding (CaseFolding.txt's C and F mappings; the Turkic T mappings left
// out), linear in the text's length: "ß" is "ss", "ﬁ" is "fi", "İ" is "i" U+0307. Values that
// name no character pass through unchanged. The result may need composing again.
std::wstring FoldCase(const std::wstring& text);
// Whether Compose could change the text (false for text without characters from U+0300 on).
bool MayCompose(std::u32string_view text);
bool MayCompose(std::wstring_view text);
// Whether every character of the text is composed and stands alone: no combining mark, no
// variation selector, nothing composition would change or join to the character before it (the
// quick check of canonical composition, looked up in a table). Placing such text into a
// character set is placing each character as it is; nothing else needs doing.
bool StandsAlone(std::u32string_view text);
bool StandsAlone(std::wstring_view text);
// UTF-16 text: a surrogate pair is one character, and a half without its partner stands alone.
bool StandsAlone(std::u16string_view text);
// The same for one character (every character below U+0300 stands alone).
bool CharacterStandsAlone(char32_t c);
// The text as a character set that holds only some characters takes it: its variation selectors
// left out (each asks only for a way of drawing the character before it) and the rest composed
// as Compose composes it. Text that StandsAlone comes back as it is.
std::u32string ComposeForPlacing(std::u32string_view text);
std::wstring ComposeForPlacing(const std::wstring& text);

// A combining mark (general category M): it belongs to the character before it.
bool IsMark(char32_t c);
// A mark that changes what it stands on instead of accenting it: an overlay (the negation
// stroke U+0338, strokes and slashes through the base), an enclosing mark, or any mark made for
// symbols (U+20D0 to U+20FF: the vector arrow U+20D7, dots over a variable). Such a cluster
// never comes out as its bare base.
bool MarkStrikesBase(char32_t c);
// A variation selector: it asks for a way of drawing, not another character.
bool IsVariationSelector(char32_t c);
// A letter (general category L).
bool IsLetter(char32_t c);
// Whether marks after the character belong to it: not a control and not a line or paragraph
// separator, after which a mark stands alone.
bool TakesMarks(char32_t c);

// Hands each cluster of the text as ComposeForPlacing makes it to each(cluster), in order, until
// each answers false. Text that StandsAlone is handed over a character at a time as it is.
template <class Each>
void ForEachPlacingCluster(const std::wstring& text, Each each);

// The end of the cluster that starts at `from` (< text.size()): past the marks that follow a
// character that takes them, and past the conjoining jamo that compose with it into one Hangul
// syllable.
size_t ClusterEnd(std::u32string_view text, size_t from);
size_t ClusterEnd(std::wstring_view text, size_t from);
// The Hangul syllable that a leading and a vowel jamo, or a syllable without a final and a final
// jamo, compose into; 0 for any other two characters.
char32_t ComposeHangul(char32_t first, char32_t second);

// The character's canonical decomposition, one step (U+01D8 gives U+00FC U+0301); empty when
// it has none.
std::u32string DecomposeOnce(char32_t c);

// What a character set that holds only some characters makes of a cluster: the cluster
// composed, its variation selectors left out, when the set holds that one character; else, for
// a letter whose marks only accent it, the letter with fewer accents, one canonical step at a
// time, that the set holds; else (also for more than kMostMarks marks) nothing, and the cluster
// is one '?'.
struct StandIn {
    enum Kind {
        kSame,     // the cluster itself, or its composition (nothing lost)
        kSimilar,  // a canonical equivalent of a single character, or one without its variation selectors
        kFewerAccents,
        kNone,
    };
    char32_t ch = '?';
    Kind kind = kNone;
};
// holds(c): whether the set holds c (a set may also hold it by another reading).
StandIn StandInFor(std::u32string_view cluster, const std::function<bool(char32_t)>& holds);

template <class Each>
void ForEachPlacingCluster(const std::wstring& text, Each each)
{
    const bool alone = StandsAlone(std::wstring_view(text));
    const std::wstring composed = alone ? std::wstring() : ComposeForPlacing(text);
    const std::wstring_view source = alone ? std::wstring_view(text) : std::wstring_view(composed);
    for (size_t i = 0; i < source.size();) {
        // Nothing below U+0300 joins the character before it.
        const bool next = i + 1 < source.size() && static_cast<uint32_t>(source[i + 1]) >= 0x300;
        const size_t end = alone || !next ? i + 1 : ClusterEnd(source, i);
        if (!each(source.substr(i, end - i)))
            return;
        i = end;
    }
}

}  // namespace text_clusters
