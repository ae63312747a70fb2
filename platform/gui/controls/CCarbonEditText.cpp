/*
 * An edit field on a QLineEdit, whose keys, input-method text and Edit commands pass through a key
 * filter and the field's own undo actions. HandleKeyPress turns keys into filter characters, and
 * HandleTyped asks the filter, chosen by number from the stream, whether to let Qt edit, insert
 * the text itself, beep or pass the key to the dialog. After each edit, UserChangedText validates,
 * posts or merges a typing action, broadcasts, and takes the text and selection snapshots again.
 * Actions save those snapshots and swap them on undo, and mAlive tells running code that the field
 * is gone.
 */
#include "platform/gui/controls/CCarbonEditText.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <algorithm>

#include "platform/gui/LStream.h"
#include "platform/gui/LWindow.h"
#include "platform/gui/controls/ThemeDrawing.h"

namespace {

// Codes below 32 and 127 do not print. Every other code does, including those above ASCII.
bool IsPrinting(char32_t c) { return c >= 32 && c != 127; }
bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }
bool IsAsciiAlnum(char32_t c) { return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Characters as the user sees them: a surrogate pair is one.
std::u32string Characters(const QString& text) {
    // toUcs4 joins each surrogate pair into one code point, so "a" followed by an emoji gives two
    // characters.
    QList<uint> ucs4 = text.toUcs4();
    return std::u32string(ucs4.begin(), ucs4.end());
}

// The rules every filter shares for one character; -1 when the filter's own rules decide.
SInt32 CommonStatus(const QString* text, SInt32 keyCode, Boolean commandKey, SInt32 manyCharacters,
                    char32_t& outChar) {
    if (commandKey) return keyStatus_Input;
    std::u32string chars = Characters(*text);
    // Empty text is ignored. Text of two or more characters, such as a committed input-method
    // string, gets the caller's manyCharacters status.
    if (chars.size() != 1) return chars.empty() ? keyStatus_Ignore : manyCharacters;
    char32_t c = chars[0];
    outChar = c;
    // These are the codes that KeyCharacter makes: 8 is Backspace, 28 to 31 are the arrows, and 1,
    // 4, 11, 12 and 127 are Home, End, Page Up, Page Down and Delete.
    if (c == 8) return keyStatus_PassKey;
    if (c >= 28 && c <= 31) return keyStatus_Navigation;
    if (c == 1 || c == 4 || c == 11 || c == 12 || c == 127) return keyStatus_ExtraEdit;
    // Escape also gives 27, but without the Clear key code. It falls through to the filter, where
    // a non-printing code becomes PassUp, which clicks the Cancel button.
    if (c == 27 && keyCode == kKeyCodeClear) return keyStatus_ExtraEdit;
    // -1 leaves the character in outChar for the filter's own rules.
    return -1;
}

// Removes from the field, last to first, every character `keep` refuses; one beep when any went.
void Validate(CCarbonEditText* field, bool (*keep)(char32_t c, SInt32 index)) {
    QString text = field->GetDescriptorText();
    CCarbonEditText::Selection sel = field->GetSelection();
    bool removed = false;
    // The walk runs from the end, so a removal never moves an index not yet visited. The index
    // given to `keep` is therefore the one in the field as it stands.
    for (SInt32 i = SInt32(text.size()) - 1; i >= 0; --i) {
        SInt32 start = i;
        char32_t c = text[i].unicode();
        // At the low half of a surrogate pair, the pair is judged as one character starting at its
        // high half.
        if (text[i].isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate()) {
            start = i - 1;
            c = QChar::surrogateToUcs4(text[i - 1], text[i]);
        }
        if (!keep(c, start)) {
            SInt32 n = i - start + 1;
            text.remove(start, n);
            // Ends after the removed text move back by its length, but never before it. For
            // example, removing '-' at 1 from "a-b" with the caret at 3 puts the caret at 2.
            if (sel.start > start) sel.start = std::max(start, sel.start - n);
            if (sel.end > start) sel.end = std::max(start, sel.end - n);
            removed = true;
        }
        // This skips the high half of a pair that was just judged.
        i = start;
    }
    if (!removed) return;
    field->SetDescriptorText(text);
    field->SetSelection(sel.start, sel.end);
    SysBeep(1);
}

EKeyStatus SimpleFilter(const QString* text, SInt32 keyCode, Boolean commandKey, CCarbonEditText* field,
                        bool (*accepts)(char32_t), bool (*keep)(char32_t, SInt32), SInt32 manyCharacters,
                        EKeyStatus otherPrinting) {
    // A null text asks for the whole field to be checked, as ValidateWholeField does after pastes
    // and other edits that are not keys.
    if (text == nullptr) {
        if (field != nullptr) Validate(field, keep);
        return keyStatus_Input;
    }
    char32_t c = 0;
    SInt32 common = CommonStatus(text, keyCode, commandKey, manyCharacters, c);
    if (common >= 0) return EKeyStatus(common);
    if (accepts(c)) return keyStatus_Input;
    // A printing character the filter does not accept gets otherPrinting. A non-printing one goes
    // up to the dialog.
    return IsPrinting(c) ? otherPrinting : keyStatus_PassUp;
}

}  // namespace

namespace UKeyFilters {

EKeyStatus IntegerField(const QString* text, SInt32 keyCode, Boolean commandKey, CCarbonEditText* field) {
    // Text of more than one character is ignored, and a printing character that is not a digit
    // beeps.
    return SimpleFilter(text, keyCode, commandKey, field, IsDigit, [](char32_t c, SInt32) { return IsDigit(c); },
                        keyStatus_Ignore, keyStatus_Reject);
}

EKeyStatus AlphaNumericField(const QString* text, SInt32 keyCode, Boolean commandKey, CCarbonEditText* field) {
    return SimpleFilter(text, keyCode, commandKey, field, IsAsciiAlnum,
                        [](char32_t c, SInt32) { return IsAsciiAlnum(c); }, keyStatus_Ignore, keyStatus_Reject);
}

EKeyStatus PrintingCharField(const QString* text, SInt32 keyCode, Boolean commandKey, CCarbonEditText* field) {
    // Here text of several characters is taken as input, since the filter accepts every printing
    // character.
    return SimpleFilter(text, keyCode, commandKey, field, IsPrinting,
                        [](char32_t c, SInt32) { return IsPrinting(c); }, keyStatus_Input, keyStatus_Reject);
}

EKeyStatus NegativeIntegerField(const QString* text, SInt32 keyCode, Boolean commandKey, CCarbonEditText* field) {
    if (text == nullptr) {
        if (field != nullptr) {
            // There are two passes. The first keeps only digits and '-'. The second drops each '-'
            // not at index 0. For example, "-1-2" becomes "-12" and "1-2" becomes "12".
            Validate(field, [](char32_t c, SInt32) { return IsDigit(c) || c == '-'; });
            Validate(field, [](char32_t c, SInt32 index) { return c != '-' || index == 0; });
        }
        return keyStatus_Input;
    }
    char32_t c = 0;
    SInt32 common = CommonStatus(text, keyCode, commandKey, keyStatus_Ignore, c);
    if (common >= 0) return EKeyStatus(common);
    if (IsDigit(c)) return keyStatus_Input;
    // A '-' is taken only when the selection starts at 0, or when there is no field to ask.
    if (c == '-') return field == nullptr || field->GetSelection().start == 0 ? keyStatus_Input : keyStatus_Reject;
    return IsPrinting(c) ? keyStatus_Reject : keyStatus_PassUp;
}

EKeyStatus PrintingCharAndCRField(const QString* text, SInt32 keyCode, Boolean commandKey, CCarbonEditText* field) {
    if (text == nullptr) {
        if (field != nullptr) Validate(field, [](char32_t c, SInt32) { return IsPrinting(c) || c == 13; });
        return keyStatus_Input;
    }
    char32_t c = 0;
    SInt32 common = CommonStatus(text, keyCode, commandKey, keyStatus_Input, c);
    if (common >= 0) return EKeyStatus(common);
    // Return is inserted by HandleTyped itself, since QLineEdit does not insert one. Validation
    // keeps code 13.
    if (c == 13) return keyStatus_InsertReturn;
    return IsPrinting(c) ? keyStatus_Input : keyStatus_PassUp;
}

KeyFilter FromID(SInt32 id) {
    // Id 0 means no filter. Any id not listed, 3 among them, gives PrintingCharField.
    switch (id) {
        case 0: return nullptr;
        case 1: return IntegerField;
        case 2: return AlphaNumericField;
        case 4: return NegativeIntegerField;
        case 5: return PrintingCharAndCRField;
        default: return PrintingCharField;
    }
}

}  // namespace UKeyFilters

// The field's widget: its keys, input-method text and the Edit keys go to the field first;
// Qt's own undo, context menu, drops and middle-button paste are off, as they would pass the
// filters by.
class UEditTextWidget : public QLineEdit {
public:
    explicit UEditTextWidget(CCarbonEditText* owner) : mOwner(owner) {
        setContextMenuPolicy(Qt::NoContextMenu);
        setDragEnabled(false);
        setAcceptDrops(false);
        // textEdited fires for user edits, not for setText, and these go to the field as changes
        // to record.
        QObject::connect(this, &QLineEdit::textEdited, [this] {
            if (mOwner != nullptr) mOwner->ControlChangedText();
        });
    }
    // Once the field is gone, the widget acts as a plain QLineEdit.
    void Forget() { mOwner = nullptr; }

protected:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::ShortcutOverride && mOwner != nullptr) {
            auto* key = static_cast<QKeyEvent*>(e);
            // Command keys belong to the menus; a field that takes Return keeps it from the window.
            if (key->modifiers() & Qt::ControlModifier) return false;
            // Accepting the override makes Qt deliver Return as a key press to this widget, rather
            // than as a shortcut of the window.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                mOwner->TakesReturn()) {
                e->accept();
                return true;
            }
        }
        // A click or Tab into the widget makes the field the target commander.
        if (e->type() == QEvent::FocusIn && mOwner != nullptr && !mOwner->IsTarget()) {
            CCarbonEditText* owner = mOwner;
            CallGuarded([owner] { LCommander::SwitchTarget(owner); });
        }
        return QLineEdit::event(e);
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (mOwner == nullptr) return QLineEdit::keyPressEvent(e);
        CCarbonEditText* owner = mOwner;
        bool taken = true;
        // The field gets a callback that runs QLineEdit's own key handling, so the filter decides
        // whether and when Qt edits. A key that was not taken is ignored, so it goes on to the
        // parent.
        CallGuarded([this, owner, e, &taken] { taken = owner->HandleKeyPress(e, [this, e] { QLineEdit::keyPressEvent(e); }); });
        if (!taken) e->ignore();
    }
    void inputMethodEvent(QInputMethodEvent* e) override {
        // Pre-edit text that is not committed goes straight to Qt. Committed text is filtered like
        // typing, with key code 0.
        if (mOwner == nullptr || e->commitString().isEmpty()) return QLineEdit::inputMethodEvent(e);
        CCarbonEditText* owner = mOwner;
        CallGuarded([this, owner, e] {
            owner->HandleTyped(e->commitString(), 0, false, [this, e] { QLineEdit::inputMethodEvent(e); });
        });
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::MiddleButton) QLineEdit::mousePressEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() != Qt::MiddleButton) QLineEdit::mouseReleaseEvent(e);
    }

private:
    CCarbonEditText* mOwner;
};

// The field.

CCarbonEditText::CCarbonEditText(LStream* stream)
    : LControl(stream->GetPaneInfo(), 0, 0, INT32_MIN, INT32_MAX), LCommander(stream->GetSuperCommander()) {
    // The stream's order is: class id, value message, text, filter id, maximum length.
    if (stream->ReadCode() != imp_ClassID) stream->Fail("the implementation is not 'CCtx'");
    mValueMessage = stream->ReadInt();
    QString text = stream->ReadText();
    mKeyFilter = UKeyFilters::FromID(stream->ReadInt());
    mMaxLength = stream->ReadInt();
    auto* edit = new UEditTextWidget(this);
    edit->setText(text);
    SetWidget(edit);
    // The first snapshots hold the text read from the stream, so the first edit compares against
    // it.
    TakeSnapshots();
}

CCarbonEditText::~CCarbonEditText() {
    *mAlive = false;
    static_cast<UEditTextWidget*>(Edit())->Forget();
    // The undoer drops a pending change of this field; an action it still holds no longer
    // reaches the field.
    bool pending = !mActions.empty();
    for (CCarbonEditTextAction* action : mActions) action->mField = nullptr;
    mActions.clear();
    mTypingAction = nullptr;
    if (pending && GetSuperCommander() != nullptr) {
        try {
            // Exceptions are swallowed, since a destructor must not throw.
            GetSuperCommander()->ProcessCommand(msg_PostAction, nullptr);
        } catch (...) {
        }
    }
}

QLineEdit* CCarbonEditText::Edit() const { return static_cast<QLineEdit*>(GetWidget()); }

QString CCarbonEditText::GetDescriptorText() const { return Edit()->text(); }

void CCarbonEditText::SetDescriptorText(const QString& text) {
    // The flag makes ControlChangedText ignore this change of the program's own.
    mChangingText = true;
    Edit()->setText(text);
    mChangingText = false;
}

void CCarbonEditText::SetPlaceholderText(const QString& text) { Edit()->setPlaceholderText(text); }

QString CCarbonEditText::GetPlaceholderText() const { return Edit()->placeholderText(); }

SInt32 CCarbonEditText::GetValue() const {
    bool ok = false;
    // Spaces are trimmed and base 10 is read. Text that is not a number gives 0, and values are
    // clamped, so "99999999999" gives INT32_MAX.
    qlonglong value = GetDescriptorText().trimmed().toLongLong(&ok, 10);
    if (!ok) return 0;
    return SInt32(std::clamp<qlonglong>(value, INT32_MIN, INT32_MAX));
}

void CCarbonEditText::SetValue(SInt32 value) { SetDescriptorText(QString::number(value)); }

CCarbonEditText::Selection CCarbonEditText::GetSelection() const {
    QLineEdit* edit = Edit();
    // Positions are in UTF-16 units. With no selection, both ends are the caret.
    if (!edit->hasSelectedText()) return {edit->cursorPosition(), edit->cursorPosition()};
    SInt32 start = edit->selectionStart();
    return {start, start + SInt32(edit->selectionLength())};
}

void CCarbonEditText::SetSelection(SInt32 start, SInt32 end) {
    SInt32 size = SInt32(Edit()->text().size());
    // Ends are clamped to the text, and end never comes before start. For example, (5, 2) on ten
    // units gives a caret at 5.
    start = std::clamp(start, 0, size);
    end = std::clamp(end, start, size);
    if (start == end)
        Edit()->setCursorPosition(start);
    else
        Edit()->setSelection(start, end - start);
}

Boolean CCarbonEditText::HasSelection() const {
    Selection sel = GetSelection();
    return sel.start < sel.end;
}

// Only the filter that inserts returns keeps Return from the dialog.
Boolean CCarbonEditText::TakesReturn() const { return mKeyFilter == UKeyFilters::PrintingCharAndCRField; }

void CCarbonEditText::TakeSnapshots() {
    mTextSnapshot = Edit()->text();
    mSelectionSnapshot = GetSelection();
}

void CCarbonEditText::SetTextAndSelection(const QString& text, Selection selection) {
    SetDescriptorText(text);
    SetSelection(selection.start, selection.end);
}

void CCarbonEditText::TextChanged() {
    if (mValueMessage != msg_Nothing) BroadcastMessage(mValueMessage, this);
}

Boolean CCarbonEditText::WouldExceedMaxLength(SInt32 count) const {
    if (mMaxLength <= 0) return false;
    SInt64 selected = mSelectionSnapshot.end - mSelectionSnapshot.start;
    // This is measured against the snapshot taken before the change. For example, with a maximum
    // of 10, 8 units of text, 2 selected and 3 coming, 8 + 3 - 2 = 9 fits. A maximum of 0 or less
    // means no limit.
    return SInt64(mTextSnapshot.size()) + count - selected > mMaxLength;
}

void CCarbonEditText::ValidateWholeField() {
    // The filter checks the whole field when it is given null text.
    if (mKeyFilter != nullptr) mKeyFilter(nullptr, 0, false, this);
}

void CCarbonEditText::TrimToMaxLength() {
    if (mMaxLength <= 0) return;
    QString text = Edit()->text();
    Selection sel = GetSelection();
    bool trimmed = false;
    // The unit before the caret goes, with one beep each time. For example, with a maximum of 5
    // and the caret at the end of "abcdefg", g and f go, the caret ends at 5, and there are two
    // beeps.
    while (text.size() > mMaxLength) {
        // The character before the caret goes (the first one when the caret is at the start),
        // a surrogate pair as one.
        SInt32 at = sel.start > 0 ? sel.start - 1 : 0;
        SInt32 n = 1;
        if (text[at].isLowSurrogate() && at > 0 && text[at - 1].isHighSurrogate()) {
            --at;
            n = 2;
        } else if (text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
            n = 2;
        }
        text.remove(at, n);
        if (sel.start > at) sel.start = std::max(at, sel.start - n);
        if (sel.end > at) sel.end = std::max(at, sel.end - n);
        SysBeep(1);
        trimmed = true;
    }
    if (trimmed) SetTextAndSelection(text, sel);
}

void CCarbonEditText::UserChangedText(Boolean makeUndo) {
    // PostAction and TextChanged may run code that destroys the field. The local copy of the flag
    // outlives it.
    std::shared_ptr<bool> alive = mAlive;
    QString text = Edit()->text();
    Selection sel = GetSelection();
    if (text == mTextSnapshot) {
        // The caret moved: the next typing is an undo step of its own.
        if (sel != mSelectionSnapshot) mTypingAction = nullptr;
    } else if (!makeUndo) {
        ValidateWholeField();
        TextChanged();
    } else {
        // Typed keys were already judged by the filter one at a time. Other edits, such as a drop
        // of text, are checked as a whole.
        if (!mInKeyInput) {
            ValidateWholeField();
            TrimToMaxLength();
        }
        auto* typing = new CCarbonEditTextTypingAction(this);
        // When the typing extends the last typing action, that action covers it, and the new one
        // is deleted without being posted.
        if (mTypingAction != nullptr && typing->MergeInto(mTypingAction)) {
            delete typing;
        } else {
            mTypingAction = typing;
            PostAction(typing);
        }
        if (!*alive) return;
        TextChanged();
    }
    if (!*alive) return;
    // The snapshots follow what the field shows after validation.
    TakeSnapshots();
}

void CCarbonEditText::ControlChangedText() {
    // A change made by the program, or one made during a key's handling, is skipped. HandleTyped
    // records key edits itself once Qt has finished.
    if (mChangingText || mInKeyInput) return;
    CallGuarded([this] { UserChangedText(true); });
}

void CCarbonEditText::InsertText(const QString& text) {
    Selection sel = GetSelection();
    QString all = Edit()->text();
    // The selection is replaced and the caret goes after the new text. For example, "abcd" with
    // the caret at 2 and "\r" inserted leaves the caret at 3.
    all.replace(sel.start, sel.end - sel.start, text);
    SInt32 caret = sel.start + SInt32(text.size());
    SetTextAndSelection(all, {caret, caret});
    TextChanged();
}

Boolean CCarbonEditText::PassKeyUp(SInt32 character) {
    // Return and Enter click the dialog's default button, Escape its cancel button.
    auto* dialog = dynamic_cast<LDialogBox*>(GetContainingWindow());
    // Outside a dialog the key is not taken, so the widget ignores it and it goes to the parent.
    if (dialog == nullptr) return false;
    // 13 is Return and 3 is Enter, as KeyCharacter gives them.
    if (character == 13 || character == 3) {
        dialog->ClickDefaultButton();
        return true;
    }
    if (character == 27) {
        dialog->ClickCancelButton();
        return true;
    }
    return false;
}

Boolean CCarbonEditText::HandleTyped(const QString& text, SInt32 keyCode, Boolean commandKey,
                                     const std::function<void()>& passToControl) {
    std::shared_ptr<bool> alive = mAlive;
    // The snapshots hold the text before this key, for the length check and for any action the key
    // posts.
    TakeSnapshots();
    EKeyStatus status = mKeyFilter == nullptr ? keyStatus_Input : mKeyFilter(&text, keyCode, commandKey, this);
    // Only printing text takes room in the field.
    SInt32 room = 0;
    for (QChar c : text)
        if (c.unicode() >= 32 && c.unicode() != 127) ++room;
    char16_t first = text.isEmpty() ? 0 : text[0].unicode();
    auto toControl = [&] {
        // The flag keeps textEdited from recording Qt's edit a second time, and keeps key edits
        // from being validated as a whole.
        mInKeyInput = true;
        passToControl();
        if (!*alive) return;
        UserChangedText(true);
        if (*alive) mInKeyInput = false;
    };
    switch (status) {
        case keyStatus_Input:
            // With a maximum of 3 and "ab" in the field, "c" is typed and then "d" beeps.
            if (WouldExceedMaxLength(room))
                SysBeep(1);
            else
                toControl();
            return true;
        case keyStatus_ExtraEdit:
            // End (4) moves the caret to the end, Home (1) to the start, and the Clear key clears
            // the selection. Page Up and Page Down are swallowed.
            if (first == 4)
                SetSelection(SInt32(Edit()->text().size()), SInt32(Edit()->text().size()));
            else if (first == 1)
                SetSelection(0, 0);
            else if (first == 27)
                PostCommandToControl(MakeOSType("clea"));
            else if (first == 127)
                toControl();
            return true;
        case keyStatus_Ignore:
            return true;
        case keyStatus_Reject:
            SysBeep(1);
            return true;
        case keyStatus_PassUp:
            return PassKeyUp(first);
        case keyStatus_InsertText:
        case keyStatus_InsertReturn:
            // All units of the text count here, a Return included.
            if (WouldExceedMaxLength(SInt32(text.size())))
                SysBeep(1);
            else
                InsertText(text);
            return true;
        // Backspace, the arrows and other statuses go to QLineEdit, and the result is recorded as
        // typing.
        default:
            toControl();
            return true;
    }
}

namespace {

// The character a key stands for, as the filters know keys.
QString KeyCharacter(const QKeyEvent* e, SInt32& outKeyCode) {
    outKeyCode = 0;
    // Keys that produce no text are given the codes the filters test. The Clear key and Escape
    // both give 27 and are told apart by the key code.
    switch (e->key()) {
        case Qt::Key_Backspace: return QString(QChar(8));
        case Qt::Key_Left: return QString(QChar(28));
        case Qt::Key_Right: return QString(QChar(29));
        case Qt::Key_Up: return QString(QChar(30));
        case Qt::Key_Down: return QString(QChar(31));
        case Qt::Key_Home: return QString(QChar(1));
        case Qt::Key_End: return QString(QChar(4));
        case Qt::Key_PageUp: return QString(QChar(11));
        case Qt::Key_PageDown: return QString(QChar(12));
        case Qt::Key_Delete: return QString(QChar(127));
        case Qt::Key_Return: return QString(QChar(13));
        case Qt::Key_Enter: return QString(QChar(3));
        case Qt::Key_Tab: case Qt::Key_Backtab: return QString(QChar(9));
        case Qt::Key_Clear:
            outKeyCode = kKeyCodeClear;
            return QString(QChar(27));
        case Qt::Key_Escape:
            outKeyCode = kKeyCodeEscape;
            return QString(QChar(27));
        default:
            return e->text();
    }
}

}  // namespace

Boolean CCarbonEditText::HandleKeyPress(QKeyEvent* e, const std::function<void()>& passToControl) {
    // The flag is cleared in case an earlier key left it set, for example one that destroyed
    // nothing but threw.
    mInKeyInput = false;
    if (e->modifiers() & Qt::ControlModifier) {
        // The Edit keys of a window without menus; with menus their shortcuts came first.
        struct {
            QKeySequence::StandardKey key;
            CommandT command;
        } const keys[] = {{QKeySequence::Undo, cmd_Undo}, {QKeySequence::Redo, cmd_Redo},
                          {QKeySequence::Cut, cmd_Cut},   {QKeySequence::Copy, cmd_Copy},
                          {QKeySequence::Paste, cmd_Paste}, {QKeySequence::SelectAll, cmd_SelectAll}};
        for (const auto& k : keys)
            if (e->matches(k.key)) return ProcessCommand(k.command, nullptr);
        // Any other key with Control is not taken, so menus or the parent can have it.
        return false;
    }
    SInt32 keyCode = 0;
    QString text = KeyCharacter(e, keyCode);
    // A key with no character, such as a modifier alone, is not taken.
    if (text.isEmpty()) return false;
    return HandleTyped(text, keyCode, false, passToControl);
}

Boolean CCarbonEditText::PostCommandToControl(OSType command) {
    std::shared_ptr<bool> alive = mAlive;
    QLineEdit* edit = Edit();
    switch (command) {
        case MakeOSType("past"): {
            TakeSnapshots();
            // Measured as the field stores text: UTF-16 code units.
            QString clip = QApplication::clipboard()->text();
            // The clipboard text is checked against the snapshot before anything changes. Text
            // that would pass the maximum only beeps.
            if (WouldExceedMaxLength(SInt32(clip.size()))) {
                SysBeep(1);
                return true;
            }
            // The action is made before the edit, so it saves the text as it was before the paste.
            PostEditAction(command);
            if (!*alive) return true;
            mChangingText = true;
            edit->insert(clip);
            mChangingText = false;
            // No typing action is posted, because the paste action already covers the change. The
            // field is still validated and broadcast.
            UserChangedText(false);
            return true;
        }
        case MakeOSType("cut "):
        case MakeOSType("clea"):
            TakeSnapshots();
            PostEditAction(command);
            if (!*alive) return true;
            mChangingText = true;
            if (command == MakeOSType("cut "))
                edit->cut();
            else if (edit->hasSelectedText())
                edit->del();
            mChangingText = false;
            UserChangedText(false);
            return true;
        case MakeOSType("copy"):
            edit->copy();
            return true;
        case MakeOSType("sall"):
            edit->selectAll();
            return true;
        case MakeOSType("undo"):
            // Undo and redo go through the commander chain, where the actions live.
            return ProcessCommand(cmd_Undo, nullptr);
        case MakeOSType("redo"):
            return ProcessCommand(cmd_Redo, nullptr);
        default:
            return false;
    }
}

void CCarbonEditText::PostEditAction(OSType command) {
    CCarbonEditTextAction* action = nullptr;
    // Only Cut, Paste and Clear make actions. Other commands post nothing.
    switch (command) {
        case MakeOSType("cut "):
            action = new CCarbonEditTextAction(this, CCarbonEditTextAction::msg_Cut, "Cut");
            break;
        case MakeOSType("past"):
            action = new CCarbonEditTextAction(this, CCarbonEditTextAction::msg_Paste, "Paste");
            break;
        case MakeOSType("clea"):
            action = new CCarbonEditTextAction(this, CCarbonEditTextAction::msg_Clear, "Clear");
            break;
        default:
            return;
    }
    PostAction(action);
}

void CCarbonEditText::PostAction(CCarbonEditTextAction* action) {
    // An action that no commander takes is deleted here, and its destructor removes it from the
    // field's list.
    if (!ProcessCommand(msg_PostAction, action)) delete action;
}

Boolean CCarbonEditText::ObeyCommand(CommandT command, void* ioParam) {
    switch (command) {
        case cmd_SelectAll: return PostCommandToControl(MakeOSType("sall"));
        case cmd_Copy: return PostCommandToControl(MakeOSType("copy"));
        case cmd_Paste: return PostCommandToControl(MakeOSType("past"));
        case cmd_Clear: return PostCommandToControl(MakeOSType("clea"));
        case cmd_Cut: return PostCommandToControl(MakeOSType("cut "));
        case cmd_Undo:
        case cmd_Redo:
            // The snapshot taken here becomes what Swap saves, so that the next undo or redo can
            // return to it.
            TakeSnapshots();
            return LCommander::ObeyCommand(command, ioParam);
        // These messages come from the field's own actions after a swap. The field only broadcasts
        // its new value.
        case CCarbonEditTextAction::msg_Cut:
        case CCarbonEditTextAction::msg_Paste:
        case CCarbonEditTextAction::msg_Clear:
        case CCarbonEditTextAction::msg_Typing:
            TextChanged();
            return true;
        default:
            return LCommander::ObeyCommand(command, ioParam);
    }
}

void CCarbonEditText::FindCommandStatus(CommandT command, Boolean& outEnabled, Boolean& outUsesMark,
                                        UInt16& outMark, Str255 outName) {
    switch (command) {
        case cmd_Cut:
        case cmd_Copy:
        case cmd_Clear:
            // Cut, Copy and Clear need a selection, and Paste needs text on the clipboard.
            outEnabled = HasSelection();
            break;
        case cmd_Paste: {
            const QMimeData* data = QApplication::clipboard()->mimeData();
            outEnabled = data != nullptr && data->hasText();
            break;
        }
        case cmd_SelectAll:
            outEnabled = !Edit()->text().isEmpty();
            break;
        default:
            LCommander::FindCommandStatus(command, outEnabled, outUsesMark, outMark, outName);
    }
}

void CCarbonEditText::BeTarget() { Edit()->setFocus(Qt::OtherFocusReason); }

void CCarbonEditText::DontBeTarget() {
    Edit()->update();
    Edit()->clearFocus();
}

void CCarbonEditText::ApplyVisible() {
    // A hidden field gives the target to its super commander first.
    if (!mVisible && IsTarget() && GetSuperCommander() != nullptr) SwitchTarget(GetSuperCommander());
    LControl::ApplyVisible();
}

void CCarbonEditText::DisableSelf() {
    // A disabled field gives the target to its super commander.
    if (IsTarget() && GetSuperCommander() != nullptr) SwitchTarget(GetSuperCommander());
}

void CCarbonEditText::ActionGone(CCarbonEditTextAction* action) {
    // Called from an action's destructor, so the field keeps no pointer to a deleted action.
    mActions.erase(std::remove(mActions.begin(), mActions.end(), action), mActions.end());
    if (mTypingAction == action) mTypingAction = nullptr;
}

// Actions.

CCarbonEditTextAction::CCarbonEditTextAction(CCarbonEditText* field, MessageT commandMessage, std::string description)
    : LAction(std::move(description), true),
      mSavedText(field->mTextSnapshot),
      mSavedSelection(field->mSelectionSnapshot),
      mField(field),
      mCommandMessage(commandMessage) {
    // The action saves the field's snapshot, which is the state before the change, and joins the
    // field's list so the field's destructor can cut it loose.
    field->mActions.push_back(this);
}

CCarbonEditTextAction::~CCarbonEditTextAction() {
    if (mField != nullptr) mField->ActionGone(this);
}

// Undo and redo are offered only while the field exists and is the target.
Boolean CCarbonEditTextAction::CanUndo() const { return IsDone() && mField != nullptr && mField->IsTarget(); }

Boolean CCarbonEditTextAction::CanRedo() const { return !IsDone() && mField != nullptr && mField->IsTarget(); }

void CCarbonEditTextAction::Swap() {
    // The snapshot was taken in ObeyCommand just before the swap. For example, after typing "c"
    // into "ab", undo shows "ab" and saves "abc", and redo brings "abc" back.
    QString text = mField->mTextSnapshot;
    CCarbonEditText::Selection sel = mField->mSelectionSnapshot;
    mField->SetTextAndSelection(mSavedText, mSavedSelection);
    mSavedText = text;
    mSavedSelection = sel;
}

void CCarbonEditTextAction::UndoSelf() {
    Swap();
    // The message goes back through ObeyCommand, which broadcasts the field's value.
    mField->ProcessCommand(mCommandMessage, this);
}

void CCarbonEditTextAction::RedoSelf() {
    Swap();
    mField->ProcessCommand(mCommandMessage, this);
}

CCarbonEditTextTypingAction::CCarbonEditTextTypingAction(CCarbonEditText* field)
    : CCarbonEditTextAction(field, msg_Typing, "Typing"), mSelectionAfter(field->GetSelection()) {}

Boolean CCarbonEditTextTypingAction::MergeInto(CCarbonEditTextAction* previous) {
    auto* typing = dynamic_cast<CCarbonEditTextTypingAction*>(previous);
    // Typing merges only into done typing whose caret ended where this one began. For example, "a"
    // leaves the caret at 1 and "b" starts at 1, so the earlier action now ends at 2 and keeps the
    // text from before "a".
    if (typing == nullptr || !typing->IsDone() || typing->mSelectionAfter != mSavedSelection) return false;
    typing->mSelectionAfter = mSelectionAfter;
    return true;
}
