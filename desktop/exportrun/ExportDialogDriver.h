// Drives an export options dialog in tests from its own event loop: clicks its controls and
// waits for what each click does.
#pragma once

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/exportrun/CExportDialogOptions.h"
#include "platform/base/FourCharCode.h"
#include "platform/gui/LControl.h"
#include "platform/gui/LWindow.h"

struct ExportDialogDriver {
    static PaneIDT Id(const char* code) { return PaneIDT(OSTypeFromString(code)); }

    // Runs `then` from the event loop once `ready` holds (or after 5 s, to let the test fail):
    // the dialog takes one message at a time, so each step waits for the effect of the one before.
    static void When(std::function<bool()> ready, std::function<void()> then) {
        auto* timer = new QTimer;
        auto started = std::make_shared<QElapsedTimer>();
        started->start();
        QObject::connect(timer, &QTimer::timeout, [=] {
            if (!ready() && started->elapsed() < 5000) return;
            timer->stop();
            timer->deleteLater();
            then();
        });
        timer->start(5);
    }

    // Runs the dialog; act runs inside its loop and must end it (Cancel ends it after 10 s).
    static int RunDialog(CExportDialogOptions& options, const std::function<void(LDialogBox*)>& act) {
        LDialogBox* dialog = options.GetDialog();
        QTimer::singleShot(0, [&] { act(dialog); });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] { Click(dialog, "901"); });
        guard.start(10000);
        return options.Run();
    }

    static void Click(LDialogBox* dialog, const char* id) {
        const PaneIDT pane = std::string(id) == "900" ? 900 : std::string(id) == "901" ? 901 : Id(id);
        auto* control = dynamic_cast<LControl*>(dialog->FindPaneByID(pane));
        ASSERT_NE(control, nullptr) << id;
        control->SimulateHotSpotClick();
    }
    template <class T>
    static T* Pane(LDialogBox* dialog, const char* id) {
        return FindPaneByID_<T>(dialog, Id(id));
    }
    static std::vector<QString> Items(LPopupButton* popup) {
        std::vector<QString> items;
        for (SInt16 i = 1; i <= popup->CountMenuItems(); ++i) items.push_back(popup->GetMenuItemText(i));
        return items;
    }
};
