// The record editor: one question, reference or instruction of a document window in a window
// of its own, its text and answers in an answers table. The edits go back into the record when
// another item is loaded, when the editor stops being the active window and before the
// document is saved. The arrow buttons, the number field and the wheel over it step through
// the items of the document window's list.
#pragma once

#include <string>

#include "platform/gui/LWindow.h"

class CMasterTable;
class CQuorvelWindow;
class LPopupButton;
class LPushButton;
class QLineEdit;

class CQuorvelRecordEditor : public LWindow, public LListener {
public:
    static constexpr PaneIDT kEditorID = MakeOSType("CQqe");
    static constexpr PaneIDT kAnswersTable = 6710;
    static constexpr MessageT msg_PreviousItem = 5701;
    static constexpr MessageT msg_NextItem = 5702;
    static constexpr MessageT msg_TypeMenu = 5703;
    static constexpr MessageT msg_AddAnswer = 5704;
    static constexpr MessageT msg_RemoveAnswer = 5705;
    // The type menu's items in order, as question type codes.
    static constexpr SInt32 kTypeOrder[7] = {1, 7, 2, 6, 3, 4, 5};

    explicit CQuorvelRecordEditor(CQuorvelWindow* owner);
    ~CQuorvelRecordEditor() override;

    // Writes the shown record back first, then shows the item of the row.
    void ShowRow(SInt32 row);
    // The row of the shown record in the owner's list; -1 when none.
    SInt32 GetRow() const;
    // Writes the table's edits into the record; the document counts as modified after any edit,
    // even when the values did not change.
    void Commit();
    // A question of another type (the same type changes nothing).
    void ChangeType(SInt32 type);
    // Whether the shown question takes another answer or gives one up: multiple choice and
    // selection up to 26 choices, fill-in, short answer and matching without limit; removing
    // keeps one answer.
    Boolean CanAddAnswer() const;
    Boolean CanRemoveAnswer() const;
    // Appends an answer; removes the focused answer, or the last one.
    void AddAnswer();
    void RemoveAnswer();
    // Steps by delta rows, kept inside the list.
    void Step(SInt32 delta);
    // The number field's Return: the question of that number (or "*number"); an unknown
    // number changes nothing.
    void GoToNumber(const std::wstring& number);

    CMasterTable* GetTable() const { return mTable; }
    QLineEdit* GetNumberField() const { return mNumberField; }
    CQuorvelWindow* GetOwner() const { return mOwner; }

    void ListenToMessage(MessageT message, void* ioParam) override;
    void DoClose() override;
    // The place and size the last editor closed with, the top pushed 22 pixels below the
    // screen's top edge; false when none is stored.
    static Boolean ReadStoredBounds(SInt32& outLeft, SInt32& outTop, SInt32& outWidth, SInt32& outHeight);
    void StoreBounds() const;
    // The owner is going away: the editor closes without writing back.
    void Detach() { mOwner = nullptr; }

protected:
    void DeactivateSelf() override;

private:
    void UpdateTitle();
    void UpdateControls();
    // Shows the shown record again after its shape changed.
    void Reshow();

    CQuorvelWindow* mOwner;
    CMasterTable* mTable = nullptr;
    LPushButton* mPrevious = nullptr;
    LPushButton* mNext = nullptr;
    QLineEdit* mNumberField = nullptr;
    LPopupButton* mTypeMenu = nullptr;
    LPushButton* mAddAnswer = nullptr;
    LPushButton* mRemoveAnswer = nullptr;
    Boolean mShowing = false;
    // The shown record: its kind (CQuorvelItem) and index in the owner's current file.
    SInt32 mKind = -1;
    SInt32 mRecordIndex = 0;
};
