// Controls: panes that hold a value and broadcast their value message when it changes (push
// buttons when clicked). Static text, edit text, push buttons, check boxes, radio buttons and
// their group, popup menus and scrollers.
#pragma once

#include <QStringList>

#include "platform/gui/LBroadcaster.h"
#include "platform/gui/LCommander.h"
#include "platform/gui/LPane.h"

class QAbstractButton;
class QComboBox;
class QScrollArea;

class LControl : public LPane, public LBroadcaster {
public:
    LControl(const SPaneInfo& info, MessageT valueMessage, SInt32 value, SInt32 minValue, SInt32 maxValue);

    SInt32 GetValue() const override { return mValue; }
    // Clamps the value to the control's range; a change is shown and broadcast.
    void SetValue(SInt32 value) override;
    SInt32 GetMinValue() const { return mMinValue; }
    SInt32 GetMaxValue() const { return mMaxValue; }
    void SetMinValue(SInt32 value);
    void SetMaxValue(SInt32 value);
    MessageT GetValueMessage() const { return mValueMessage; }
    void SetValueMessage(MessageT message) { mValueMessage = message; }

    // What a click of the user does (push buttons broadcast; check boxes toggle).
    virtual void SimulateHotSpotClick(SInt16 hotSpot = 1);
    // Sends the value message with a pointer to the value.
    void BroadcastValueMessage();

protected:
    // Shows the current value in the widget (without signalling back).
    virtual void ShowValue() {}

    MessageT mValueMessage;
    SInt32 mValue;
    SInt32 mMinValue;
    SInt32 mMaxValue;
};

// Fields: text.
class LStaticText : public LPane {
public:
    explicit LStaticText(LStream* stream);
    LStaticText(const SPaneInfo& info, const QString& text);
    QString GetDescriptorText() const override;
    void SetDescriptorText(const QString& text) override;
};

// Fields: value message, text, maximum length (0: no limit). The value is the text read as a
// decimal number (0 when it is none). Typing broadcasts the value message.
class LEditText : public LControl, public LCommander {
public:
    explicit LEditText(LStream* stream);
    QString GetDescriptorText() const override;
    void SetDescriptorText(const QString& text) override;
    SInt32 GetValue() const override;
    void SetValue(SInt32 value) override;
    void SelectAll();

protected:
    void BeTarget() override;

private:
    void Init();
};

// Fields: value message, title, default button (bool).
class LPushButton : public LControl {
public:
    explicit LPushButton(LStream* stream);
    LPushButton(const SPaneInfo& info, MessageT message, const QString& title);
    void SimulateHotSpotClick(SInt16 hotSpot = 1) override;
    void SetDefaultButton(Boolean isDefault);
    QString GetDescriptorText() const override;
    void SetDescriptorText(const QString& text) override;

private:
    void Init(const QString& title);
};

// A check box or a radio button: a titled button that is on (1) or off (0).
class LTwoStateButton : public LControl {
public:
    QString GetDescriptorText() const override;
    void SetDescriptorText(const QString& text) override;

protected:
    // Fields: value message, title, value (0 or 1).
    LTwoStateButton(LStream* stream, QAbstractButton* button);
    void ShowValue() override;
};

class LCheckBox : public LTwoStateButton {
public:
    explicit LCheckBox(LStream* stream);
    void SimulateHotSpotClick(SInt16 hotSpot = 1) override;
};

// A click turns it on, never off.
class LRadioButton : public LTwoStateButton {
public:
    explicit LRadioButton(LStream* stream);
    void SimulateHotSpotClick(SInt16 hotSpot = 1) override;
};

// A view whose radio buttons are on one at a time. Fields: none.
class LRadioGroupView : public LView, public LListener {
public:
    explicit LRadioGroupView(LStream* stream);
    void ListenToMessage(MessageT message, void* ioParam) override;
    // The pane id of the button that is on; 0 when none.
    PaneIDT GetCurrentRadioID() const;
    void SetCurrentRadioID(PaneIDT id);

protected:
    void FinishCreateSelf() override;

private:
    std::vector<LRadioButton*> Radios() const;
    LRadioButton* mCurrent = nullptr;
};

// Fields: value message, menu items (texts), value (the chosen item, from 1).
class LPopupButton : public LControl {
public:
    explicit LPopupButton(LStream* stream);
    // A popup made in code; an item "-" is a separator line (it keeps its item number).
    LPopupButton(const SPaneInfo& info, MessageT message, const QStringList& items);
    SInt16 CountMenuItems() const;
    QString GetMenuItemText(SInt16 item) const;  // empty outside 1..count
    void GetMenuItemText(SInt16 item, Str255 outText) const;
    void AppendMenuItem(const QString& text);
    void DeleteAllMenuItems();

protected:
    void ShowValue() override;

private:
    QComboBox* Combo() const;
};

// A view that scrolls its content, an image of the given size. Fields: image width, height.
class LScrollerView : public LView {
public:
    explicit LScrollerView(LStream* stream);
    QWidget* GetContentWidget() const override { return mImage; }
    void ResizeImageTo(SInt32 width, SInt32 height);
    // The scrolled area follows the frame; the image and its panes stay as they are.
    void ResizeFrameTo(SInt16 width, SInt16 height, Boolean refresh = true) override;

private:
    QScrollArea* mArea;
    QWidget* mImage;
};

// Registers the framework's own classes with the class registry.
void RegisterFrameworkClasses();
