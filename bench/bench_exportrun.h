// The surroundings of an export run in a benchmark: a bank window of chapters that a benchmark
// gives, and the run's dialogs and preferences faked, saving into a folder of its own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/export/testkit/export_testkit.h"
#include "common/files/FileDialogs.h"
#include "desktop/exportrun/CExportJob.h"
#include "desktop/exportrun/CExportSource.h"
#include "desktop/exportrun/CExportTaskDialog.h"
#include "desktop/exportrun/ExportServices.h"
#include "platform/gui/UPreferenceStore.h"

namespace bench {

// A bank window of count chapters "Chapter 1" ... whose files a benchmark gives.
struct ChapterSource : CExportSource {
    int count = 0;
    int GetWindowKind() const override { return 0; }
    std::wstring GetBankIdentifier() const override { return L"bench"; }
    std::wstring GetBankDescription() const override { return L"Bench Bank"; }
    std::vector<std::wstring> GetChapterNames() const override {
        std::vector<std::wstring> names;
        for (int i = 1; i <= count; ++i) names.push_back(L"Chapter " + std::to_wstring(i));
        return names;
    }
    int GetSelectedChapterIndex() const override { return 0; }
    bool HasSelectedDocument() const override { return false; }
    std::wstring GetSelectedDocumentTitle() const override { return L""; }
    std::vector<std::wstring> GetUserFieldNames() const override { return {}; }
    int GetFileCount() const override { return count; }
    std::wstring GetFileTitle(int index) const override { return L"Chapter " + std::to_wstring(index + 1); }
    std::wstring GetBankFileName() const override { return L"Bench Bank"; }
    std::vector<qrv_conv::ExportChapterEntry> GetBankChapters() const override {
        std::vector<qrv_conv::ExportChapterEntry> chapters;
        for (const auto& name : GetChapterNames()) chapters.push_back({name, name + L".qf"});
        return chapters;
    }
    void SynchronizeUserFields(const std::vector<q6::qf6_File*>&) override {}
    OSErr ExportFileAsRTF(q6::qf6_File&, const std::wstring&, std::wstring&) override { return noErr; }
    OSErr ExportFileAsDHTML(const CountedPtr<q6::qf6_File>&, const std::wstring&, std::wstring&) override {
        return noErr;
    }
};

struct SilentTaskDialog : CExportTaskDialog {
    int32_t max = 0, value = 0;
    void SetLine1Text(const std::wstring&) override {}
    void SetLine2Text(const std::wstring&) override {}
    void SetLine3Text(const std::wstring&) override {}
    void SetLine4Text(const std::wstring&) override {}
    void ShowCancelButton(bool) override {}
    void SetProgressMax(int32_t v) override { max = v; }
    int32_t GetProgressMax() const override { return max; }
    void SetProgress(int32_t v) override { value = v; }
    int32_t GetProgress() const override { return value; }
    int32_t CheckCancel() override { return 0; }
    bool IsCancelled() const override { return false; }
};

// The save dialog, faked: into the folder, under the name offered (or the one given).
struct SaveInto : CFileDialogs {
    std::wstring folder, name;
    OSErr ChooseFile(const FileOpenRequest&, CFSObject&) override { return userCanceledErr; }
    OSErr ChooseSaveLocation(const FileSaveRequest& request, CFSObject& chosen, std::wstring& chosenName,
                             Boolean& replacing) override {
        chosen.SetPOSIXPath(folder);
        chosenName = name.empty() ? request.defaultName : name;
        replacing = true;
        return noErr;
    }
};

// The run's dialogs and preferences faked: saved into a folder of its own, its alert kept.
struct FakedRun {
    FakedRun() {
        UPreferenceStore::SetCurrent(std::make_unique<UMemoryPreferenceStore>());
        dialogs.folder = qrv_kit::wide(folder.folder());
        SetFileDialogs(&dialogs);
        ExportServices().showErrorAlert = [this](const std::wstring& text) { alert = text; };
        saved = SetExportTaskDialogFactory([] { return std::make_unique<SilentTaskDialog>(); });
    }
    ~FakedRun() {
        SetExportTaskDialogFactory(saved);
        SetFileDialogs(nullptr);
        ExportServices().showErrorAlert = nullptr;
    }
    qrv_kit::export_run folder;
    SaveInto dialogs;
    std::wstring alert;
    ExportTaskDialogFactory saved;
};

}  // namespace bench
