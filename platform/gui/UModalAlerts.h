// Standard alerts: stop, caution and note, each a modal message box with a message, an
// explanation below it and one or two buttons. Tests replace the presenter to answer alerts.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/base/MacTypes.h"

enum class EAlertKind { Stop, Caution, Note };

struct SAlertRequest {
    EAlertKind kind = EAlertKind::Note;
    std::string message;
    std::string explanation;
    std::vector<std::string> buttons;  // the first is the default button
    SInt16 cancelButton = 0;           // 1-based; 0 when none
};

namespace UModalAlerts {

// Each returns the 1-based number of the button that ended the alert.
SInt16 StopAlert(const std::string& message, const std::string& explanation = {});
SInt16 NoteAlert(const std::string& message, const std::string& explanation = {});
// OK (1) and Cancel (2) unless other button texts are given.
SInt16 CautionAlert(const std::string& message, const std::string& explanation = {},
                    const std::string& okText = "OK", const std::string& cancelText = "Cancel");

SInt16 Alert(const SAlertRequest& request);

using Presenter = std::function<SInt16(const SAlertRequest&)>;
// Replaces the presenter (an empty one restores the message boxes); returns the previous one.
Presenter SetPresenter(Presenter presenter);

}  // namespace UModalAlerts
