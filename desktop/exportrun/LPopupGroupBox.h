// A group box whose title is a popup menu; each item stands for one panel inside the box, and
// choosing an item broadcasts the value message with the item (from 1). Class id 'pgbx'.
// Fields: value message, menu items (texts), value.
#pragma once

#include "platform/gui/LBroadcaster.h"
#include "platform/gui/LPane.h"

class QComboBox;
class LStream;

class LPopupGroupBox : public LView, public LBroadcaster {
public:
    explicit LPopupGroupBox(LStream* stream);

    SInt32 GetValue() const override { return mValue; }
    // Clamped to the items; a change is shown and broadcast.
    void SetValue(SInt32 value) override;
    MessageT GetValueMessage() const { return mValueMessage; }
    SInt16 CountMenuItems() const;
    // An item the user cannot choose (the program still can).
    void EnableMenuItem(SInt16 item, bool enabled);
    bool IsMenuItemEnabled(SInt16 item) const;

    QComboBox* GetPopup() const { return mPopup; }

    // Registers the class with the layout reader (once is enough; again does no harm).
    static void RegisterClass();

protected:
    // Reports to its dialog box as the dialog's controls do.
    void FinishCreateSelf() override;

private:
    QComboBox* mPopup;
    MessageT mValueMessage;
    SInt32 mValue = 0;
};
