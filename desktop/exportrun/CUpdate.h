// The progress object of one export run: what the converters and uploads are handed. The
// converters' own reports are swallowed (the run writes the dialog itself), but a converter that
// asks whether to stop learns that the user pressed Cancel in the dialog, so a long conversion
// ends early.
#pragma once

#include <memory>

#include "common/core/q_update.h"
#include "desktop/exportrun/CExportTaskDialog.h"

class CUpdate : public q_lib2::q_update2 {
public:
    // taskDialog is null when the dialog could not be made.
    CUpdate();
    virtual ~CUpdate();
    CUpdate(const CUpdate&) = delete;
    CUpdate& operator=(const CUpdate&) = delete;

    void advance(int32_t) override {}
    void on_notify() override {}
    // Polls the dialog (at most every 50 ms) and reports a Cancel recorded there.
    bool is_cancelled() override;

    std::unique_ptr<CExportTaskDialog> taskDialog;
};
