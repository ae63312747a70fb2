/*
 * Implements the toolbar icon button and its titled subclass. A Qt widget turns mouse presses,
 * moves and releases into the button's tracking calls: TrackHotSpot on press, HotSpotAction on
 * each crossing of the widget's edge, then DoneTracking and, when released inside, HotSpotResult.
 * Those calls set the pressed flag, play theme sounds, change the value and broadcast;
 * HotSpotAction and DoneTracking refresh. DrawSelf then picks the normal or pressed look. An
 * accessibility factory, installed once, lets a screen reader press the button through the same
 * simulated click. The titled subclass adds push, toggle and sticky behaviours, icon tinting, and
 * a title and icon layout built from the stream's placement, justification and alignment fields.
 */
#include "platform/gui/controls/LToolbarButton.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <iterator>
#include <utility>

#include "platform/gui/LException.h"
#include "platform/gui/LStream.h"
#include "platform/gui/controls/ThemeDrawing.h"
#include "platform/gui/controls/UColorIcons.h"
#include "platform/gui/controls/UDragWidget.h"

namespace {

// The button's widget: it draws through the button and tracks a click as the framework does
// (press, moves in and out, release).
class ToolbarWidget : public UOwnerDrawnWidget<LToolbarButton> {
public:
    // Installs the accessibility factory before any accessible interface can be asked for this
    // widget; the registration itself runs only once, however many buttons are made.
    explicit ToolbarWidget(LToolbarButton* owner) : UOwnerDrawnWidget(owner) { InstallAccessibleFactory(); }

    LToolbarButton* Owner() const { return mOwner; }
    // A press by a screen reader: the click the framework simulates.
    void Press() {
        // Does nothing once the owner is null or while the widget is disabled, so a disabled
        // button ignores the screen reader; the lambda captures a copy of the owner pointer.
        if (mOwner == nullptr || !isEnabled()) return;
        LToolbarButton* owner = mOwner;
        CallGuarded([owner] { owner->SimulateHotSpotClick(1); });
    }

protected:
    // Only a left press starts tracking, and only when TrackHotSpot accepts it; the press counts
    // as entering the button, hence HotSpotAction(true, false).
    void mousePressEvent(QMouseEvent* e) override {
        if (mOwner == nullptr || e->button() != Qt::LeftButton) return;
        LToolbarButton* owner = mOwner;
        CallGuarded([this, owner] {
            mTracking = owner->TrackHotSpot();
            if (!mTracking) return;
            mInside = true;
            owner->HotSpotAction(true, false);
        });
    }
    // Calls HotSpotAction only when the pointer crosses the widget's edge, not on every move;
    // std::exchange stores the new side and hands the old one over as prevInside.
    void mouseMoveEvent(QMouseEvent* e) override {
        if (mOwner == nullptr || !mTracking) return;
        bool inside = rect().contains(e->position().toPoint());
        if (inside == mInside) return;
        LToolbarButton* owner = mOwner;
        bool previous = std::exchange(mInside, inside);
        CallGuarded([owner, inside, previous] { owner->HotSpotAction(inside, previous); });
    }
    // Tracking ends before calling out, so a second release is ignored. DoneTracking always runs,
    // and HotSpotResult only when released inside, which is how dragging out cancels a click.
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (mOwner == nullptr || !mTracking || e->button() != Qt::LeftButton) return;
        mTracking = false;
        bool inside = rect().contains(e->position().toPoint());
        LToolbarButton* owner = mOwner;
        CallGuarded([owner, inside] {
            owner->DoneTracking(inside);
            if (inside) owner->HotSpotResult();
        });
    }

private:
    static void InstallAccessibleFactory();

    // True from an accepted press until its release; moves and releases without it are ignored.
    bool mTracking = false;
    // Whether the pointer was last seen inside the widget, compared on each move.
    bool mInside = false;
};

// What a screen reader sees of a toolbar button: a push button (checkable when it toggles or
// sticks) that it can press.
class ToolbarAccessible : public QAccessibleWidget {
public:
    explicit ToolbarAccessible(ToolbarWidget* widget) : QAccessibleWidget(widget, QAccessible::Button) {}

    // Offers press first, ahead of the actions the base widget interface lists.
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& action) override {
        if (action == pressAction())
            static_cast<ToolbarWidget*>(widget())->Press();
        else
            QAccessibleWidget::doAction(action);
    }
    // A button whose maximum exceeds its minimum (toggle and sticky text buttons range 0 to 1) is
    // reported as checkable, and checked while its value is non-zero; pressed follows the tracking
    // flag.
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        LToolbarButton* owner = static_cast<ToolbarWidget*>(widget())->Owner();
        if (owner != nullptr && owner->GetMaxValue() > owner->GetMinValue()) {
            state.checkable = true;
            state.checked = owner->GetValue() != 0;
        }
        state.pressed = owner != nullptr && owner->IsPressed();
        return state;
    }
};

void ToolbarWidget::InstallAccessibleFactory() {
    // A function-local static runs its initialiser once, so the factory is registered once per
    // process. The factory answers only for ToolbarWidget objects and returns null for anything
    // else, leaving those to other factories and the defaults.
    static const bool installed = [] {
        QAccessible::installFactory([](const QString&, QObject* object) -> QAccessibleInterface* {
            auto* widget = dynamic_cast<ToolbarWidget*>(object);
            return widget != nullptr ? new ToolbarAccessible(widget) : nullptr;
        });
        return true;
    }();
    (void)installed;
}

// The Mac edges of the bevel, on a frame whose right and bottom are one past the last pixel.
void TopLeftEdge(QPainter& p, const QRect& r, int t, int l, int b, int rr) {
    // Right and bottom are one past the frame, so the last pixel is at minus one; the insets t, l,
    // b and rr move each side in. Example: frame (0,0,40,40) with all insets 1 gives the points
    // (1,38), (1,1), (38,1).
    int left = r.x(), top = r.y(), right = r.x() + r.width(), bottom = r.y() + r.height();
    p.drawPolyline(QPolygon({QPoint(left + l, bottom - b - 1), QPoint(left + l, top + t), QPoint(right - rr - 1, top + t)}));
}

void BottomRightEdge(QPainter& p, const QRect& r, int t, int l, int b, int rr) {
    int left = r.x(), top = r.y(), right = r.x() + r.width(), bottom = r.y() + r.height();
    // The same inset box as TopLeftEdge, traced along the bottom from left to right and then up
    // the right side.
    p.drawPolyline(
        QPolygon({QPoint(left + l, bottom - b - 1), QPoint(right - rr - 1, bottom - b - 1), QPoint(right - rr - 1, top + t)}));
}

// One line of a bevel: the theme brush for active and inactive windows, which corner line or lines
// to draw, and the top, left, bottom and right insets.
struct Edge {
    ThemeBrush active, inactive;
    bool topLeft, bottomRight;
    int t, l, b, r;
};

void DrawEdges(QPainter& p, const QRect& frame, const Edge* edges, size_t count, bool active) {
    for (size_t i = 0; i < count; ++i) {
        const Edge& e = edges[i];
        // Later entries draw over earlier ones where they meet, so the order of a table matters.
        SetThemePenOrColor(p, active ? e.active : e.inactive);
        if (e.topLeft) TopLeftEdge(p, frame, e.t, e.l, e.b, e.r);
        if (e.bottomRight) BottomRightEdge(p, frame, e.t, e.l, e.b, e.r);
    }
}

}  // namespace

LToolbarButton::SControlData LToolbarButton::ReadControlData(LStream* stream) {
    SControlData data{};
    // The four values are read in this order, the order the layout lists them.
    data.message = stream->ReadInt();
    data.value = stream->ReadInt();
    data.min = stream->ReadInt();
    data.max = stream->ReadInt();
    return data;
}

// The argument ReadControlData(stream) is evaluated before the delegated constructor runs, so the
// control data is taken from the stream before anything that constructor reads.
LToolbarButton::LToolbarButton(LStream* stream) : LToolbarButton(stream, ReadControlData(stream)) {}

LToolbarButton::LToolbarButton(LStream* stream, const SControlData& data)
    : LControl(stream->GetPaneInfo(), data.message, data.value, data.min, data.max) {
    // The icon ids are read as 16-bit values and kept as resource ids.
    SInt16 normal, pressed, hover, first, last;
    *stream >> normal >> pressed >> hover;
    mNormalIcon = normal;
    mPressedIcon = pressed;
    mHoverIcon = hover;
    mAnimated = stream->ReadBool();
    mAnimateFromStart = stream->ReadBool();
    mAnimateInactive = stream->ReadBool();
    *stream >> first >> last;
    mFirstFrame = first;
    mLastFrame = last;
    // A negative interval is stored as zero, which lets every idle call advance a frame.
    mFrameInterval = UInt32(std::max(stream->ReadInt(), 0));
    mFlat = stream->ReadBool();
    mAnimateHover = stream->ReadBool();
    // The current icons start as the configured ones; the animation swaps frames into them and
    // StopAnimation puts these back.
    mCurNormal = mNormalIcon;
    mCurPressed = mPressedIcon;
    mCurHover = mHoverIcon;
    // The widget is made last, once every field it may draw from is set.
    SetWidget(new ToolbarWidget(this));
}

LToolbarButton::~LToolbarButton() {
    // The widget's handlers each return early when their owner is null; Forget is called on the
    // widget as the button goes away.
    if (auto* widget = static_cast<ToolbarWidget*>(GetWidget())) widget->Forget();
}

void LToolbarButton::FinishCreateSelf() {
    // Starts the animation once creation finishes when the layout asks for it; StartAnimation
    // itself ignores buttons that are not animated.
    if (mAnimateFromStart) StartAnimation();
}

void LToolbarButton::StartAnimation() {
    if (!mAnimated) return;
    // All three icons show the same frame while animating, so hovering or pressing does not change
    // the picture.
    mCurNormal = mCurPressed = mCurHover = mFirstFrame;
    // The first step comes at the next idle time.
    mLastFrameTick = UTickClock::TickCount() - mFrameInterval;
    // Idling makes SpendTime run. With interval 10 and the clock at 1000 the last tick is set to
    // 990, so the first idle call at 1000 sees 10 elapsed and steps.
    StartIdling();
}

void LToolbarButton::StopAnimation() {
    if (!mAnimated) return;
    // Restores the configured icons and stops idling; the refresh shows the normal icon again at
    // once.
    mCurNormal = mNormalIcon;
    mCurPressed = mPressedIcon;
    mCurHover = mHoverIcon;
    StopIdling();
    Refresh();
}

void LToolbarButton::SpendTime(const EventRecord& event) {
    // Unsigned subtraction keeps the elapsed time right across a wrap of the tick count.
    if (UInt32(event.when - mLastFrameTick) < mFrameInterval) return;
    // The tick is recorded before the inactive check, so a button that does not animate while
    // inactive still keeps its timing.
    mLastFrameTick = event.when;
    if (!mAnimateInactive && !IsActive()) return;
    // Steps to the next id and wraps past the last frame. Example: frames 7 to 9 showing 9: next
    // is 10, above 9, so 7. With first equal to last, it stays on that id.
    SInt16 next = SInt16(mCurNormal + 1);
    if (next > SInt16(mLastFrame)) next = mFirstFrame;
    mCurNormal = mCurPressed = mCurHover = next;
    Refresh();
}

void LToolbarButton::MouseEnter(Point, const EventRecord&) {
    // Repeated enters are ignored.
    if (mHover) return;
    mHover = true;
    // A hover animation takes the place of the hover icon: the frames run only while the mouse is
    // over the button.
    if (mAnimateHover) {
        StartAnimation();
        return;
    }
    // A flat button gains its bevel under the mouse; otherwise a redraw is needed only if the
    // hover icon differs and the window is active, as the hover icon is shown only then.
    if (mFlat || (mCurHover != mCurNormal && IsActive())) Refresh();
}

void LToolbarButton::MouseLeave() {
    if (!mHover) return;
    mHover = false;
    if (mAnimateHover) {
        StopAnimation();
        return;
    }
    // Unlike MouseEnter this does not check IsActive, so the hover picture is cleared either way.
    if (mFlat || mCurHover != mCurNormal) Refresh();
}

Boolean LToolbarButton::TrackHotSpot() {
    // Inactive or disabled buttons refuse the click, so the widget never starts tracking.
    if (!IsActive() || !IsEnabled()) return false;
    PlayThemeSoundIfAvailable(MakeOSType("bevp"));
    // Disarmed so that the HotSpotAction the press itself triggers plays no enter sound after the
    // press sound.
    mSoundArmed = false;
    return true;
}

void LToolbarButton::PlaySoundOnChange(Boolean currInside) {
    // The first change after the press is silent.
    if (mSoundArmed)
        PlayThemeSoundIfAvailable(MakeOSType(currInside ? "beve" : "bevx"));
    else
        mSoundArmed = true;
}

void LToolbarButton::HotSpotAction(Boolean currInside, Boolean prevInside) {
    // Equal flags mean no crossing; otherwise the pressed look follows whether the pointer is
    // inside.
    if (currInside == prevInside) return;
    mPressed = currInside;
    Refresh();
    PlaySoundOnChange(currInside);
}

void LToolbarButton::HotSpotResult() {
    // Plays the release sound, then sends the control's value message.
    PlayThemeSoundIfAvailable(MakeOSType("bevr"));
    BroadcastValueMessage();
}

void LToolbarButton::DoneTracking(Boolean) {
    // Clears the pressed look and disarms the sound whether or not the release was inside.
    mSoundArmed = false;
    mPressed = false;
    Refresh();
}

void LToolbarButton::SimulateHotSpotClick(SInt16) {
    // The same sequence a real click released inside makes; a refused click does nothing at all.
    if (!TrackHotSpot()) return;
    HotSpotAction(true, false);
    DoneTracking(true);
    HotSpotResult();
}

void LToolbarButton::DrawSelf(QPainter& painter) {
    // The pressed look shows both while held and while the value is non-zero, so a button with a
    // set value stays down.
    if (mPressed || mValue != 0)
        DrawPressed(painter);
    else
        DrawNormal(painter);
}

QRect LToolbarButton::CalcIconRect(const QRect& frame, const QImage& icon) const {
    // Integer halves: a 120 by 40 frame with a 32-pixel icon gives x 44 and y 4; an icon larger
    // than the frame gets a negative offset and overhangs.
    int w = icon.width(), h = icon.height();
    return QRect(frame.left() + (frame.width() - w) / 2, frame.top() + (frame.height() - h) / 2, w, h);
}

namespace {

void PlotIcon(QPainter& painter, const QImage& icon, const QRect& where, bool disabled) {
    // A missing icon draws nothing; disabled icons draw at half opacity, and save/restore keeps
    // that opacity from reaching later drawing.
    if (icon.isNull()) return;
    painter.save();
    if (disabled) painter.setOpacity(0.5);
    painter.drawImage(where.topLeft(), icon);
    painter.restore();
}

}  // namespace

void LToolbarButton::DrawNormal(QPainter& painter) {
    painter.save();
    QRect frame = LocalFrame();
    bool active = IsActive();
    // A gradient from the face colour toward white, row by row.
    QColor start = ThemeBrushColor(active ? kThemeBrushButtonFaceActive : kThemeBrushButtonFaceInactive);
    // A height of at least 1 avoids division by zero for an empty frame.
    int h = std::max(frame.height(), 1);
    // Multiplying by 257 maps 0..255 onto 0..65535, so full white is 65535 in each channel.
    int c[3] = {start.red() * 257, start.green() * 257, start.blue() * 257};
    // Each step is zero or negative, so subtracting it brightens toward white. Example: red 200 is
    // 51400; over 40 rows the step is -14135/40, truncated to -353, and after 40 rows the value is
    // 65520, just under white.
    int step[3] = {(c[0] - 65535) / h, (c[1] - 65535) / h, (c[2] - 65535) / h};
    for (int row = 0; row < frame.height(); ++row) {
        painter.setPen(QColor::fromRgba64(quint16(c[0]), quint16(c[1]), quint16(c[2])));
        // Each row leaves the outer column free on both sides for the bevel; rows start at y 0, as
        // the local frame does.
        painter.drawLine(frame.left() + 1, row, frame.right() - 1, row);
        for (int i = 0; i < 3; ++i) c[i] = std::clamp(c[i] - step[i], 0, 65535);
    }
    // A flat button shows its bevel only under the mouse in an active window; other buttons always
    // show it.
    if ((active && mHover) || !mFlat) {
        static const Edge edges[] = {
            {34, 38, true, false, 0, 0, 1, 1}, {35, 39, false, true, 1, 1, 0, 0}, {27, 28, true, true, 1, 1, 1, 1},
            {33, 37, true, false, 2, 2, 3, 3}, {32, 36, false, true, 3, 3, 2, 2}, {35, 39, true, false, 3, 3, 4, 4},
            {34, 38, false, true, 4, 4, 3, 3},
        };
        DrawEdges(painter, frame, edges, std::size(edges), active);
    }
    // The hover icon is used only while the mouse is over the button in an active window.
    QImage icon = UColorIcons::Get(mHover && active ? mCurHover : mCurNormal);
    PlotIcon(painter, icon, CalcIconRect(frame, icon), !active);
    painter.restore();
}

void LToolbarButton::DrawPressed(QPainter& painter) {
    painter.save();
    QRect frame = LocalFrame();
    // Fills inside the one-pixel outer line that the bevel draws.
    painter.fillRect(frame.adjusted(1, 1, -1, -1), ThemeBrushColor(kThemeBrushButtonFacePressed));
    static const Edge edges[] = {
        {34, 34, true, false, 0, 0, 1, 1}, {35, 35, false, true, 1, 1, 0, 0}, {27, 27, true, true, 1, 1, 1, 1}};
    // Always drawn with the active brushes.
    DrawEdges(painter, frame, edges, std::size(edges), true);
    QImage icon = UColorIcons::Get(mCurPressed);
    // Shifted one pixel right and down, so the icon looks pushed in.
    PlotIcon(painter, icon, CalcIconRect(frame, icon).translated(1, 1), false);
    painter.restore();
}

// Text buttons.

LToolbarTextButton::LToolbarTextButton(LStream* stream) : LToolbarButton(stream) {
    *stream >> mTextTraits;
    // Titles longer than 255 characters are cut, as SetTitle does.
    mTitle = stream->ReadText().left(255);
    *stream >> mPlacement >> mJustification >> mTitleOffset >> mAlignment >> mGraphicOffsetV >> mGraphicOffsetH;
    SInt16 behavior = 0;
    *stream >> behavior;
    // Bits 8 and 9 select the behaviour; bit 15 moves the contents by a pixel while pressed.
    // Example: 0x8100 gives toggle with offset contents.
    mBehavior = SInt16(behavior & 0x300);
    mOffsetContents = (UInt16(behavior) & 0x8000) != 0;
    // Only both bits set, 0x300, matches none of the three and fails the stream.
    if (mBehavior != behavior_Push && mBehavior != behavior_Toggle && mBehavior != behavior_Sticky)
        stream->Fail("behaviour " + std::to_string(behavior) + " is none of push, toggle and sticky");
    mMinValue = 0;
    // A push button's value is pinned at 0; toggle and sticky ones range 0 to 1, and the value
    // read earlier is clamped into that range.
    mMaxValue = mBehavior == behavior_Push ? 0 : 1;
    mValue = std::clamp(mValue, mMinValue, mMaxValue);
    // The transform is computed once the value is final, since it depends on it.
    SetIconTransform(false);
    // Drawn by the button itself: a screen reader hears the title.
    if (!mTitle.isEmpty()) GetWidget()->setAccessibleName(mTitle);
}

void LToolbarTextButton::SetValue(SInt32 value) {
    // The transform and the redraw happen only when the value actually changed.
    SInt32 old = mValue;
    LToolbarButton::SetValue(value);
    if (mValue != old) {
        SetIconTransform(false);
        Refresh();
    }
}

void LToolbarTextButton::SetTitle(const QString& title) {
    mTitle = title.left(255);
    // An empty title leaves the previous accessible name in place.
    if (!mTitle.isEmpty()) GetWidget()->setAccessibleName(mTitle);
    Refresh();
}

void LToolbarTextButton::SetPushed(Boolean pushed) {
    // Unchanged states are ignored; otherwise the icon transform and the title highlight follow
    // the new pressed state.
    if (pushed == mPressed) return;
    mPressed = pushed;
    SetIconTransform(pushed);
    SetTitleHilite(pushed, true);
    Refresh();
}

void LToolbarTextButton::SetIconTransform(Boolean hilited) {
    // Example: a toggle held down at value 0 is selected; released at value 1 it is none unless
    // asked to be highlighted; an inactive or disabled button is always disabled.
    if (IsEnabled() && IsActive()) {
        if (mPressed && mValue < 1)
            mTransform = transform_Selected;
        else if (mValue > 0)
            mTransform = hilited ? transform_Selected : transform_None;
        else
            mTransform = transform_None;
    } else {
        mTransform = transform_Disabled;
    }
}

void LToolbarTextButton::SetTitleHilite(Boolean hilite, Boolean redraw) {
    // No title, or a disabled or inactive button, leaves the highlight as it was.
    if (mTitle.isEmpty() || !IsEnabled() || !IsActive()) return;
    Boolean state = mTitleHilited;
    // Held down at value 0 highlights; released at 0 clears; at 1 or more the caller's choice
    // decides.
    if (mPressed && mValue < 1)
        state = true;
    else if (mValue < 1)
        state = false;
    else
        state = hilite;
    if (state == mTitleHilited) return;
    mTitleHilited = state;
    // Redraws only on a real change, and only when asked and visible.
    if (redraw && IsVisible()) Refresh();
}

void LToolbarTextButton::HotSpotAction(Boolean currInside, Boolean prevInside) {
    if (currInside == prevInside) return;
    // A sticky button takes value 1 on the first crossing, the press itself, and is pushed on
    // entering; leaving only drops the highlight, so dragging out does not unset it.
    if (mBehavior == behavior_Sticky) {
        if (mValue < 1) SetValue(1);
        if (currInside) SetPushed(true);
        SetIconTransform(currInside);
        SetTitleHilite(currInside, true);
    } else {
        // Push and toggle buttons look pressed exactly while the pointer is inside.
        SetPushed(currInside);
    }
    PlaySoundOnChange(currInside);
}

void LToolbarTextButton::DoneTracking(Boolean goodTrack) {
    mSoundArmed = false;
    if (mBehavior == behavior_Toggle) {
        // A toggle flips its value only when released inside; dragging out leaves it as it was.
        if (goodTrack) SetValue(mValue == 0 ? 1 : 0);
        SetPushed(false);
    } else if (mBehavior == behavior_Sticky) {
        SetPushed(false);
        SetIconTransform(false);
        SetTitleHilite(false, true);
    } else {
        SetPushed(false);
    }
    Refresh();
}

void LToolbarTextButton::HotSpotResult() {
    PlayThemeSoundIfAvailable(MakeOSType("bevr"));
    // Sticky buttons send msg_StickyButtonReleased with the button as parameter, only while the
    // value is 1; push buttons send the value message; toggle buttons send nothing here.
    if (mBehavior == behavior_Sticky && mValue == 1)
        BroadcastMessage(msg_StickyButtonReleased, this);
    else if (mBehavior == behavior_Push)
        BroadcastValueMessage();
}

void LToolbarTextButton::EnableSelf() {
    // Recomputes the transform for the new enabled state; the title highlight is cleared without a
    // redraw of its own, since Refresh follows.
    SetIconTransform(false);
    SetTitleHilite(false, false);
    Refresh();
}

void LToolbarTextButton::DisableSelf() {
    SetIconTransform(false);
    Refresh();
}

QSize LToolbarTextButton::GraphicSize() const {
    // A title-only button has no graphic; an icon that cannot be found is taken as 32 by 32, so
    // the layout still leaves room for it.
    if (HasTitleOnly()) return {0, 0};
    QImage icon = UColorIcons::Get(mCurNormal);
    return icon.isNull() ? QSize(32, 32) : icon.size();
}

QRect LToolbarTextButton::CalcIconRect(const QRect& frame, const QImage& icon) const {
    int iw = icon.width(), ih = icon.height(), fw = frame.width(), fh = frame.height();
    int left = frame.left(), top = frame.top();
    // Alignment 0 and any value outside the cases below centre the icon in the frame.
    int x = left + (fw - iw) / 2, y = top + (fh - ih) / 2;  // 0: centre
    // The edge alignments centre on the other axis by halving each size apart, which can be one
    // pixel off the full centre: frame height 40 with icon 31 gives 5 here but 4 in the centre
    // case.
    int midY = top + fh / 2 - ih / 2, midX = left + fw / 2 - iw / 2;
    switch (mAlignment) {
        case 1: case -1: x = left; y = midY; break;
        case 2: x = left + fw - iw; y = midY; break;
        case 3: x = midX; y = top; break;
        case 4: x = midX; y = top + fh - ih; break;
        case 5: x = left; y = top; break;
        case 6: x = left; y = top + fh - ih; break;
        case 7: x = left + fw - iw; y = top; break;
        case 8: x = left + fw - iw; y = top + fh - ih; break;
        default: break;
    }
    // Offsets are added for every alignment. Example: frame 120 by 40, 32-pixel icon, alignment 1,
    // horizontal offset 4, vertical 0: x is 0 + 4 and y is 20 - 16, so (4, 4, 32, 32).
    return QRect(x + mGraphicOffsetH, y + mGraphicOffsetV, iw, ih);
}

QPoint LToolbarTextButton::CalcIconLocation() const {
    // Works inside the content rectangle, three pixels in from the frame, using the size
    // GraphicSize reports.
    QRect r = ContentRect();
    QSize size = GraphicSize();
    int w = size.width(), h = size.height(), rw = r.width(), rh = r.height();
    int th = GetTitleHeight();
    int x = r.left() + (rw - w) / 2, y = r.top() + (rh - h) / 2;
    switch (mAlignment) {
        case 0:
            // Centred icons with a title below (3) or above (4) centre icon and title together,
            // the icon taking the top or the bottom. Example: content height 60, icon 32, title
            // 16, placement 3: y is 3 + (60 - 48 - 3) / 2, that is 7.
            if (mPlacement == 4) y = r.top() + th + 2 + (rh - (h + th) - 3) / 2;
            if (mPlacement == 3) y = r.top() + (rh - (h + th) - 3) / 2;
            break;
        case 1: case -1: x = r.left() + mGraphicOffsetH; y = r.top() + rh / 2 - h / 2; break;
        // For right and bottom alignments the offset moves the graphic in from that far edge,
        // unlike CalcIconRect, which always adds it.
        case 2: x = r.left() + rw - (w + mGraphicOffsetH); y = r.top() + rh / 2 - h / 2; break;
        case 3: x = r.left() + rw / 2 - w / 2; y = r.top() + mGraphicOffsetV; break;
        case 4: x = r.left() + rw / 2 - w / 2; y = r.top() + rh - (h + mGraphicOffsetV); break;
        case 5: x = r.left() + mGraphicOffsetH; y = r.top() + mGraphicOffsetV; break;
        case 6: x = r.left() + mGraphicOffsetH; y = r.top() + rh - (h + mGraphicOffsetV); break;
        case 7: x = r.left() + rw - (w + mGraphicOffsetH); y = r.top() + mGraphicOffsetV; break;
        case 8: x = r.left() + rw - (w + mGraphicOffsetH); y = r.top() + rh - (h + mGraphicOffsetV); break;
        default: break;
    }
    return {x, y};
}

QRect LToolbarTextButton::CalcGraphicRect() const {
    if (HasTitleOnly()) return {};
    QRect rect(CalcIconLocation(), GraphicSize());
    // Pressed buttons with offset contents shift the graphic by a pixel, but only while the
    // transform is selected.
    if (mPressed && mOffsetContents && mTransform == transform_Selected) rect.translate(1, 1);
    return rect;
}

SInt16 LToolbarTextButton::GetTitleWidth() const {
    if (mTitle.isEmpty() || GetWidget() == nullptr) return 0;
    // The advance is capped at 32767 to fit the 16-bit result; with no title or no widget the
    // width is 0.
    return SInt16(std::min(QFontMetrics(GetWidget()->font()).horizontalAdvance(mTitle), 32767));
}

SInt16 LToolbarTextButton::GetTitleHeight() const {
    if (mTitle.isEmpty() || GetWidget() == nullptr) return 0;
    QFontMetrics metrics(GetWidget()->font());
    // Ascent plus descent, without leading.
    return SInt16(metrics.ascent() + metrics.descent());
}

QRect LToolbarTextButton::CalcTitleRect() const {
    QFontMetrics metrics(GetWidget()->font());
    int textHeight = metrics.ascent() + metrics.descent();
    int titleWidth = GetTitleWidth();
    QRect r = ContentRect();
    // The added 2 puts the band about one pixel below centre, which the final translate by -1
    // takes back.
    int offset = (r.height() - textHeight + 2) / 2;
    int left = r.left(), right = r.x() + r.width();
    int top = r.top() + offset, bottom = top + textHeight;
    bool graphic = !HasTitleOnly();
    bool offsetAnyJustification = !graphic;
    // Justification -1 pulls the right edge in by the title offset; -2 pushes the left edge in,
    // and so does 0, but only for a title-only button.
    auto justify = [&] {
        if (mJustification == -1)
            right -= mTitleOffset;
        else if (mJustification == -2 || (mJustification == 0 && offsetAnyJustification))
            left += mTitleOffset;
    };
    if (!graphic) {
        justify();
    } else {
        QRect g = CalcGraphicRect();
        switch (mPlacement) {
            case 1:
                // A title right of the graphic starts 35 pixels into the content. Example: content
                // from 3 to 117 gives a title band from 38 to 117.
                left += 35;
                justify();
                break;
            case 2:
                // A centred title left of the graphic leaves 35 pixels for it on the right; a
                // title too wide for that space but narrower than the content less 6 gets its own
                // width from the left edge instead.
                if (mJustification == 1) right -= 35;
                justify();
                if (titleWidth > right - left && titleWidth < r.width() - 6) right = left + titleWidth;
                break;
            case 3:
                left += mTitleOffset;
                // Below the graphic: three pixels under its bottom, with left moved by the offset
                // whatever the justification.
                top = g.y() + g.height() + 3;
                bottom = top + textHeight;
                break;
            case 4:
                left += mTitleOffset;
                // Above the graphic: the band ends four pixels over its top.
                bottom = g.top() - 4;
                top = bottom - textHeight;
                break;
            default:
                justify();
                break;
        }
    }
    // The width never goes negative; a press with offset contents moves the band as it moves the
    // graphic.
    QRect band(left, top, std::max(0, right - left), textHeight);
    if (mPressed && mOffsetContents) band.translate(1, 1);
    return band.translated(0, -1);
}

void LToolbarTextButton::DrawIcon(QPainter& painter, ResIDT id, Boolean plain) {
    // Id 0 and title-only buttons draw no icon, and a missing image draws nothing.
    if (id == 0 || HasTitleOnly()) return;
    QImage icon = UColorIcons::Get(id);
    if (icon.isNull()) return;
    // Placed against the whole frame, not the content rectangle.
    QRect where = CalcIconRect(LocalFrame(), icon);
    if (mPressed && mOffsetContents) where.translate(1, 1);
    // The icon is laid over the face (multiplied, as ink over paper); selected icons darken,
    // disabled ones fade.
    QImage blended = icon.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A tint is applied when the icon is not plain or is selected. Selected and plain darkens with
    // translucent black; every other case, including selected but not plain, fades with
    // translucent white. SourceAtop keeps the icon's own transparency, so only its opaque pixels
    // are tinted.
    if (!plain || mTransform == transform_Selected) {
        QPainter p(&blended);
        p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        p.fillRect(blended.rect(), mTransform == transform_Selected && plain ? QColor(0, 0, 0, 90)
                                                                             : QColor(255, 255, 255, 140));
    }
    painter.save();
    // Multiply lets the face show through the light parts of the icon.
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    painter.drawImage(where.topLeft(), blended);
    painter.restore();
}

void LToolbarTextButton::DrawNormal(QPainter& painter) {
    painter.save();
    QRect frame = LocalFrame();
    bool active = IsActive(), enabled = IsEnabled();
    // Inactive windows use one fixed brush whatever the enabled state; active ones pick the face
    // by enabled state.
    ThemeBrush face = !active ? 10 : (enabled ? kThemeBrushButtonFaceActive : kThemeBrushButtonFaceInactive);
    painter.fillRect(frame, ThemeBrushColor(face));
    // The bevel appears only in an active window, and for a flat button only under the mouse; its
    // colours follow the enabled state, and its insets sit one pixel further out than the base
    // button's.
    if (active && (mHover || !mFlat)) {
        static const Edge edges[] = {
            {34, 38, true, false, 0, 0, 0, 0}, {35, 39, false, true, 0, 0, 0, 0}, {27, 28, true, true, 0, 0, 0, 0},
            {33, 37, true, false, 1, 1, 2, 2}, {32, 36, false, true, 2, 2, 1, 1}, {35, 39, true, false, 2, 2, 3, 3},
            {34, 38, false, true, 3, 3, 2, 2},
        };
        DrawEdges(painter, frame, edges, std::size(edges), enabled);
    }
    // The hover icon needs the mouse over an enabled button; the icon is drawn plain only when
    // active and enabled.
    DrawIcon(painter, mHover && enabled ? mCurHover : mCurNormal, active && enabled);
    DrawTitle(painter);
    painter.restore();
}

void LToolbarTextButton::DrawPressed(QPainter& painter) {
    painter.save();
    QRect frame = LocalFrame();
    bool active = IsActive();
    painter.fillRect(frame.adjusted(1, 1, -1, -1),
                     active ? ThemeBrushColor(kThemeBrushBevelActiveDark) : QColor(0xBB, 0xBB, 0xBB));
    // The pressed bevel shows only while hovering; a toggle or sticky button that stays down
    // without the mouse shows just its fill.
    if (mHover) {
        static const Edge edges[] = {
            {34, 34, true, false, 0, 0, 0, 0}, {35, 35, false, true, 0, 0, 0, 0}, {27, 27, true, true, 0, 0, 0, 0}};
        DrawEdges(painter, frame, edges, std::size(edges), true);
    }
    DrawIcon(painter, mCurPressed, active);
    DrawTitle(painter);
    painter.restore();
}

void LToolbarTextButton::DrawTitle(QPainter& painter) {
    if (mTitle.isEmpty()) return;
    painter.save();
    // The clip is the content rectangle grown by one pixel at the right and bottom.
    painter.setClipRect(ContentRect().adjusted(0, 0, 1, 1));
    // The active text, greyed toward the face when disabled: the widget's own (disabled)
    // palette is already pale, and paler still it would vanish into the face.
    QColor color = GetWidget()->palette().color(QPalette::Active, QPalette::ButtonText);
    // Held buttons draw white text; disabled or inactive ones mix two parts text with three parts
    // face. Example: black text on a grey-200 face gives grey 120.
    if (mPressed) {
        color = Qt::white;
    } else if (!IsEnabled() || !IsActive()) {
        const QColor face = ThemeBrushColor(kThemeBrushButtonFaceInactive);
        color = QColor((color.red() * 2 + face.red() * 3) / 5, (color.green() * 2 + face.green() * 3) / 5,
                       (color.blue() * 2 + face.blue() * 3) / 5);
    }
    painter.setPen(color);
    int flags = Qt::AlignVCenter | Qt::TextSingleLine;
    // 1 centres, -1 right-aligns, and 0, -2 or any other value left-aligns; vertical centring is
    // within the band CalcTitleRect gives.
    switch (mJustification) {
        case 1: flags |= Qt::AlignHCenter; break;
        case -1: flags |= Qt::AlignRight; break;
        default: flags |= Qt::AlignLeft; break;
    }
    painter.drawText(CalcTitleRect(), flags, mTitle);
    painter.restore();
}
