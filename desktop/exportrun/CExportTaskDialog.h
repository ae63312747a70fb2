// The progress dialog of an export run as the run drives it: four caption lines, a bar and a
// Cancel button. The application installs the real dialog's factory at start-up; until then
// (and in tests that do not replace it) a small dialog of this module serves.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CExportTaskDialog {
public:
    virtual ~CExportTaskDialog() = default;
    virtual void SetLine1Text(const std::wstring& text) = 0;
    virtual void SetLine2Text(const std::wstring& text) = 0;
    virtual void SetLine3Text(const std::wstring& text) = 0;
    virtual void SetLine4Text(const std::wstring& text) = 0;
    virtual void ShowCancelButton(bool show) = 0;
    virtual void SetProgressMax(int32_t value) = 0;
    virtual int32_t GetProgressMax() const = 0;
    virtual void SetProgress(int32_t value) = 0;
    virtual int32_t GetProgress() const = 0;
    virtual void IncrementProgress(int32_t delta) { SetProgress(GetProgress() + delta); }
    virtual void SetIndeterminate(bool) {}
    // Waits this long from now before the dialog shows (at a poll), unless it shows already.
    virtual void ShowAfter(uint32_t) {}
    // Shows the dialog when due and handles its events: 901 once Cancel was hit, else 0.
    virtual int32_t CheckCancel() = 0;
    // The Cancel recorded by CheckCancel; it stays set.
    virtual bool IsCancelled() const = 0;
};

// The dialog with four empty lines, a determinate bar, the Cancel button hidden, shown at its
// first poll. Null when it cannot be made.
using ExportTaskDialogFactory = std::function<std::unique_ptr<CExportTaskDialog>()>;
std::unique_ptr<CExportTaskDialog> MakeExportTaskDialog();
// Installs the factory; an empty one restores the module's own dialog. Returns the previous.
ExportTaskDialogFactory SetExportTaskDialogFactory(ExportTaskDialogFactory factory);
