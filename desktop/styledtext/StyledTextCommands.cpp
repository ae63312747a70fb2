// The command side of the styled-text view: which Edit, Style, Font and Size commands it enables
// and marks, how it carries them out, and the toolbar messages it turns into commands.
#include "desktop/styledtext/StyledTextCommands.h"

#include "desktop/styledtext/CWasteView.h"
#include "desktop/styledtext/EmbeddedObjects.h"
#include "platform/gui/LControl.h"
#include "platform/gui/textengine/FontRegistry.h"

#include <cstring>

using namespace textengine;

namespace {

// The attribute behind each marked style command.
OSType MarkedTag(CommandT command)
{
    // Maps each style toggle command to the engine attribute its mark is read from. Any other
    // command gives 0, and IsViewCommand relies on that to recognise style commands.
    switch (command) {
    case cmd_Bold: return kTagBold;
    case cmd_Italic: return kTagItalic;
    case cmd_Underline: return kTagUnderline;
    case cmd_DoubleUnderline: return kTagDoubleUnderline;
    case cmd_Strikethrough: return kTagStrike;
    case cmd_Superscript: return kTagSuperscript;
    case cmd_Subscript: return kTagSubscript;
    default: return 0;
    }
}

// Writes name into out as a length-prefixed Str255; when out is null nothing is written.
void SetName(Str255 out, const char* name)
{
    if (out == nullptr)
        return;
    out[0] = UInt8(std::strlen(name));
    std::memcpy(out + 1, name, out[0]);
}

// True for the commands this view carries out itself: the listed Edit, format and parameter
// commands, plus every style command that MarkedTag maps to a tag.
bool IsViewCommand(CommandT command)
{
    switch (command) {
    case cmd_Undo: case cmd_Cut: case cmd_Copy: case cmd_Paste: case cmd_Clear: case cmd_SelectAll:
    case cmd_Redo: case cmd_PictureSize: case cmd_DefaultFont: case cmd_FormatText: case cmd_Plain:
    case cmd_AlignLeft: case cmd_AlignCenter: case cmd_AlignRight: case cmd_SetFontName: case cmd_SetFontSize:
    case cmd_InsertPicture:
        return true;
    default: return MarkedTag(command) != 0;
    }
}

}  // namespace

// Counts history steps by probing GetUndoInfo at 1, 2, 3… (or -1, -2, -3… for redo) until it
// returns kUndoNone. With two undoable edits the probes at 1 and 2 succeed and the probe at 3
// fails, giving 2.
SInt32 CWasteView::CountUndoSteps(Boolean redo) const
{
    SInt32 n = 0;
    while (mWasteRef->GetUndoInfo(redo ? -(n + 1) : n + 1) != kUndoNone)
        ++n;
    return n;
}

// Unknown commands go to the commander above. cmd_OtherStyle is not a view command, yet it stays
// here and is enabled by the default case when the view is editable, while ObeyCommand still
// passes it up.
void CWasteView::FindCommandStatus(CommandT command, Boolean& outEnabled, Boolean& outUsesMark, UInt16& outMark,
                                   Str255 outName)
{
    if (!IsViewCommand(command) && command != cmd_OtherStyle) {
        LCommander::FindCommandStatus(command, outEnabled, outUsesMark, outMark, outName);
        return;
    }
    SInt32 start, end;
    mWasteRef->GetSelection(start, end);
    const bool selection = start != end;
    // A style command gets a check mark only when its flag reads 1 over the whole selection; a
    // mixed range (2) shows no mark.
    if (const OSType tag = MarkedTag(command)) {
        outEnabled = mEditable;
        outUsesMark = true;
        outMark = ReadFlag(tag) == 1 ? kCheckMark : 0;
        return;
    }
    switch (command) {
    case cmd_Undo:
        // A read-only view keeps the text the program gave it: nothing of it is undone.
        outEnabled = mEditable && CountUndoSteps(false) > 0;
        SetName(outName, outEnabled ? "Undo" : "Can't Undo");
        break;
    case cmd_Redo: outEnabled = mEditable && CountUndoSteps(true) > 0; break;
    case cmd_Cut:
    case cmd_Clear: outEnabled = mEditable && selection; break;
    case cmd_Copy: outEnabled = selection; break;
    // Paste is enabled when the engine can paste, or when ClipboardPicture called with nullptr
    // returns true.
    case cmd_Paste: outEnabled = mEditable && (mWasteRef->CanPaste() || ClipboardPicture(nullptr)); break;
    case cmd_SelectAll: outEnabled = true; break;
    case cmd_PictureSize: {
        // Picture size needs a selected embedded object of graphic type; plain text gives no
        // object, so the command stays off.
        const auto object = mWasteRef->GetSelectedObject();
        outEnabled = object && object->Type() == styledtext::kObjectGraphic;
        break;
    }
    // Format, plain, default font, alignment, font name and size, picture insertion and
    // cmd_OtherStyle need only an editable view.
    default: outEnabled = mEditable; break;
    }
}

// Before acting, asks for the command's status again, so a toolbar message cannot do what the menu
// would show disabled. The style state is broadcast afterwards even when nothing ran, and every
// view command returns true.
Boolean CWasteView::ObeyCommand(CommandT command, void* ioParam)
{
    if (!IsViewCommand(command))
        return LCommander::ObeyCommand(command, ioParam);
    // A command the view shows disabled (a toolbar message to a read-only view) does nothing.
    Boolean enabled = false, usesMark = false;
    UInt16 mark = 0;
    Str255 name = {0};
    FindCommandStatus(command, enabled, usesMark, mark, name);
    if (enabled) {
        switch (command) {
        case cmd_Undo: Undo(); break;
        case cmd_Redo: Redo(); break;
        case cmd_Cut: Cut(); break;
        case cmd_Copy: Copy(); break;
        case cmd_Paste: Paste(); break;
        case cmd_Clear: Clear(); break;
        case cmd_SelectAll:
            SelectAll();
            Refresh();
            break;
        case cmd_Bold: ToggleBold(); break;
        case cmd_Italic: ToggleItalic(); break;
        case cmd_Underline: ToggleUnderline(); break;
        case cmd_DoubleUnderline: ToggleDoubleUnderline(); break;
        case cmd_Strikethrough: ToggleStrikethrough(); break;
        case cmd_Superscript: ToggleSuperscript(); break;
        case cmd_Subscript: ToggleSubscript(); break;
        case cmd_PictureSize: DoPictureSize(); break;
        case cmd_DefaultFont: {
            // The editor font's name is turned into a font number through FontRegistry, and the
            // font and size are both applied with kSelectionBound bounds.
            const auto [font, size] = EditorFont();
            SetFont(FontRegistry::Instance().NumberOf(font), kSelectionBound, kSelectionBound);
            SetFontSize(SInt16(size), kSelectionBound, kSelectionBound);
            break;
        }
        case cmd_FormatText: DoFormatDialog(); break;
        case cmd_Plain: MakePlain(); break;
        case cmd_AlignLeft: SetAlignment(kAlignLeft); break;
        case cmd_AlignCenter: SetAlignment(kAlignCenter); break;
        case cmd_AlignRight: SetAlignment(kAlignRight); break;
        case cmd_SetFontName:
            if (ioParam)
                SetFontByName(static_cast<ConstStr255Param>(ioParam), kSelectionBound, kSelectionBound);
            break;
        case cmd_SetFontSize:
            // A missing or non-positive size is ignored, so a size item that does not parse to a
            // number changes nothing.
            if (ioParam && *static_cast<const SInt32*>(ioParam) > 0)
                SetFontSize(SInt16(*static_cast<const SInt32*>(ioParam)), kSelectionBound, kSelectionBound);
            break;
        case cmd_InsertPicture:
            if (ioParam)
                InsertPicture(*static_cast<const std::string*>(ioParam));
            break;
        default: break;
        }
    }
    BroadcastStyleState();
    return true;
}

// Turns toolbar messages into commands through ObeyCommand, so they pass the same enabling check
// as menu commands.
void CWasteView::ListenToMessage(MessageT message, void* ioParam)
{
    switch (message) {
    case msg_BoldButton: ObeyCommand(cmd_Bold, nullptr); break;
    case msg_ItalicButton: ObeyCommand(cmd_Italic, nullptr); break;
    case msg_UnderlineButton: ObeyCommand(cmd_Underline, nullptr); break;
    case msg_SuperscriptButton: ObeyCommand(cmd_Superscript, nullptr); break;
    case msg_SubscriptButton: ObeyCommand(cmd_Subscript, nullptr); break;
    case msg_AlignLeftButton:
    case msg_AlignCenterButton:
    case msg_AlignRightButton:
        // The alignment buttons act only when ioParam holds a nonzero value. The command is found
        // by offset: msg_AlignCenterButton (4617) minus msg_AlignLeftButton (4616) is 1, and
        // cmd_AlignLeft + 1 is cmd_AlignCenter.
        if (ioParam && *static_cast<const SInt32*>(ioParam) != 0)
            ObeyCommand(cmd_AlignLeft + CommandT(message - msg_AlignLeftButton), nullptr);
        break;
    case msg_FontPopup:
    case msg_SizePopup: {
        // Each popup's pane ID in mPopupContainer is the message number itself. A missing pane, or
        // a pane that is not an LPopupButton, throws LException.
        auto* popup = FindPaneByID_<LPopupButton>(mPopupContainer, PaneIDT(message));
        // The chosen item comes from ioParam when one is given, otherwise from the popup's current
        // value.
        const SInt16 item = SInt16(ioParam ? *static_cast<const SInt32*>(ioParam) : popup->GetValue());
        if (message == msg_FontPopup) {
            Str255 name;
            popup->GetMenuItemText(item, name);
            ObeyCommand(cmd_SetFontName, name);
        } else {
            // Size items are text such as " 24 ". The text is trimmed before conversion, and text
            // that is not a number gives 0.
            SInt32 size = popup->GetMenuItemText(item).trimmed().toInt();
            ObeyCommand(cmd_SetFontSize, &size);
        }
        break;
    }
    default: break;
    }
}
