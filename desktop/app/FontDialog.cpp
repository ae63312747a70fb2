/*
 * Runs the modal font dialog for a font record. The font popup is filled with the system's
 * families when the layout brings none. The record's font and size are then selected without
 * broadcasting, the sample is drawn, and messages are handled until OK or Cancel. Each popup
 * change redraws the sample through ShowSample, and OK copies the chosen menu texts back into the
 * record.
 */
#include "desktop/app/FontDialog.h"

#include <QFontDatabase>
#include <QStringList>

#include "desktop/app/DialogMessages.h"
#include "desktop/styledtext/CCollapsibleStack.h"
#include "platform/gui/LControl.h"
#include "platform/gui/UTextConvert.h"

namespace {

// The system's font families, each once: a family that several foundries make is listed by its
// name alone, without the foundry in brackets.
QStringList FontFamilies() {
    QStringList families;
    for (QString family : QFontDatabase::families()) {
        qsizetype bracket = family.indexOf(" [");
        // A name such as "Serif [Foundry A]" becomes "Serif". The bracket > 0 test keeps a name
        // that begins with " [" whole.
        if (bracket > 0) family.truncate(bracket);
        // Comparing with the last entry drops adjacent repeats; removeDuplicates below catches
        // repeats that are not adjacent.
        if (families.isEmpty() || families.back() != family) families.append(family);
    }
    families.removeDuplicates();
    return families;
}

// The sample shows the font's name in that font and the size chosen.
void ShowSample(STWasteMod& sample, LPopupButton& fonts, LPopupButton& sizes) {
    Str255 name;
    fonts.GetMenuItemText(SInt16(fonts.GetValue()), name);
    sample.SelectAll();
    sample.Clear();
    // The name is a Pascal string: byte 0 holds the length and the characters start at byte 1.
    sample.SetTextFromHandle(std::string(reinterpret_cast<const char*>(name) + 1, name[0]));
    // The new text is selected again so that the font and size below apply to all of it.
    sample.SelectAll();
    sample.SetFontByName(name, -1, -1);
    // Size items are read as whole numbers after trimming; an item that is not a number gives 0,
    // which is what QString::toInt returns on failure.
    sample.SetFontSize(SInt16(sizes.GetMenuItemText(SInt16(sizes.GetValue())).trimmed().toInt()), -1, -1);
    sample.SetCaret(0);
    sample.Refresh();
}

}  // namespace

void RunFontDialog(LCommander* super, SFontRecord& ioFont) {
    RegisterStyledTextClasses();
    StDialogHandler handler(kFontDialogID, super);
    LDialogBox* dialog = handler.GetDialog();
    StDialogMessages messages(handler);
    auto* sample = FindPaneByID_<STWasteMod>(dialog, kFontDialogSample);
    auto* fonts = FindPaneByID_<LPopupButton>(dialog, kFontDialogFontPopup);
    auto* sizes = FindPaneByID_<LPopupButton>(dialog, kFontDialogSizePopup);

    {
        // Broadcasting is off here, so setting the initial values queues no popup messages; the
        // sample is drawn once, after this block.
        StBroadcastingOff quietFonts(fonts), quietSizes(sizes);
        // The menu lists the fonts of the system.
        if (fonts->CountMenuItems() == 0)
            for (const QString& family : FontFamilies()) fonts->AppendMenuItem(family);
        const QString name = UTextConvert::FromPascal(ioFont.name);
        for (SInt16 item = 1; item <= fonts->CountMenuItems(); ++item) {
            // A font name not found in the menu leaves the popup at the value the layout gave it.
            if (QString::localeAwareCompare(fonts->GetMenuItemText(item), name) == 0) {
                fonts->SetValue(item);
                break;
            }
        }
        for (SInt16 item = 1; item <= sizes->CountMenuItems(); ++item) {
            // Sizes match by number, not by text, so padded items still match; no match leaves the
            // popup as it was.
            if (sizes->GetMenuItemText(item).trimmed().toInt() == ioFont.size) {
                sizes->SetValue(item);
                break;
            }
        }
    }
    ShowSample(*sample, *fonts, *sizes);
    dialog->Select();

    for (;;) {
        // The popups' messages are their pane IDs, so those IDs are used here as message cases.
        switch (messages.Next()) {
            case kFontDialogFontPopup:
            case kFontDialogSizePopup: ShowSample(*sample, *fonts, *sizes); break;
            case msg_OK:
                // The name goes back into the record as a Pascal string, and the size is parsed
                // the same way as in ShowSample.
                fonts->GetMenuItemText(SInt16(fonts->GetValue()), ioFont.name);
                ioFont.size = sizes->GetMenuItemText(SInt16(sizes->GetValue())).trimmed().toInt();
                return;
            case msg_Cancel: return;
            default: break;
        }
    }
}
