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

// Canonical composition of the text, linear in its length. Values that name no character
// (surrogate halves, values beyond U+10FFFF) pass through unchanged and nothing composes across them.
std::u32string Compose(std::u32string_view text);
std::wstring Compose(const std::wstring& text);
// Whether Compose could change the text (false for text without characters from U+0300 on).
bool MayCompose(std::u32string_view text);
bool MayCompose(std::wstring_view text);

// A combining mark (general category M): it belongs to the character before it.
bool IsMark(char32_t c);
// A mark that changes what it stands on instead of accenting it: an overlay (the negation
// stroke U+0338, strokes and slashes through the base) or an enclosing mark. Such a cluster
// never comes out as its bare base.
bool MarkStrikesBase(char32_t c);
// A variation selector: it asks for a way of drawing, not another character.
bool IsVariationSelector(char32_t c);
// A letter (general category L).
bool IsLetter(char32_t c);
// Whether marks after the character belong to it: not a control and not a line or paragraph
// separator, after which a mark stands alone.
bool TakesMarks(char32_t c);

// The end of the cluster that starts at `from` (< text.size()): past the marks that follow a
// character that takes them.
size_t ClusterEnd(std::u32string_view text, size_t from);

// The character's canonical decomposition, one step (U+01D8 gives U+00FC U+0301); empty when
// it has none.
std::u32string DecomposeOnce(char32_t c);

// What a character set that holds only some characters makes of a cluster: the cluster
// composed when the set holds that one character; else, for a letter whose marks only accent
// it, the letter with fewer accents, one canonical step at a time, that the set holds; else
// nothing, and the cluster is one '?'.
struct StandIn {
    enum Kind {
        kSame,     // the cluster itself, or its composition (nothing lost)
        kSimilar,  // a canonical equivalent of a single character, or one without its variation selector
        kFewerAccents,
        kNone,
    };
    char32_t ch = '?';
    Kind kind = kNone;
};
// holds(c): whether the set holds c (a set may also hold it by another reading).
StandIn StandInFor(std::u32string_view cluster, const std::function<bool(char32_t)>& holds);

}  // namespace text_clusters
