// The document window's strips, split view, remembered geometry and mouse wheel.
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTreeView>
#include <QWheelEvent>
#include <optional>

#include "desktop/app/CPreferences.h"
#include "desktop/app/CQuorvel.h"
#include "desktop/app/CQuorvelDBTable.h"
#include "desktop/app/CQuorvelWindow.h"
#include "desktop/app/PrefDictionaries.h"
#include "desktop/styledtext/CMasterTable.h"
#include "platform/gui/LAppearanceControls.h"
#include "platform/gui/UPreferenceStore.h"
#include "platform/gui/controls/CSplitPaneView.h"
#include "platform/gui/controls/LDataBrowser.h"

namespace {

// Keys for the strip visibility dictionary in the preference store. The dictionary stored under
// kToolbarKey holds one Boolean for each of the three strip keys below it.
constexpr const char* kToolbarKey = "kPrefQuorvelToolbarSettings";
constexpr const char* kVisibleCopy = "kPrefVisibleCopy";
constexpr const char* kVisibleCreate = "kPrefVisibleCreate";
constexpr const char* kVisibleFilters = "kPrefVisibleFilters";
// Bank windows and exam windows store their pane settings under separate keys. ReadPaneSettings
// and WritePaneSettings choose the key from mWindowKind.
constexpr const char* kPaneBankKey = "kPrefPaneQBSettings";
constexpr const char* kPaneExamKey = "kPrefPaneExamSettings";
constexpr const char* kChapterWidth = "kPrefChapterWidth";
constexpr const char* kPreviewVisible = "kPrefPreviewVisible";
constexpr const char* kQuestionsHeight = "kPrefQuestionsHeight";
// Written in place of a divider position whenever the split view reports a nonzero result for that
// divider.
constexpr SInt32 kUnknownDivider = 200;

// One filter for every document window: a wheel event goes to the window under it, which
// scrolls the pane under the pointer, and nothing else gets it.
class WheelRouter : public QObject {
protected:
    // Only wheel events are handled, and returning false passes every other event on unchanged. A
    // wheel event over a widget whose top-level matches no document window also falls through and
    // scrolls as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr) return false;
        CQuorvelWindow* window = nullptr;
        // The owning window is the one whose content widget shares a top-level widget with the
        // watched widget. The first match ends the scan.
        for (LWindow* candidate : LWindow::GetWindowList()) {
            if (candidate->GetContentWidget()->window() == widget->window()) {
                window = dynamic_cast<CQuorvelWindow*>(candidate);
                break;
            }
        }
        // A match that is not a CQuorvelWindow leaves the event to normal handling.
        if (window == nullptr) return false;
        auto* wheel = static_cast<QWheelEvent*>(event);
        QPoint angle = wheel->angleDelta();
        // The vertical axis wins whenever it moved. angleDelta counts 120 per standard notch, so
        // (0,-240) gives axis 1 and delta -2, and (120,0) gives axis 0 and delta 1. A trackpad
        // step of 60 truncates to 0.
        UInt16 axis = angle.y() != 0 ? 1 : 0;
        SInt32 delta = (axis == 1 ? angle.y() : angle.x()) / 120;
        // Qt modifiers are mapped to the classic flags: Alt becomes optionKey, Shift becomes
        // shiftKey and Control becomes cmdKey.
        UInt32 modifiers = 0;
        if (wheel->modifiers() & Qt::AltModifier) modifiers |= optionKey;
        if (wheel->modifiers() & Qt::ShiftModifier) modifiers |= shiftKey;
        if (wheel->modifiers() & Qt::ControlModifier) modifiers |= cmdKey;
        // The pointer is converted to content-widget coordinates, the space that PaneHolds maps
        // from.
        QPoint where = window->GetContentWidget()->mapFromGlobal(wheel->globalPosition().toPoint());
        CallGuarded([window, where, modifiers, axis, delta] { window->HandleMouseWheel(where, modifiers, axis, delta); });
        // The event is consumed even when HandleMouseWheel finds no pane, so the widget under the
        // pointer never scrolls itself.
        return true;
    }
};

// Whether the pane is shown and its frame holds the point of the window's content.
bool PaneHolds(LPane* pane, QWidget* content, QPoint where) {
    // A hidden pane, or one without a widget, never claims the point. This stops a hidden preview
    // from taking wheel events.
    if (pane == nullptr || !pane->IsVisible() || pane->GetWidget() == nullptr) return false;
    QWidget* widget = pane->GetWidget();
    // The content-relative point is mapped into the pane widget's own coordinates and tested
    // against its rect.
    return widget->rect().contains(widget->mapFrom(content, where));
}

}  // namespace

void CQuorvelWindow::InstallWheelRouting() {
    // The static pointer limits installation to once per process. Calls made before a QApplication
    // exists return without installing anything.
    static WheelRouter* router = nullptr;
    if (router != nullptr || qApp == nullptr) return;
    router = new WheelRouter;
    // Parenting the router to qApp ties its lifetime to the application object.
    router->setParent(qApp);
    qApp->installEventFilter(router);
}

Boolean CQuorvelWindow::HandleMouseWheel(QPoint where, UInt32 modifiers, UInt16 axis, SInt32 delta) {
    QWidget* content = GetContentWidget();
    // The panes are tested in a fixed order: item list, chapter list, then preview. False means no
    // pane lies under the point.
    if (PaneHolds(mItemList, content, where)) {
        mItemList->ScrollByWheel(modifiers, axis, delta);
    } else if (PaneHolds(mChapterList, content, where)) {
        mChapterList->ScrollByWheel(modifiers, axis, delta);
    } else if (PaneHolds(mPreview, content, where)) {
        mPreview->ScrollByWheel(modifiers, axis, delta);
    } else {
        return false;
    }
    return true;
}

// --- Toolbar strips

void CQuorvelWindow::ReadToolbarSettings(Boolean& ioCopy, Boolean& ioCreate, Boolean& ioFilters) {
    // When nothing is stored, all three in/out values keep the caller's defaults.
    std::optional<PrefValue::Dictionary> dict = prefdict::Read(kToolbarKey);
    if (!dict) return;
    prefdict::ReadBool(*dict, kVisibleCopy, ioCopy);
    prefdict::ReadBool(*dict, kVisibleCreate, ioCreate);
    prefdict::ReadBool(*dict, kVisibleFilters, ioFilters);
}

void CQuorvelWindow::WriteToolbarSettings() {
    // Nothing is written before the split view exists.
    if (mSplitView == nullptr) return;
    prefdict::Write(kToolbarKey, {{kVisibleCopy, PrefValue::Bool(true)},
                                  {kVisibleCreate, PrefValue::Bool(IsStripShown(kStripCreate))},
                                  {kVisibleFilters, PrefValue::Bool(IsStripShown(kStripFilters))}});
}

// A strip that GetStrip cannot find counts as hidden.
Boolean CQuorvelWindow::IsStripShown(SInt32 strip) const {
    LView* view = GetStrip(strip);
    return view != nullptr && view->IsVisibleFlag();
}

// The strip id doubles as the item number of its mark in the strips menu.
void CQuorvelWindow::ToggleToolbarStrip(SInt32 strip) {
    if (LView* view = GetStrip(strip)) {
        Boolean show = !view->IsVisibleFlag();
        view->SetVisible(show);
        if (mStripsMenu != nullptr) mStripsMenu->SetMenuItemMark(SInt16(strip), show ? LBevelButton::kCheckMark : 0);
    }
    // The setting is saved before the restack; RestackStrips reads the new visibility through
    // IsStripShown.
    WriteToolbarSettings();
    RestackStrips();
    // Filtering follows the bar's visibility.
    if (strip == kStripFilters && mFilterBar != nullptr) mFilterBar->VisibilityChanged();
}

// Shown strips stack from the top in the fixed order Copy, Create, Filters, each kStripHeight
// tall. The split view fills the space below, down to kBottomMargin. With two strips shown, the
// split view starts at 2 × kStripHeight. The strips menu is hidden when no strip is shown.
void CQuorvelWindow::RestackStrips() {
    if (mSplitView == nullptr) return;
    SInt32 top = 0;
    for (SInt32 strip : {kStripCopy, kStripCreate, kStripFilters}) {
        if (!IsStripShown(strip)) continue;
        GetStrip(strip)->PlaceInSuperFrameAt(0, top);
        top += kStripHeight;
    }
    if (mStripsMenu != nullptr) mStripsMenu->SetVisible(top > 0);
    mSplitView->PlaceInSuperFrameAt(0, top);
    // Clamping at 0 gives a zero-height split view when the frame is shorter than the strips plus
    // the margin.
    SInt32 height = std::max<SInt32>(0, mFrameSize.height - top - kBottomMargin);
    mSplitView->ResizeFrameTo(mFrameSize.width, SInt16(height));
}

// --- Pane settings

void CQuorvelWindow::ReadPaneSettings(SInt32& ioChapterWidth, Boolean& ioPreviewVisible,
                                      SInt32& ioQuestionsHeight) const {
    // Only values present in the stored dictionary replace the caller's values.
    std::optional<PrefValue::Dictionary> dict = prefdict::Read(mWindowKind == kBankWindow ? kPaneBankKey : kPaneExamKey);
    if (!dict) return;
    prefdict::ReadNumber(*dict, kChapterWidth, ioChapterWidth);
    prefdict::ReadBool(*dict, kPreviewVisible, ioPreviewVisible);
    prefdict::ReadNumber(*dict, kQuestionsHeight, ioQuestionsHeight);
}

void CQuorvelWindow::WritePaneSettings() {
    if (mSplitView == nullptr) return;
    SInt32 chapterWidth = kUnknownDivider, questionsHeight = kUnknownDivider;
    if (mSplitView->GetDividerPosition(CSplitPaneView::kRootID, chapterWidth) != 0) chapterWidth = kUnknownDivider;
    if (mSplitView->GetDividerPosition(kRightSplit, questionsHeight) != 0) questionsHeight = kUnknownDivider;
    prefdict::Write(mWindowKind == kBankWindow ? kPaneBankKey : kPaneExamKey,
                    {{kChapterWidth, PrefValue::Integer(chapterWidth)},
                     {kPreviewVisible, PrefValue::Bool(mPreviewVisible)},
                     {kQuestionsHeight, PrefValue::Integer(questionsHeight)}});
}

// The preview is refreshed only when it becomes visible. The new state is saved on every toggle.
void CQuorvelWindow::TogglePreview() {
    mPreviewVisible = !mPreviewVisible;
    if (mSplitView != nullptr) mSplitView->ShowPane(kPreviewArea, mPreviewVisible);
    if (mPreviewVisible) UpdatePreview(false);
    WritePaneSettings();
}

// --- Placement

void CQuorvelWindow::GetWindowPosition(SInt16& outH, SInt16& outV) const {
    // The top-level window position is clamped to the SInt16 range so the cast cannot wrap.
    QPoint corner = GetContentWidget()->window()->pos();
    outH = SInt16(std::clamp(corner.x(), -32768, 32767));
    outV = SInt16(std::clamp(corner.y(), -32768, 32767));
}

void CQuorvelWindow::PlaceWindow(Boolean useDefaults) {
    // 1. The screen; menus live in the windows, so the usable top is the screen's.
    QScreen* screenObject = QGuiApplication::primaryScreen();
    // A 1024×768 area is used when there is no primary screen.
    QRect screen = screenObject != nullptr ? screenObject->availableGeometry() : QRect(0, 0, 1024, 768);
    const SInt32 usableTop = screen.top();
    const SInt32 screenRight = screen.left() + screen.width();
    const SInt32 screenBottom = screen.top() + screen.height();

    // 2. The stored place of the kind.
    SInt32 h = 0, v = 0, width = 0, height = 0;
    CPreferences* prefs = gQuorvelApp != nullptr ? gQuorvelApp->GetPreferences() : nullptr;
    if (prefs != nullptr) {
        if (mWindowKind == kExamWindow) {
            prefs->GetExamPosition(h, v);
            prefs->GetExamSize(width, height);
        } else {
            prefs->GetQuestionBankPosition(h, v);
            prefs->GetQuestionBankSize(width, height);
        }
    }

    // 3. Defaults.
    if (h == 0 || useDefaults)
        h = mWindowKind == kExamWindow ? screen.left() + 20 + (screen.width() - 30) / 2 : screen.left() + 10;
    if (v == 0 || useDefaults) v = usableTop + 30;
    if (width == 0 || useDefaults) width = (screen.width() - 30) / 2;
    if (height == 0) height = (screenBottom - usableTop - 70) / 2;

    // 4. At least the smallest size.
    QSize minimum = GetContentWidget()->minimumSize();
    // The size is raised to the content widget's minimum, then clamped to 1..32767 for the SInt16
    // casts.
    width = std::clamp<SInt32>(std::max(width, minimum.width()), 1, 32767);
    height = std::clamp<SInt32>(std::max(height, minimum.height()), 1, 32767);
    PlaceInSuperFrameAt(h, v);
    ResizeFrameTo(SInt16(width), SInt16(height));
    // The restack follows the resize so the split view fills the new frame.
    RestackStrips();

    // 5. First placement; off screen when fewer than 50 pixels would show.
    SInt16 firstH = 0, firstV = 0;
    GetWindowPosition(firstH, firstV);
    // A position counts as off screen when fewer than 50 pixels would remain before the right or
    // bottom edge. With screenRight 1440, a left of 1400 is off screen because 1440 < 1450.
    auto offScreen = [&](SInt32 left, SInt32 top) { return screenRight < left + 50 || screenBottom < top + 50; };

    // 6. Cascade past the windows of the kind at the same place.
    SInt16 curH = firstH, curV = firstV;
    auto occupied = [&](SInt16 x, SInt16 y) {
        if (gQuorvelApp == nullptr) return false;
        return mWindowKind == kExamWindow ? bool(gQuorvelApp->IsExamWindowAt(x, y, this))
                                          : bool(gQuorvelApp->IsBankWindowAt(x, y, this));
    };
    // Each step moves the window 5 right and 20 down while another window of the same kind sits at
    // that spot. The occupied check excludes this window. The walk stops as soon as the spot goes
    // off screen.
    while (occupied(curH, curV)) {
        if (offScreen(curH, curV)) break;
        curH = SInt16(curH + 5);
        curV = SInt16(curV + 20);
    }
    // A cascade that ends off screen falls back to the first place, which accepts the overlap.
    if (offScreen(curH, curV)) {
        curH = firstH;
        curV = firstV;
    }
    if (curH != firstH || curV != firstV) PlaceInSuperFrameAt(curH, curV);
}
