// Widgets of panes that draw themselves. A dragged pane's widget also hands the press, the
// moves, the release and Escape (which aborts a drag) to its pane, with points in the
// coordinates the pane asks for.
#pragma once

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include "platform/gui/LException.h"

// The widget of a pane that draws itself: painting goes to the pane until it is forgotten.
template <class Owner>
class UOwnerDrawnWidget : public QWidget {
public:
    explicit UOwnerDrawnWidget(Owner* owner) : mOwner(owner) { setFocusPolicy(Qt::NoFocus); }
    // The pane is going: the widget says nothing more to it.
    void Forget() { mOwner = nullptr; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (mOwner == nullptr) return;
        QPainter painter(this);
        mOwner->DrawSelf(painter);
    }

    Owner* mOwner;
};

template <class Owner>
class UDragWidget : public UOwnerDrawnWidget<Owner> {
public:
    // `inSuper`: points in the parent's coordinates, else the widget's own.
    UDragWidget(Owner* owner, bool inSuper) : UOwnerDrawnWidget<Owner>(owner), mInSuper(inSuper) {
        this->setMouseTracking(true);
    }

protected:
    using UOwnerDrawnWidget<Owner>::mOwner;
    QPoint Where(QMouseEvent* e) const {
        QPoint local = e->position().toPoint();
        return mInSuper ? this->mapToParent(local) : local;
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (mOwner == nullptr || e->button() != Qt::LeftButton) return;
        Owner* owner = mOwner;
        QPoint where = Where(e);
        CallGuarded([owner, where] { owner->ClickSelf(where); });
        this->grabKeyboard();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (mOwner == nullptr) return;
        if (e->buttons() & Qt::LeftButton)
            mOwner->DragTo(Where(e));
        else
            mOwner->AdjustMouseSelf(Where(e));
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        this->releaseKeyboard();
        if (mOwner == nullptr || e->button() != Qt::LeftButton) return;
        Owner* owner = mOwner;
        QPoint where = Where(e);
        CallGuarded([owner, where] { owner->DragEnd(where); });
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (mOwner != nullptr && e->key() == Qt::Key_Escape) {
            this->releaseKeyboard();
            mOwner->AbortDrag();
            return;
        }
        QWidget::keyPressEvent(e);
    }

private:
    bool mInSuper;
};
