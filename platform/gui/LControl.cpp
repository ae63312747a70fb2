/*
 * Builds the framework's controls on Qt widgets. Each control pane owns one widget, reads its
 * fields from a layout stream in a fixed order, and keeps an integer value within a range. User
 * actions arrive through Qt signals wrapped in CallGuarded and go to SimulateHotSpotClick or
 * SetValue. SetValue clamps the value, calls ShowValue to mirror it into the widget with its
 * signals blocked, then broadcasts the value message to listeners. A radio group view listens to
 * its radio buttons and turns the previous one off when another comes on, and the function at the
 * end maps layout class codes to these classes.
 */
#include "platform/gui/LControl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <algorithm>

#include "platform/gui/LAction.h"
#include "platform/gui/LLittleArrows.h"
#include "platform/gui/LStream.h"
#include "platform/gui/UAccessibility.h"
#include "platform/gui/LWindow.h"
#include "platform/gui/UTextConvert.h"

LControl::LControl(const SPaneInfo& info, MessageT valueMessage, SInt32 value, SInt32 minValue, SInt32 maxValue)
    : LPane(info), mValueMessage(valueMessage), mValue(value), mMinValue(minValue), mMaxValue(maxValue) {}

void LControl::SetValue(SInt32 value) {
    // The upper bound is max(min, max), so a reversed range still meets std::clamp's precondition;
    // with min 5 and max 3, every value becomes 5.
    value = std::clamp(value, mMinValue, std::max(mMinValue, mMaxValue));
    // An unchanged value neither redraws nor broadcasts, so listeners hear only real changes.
    if (value == mValue) return;
    mValue = value;
    ShowValue();
    BroadcastValueMessage();
}

void LControl::SetMinValue(SInt32 value) {
    mMinValue = value;
    // Pulls the value into the new range: raising the minimum to 10 from a value of 4 sets 10 and
    // broadcasts it.
    if (mValue < value) SetValue(value);
}

void LControl::SetMaxValue(SInt32 value) {
    mMaxValue = value;
    if (mValue > value) SetValue(value);
}

// The base click leaves the value as it is and only broadcasts.
void LControl::SimulateHotSpotClick(SInt16) { BroadcastValueMessage(); }

void LControl::BroadcastValueMessage() {
    if (mValueMessage == msg_Nothing) return;
    // Listeners get a pointer to a local copy, so one that writes through it cannot change mValue.
    SInt32 value = mValue;
    BroadcastMessage(mValueMessage, &value);
}

// Static text.

LStaticText::LStaticText(LStream* stream) : LStaticText(stream->GetPaneInfo(), stream->ReadText()) {}

LStaticText::LStaticText(const SPaneInfo& info, const QString& text) : LPane(info) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SetWidget(label);
}

QString LStaticText::GetDescriptorText() const { return static_cast<QLabel*>(GetWidget())->text(); }
void LStaticText::SetDescriptorText(const QString& text) { static_cast<QLabel*>(GetWidget())->setText(text); }

// Edit text.

namespace {

// Makes a commander the target when its widget gets the keyboard focus.
class FocusToTarget : public QObject {
public:
    // The filter's parent is the watched widget, so Qt deletes it with that widget.
    FocusToTarget(QObject* parent, LCommander* commander) : QObject(parent), mCommander(commander) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Skipped when the commander is already the target, so a focus-in with nothing to change
        // makes no call.
        if (event->type() == QEvent::FocusIn && !mCommander->IsTarget()) {
            LCommander* commander = mCommander;
            // SwitchTarget runs guarded, so an exception it throws ends in an alert and does not
            // pass into Qt's event dispatch.
            CallGuarded([commander] { LCommander::SwitchTarget(commander); });
        }
        // The event is never consumed, so the line edit still receives its focus-in.
        return QObject::eventFilter(watched, event);
    }

private:
    LCommander* mCommander;
};

}  // namespace

// Stream fields in order are pane info, value message, text and maximum length. The range is the
// full SInt32 span because the value comes from the text.
LEditText::LEditText(LStream* stream)
    : LControl(stream->GetPaneInfo(), stream->ReadInt(), 0, INT32_MIN, INT32_MAX),
      LCommander(stream->GetSuperCommander()) {
    auto* edit = new QLineEdit(stream->ReadText());
    SInt32 maxLength = stream->ReadInt();
    // Zero or a negative length leaves Qt's default limit in place.
    if (maxLength > 0) edit->setMaxLength(maxLength);
    SetWidget(edit);
    Init();
}

void LEditText::Init() {
    auto* edit = static_cast<QLineEdit*>(GetWidget());
    edit->installEventFilter(new FocusToTarget(edit, this));
    // textEdited fires only for user edits and not for setText, so SetDescriptorText and SetValue
    // do not broadcast.
    QObject::connect(edit, &QLineEdit::textEdited, [this] { CallGuarded([this] { BroadcastValueMessage(); }); });
}

QString LEditText::GetDescriptorText() const { return static_cast<QLineEdit*>(GetWidget())->text(); }
void LEditText::SetDescriptorText(const QString& text) { static_cast<QLineEdit*>(GetWidget())->setText(text); }

SInt32 LEditText::GetValue() const {
    // Locale-free: digits with an optional sign, as typed.
    bool ok = false;
    // Parses the trimmed text in base 10: " -12 " gives -12, "12a" fails and gives 0, and
    // "99999999999" is clamped to 2147483647.
    qlonglong value = GetDescriptorText().trimmed().toLongLong(&ok, 10);
    if (!ok) return 0;
    return SInt32(std::clamp<qlonglong>(value, INT32_MIN, INT32_MAX));
}

// Replaces LControl::SetValue: the text holds the value, so there is no clamp, no ShowValue and no
// broadcast.
void LEditText::SetValue(SInt32 value) { SetDescriptorText(QString::number(value)); }

void LEditText::SelectAll() { static_cast<QLineEdit*>(GetWidget())->selectAll(); }

void LEditText::BeTarget() {
    if (QWidget* widget = GetWidget()) widget->setFocus(Qt::OtherFocusReason);
}

// Push buttons.

LPushButton::LPushButton(LStream* stream) : LControl(stream->GetPaneInfo(), stream->ReadInt(), 0, 0, 0) {
    // The fields after the value message are the title, then whether this is the default button.
    Init(stream->ReadText());
    SetDefaultButton(stream->ReadBool());
}

LPushButton::LPushButton(const SPaneInfo& info, MessageT message, const QString& title)
    : LControl(info, message, 0, 0, 0) {
    Init(title);
}

void LPushButton::Init(const QString& title) {
    auto* button = new QPushButton(title);
    // With auto-default off, a focused button does not take the Return key; only SetDefaultButton
    // marks a default.
    button->setAutoDefault(false);
    SetWidget(button);
    // A click goes through SimulateHotSpotClick, so a subclass override runs for real clicks too.
    QObject::connect(button, &QPushButton::clicked, [this] { CallGuarded([this] { SimulateHotSpotClick(); }); });
}

// A push button's range is 0..0, so a click never changes the value and only broadcasts.
void LPushButton::SimulateHotSpotClick(SInt16) { BroadcastValueMessage(); }

void LPushButton::SetDefaultButton(Boolean isDefault) { static_cast<QPushButton*>(GetWidget())->setDefault(isDefault); }

QString LPushButton::GetDescriptorText() const { return static_cast<QPushButton*>(GetWidget())->text(); }
void LPushButton::SetDescriptorText(const QString& text) { static_cast<QPushButton*>(GetWidget())->setText(text); }

// Check boxes and radio buttons.

LTwoStateButton::LTwoStateButton(LStream* stream, QAbstractButton* button)
    : LControl(stream->GetPaneInfo(), stream->ReadInt(), 0, 0, 1) {
    // Reads the title and then the initial on/off state, after the value message read in the base
    // call.
    button->setText(stream->ReadText());
    SetWidget(button);
    // Set directly rather than through SetValue, so building the button broadcasts nothing.
    mValue = stream->ReadBool() ? 1 : 0;
    ShowValue();
    // Qt has already flipped the checked state when clicked fires; SimulateHotSpotClick then
    // decides the value, and ShowValue rewrites the state.
    QObject::connect(button, &QAbstractButton::clicked, [this] { CallGuarded([this] { SimulateHotSpotClick(); }); });
}

void LTwoStateButton::ShowValue() {
    auto* button = static_cast<QAbstractButton*>(GetWidget());
    QSignalBlocker block(button);
    button->setChecked(mValue != 0);
}

QString LTwoStateButton::GetDescriptorText() const { return static_cast<QAbstractButton*>(GetWidget())->text(); }
void LTwoStateButton::SetDescriptorText(const QString& text) {
    static_cast<QAbstractButton*>(GetWidget())->setText(text);
}

LCheckBox::LCheckBox(LStream* stream) : LTwoStateButton(stream, new QCheckBox) {}

// Toggles between 0 and 1; SetValue shows and broadcasts the new state.
void LCheckBox::SimulateHotSpotClick(SInt16) { SetValue(mValue == 0 ? 1 : 0); }

namespace {

QRadioButton* NewRadio() {
    auto* radio = new QRadioButton;
    // The group view keeps one on; a screen reader still hears a radio button, which pressing
    // turns on as a click does.
    radio->setAutoExclusive(false);
    UAccessibility::SetActionable(radio, QAccessible::RadioButton, [radio] { radio->click(); });
    return radio;
}

}  // namespace

LRadioButton::LRadioButton(LStream* stream) : LTwoStateButton(stream, NewRadio()) {}

void LRadioButton::SimulateHotSpotClick(SInt16) {
    if (mValue == 1) {
        ShowValue();  // Qt unchecked it: a radio button stays on
        return;
    }
    // From off, the radio turns on and broadcasts; the group view hears this and turns the
    // previous radio off.
    SetValue(1);
}

LRadioGroupView::LRadioGroupView(LStream* stream) : LView(stream) {}

// Only direct subpanes that are radio buttons count, taken in subpane order.
std::vector<LRadioButton*> LRadioGroupView::Radios() const {
    std::vector<LRadioButton*> radios;
    for (LPane* pane : GetSubPanes())
        if (auto* radio = dynamic_cast<LRadioButton*>(pane)) radios.push_back(radio);
    return radios;
}

void LRadioGroupView::FinishCreateSelf() {
    for (LRadioButton* radio : Radios()) {
        // Listening starts before the value is checked, so ListenToMessage also hears a radio
        // being turned off here.
        radio->AddListener(this);
        if (radio->GetValue() == 1) {
            if (mCurrent == nullptr)
                mCurrent = radio;
            else
                radio->SetValue(0);  // a layout with two on keeps the first
        }
    }
}

// Ignores which radio sent the message and rescans. A radio that is on and is not mCurrent becomes
// current, and the old one is turned off. Turning it off broadcasts again; on that pass the new
// current radio is the only one on, so nothing more changes.
void LRadioGroupView::ListenToMessage(MessageT, void*) {
    for (LRadioButton* radio : Radios()) {
        if (radio->GetValue() == 1 && radio != mCurrent) {
            LRadioButton* old = mCurrent;
            mCurrent = radio;
            if (old != nullptr) old->SetValue(0);
            return;
        }
    }
    // When no other radio came on and code turned the current one off, the group is left with none
    // on.
    if (mCurrent != nullptr && mCurrent->GetValue() == 0) mCurrent = nullptr;
}

PaneIDT LRadioGroupView::GetCurrentRadioID() const { return mCurrent != nullptr ? mCurrent->GetPaneID() : 0; }

void LRadioGroupView::SetCurrentRadioID(PaneIDT id) {
    // Turns on each radio whose id matches, and the group's listener then turns the old one off.
    // An id that matches none changes nothing.
    for (LRadioButton* radio : Radios())
        if (radio->GetPaneID() == id) radio->SetValue(1);
}

// Popup menus.

LPopupButton::LPopupButton(LStream* stream) : LControl(stream->GetPaneInfo(), stream->ReadInt(), 0, 0, 0) {
    auto* combo = new QComboBox;
    // Fields: value message, item texts, then the chosen item.
    combo->addItems(stream->ReadTexts());
    SetWidget(combo);
    // Items are numbered from 1, so three items give the range 1..3; an empty menu has range 0..0
    // and value 0.
    mMinValue = combo->count() > 0 ? 1 : 0;
    mMaxValue = combo->count();
    // A stored value of 7 with three items becomes 3. It is set directly, so nothing is broadcast.
    mValue = std::clamp<SInt32>(stream->ReadInt(), mMinValue, mMaxValue);
    ShowValue();
    // activated fires on the user's choice and not on setCurrentIndex. Its 0-based index becomes
    // the 1-based value, which SetValue shows and broadcasts if it changed.
    QObject::connect(combo, QOverload<int>::of(&QComboBox::activated),
                     [this](int index) { CallGuarded([this, index] { SetValue(index + 1); }); });
}

LPopupButton::LPopupButton(const SPaneInfo& info, MessageT message, const QStringList& items)
    : LControl(info, message, 0, 0, 0) {
    auto* combo = new QComboBox;
    for (const QString& item : items) {
        // A separator is an entry in the combo too, so items after it keep their position numbers:
        // {"A","-","B"} makes B item 3.
        if (item == QLatin1String("-"))
            combo->insertSeparator(combo->count());
        else
            combo->addItem(item);
    }
    SetWidget(combo);
    mMinValue = combo->count() > 0 ? 1 : 0;
    mMaxValue = combo->count();
    // Starts on the first entry, or on 0 when the list is empty.
    mValue = mMinValue;
    ShowValue();
    QObject::connect(combo, QOverload<int>::of(&QComboBox::activated),
                     [this](int index) { CallGuarded([this, index] { SetValue(index + 1); }); });
}

QComboBox* LPopupButton::Combo() const { return static_cast<QComboBox*>(GetWidget()); }

// Capped at 32767 to fit in SInt16.
SInt16 LPopupButton::CountMenuItems() const { return SInt16(std::min(Combo()->count(), 32767)); }

QString LPopupButton::GetMenuItemText(SInt16 item) const {
    // Item numbers start at 1; zero, negatives or numbers past the count give an empty string.
    if (item < 1 || item > Combo()->count()) return {};
    return Combo()->itemText(item - 1);
}

void LPopupButton::GetMenuItemText(SInt16 item, Str255 outText) const {
    UTextConvert::ToPascal(GetMenuItemText(item), outText);
}

void LPopupButton::AppendMenuItem(const QString& text) {
    {
        // Keeps the combo's change signals from firing while the list changes.
        QSignalBlocker block(Combo());
        Combo()->addItem(text);
    }
    // Any append leaves at least one item, so the range becomes 1..count.
    mMinValue = 1;
    mMaxValue = Combo()->count();
    // A popup that was empty now shows item 1, and an existing choice is kept; nothing is
    // broadcast.
    if (mValue == 0) {
        mValue = 1;
        ShowValue();
    }
}

void LPopupButton::DeleteAllMenuItems() {
    {
        QSignalBlocker block(Combo());
        Combo()->clear();
    }
    // Once empty, the range and the value go back to 0, with no broadcast.
    mMinValue = mMaxValue = mValue = 0;
}

void LPopupButton::ShowValue() {
    QSignalBlocker block(Combo());
    // Value 0 gives index -1, which leaves the combo showing no item.
    Combo()->setCurrentIndex(mValue - 1);
}

// Scrollers.

LScrollerView::LScrollerView(LStream* stream) : LView(stream) {
    // The scroll area is a child of the view's own widget and is set to cover its frame.
    mArea = new QScrollArea(GetWidget());
    mImage = new QWidget;
    mArea->setWidget(mImage);
    // Not resizable: the image keeps the size ResizeImageTo gives it, and the area scrolls when
    // the image is larger than the frame.
    mArea->setWidgetResizable(false);
    mArea->setGeometry(0, 0, mFrameSize.width, mFrameSize.height);
    // After the view's own fields come the image width, then its height.
    SInt32 width = stream->ReadInt();
    SInt32 height = stream->ReadInt();
    ResizeImageTo(width, height);
}

void LScrollerView::ResizeFrameTo(SInt16 width, SInt16 height, Boolean refresh) {
    // The pane is resized first so that mFrameSize holds the new size for the area to take.
    LPane::ResizeFrameTo(width, height, refresh);
    mArea->setGeometry(0, 0, mFrameSize.width, mFrameSize.height);
}

void LScrollerView::ResizeImageTo(SInt32 width, SInt32 height) {
    // Each side is kept within 0..1048576 (1 << 20); a negative width gives 0.
    mImage->resize(std::clamp<SInt32>(width, 0, 1 << 20), std::clamp<SInt32>(height, 0, 1 << 20));
}

void RegisterFrameworkClasses() {
    using namespace URegistrar;
    // Each layout class code maps to the class built from a stream; both "capt" and "stxt" make
    // LStaticText.
    RegisterClass_<LWindow>(MakeOSType("wind"));
    RegisterClass_<LStaticText>(MakeOSType("capt"));
    RegisterClass_<LPushButton>(MakeOSType("pbut"));
    RegisterClass_<LDialogBox>(MakeOSType("dlog"));
    RegisterClass_<LView>(MakeOSType("view"));
    RegisterClass_<LScrollerView>(MakeOSType("scrl"));
    RegisterClass_<LCheckBox>(MakeOSType("chbx"));
    RegisterClass_<LRadioButton>(MakeOSType("rbut"));
    RegisterClass_<LRadioGroupView>(MakeOSType("rgpv"));
    RegisterClass_<LPopupButton>(MakeOSType("popb"));
    RegisterClass_<LEditText>(MakeOSType("etxt"));
    RegisterClass_<LLittleArrows>(LLittleArrows::class_ID);
    RegisterClass_<LStaticText>(MakeOSType("stxt"));
    // The undo handler is registered as an attachment, not as a pane.
    RegisterAttachment_<LUndoer>(MakeOSType("undo"));
}
