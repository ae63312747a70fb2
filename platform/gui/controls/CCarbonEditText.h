// The system's text field for dialogs: one line of text whose typed keys pass one of five key
// filters and a maximum length (counted in UTF-16 code units, as the text is stored), whose
// typing, cut, paste and clear are undone through the framework's undoer, which answers the
// Edit commands, and which broadcasts its value message (with itself as the parameter) after
// every change by the user, by undo or by redo.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "platform/gui/LAction.h"
#include "platform/gui/LCommander.h"
#include "platform/gui/LControl.h"

class CCarbonEditText;
class CCarbonEditTextAction;
class QKeyEvent;
class QLineEdit;

// What a key filter answers for a key (or for the whole field when it gets no text).
enum EKeyStatus : SInt32 {
    keyStatus_Input = 0,       // typed text: into the field when it fits
    keyStatus_PassKey = 1,     // an editing key for the field (backspace)
    keyStatus_Navigation = 2,  // the arrows
    keyStatus_ExtraEdit = 3,   // home, end, page keys, the clear key, forward delete
    keyStatus_Ignore = 4,      // dropped silently
    keyStatus_Reject = 5,      // dropped with a beep
    keyStatus_PassUp = 6,      // for the window (Return, Escape, other control keys)
    keyStatus_InsertText = 20,
    keyStatus_InsertReturn = 21,
};

// Key filters get the typed text (null: validate the whole field), the key code, whether the
// command key is held, and the field.
using KeyFilter = EKeyStatus (*)(const QString* text, SInt32 keyCode, Boolean commandKey, CCarbonEditText* field);

namespace UKeyFilters {
EKeyStatus IntegerField(const QString*, SInt32, Boolean, CCarbonEditText*);
EKeyStatus AlphaNumericField(const QString*, SInt32, Boolean, CCarbonEditText*);
EKeyStatus PrintingCharField(const QString*, SInt32, Boolean, CCarbonEditText*);
EKeyStatus NegativeIntegerField(const QString*, SInt32, Boolean, CCarbonEditText*);
EKeyStatus PrintingCharAndCRField(const QString*, SInt32, Boolean, CCarbonEditText*);
// The filter of a layout's filter id: 0 none, 1 to 5 the filters above in order, any other the
// printing-characters filter.
KeyFilter FromID(SInt32 id);
}  // namespace UKeyFilters

// Mac key codes the filters look at.
constexpr SInt32 kKeyCodeClear = 71;
constexpr SInt32 kKeyCodeEscape = 53;

class CCarbonEditText : public LControl, public LCommander {
public:
    static constexpr ClassIDT class_ID = MakeOSType("CCET");
    static constexpr ClassIDT imp_ClassID = MakeOSType("CCtx");

    struct Selection {
        SInt32 start = 0;
        SInt32 end = 0;
        bool operator==(const Selection&) const = default;
    };

    // Fields: implementation class id ('CCtx'), value message, initial text, key filter id,
    // maximum length (0 or less: no limit).
    explicit CCarbonEditText(LStream* stream);
    ~CCarbonEditText() override;

    QString GetDescriptorText() const override;
    void SetDescriptorText(const QString& text) override;
    // The text read as a decimal number (0 when it is none) / the number as the text.
    SInt32 GetValue() const override;
    void SetValue(SInt32 value) override;

    // Grey text shown while the field is empty; never part of the text.
    void SetPlaceholderText(const QString& text);
    QString GetPlaceholderText() const;

    Selection GetSelection() const;
    void SetSelection(SInt32 start, SInt32 end);
    Boolean HasSelection() const;
    SInt32 GetMaxLength() const { return mMaxLength; }
    void SetKeyFilter(KeyFilter filter) { mKeyFilter = filter; }

    // Marks the menus for update and broadcasts the value message with the field.
    virtual void TextChanged();
    // After the user changed the text: validation, the undo step, the broadcast.
    virtual void UserChangedText(Boolean makeUndo);
    // Whether `count` more code units would pass the maximum, the selection being replaced.
    virtual Boolean WouldExceedMaxLength(SInt32 count) const;
    // The Edit command ids 'sall', 'copy', 'past', 'clea', 'cut ', 'undo', 'redo' as the
    // control carries them out; true when handled.
    virtual Boolean PostCommandToControl(OSType command);
    // Posts a cut, paste or clear action made from the snapshots; other ids do nothing.
    void PostEditAction(OSType command);

    Boolean ObeyCommand(CommandT command, void* ioParam) override;
    void FindCommandStatus(CommandT command, Boolean& outEnabled, Boolean& outUsesMark, UInt16& outMark,
                           Str255 outName) override;

    // The widget's key route: true when the key was taken. `passToControl` lets the line
    // edit have the key.
    Boolean HandleKeyPress(QKeyEvent* event, const std::function<void()>& passToControl);
    // Typed text (a key's character, or an input method's text) through the filter.
    Boolean HandleTyped(const QString& text, SInt32 keyCode, Boolean commandKey,
                        const std::function<void()>& passToControl);
    // Whether Return goes into the text rather than to the window.
    Boolean TakesReturn() const;
    // Qt changed the text by a route of its own: validated and undoable like any change.
    void ControlChangedText();

protected:
    void BeTarget() override;
    void DontBeTarget() override;
    void ApplyVisible() override;
    void DisableSelf() override;

private:
    friend class CCarbonEditTextAction;
    QLineEdit* Edit() const;
    void TakeSnapshots();
    // Runs the field's filter over the whole text: what it does not keep goes, with a beep.
    void ValidateWholeField();
    void TrimToMaxLength();
    void SetTextAndSelection(const QString& text, Selection selection);
    void ActionGone(CCarbonEditTextAction* action);
    // Hands the action to the undoer of the chain; without one it goes at once.
    void PostAction(CCarbonEditTextAction* action);
    void InsertText(const QString& text);
    Boolean PassKeyUp(SInt32 character);

    QString mTextSnapshot;
    Selection mSelectionSnapshot;
    CCarbonEditTextAction* mTypingAction = nullptr;
    std::vector<CCarbonEditTextAction*> mActions;  // this field's actions still alive
    KeyFilter mKeyFilter = nullptr;
    SInt32 mMaxLength = 0;
    Boolean mInKeyInput = false;
    Boolean mChangingText = false;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};

// An undoable change of a field: it holds the text and selection of the other side of the
// change and swaps them with the field's on undo and redo.
class CCarbonEditTextAction : public LAction {
public:
    // Command messages the field hears after an undo or redo.
    static constexpr MessageT msg_Cut = 22;
    static constexpr MessageT msg_Paste = 24;
    static constexpr MessageT msg_Clear = 25;
    static constexpr MessageT msg_Typing = 26;

    CCarbonEditTextAction(CCarbonEditText* field, MessageT commandMessage, std::string description);
    ~CCarbonEditTextAction() override;

    // Only while the field is the target.
    Boolean CanUndo() const override;
    Boolean CanRedo() const override;
    CCarbonEditText* GetField() const { return mField; }
    MessageT GetCommandMessage() const { return mCommandMessage; }

protected:
    void UndoSelf() override;
    void RedoSelf() override;

protected:
    QString mSavedText;
    CCarbonEditText::Selection mSavedSelection;

private:
    friend class CCarbonEditText;
    void Swap();

    CCarbonEditText* mField;
    MessageT mCommandMessage;
};

class CCarbonEditTextTypingAction : public CCarbonEditTextAction {
public:
    explicit CCarbonEditTextTypingAction(CCarbonEditText* field);
    // True (and the previous action takes this one's selection after) when the previous action
    // is typing that ended where this one starts.
    Boolean MergeInto(CCarbonEditTextAction* previous);
    CCarbonEditText::Selection GetSelectionAfter() const { return mSelectionAfter; }

private:
    CCarbonEditText::Selection mSelectionAfter;
};
