/*
 * Lays a widget over the pane that paints no background and turns mouse presses and double clicks
 * into ClickSelf calls with a click count. A count of 2 or more sends msg_OpenItem to mOwner, if
 * one is set.
 */
#include "desktop/app/CQuorvelPreviewClick.h"

#include <QMouseEvent>
#include <QWidget>

#include "desktop/app/CQuorvelWindow.h"
#include "platform/gui/LStream.h"

namespace {

// Draws nothing and hears the clicks.
class ClickCatcher : public QWidget {
public:
    // WA_NoSystemBackground stops Qt from filling the widget with a system background before
    // painting.
    explicit ClickCatcher(CQuorvelPreviewClick* owner) : mOwner(owner) { setAttribute(Qt::WA_NoSystemBackground); }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        CQuorvelPreviewClick* owner = mOwner;
        // The owner is captured by value and the call runs inside CallGuarded; the event is
        // accepted in every case, so Qt does not pass it on to the parent widget.
        CallGuarded([owner] { owner->ClickSelf(1); });
        event->accept();
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        CQuorvelPreviewClick* owner = mOwner;
        CallGuarded([owner] { owner->ClickSelf(2); });
        event->accept();
    }

private:
    CQuorvelPreviewClick* mOwner;
};

}  // namespace

CQuorvelPreviewClick::CQuorvelPreviewClick(LStream* stream) : LView(stream->GetPaneInfo(), nullptr) {
    // The catcher keeps a raw pointer back to this view for its click calls.
    SetWidget(new ClickCatcher(this));
}

void CQuorvelPreviewClick::ClickSelf(SInt32 clickCount) {
    // A single press does nothing here; only a double click opens the item.
    if (clickCount >= 2 && mOwner != nullptr) mOwner->ListenToMessage(msg_OpenItem, nullptr);
}
