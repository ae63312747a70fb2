// Toolbar buttons: an icon button drawn as a bevel over a soft vertical gradient, which may show
// another icon while the mouse is over it (as the mouse tracker tells it), animate a range of
// colour icons on a periodical, and show its bevel only under the mouse (flat). A click
// released inside broadcasts the value message. LToolbarTextButton adds a title placed by the
// layout, and push, toggle and sticky behaviours.
#pragma once

#include <QRect>
#include <QString>

#include "platform/gui/LControl.h"
#include "platform/gui/LPeriodical.h"

class QPainter;
class QImage;

constexpr MessageT msg_StickyButtonReleased = 203;

class LToolbarButton : public LControl, public LPeriodical {
public:
    static constexpr ClassIDT class_ID = MakeOSType("Btol");
    static constexpr ResIDT kNoIcon = 32767;

    // Fields: the control's value message, value, minimum and maximum; then normal, pressed
    // and hover icon ids, animated, animate from the start, animate also when inactive (bools),
    // first and last animation frame ids, frame interval in ticks, flat, animate while hovering.
    explicit LToolbarButton(LStream* stream);
    ~LToolbarButton() override;

    virtual void StartAnimation();
    virtual void StopAnimation();
    void SpendTime(const EventRecord& event) override;

    void MouseEnter(Point portPt, const EventRecord& event) override;
    void MouseLeave() override;

    // Tracking a click: false when the button refuses it (not active).
    virtual Boolean TrackHotSpot();
    virtual void HotSpotAction(Boolean currInside, Boolean prevInside);
    virtual void HotSpotResult();
    virtual void DoneTracking(Boolean goodTrack);
    // A click released inside, as the framework simulates one.
    void SimulateHotSpotClick(SInt16 hotSpot = 1) override;

    // The widget's hooks.
    virtual void DrawSelf(QPainter& painter);
    Boolean IsPressed() const { return mPressed; }
    Boolean IsHovering() const { return mHover; }
    ResIDT GetCurrentIcon() const { return mCurNormal; }

protected:
    struct SControlData {
        MessageT message;
        SInt32 value, min, max;
    };
    LToolbarButton(LStream* stream, const SControlData& data);
    static SControlData ReadControlData(LStream* stream);

    void FinishCreateSelf() override;
    virtual void DrawNormal(QPainter& painter);
    virtual void DrawPressed(QPainter& painter);
    // The icon's rectangle: centred in the frame.
    virtual QRect CalcIconRect(const QRect& frame, const QImage& icon) const;
    QRect LocalFrame() const { return QRect(0, 0, mFrameSize.width, mFrameSize.height); }
    void PlaySoundOnChange(Boolean currInside);

    ResIDT mNormalIcon, mPressedIcon, mHoverIcon;
    Boolean mAnimated, mAnimateFromStart, mAnimateInactive;
    ResIDT mFirstFrame, mLastFrame;
    UInt32 mFrameInterval;
    Boolean mFlat, mAnimateHover;
    ResIDT mCurNormal, mCurPressed, mCurHover;
    UInt32 mLastFrameTick = 0;
    Boolean mPressed = false;
    Boolean mHover = false;
    Boolean mSoundArmed = false;
};

class LToolbarTextButton : public LToolbarButton {
public:
    static constexpr ClassIDT class_ID = MakeOSType("TLTB");

    enum { behavior_Push = 0, behavior_Toggle = 0x100, behavior_Sticky = 0x200 };
    enum { transform_None = 0, transform_Disabled = 1, transform_Selected = 0x4000 };

    // Fields: those of LToolbarButton, then the title's text traits id, the title, its
    // placement (0 normal, 1 right of the graphic, 2 left, 3 below, 4 above), justification
    // (0 default, 1 centre, -1 right, -2 left), offset, the graphic's alignment (-1 to 8), its
    // vertical and horizontal offsets, and the behaviour word (bits 8-9 push, toggle or
    // sticky; bit 15 contents move by a pixel while pressed).
    explicit LToolbarTextButton(LStream* stream);

    void SetValue(SInt32 value) override;
    QString GetDescriptorText() const override { return mTitle; }
    void SetDescriptorText(const QString& text) override { SetTitle(text); }
    // Up to 255 characters.
    void SetTitle(const QString& title);
    SInt16 GetBehavior() const { return mBehavior; }
    Boolean HasTitleOnly() const { return mNormalIcon == kNoIcon; }
    SInt16 GetIconTransform() const { return mTransform; }
    Boolean IsTitleHilited() const { return mTitleHilited; }

    void HotSpotAction(Boolean currInside, Boolean prevInside) override;
    void HotSpotResult() override;
    void DoneTracking(Boolean goodTrack) override;

    virtual QRect CalcTitleRect() const;
    virtual QRect CalcGraphicRect() const;
    virtual void SetPushed(Boolean pushed);
    virtual void SetTitleHilite(Boolean hilite, Boolean redraw);
    virtual void SetIconTransform(Boolean hilited);
    QPoint CalcIconLocation() const;
    SInt16 GetTitleWidth() const;
    SInt16 GetTitleHeight() const;
    QRect CalcIconRect(const QRect& frame, const QImage& icon) const override;

protected:
    void DrawNormal(QPainter& painter) override;
    void DrawPressed(QPainter& painter) override;
    void EnableSelf() override;
    void DisableSelf() override;
    void DrawTitle(QPainter& painter);
    void DrawIcon(QPainter& painter, ResIDT id, Boolean active);
    QRect ContentRect() const { return LocalFrame().adjusted(3, 3, -3, -3); }
    QSize GraphicSize() const;

    SInt16 mTextTraits;
    QString mTitle;
    SInt16 mPlacement, mJustification, mTitleOffset, mAlignment;
    SInt16 mGraphicOffsetV, mGraphicOffsetH;
    SInt16 mBehavior;
    Boolean mOffsetContents;
    SInt16 mTransform = transform_None;
    Boolean mTitleHilited = false;
};
