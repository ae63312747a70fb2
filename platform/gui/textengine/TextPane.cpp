/*
 * A widget that hosts a TextEngine and passes its events to it. Painting fills white and then lets
 * the engine draw. Keys become either the engine's control codes or single characters, and only
 * committed input-method text is inserted. Clicks carry a click count, and focus changes activate
 * or deactivate the engine. Each handler that reaches the engine requests a repaint afterwards.
 */
#include "platform/gui/textengine/TextPane.h"

#include "platform/gui/textengine/TextEngine.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace textengine {
namespace {

// Shift is the only modifier that Modifiers passes on; Control, Alt and Meta reach the engine as
// 0.
constexpr UInt32 kShiftKey = 0x0200;

UInt32 Modifiers(Qt::KeyboardModifiers m)
{
    return (m & Qt::ShiftModifier) ? kShiftKey : 0;
}

// The engine's code of a key that is not a character.
char16_t ControlOf(int key)
{
    // A return of 0 means "not a control key", and keyPressEvent then tries the key's text.
    switch (key) {
    case Qt::Key_Left: return 28;
    case Qt::Key_Right: return 29;
    case Qt::Key_Up: return 30;
    case Qt::Key_Down: return 31;
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Delete: return 127;
    case Qt::Key_Home: return 1;
    case Qt::Key_End: return 4;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Tab: return 9;
    default: return 0;
    }
}

}  // namespace

TextPane::TextPane(TextEngine* engine, QWidget* parent) : QWidget(parent), mEngine(engine)
{
    // StrongFocus lets the pane take focus by click or tab. WA_InputMethodEnabled makes Qt call
    // inputMethodEvent and inputMethodQuery.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
}

void TextPane::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    mEngine->Update(&painter);
}

void TextPane::keyPressEvent(QKeyEvent* event)
{
    // Control keys go to the engine even with Control held. Text is sent one character at a time
    // because one event can carry several. Anything else goes to QWidget so shortcuts can
    // propagate, with no repaint.
    if (const char16_t control = ControlOf(event->key())) {
        mEngine->Key(control, Modifiers(event->modifiers()));
    } else if (!event->text().isEmpty() && !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
        for (QChar ch : event->text())
            mEngine->Key(ch.unicode(), Modifiers(event->modifiers()));
    } else {
        QWidget::keyPressEvent(event);
        return;
    }
    update();
}

void TextPane::inputMethodEvent(QInputMethodEvent* event)
{
    // Only committed text reaches the engine; a pending composition is the input method's own.
    for (QChar ch : event->commitString())
        mEngine->Key(ch.unicode());
    event->accept();
    update();
}

QVariant TextPane::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled: return true;
    case Qt::ImCursorRectangle: {
        // The input method's cursor is a 1-point-wide rectangle at the selection's end, as tall as
        // that line.
        SInt32 start, end;
        mEngine->GetSelection(start, end);
        SInt16 height = 0;
        const QPointF p = mEngine->GetPoint(end, &height);
        return QRectF(p, QSizeF(1, height)).toRect();
    }
    default: return QWidget::inputMethodQuery(query);
    }
}

void TextPane::Click(QMouseEvent* event, int count)
{
    mEngine->Click(event->position(), Modifiers(event->modifiers()), count);
    update();
}

void TextPane::mousePressEvent(QMouseEvent* event) { Click(event, 1); }

// Qt delivers the first press of a double click as a press, so the engine sees count 1 and then
// count 2.
void TextPane::mouseDoubleClickEvent(QMouseEvent* event) { Click(event, 2); }

void TextPane::focusInEvent(QFocusEvent* event)
{
    mEngine->Activate();
    QWidget::focusInEvent(event);
    update();
}

void TextPane::focusOutEvent(QFocusEvent* event)
{
    mEngine->Deactivate();
    QWidget::focusOutEvent(event);
    update();
}

}  // namespace textengine
