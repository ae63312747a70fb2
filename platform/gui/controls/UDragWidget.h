// The widget of a pane that draws itself and is dragged with the mouse: it hands painting,
// the press, the moves, the release and Escape (which aborts a drag) to its pane, with points
// in the coordinates the pane asks for.
#pragma once

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include "platform/gui/LException.h"

template <class Owner>
class UDragWidget : public QWidget {
public:
    // `inSuper`: points in the parent's coordinates, else the widget's own.
    UDragWidget(Owner* owner, bool inSuper) : mOwner(owner), mInSuper(inSuper) {
        setMouseTracking(true);
        setFocusPolicy(Qt::NoFocus);
    }
    // The pane is going: the widget says nothing more to it.
    void Forget() { mOwner = nullptr; }

protected:
    QPoint Where(QMouseEvent* e) const {
        QPoint local = e->position().toPoint();
        return mInSuper ? mapToParent(local) : local;
    }
    void paintEvent(QPaintEvent*) override {
        if (mOwner == nullptr) return;
        QPainter painter(this);
        mOwner->DrawSelf(painter);
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (mOwner == nullptr || e->button() != Qt::LeftButton) return;
        Owner* owner = mOwner;
        QPoint where = Where(e);
        CallGuarded([owner, where] { owner->ClickSelf(where); });
        grabKeyboard();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (mOwner == nullptr) return;
        if (e->buttons() & Qt::LeftButton)
            mOwner->DragTo(Where(e));
        else
            mOwner->AdjustMouseSelf(Where(e));
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        releaseKeyboard();
        if (mOwner == nullptr || e->button() != Qt::LeftButton) return;
        Owner* owner = mOwner;
        QPoint where = Where(e);
        CallGuarded([owner, where] { owner->DragEnd(where); });
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (mOwner != nullptr && e->key() == Qt::Key_Escape) {
            releaseKeyboard();
            mOwner->AbortDrag();
            return;
        }
        QWidget::keyPressEvent(e);
    }

private:
    Owner* mOwner;
    bool mInSuper;
};
