// The open dialog, the program's start window: a modeless dialog (layout 2000) that will list
// the recent question banks and exams. This is its shell: the window, its menu bar and its
// panes; the list and its commands come with the dialog itself.
#pragma once

#include "platform/gui/LPeriodical.h"
#include "platform/gui/LWindow.h"

class COpenDialog : public LDialogBox, public LPeriodical {
public:
    static constexpr ClassIDT class_ID = MakeOSType("EXod");
    static constexpr ResIDT kLayoutID = 2000;

    explicit COpenDialog(LStream* stream);

    // The close box closes the window (a modeless dialog has no Cancel to send).
    void AttemptClose() override;
    void SpendTime(const EventRecord& event) override;
};
