// Styles of styled text as the tags address them: character and paragraph values in their own
// forms (Fixed points, 16-bit colour components, four-character codes), and the set of tags a
// call reads or changes.
#pragma once

#include "platform/base/FourCharCode.h"
#include "platform/base/MacTypes.h"

#include <QMetaType>

#include <array>
#include <cstdint>

class QTextCharFormat;
class QTextBlockFormat;
class QColor;

namespace textengine {

typedef SInt32 Fixed;  // 16.16 points
typedef unsigned long ItemCount;
constexpr Fixed FixedFromInt(int v) { return Fixed(v * 65536); }

struct RGB16 {
    UInt16 red = 0, green = 0, blue = 0;
    bool operator==(const RGB16&) const = default;
};

constexpr int kMaxTabStops = 19;

// User properties of the text document's formats (QTextFormat::UserProperty + n).
enum : int {
    kCharStyleProperty = 0x100001,   // CharStyle of a character; ParaStyle of a paragraph
    kObjectProperty = 0x100002,      // ObjectRef of an object character
    kFakeTabByteProperty = 0x100003, // the byte a fake tab stands for
};
constexpr int kObjectFormatType = 0x1001;  // QTextFormat::UserObject + 1

// The value of the 'tabs' tag: left tab stops in points from the left edge of the text.
struct TabStops {
    SInt16 count = 0;
    Fixed stops[kMaxTabStops] = {};
    bool operator==(const TabStops& o) const;
};

// Character tags.
constexpr OSType kTagFont = MakeOSType("font");
constexpr OSType kTagFamily = MakeOSType("ffnt");
constexpr OSType kTagSize = MakeOSType("ptsz");
constexpr OSType kTagShift = MakeOSType("xshf");
constexpr OSType kTagColor = MakeOSType("colr");
constexpr OSType kTagBackColor = MakeOSType("pbcl");
constexpr OSType kTagTransferMode = MakeOSType("pptm");
constexpr OSType kTagBold = MakeOSType("bold");
constexpr OSType kTagItalic = MakeOSType("ital");
constexpr OSType kTagStrike = MakeOSType("strk");
constexpr OSType kTagOutline = MakeOSType("outl");
constexpr OSType kTagShadow = MakeOSType("shad");
constexpr OSType kTagCondense = MakeOSType("cond");
constexpr OSType kTagExtend = MakeOSType("pexp");
constexpr OSType kTagUnderline = MakeOSType("STMU");
constexpr OSType kTagDoubleUnderline = MakeOSType("STDU");
constexpr OSType kTagSuperscript = MakeOSType("spsc");
constexpr OSType kTagSubscript = MakeOSType("sbsc");
constexpr OSType kTagFakeTab = MakeOSType("STTB");
// Paragraph tags.
constexpr OSType kTagAlignment = MakeOSType("pjst");
constexpr OSType kTagLeftIndent = MakeOSType("lein");
constexpr OSType kTagRightIndent = MakeOSType("riin");
constexpr OSType kTagFirstIndent = MakeOSType("fidt");
constexpr OSType kTagSpaceBefore = MakeOSType("spbe");
constexpr OSType kTagSpaceAfter = MakeOSType("spaf");
constexpr OSType kTagLineSpacing = MakeOSType("ledg");
constexpr OSType kTagBorder = MakeOSType("BBRD");
constexpr OSType kTagTabs = MakeOSType("tabs");

// Alignment and border values.
constexpr OSType kAlignLeft = MakeOSType("left");
constexpr OSType kAlignCenter = MakeOSType("cent");
constexpr OSType kAlignRight = MakeOSType("rght");
constexpr OSType kAlignFull = MakeOSType("full");
constexpr OSType kAlignDefault = MakeOSType("deft");
constexpr OSType kBorderNone = MakeOSType("NONE");
constexpr OSType kBorderSolid = MakeOSType("SLDL");
constexpr OSType kBorderThick = MakeOSType("THKL");
constexpr OSType kBorderDotted = MakeOSType("DTDL");

// 'pptm' 0 draws the run on its background colour; the default draws no background.
constexpr SInt16 kTransferHighlight = 0;
constexpr SInt16 kTransferDefault = 1;

struct CharStyle {
    SInt16 font = 20;  // Times
    Fixed size = FixedFromInt(12);
    Fixed shift = 0;
    RGB16 color{};
    RGB16 backColor{0xFFFF, 0xFFFF, 0xFFFF};
    SInt16 transferMode = kTransferDefault;
    UInt8 bold = 0, italic = 0, strike = 0, outline = 0, shadow = 0, condense = 0, extend = 0;
    UInt8 underline = 0, doubleUnderline = 0, superscript = 0, subscript = 0, fakeTab = 0;
    bool operator==(const CharStyle&) const = default;

    // The points the run's baseline is raised by (negative: lowered), and its drawn size.
    double RaiseInPoints() const;
    double DrawnSizeInPoints() const;
};

struct ParaStyle {
    OSType alignment = kAlignDefault;
    Fixed leftIndent = 0, rightIndent = 0, firstIndent = 0;
    Fixed spaceBefore = 0, spaceAfter = 0;
    Fixed lineSpacing = 0;  // a fraction of single spacing added to it
    OSType border = kBorderNone;
    TabStops tabs;
    bool operator==(const ParaStyle&) const = default;
};

struct TextAttributes {
    CharStyle chars;
    ParaStyle para;
};

// The tags of one call, as a mask.
class TagSet {
public:
    TagSet() = default;
    TagSet(std::initializer_list<OSType> tags);
    // False for a tag the engine does not know.
    bool Add(OSType tag);
    bool Has(OSType tag) const;
    bool Empty() const { return mMask == 0; }
    bool HasCharTags() const;
    bool HasParaTags() const;
    // Tags that change which character a byte shows: the font and the fake tab.
    bool ChangesEncoding() const { return Has(kTagFont) || Has(kTagFamily) || Has(kTagFakeTab); }

    static bool IsKnown(OSType tag);
    static bool IsParaTag(OSType tag);
    // The size of a tag's value, 0 for an unknown tag.
    static ByteCount ValueSize(OSType tag);

private:
    uint64_t mMask = 0;
};

// Copies the tags of `tags` from `from` into `into`.
void ApplyTags(const TagSet& tags, const TextAttributes& from, TextAttributes& into);

// A tag's value as bytes (native byte order, the size of ValueSize): -50 for an unknown tag or a
// size that differs.
OSErr GetTagValue(const TextAttributes& attrs, OSType tag, void* value, ByteCount size);
OSErr SetTagValue(TextAttributes& attrs, OSType tag, const void* value, ByteCount size);

// Qt formats carrying a style: the exact values as a user property, and the Qt properties that
// draw them (a highlight's background excepted: TextLayout draws it).
QTextCharFormat MakeCharFormat(const CharStyle& style);
CharStyle CharStyleOf(const QTextCharFormat& format);
void SetParaStyle(QTextBlockFormat& format, const ParaStyle& style);
ParaStyle ParaStyleOf(const QTextBlockFormat& format);

QColor ToQColor(const RGB16& c);

// The Qt point size that lays a font out at `points` units when no paint device is set.
double QtPointSize(double points);

}  // namespace textengine

Q_DECLARE_METATYPE(textengine::CharStyle)
Q_DECLARE_METATYPE(textengine::ParaStyle)
