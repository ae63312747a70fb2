/*
 * A CWasteView puts a TextEngine (mWasteRef) inside a framework pane and commander, and a private
 * Qt widget passes Qt's paint, key, input-method, mouse, wheel, drag and focus events to the
 * view's hooks. The frame constructor builds the widget and then the engine in InitWaste; the
 * stream constructor only builds the widget and leaves the engine to FinishCreateSelf. Edits run
 * inside WithSwitchesOff, which turns redraw and, for RunEdit, recalculation off around the
 * change, restores both even on an exception, resizes the image to the text and marks the view and
 * its nested text views modified. Screen readers reach the text through a factory-installed
 * accessible that asks the widget for its view each time, so it sees nothing once the view is
 * gone.
 */
#include "desktop/styledtext/CWasteView.h"

#include "desktop/styledtext/CTextTable.h"
#include "desktop/styledtext/TextDrawHooks.h"
#include "platform/gui/LStream.h"
#include "platform/gui/UWindowNotice.h"
#include "platform/gui/textengine/TextLayout.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTextDocument>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <utility>

using namespace textengine;

// Set whenever the modified state or the style state is broadcast, for code that updates commands
// later.
Boolean CWasteView::sCommandsNeedUpdate = false;

namespace {

// A function-local static, so the source exists on first use; it is empty until
// SetDefaultStyleSource stores one.
std::function<StyleState()>& DefaultStyleSource()
{
    static std::function<StyleState()> source;
    return source;
}

// The engine's code of a key that is not a character.
char16_t ControlOf(int key)
{
    // Keys that are not listed give 0, so keyPressEvent falls back to the event's text; the four
    // arrows give 28 to 31, which IsArrow tests.
    switch (key) {
    case Qt::Key_Left: return 28;
    case Qt::Key_Right: return 29;
    case Qt::Key_Up: return 30;
    case Qt::Key_Down: return 31;
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Delete: return 127;
    case Qt::Key_Home: return 1;
    case Qt::Key_End: return 4;
    case Qt::Key_Return: return 13;
    // Enter gets its own code, 3, which HandleKeyPress turns into a return (13).
    case Qt::Key_Enter: return 3;
    case Qt::Key_Tab: return 9;
    default: return 0;
    }
}

UInt16 ModifiersOf(Qt::KeyboardModifiers m)
{
    UInt16 result = 0;
    if (m & Qt::ShiftModifier)
        result |= kShiftKeyDown;
    // Control and Meta both count as the command key, which HandleKeyPress refuses so shortcuts
    // reach other handlers.
    if (m & (Qt::ControlModifier | Qt::MetaModifier))
        result |= kCommandKeyDown;
    return result;
}

bool IsArrow(char16_t ch) { return ch >= 28 && ch <= 31; }

}  // namespace

namespace {

// What a screen reader sees of a view: editable text with its name (read-only text is named by
// what it says), its text as the value and through the text interface, which is what a reader
// asks of a text (AT-SPI's Text): the characters, the caret and the selection.
class WasteViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    // The view is reached through a function rather than held, so a widget whose view has gone
    // yields nullptr and every member falls back to plain widget answers or empty text.
    WasteViewAccessible(QWidget* widget, std::function<const CWasteView*()> view)
        : QAccessibleWidget(widget, QAccessible::EditableText), mView(std::move(view))
    {
    }
    // Read-only text is reported as static text, editable text as editable.
    QAccessible::Role role() const override
    {
        const CWasteView* view = mView();
        return view != nullptr && view->IsEditable() ? QAccessible::EditableText : QAccessible::StaticText;
    }
    QString text(QAccessible::Text t) const override
    {
        const CWasteView* view = mView();
        if (view == nullptr)
            return QAccessibleWidget::text(t);
        const QString shown = view->GetEngine()->Document()->toPlainText();
        // The value is always the document's plain text; a read-only view with no accessible name
        // is named by that text.
        if (t == QAccessible::Value)
            return shown;
        if (t == QAccessible::Name && !view->IsEditable() && widget()->accessibleName().isEmpty())
            return shown;
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        // Editable and read-only are always opposite, and the text is always multiline.
        QAccessible::State state = QAccessibleWidget::state();
        const bool editable = mView() != nullptr && mView()->IsEditable();
        state.editable = editable;
        state.readOnly = !editable;
        state.multiLine = true;
        return state;
    }

    // Only the text interface is answered here; other interfaces come from the widget's own
    // answer.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // The text interface: read by the reader; the caret and selection change through the view.
    QString text(int startOffset, int endOffset) const override
    {
        // Offsets are clamped to the text, and a negative end means the end of the text; for
        // "abc", text(1, -1) is "bc" and text(2, 1) is empty because the end is raised to the
        // start.
        const QString shown = Shown();
        startOffset = std::clamp(startOffset, 0, int(shown.size()));
        endOffset = endOffset < 0 ? int(shown.size()) : std::clamp(endOffset, startOffset, int(shown.size()));
        return shown.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(Shown().size()); }
    // The caret is the selection's end, clamped to the text's length.
    int cursorPosition() const override
    {
        SInt32 start = 0, end = 0;
        if (const CWasteView* view = mView())
            view->GetSelection(start, end);
        return std::clamp(int(end), 0, characterCount());
    }
    // An empty selection counts as none, a non-empty one as exactly one.
    int selectionCount() const override
    {
        SInt32 start = 0, end = 0;
        if (const CWasteView* view = mView())
            view->GetSelection(start, end);
        return end > start ? 1 : 0;
    }
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        SInt32 start = 0, end = 0;
        // Any index but 0, or no view, reports the empty range 0 to 0.
        if (const CWasteView* view = mView(); view != nullptr && selectionIndex == 0)
            view->GetSelection(start, end);
        *startOffset = std::clamp(int(start), 0, characterCount());
        *endOffset = std::clamp(int(end), *startOffset, characterCount());
    }
    // No attributes are reported; the run covers from 0 to the larger of the offset and the
    // length.
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        *startOffset = 0;
        *endOffset = std::max(offset, characterCount());
        return QString();
    }
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    // The reader cannot move the caret or change the selection: these requests are ignored.
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setCursorPosition(int) override {}
    void setSelection(int, int, int) override {}
    void scrollToSubstring(int, int) override {}

private:
    QString Shown() const
    {
        const CWasteView* view = mView();
        return view != nullptr ? view->GetEngine()->Document()->toPlainText() : QString();
    }

    std::function<const CWasteView*()> mView;
};

}  // namespace

// The widget of the view: it hands Qt's events to the view's framework hooks.
class CWasteView::Widget : public QWidget {
public:
    // Strong focus lets clicks and Tab give the widget focus; mouse tracking delivers moves
    // without a pressed button, which AdjustMouseSelf needs for the cursor shape.
    explicit Widget(CWasteView* view) : mView(view)
    {
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_InputMethodEnabled);
        setAcceptDrops(true);
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        mView->DrawSelf(painter);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // A key with an engine code is sent once as that code; otherwise each character of the
        // event's text is sent, and the key counts as handled if any character was taken.
        const UInt16 modifiers = ModifiersOf(event->modifiers());
        bool handled = false;
        if (const char16_t control = ControlOf(event->key())) {
            handled = mView->HandleKeyPress(control, modifiers);
        } else if (!event->text().isEmpty()) {
            for (QChar ch : event->text())
                handled = mView->HandleKeyPress(ch.unicode(), modifiers) || handled;
        }
        // Keys the view refuses, such as command keys, go on to QWidget's default handling.
        if (!handled)
            QWidget::keyPressEvent(event);
    }
    void inputMethodEvent(QInputMethodEvent* event) override
    {
        // Only committed text is typed; a pending composition belongs to the input method.
        for (QChar ch : event->commitString())
            mView->HandleKeyPress(ch.unicode(), 0);
        // The event is accepted even when the view is not editable and HandleKeyPress took no
        // characters.
        event->accept();
    }
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override
    {
        switch (query) {
        case Qt::ImEnabled: return mView->IsEditable();
        // The input method places its window at the caret: the engine's point for the selection's
        // end, one pixel wide and the line's height.
        case Qt::ImCursorRectangle: {
            SInt32 start, end;
            mView->GetSelection(start, end);
            SInt16 height = 0;
            const QPointF p = mView->GetEngine()->GetPoint(end, &height);
            return QRectF(p, QSizeF(1, height)).toRect();
        }
        default: return QWidget::inputMethodQuery(query);
        }
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        // The position of the last press is kept in mPress.
        mPress = event->position();
        mView->ClickSelf(event->position(), ModifiersOf(event->modifiers()), 1);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        mView->ClickSelf(event->position(), ModifiersOf(event->modifiers()), 2);
    }
    void mouseMoveEvent(QMouseEvent* event) override { mView->AdjustMouseSelf(event->position()); }
    void wheelEvent(QWheelEvent* event) override
    {
        // angleDelta is in eighths of a degree, so one 120-unit notch scrolls 15 pixels; turning
        // the wheel away from the user gives a negative amount, which ScrollBy uses to lower the
        // text and show earlier lines.
        mView->ScrollBy(-event->angleDelta().y() / 8);
        event->accept();
    }
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        if (mView->DragIsAcceptable(*event->mimeData()))
            event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* event) override
    {
        // Every move is accepted, even for data DragIsAcceptable refused, while the engine tracks
        // the drop point.
        mView->InsideDropArea(*event->mimeData(), event->position());
        event->acceptProposedAction();
    }
    void dragLeaveEvent(QDragLeaveEvent*) override
    {
        mView->GetEngine()->EndDragTracking();
        update();
    }
    void dropEvent(QDropEvent* event) override
    {
        // A drop from this same widget moves the selection rather than copying it.
        mView->DoDragReceive(*event->mimeData(), event->position(), event->source() == this);
        event->acceptProposedAction();
    }
    void focusInEvent(QFocusEvent* event) override
    {
        // Focus reached by Qt's own means, such as Tab, makes the view the target so it activates
        // and idles.
        if (!mView->IsTarget())
            LCommander::SwitchTarget(mView);
        QWidget::focusInEvent(event);
    }

public:
    // The view is going: the widget (deleted later) no longer reaches it.
    void Forget() { mView = nullptr; }
    // Screen readers see the view through WasteViewAccessible.
    static void InstallAccessibility()
    {
        // The static's initializer runs only once, so the factory is installed once however many
        // views are made.
        static const bool installed = [] {
            QAccessible::installFactory([](const QString&, QObject* object) -> QAccessibleInterface* {
                auto* widget = dynamic_cast<Widget*>(object);
                if (widget == nullptr)
                    return nullptr;
                // The lambda reads the widget's mView on every call, so after Forget the
                // accessible sees nullptr instead of a destroyed view.
                return new WasteViewAccessible(widget, [widget] { return static_cast<const CWasteView*>(widget->mView); });
            });
            return true;
        }();
        (void)installed;
    }

private:
    CWasteView* mView;
    QPointF mPress;
};


void CWasteView::SetDefaultStyleSource(std::function<StyleState()> source)
{
    // Each DefaultTextStyle call afterwards takes its style from this source.
    DefaultStyleSource() = std::move(source);
}

StyleState CWasteView::DefaultTextStyle()
{
    // With no source set, the style is 12-point Times.
    if (DefaultStyleSource())
        return DefaultStyleSource()();
    StyleState style;
    const char name[] = "Times";
    // The font name is a length-prefixed string: the first byte holds the length, 5 for "Times",
    // because sizeof counts the terminating zero, and the letters follow it without the zero.
    style.fontName[0] = UInt8(sizeof name - 1);
    std::copy(name, name + sizeof name - 1, style.fontName + 1);
    style.size = 12;
    return style;
}

CWasteView::CWasteView(Boolean layoutOnly, Boolean noDrawHooks, const Rect* frame, const StyleState* style,
                       LView* superView, LCommander* superCommander)
    : LView(frame ? SPaneInfo{0, SInt16(frame->right - frame->left), SInt16(frame->bottom - frame->top), true, true,
                              frame->left, frame->top, 0}
                  : SPaneInfo{}),
      LCommander(superCommander)
{
    // The widget is made before the pane goes into its superview, and the engine last, because
    // InitWaste sizes its rectangles from the frame size set above.
    Construct(layoutOnly, noDrawHooks);
    if (superView)
        PutInside(superView);
    InitWaste(nullptr, style);
}

CWasteView::CWasteView(LStream* stream) : LView(stream), LCommander(stream->GetSuperCommander())
{
    // No engine is made here; FinishCreateSelf creates it once the stream-built pane is complete.
    Construct(false, false);
    // These two switches decide which start-up flags InitWaste adds to the engine.
    mRecalcAtStart = true;
    mRedrawAtStart = false;
}

void CWasteView::Construct(Boolean layoutOnly, Boolean noDrawHooks)
{
    mLayoutOnly = layoutOnly;
    mNoDrawHooks = noDrawHooks;
    // Whatever widget the pane already had is replaced by this view's own widget.
    delete GetWidget();
    Widget::InstallAccessibility();
    SetWidget(new Widget(this));
}

CWasteView::~CWasteView()
{
    // The widget may outlive the view, so it is cut off from the view before the engine goes.
    StopIdling();
    if (auto* widget = dynamic_cast<Widget*>(GetWidget()))
        widget->Forget();
    // The engine goes before the framework parts: its objects' 'free' handlers may reach the view.
    // Those handlers never throw out of the engine, so disposing cannot fail here.
    mWasteRef.reset();
}

void CWasteView::FinishCreateSelf()
{
    // Views made in code have their engine already; finishing their container must not replace it.
    if (!mWasteRef)
        InitWaste(nullptr, nullptr);
}

void CWasteView::InitWaste(const Rect*, const StyleState* style)
{
    mEditable = true;
    // The text lies in the pane's own coordinates.
    const LongRect rect{0, 0, mFrameSize.height, mFrameSize.width};
    // A layout-only view gets the layout flags instead of the editing ones.
    UInt32 flags = mLayoutOnly ? kLayoutOnlyFlags : kEditingFlags;
    if (!mRecalcAtStart)
        flags |= 0x200;
    if (!mRedrawAtStart)
        flags |= 0x1000;
    // The view and destination rectangles start out equal.
    mWasteRef = std::make_unique<TextEngine>(rect, rect, flags);
    if (!mNoDrawHooks)
        ThrowIfOSErr_(InstallTextHooks(*mWasteRef));
    InstallObjectHooks();
    // A failure to install the table handlers throws, leaving the view without a working engine
    // setup.
    ThrowIfOSErr_(InstallTableHandlers(*this));
    // The engine's reference constant holds the view, so engine callbacks can find it.
    mWasteRef->SetInfo(kInfoRefCon, static_cast<void*>(this));
    mStyleState = style ? *style : DefaultTextStyle();
    ApplyStyleState(mStyleState);
    // A new view starts unmodified, quietly, without any broadcast.
    SetModified(false, false);
    StartIdling();
}

// --- Switches

Boolean CWasteView::EnableRedraw(Boolean on, Boolean refresh)
{
    // Feature returns the bit's previous value, so 0 means redraw was on; callers pass this back
    // later to restore it.
    const Boolean wasOn = mWasteRef->Feature(kFeatureNoRedraw, on ? kBitClear : kBitSet) == 0;
    // A layout-only view never refreshes here.
    if (on && refresh && !mLayoutOnly)
        Refresh();
    return wasOn;
}

Boolean CWasteView::EnableRecalc(Boolean on, Boolean refresh)
{
    // Turning recalculation back on lays the text out at once, except in a layout-only view.
    const Boolean wasOn = mWasteRef->Feature(kFeatureNoRecalc, on ? kBitClear : kBitSet) == 0;
    if (on) {
        if (!mLayoutOnly)
            mWasteRef->Recalc();
        if (refresh)
            Refresh();
    }
    return wasOn;
}

void CWasteView::SetEditable(Boolean editable)
{
    mEditable = editable;
    // A read-only view refuses drops at the widget as well as in the engine.
    if (QWidget* w = GetWidget())
        w->setAcceptDrops(editable);
    mWasteRef->Feature(kFeatureReadOnly, editable ? kBitClear : kBitSet);
}

void CWasteView::SetDrawOffscreen(Boolean on)
{
    mDrawsBackground = on;
    // A layout-only view never draws offscreen, whatever is asked.
    mWasteRef->Feature(kFeatureOffscreen, on && !mLayoutOnly ? kBitSet : kBitClear);
}

SInt16 CWasteView::SetIntelligentCutAndPaste(SInt16 action)
{
    return mWasteRef->Feature(kFeatureSmartCutPaste, action);
}

void CWasteView::SetPopupContainer(LView* container) { mPopupContainer = container; }

// SavePort and RestorePort bracket a temporary SetEnginePort, restoring the engine's earlier
// painter.
void CWasteView::SavePort() { mSavedPort = mWasteRef->Info<QPainter*>(kInfoPort); }

void CWasteView::SetEnginePort(QPainter* port) { mWasteRef->SetInfo(kInfoPort, port); }

void CWasteView::RestorePort() { mWasteRef->SetInfo(kInfoPort, mSavedPort); }

// --- Queries

void CWasteView::OffsetInLine(SInt32& offset) const
{
    // The offset becomes a column: with a line starting at 10, offset 14 becomes 4; the layout is
    // not recalculated first.
    SInt32 start, end;
    mWasteRef->FindLine(offset, start, end);
    offset -= start;
}

void CWasteView::FindLine(SInt32 offset, SInt32& lineStart, SInt32& lineEnd)
{
    // The layout is brought up to date first, except in a layout-only view.
    if (!mLayoutOnly)
        mWasteRef->Recalc();
    mWasteRef->FindLine(offset, lineStart, lineEnd);
}

void CWasteView::GetLineEnds(SInt32* ends, SInt32& count)
{
    mWasteRef->Recalc();
    // On entry count is how many ends the array can hold; it is clamped to 0 and the number of
    // lines, and on return says how many ends were written.
    count = std::clamp<SInt32>(count, 0, mWasteRef->CountLines());
    for (SInt32 i = 0; i < count; ++i) {
        SInt32 start, end;
        mWasteRef->GetLineRange(i, start, end);
        ends[i] = end;
    }
}

SInt32 CWasteView::GetLinesHeight(SInt32 firstLine, SInt32 lastLine) const
{
    return mWasteRef->GetHeight(firstLine, lastLine);
}

SInt32 CWasteView::GetTextHeight()
{
    // The engine's destination keeps its height; the text's own height is what callers lay out by.
    if (!mLayoutOnly)
        mWasteRef->Recalc();
    return mWasteRef->GetTextHeight();
}

void CWasteView::GetFrameOffsetInSuperView(SPoint32& offset) const
{
    offset = mFrameLocation;
}

void CWasteView::ForEachNestedView(const LView& view, const std::function<void(CWasteView&)>& action)
{
    // Descends through plain views but stops at each text view found; its own nested text views
    // are reached by what the action does, as IsModified and SetModified recurse.
    for (LPane* pane : view.GetSubPanes()) {
        if (auto* text = dynamic_cast<CWasteView*>(pane))
            action(*text);
        else if (auto* sub = dynamic_cast<LView*>(pane))
            ForEachNestedView(*sub, action);
    }
}

Boolean CWasteView::IsModified() const
{
    bool modified = mModified;
    // The view counts as modified when it or any text view nested inside it is modified.
    ForEachNestedView(*this, [&](CWasteView& text) { modified = modified || text.IsModified(); });
    return modified;
}

// --- Selection

void CWasteView::SetSelection(SInt32 start, SInt32 end)
{
    // Start is raised to 0 and end lowered to the text's length; SetSelection(-5, 1000) on 20
    // characters selects 0 to 20.
    mWasteRef->SetSelection(std::max<SInt32>(start, 0), std::min(end, GetTextLength()));
}

void CWasteView::SelectAll()
{
    // Auto-scroll is off while everything is selected, so the view does not jump to the end; the
    // earlier setting is restored afterwards (1 meant set).
    const SInt16 was = mWasteRef->Feature(kFeatureAutoScroll, kBitClear);
    mWasteRef->SetSelection(0, kTextEnd);
    mWasteRef->Feature(kFeatureAutoScroll, was == 1 ? kBitSet : kBitClear);
}

void CWasteView::SetCaretInLastLine(SInt32 column)
{
    SInt32 start, end;
    mWasteRef->GetLineRange(std::max<SInt32>(mWasteRef->CountLines() - 1, 0), start, end);
    SetCaret(start + column);
}

Boolean CWasteView::FindText(const SSearchSpec& search, SInt32 from, SInt16 placement)
{
    // The search's case and whole-word choices become the engine's find options.
    const SInt16 options = SInt16((search.caseSensitive ? 0 : kFindIgnoreCase) | (search.wholeWord ? kFindWholeWord : 0));
    const SInt32 at = mWasteRef->Find(search.text, from, options);
    if (at < 0)
        return false;
    // A match makes this view the target before the selection moves.
    SwitchTarget(this);
    const SInt32 end = at + SInt32(search.text.size());
    // Placement -1 puts the caret before the match, 1 after it, and anything else selects it;
    // "cat" found at 5 gives 5, 8, or 5 to 8.
    if (placement == -1)
        mWasteRef->SetSelection(at, at);
    else if (placement == 1)
        mWasteRef->SetSelection(end, end);
    else
        mWasteRef->SetSelection(at, end);
    return true;
}

// --- Edits

void CWasteView::WithSwitchesOff(Boolean holdRecalc, const std::function<void()>& work)
{
    // Both previous states are kept so nested calls restore exactly what they found.
    const Boolean redraw = EnableRedraw(false, false);
    // When recalculation is not held, EnableRecalc is never called and the current setting is left
    // alone.
    const Boolean recalc = holdRecalc && EnableRecalc(false, false);
    // Recalculation comes back first, so the refresh that turning redraw back on makes draws the
    // updated layout.
    auto restore = [&] {
        if (holdRecalc)
            EnableRecalc(recalc, false);
        EnableRedraw(redraw, true);
    };
    // The switches are restored before an exception goes on, so a failed edit does not leave the
    // view frozen.
    try {
        work();
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

void CWasteView::RunEdit(const std::function<void()>& edit, Boolean adjustLayout)
{
    // The image is resized and the view marked modified while redraw is still off, so one refresh
    // shows the result.
    WithSwitchesOff(true, [&] {
        edit();
        if (adjustLayout)
            AdjustImageToText();
        SetModified(true, false);
    });
    // Runs after the switches are back on, once the edit has been drawn.
    TellChangedCharacters();
}

// Typed, pasted or dropped characters that the 8-bit sets could not hold as they were: the
// window says so once, without taking the keys that are still coming.
void CWasteView::TellChangedCharacters()
{
    // The notice appears only when the engine reports that characters were changed.
    if (mWasteRef->TakeCharactersChanged())
        ShowChangedCharactersNotice(GetWidget());
}

void ShowChangedCharactersNotice(QWidget* inWindow)
{
    static bool logged = false;
    // std::exchange makes the warning go to the log only once per process, while
    // UWindowNotice::ShowOnce handles the window notice.
    if (!std::exchange(logged, true))
        qWarning("Styled text: typed or pasted characters were changed to fit the 8-bit character sets");
    UWindowNotice::ShowOnce(inWindow, "characters",
                            QStringLiteral("Some characters were changed to fit the text's character sets: an "
                                           "accented letter kept only its letter, and a character no font of "
                                           "the text holds became \"?\". Greek letters and math signs are kept "
                                           "in the Symbol font."));
}

void CWasteView::RunRedrawOnly(const std::function<void()>& change)
{
    // Recalculation stays on, and the text's image is not resized: the change is meant to affect
    // only drawing.
    WithSwitchesOff(false, [&] {
        change();
        SetModified(true, false);
    });
}

void CWasteView::AdjustImageToText()
{
    // A layout-only view keeps its image size unchanged.
    if (mLayoutOnly)
        return;
    mWasteRef->Recalc();
    const LongRect dest = mWasteRef->GetDestRect();
    ResizeImageTo(dest.Width(), mWasteRef->GetTextHeight(), true);
    // Listeners learn of the new text height, as a table does to fit its cell to its text.
    BroadcastMessage(msg_TextHeightChanged, this);
}

void CWasteView::ResizeImageTo(SInt32 width, SInt32 height, Boolean refresh)
{
    mImageWidth = width;
    mImageHeight = height;
    if (refresh)
        Refresh();
}

OSErr CWasteView::Cut()
{
    OSErr err = noErr;
    RunEdit([&] { err = mWasteRef->Cut(); });
    return err;
}

void CWasteView::Paste()
{
    // A picture from another program comes in as a picture object.
    std::string pict;
    // A clipboard picture is used only when the engine cannot paste what the clipboard holds.
    if (!mWasteRef->CanPaste() && ClipboardPicture(&pict)) {
        InsertPicture(pict);
        return;
    }
    RunEdit([&] { mWasteRef->Paste(); });
}

void CWasteView::Clear()
{
    RunEdit([&] { mWasteRef->Delete(); });
}

void CWasteView::DeleteBackward()
{
    RunEdit([&] {
        SInt32 start, end;
        mWasteRef->GetSelection(start, end);
        // With an empty selection the character before the caret is selected first; at offset 0
        // the empty selection is left as it is and deleted.
        if (start == end && start > 0)
            mWasteRef->SetSelection(start - 1, end);
        mWasteRef->Delete();
    });
}

void CWasteView::InsertChar(UInt8 ch)
{
    RunEdit([&] {
        // Smart cut and paste is off for the single character, so inserting it adds no spaces, and
        // it is restored before an error is thrown.
        const SInt16 smart = mWasteRef->Feature(kFeatureSmartCutPaste, kBitClear);
        const OSErr err = mWasteRef->Insert(&ch, 1);
        mWasteRef->Feature(kFeatureSmartCutPaste, smart == 1 ? kBitSet : kBitClear);
        ThrowIfOSErr_(err);
    });
}

void CWasteView::InsertReturns(SInt32 count)
{
    for (SInt32 i = 0; i < count; ++i)
        InsertChar(13);
}

void CWasteView::InsertFakeTab()
{
    const UInt8 on = 1, off = 0;
    // The fake-tab attribute goes on the typing style at the caret, so the space inserted next
    // carries it.
    mWasteRef->SetOneAttribute(kSelectionBound, kSelectionBound, kTagFakeTab, &on, 1);
    // The typing style goes back to plain spaces also when the insertion fails.
    try {
        // If InsertChar throws, the attribute is cleared before the exception goes on.
        InsertChar(' ');
    } catch (...) {
        mWasteRef->SetOneAttribute(kSelectionBound, kSelectionBound, kTagFakeTab, &off, 1);
        throw;
    }
    mWasteRef->SetOneAttribute(kSelectionBound, kSelectionBound, kTagFakeTab, &off, 1);
}

void CWasteView::SetTextFromHandle(const std::string& bytes)
{
    // The whole text is replaced by the bytes; an engine error is thrown.
    RunEdit([&] { ThrowIfOSErr_(mWasteRef->UseText(bytes)); });
}

void CWasteView::Undo()
{
    RunEdit([&] { mWasteRef->Undo(); });
}

void CWasteView::Redo()
{
    RunEdit([&] { mWasteRef->Redo(); });
}

void CWasteView::PurgeUndo()
{
    mWasteRef->PurgeUndo();
    // Undo history is dropped in every nested text view too.
    ForEachNestedView(*this, [](CWasteView& text) { text.PurgeUndo(); });
}

void CWasteView::SetModified(Boolean modified, Boolean quiet)
{
    mModified = modified;
    // Nested text views take the same state quietly, so only this view updates the window and
    // broadcasts.
    ForEachNestedView(*this, [&](CWasteView& text) { text.SetModified(modified, true); });
    if (quiet)
        return;
    // Only in the record editor does the state reach the window's modified mark.
    if (mInRecordEditor) {
        if (LWindow* window = GetContainingWindow(); window && GetWidget() && GetWidget()->window())
            GetWidget()->window()->setWindowModified(modified);
    }
    sCommandsNeedUpdate = true;
    // Only a change to modified is broadcast; clearing the state sends no message.
    if (modified)
        BroadcastMessage(msg_TextModified);
}

// --- Target, idle, keys and clicks

void CWasteView::BroadcastStyleState()
{
    StyleState state;
    GetStyleState(state);
    BroadcastMessage(msg_StyleStateChanged, &state);
    // Listeners get the style at the selection; the command flag is set for a later update.
    sCommandsNeedUpdate = true;
}

void CWasteView::BeTarget()
{
    BroadcastStyleState();
    // Becoming the target also takes keyboard focus, so keys arrive at this view's widget.
    if (QWidget* w = GetWidget(); w && !w->hasFocus())
        w->setFocus(Qt::OtherFocusReason);
    mWasteRef->Activate();
    StartIdling();
    Refresh();
}

void CWasteView::DontBeTarget()
{
    mWasteRef->Deactivate();
    StopIdling();
    Refresh();
}

void CWasteView::SpendTime(const EventRecord&)
{
    // Only the target idles and repaints.
    if (!IsTarget())
        return;
    mWasteRef->Idle();
    Refresh();
}

Boolean CWasteView::HandleKeyPress(char16_t ch, UInt16 modifiers)
{
    // A read-only view takes no keys, and command keys are always refused.
    if (!mEditable || (modifiers & kCommandKeyDown))
        return false;
    if (ch == 3)
        ch = 13;
    WithSwitchesOff(true, [&] {
        // Shift is passed to the engine as a modifier flag; all other modifiers are dropped.
        mWasteRef->Key(ch, (modifiers & kShiftKeyDown) ? 0x0200 : 0);
        BroadcastStyleState();
        // Arrow keys only move the caret, so they neither resize the image nor mark the text
        // modified.
        if (!IsArrow(ch)) {
            AdjustImageToText();
            SetModified(true, false);
        }
    });
    TellChangedCharacters();
    // Every other key reaching this point counts as handled, whatever the engine did with it.
    return true;
}

void CWasteView::ClickSelf(const QPointF& point, UInt16 modifiers, int clickCount, Boolean mouseMoved)
{
    if (!mEditable)
        return;
    // A click on a view that is not the target only makes it the target; the click itself is not
    // handled as text editing.
    if (!IsTarget()) {
        // A click that has already moved with drag and drop on still goes to the engine, so the
        // drag can start.
        if (mouseMoved && mWasteRef->HasFeature(kFeatureDragAndDrop))
            mWasteRef->Click(point, modifiers, clickCount);
        // With outline highlighting, a click inside the old selection's rectangles keeps that
        // selection; any other first click puts the caret at 0.
        bool inSelection = false;
        if (mWasteRef->HasFeature(kFeatureOutlineHilite)) {
            SInt32 start, end;
            mWasteRef->GetSelection(start, end);
            for (const QRectF& r : mWasteRef->GetHighlightRects(start, end))
                inSelection = inSelection || r.contains(point);
        }
        if (!inSelection) {
            // Auto-scroll is off while the caret goes to 0, so the view does not jump to the
            // start; the earlier setting is restored.
            const SInt16 was = mWasteRef->Feature(kFeatureAutoScroll, kBitClear);
            mWasteRef->SetSelection(0, 0);
            mWasteRef->Feature(kFeatureAutoScroll, was == 1 ? kBitSet : kBitClear);
        }
        SwitchTarget(this);
        return;
    }
    // Once the view is the target, clicks go to the engine, which handles the click count.
    mWasteRef->Click(point, modifiers, clickCount);
    BroadcastStyleState();
    Refresh();
}

void CWasteView::AdjustMouseSelf(const QPointF& point)
{
    if (QWidget* w = GetWidget()) {
        const LongRect view = mWasteRef->GetViewRect();
        // The view rectangle is half-open: its right and bottom edges are outside.
        const bool inside = point.x() >= view.left && point.x() < view.right && point.y() >= view.top &&
                            point.y() < view.bottom;
        w->setCursor(inside && mEditable ? Qt::IBeamCursor : Qt::ArrowCursor);
    }
}

void CWasteView::DrawSelf(QPainter& painter)
{
    // A disabled view draws its text grey.
    mWasteRef->SetGreyText(!IsEnabled());
    mWasteRef->Update(&painter);
}

void CWasteView::MoveBy(SInt32 dh, SInt32 dv, Boolean refresh)
{
    LPane::MoveBy(dh, dv, refresh);
}

void CWasteView::ResizeFrameBy(SInt16 dh, SInt16 dv, Boolean refresh)
{
    LPane::ResizeFrameBy(dh, dv, refresh);
    // The previous redraw state is kept so it can be restored at the end, with a refresh.
    const Boolean redraw = EnableRedraw(false, false);
    LongRect view = mWasteRef->GetViewRect();
    // The character at the view's top-left corner before the resize is the one kept at the top.
    const SInt32 topChar = mWasteRef->GetOffset(QPointF(view.left, view.top));
    view.right += dh;
    view.bottom += dv;
    mWasteRef->SetViewRect(view);
    LongRect dest = mWasteRef->GetDestRect();
    dest.right += dh;
    dest.bottom += dv;
    mWasteRef->SetDestRect(dest);
    mWasteRef->Recalc();
    // The line that was at the top stays at the top.
    const QPointF top = mWasteRef->GetPoint(topChar);
    // After rewrapping, the shift moves that character back to the view's top: if it now lies at y
    // = -50 with the view top at 0, the destination moves down by 50.
    const SInt32 shift = SInt32(view.top - top.y());
    dest = mWasteRef->GetDestRect();
    // The destination's top never goes below the view's top, and its bottom moves by the same
    // amount, keeping its height.
    dest.top = std::min<SInt32>(dest.top + shift, view.top);
    dest.bottom += dest.top - mWasteRef->GetDestRect().top;
    mWasteRef->SetDestRect(dest);
    mWasteRef->Recalc();
    // Tables span the text's width.
    for (LPane* pane : GetSubPanes())
        if (auto* table = dynamic_cast<CWasteTable*>(pane))
            table->UpdateHostObject();
    // Runs after the tables' objects are updated, so the image size uses the height that includes
    // them.
    ResizeImageTo(dest.Width(), mWasteRef->GetTextHeight(), true);
    EnableRedraw(redraw, true);
}

void CWasteView::ScrollBy(SInt32 dv)
{
    const LongRect view = mWasteRef->GetViewRect();
    LongRect dest = mWasteRef->GetDestRect();
    // The destination's top may go up until the text's end reaches the view's bottom.
    const SInt32 lowest = std::min<SInt32>(view.top, view.bottom - mWasteRef->GetTextHeight());
    // For a 400-pixel view with 1000 pixels of text, the top stays between -600 and 0; text
    // shorter than the view cannot scroll at all.
    const SInt32 top = std::clamp<SInt32>(dest.top - dv, lowest, view.top);
    // The bottom moves by the same amount, so the destination keeps its height.
    dest.bottom += top - dest.top;
    dest.top = top;
    mWasteRef->SetDestRect(dest);
    Refresh();
}

// --- Drag and drop

Boolean CWasteView::DragIsAcceptable(const QMimeData& data)
{
    // Files are taken when the drop hook may turn them into pictures.
    return mEditable && (mWasteRef->CanAcceptDrop(data) || (data.hasUrls() && mWasteRef->Info<DropHook>(kInfoDropHook)));
}

void CWasteView::InsideDropArea(const QMimeData& data, const QPointF& point)
{
    // The engine follows the drag to show where a drop would go; the view repaints to show it.
    mWasteRef->TrackDrag(data, point);
    Refresh();
}

void CWasteView::DoDragReceive(const QMimeData& data, const QPointF& point, Boolean moveSelection)
{
    if (!mEditable)
        return;
    OSErr err = noErr;
    // Recalculation stays on during the drop; only a successful drop resizes the image and marks
    // the view modified.
    WithSwitchesOff(false, [&] {
        mWasteRef->EndDragTracking();
        err = mWasteRef->ReceiveDrop(data, point, moveSelection);
        if (err == noErr) {
            AdjustImageToText();
            SetModified(true, false);
        }
    });
    TellChangedCharacters();
    // A drop the engine refuses is silently ignored; any other error is thrown after the switches
    // are restored and the notice shown.
    if (err != noErr && err != kErrNotAccepted)
        Throw_(err, "The text could not take the drop.");
}
