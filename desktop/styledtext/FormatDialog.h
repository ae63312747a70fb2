// The format dialog of styled text and the colour swatch it shows the text and background colours
// in.
#pragma once

#include "platform/gui/LControl.h"

// A control showing a colour; a click lets the user pick another, which it broadcasts with its
// value message. Fields: value message.
class CColorSwatch : public LControl {
public:
    static constexpr OSType class_ID = MakeOSType("Cswt");
    explicit CColorSwatch(LStream* stream);

    const RGBColor& GetColor() const { return mColor; }
    // Shows the colour; a change is broadcast when asked.
    void SetColor(const RGBColor& color, Boolean broadcast);
    void SimulateHotSpotClick(SInt16 hotSpot = 1) override;

protected:
    void ShowValue() override;

private:
    RGBColor mColor{0, 0, 0};
};

// The format dialog's layout and its panes.
constexpr ResIDT kFormatDialogID = 157;
enum : PaneIDT {
    kFormatBold = 4611,
    kFormatItalic = 4612,
    kFormatUnderline = 4613,
    kFormatSuperscript = 4614,
    kFormatSubscript = 4615,
    kFormatDoubleUnderline = 4616,
    kFormatStrikethrough = 4618,
    kFormatTextColor = 3602,
    kFormatBackColor = 3603,
    kFormatSample = 9876,
    kFormatFontPopup = 5900,
    kFormatSizePopup = 5901,
};

// Registers the swatch (and the styled-text panes) with the class registry.
void RegisterFormatDialogClasses();
