// The character sets of styled text read from the program's code-page tables, so that what the
// editor shows and places is what every reader of the stored bytes reads: Mac OS Roman ("macstd")
// and the Symbol font ("symbol"), each byte by its preferred reading. Bytes without a character
// in them, and every byte of the Special fonts, become the private character U+F000 + byte.
#include "platform/gui/textengine/MacCharset.h"

#include "common/core/q_codepage.h"

#include <QChar>
#include <algorithm>
#include <array>
#include <utility>

namespace textengine {
namespace {

const char* TableName(Charset set) { return set == Charset::Symbol ? "symbol" : "macstd"; }

struct Table {
    std::array<char16_t, 256> chars{};
    std::array<std::pair<char16_t, uint8_t>, 256> reverse{};  // sorted by character
};

Table MakeTable(Charset set)
{
    Table t;
    for (int b = 0; b < 256; ++b) {
        char16_t ch = char16_t(0xF000 + b);
        // Controls are the same in every set; 10 and 13 become the document's own separators,
        // because the text document would turn '\n' and '\r' into paragraph breaks.
        if (b == 13)
            ch = kParagraphSeparator;
        else if (b == 10)
            ch = kLineSeparator;
        else if (b < 0x20)
            ch = char16_t(b);
        else if (set == Charset::MacRoman && b == 0xF0)
            ch = 0xF8FF;  // Apple's logo, which the table leaves out
        else if (set != Charset::Special)
            if (const uint32_t u = q_lib2::named_table_char_to_unicode(TableName(set), uint8_t(b)); u && u <= 0xFFFF)
                ch = char16_t(u);
        t.chars[size_t(b)] = ch;
        t.reverse[size_t(b)] = {ch, uint8_t(b)};
    }
    std::sort(t.reverse.begin(), t.reverse.end());
    return t;
}

const Table& TableOf(Charset set)
{
    static const Table tables[3] = {MakeTable(Charset::MacRoman), MakeTable(Charset::Symbol),
                                    MakeTable(Charset::Special)};
    return tables[int(set)];
}

// A character in one set: its own byte there, else (not for Special) a byte of which it is
// another reading.
bool PlaceIn(Charset set, char32_t c, PlacedChar& placed)
{
    if (c > 0xFFFF)
        return false;
    placed.set = set;
    if (UnicodeToByte(set, char16_t(c), placed.byte)) {
        placed.kind = PlacedChar::kSame;
        return true;
    }
    bool exact = false;
    if (set != Charset::Special && q_lib2::named_table_unicode_to_char(TableName(set), c, placed.byte, exact)) {
        placed.kind = PlacedChar::kSimilar;
        return true;
    }
    return false;
}

// The text font, then the Symbol font: the same order for every run.
bool Place(Charset runSet, char32_t c, PlacedChar& placed)
{
    if (c <= 0xFFFF && UnicodeToByte(Charset::MacRoman, char16_t(c), placed.byte)) {
        placed.set = Charset::MacRoman;
        placed.kind = PlacedChar::kSame;
        return true;
    }
    if (runSet == Charset::Special && PlaceIn(Charset::Special, c, placed))
        return true;
    if (c <= 0xFFFF && UnicodeToByte(Charset::Symbol, char16_t(c), placed.byte)) {
        placed.set = Charset::Symbol;
        placed.kind = PlacedChar::kSame;
        return true;
    }
    return PlaceIn(Charset::MacRoman, c, placed) || PlaceIn(Charset::Symbol, c, placed);
}

// A canonical decomposition that is a letter followed by accents: combining marks other than the
// overlays that negate or strike what they stand on.
bool LetterWithMarks(const QString& parts)
{
    if (parts.size() < 2 || parts.at(0).isSurrogate() || !parts.at(0).isLetter())
        return false;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QChar mark = parts.at(i);
        if (mark.isSurrogate() || !mark.isMark() || mark.unicode() == 0x0338 || mark.unicode() == 0x20D2)
            return false;
    }
    return true;
}

}  // namespace

char16_t ByteToUnicode(Charset set, uint8_t byte) { return TableOf(set).chars[byte]; }

bool UnicodeToByte(Charset set, char16_t ch, uint8_t& byte)
{
    if (ch == u'\r' || ch == u'\n') {  // typed or pasted line ends count as paragraph breaks
        byte = 13;
        return true;
    }
    const auto& reverse = TableOf(set).reverse;
    auto it = std::lower_bound(reverse.begin(), reverse.end(), std::pair<char16_t, uint8_t>(ch, 0));
    if (it == reverse.end() || it->first != ch)
        return false;
    byte = it->second;
    return true;
}

PlacedChar PlaceCharacter(Charset runSet, char32_t ch)
{
    PlacedChar placed;
    // A line separator ends a line in every program that writes one; the styled text's line
    // end that survives saving is the paragraph end.
    if (ch == kLineSeparator || ch == kParagraphSeparator) {
        placed.byte = 13;
        placed.kind = PlacedChar::kSame;
        return placed;
    }
    if (Place(runSet, ch, placed))
        return placed;
    // A letter with two accents decomposes in steps (U+0390 into U+03CA, then into U+03B9). Only
    // a letter sheds its marks: a sign with the negation stroke (U+226E into '<' and U+0338) or any
    // other decomposition would come back as a sign of another meaning, so it becomes '?'.
    // A single-character decomposition (U+212B ANGSTROM SIGN, U+037E) is the same character.
    bool accentsOff = false;
    for (char32_t letter = ch; QChar::decompositionTag(letter) == QChar::Canonical;) {
        const QString parts = QChar::decomposition(letter);
        const bool same = parts.size() == 1 && !parts.at(0).isSurrogate();
        if (!same && !LetterWithMarks(parts))
            break;
        accentsOff |= !same;
        letter = parts.at(0).unicode();
        if (Place(runSet, letter, placed)) {
            placed.kind = accentsOff ? PlacedChar::kBaseLetter : PlacedChar::kSimilar;
            return placed;
        }
    }
    return PlacedChar{};
}

QString PlacedText(const QString& text, bool* changed)
{
    QString out;
    out.reserve(text.size());
    bool any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t ch = text[i].unicode();
        if (ch == u'\r' || ch == u'\n' || ch == u'\t') {
            out += QChar(char16_t(ch));
            continue;
        }
        if (QChar::isHighSurrogate(ch) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ch = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        const PlacedChar placed = PlaceCharacter(Charset::MacRoman, ch);
        const char16_t back = placed.byte == 13 ? char16_t(u'\n') : ByteToUnicode(placed.set, placed.byte);
        any |= placed.kind != PlacedChar::kSame;
        out += QChar(back);
    }
    if (changed)
        *changed = any;
    return out;
}

}  // namespace textengine
