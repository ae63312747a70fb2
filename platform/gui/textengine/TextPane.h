// A thin widget that hosts one engine for editing: it forwards keys, input-method commits and
// clicks to the engine and paints it. Views that own scrolling and commands use the engine alone.
#pragma once

#include <QWidget>

namespace textengine {

class TextEngine;

class TextPane : public QWidget {
public:
    // The engine is not owned; its destination and view rectangles are in the pane's coordinates.
    explicit TextPane(TextEngine* engine, QWidget* parent = nullptr);

    TextEngine* Engine() const { return mEngine; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void Click(QMouseEvent* event, int count);

    TextEngine* mEngine;
};

}  // namespace textengine
