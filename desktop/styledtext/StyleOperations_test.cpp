/*
 * Tests the style operations of CWasteView on a view filled with the text "plain bold". It covers
 * toggling and setting character flags, font name and size, applying a whole StyleState,
 * alignment, tab stops, indents, case change and replacing unknown fonts. Each test gets a fresh
 * view from the fixture's SetUp. Results are read through the view's own getters or straight from
 * its engine with GetOneAttribute. The expectations below read StyleState flag fields as 0 when
 * the flag is off, 1 when it covers the whole range and 2 when the range is mixed.
 */
#include "desktop/styledtext/CWasteView.h"

#include "platform/gui/textengine/FontRegistry.h"

#include <gtest/gtest.h>

using namespace textengine;

namespace {

// Turns a length-prefixed Str255 into a std::string: byte 0 holds the length and the characters
// follow, so a 9-character name is read from s[1] through s[9].
std::string Name(const Str255 s) { return std::string(s + 1, s + 1 + s[0]); }

// Builds a StyleState with only fontName, as a length-prefixed Str255, and size filled in; the
// tests use it for the name or pass it on whole.
StyleState State(const char* font, SInt32 size)
{
    StyleState s;
    s.fontName[0] = UInt8(std::strlen(font));
    std::memcpy(s.fontName + 1, font, s.fontName[0]);
    s.size = size;
    return s;
}

class StyleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The view is given the address of frame; members are destroyed in reverse order, so view,
        // declared after frame, goes first.
        view = std::make_unique<CWasteView>(false, false, &frame, nullptr, nullptr, nullptr);
        const std::string text = "plain bold";
        // Typing one character at a time leaves "plain" at offsets 0..5, the space at 5 and "bold"
        // at 6..10, the ranges the tests use.
        for (char c : text)
            view->InsertChar(UInt8(c));
    }
    StyleState Read()
    {
        StyleState s;
        view->GetStyleState(s);
        return s;
    }
    Rect frame{0, 0, 200, 300};
    std::unique_ptr<CWasteView> view;
};

TEST_F(StyleTest, TogglesOverAHalfSetSelection)
{
    // Bold on 6..10 only, then a selection of 0..10, makes bold mixed (2): SelectionHasBold sees
    // some bold, while IsSelectionBold needs all of it. The first toggle of the mixed range sets
    // bold everywhere (1) and the second clears it (0).
    view->SetBold(6, 10, true);
    view->SetSelection(0, 10);
    EXPECT_EQ(Read().bold, 2);
    EXPECT_TRUE(view->SelectionHasBold());
    EXPECT_FALSE(view->IsSelectionBold());
    view->ToggleBold();
    EXPECT_EQ(Read().bold, 1);
    EXPECT_TRUE(view->IsSelectionBold());
    view->ToggleBold();
    EXPECT_EQ(Read().bold, 0);

    // Super- and subscript are independent.
    view->ToggleSuperscript();
    // Toggling subscript after superscript leaves both at 1, so setting one does not clear the
    // other.
    view->ToggleSubscript();
    const StyleState s = Read();
    EXPECT_EQ(s.superscript, 1);
    EXPECT_EQ(s.subscript, 1);
}

TEST_F(StyleTest, EachFlagReadsFromItsOwnAttribute)
{
    // Pairs each toggle with the StyleState field it should change, so one loop can call every
    // toggle through member pointers.
    struct Case {
        void (CWasteView::*toggle)();
        SInt16 StyleState::*field;
    } cases[] = {
        {&CWasteView::ToggleBold, &StyleState::bold},
        {&CWasteView::ToggleItalic, &StyleState::italic},
        {&CWasteView::ToggleUnderline, &StyleState::underline},
        {&CWasteView::ToggleDoubleUnderline, &StyleState::doubleUnderline},
        {&CWasteView::ToggleStrikethrough, &StyleState::strikethrough},
        {&CWasteView::ToggleSuperscript, &StyleState::superscript},
        {&CWasteView::ToggleSubscript, &StyleState::subscript},
    };
    for (const Case& c : cases) {
        // Toggles over "plain" only, then reads all ten characters, where the chosen flag must
        // read mixed (2).
        view->SetSelection(0, 5);
        (view.get()->*c.toggle)();
        view->SetSelection(0, 10);
        StyleState s = Read();
        EXPECT_EQ(s.*c.field, 2);
        // No other flag moved.
        s.*c.field = 0;
        // With the tested field zeroed, the sum of all seven flags must be 0, so no other flag
        // reads set or mixed.
        EXPECT_EQ(s.bold + s.italic + s.underline + s.doubleUnderline + s.strikethrough + s.superscript + s.subscript,
                  0);
        // Toggling the same range again clears the flag, so the next case starts from plain text.
        view->SetSelection(0, 5);
        (view.get()->*c.toggle)();
    }
}

TEST_F(StyleTest, MakePlainClearsPartlySetAttributes)
{
    // Superscript and italic on 2..4 split the text into several runs. MakePlain over all ten
    // characters must clear both and leave a single run.
    view->SetSelection(2, 4);
    view->ToggleSuperscript();
    view->ToggleItalic();
    view->SetSelection(0, 10);
    view->MakePlain();
    const StyleState s = Read();
    EXPECT_EQ(s.superscript, 0);
    EXPECT_EQ(s.italic, 0);
    EXPECT_EQ(view->GetEngine()->CountRuns(), 1);
}

TEST_F(StyleTest, FontNameAndSizeReadMixed)
{
    // State() is used only to build the Str255 name. Font and size change on 0..5 only, so over
    // 0..10 the name reads "MIXED_FONT" and the size reads -1.
    view->SetFontByName(State("Helvetica", 0).fontName, 0, 5);
    view->SetFontSize(14, 0, 5);
    Str255 name;
    view->GetFontName(name, 0, 10);
    EXPECT_EQ(Name(name), "MIXED_FONT");
    EXPECT_EQ(view->GetFontSize(0, 10), -1);
    view->SetSelection(0, 5);
    const StyleState s = Read();
    EXPECT_EQ(Name(s.fontName), "Helvetica");
    EXPECT_EQ(s.size, 14);

    // A fractional size reads as its whole points.
    const Fixed size = FixedFromInt(12) + 0x8000;
    // Written straight to the engine, because the view's SetFontSize takes an SInt16 of whole
    // points.
    view->GetEngine()->SetOneAttribute(6, 10, kTagSize, &size, sizeof size);
    EXPECT_EQ(view->GetFontSize(6, 10), 12);
}

TEST_F(StyleTest, ApplyStyleStateLeavesMixedFlagsAlone)
{
    // Bold covers 0..5 only, so over 0..10 bold reads 2 before the apply.
    view->SetBold(0, 5, true);
    view->SetSelection(0, 10);
    StyleState apply = State("Courier", 18);
    // Every flag is set to 2, the mixed value, and the test expects ApplyStyleState to leave such
    // flags alone, so bold stays mixed.
    apply.bold = apply.italic = apply.underline = apply.doubleUnderline = 2;
    apply.superscript = apply.subscript = apply.strikethrough = 2;
    apply.foreColor = {0xFFFF, 0, 0};
    apply.backColor = {0, 0, 0xFFFF};
    apply.alignLeft = false;
    apply.alignRight = true;
    view->ApplyStyleState(apply);
    const StyleState s = Read();
    EXPECT_EQ(s.bold, 2);
    EXPECT_EQ(Name(s.fontName), "Courier");
    EXPECT_EQ(s.size, 18);
    EXPECT_EQ(s.foreColor.red, 0xFFFF);
    EXPECT_EQ(s.backColor.blue, 0xFFFF);
    EXPECT_TRUE(s.alignRight);
    EXPECT_FALSE(s.alignLeft);
    SInt16 mode = 1;
    // mode starts at 1, so the expected 0 shows that GetOneAttribute wrote it.
    view->GetEngine()->GetOneAttribute(0, kTagTransferMode, &mode, sizeof mode);
    EXPECT_EQ(mode, 0);

    // A flag of 0 clears the attribute over the selection and a flag of 1 sets it.
    apply.bold = 0;
    apply.italic = 1;
    view->ApplyStyleState(apply);
    EXPECT_EQ(Read().bold, 0);
    EXPECT_EQ(Read().italic, 1);
}

TEST_F(StyleTest, AlignmentReadsAsTheMenusShowIt)
{
    view->SelectAll();
    EXPECT_EQ(view->GetAlignment(), kAlignLeft);  // the default alignment reads as left
    view->AlignRight();
    EXPECT_EQ(view->GetAlignment(), kAlignRight);
    const OSType full = kAlignFull;
    // Full justification is written straight to the engine, and the test expects the left, center
    // and right flags all to read false for it.
    view->GetEngine()->SetOneAttribute(-1, -1, kTagAlignment, &full, sizeof full);
    const StyleState s = Read();
    EXPECT_FALSE(s.alignLeft || s.alignCenter || s.alignRight);
}

TEST_F(StyleTest, TabStopsKeepTheFirstNineteen)
{
    SInt32 positions[25];
    // Stops at 10, 20, … 250 points as Fixed; only the first nineteen are kept, so stops[18] is 10
    // × (18 + 1) = 190.
    for (int i = 0; i < 25; ++i)
        positions[i] = FixedFromInt(10 * (i + 1));
    view->SelectAll();
    view->SetTabStops(25, positions);
    TabStops tabs;
    ASSERT_EQ(view->GetEngine()->GetOneAttribute(0, kTagTabs, &tabs, sizeof tabs), noErr);
    EXPECT_EQ(tabs.count, 19);
    EXPECT_EQ(tabs.stops[18], FixedFromInt(190));
}

TEST_F(StyleTest, IndentsAndCaseChange)
{
    view->SelectAll();
    // Sets a left indent of 20 and a first-line indent of -10; the last two arguments are -1 and
    // only the first two indents are checked.
    view->SetIndents(FixedFromInt(20), FixedFromInt(-10), -1, -1);
    Fixed left = 0, first = 0;
    view->GetEngine()->GetOneAttribute(0, kTagLeftIndent, &left, sizeof left);
    view->GetEngine()->GetOneAttribute(0, kTagFirstIndent, &first, sizeof first);
    EXPECT_EQ(left, FixedFromInt(20));
    EXPECT_EQ(first, FixedFromInt(-10));

    // The text "MiXed" has mixed case, and the expected result of ChangeCase is all lower case.
    view->SetTextFromHandle("MiXed");
    view->SelectAll();
    view->ChangeCase();
    EXPECT_EQ(view->GetTextHandle(), "mixed");
}

TEST_F(StyleTest, UnknownFontsTakeTheEditorFont)
{
    // The editor font source supplies the replacement, Helvetica at 10. It is reset to nullptr at
    // the end so that later tests see no source.
    CWasteView::SetEditorFontSource([] { return std::pair<std::string, SInt32>("Helvetica", 10); });
    const SInt16 unknown = FontRegistry::kUnresolved;
    // Runs: "plain" unknown, " " Times, "bold" unknown.
    view->GetEngine()->SetOneAttribute(0, 5, kTagFamily, &unknown, sizeof unknown);
    // Marks runs 0..5 and 6..10 unresolved, leaving the space at 5 as its own run between them.
    view->GetEngine()->SetOneAttribute(6, 10, kTagFamily, &unknown, sizeof unknown);
    SInt16 font = 0;
    // A run reaching past both ends of the range is left alone.
    view->ReplaceUnknownFonts(1, 4);
    // Offset 2 lies in run 0..5, which reaches past both ends of 1..4, so it still holds the
    // unresolved number.
    view->GetEngine()->GetOneAttribute(2, kTagFont, &font, sizeof font);
    EXPECT_EQ(font, unknown);
    // A run ending in the range is replaced; one starting after it is not.
    view->ReplaceUnknownFonts(0, 5);
    Str255 name;
    // Run 0..5 ends inside the range and now reads Helvetica at 10; run 6..10 starts after the
    // range and keeps the unresolved number, read at offset 7.
    view->GetFontName(name, 0, 5);
    EXPECT_EQ(Name(name), "Helvetica");
    EXPECT_EQ(view->GetFontSize(0, 5), 10);
    view->GetEngine()->GetOneAttribute(7, kTagFont, &font, sizeof font);
    EXPECT_EQ(font, unknown);

    // An empty range mends the typing style.
    view->SetSelection(8, 8);
    // With the caret at 8 and -1, -1 as the range, the replacement goes to the typing style read
    // at kTypingStyleOffset.
    view->ReplaceUnknownFonts(-1, -1);
    view->GetEngine()->GetOneAttribute(kTypingStyleOffset, kTagFont, &font, sizeof font);
    EXPECT_EQ(font, FontRegistry::kHelvetica);
    CWasteView::SetEditorFontSource(nullptr);
}

}  // namespace
