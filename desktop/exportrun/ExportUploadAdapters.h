// The export run's settings and progress dialog as the uploads and the server lists see them.
#pragma once

#include <string>

#include "desktop/exportrun/CExportSettings.h"
#include "desktop/exportrun/CExportTaskDialog.h"
#include "desktop/exportrun/upload/UploadContext.h"

// What an upload or a list refresh reads of the export settings.
class ExportUploadJob : public upload::CUploadJob {
public:
    // Only a reference is kept, so the settings must outlive the job. Each getter reads the
    // current field, so changes made after construction are seen.
    explicit ExportUploadJob(const CExportSettings& settings) : mSettings(settings) {}
    // The stored target code is the format's current code.
    int GetStoredTargetCode() const override { return mSettings.format.GetCode(); }
    std::wstring GetDestinationServer() const override { return mSettings.destination.server; }
    std::wstring GetDestinationCourseName() const override { return mSettings.destination.courseName; }
    int64_t GetDestinationCourseLcID() const override { return mSettings.destination.courseLcID; }

private:
    const CExportSettings& mSettings;
};

// An export progress dialog as the uploads drive it.
class ExportUploadDialog : public upload::CUploadTaskDialog {
public:
    // Only a reference is kept, so the dialog must outlive this adapter. Every call except
    // GetLine4Text is passed on to the dialog.
    explicit ExportUploadDialog(CExportTaskDialog& dialog) : mDialog(dialog) {}
    void SetLine1Text(const std::wstring& text) override { mDialog.SetLine1Text(text); }
    void SetLine2Text(const std::wstring& text) override { mDialog.SetLine2Text(text); }
    void SetLine3Text(const std::wstring& text) override { mDialog.SetLine3Text(text); }
    void SetLine4Text(const std::wstring& text) override {
        mLine4 = text;
        mDialog.SetLine4Text(text);
    }
    // Before any SetLine4Text, this gives an empty string.
    void GetLine4Text(std::wstring& text) const override { text = mLine4; }
    int32_t GetProgress() const override { return mDialog.GetProgress(); }
    void SetProgress(int32_t value) override { mDialog.SetProgress(value); }
    void IncrementProgress(int32_t delta) override { mDialog.IncrementProgress(delta); }
    void SetIndeterminate(bool indeterminate) override { mDialog.SetIndeterminate(indeterminate); }
    void ShowCancelButton(bool show) override { mDialog.ShowCancelButton(show); }
    int CheckCancel() override { return mDialog.CheckCancel(); }
    bool IsCancelled() const override { return mDialog.IsCancelled(); }

private:
    CExportTaskDialog& mDialog;
    std::wstring mLine4;
};
