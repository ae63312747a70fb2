// Driving modal dialogs from a test: the steps run one after the other from the event loop while
// the code under test runs its dialog, each once the dialog has taken the messages of the step
// before. After the last step every dialog still open is cancelled, so a failing test cannot hang.
#pragma once

#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "platform/gui/LControl.h"
#include "platform/gui/LWindow.h"

using DialogStep = std::function<void()>;

inline void RunWithSteps(std::vector<DialogStep> steps, const std::function<void()>& body) {
    auto next = std::make_shared<std::function<void(size_t)>>();
    *next = [next, steps](size_t i) {
        if (i < steps.size()) {
            steps[i]();
        } else if (i > steps.size() + 200) {
            return;
        } else {
            // The dialog opened last goes first.
            const std::vector<LWindow*>& windows = LWindow::GetWindowList();
            for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
                auto* open = dynamic_cast<LDialogBox*>(*it);
                if (open != nullptr && open->IsVisible() && open->GetPaneID() != 2000) {
                    open->AttemptClose();
                    break;
                }
            }
        }
        QTimer::singleShot(0, [next, i] {
            if (*next) (*next)(i + 1);
        });
    };
    QTimer::singleShot(0, [next] {
        if (*next) (*next)(0);
    });
    body();
    *next = nullptr;
}

inline LPane* PaneOf(ResIDT window, PaneIDT pane) {
    LWindow* dialog = LWindow::FindWindowByID(window);
    return dialog == nullptr ? nullptr : dialog->FindPaneByID(pane);
}

inline void Click(ResIDT window, PaneIDT pane) {
    if (auto* control = dynamic_cast<LControl*>(PaneOf(window, pane))) control->SimulateHotSpotClick();
}

// Chooses the popup's item as the user does: the value changes and is broadcast.
inline void Choose(ResIDT window, PaneIDT pane, SInt32 item) {
    if (auto* control = dynamic_cast<LControl*>(PaneOf(window, pane))) control->SetValue(item);
}
