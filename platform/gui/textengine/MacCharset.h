// Bytes of the 8-bit character sets of styled text and the Unicode characters that show them.
#pragma once

#include <cstdint>

namespace textengine {

enum class Charset : uint8_t {
    MacRoman,  // every font but the two below
    Symbol,    // the Symbol font
    Special,   // the system's own special-character fonts: private-use characters U+F000 + byte
};

// The text document's characters for the three controls that have a meaning in the text.
constexpr char16_t kParagraphSeparator = 0x2029;  // byte 13
constexpr char16_t kLineSeparator = 0x2028;       // byte 10

// Each mapping is one to one, so a byte read back from its character is the byte written.
char16_t ByteToUnicode(Charset set, uint8_t byte);

// The byte of a character in a character set; false when the set cannot show the character.
bool UnicodeToByte(Charset set, char16_t ch, uint8_t& byte);

// Where a character of any set goes in 8-bit styled text: into the run's own set, else (unless
// the run is Special) into a Symbol run, which holds Greek letters and math signs. An accented
// letter that neither holds keeps its base letter; anything else becomes '?'.
struct PlacedChar {
    enum Kind : uint8_t { kSame, kBaseLetter, kReplaced };
    uint8_t byte = '?';
    bool symbol = false;  // the byte is in the Symbol set
    Kind kind = kReplaced;
};
PlacedChar PlaceCharacter(Charset runSet, char32_t ch);

}  // namespace textengine
