// Bytes of the 8-bit character sets of styled text and the Unicode characters that show them.
#pragma once

#include <QString>

#include <cstdint>
#include <string_view>

namespace textengine {

enum class Charset : uint8_t {
    MacRoman,  // every font but the two below
    Symbol,    // the Symbol font
    Special,   // the system's own special-character fonts: private-use characters U+F000 + byte
};

// The text document's characters for the three controls that have a meaning in the text.
constexpr char16_t kParagraphSeparator = 0x2029;  // byte 13
constexpr char16_t kLineSeparator = 0x2028;       // byte 10

// Each mapping is one to one, so a byte read back from its character is the byte written. Mac
// Roman and Symbol are the program's code-page tables (their preferred readings); a byte those
// leave without a character shows as the private-use character U+F000 + byte.
char16_t ByteToUnicode(Charset set, uint8_t byte);

// The byte of a character in a character set; false when the set cannot show the character.
bool UnicodeToByte(Charset set, char16_t ch, uint8_t& byte);

// Where a typed, pasted or read character goes in 8-bit styled text, by what it is and not by
// the style around it: into the text font (Mac Roman), else into a Symbol run (Greek letters and
// math signs: every character the Symbol table holds); a private-use character of a Special run
// stays in that run. A line or paragraph separator is a paragraph end (byte 13). A character
// with combining marks after it is placed as one, composed canonically ("=" and U+0338 are
// "≠"). An accented letter that no set holds keeps its base letter (or the most of its accents
// a set holds); anything else, a sign with a stroke through it included, becomes one '?'.
struct PlacedChar {
    enum Kind : uint8_t {
        kSame,        // the character as it is
        kSimilar,     // another reading of the byte (U+2126 OHM SIGN as the Greek Omega)
        kBaseLetter,  // the letter without its accents
        kReplaced,    // '?'
    };
    uint8_t byte = '?';
    Charset set = Charset::MacRoman;
    Kind kind = kReplaced;
    bool Symbol() const { return set == Charset::Symbol; }
};
PlacedChar PlaceCharacter(Charset runSet, char32_t ch);
// A character and the combining marks after it.
PlacedChar PlaceCluster(Charset runSet, std::u32string_view cluster);

// Text as styled text keeps it: every character with its combining marks placed as
// PlaceCluster says and read back (line ends stay as they are). `changed` is set when a character came back
// different (a composition loses nothing and does not count).
QString PlacedText(const QString& text, bool* changed = nullptr);

}  // namespace textengine
