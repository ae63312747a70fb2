// Little arrows: a pair of arrow buttons that step a value up or down by one within its range
// and broadcast the value message at each step. Fields: value message, value, minimum, maximum.
#pragma once

#include "platform/gui/LControl.h"

class QToolButton;

class LLittleArrows : public LControl {
public:
    static constexpr ClassIDT class_ID = MakeOSType("larr");
    explicit LLittleArrows(LStream* stream);

    // Hot spot 1 is the up arrow, 2 the down arrow; a step past the range changes nothing.
    void SimulateHotSpotClick(SInt16 hotSpot = 1) override;
    // Names the pair after the value it steps: "Increase <name>" and "Decrease <name>".
    void NameArrows(const QString& name);

private:
    QToolButton* mUp = nullptr;
    QToolButton* mDown = nullptr;
};
