/*
 * Keeps character and paragraph styles as tags address them and moves values between them by raw
 * bytes: kTags gives each tag its bit in a TagSet mask, the size of its value and whether it is a
 * paragraph tag, and ValueAddress gives where that value lives in a TextAttributes. ApplyTags,
 * GetTagValue and SetTagValue all memcpy the table's size to or from that address, so each size
 * must equal its field's size. The rest turns a CharStyle into a Qt character format, with the
 * full style kept as a user property so CharStyleOf and ParaStyleOf return the exact values even
 * where Qt's font cannot express them.
 */
#include "platform/gui/textengine/TextAttributes.h"

#include "platform/base/MacErrors.h"
#include "platform/gui/textengine/FontRegistry.h"

#include <QFontMetricsF>
#include <QPen>
#include <QTextCharFormat>
#include <QTextFormat>

#include <cstring>

// Qt's default vertical logical DPI, exported from Qt GUI; QtPointSize uses it to convert points
// to the size Qt expects.
extern Q_GUI_EXPORT int qt_defaultDpiY();

namespace textengine {
namespace {

// A character format and a block format are different objects, so one property number can hold a
// CharStyle in one and a ParaStyle in the other.
constexpr int kParaStyleProperty = kCharStyleProperty;
// These asserts tie the header's literal property and object-type numbers to Qt's own enumeration
// values.
static_assert(kCharStyleProperty == QTextFormat::UserProperty + 1);
static_assert(kObjectFormatType == QTextFormat::UserObject + 1);

struct TagInfo {
    OSType tag;
    ByteCount size;
    bool para;
};

// A tag's position in this table is its bit in TagSet's 64-bit mask; the 28 entries fit. Sizes
// match the fields: 2 for SInt16, 4 for Fixed and OSType values, 6 for an RGB16, 1 for the UInt8
// flags.
constexpr TagInfo kTags[] = {
    {kTagFont, 2, false},       {kTagFamily, 2, false},         {kTagSize, 4, false},
    {kTagShift, 4, false},      {kTagColor, 6, false},          {kTagBackColor, 6, false},
    {kTagTransferMode, 2, false}, {kTagBold, 1, false},         {kTagItalic, 1, false},
    {kTagStrike, 1, false},     {kTagOutline, 1, false},        {kTagShadow, 1, false},
    {kTagCondense, 1, false},   {kTagExtend, 1, false},         {kTagUnderline, 1, false},
    {kTagDoubleUnderline, 1, false}, {kTagSuperscript, 1, false}, {kTagSubscript, 1, false},
    {kTagFakeTab, 1, false},    {kTagAlignment, 4, true},       {kTagLeftIndent, 4, true},
    {kTagRightIndent, 4, true}, {kTagFirstIndent, 4, true},     {kTagSpaceBefore, 4, true},
    {kTagSpaceAfter, 4, true},  {kTagLineSpacing, 4, true},     {kTagBorder, 4, true},
    {kTagTabs, sizeof(TabStops), true},
};

// A linear search of the 28 entries; -1 marks an unknown tag, which every caller checks before
// using the index.
int IndexOf(OSType tag)
{
    for (int i = 0; i < int(std::size(kTags)); ++i)
        if (kTags[i].tag == tag)
            return i;
    return -1;
}

// The address of a tag's value inside the attributes.
void* ValueAddress(TextAttributes& a, OSType tag)
{
    CharStyle& c = a.chars;
    ParaStyle& p = a.para;
    switch (tag) {
    case kTagFont:
    // Both font tags address the same field, so setting either one sets the font read by both.
    case kTagFamily: return &c.font;
    case kTagSize: return &c.size;
    case kTagShift: return &c.shift;
    case kTagColor: return &c.color;
    case kTagBackColor: return &c.backColor;
    case kTagTransferMode: return &c.transferMode;
    case kTagBold: return &c.bold;
    case kTagItalic: return &c.italic;
    case kTagStrike: return &c.strike;
    case kTagOutline: return &c.outline;
    case kTagShadow: return &c.shadow;
    case kTagCondense: return &c.condense;
    case kTagExtend: return &c.extend;
    case kTagUnderline: return &c.underline;
    case kTagDoubleUnderline: return &c.doubleUnderline;
    case kTagSuperscript: return &c.superscript;
    case kTagSubscript: return &c.subscript;
    case kTagFakeTab: return &c.fakeTab;
    case kTagAlignment: return &p.alignment;
    case kTagLeftIndent: return &p.leftIndent;
    case kTagRightIndent: return &p.rightIndent;
    case kTagFirstIndent: return &p.firstIndent;
    case kTagSpaceBefore: return &p.spaceBefore;
    case kTagSpaceAfter: return &p.spaceAfter;
    case kTagLineSpacing: return &p.lineSpacing;
    case kTagBorder: return &p.border;
    case kTagTabs: return &p.tabs;
    default: return nullptr;
    }
}

}  // namespace

QColor ToQColor(const RGB16& c)
{
    // Each 16-bit component keeps its high byte: 0xFFFF becomes 255 and 0x8000 becomes 128.
    return QColor(c.red >> 8, c.green >> 8, c.blue >> 8);
}

bool TabStops::operator==(const TabStops& o) const
{
    if (count != o.count)
        return false;
    // Only the used stops are compared, capped at 19, so leftover values beyond count do not make
    // two tab sets differ.
    for (int i = 0; i < count && i < kMaxTabStops; ++i)
        if (stops[i] != o.stops[i])
            return false;
    return true;
}

double CharStyle::DrawnSizeInPoints() const
{
    // Fixed is 16.16, so 0x000C0000 is 12 points; superscript and subscript draw at three
    // quarters, 12 becoming 9.
    double pt = size / 65536.0;
    return (superscript || subscript) ? pt * 0.75 : pt;
}

double CharStyle::RaiseInPoints() const
{
    double pt = size / 65536.0;
    double raise = shift / 65536.0;
    // A superscript rises by a third of the full size and a subscript sinks by a quarter: at 12
    // points +4 and −3, and with both set +1, all added to the explicit shift.
    if (superscript)
        raise += pt / 3;
    if (subscript)
        raise -= pt / 4;
    return raise;
}

TagSet::TagSet(std::initializer_list<OSType> tags)
{
    for (OSType t : tags)
        Add(t);
}

bool TagSet::Add(OSType tag)
{
    int i = IndexOf(tag);
    if (i < 0)
        return false;
    // IndexOf returns at most 27 here, so the shift stays inside the 64-bit mask.
    mMask |= uint64_t(1) << i;
    return true;
}

bool TagSet::Has(OSType tag) const
{
    int i = IndexOf(tag);
    return i >= 0 && (mMask >> i) & 1;
}

bool TagSet::HasCharTags() const
{
    for (int i = 0; i < int(std::size(kTags)); ++i)
        if (!kTags[i].para && ((mMask >> i) & 1))
            return true;
    return false;
}

bool TagSet::HasParaTags() const
{
    for (int i = 0; i < int(std::size(kTags)); ++i)
        if (kTags[i].para && ((mMask >> i) & 1))
            return true;
    return false;
}

bool TagSet::IsKnown(OSType tag) { return IndexOf(tag) >= 0; }

bool TagSet::IsParaTag(OSType tag)
{
    int i = IndexOf(tag);
    return i >= 0 && kTags[i].para;
}

ByteCount TagSet::ValueSize(OSType tag)
{
    int i = IndexOf(tag);
    return i < 0 ? 0 : kTags[i].size;
}

void ApplyTags(const TagSet& tags, const TextAttributes& from, TextAttributes& into)
{
    // Tags outside the set leave `into` as it was; the const_cast only lets ValueAddress serve the
    // read side, and `from` is only read.
    for (const TagInfo& info : kTags)
        if (tags.Has(info.tag))
            std::memcpy(ValueAddress(into, info.tag), ValueAddress(const_cast<TextAttributes&>(from), info.tag),
                        info.size);
    // At most 19 stops are used.
    if (into.para.tabs.count > kMaxTabStops)
        into.para.tabs.count = kMaxTabStops;
    // A count below zero becomes 0, so loops over the stops see 0 to 19 entries.
    if (into.para.tabs.count < 0)
        into.para.tabs.count = 0;
}

OSErr GetTagValue(const TextAttributes& attrs, OSType tag, void* value, ByteCount size)
{
    ByteCount want = TagSet::ValueSize(tag);
    // The caller's size must equal the tag's exactly, and a null pointer is refused, before any
    // byte is copied.
    if (want == 0 || size != want || !value)
        return paramErr;
    std::memcpy(value, ValueAddress(const_cast<TextAttributes&>(attrs), tag), want);
    return noErr;
}

OSErr SetTagValue(TextAttributes& attrs, OSType tag, const void* value, ByteCount size)
{
    ByteCount want = TagSet::ValueSize(tag);
    if (want == 0 || size != want || !value)
        return paramErr;
    std::memcpy(ValueAddress(attrs, tag), value, want);
    TabStops& tabs = attrs.para.tabs;
    if (tabs.count > kMaxTabStops)
        tabs.count = kMaxTabStops;
    if (tabs.count < 0)
        tabs.count = 0;
    return noErr;
}

double QtPointSize(double points)
{
    // At 96 dpi, 12 points become 9 Qt points, which Qt lays out as 9 × 96 / 72 = 12 pixels: one
    // pixel per point when no paint device sets the scale.
    return points * 72.0 / qt_defaultDpiY();
}

QTextCharFormat MakeCharFormat(const CharStyle& style)
{
    QTextCharFormat f;
    // The whole style rides along as a property; CharStyleOf reads it back unchanged even though
    // the Qt font below keeps only part of it.
    f.setProperty(kCharStyleProperty, QVariant::fromValue(style));
    QFont font(FontRegistry::Instance().RenderingFamily(style.font));
    // A size of zero or less is drawn at 1 point so Qt never gets a point size it would reject.
    font.setPointSizeF(QtPointSize(std::max(style.DrawnSizeInPoints(), 1.0)));
    font.setBold(style.bold != 0);
    font.setItalic(style.italic != 0);
    font.setUnderline(style.underline != 0);
    font.setStrikeOut(style.strike != 0);
    // Kerning, shaping and hinting are turned off, so glyph advances do not depend on neighbouring
    // glyphs or on hinting.
    font.setKerning(false);
    font.setStyleStrategy(QFont::PreferNoShaping);
    font.setHintingPreference(QFont::PreferNoHinting);
    if (style.condense || style.extend) {
        // Condensed wins when both are set.
        font.setLetterSpacing(QFont::AbsoluteSpacing, style.condense ? -1.0 : 1.0);
    }
    f.setFont(font, QTextCharFormat::FontPropertiesAll);
    if (style.outline) {
        // Outline text is drawn as a 0.5-wide stroke in the text colour with no fill, leaving the
        // glyphs hollow.
        f.setTextOutline(QPen(ToQColor(style.color), 0.5));
        f.setForeground(Qt::NoBrush);
    } else {
        f.setForeground(ToQColor(style.color));
    }
    // No Qt background: Qt paints it over its own line box, which can reach into the line above;
    // the layout paints highlights within its own lines.
    double raise = style.RaiseInPoints();
    if (raise != 0) {
        // Qt raises a run by a percentage of its font's height.
        QFontMetricsF m(font);
        double height = m.ascent() + m.descent();
        // With a zero height there is nothing to take a percentage of, and the run is drawn on the
        // baseline.
        if (height > 0) {
            f.setVerticalAlignment(QTextCharFormat::AlignBaseline);
            // Qt's offset is a percentage of the font's height: a 4-point raise in a font with
            // ascent plus descent of 12 becomes 33.3.
            f.setBaselineOffset(raise * 100.0 / height);
        }
    }
    return f;
}

CharStyle CharStyleOf(const QTextCharFormat& format)
{
    QVariant v = format.property(kCharStyleProperty);
    // A format without the property, or holding another type, reads as the default style (font 20,
    // 12 points, black).
    return v.metaType() == QMetaType::fromType<CharStyle>() ? v.value<CharStyle>() : CharStyle{};
}

void SetParaStyle(QTextBlockFormat& format, const ParaStyle& style)
{
    format.setProperty(kParaStyleProperty, QVariant::fromValue(style));
}

ParaStyle ParaStyleOf(const QTextBlockFormat& format)
{
    QVariant v = format.property(kParaStyleProperty);
    // As for characters, a paragraph without the property reads as the default paragraph style.
    return v.metaType() == QMetaType::fromType<ParaStyle>() ? v.value<ParaStyle>() : ParaStyle{};
}

}  // namespace textengine
