/*
 * Builds the appearance controls from a layout stream and keeps their control values in step with
 * Qt widgets. The bevel button maps its 1-based item numbers onto the actions of a QMenu, and a
 * triggered action becomes ChooseMenuItem, which sets the value and broadcasts. The progress bar
 * shows its state through ShowValue after every change. RegisterAppearanceClasses makes the three
 * classes available to layouts by their class ids.
 */
#include "platform/gui/LAppearanceControls.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QToolButton>
#include <algorithm>

#include "platform/gui/LStream.h"

namespace {

// The strip's background: a light band with a line below.
class HeaderWidget : public QWidget {
protected:
    // A vertical gradient from slightly lighter to slightly darker than the window colour, then a
    // one-pixel line in the Mid colour along the bottom row.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QLinearGradient band(0, 0, 0, height());
        band.setColorAt(0, palette().color(QPalette::Window).lighter(106));
        band.setColorAt(1, palette().color(QPalette::Window).darker(104));
        painter.fillRect(rect(), band);
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawLine(0, height() - 1, width(), height() - 1);
    }
};

}  // namespace

LWindowHeader::LWindowHeader(LStream* stream) : LView(stream->GetPaneInfo(), new HeaderWidget) {}

// Bevel buttons.

LBevelButton::LBevelButton(LStream* stream) : LControl(stream->GetPaneInfo(), stream->ReadInt(), 0, 0, 0) {
    auto* button = new QToolButton;
    // The title is read here, before the menu texts at the end, matching the order of the fields.
    button->setText(stream->ReadText());
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The menu is a child of the button, so Qt deletes it together with the button.
    mMenu = new QMenu(button);
    button->setMenu(mMenu);
    SetWidget(button);
    for (const QString& text : stream->ReadTexts()) AppendMenuItem(text);
}

LBevelButton::~LBevelButton() = default;

QToolButton* LBevelButton::Button() const { return static_cast<QToolButton*>(GetWidget()); }

QString LBevelButton::GetDescriptorText() const { return Button()->text(); }
void LBevelButton::SetDescriptorText(const QString& text) { Button()->setText(text); }

// Capped at 32767 so the count fits SInt16, the type of item numbers.
SInt16 LBevelButton::CountMenuItems() const { return SInt16(std::min<qsizetype>(mMenu->actions().size(), 32767)); }

QString LBevelButton::GetMenuItemText(SInt16 item) const {
    if (item < 1 || item > CountMenuItems()) return {};
    QAction* action = mMenu->actions()[item - 1];
    // A separator reads back as "-", the same text that makes one in AppendMenuItem.
    return action->isSeparator() ? QStringLiteral("-") : action->text();
}

void LBevelButton::AppendMenuItem(const QString& text) {
    QAction* action = text == QLatin1String("-") ? mMenu->addSeparator() : mMenu->addAction(text);
    // The new item's number is the count after adding it (3 for the third), and the click handler
    // captures that number.
    SInt16 item = CountMenuItems();
    if (!action->isSeparator())
        QObject::connect(action, &QAction::triggered, [this, item] { CallGuarded([this, item] { ChooseMenuItem(item); }); });
    // Each item widens the value range to 1..count; separators are counted too, so item numbers
    // match menu positions.
    mMinValue = 1;
    mMaxValue = item;
}

void LBevelButton::DeleteAllMenuItems() {
    mMenu->clear();
    // With no items, the range and the value all return to 0.
    mMinValue = mMaxValue = mValue = 0;
}

void LBevelButton::SetMenuItemMark(SInt16 item, UInt16 mark) {
    if (item < 1 || item > CountMenuItems()) return;
    QAction* action = mMenu->actions()[item - 1];
    // Checkable only while marked, so an unmarked item shows no check box.
    action->setCheckable(mark != 0);
    action->setChecked(mark != 0);
}

UInt16 LBevelButton::GetMenuItemMark(SInt16 item) const {
    if (item < 1 || item > CountMenuItems()) return 0;
    // Any check reads back as kCheckMark, whatever nonzero mark set it.
    return mMenu->actions()[item - 1]->isChecked() ? kCheckMark : 0;
}

void LBevelButton::SetMenuItemEnabled(SInt16 item, Boolean enabled) {
    if (item >= 1 && item <= CountMenuItems()) mMenu->actions()[item - 1]->setEnabled(enabled);
}

Boolean LBevelButton::IsMenuItemEnabled(SInt16 item) const {
    return item >= 1 && item <= CountMenuItems() && mMenu->actions()[item - 1]->isEnabled();
}

void LBevelButton::ChooseMenuItem(SInt16 item) {
    if (item < 1 || item > CountMenuItems()) return;
    QAction* action = mMenu->actions()[item - 1];
    if (action->isSeparator() || !action->isEnabled()) return;
    // A check mark is the caller's to set: the triggered action keeps what it had.
    action->setChecked(GetMenuItemMark(item) != 0);
    // The value is set and broadcast even when it already equals the item.
    mValue = item;
    BroadcastValueMessage();
}

// Progress bars.

LProgressBar::LProgressBar(LStream* stream) : LControl(stream->GetPaneInfo(), msg_Nothing, 0, 0, 0) {
    // Taken from the stream as it stands, without the clamp that SetValue applies.
    mValue = stream->ReadInt();
    mMinValue = stream->ReadInt();
    mMaxValue = stream->ReadInt();
    mIndeterminate = stream->ReadBool();
    SetWidget(new QProgressBar);
    Bar()->setTextVisible(false);
    ShowValue();
}

QProgressBar* LProgressBar::Bar() const { return static_cast<QProgressBar*>(GetWidget()); }

void LProgressBar::SetIndeterminate(Boolean indeterminate) {
    mIndeterminate = indeterminate;
    ShowValue();
}

void LProgressBar::SetValue(SInt32 value) {
    // The upper bound is never below the minimum, so a reversed range such as 10..5 pins every
    // value to 10.
    value = std::clamp(value, mMinValue, std::max(mMinValue, mMaxValue));
    if (value == mValue) return;
    mValue = value;
    ShowValue();
}

void LProgressBar::ShowValue() {
    if (mIndeterminate) {
        // A 0..0 range makes QProgressBar show its busy indicator; the stored value is kept for
        // when determinate display returns.
        Bar()->setRange(0, 0);
        return;
    }
    Bar()->setRange(mMinValue, std::max(mMinValue, mMaxValue));
    Bar()->setValue(mValue);
}

void RegisterAppearanceClasses() {
    // Each class is registered under its class id so that layouts can construct it from a stream.
    URegistrar::RegisterClass_<LWindowHeader>(LWindowHeader::class_ID);
    URegistrar::RegisterClass_<LBevelButton>(LBevelButton::class_ID);
    URegistrar::RegisterClass_<LProgressBar>(LProgressBar::class_ID);
}
