/*
 * Implements the multi-panel view and the picture pane. Panels are the view's LView sub-panes,
 * counted from 1 in layout order. SwitchToPanel sets every panel's visibility and moves the
 * 0-based tab index to match; tab clicks come back through SwitchToPanel(index + 1).
 * FinishCreateSelf shows panel 1 once the layout is built.
 */
#include "platform/gui/LMultiPanelView.h"

#include <QLabel>
#include <QPixmap>
#include <QTabBar>

#include "platform/gui/LStream.h"

LMultiPanelView::LMultiPanelView(LStream* stream) : LView(stream) {
    const QStringList titles = stream->ReadTexts();
    // Without titles no tab bar is made and mTabs stays null.
    if (titles.isEmpty()) return;
    mTabs = new QTabBar(GetContentWidget());
    for (const QString& title : titles) mTabs->addTab(title);
    // The tab bar spans the view's width at its top edge, at the bar's preferred height.
    mTabs->setGeometry(0, 0, mFrameSize.width, mTabs->sizeHint().height());
    QObject::connect(mTabs, &QTabBar::currentChanged, [this](int index) {
        CallGuarded([this, index] { SwitchToPanel(UInt16(index + 1)); });
    });
}

// Only LView sub-panes count as panels; any other pane in the view is passed over.
UInt16 LMultiPanelView::GetPanelCount() const {
    UInt16 count = 0;
    for (LPane* pane : GetSubPanes())
        if (dynamic_cast<LView*>(pane) != nullptr) ++count;
    return count;
}

LView* LMultiPanelView::GetPanel(UInt16 index) const {
    UInt16 at = 0;
    for (LPane* pane : GetSubPanes()) {
        auto* view = dynamic_cast<LView*>(pane);
        // The counter moves only on views, so index 0 never matches and gives null.
        if (view != nullptr && ++at == index) return view;
    }
    return nullptr;
}

void LMultiPanelView::SwitchToPanel(UInt16 index, Boolean refresh) {
    mCurrentIndex = index;
    // With two panels, index 3 hides both, because neither i equals 3.
    for (UInt16 i = 1; i <= GetPanelCount(); ++i) GetPanel(i)->SetVisible(i == index);
    // The tab moves only when a tab exists for the index and is not already current. The blocker
    // keeps currentChanged from calling SwitchToPanel again.
    if (mTabs != nullptr && index >= 1 && index <= mTabs->count() && mTabs->currentIndex() != index - 1) {
        QSignalBlocker quiet(mTabs);
        mTabs->setCurrentIndex(index - 1);
    }
    if (refresh) Refresh();
}

// Runs after the sub-panes exist, so panel 1 shows and the others hide; no refresh is needed yet.
void LMultiPanelView::FinishCreateSelf() { SwitchToPanel(1, false); }

LPicture::LPicture(LStream* stream) : LPane(stream) {
    auto* label = new QLabel;
    // The stream's text names a file under ":/quorvel/".
    label->setPixmap(QPixmap(":/quorvel/" + stream->ReadText()));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SetWidget(label);
}

void RegisterPanelClasses() {
    URegistrar::RegisterClass_<LMultiPanelView>(LMultiPanelView::class_ID);
    URegistrar::RegisterClass_<LPicture>(LPicture::class_ID);
}
