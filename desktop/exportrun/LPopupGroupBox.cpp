/*
 * Puts a combo box on the top edge of a Qt group box and keeps a 1-based value in step with the
 * combo's current index. A user's choice goes through SetValue, which clamps the value, moves the
 * combo without letting it emit signals, and broadcasts the value message. FinishCreateSelf adds
 * the containing window as a listener when that window is an LDialogBox. Items are enabled and
 * disabled through the combo's item model, and they are numbered from 1 as the value is.
 */
#include "desktop/exportrun/LPopupGroupBox.h"

#include <QComboBox>
#include <QGroupBox>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <algorithm>

#include "platform/base/FourCharCode.h"
#include "platform/gui/LException.h"
#include "platform/gui/LStream.h"
#include "platform/gui/LWindow.h"

LPopupGroupBox::LPopupGroupBox(LStream* stream) : LView(stream->GetPaneInfo(), new QGroupBox) {
    // Fields are read in stream order: the value message, then the item texts, then the start
    // value.
    mValueMessage = stream->ReadInt();
    // The popup sits on the box's top edge, where a title would be.
    mPopup = new QComboBox(GetWidget());
    mPopup->addItems(stream->ReadTexts());
    mPopup->move(10, 0);
    mPopup->adjustSize();
    static_cast<QGroupBox*>(GetWidget())->setStyleSheet("QGroupBox { margin-top: 12px; }");
    // The start value is clamped to 1..count, or to 0 when there are no items, and it is not
    // broadcast. For example, a stored 9 with 4 items gives value 4 and combo index 3.
    mValue = std::clamp<SInt32>(stream->ReadInt(), mPopup->count() > 0 ? 1 : 0, mPopup->count());
    mPopup->setCurrentIndex(mValue - 1);
    // activated carries a 0-based index, so choosing the first item sets value 1.
    QObject::connect(mPopup, QOverload<int>::of(&QComboBox::activated),
                     [this](int index) { CallGuarded([this, index] { SetValue(index + 1); }); });
}

void LPopupGroupBox::SetValue(SInt32 value) {
    value = std::clamp<SInt32>(value, mPopup->count() > 0 ? 1 : 0, mPopup->count());
    // An unchanged value returns here, so choosing the current item again broadcasts nothing.
    if (value == mValue) return;
    mValue = value;
    {
        // While the combo's index is being synced, the blocker stops the combo from emitting
        // signals for this change made by the program.
        QSignalBlocker block(mPopup);
        mPopup->setCurrentIndex(mValue - 1);
    }
    if (mValueMessage != msg_Nothing) {
        // The listeners get a pointer to this local copy rather than to the member.
        SInt32 broadcast = mValue;
        BroadcastMessage(mValueMessage, &broadcast);
    }
}

void LPopupGroupBox::FinishCreateSelf() {
    if (auto* dialog = dynamic_cast<LDialogBox*>(GetContainingWindow())) AddListener(dialog);
}

// The count is capped at 32767 so that it fits in SInt16.
SInt16 LPopupGroupBox::CountMenuItems() const { return SInt16(std::min(mPopup->count(), 32767)); }

void LPopupGroupBox::EnableMenuItem(SInt16 item, bool enabled) {
    auto* model = qobject_cast<QStandardItemModel*>(mPopup->model());
    // A model that is not a QStandardItemModel, or an item outside 1..count, is ignored.
    if (model == nullptr || item < 1 || item > mPopup->count()) return;
    model->item(item - 1)->setEnabled(enabled);
}

bool LPopupGroupBox::IsMenuItemEnabled(SInt16 item) const {
    auto* model = qobject_cast<QStandardItemModel*>(mPopup->model());
    return model != nullptr && item >= 1 && item <= mPopup->count() && model->item(item - 1)->isEnabled();
}

void LPopupGroupBox::RegisterClass() { URegistrar::RegisterClass_<LPopupGroupBox>(MakeOSType("pgbx")); }
