// Mouse tracking and tooltips. The mouse tracker, one periodical started by the application,
// follows the mouse over the application's windows and tells panes when it enters, moves
// within and leaves them (their attachments first, with the messages below). A tooltip
// attachment shows its pane's tooltip, after its delay, in the one shared tooltip window: a
// frameless box below the pane (above it when the screen has no room), kept on the screen.
// Tooltips can be switched off as a whole; the tracking goes on.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>

#include "platform/gui/LAttachment.h"
#include "platform/gui/LPeriodical.h"

class LPane;
class LStream;
class QWidget;

// What the tracker and the event filter send a pane's attachments.
constexpr MessageT msg_Click = 812;
constexpr MessageT msg_KeyPress = 814;
constexpr MessageT msg_MouseEntered = 817;
constexpr MessageT msg_MouseLeft = 818;
constexpr MessageT msg_MouseWithin = 819;

class LTooltipWindow {
public:
    static void SetTooltipsEnabled(Boolean on);
    static Boolean AreTooltipsEnabled();
    static void HideTooltip();
    // Makes the window when tooltips are on and there is none; whether one is there now.
    static Boolean EnsureTooltipWindow();
    // Shows the text below (or above) the pane's rectangle in global coordinates.
    static void ShowTooltip(const QRect& paneGlobal, SInt16 textTraits, const QString& text, const RGBColor& back,
                            const RGBColor& topLeft, const RGBColor& bottomRight);
    // Where a tooltip of that size goes for the pane on that screen.
    static QRect CalcTooltipBounds(const QRect& pane, const QSize& size, const QRect& screen);
    // The window, when there is one (tests look at it).
    static QWidget* GetWindow();
    // The last attachment gone takes the window with it.
    static void DisposeWindow();
};

class LTooltipAttachment : public LAttachment {
public:
    static constexpr ClassIDT class_ID = MakeOSType("Tatc");

    // Fields: text traits id, tooltip text (at most 255 characters), delay in ticks, then the
    // background, top-left edge and bottom-right edge colours as red, green and blue (16 bits).
    explicit LTooltipAttachment(LStream* stream);
    ~LTooltipAttachment() override;

    Boolean IsShown() const { return mShown; }
    const QString& GetText() const { return mText; }

protected:
    void ExecuteSelf(MessageT message, void* ioParam) override;

private:
    void Show(LPane* pane);

    SInt16 mTextTraits;
    QString mText;
    UInt32 mDelay;
    RGBColor mBack, mTopLeft, mBottomRight;
    Boolean mTiming = false;
    UInt32 mStartTick = 0;
    Boolean mShown = false;
    Boolean mDismissed = false;
};

class LTooltipMouseTracker : public LPeriodical {
public:
    LTooltipMouseTracker();
    ~LTooltipMouseTracker() override;

    void SpendTime(const EventRecord& event) override;

    // The pane last under the mouse (null when none).
    static LPane* GetLastPane();
    // Where the mouse is, in global coordinates; tests replace it. Returns the previous source.
    using CursorSource = std::function<QPoint()>;
    static CursorSource SetCursorSource(CursorSource source);
    // The deepest visible pane of the application's windows under a global point, and the
    // point in its window's content coordinates.
    static LPane* FindPaneAt(const QPoint& global, QPoint& outPortPoint);

private:
    class ClickFilter;
    ClickFilter* mFilter;
};
