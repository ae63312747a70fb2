/*
 * Runs the exam format dialog modally from the constructor: BindPanes finds the panes of the
 * layout, LoadSettings copies the exam's format into them, and a loop queues the controls'
 * messages and hands each to HandleMessage until OK or Cancel. The tables mLengths, mNumbers,
 * mBoolPanes and mExtraLines pair pane ids with a CExamFormatSettings setter and a CExamFormat
 * member, so loading, storing and message routing walk the same rows. Length and number fields are
 * kept in step with their little arrows, lengths as hundredths of an inch. OK runs StoreSettings
 * and saves the page format only if the last completed page setup was accepted; Cancel writes
 * nothing.
 */
#include "desktop/printing/CPrintPageSetup.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPrinter>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <utility>

#include "common/core/q_string.h"
#include "desktop/printing/PageFormatPrefs.h"
#include "desktop/styledtext/CCollapsibleStack.h"
#include "desktop/styledtext/CWasteView.h"
#include "platform/gui/LControl.h"
#include "platform/gui/LException.h"
#include "platform/gui/LLittleArrows.h"
#include "platform/gui/LMultiPanelView.h"
#include "platform/gui/LWindow.h"
#include "platform/gui/UModalAlerts.h"
#include "platform/gui/UTextConvert.h"
#include "platform/gui/textengine/MacCharset.h"

using q6::CExamFormat;
using q6::CExamFormatSettings;

namespace {

// Every message of the dialog in the order they came: one user action can bring several.
struct MessageQueue : LListener {
    std::deque<MessageT> messages;
    void ListenToMessage(MessageT message, void*) override {
        // A broadcaster's death notice is dropped so the loop only ever acts on control messages.
        if (message != msg_BroadcasterDied) messages.push_back(message);
    }
};

// Shows the Qt page setup dialog over a QPrinter loaded with the spec's layout; the edited layout
// is copied back only on Accepted, so a cancel leaves printSpec as it was and returns false.
bool RunSystemPageSetup(PrintSpec& printSpec) {
    QPrinter printer;
    printer.setPageLayout(printSpec.GetPageLayout());
    QPageSetupDialog dialog(&printer, QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted) return false;
    printSpec.SetPageLayout(printer.pageLayout());
    return true;
}

// Function-local static holding the runner set by SetPageSetupRunner; while it is empty,
// DoPageSetup falls back to RunSystemPageSetup.
CPrintPageSetup::PageSetupRunner& InstalledRunner() {
    static CPrintPageSetup::PageSetupRunner runner;
    return runner;
}

// 8-bit text of the fixed encoding to and from what the fields show.
// The header and footer texts keep what the exam's text engine places (Greek and math signs in
// the Symbol font, as in questions); what it changes is changed as it is typed, with the notice
// the question editor shows.
void PlaceAsTyped(LEditText* field)
{
    // Only a field whose widget is a QLineEdit gets the handler.
    auto* edit = qobject_cast<QLineEdit*>(field->GetWidget());
    if (!edit)
        return;
    // textEdited fires for the user's edits but not for setText, so replacing the text below does
    // not call this handler again.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
        bool changed = false;
        const QString placed = textengine::PlacedText(text, &changed);
        if (placed == text)
            return;
        // A character and its combining marks become one character: the caret moves back by
        // the difference.
        const qsizetype cursor = edit->cursorPosition() - (text.size() - placed.size());
        edit->setText(placed);
        edit->setCursorPosition(int(std::clamp<qsizetype>(cursor, 0, placed.size())));
        // The notice appears only when PlacedText sets changed; a text that differs without it is
        // replaced silently.
        if (changed)
            ShowChangedCharactersNotice(edit);
    });
}

std::wstring PlacedFieldText(const LPane* field)
{
    // The field's text as the text engine places it, widened for the format's header and footer
    // setters.
    return textengine::PlacedText(field->GetDescriptorText()).toStdWString();
}
// Narrow bytes of the field text, the form TextToDouble reads.
std::string FieldBytes(const LPane* pane) { return q_lib2::narrow(pane->GetDescriptorText().toStdWString()); }

// A value set by the dialog itself: the loop hears only the user's actions.
void SetQuietly(LControl* control, SInt32 value) {
    // Broadcasting is off only for this scope, so the change sends no message to the queue.
    StBroadcastingOff quiet(control);
    control->SetValue(value);
}

// Truncates toward zero: NaN gives 0, values past the SInt32 range clamp to its ends so the cast
// cannot overflow, 123.9 gives 123 and -0.5 gives 0.
SInt32 Truncated(double value) {
    if (std::isnan(value)) return 0;
    return SInt32(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0));
}

// The text of the popup's current item.
std::string ItemText(const LPopupButton* popup) {
    // GetValue is the 1-based item number that GetMenuItemText takes.
    return q_lib2::narrow(popup->GetMenuItemText(SInt16(popup->GetValue())).toStdWString());
}

void SetEnabled(LPane* pane, bool enabled) {
    if (enabled)
        pane->Enable();
    else
        pane->Disable();
}

bool IsStyleRadio(PaneIDT id) {
    // The style ids lie in contiguous ranges (5507 to 5510, 5600 to 5602, 5515 to 5517) plus the
    // two matching ids, so any id inside a range counts as a radio; BindPanes picks the lookup
    // class from this.
    return (id >= CPrintPageSetup::kMCStyle0 && id <= CPrintPageSetup::kMCStyle5) ||
           (id >= CPrintPageSetup::kMSStyle0 && id <= CPrintPageSetup::kMSStyle4) ||
           (id >= CPrintPageSetup::kTFStyle0 && id <= CPrintPageSetup::kTFStyle2) ||
           id == CPrintPageSetup::kMAStyle0 || id == CPrintPageSetup::kMAStyle1;
}

// Chooses the item whose text is the text, without broadcasting; without one the popup keeps
// its item.
void SetPopupByItemText(LPopupButton* popup, const std::string& text) {
    // Items count from 1 and the first match wins, so duplicate texts choose the earliest.
    for (SInt16 item = 1; item <= popup->CountMenuItems(); ++item) {
        if (q_lib2::narrow(popup->GetMenuItemText(item).toStdWString()) == text) {
            SetQuietly(popup, item);
            return;
        }
    }
}

}  // namespace

CPrintPageSetup::PageSetupRunner CPrintPageSetup::SetPageSetupRunner(PageSetupRunner runner) {
    // std::exchange installs the new runner and returns the one it replaces, so a caller can put
    // it back.
    return std::exchange(InstalledRunner(), std::move(runner));
}

double CPrintPageSetup::TextToDouble(const std::string& text) {
    // Skips spaces and tabs, keeps a minus and drops a plus, then copies digits and the first
    // point or comma as '.', stopping at anything else: " -1,25" parses as -1.25, and "1.2.3"
    // stops at the second mark and gives 1.2.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::string number;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        if (text[i] == '-') number += '-';
        ++i;
    }
    bool digits = false, mark = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            number += c;
            digits = true;
        } else if ((c == '.' || c == ',') && !mark) {
            number += '.';
            mark = true;
        } else {
            break;
        }
    }
    // An empty text, or a sign or mark with no digits, gives 0 without parsing.
    if (!digits) return 0.0;
    double value = 0.0;
    // from_chars does not use the locale, and on failure leaves value at 0.
    std::from_chars(number.data(), number.data() + number.size(), value);
    return value;
}

std::string CPrintPageSetup::InchText(double inches) {
    char buffer[64];
    // Fixed with two decimals, so 0.5 gives "0.50" before the inch mark is added; the last buffer
    // byte is kept out of what to_chars may fill.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer - 1, inches, std::chars_format::fixed, 2);
    return std::string(buffer, result.ptr) + "\"";
}

// Each length and number row holds a field id, its arrows id, the setter and the member it shows;
// each extra-lines row holds the break-before box, the break-after box and the line-count popup.
CPrintPageSetup::CPrintPageSetup(q6::qf6_File* file, LCommander* superCommander)
    : mFile(file),
      mSuperCommander(superCommander),
      mFormat(file),
      mLengths{{kMarginTop, kMarginTopArrows, &CExamFormatSettings::SetMarginTop, &CExamFormat::mMarginTop},
               {kMarginBottom, kMarginBottomArrows, &CExamFormatSettings::SetMarginBottom, &CExamFormat::mMarginBottom},
               {kMarginLeft, kMarginLeftArrows, &CExamFormatSettings::SetMarginLeft, &CExamFormat::mMarginLeft},
               {kMarginRight, kMarginRightArrows, &CExamFormatSettings::SetMarginRight, &CExamFormat::mMarginRight},
               {kHeaderEdge, kHeaderEdgeArrows, &CExamFormatSettings::SetFromEdgeHeader, &CExamFormat::mFromEdgeHeader},
               {kFooterEdge, kFooterEdgeArrows, &CExamFormatSettings::SetFromEdgeFooter, &CExamFormat::mFromEdgeFooter}},
      mNumbers{{kLinesBetween, kLinesBetweenArrows, &CExamFormatSettings::SetLinesBetween, &CExamFormat::mLinesBetween},
               {kFirstQuestion, kFirstQuestionArrows, &CExamFormatSettings::SetStartQuesNumber,
                &CExamFormat::mStartQuesNumber},
               {kFirstPage, kFirstPageArrows, &CExamFormatSettings::SetStartPageNumber, &CExamFormat::mStartPageNumber}},
      mExtraLines{{kFBBreakBefore, kFBBreakAfter, kFBExtraLines, &CExamFormatSettings::SetQAFBExtraLines,
                   &CExamFormat::mQAFBExtraLines},
                  {kSABreakBefore, kSABreakAfter, kSAExtraLines, &CExamFormatSettings::SetQASAExtraLines,
                   &CExamFormat::mQASAExtraLines},
                  {kESBreakBefore, kESBreakAfter, kESExtraLines, &CExamFormatSettings::SetQAESExtraLines,
                   &CExamFormat::mQAESExtraLines}} {
    using S = CExamFormatSettings;
    using F = CExamFormat;
    // In storing order.
    mBoolPanes = {
        {kTrailingBlankLines, &S::SetIncludeTrailingBlankLines, &F::mIncludeTrailingBlankLines},
        {kRestartNumbering, &S::SetRestartNumberingAtInstruction, &F::mRestartNumberingAtInstruction},
        {kHeaderShowFirst, &S::SetHeaderShowFirst, &F::mHeaderShowFirst},
        {kHeaderFileDesc, &S::SetHeaderFileDesc, &F::mHeaderFileDesc},
        {kHeaderVersion, &S::SetHeaderVersion, &F::mHeaderVersion},
        {kHeaderDate, &S::SetHeaderDate, &F::mHeaderDate},
        {kHeaderPageNum, &S::SetHeaderPageNum, &F::mHeaderPageNum},
        {kHeaderThisText, &S::SetHeaderThisText, &F::mHeaderThisText},
        {kFooterShowFirst, &S::SetFooterShowFirst, &F::mFooterShowFirst},
        {kFooterFileDesc, &S::SetFooterFileDesc, &F::mFooterFileDesc},
        {kFooterVersion, &S::SetFooterVersion, &F::mFooterVersion},
        {kFooterDate, &S::SetFooterDate, &F::mFooterDate},
        {kFooterPageNum, &S::SetFooterPageNum, &F::mFooterPageNum},
        {kFooterThisText, &S::SetFooterThisText, &F::mFooterThisText},
        {kKeyCorrectText, &S::SetAnsKeyCorrectText, &F::mAnsKeyCorrectText},
        {kKeyOrigin, &S::SetAnsKeyOrigin, &F::mAnsKeyOrigin},
        {kKeyRefDesc, &S::SetAnsKeyRefDesc, &F::mAnsKeyRefDesc},
        {kKeyQuesFormat, &S::SetAnsKeyQuesFormat, &F::mAnsKeyQuesFormat},
        {kPermitPageBreaks, &S::SetQAPermitPageBreaks, &F::mQAPermitPageBreaks},
        {kAnswerBlank, &S::SetQAAnswerBlank, &F::mQAAnswerBlank},
        {kBoldDesignators, &S::SetQABoldDesignators, &F::mQABoldDesignators},
        {kLowercaseDesignators, &S::SetQALowercaseDesignators, &F::mQALowercaseDesignators},
        {kBlankLineBetween, &S::SetQABlankLineBetween, &F::mQABlankLineBetween},
        {kIndentAnswers, &S::SetQAIndentAnswers, &F::mQAIndentAnswers},
        {kIndentNonQues, &S::SetQAIndentNonQues, &F::mQAIndentNonQues},
        {kReferenceLeader, &S::SetQAReferenceLeader, &F::mQAReferenceLeader},
        {kMCStyle0, &S::SetQAMCStyle0, &F::mQAMCStyle0},
        {kMCStyle3, &S::SetQAMCStyle3, &F::mQAMCStyle3},
        {kMCStyle4, &S::SetQAMCStyle4, &F::mQAMCStyle4},
        {kMCStyle5, &S::SetQAMCStyle5, &F::mQAMCStyle5},
        {kMSStyle0, &S::SetQAMSStyle0, &F::mQAMSStyle0},
        {kMSStyle3, &S::SetQAMSStyle3, &F::mQAMSStyle3},
        {kMSStyle4, &S::SetQAMSStyle4, &F::mQAMSStyle4},
        {kTFStyle0, &S::SetQATFStyle0, &F::mQATFStyle0},
        {kTFStyle1, &S::SetQATFStyle1, &F::mQATFStyle1},
        {kTFStyle2, &S::SetQATFStyle2, &F::mQATFStyle2},
        {kMAStyle0, &S::SetQAMAStyle0, &F::mQAMAStyle0},
        {kMAStyle1, &S::SetQAMAStyle1, &F::mQAMAStyle1},
        {kFBBreakBefore, &S::SetQAFBPageBreakBefore, &F::mQAFBPageBreakBefore},
        {kFBBreakAfter, &S::SetQAFBPageBreakAfter, &F::mQAFBPageBreakAfter},
        {kSABreakBefore, &S::SetQASAPageBreakBefore, &F::mQASAPageBreakBefore},
        {kSABreakAfter, &S::SetQASAPageBreakAfter, &F::mQASAPageBreakAfter},
        {kESBreakBefore, &S::SetQAESPageBreakBefore, &F::mQAESPageBreakBefore},
        {kESBreakAfter, &S::SetQAESPageBreakAfter, &F::mQAESPageBreakAfter},
    };
    // The whole dialog runs here, once every table is complete; an exception from it ends
    // construction and reaches the caller.
    RunDialog();
}

CPrintPageSetup::~CPrintPageSetup() = default;

void CPrintPageSetup::RunDialog() {
    // The framework, panel and styled-text classes are registered before StDialogHandler builds
    // the layout from them.
    RegisterFrameworkClasses();
    RegisterPanelClasses();
    RegisterStyledTextClasses();
    StDialogHandler handler(kLayoutID, mSuperCommander);
    // mHandler points at this stack object only while RunDialog runs; ClearHandler resets it to
    // null on every exit, exceptions included.
    mHandler = &handler;
    struct ClearHandler {
        StDialogHandler*& handler;
        ~ClearHandler() { handler = nullptr; }
    } clearHandler{mHandler};
    BindPanes(handler);
    // The page format is read before the loop so DoPageSetup starts from the saved one, and
    // LoadSettings runs before the listener is added, so its unquiet SetValue calls on the boxes
    // never reach the queue.
    LoadPageFormatFromPreferences(mPrintSpec);
    LoadSettings();
    UpdateSample();

    // Only what the user does from here on reaches the loop.
    MessageQueue queue;
    LDialogBox* dialog = handler.GetDialog();
    dialog->AddListener(&queue);
    dialog->SetLatentSub(mLengths[0].field);
    dialog->Show();
    for (;;) {
        while (queue.messages.empty()) handler.DoDialog();
        const MessageT message = queue.messages.front();
        queue.messages.pop_front();
        if (message == msg_OK) {
            StoreSettings();
            // mPageSetupAccepted holds the result of the last page setup that returned, so one
            // cancelled after an accepted one keeps OK from saving the page format.
            if (mPageSetupAccepted) SavePageFormatToPreferences(mPrintSpec);
            break;
        }
        // Cancel ends the loop without StoreSettings, so mFormat and the exam keep their values.
        if (message == msg_Cancel) break;
        HandleMessage(message);
    }
}

void CPrintPageSetup::BindPanes(StDialogHandler& handler) {
    LDialogBox* dialog = handler.GetDialog();
    mPages = FindPaneByID_<LMultiPanelView>(dialog, kPages);
    mFormatPanels = FindPaneByID_<LMultiPanelView>(dialog, kFormatPanels);
    // Every panel is created first so panes on panels not yet shown exist for the lookups below.
    mPages->CreateAllPanels();
    mFormatPanels->CreateAllPanels();
    // One lambda binds both mLengths and mNumbers, whose rows are both ArrowField.
    auto bind = [dialog](auto& fields) {
        for (auto& each : fields) {
            each.field = FindPaneByID_<LEditText>(dialog, each.fieldID);
            each.arrows = FindPaneByID_<LLittleArrows>(dialog, each.arrowsID);
        }
    };
    bind(mLengths);
    bind(mNumbers);
    for (BoolPane& box : mBoolPanes) {
        // Style ids are looked up as radio buttons and all other ids as check boxes.
        if (IsStyleRadio(box.id))
            box.pane = FindPaneByID_<LRadioButton>(dialog, box.id);
        else
            box.pane = FindPaneByID_<LCheckBox>(dialog, box.id);
    }
    for (ExtraLines& extra : mExtraLines) {
        extra.after = FindPaneByID_<LCheckBox>(dialog, extra.afterID);
        extra.popup = FindPaneByID_<LPopupButton>(dialog, extra.popupID);
    }
    mFontPopup = FindPaneByID_<LPopupButton>(dialog, kFontPopup);
    mAlignPopup = FindPaneByID_<LPopupButton>(dialog, kAlignPopup);
    mFormatPopup = FindPaneByID_<LPopupButton>(dialog, kFormatPopup);
    mHeaderThisText = FindPaneByID_<LCheckBox>(dialog, kHeaderThisText);
    mHeaderText = FindPaneByID_<LEditText>(dialog, kHeaderText);
    mFooterThisText = FindPaneByID_<LCheckBox>(dialog, kFooterThisText);
    mFooterText = FindPaneByID_<LEditText>(dialog, kFooterText);
    PlaceAsTyped(mHeaderText);
    PlaceAsTyped(mFooterText);
    mSampleArea = FindPaneByID_<LView>(dialog, kSampleArea);
    mSamplePicture = FindPaneByID_<LPicture>(dialog, kSamplePicture);
    mSampleBreakPicture = FindPaneByID_<LPicture>(dialog, kSampleBreakPicture);
    mSampleNumber = FindPaneByID_<STWasteMod>(dialog, kSampleNumber);
    mSampleQuestion = FindPaneByID_<STWasteMod>(dialog, kSampleQuestion);
    mSampleAnswers = FindPaneByID_<STWasteMod>(dialog, kSampleAnswers);
    // The results are unused: these lookups only make a layout without OK or Cancel fail here,
    // like any other missing pane.
    FindPaneByID_<LControl>(dialog, msg_OK);
    FindPaneByID_<LControl>(dialog, msg_Cancel);

    // The second item of the format popup only divides "All Formats" from the formats.
    if (mFormatPopup->CountMenuItems() >= 2 && mFormatPopup->GetMenuItemText(2) == "-") {
        // Combo index 1 is the popup's item 2; it becomes a true separator with signals blocked,
        // so no message is sent and the item count stays the same.
        auto* combo = static_cast<QComboBox*>(mFormatPopup->GetWidget());
        QSignalBlocker quiet(combo);
        combo->removeItem(1);
        combo->insertSeparator(1);
    }

    // Each sample view's starting frame is saved in mSampleFrames, which ResetSampleView restores
    // before every redraw.
    InitSampleView(mSampleNumber, mSampleFrames[0]);
    InitSampleView(mSampleQuestion, mSampleFrames[1]);
    InitSampleView(mSampleAnswers, mSampleFrames[2]);
    // The dialog box hears every control of its layout and passes their messages on to the
    // handler, which is its listener since the handler built it.
}

void CPrintPageSetup::LoadSettings() {
    for (LengthField& length : mLengths) {
        // The arrows are set from the shown text, not the stored value, so they match its two
        // decimals: 0.75 shows 0.75" and sets the arrows to 75.
        length.field->SetDescriptorText(QString::fromStdString(InchText(mFormat.*length.value)));
        SetQuietly(length.arrows, Truncated(TextToDouble(FieldBytes(length.field)) * 100.0));
    }
    for (NumberField& number : mNumbers) {
        number.field->SetDescriptorText(QString::number(mFormat.*number.value));
        // Number arrows take the truncated value of the shown decimal text.
        SetQuietly(number.arrows, Truncated(TextToDouble(FieldBytes(number.field))));
    }
    // Each box or radio takes 1 or 0 from its member; these calls broadcast, but the queue is not
    // listening yet.
    for (BoolPane& box : mBoolPanes) static_cast<LControl*>(box.pane)->SetValue(mFormat.*box.value ? 1 : 0);

    // The font record holds the name as the font dialog reads it (a Pascal string).
    QString font = QString::fromStdWString(mFormat.mHFFont);
    SInt32 size = mFormat.mHFFontSize;
    // An empty font name or a size of zero or less falls back to Times at 8 points.
    if (font.isEmpty() || size <= 0) {
        font = "Times";
        size = 8;
    }
    UTextConvert::ToPascal(font, mFont.name);
    mFont.size = size;
    BuildFontPopup();

    // When none of the three justifications is set, the popup keeps its layout item.
    if (mFormat.IsHFJustLeft())
        SetQuietly(mAlignPopup, 1);
    else if (mFormat.IsHFJustCenter())
        SetQuietly(mAlignPopup, 2);
    else if (mFormat.IsHFJustRight())
        SetQuietly(mAlignPopup, 3);

    mHeaderText->SetDescriptorText(QString::fromStdWString(mFormat.mHeaderThisTextText));
    // Each text field is enabled only while its check box is on.
    SetEnabled(mHeaderText, mHeaderThisText->GetValue() != 0);
    mFooterText->SetDescriptorText(QString::fromStdWString(mFormat.mFooterThisTextText));
    SetEnabled(mFooterText, mFooterThisText->GetValue() != 0);

    for (ExtraLines& extra : mExtraLines) {
        // The count chooses the item with that text, so 3 chooses "3"; the popup is enabled only
        // while the break-after box is off.
        SetPopupByItemText(extra.popup, std::to_string(mFormat.*extra.value));
        SetEnabled(extra.popup, extra.after->GetValue() == 0);
    }
}

void CPrintPageSetup::StoreSettings() {
    // Writes in a fixed order: lines between, trailing blank lines, first question, first page,
    // restart numbering, font, size, alignment, texts, then the remaining boxes in table order,
    // then each format's two breaks and line count.
    for (const LengthField& length : mLengths) {
        // Lengths are clamped to 0 through kMaxInches and passed in points at 72 per inch, so 1.5
        // inches becomes 108.
        const double inches = std::clamp(TextToDouble(FieldBytes(length.field)), 0.0, kMaxInches);
        (mFormat.*length.setter)(inches * 72.0);
    }
    auto storeNumber = [&](const NumberField& number) {
        (mFormat.*number.setter)(Truncated(TextToDouble(FieldBytes(number.field))));
    };
    // storeBox calls the setter of every row with that id, which is why the loop below skips the
    // ids stored through it.
    auto storeBox = [&](PaneIDT id) {
        for (const BoolPane& box : mBoolPanes)
            if (box.id == id) (mFormat.*box.setter)(IsOn(id));
    };
    storeNumber(mNumbers[0]);
    storeBox(kTrailingBlankLines);
    storeNumber(mNumbers[1]);
    storeNumber(mNumbers[2]);
    storeBox(kRestartNumbering);
    mFormat.SetHFFont(q_lib2::narrow(UTextConvert::FromPascal(mFont.name).toStdWString()));
    mFormat.SetHFFontSize(mFont.size);
    // A value of 1, 2 or 3 sets one justification true; any other value sets all three false.
    const SInt32 align = mAlignPopup->GetValue();
    mFormat.SetHFJustLeft(align == 1);
    mFormat.SetHFJustCenter(align == 2);
    mFormat.SetHFJustRight(align == 3);
    // The texts are kept whole, however long, and also while their box is off.
    mFormat.SetHeaderThisTextText(PlacedFieldText(mHeaderText));
    mFormat.SetFooterThisTextText(PlacedFieldText(mFooterText));
    for (const BoolPane& box : mBoolPanes) {
        if (box.id == kTrailingBlankLines || box.id == kRestartNumbering) continue;
        // Every row after kFBBreakBefore is a break box stored in the extra-lines loop, so this
        // stop depends on kFBBreakBefore staying the first of them in the table.
        if (box.id == kFBBreakBefore) break;  // the page breaks go with their extra lines
        (mFormat.*box.setter)(IsOn(box.id));
    }
    for (const ExtraLines& extra : mExtraLines) {
        storeBox(extra.beforeID);
        storeBox(extra.afterID);
        // The count comes from the chosen item's text; an item with no number, or a value outside
        // 0 through kMaxExtraLines, stores 0.
        SInt32 lines = Truncated(TextToDouble(ItemText(extra.popup)));
        if (lines < 0 || lines > CExamFormat::kMaxExtraLines) lines = 0;
        (mFormat.*extra.setter)(lines);
    }
}

Boolean CPrintPageSetup::IsOn(PaneIDT id) const {
    // An id not in the table, or one whose pane was never bound, reads as off.
    for (const BoolPane& box : mBoolPanes)
        if (box.id == id) return box.pane != nullptr && box.pane->GetValue() != 0;
    return false;
}

void CPrintPageSetup::HandleMessage(MessageT message) {
    // Routes by id in turn: page setup, length and number rows, break-after boxes, single panes;
    // any id from 5500 through 5700 left over then refreshes the sample.
    if (message == msg_PageSetup) {
        DoPageSetup();
        return;
    }
    for (LengthField& length : mLengths) {
        if (message == length.fieldID) {
            ValidateInchField(length.field, length.arrows);
            return;
        }
        if (message == length.arrowsID) {
            // The arrows count hundredths, so a value of 125 shows 1.25".
            length.field->SetDescriptorText(QString::fromStdString(InchText(length.arrows->GetValue() / 100.0)));
            return;
        }
    }
    for (NumberField& number : mNumbers) {
        if (message == number.fieldID) {
            // The field's text is left as typed; only its arrows follow.
            SetQuietly(number.arrows, Truncated(TextToDouble(FieldBytes(number.field))));
            return;
        }
        if (message == number.arrowsID) {
            number.field->SetDescriptorText(QString::number(number.arrows->GetValue()));
            return;
        }
    }
    for (ExtraLines& extra : mExtraLines) {
        if (message == extra.afterID) {
            // This returns before the sample range check, so these boxes only toggle their popup.
            SetEnabled(extra.popup, extra.after->GetValue() == 0);
            return;
        }
    }
    switch (message) {
    case kHeaderThisText:
        SetEnabled(mHeaderText, mHeaderThisText->GetValue() != 0);
        return;
    case kFooterThisText:
        SetEnabled(mFooterText, mFooterThisText->GetValue() != 0);
        return;
    case kFontPopup:
        // Any choice in the font popup opens the font dialog on mFont; the rebuild makes item 1
        // show the font again.
        DoFontDialog(mSuperCommander, mFont);
        BuildFontPopup();
        return;
    case kFormatPopup: {
        const SInt32 item = mFormatPopup->GetValue();
        // Items 1 and below choose panel 1, later items their number minus 1, so item 3, just
        // after the separator, shows panel 2.
        mFormatPanels->SwitchToPanel(UInt16(item <= 1 ? 1 : item - 1), false);
        UpdateSample();
        return;
    }
    default:
        break;
    }
    // This range covers the question-layout boxes and radios, each of which changes the sample.
    if (message >= 5500 && message <= 5700) UpdateSample();
}

void CPrintPageSetup::ValidateInchField(LEditText* field, LLittleArrows* arrows) {
    const double inches = TextToDouble(FieldBytes(field));
    // Out-of-range text is rewritten to the bound, so 4 becomes 3.00" with arrows at 300; text in
    // range stays as typed and only the arrows follow, 1.239 setting 123.
    if (inches < 0.0) {
        field->SetDescriptorText(QString::fromStdString(InchText(0.0)));
        SetQuietly(arrows, 0);
    } else if (inches > kMaxInches) {
        field->SetDescriptorText(QString::fromStdString(InchText(kMaxInches)));
        SetQuietly(arrows, Truncated(kMaxInches * 100.0));
    } else {
        SetQuietly(arrows, Truncated(inches * 100.0));
    }
}

void CPrintPageSetup::BuildFontPopup() {
    mFontPopup->DeleteAllMenuItems();
    // Rebuilds two items, such as "Times, 8 pt" then "Modify...", and quietly selects the first so
    // the rebuild sends no message.
    mFontPopup->AppendMenuItem(UTextConvert::FromPascal(mFont.name) + ", " + QString::number(mFont.size) + " pt");
    mFontPopup->AppendMenuItem("Modify...");
    SetQuietly(mFontPopup, 1);
}

void CPrintPageSetup::DoPageSetup() {
    try {
        // An installed runner replaces the system dialog; if either throws an LException, the
        // alert shows and mPageSetupAccepted keeps its last value.
        mPageSetupAccepted = InstalledRunner() ? InstalledRunner()(mPrintSpec) : RunSystemPageSetup(mPrintSpec);
    } catch (const LException& e) {
        UModalAlerts::StopAlert("The page setup could not be opened.", e.GetErrorString());
    }
}

void RunExamFormatDialog(q6::qf6_File* file, LCommander* examWindow) {
    try {
        // Constructing setup runs the whole dialog; nothing is needed from the object afterwards.
        CPrintPageSetup setup(file, examWindow);
    } catch (const LException& e) {
        UModalAlerts::StopAlert("The exam format could not be shown.", e.GetErrorString());
    }
}
