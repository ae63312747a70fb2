// The character sets of styled text read from the program's code-page tables, so that what the
// editor shows and places is what every reader of the stored bytes reads: Mac OS Roman ("macstd")
// and the Symbol font ("symbol"), each byte by its preferred reading. Bytes without a character
// in them, and every byte of the Special fonts, become the private character U+F000 + byte.
#include "platform/gui/textengine/MacCharset.h"

#include "common/core/q_codepage.h"
#include "common/files/TextClusters.h"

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

PlacedChar PlaceCharacter(Charset runSet, char32_t ch) { return PlaceCluster(runSet, std::u32string_view(&ch, 1)); }

PlacedChar PlaceCluster(Charset runSet, std::u32string_view cluster)
{
    if (cluster.empty())
        return PlacedChar{};
    // A line separator ends a line in every program that writes one; the styled text's line
    // end that survives saving is the paragraph end.
    if (cluster.size() == 1 && (cluster[0] == kLineSeparator || cluster[0] == kParagraphSeparator))
        return PlacedChar{13, Charset::MacRoman, PlacedChar::kSame};
    // Each character is looked up once: a character no set holds as it is costs a search of the
    // code-page tables, and the stand-in asks again for the character it settles on. (One
    // capture, so that the stand-in's function object needs no memory of its own.)
    struct Asked {
        Charset runSet;
        char32_t c = 0;
        bool any = false, held = false;
        PlacedChar placed;
    } last{runSet, 0, false, false, PlacedChar{}};
    auto holds = [&last](char32_t c) {
        if (!last.any || c != last.c) {
            last.c = c;
            last.any = true;
            last.placed = PlacedChar{};
            last.held = Place(last.runSet, c, last.placed);
        }
        return last.held;
    };
    if (cluster.size() == 1 && holds(cluster[0]))
        return last.placed;
    // The cluster composed, else (a letter with accents only) the letter with fewer accents, else '?'.
    const text_clusters::StandIn standIn = text_clusters::StandInFor(cluster, holds);
    if (standIn.kind == text_clusters::StandIn::kNone || !holds(standIn.ch))
        return PlacedChar{};
    PlacedChar placed = last.placed;
    if (standIn.kind == text_clusters::StandIn::kSimilar)
        placed.kind = PlacedChar::kSimilar;
    else if (standIn.kind == text_clusters::StandIn::kFewerAccents)
        placed.kind = PlacedChar::kBaseLetter;
    return placed;
}

QString PlacedText(const QString& text, bool* changed)
{
    QString out;
    out.reserve(text.size());
    bool any = false;
    const QList<uint> codes = text.toUcs4();
    const std::u32string text32(codes.begin(), codes.end());
    for (size_t i = 0; i < text32.size();) {
        const char32_t ch = text32[i];
        if (ch == u'\r' || ch == u'\n' || ch == u'\t') {
            out += QChar(char16_t(ch));
            ++i;
            continue;
        }
        const size_t end = text_clusters::ClusterEnd(text32, i);
        const PlacedChar placed = PlaceCluster(Charset::MacRoman, std::u32string_view(text32).substr(i, end - i));
        i = end;
        const char16_t back = placed.byte == 13 ? char16_t(u'\n') : ByteToUnicode(placed.set, placed.byte);
        any |= placed.kind != PlacedChar::kSame;
        out += QChar(back);
    }
    if (changed)
        *changed = any;
    return out;
}

}  // namespace textengine
