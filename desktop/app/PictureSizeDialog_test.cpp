/*
 * Drives the picture size dialog through steps that run one after another while it is up: each
 * step reads panes by their IDs, types into fields, clicks arrows, boxes or buttons, and the last
 * one ends the dialog with OK or Cancel. TestObject supplies a fixed natural size in twips, and
 * RunDialog seeds the result with a 7 by 7 scale so that a Cancel can be seen to leave it alone.
 * The cases check the texts and arrow values shown, linked proportions, switching to percent, the
 * reset message, the ok byte and clamping.
 */
#include "desktop/app/PictureSizeDialog.h"

#include <gtest/gtest.h>

#include "desktop/app/dialog_test_util.h"
#include "platform/gui/LLittleArrows.h"
#include "platform/gui/LStream.h"

namespace {

using styledtext::PictureSettings;

// An embedded object of a given size in twips, at 100 percent on the baseline unless set.
struct TestObject : styledtext::CExamWEObject {
    TestObject(SInt32 width, SInt32 height) : width(width), height(height) {}
    std::string GetTypeName() const override { return "Image"; }
    // The size comes out height first, the reverse of the constructor's order, so the two must not
    // be swapped here.
    void GetSize(SInt32& outHeight, SInt32& outWidth) const override {
        outHeight = height;
        outWidth = width;
    }
    SInt32 width, height;
};

// Both readers look the pane up in the dialog that is showing at that moment, so they are only
// useful inside a step.
QString Text(PaneIDT pane) { return PaneOf(kPictureSizeDialogID, pane)->GetDescriptorText(); }
SInt32 Value(PaneIDT pane) { return PaneOf(kPictureSizeDialogID, pane)->GetValue(); }
// Types into a field as the user does: its text changes and it says so.
void Type(PaneIDT pane, const char* text) {
    auto* field = dynamic_cast<LEditText*>(PaneOf(kPictureSizeDialogID, pane));
    field->SetDescriptorText(QString::fromLatin1(text));
    field->BroadcastValueMessage();
}
// Hot spot 1 steps the field up and 2 steps it down, as the arrows test shows.
void Arrow(PaneIDT pane, SInt16 hotSpot) {
    dynamic_cast<LLittleArrows*>(PaneOf(kPictureSizeDialogID, pane))->SimulateHotSpotClick(hotSpot);
}

// The result starts at a 7 by 7 scale that the dialog never proposes, so a Cancel that wrote the
// scale would show up.
PictureSettings RunDialog(styledtext::CExamWEObject& object, std::vector<DialogStep> steps) {
    RegisterFrameworkClasses();
    PictureSettings result;
    result.scale = {7, 7};
    RunWithSteps(std::move(steps), [&] { ::DoPictureSizeDialog(result, nullptr, object); });
    return result;
}

TEST(PictureSizeDialog, OpensWithTheNaturalAndCurrentSizesInInches) {
    TestObject object(2160, 1440);
    QStringList shown;
    // Percent starts at 1 and the others at 0, the opposite of what is expected, so a step that
    // never ran fails the checks.
    SInt32 widthArrows = 0, heightArrows = 0, keep = 0, percent = 1, baseline = 0;
    PictureSettings result = RunDialog(object, {[&] {
                                              for (PaneIDT pane : {kPictureName, kPictureNaturalWidth, kPictureNaturalHeight,
                                                                   kPictureWidth, kPictureHeight, kPictureOffset})
                                                  shown << Text(pane);
                                              widthArrows = Value(kPictureWidthArrows);
                                              heightArrows = Value(kPictureHeightArrows);
                                              keep = Value(kPictureKeepProportions);
                                              percent = Value(kPicturePercent);
                                              baseline = Value(kPictureAlignBaseline);
                                              Click(kPictureSizeDialogID, msg_OK);
                                          }});
    // 2160 twips at 1440 per inch reads 1.500", 1440 twips reads 1.000", and the offset starts at
    // 0.
    EXPECT_EQ(shown, (QStringList{"Image", "1.500\"", "1.000\"", "1.500\"", "1.000\"", "0.000\""}));
    // The arrows hold tenths of an inch: 1.5 inch gives 15 and 1.0 inch gives 10.
    EXPECT_EQ(widthArrows, 15);
    EXPECT_EQ(heightArrows, 10);
    EXPECT_EQ(keep, 1);
    EXPECT_EQ(percent, 0);
    EXPECT_EQ(baseline, 1);
    EXPECT_EQ(result.ok, 0);  // OK without changes
}

TEST(PictureSizeDialog, KeepsProportionsAndSwitchesBetweenInchesAndPercent) {
    TestObject object(2160, 1440);
    QStringList seen;
    SInt32 heightArrows = 0;
    // With proportions kept, typing 3 inches for a 1.5 inch width gives 3 / 1.5 = 200 percent, so
    // the height becomes 2 × 1.000 = 2.000".
    PictureSettings result = RunDialog(object, {[&] { Type(kPictureWidth, "3"); },
                                          [&] {
                                              seen << Text(kPictureHeight);
                                              heightArrows = Value(kPictureHeightArrows);
                                              Click(kPictureSizeDialogID, kPicturePercent);
                                          },
                                          [&] {
                                              seen << Text(kPictureWidth) << Text(kPictureHeight);
                                              Click(kPictureSizeDialogID, kPicturePercent);
                                          },
                                          [&] {
                                              seen << Text(kPictureWidth) << Text(kPictureHeight);
                                              Click(kPictureSizeDialogID, msg_OK);
                                          }});
    // The height after typing, then both fields in percent, then both back in inches once percent
    // is cleared.
    EXPECT_EQ(seen, (QStringList{"2.000\"", "200%", "200%", "3.000\"", "2.000\""}));
    EXPECT_EQ(heightArrows, 20);
    EXPECT_EQ(result.ok, 1);
    EXPECT_EQ(result.scale, (styledtext::SizePair{200, 200}));
    EXPECT_EQ(result.mode, styledtext::kAlignBaseline);
}

TEST(PictureSizeDialog, ArrowsStepByATenthOfAnInch) {
    TestObject object(2160, 1440);
    QStringList seen;
    RunDialog(object, {[&] {
                     // Proportions go off first so the height arrow moves the height alone instead
                     // of following the width.
                     Click(kPictureSizeDialogID, kPictureKeepProportions);  // off
                     Arrow(kPictureWidthArrows, 1);
                     Arrow(kPictureHeightArrows, 2);
                     Arrow(kPictureOffsetArrows, 1);
                 },
                 [&] {
                     seen << Text(kPictureWidth) << Text(kPictureHeight) << Text(kPictureOffset);
                     Click(kPictureSizeDialogID, msg_Cancel);
                 }});
    // Each arrow moves its field by 0.1 inch: 1.5 + 0.1, 1.0 − 0.1 and 0 + 0.1.
    EXPECT_EQ(seen, (QStringList{"1.600\"", "0.900\"", "0.100\""}));
}

TEST(PictureSizeDialog, ResultOfOKAndCancel) {
    struct Case {
        const char* name;
        std::vector<std::pair<PaneIDT, const char*>> typed;
        PaneIDT radio;
        MessageT end;
        UInt8 changed;
    };
    // The 0.001 inch offset stays inside the 0.002 inch tolerance and counts as no change, while
    // 0.01 inch is past it; "wide" reads as 0, a width unlike the object's, so it counts as a
    // change.
    const Case cases[] = {
        {"offset by 0.001 inch is no change", {{kPictureOffset, "0.001"}}, 0, msg_OK, 0},
        {"offset by 0.01 inch", {{kPictureOffset, "0.01"}}, 0, msg_OK, 1},
        {"alignment centred", {}, kPictureAlignCentred, msg_OK, 1},
        {"cancel after typing", {{kPictureWidth, "9"}, {kPictureOffset, "1"}}, kPictureAlignTop, msg_Cancel, 0},
        {"text without a number reads 0", {{kPictureWidth, "wide"}}, 0, msg_OK, 1},
    };
    for (const Case& c : cases) {
        TestObject object(2160, 1440);
        PictureSettings result = RunDialog(object, {[&] {
                                                  for (const auto& [pane, text] : c.typed) Type(pane, text);
                                                  if (c.radio != 0) Click(kPictureSizeDialogID, c.radio);
                                              },
                                              [&] { Click(kPictureSizeDialogID, c.end); }});
        EXPECT_EQ(result.ok, c.changed) << c.name;
        // After Cancel only the ok byte is written, so the scale must still be the sentinel.
        if (c.end == msg_Cancel) {
            EXPECT_EQ(result.scale, (styledtext::SizePair{7, 7})) << c.name;
        }
    }
}

TEST(PictureSizeDialog, ResetRestoresTheNaturalSizeAndTheBaseline) {
    TestObject object(2160, 1440);
    object.SetScale({50, 50}, 3);
    object.SetAlignment(styledtext::kAlignTop);
    object.SetVerticalOffset(72 * 65536);
    // Reset puts back 100 percent, the baseline and a zero offset whatever the object held before.
    PictureSettings result = RunDialog(object, {[] { Click(kPictureSizeDialogID, msg_PictureSizeReset); },
                                          [] { Click(kPictureSizeDialogID, msg_OK); }});
    EXPECT_EQ(result.ok, 1);
    EXPECT_EQ(result.scale, (styledtext::SizePair{100, 100}));
    EXPECT_EQ(result.mode, styledtext::kAlignBaseline);
    EXPECT_EQ(result.offset, 0);
}

TEST(PictureSizeDialog, ANaturalSizeOfNothingKeepsTheScaleAndHugeSizesAreClamped) {
    // With a natural size of 0 by 0, no scale can be worked out from typed inches, so the object's
    // 150 by 120 scale survives typing and both percent switches.
    TestObject empty(0, 0);
    empty.SetScale({150, 120}, 3);
    PictureSettings result = RunDialog(empty, {[] { Type(kPictureWidth, "2"); },
                                         [] { Click(kPictureSizeDialogID, kPicturePercent); },
                                         [] { Click(kPictureSizeDialogID, kPicturePercent); },
                                         [] { Click(kPictureSizeDialogID, msg_OK); }});
    EXPECT_EQ(result.scale, (styledtext::SizePair{150, 120}));

    TestObject big(2160, 1440);
    result = RunDialog(big, {[] {
                           // Proportions go off so each field is read on its own, and percent is
                           // on so the typed numbers are taken as percentages.
                           Click(kPictureSizeDialogID, kPictureKeepProportions);
                           Click(kPictureSizeDialogID, kPicturePercent);
                       },
                       [] {
                           Type(kPictureWidth, "1e9");
                           Type(kPictureHeight, "99999");
                       },
                       [] { Click(kPictureSizeDialogID, msg_OK); }});
    EXPECT_EQ(result.scale.h, 1);  // "1e9" reads as 1: the exponent is no part of the number
    // 99999 percent is past the largest value the scale takes, so it comes back as 32767.
    EXPECT_EQ(result.scale.v, 32767);
}

}  // namespace
