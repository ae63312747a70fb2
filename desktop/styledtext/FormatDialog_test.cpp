/*
 * Drives the styled-text format dialog from tests. Each test fills a CWasteView with "plain bold",
 * selects "bold" and opens the dialog through cmd_FormatText. Steps then run on the open dialog
 * from zero-delay timers: they read panes, click checkboxes, set popups and swatches, and end with
 * OK or Cancel. Afterwards the tests compare the view's style state, RTF, selection, modified flag
 * and undo count. A step that finds no dialog ends the chain, so every step must run while the
 * dialog is still open.
 */
#include "desktop/styledtext/FormatDialog.h"

#include "desktop/styledtext/CCollapsibleStack.h"
#include "desktop/styledtext/CWasteView.h"
#include "desktop/styledtext/StyledTextCommands.h"
#include "platform/gui/LWindow.h"
#include "platform/gui/textengine/FontRegistry.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace textengine;

namespace {

// Converts a length-prefixed Pascal string: byte 0 holds the count and the characters follow it.
std::string Name(const Str255 s) { return std::string(s + 1, s + 1 + s[0]); }

StyleState Read(CWasteView& view)
{
    StyleState s;
    view.GetStyleState(s);
    return s;
}

// Steps run one after the other inside the dialog, each once the dialog has taken the messages
// of the step before. A dialog left open is cancelled at the end, so a failing step cannot hang.
void RunDialog(CWasteView& view, std::vector<std::function<void(LWindow&)>> steps)
{
    // The stepper lives in a shared_ptr so it can reschedule itself. It captures its own holder,
    // and clearing the function after ObeyCommand returns breaks that cycle; a timer still queued
    // then finds an empty function and does nothing.
    auto next = std::make_shared<std::function<void(size_t)>>();
    *next = [next, steps](size_t i) {
        // The dialog is looked up afresh for each step, so once OK or Cancel has closed it the
        // chain stops.
        LWindow* dialog = LWindow::FindWindowByID(kFormatDialogID);
        if (dialog == nullptr)
            return;
        if (i < steps.size()) {
            steps[i](*dialog);
            // The next step is queued rather than called, so the dialog handles the messages this
            // step broadcast before the next step reads its panes.
            QTimer::singleShot(0, [next, i] {
                if (*next)
                    (*next)(i + 1);
            });
        } else {
            // After the last step a dialog still open is cancelled, so ObeyCommand returns even
            // when a step did not close it.
            static_cast<LControl*>(dialog->FindPaneByID(msg_Cancel))->SimulateHotSpotClick();
        }
    };
    // Queued before the command, so it fires once the dialog is running inside ObeyCommand.
    QTimer::singleShot(0, [next] { (*next)(0); });
    // All steps must run while this call is in progress, because the stepper is cleared as soon as
    // it returns.
    view.ObeyCommand(cmd_FormatText, nullptr);
    *next = nullptr;
}

void Click(LWindow& dialog, PaneIDT id) { static_cast<LControl*>(dialog.FindPaneByID(id))->SimulateHotSpotClick(); }

class FormatDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterFrameworkClasses();
        view = std::make_unique<CWasteView>(false, false, &frame, nullptr, nullptr, nullptr);
        for (char c : std::string("plain bold"))
            view->InsertChar(UInt8(c));
        // Undo history and the modified flag are cleared so the tests count only what the dialog
        // does; selection 6..10 is the word "bold".
        view->PurgeUndo();
        view->SetModified(false, true);
        view->SetSelection(6, 10);
    }
    Rect frame{0, 0, 200, 300};
    std::unique_ptr<CWasteView> view;
};

TEST_F(FormatDialogTest, StartsFromTheSelectionsStyle)
{
    // SetFont and ToggleItalic act on the selection 6..10 from SetUp, so only "bold" becomes Times
    // New Roman and italic.
    view->SetFont(FontRegistry::Instance().NumberOf("Times New Roman"), -1, -1);
    view->ToggleItalic();
    // Of "Times" and "Times New Roman" the first that begins with the font's name is chosen.
    const std::pair<SInt32, const char*> selections[] = {{6, "Times New Roman"}, {0, "Times"}};
    // Selection 6..9 lies in the Times New Roman run, while 0..3 lies in the untouched default
    // font, which the view reports as Times.
    for (const auto& [start, expected] : selections) {
        view->SetSelection(start, start + 3);
        std::string chosen;
        RunDialog(*view, {[&](LWindow& d) {
            auto* font = static_cast<LPopupButton*>(d.FindPaneByID(kFormatFontPopup));
            chosen = font->GetMenuItemText(SInt16(font->GetValue())).toStdString();
            Click(d, msg_Cancel);
        }});
        EXPECT_EQ(chosen, expected);
    }

    view->SetSelection(4, 10);  // italic and the second font over part of it
    SInt32 italic = -1, bold = -1;
    std::string sample;
    RunDialog(*view, {[&](LWindow& d) {
        italic = d.FindPaneByID(kFormatItalic)->GetValue();
        bold = d.FindPaneByID(kFormatBold)->GetValue();
        sample = static_cast<CWasteView*>(d.FindPaneByID(kFormatSample))->GetTextHandle();
        Click(d, msg_Cancel);
    }});
    // Italic 2 is the checkbox's mixed state because 4..10 is only partly italic; bold is 0
    // because no character is actually bold, even though the word reads "bold".
    EXPECT_EQ(italic, 2);
    EXPECT_EQ(bold, 0);
    EXPECT_EQ(sample, "MIXED_FONT");
}

TEST_F(FormatDialogTest, CancelLeavesTheViewAsItWas)
{
    // The RTF of the whole text is the reference for an unchanged view.
    const std::string rtf = view->GetRTF(0, kTextEnd);
    RunDialog(*view, {[](LWindow& d) {
                          Click(d, kFormatBold);
                          Click(d, kFormatStrikethrough);
                          // Size item 7 is 24 points, as the check in the next step shows.
                          static_cast<LPopupButton*>(d.FindPaneByID(kFormatSizePopup))->SetValue(7);
                          // Passing true makes the swatch broadcast, so the dialog reacts as it
                          // would to a user's choice.
                          static_cast<CColorSwatch*>(d.FindPaneByID(kFormatTextColor))
                              ->SetColor(RGBColor{0xFFFF, 0, 0}, true);
                      },
                      [](LWindow& d) {
                          // By the second step the dialog has taken the first step's messages: the
                          // sample shows every change, while the view keeps its own style until
                          // OK.
                          StyleState s = Read(*static_cast<CWasteView*>(d.FindPaneByID(kFormatSample)));
                          EXPECT_EQ(s.bold, 1);
                          EXPECT_EQ(s.size, 24);
                          EXPECT_EQ(s.foreColor.red, 0xFFFF);
                          Click(d, msg_Cancel);
                      }});
    // Cancel must restore the text and styles, the selection, the modified flag and the empty undo
    // history.
    EXPECT_EQ(view->GetRTF(0, kTextEnd), rtf);
    SInt32 s, e;
    view->GetSelection(s, e);
    EXPECT_EQ(s, 6);
    EXPECT_EQ(e, 10);
    EXPECT_FALSE(view->IsModified());
    EXPECT_EQ(view->CountUndoSteps(false), 0);
}

TEST_F(FormatDialogTest, OKAppliesTheSampleOnceAsOneUndoStep)
{
    const std::string before = view->GetRTF(0, kTextEnd);
    RunDialog(*view, {[](LWindow& d) {
        Click(d, kFormatItalic);
        Click(d, kFormatUnderline);
        static_cast<LPopupButton*>(d.FindPaneByID(kFormatFontPopup))->SetValue(2);  // Courier
        static_cast<LPopupButton*>(d.FindPaneByID(kFormatSizePopup))->SetValue(7);  // 24
        static_cast<CColorSwatch*>(d.FindPaneByID(kFormatTextColor))->SetColor(RGBColor{0, 0, 0xFFFF}, true);
        static_cast<CColorSwatch*>(d.FindPaneByID(kFormatBackColor))->SetColor(RGBColor{0xFFFF, 0xFFFF, 0}, true);
        Click(d, msg_OK);
    }});
    // Read reports the style of the selection, which is still 6..10 after OK.
    StyleState s = Read(*view);
    EXPECT_EQ(s.italic, 1);
    EXPECT_EQ(s.underline, 1);
    EXPECT_EQ(s.bold, 0);
    EXPECT_EQ(Name(s.fontName), "Courier");
    EXPECT_EQ(s.size, 24);
    EXPECT_EQ(s.foreColor.blue, 0xFFFF);
    EXPECT_EQ(s.backColor.red, 0xFFFF);
    EXPECT_TRUE(view->IsModified());
    // Only the selection changed.
    view->SetSelection(0, 5);
    EXPECT_EQ(Read(*view).italic, 0);

    // All six changes form a single undo step, and undoing it restores the RTF exactly.
    EXPECT_EQ(view->CountUndoSteps(false), 1);
    view->ObeyCommand(cmd_Undo, nullptr);
    EXPECT_EQ(view->GetRTF(0, kTextEnd), before);
}

TEST_F(FormatDialogTest, SuperscriptAndSubscriptExcludeEachOther)
{
    // The subscript box is kept from the first step so the third step can check that clicking
    // Superscript cleared it.
    LCheckBox* sub = nullptr;
    StyleState sample{};
    RunDialog(*view, {[&](LWindow& d) {
                          sub = static_cast<LCheckBox*>(d.FindPaneByID(kFormatSubscript));
                          Click(d, kFormatSubscript);
                      },
                      [](LWindow& d) { Click(d, kFormatSuperscript); },
                      [&](LWindow& d) {
                          EXPECT_EQ(sub->GetValue(), 0);
                          EXPECT_EQ(d.FindPaneByID(kFormatSuperscript)->GetValue(), 1);
                          sample = Read(*static_cast<CWasteView*>(d.FindPaneByID(kFormatSample)));
                          Click(d, msg_OK);
                      }});
    EXPECT_EQ(sample.superscript, 1);
    EXPECT_EQ(sample.subscript, 0);
    const StyleState s = Read(*view);
    EXPECT_EQ(s.superscript, 1);
    EXPECT_EQ(s.subscript, 0);
}

TEST_F(FormatDialogTest, OKKeepsTheFontsAndSizesOfAMixedSelection)
{
    // Courier 18 is set on "plain" only, then the whole text is selected, so the dialog opens on a
    // mixed font and size.
    view->SetSelection(0, 5);
    view->SetFont(FontRegistry::Instance().NumberOf("Courier"), -1, -1);
    view->SetFontSize(18, -1, -1);
    view->SetSelection(0, 10);
    // Only bold is changed, so OK must leave each run's font and size as they were rather than
    // impose one font and size on the whole selection.
    RunDialog(*view, {[](LWindow& d) {
        Click(d, kFormatBold);
        Click(d, msg_OK);
    }});
    EXPECT_EQ(Read(*view).bold, 1);
    Str255 name;
    view->GetFontName(name, 0, 5);
    EXPECT_EQ(Name(name), "Courier");
    view->GetFontName(name, 6, 10);
    EXPECT_EQ(Name(name), "Times");
    EXPECT_EQ(view->GetFontSize(0, 5), 18);
    // 12 is the size of the run that was never changed.
    EXPECT_EQ(view->GetFontSize(6, 10), 12);
}

}  // namespace
