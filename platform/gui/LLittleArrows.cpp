/*
 * Builds the little arrows control from two auto-repeating tool buttons stacked in a column. Each
 * click passes through CallGuarded to SimulateHotSpotClick, with hot spot 1 for up or 2 for down.
 * That call steps the value by one through SetValue, which shows and broadcasts it.
 */
#include "platform/gui/LLittleArrows.h"

#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/gui/LStream.h"

namespace {

QToolButton* MakeArrow(Qt::ArrowType direction) {
    auto* arrow = new QToolButton;
    arrow->setArrowType(direction);
    // While held, an arrow keeps emitting clicked and steps once per repeat.
    arrow->setAutoRepeat(true);
    arrow->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return arrow;
}

}  // namespace

LLittleArrows::LLittleArrows(LStream* stream) : LControl(stream->GetPaneInfo(), stream->ReadInt(), 0, 0, 0) {
    // Read after the base call set the range 0..0, then stored directly, so the value is not
    // clamped to the range read here and nothing is broadcast.
    mValue = stream->ReadInt();
    mMinValue = stream->ReadInt();
    mMaxValue = stream->ReadInt();
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QToolButton* up = mUp = MakeArrow(Qt::UpArrow);
    QToolButton* down = mDown = MakeArrow(Qt::DownArrow);
    column->addWidget(up);
    column->addWidget(down);
    SetWidget(box);
    QObject::connect(up, &QToolButton::clicked, [this] { CallGuarded([this] { SimulateHotSpotClick(1); }); });
    QObject::connect(down, &QToolButton::clicked, [this] { CallGuarded([this] { SimulateHotSpotClick(2); }); });
}

void LLittleArrows::SimulateHotSpotClick(SInt16 hotSpot) {
    // The bound check stops at the edge: with a maximum of 2 and a value of 2, an up click changes
    // nothing and broadcasts nothing.
    if (hotSpot == 1 && mValue < mMaxValue) SetValue(mValue + 1);
    if (hotSpot == 2 && mValue > mMinValue) SetValue(mValue - 1);
}

void LLittleArrows::NameArrows(const QString& name) {
    // The whole control takes the plain name, and each arrow gets a direction prefix.
    GetWidget()->setAccessibleName(name);
    mUp->setAccessibleName(QStringLiteral("Increase ") + name);
    mDown->setAccessibleName(QStringLiteral("Decrease ") + name);
}
