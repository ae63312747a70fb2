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

}  // namespace textengine
