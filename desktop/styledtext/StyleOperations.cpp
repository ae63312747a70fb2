// The style operations of the styled-text view: reading and applying the style state of the
// selection, and the single attributes behind the Style, Font and Size menus.
#include "desktop/styledtext/CWasteView.h"

#include "platform/gui/textengine/FontRegistry.h"

#include <algorithm>
#include <cstring>

using namespace textengine;

namespace {

// Written instead of a font name when the range holds more than one font; ApplyStyleState then
// leaves fonts unchanged.
constexpr char kMixedFont[] = "MIXED_FONT";

// The seven flags of the style state, in the order they are read and applied.
constexpr OSType kFlagTags[] = {kTagBold, kTagItalic, kTagUnderline, kTagDoubleUnderline,
                                kTagStrike, kTagSuperscript, kTagSubscript};

// One source shared by every view, held in a function-local static; it is empty until
// SetEditorFontSource is called.
std::function<std::pair<std::string, SInt32>()>& EditorFontSource()
{
    static std::function<std::pair<std::string, SInt32>()> source;
    return source;
}

// Writes a length-prefixed string and cuts text past 255 bytes.
void ToPascal(const std::string& text, Str255 out)
{
    const size_t n = std::min<size_t>(text.size(), 255);
    out[0] = UInt8(n);
    std::memcpy(out + 1, text.data(), n);
}

// The first byte is the length; a null string reads as empty.
std::string FromPascal(ConstStr255Param text) { return text ? std::string(text + 1, text + 1 + text[0]) : ""; }

RGBColor ToRGB(const RGB16& c) { return {c.red, c.green, c.blue}; }

// Maps an index into kFlagTags to the matching field, so the two lists must keep the same order.
SInt16* FlagField(StyleState& s, size_t i)
{
    SInt16* fields[] = {&s.bold, &s.italic, &s.underline, &s.doubleUnderline,
                        &s.strikethrough, &s.superscript, &s.subscript};
    return fields[i];
}

}  // namespace

void CWasteView::SetEditorFontSource(std::function<std::pair<std::string, SInt32>()> source)
{
    EditorFontSource() = std::move(source);
}

// Without a source, the editor font is Times at 12 points.
std::pair<std::string, SInt32> CWasteView::EditorFont()
{
    if (EditorFontSource())
        return EditorFontSource()();
    return {"Times", 12};
}

// Only -1 is replaced with the selection's bound; any other value is kept unchecked.
void CWasteView::Normalize(SInt32& start, SInt32& end) const
{
    SInt32 selStart, selEnd;
    mWasteRef->GetSelection(selStart, selEnd);
    if (start == -1)
        start = selStart;
    if (end == -1)
        end = selEnd;
}

// Asks whether the flag is set to 1 anywhere in the selection and whether it is set over all of
// it.
bool CWasteView::MatchFlag(OSType tag, bool& continuous) const
{
    const UInt8 one = 1;
    bool present = false;
    continuous = false;
    mWasteRef->MatchAttributes(kSelectionBound, kSelectionBound, tag, &one, 1, present, continuous);
    return present;
}

// Answers 0 when no character has the flag, 1 when all do and 2 when only some do.
SInt16 CWasteView::ReadFlag(OSType tag) const
{
    bool continuous = false;
    const bool present = MatchFlag(tag, continuous);
    return present ? (continuous ? 1 : 2) : 0;
}

void CWasteView::GetStyleState(StyleState& out) const
{
    for (size_t i = 0; i < std::size(kFlagTags); ++i)
        *FlagField(out, i) = ReadFlag(kFlagTags[i]);
    GetFontName(out.fontName, -1, -1);
    out.size = GetFontSize(-1, -1);
    SInt32 start, end;
    mWasteRef->GetSelection(start, end);
    // An empty selection reads the typing style instead of the text.
    const SInt32 at = start == end ? kTypingStyleOffset : start;
    // The background starts as white before it is read.
    RGB16 color, back{0xFFFF, 0xFFFF, 0xFFFF};
    mWasteRef->GetOneAttribute(at, kTagColor, &color, sizeof color);
    mWasteRef->GetOneAttribute(at, kTagBackColor, &back, sizeof back);
    out.foreColor = ToRGB(color);
    out.backColor = ToRGB(back);
    // A mixed alignment answers 0, so none of the three flags is set.
    const OSType align = GetAlignment();
    out.alignLeft = align == kAlignLeft;
    out.alignCenter = align == kAlignCenter;
    out.alignRight = align == kAlignRight;
}

// A range other than the selection is read at its own start, so that the printer's ranges
// answer for themselves.
void CWasteView::GetFontName(Str255 out, SInt32 start, SInt32 end) const
{
    Normalize(start, end);
    SInt16 font = 0;
    // Reads the font at the range's start, or from the typing style for an empty range.
    // MatchAttributes then checks that the whole range has that same font.
    mWasteRef->GetOneAttribute(start == end ? kTypingStyleOffset : start, kTagFont, &font, sizeof font);
    if (start != end) {
        bool present = false, continuous = false;
        mWasteRef->MatchAttributes(start, end, kTagFont, &font, sizeof font, present, continuous);
        if (!(present && continuous)) {
            ToPascal(kMixedFont, out);
            return;
        }
    }
    ToPascal(FontRegistry::Instance().NameOf(font), out);
}

SInt32 CWasteView::GetFontSize(SInt32 start, SInt32 end) const
{
    Normalize(start, end);
    Fixed size = 0;
    mWasteRef->GetOneAttribute(start == end ? kTypingStyleOffset : start, kTagSize, &size, sizeof size);
    if (start != end) {
        bool present = false, continuous = false;
        mWasteRef->MatchAttributes(start, end, kTagSize, &size, sizeof size, present, continuous);
        // A size that changes within the range answers -1.
        if (!(present && continuous))
            return -1;
    }
    // Whole points, truncated: 12.5 pt (819200) gives 12.
    return size / 65536;
}

OSType CWasteView::GetAlignment() const
{
    // Tries each value in turn until one covers the whole selection. Default is reported as left,
    // and 0 means no value covers it.
    for (OSType value : {kAlignLeft, kAlignCenter, kAlignRight, kAlignDefault}) {
        bool present = false, continuous = false;
        mWasteRef->MatchAttributes(kSelectionBound, kSelectionBound, kTagAlignment, &value, sizeof value, present,
                                   continuous);
        if (present && continuous)
            return value == kAlignDefault ? kAlignLeft : value;
    }
    return 0;
}

// True only when all of the selection is bold; SelectionHasBold is also true when only part of it
// is.
Boolean CWasteView::IsSelectionBold() const { return ReadFlag(kTagBold) == 1; }

Boolean CWasteView::SelectionHasBold() const { return ReadFlag(kTagBold) != 0; }

void CWasteView::SetFlag(OSType tag, SInt32 start, SInt32 end, UInt8 value)
{
    // The value goes in as one byte, the size that the flag attributes use.
    RunEdit([&] { ThrowIfOSErr_(mWasteRef->SetOneAttribute(start, end, tag, &value, 1)); });
}

void CWasteView::SetBold(SInt32 start, SInt32 end, Boolean on) { SetFlag(kTagBold, start, end, on ? 1 : 0); }

void CWasteView::SetItalic(SInt32 start, SInt32 end, Boolean on) { SetFlag(kTagItalic, start, end, on ? 1 : 0); }

void CWasteView::SetCondensed(SInt32 start, SInt32 end, Boolean on)
{
    SetFlag(kTagCondense, start, end, on ? 1 : 0);
}

// Clears the flag only when it covers the whole selection; an absent or partial flag is turned on
// everywhere.
void CWasteView::ToggleStyle(OSType tag)
{
    bool continuous = false;
    const bool present = MatchFlag(tag, continuous);
    SetFlag(tag, kSelectionBound, kSelectionBound, present && continuous ? 0 : 1);
}

void CWasteView::MakePlain()
{
    for (OSType tag : kFlagTags) {
        // A partly set attribute is first set over all of the selection, then cleared.
        for (int guard = 0; guard < 2 && ReadFlag(tag) != 0; ++guard)
            ToggleStyle(tag);
    }
}

void CWasteView::SetFont(SInt16 family, SInt32 start, SInt32 end)
{
    RunEdit([&] { ThrowIfOSErr_(mWasteRef->SetOneAttribute(start, end, kTagFamily, &family, sizeof family)); });
}

void CWasteView::SetFontByName(ConstStr255Param name, SInt32 start, SInt32 end)
{
    // Looks the name up in the font registry and applies the result as a family.
    SetFont(FontRegistry::Instance().NumberOf(FromPascal(name)), start, end);
}

void CWasteView::SetFontSize(SInt16 points, SInt32 start, SInt32 end)
{
    // Whole points become Fixed for the size attribute.
    const Fixed size = FixedFromInt(points);
    RunEdit([&] { ThrowIfOSErr_(mWasteRef->SetOneAttribute(start, end, kTagSize, &size, sizeof size)); });
}

void CWasteView::ReplaceUnknownFonts(SInt32 start, SInt32 end)
{
    Normalize(start, end);
    const auto [name, size] = EditorFont();
    const SInt16 family = FontRegistry::Instance().NumberOf(name);
    const SInt16 unknown = FontRegistry::kUnresolved;
    if (start != end) {
        bool present = false, continuous = false;
        mWasteRef->MatchAttributes(start, end, kTagFont, &unknown, sizeof unknown, present, continuous);
        // Returns at once when no character in the range has the unresolved font.
        if (!present)
            return;
        // Runs are collected first: setting a font merges and splits the runs being walked.
        std::vector<std::pair<SInt32, SInt32>> runs;
        for (SInt32 r = 0; r < mWasteRef->CountRuns(); ++r) {
            SInt32 rs, re;
            mWasteRef->GetRunRange(r, rs, re);
            SInt16 font = 0;
            mWasteRef->GetOneAttribute(rs, kTagFont, &font, sizeof font);
            // A run is taken when its start or its end lies within the range. The whole run then
            // gets the editor font and size, including any part outside the range.
            const bool touches = (rs >= start && rs <= end) || (re >= start && re <= end);
            if (font == unknown && touches)
                runs.emplace_back(rs, re);
        }
        for (const auto& [rs, re] : runs) {
            SetFont(family, rs, re);
            SetFontSize(SInt16(size), rs, re);
        }
    } else {
        // An empty selection changes only the typing style at the insertion point, and it does so
        // outside RunEdit.
        SInt16 font = 0;
        mWasteRef->GetOneAttribute(kTypingStyleOffset, kTagFont, &font, sizeof font);
        if (font != unknown)
            return;
        SInt32 selStart, selEnd;
        mWasteRef->GetSelection(selStart, selEnd);
        const Fixed fixedSize = FixedFromInt(size);
        mWasteRef->SetOneAttribute(selStart, selStart, kTagFamily, &family, sizeof family);
        mWasteRef->SetOneAttribute(selStart, selStart, kTagSize, &fixedSize, sizeof fixedSize);
    }
}

void CWasteView::SetBackgroundColor(const RGBColor* color, SInt32 start, SInt32 end)
{
    // A null colour changes nothing.
    if (color == nullptr)
        return;
    const RGB16 back{color->red, color->green, color->blue};
    const SInt16 mode = kTransferHighlight;
    // The colour is set together with highlight mode, which RTFWriter turns into \highlight. 6 and
    // 2 are the byte sizes of the three-channel colour and of the mode.
    const OSType tags[] = {kTagBackColor, kTagTransferMode};
    const void* values[] = {&back, &mode};
    const ByteCount sizes[] = {6, 2};
    RunRedrawOnly([&] { ThrowIfOSErr_(mWasteRef->SetAttributes(start, end, 2, tags, values, sizes)); });
}

void CWasteView::SetTextColor(const RGBColor* color, SInt32 start, SInt32 end)
{
    if (color == nullptr)
        return;
    const RGB16 fore{color->red, color->green, color->blue};
    RunRedrawOnly([&] { ThrowIfOSErr_(mWasteRef->SetOneAttribute(start, end, kTagColor, &fore, sizeof fore)); });
}

void CWasteView::SetAlignment(OSType alignment)
{
    RunRedrawOnly([&] {
        ThrowIfOSErr_(mWasteRef->SetOneAttribute(kSelectionBound, kSelectionBound, kTagAlignment, &alignment,
                                                 sizeof alignment));
    });
}

void CWasteView::SetIndents(Fixed leftIndent, Fixed firstLineIndent, SInt32 start, SInt32 end)
{
    const OSType tags[] = {kTagLeftIndent, kTagFirstIndent};
    const void* values[] = {&leftIndent, &firstLineIndent};
    const ByteCount sizes[] = {sizeof(Fixed), sizeof(Fixed)};
    RunEdit([&] { ThrowIfOSErr_(mWasteRef->SetAttributes(start, end, 2, tags, values, sizes)); });
}

void CWasteView::SetTabStops(SInt16 count, const SInt32* positions)
{
    TabStops tabs;
    // Counts below 0 become 0 and counts above kMaxTabStops are cut to it; only that many
    // positions are read.
    tabs.count = SInt16(std::clamp<int>(count, 0, kMaxTabStops));
    for (int i = 0; i < tabs.count; ++i)
        tabs.stops[i] = positions[i];
    RunEdit([&] {
        ThrowIfOSErr_(mWasteRef->SetOneAttribute(kSelectionBound, kSelectionBound, kTagTabs, &tabs, sizeof tabs));
    });
}

void CWasteView::ChangeCase()
{
    RunEdit([&] { mWasteRef->ChangeCase(0); });
}

void CWasteView::ApplyStyleState(const StyleState& state)
{
    StyleState copy = state;
    for (size_t i = 0; i < std::size(kFlagTags); ++i) {
        const SInt16 want = *FlagField(copy, i);
        // Only 0 and 1 are applied; a 2, which marks a mixed flag, leaves the text as it is.
        if (want != 0 && want != 1)
            continue;
        // Takes at most three toggles. From a partial flag the first toggle sets it everywhere and
        // the next clears it.
        for (int guard = 0; guard < 3 && ReadFlag(kFlagTags[i]) != want; ++guard)
            ToggleStyle(kFlagTags[i]);
    }
    // A record read from a mixed selection keeps the fonts and sizes it found.
    if (FromPascal(state.fontName) != kMixedFont)
        SetFontByName(state.fontName, kSelectionBound, kSelectionBound);
    // Skips -1, the answer for mixed sizes.
    if (state.size > 0)
        SetFontSize(SInt16(state.size), kSelectionBound, kSelectionBound);
    // Both colours are always applied.
    SetTextColor(&state.foreColor, kSelectionBound, kSelectionBound);
    SetBackgroundColor(&state.backColor, kSelectionBound, kSelectionBound);
    // Each alignment that is set is applied in turn, so when several are set the last one, right,
    // wins.
    if (state.alignLeft)
        SetAlignment(kAlignLeft);
    if (state.alignCenter)
        SetAlignment(kAlignCenter);
    if (state.alignRight)
        SetAlignment(kAlignRight);
}
