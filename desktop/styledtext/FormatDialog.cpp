// The format dialog: the style, font, size and colours of the selection chosen on a sample, and
// applied to the view only by OK, as one undo step.
#include "desktop/styledtext/FormatDialog.h"

#include "desktop/styledtext/CCollapsibleStack.h"
#include "desktop/styledtext/StyledTextCommands.h"
#include "platform/gui/LStream.h"
#include "platform/gui/LWindow.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QPushButton>

#include <cstring>
#include <deque>

using namespace textengine;

namespace {

// RGBColor channels are 16 bits wide, and fromRgba64 keeps all of them, with full alpha.
QColor ToQColor(const RGBColor& c) { return QColor::fromRgba64(c.red, c.green, c.blue); }

// A Pascal string's first byte is its length, so the text is the s[0] bytes that follow it.
std::string FromPascal(ConstStr255Param s) { return std::string(s + 1, s + 1 + s[0]); }

// The font name a style state carries when the selection spans several fonts; it is compared with
// the selection's font name to detect that case.
constexpr char kMixedFont[] = "MIXED_FONT";

// Every message of the dialog, in the order they came.
struct MessageQueue : LListener {
    std::deque<MessageT> messages;
    // The dialog's death notice is dropped, so the loop sees only control messages.
    void ListenToMessage(MessageT message, void*) override
    {
        if (message != msg_BroadcasterDied)
            messages.push_back(message);
    }
};

// The sample shows a text in the style: all of it is selected and replaced.
void ShowSample(STWasteMod& sample, const std::string& text, const StyleState& style)
{
    // The sample is emptied before the new text goes in, and then selected again so the style
    // covers all of it. The caret is moved to 0 last, so no highlight shows.
    sample.SelectAll();
    sample.Clear();
    sample.SetTextFromHandle(text);
    sample.SelectAll();
    sample.ApplyStyleState(style);
    sample.AdjustImageToText();
    sample.SetCaret(0);
}

// Clears a style from all of the sample: a partly set one is first set, then cleared.
void RemoveFromSample(STWasteMod& sample, SInt16 StyleState::*flag, void (CWasteView::*toggle)())
{
    // A style set on part of the sample reads as 2, and one toggle makes it set all through. Up to
    // two toggles therefore clear it, and the loop stops as soon as the state reads 0.
    sample.SelectAll();
    for (int i = 0; i < 2; ++i) {
        StyleState s;
        sample.GetStyleState(s);
        if (s.*flag == 0)
            break;
        (sample.*toggle)();
    }
}

}  // namespace

// Clicks on the button run through CallGuarded, and from there reach the colour chooser in
// SimulateHotSpotClick.
CColorSwatch::CColorSwatch(LStream* stream) : LControl(stream->GetPaneInfo(), stream->ReadInt(), 0, 0, 0)
{
    auto* button = new QPushButton;
    button->setFlat(true);
    button->setAutoFillBackground(true);
    SetWidget(button);
    ShowValue();
    QObject::connect(button, &QPushButton::clicked, [this] { CallGuarded([this] { SimulateHotSpotClick(); }); });
}

// Setting up the dialog passes false, so initial colours send no message; a colour the user picks
// passes true.
void CColorSwatch::SetColor(const RGBColor& color, Boolean broadcast)
{
    mColor = color;
    ShowValue();
    if (broadcast)
        BroadcastValueMessage();
}

// Cancelling the colour chooser returns an invalid colour, which leaves the swatch unchanged.
void CColorSwatch::SimulateHotSpotClick(SInt16)
{
    const QColor chosen = QColorDialog::getColor(ToQColor(mColor), GetWidget());
    if (!chosen.isValid())
        return;
    const QRgba64 c = chosen.rgba64();
    SetColor(RGBColor{c.red(), c.green(), c.blue()}, true);
}

void CColorSwatch::ShowValue()
{
    if (QWidget* w = GetWidget()) {
        QPalette palette = w->palette();
        palette.setColor(QPalette::Button, ToQColor(mColor));
        w->setPalette(palette);
    }
}

void RegisterFormatDialogClasses()
{
    RegisterStyledTextClasses();
    URegistrar::RegisterClass_<CColorSwatch>(CColorSwatch::class_ID);
}

// The undo group is closed on both paths, so an exception in ApplyStyleState leaves no group open;
// it is then passed on.
void CWasteView::ApplyStyleStateOnce(const StyleState& state)
{
    RunEdit([&] {
        mWasteRef->BeginUndoGroup(kUndoStyle);
        try {
            ApplyStyleState(state);
        } catch (...) {
            mWasteRef->EndUndoGroup();
            throw;
        }
        mWasteRef->EndUndoGroup();
    });
}

// Controls send messages into the queue, and each message restyles the sample only. On OK the
// sample's state, with the boxes' values and the chosen colours, is applied to the selection as
// one undo step. Cancel applies nothing.
void CWasteView::DoFormatDialog()
{
    RegisterFormatDialogClasses();
    StDialogHandler handler(kFormatDialogID, this);
    LDialogBox* dialog = handler.GetDialog();
    MessageQueue queue;
    dialog->AddListener(&queue);

    // The check boxes in the order of the style record's flags.
    SInt16 StyleState::*const flags[] = {&StyleState::bold, &StyleState::italic, &StyleState::underline,
                                         &StyleState::doubleUnderline, &StyleState::superscript,
                                         &StyleState::subscript, &StyleState::strikethrough};
    const PaneIDT boxIDs[] = {kFormatBold, kFormatItalic, kFormatUnderline, kFormatDoubleUnderline,
                              kFormatSuperscript, kFormatSubscript, kFormatStrikethrough};
    // The boxes, flags and box IDs share their order, so index 4 is superscript and index 5 is
    // subscript.
    LCheckBox* boxes[7];
    for (int i = 0; i < 7; ++i)
        boxes[i] = FindPaneByID_<LCheckBox>(dialog, boxIDs[i]);
    auto* textSwatch = FindPaneByID_<CColorSwatch>(dialog, kFormatTextColor);
    auto* backSwatch = FindPaneByID_<CColorSwatch>(dialog, kFormatBackColor);
    auto* sample = FindPaneByID_<STWasteMod>(dialog, kFormatSample);
    auto* fontPopup = FindPaneByID_<LPopupButton>(dialog, kFormatFontPopup);
    auto* sizePopup = FindPaneByID_<LPopupButton>(dialog, kFormatSizePopup);
    LCheckBox* superBox = boxes[4];
    LCheckBox* subBox = boxes[5];

    StyleState s;
    GetStyleState(s);
    textSwatch->SetColor(s.foreColor, false);
    backSwatch->SetColor(s.backColor, false);
    for (int i = 0; i < 7; ++i) {
        // 2: part of the selection has the style; OK leaves it so unless the box is clicked.
        StBroadcastingOff quiet(boxes[i]);
        boxes[i]->SetMaxValue(2);
        boxes[i]->SetValue(s.*flags[i]);
        if (s.*flags[i] == 2)
            static_cast<QCheckBox*>(boxes[i]->GetWidget())->setCheckState(Qt::PartiallyChecked);
    }
    RGBColor textColor = s.foreColor, backColor = s.backColor;
    // A selection of several fonts or sizes is shown in the default style's; OK then keeps them.
    const std::string fontName = FromPascal(s.fontName);
    // A size of zero or less marks a selection of several sizes.
    const bool mixedFont = fontName == kMixedFont, mixedSize = s.size <= 0;
    bool fontChosen = !mixedFont, sizeChosen = !mixedSize;
    StyleState shown = s;
    const StyleState fallback = DefaultTextStyle();
    if (mixedFont)
        std::memcpy(shown.fontName, fallback.fontName, sizeof shown.fontName);
    if (mixedSize)
        shown.size = fallback.size;
    // The sample text is the font's own name, or the mixed-font marker when several fonts are
    // selected.
    ShowSample(*sample, fontName, shown);

    {
        StBroadcastingOff quietFont(fontPopup), quietSize(sizePopup);
        for (SInt16 item = 1; !mixedFont && item <= fontPopup->CountMenuItems(); ++item) {
            // rfind at position 0 is a prefix test: the first menu item that starts with the font
            // name is chosen.
            if (fontPopup->GetMenuItemText(item).toStdString().rfind(fontName, 0) == 0) {
                fontPopup->SetValue(item);
                break;
            }
        }
        for (SInt16 item = 1; !mixedSize && item <= sizePopup->CountMenuItems(); ++item) {
            if (sizePopup->GetMenuItemText(item).trimmed().toInt() == s.size) {
                sizePopup->SetValue(item);
                break;
            }
        }
    }
    dialog->Show();

    // The dialog is pumped only while no message is queued, and one message is handled per pass,
    // in arrival order.
    for (;;) {
        while (queue.messages.empty())
            handler.DoDialog();
        const MessageT message = queue.messages.front();
        queue.messages.pop_front();
        switch (message) {
        case kFormatBold: sample->SelectAll(); sample->ToggleBold(); break;
        case kFormatItalic: sample->SelectAll(); sample->ToggleItalic(); break;
        case kFormatUnderline: sample->SelectAll(); sample->ToggleUnderline(); break;
        case kFormatDoubleUnderline: sample->SelectAll(); sample->ToggleDoubleUnderline(); break;
        case kFormatStrikethrough: sample->SelectAll(); sample->ToggleStrikethrough(); break;
        case kFormatSuperscript:
        case kFormatSubscript: {
            // Superscript and subscript exclude each other here.
            const bool super = message == kFormatSuperscript;
            LCheckBox* other = super ? subBox : superBox;
            // Turning one on quietly clears the other box and removes that style from the sample
            // first, so the two never show together.
            if (other->GetValue() != 0) {
                StBroadcastingOff quiet(other);
                other->SetValue(0);
                RemoveFromSample(*sample, super ? &StyleState::subscript : &StyleState::superscript,
                                 super ? &CWasteView::ToggleSubscript : &CWasteView::ToggleSuperscript);
            }
            sample->SelectAll();
            super ? sample->ToggleSuperscript() : sample->ToggleSubscript();
            break;
        }
        case kFormatFontPopup: {
            Str255 name;
            fontPopup->GetMenuItemText(SInt16(fontPopup->GetValue()), name);
            sample->SelectAll();
            sample->SetFontByName(name, kSelectionBound, kSelectionBound);
            StyleState t;
            sample->GetStyleState(t);
            ShowSample(*sample, FromPascal(t.fontName), t);
            fontChosen = true;
            break;
        }
        case kFormatSizePopup: {
            // Text that is not a number gives 0 and is ignored, so the size is not marked as
            // chosen.
            const SInt32 size = sizePopup->GetMenuItemText(SInt16(sizePopup->GetValue())).trimmed().toInt();
            if (size > 0) {
                sample->SetFontSize(SInt16(size), 0, kTextEnd);
                sizeChosen = true;
            }
            break;
        }
        case kFormatTextColor:
            textColor = textSwatch->GetColor();
            sample->SelectAll();
            sample->SetTextColor(&textColor, kSelectionBound, kSelectionBound);
            break;
        case kFormatBackColor:
            backColor = backSwatch->GetColor();
            sample->SelectAll();
            sample->SetBackgroundColor(&backColor, kSelectionBound, kSelectionBound);
            break;
        // The style flags come from the boxes rather than from the sample, so a box left at 2
        // (partly set) keeps the selection as it was.
        case msg_OK: {
            StyleState r;
            sample->GetStyleState(r);
            for (int i = 0; i < 7; ++i)
                r.*flags[i] = SInt16(boxes[i]->GetValue());
            r.foreColor = textColor;
            r.backColor = backColor;
            // An untouched font or size is put back as it was read at the start, so a mixed
            // selection is not forced to the sample's default.
            if (!fontChosen)
                std::memcpy(r.fontName, s.fontName, sizeof r.fontName);
            if (!sizeChosen)
                r.size = s.size;
            ApplyStyleStateOnce(r);
            return;
        }
        case msg_Cancel: return;
        // An unknown message skips the caret reset and redraw below.
        default: continue;
        }
        // Every handled message ends here, so the sample is redrawn with its caret at 0.
        sample->SetCaret(0);
        sample->Refresh();
    }
}
