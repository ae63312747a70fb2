// The picture size dialog (layout 166): how a picture embedded in styled text is shown, its
// width and height in inches or in percent of its natural size, with or without its proportions,
// and its alignment on the line with an offset. It only reads the object and fills the result;
// the styled-text view applies it.
#pragma once

#include <string>

#include "desktop/styledtext/CExamGraphic.h"
#include "platform/gui/FrameworkTypes.h"

constexpr ResIDT kPictureSizeDialogID = 166;
enum : PaneIDT {
    kPictureName = 1234,
    kPictureNaturalWidth = 1250,
    kPictureNaturalHeight = 1251,
    kPictureWidth = 1235,
    kPictureWidthArrows = 1236,
    kPictureHeight = 1237,
    kPictureHeightArrows = 1238,
    kPictureKeepProportions = 1239,
    kPicturePercent = 1240,
    kPictureAlignTop = 1242,
    kPictureAlignCentred = 1243,
    kPictureAlignBaseline = 1244,
    kPictureOffset = 1245,
    kPictureOffsetArrows = 1246,
};
constexpr MessageT msg_PictureSizeReset = 5530;

// Runs the dialog to OK or Cancel. The result's ok byte is 1 only when OK was pressed and the
// settings differ from the object's (an offset within 0.002 inch counts as the same); after Cancel
// only that byte is set. A missing pane throws the nil-pointer exception before the dialog shows.
void DoPictureSizeDialog(styledtext::PictureSettings& ioResult, LCommander* super, styledtext::CExamWEObject& object);

// The texts and numbers of the dialog's fields.
namespace PictureSizeText {
std::string Inches(float inches);    // "1.500\""
std::string Percent(float percent);  // "200%"
// The leading number of the text, whatever follows it; 0 when it starts with none. Read without
// regard to the process's locale.
float Read(const std::string& text);
// Truncation of x + 0.5 (positive values round half up), clamped to the 32-bit range.
SInt32 Round(double x);
}  // namespace PictureSizeText
