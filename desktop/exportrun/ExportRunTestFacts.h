// Fakes of the export run's tests: a progress dialog that logs what it showed, save dialogs that
// answer with a folder, a window of three chapters, and the fixture that puts them in place.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/core/q_string.h"
#include "common/export/testkit/export_testkit.h"
#include "common/files/FileDialogs.h"
#include "common/files/TestScratchFolder.h"
#include "desktop/exportrun/CExportSource.h"
#include "desktop/exportrun/CExportTaskDialog.h"
#include "desktop/exportrun/ExportServices.h"
#include "desktop/exportrun/ExportTestFacts.h"

// What the progress dialogs of a test showed, kept after each dialog is gone.
struct DialogLog {
    std::wstring lines[4];
    int32_t max = 0;
    int32_t progress = 0;
    bool cancelled = false;
    bool cancelAtFirstPoll = false;
    std::wstring cancelAtLine3;  // cancels at a poll while line 3 shows this
    bool indeterminate = false;
    bool cancelShown = false;
    int showAfter = -1;
    int dialogs = 0;
    int closed = 0;
};

class FakeExportTaskDialog : public CExportTaskDialog {
public:
    explicit FakeExportTaskDialog(DialogLog& log) : mLog(log) { ++mLog.dialogs; }
    ~FakeExportTaskDialog() override { ++mLog.closed; }
    void SetLine1Text(const std::wstring& text) override { mLog.lines[0] = text; }
    void SetLine2Text(const std::wstring& text) override { mLog.lines[1] = text; }
    void SetLine3Text(const std::wstring& text) override { mLog.lines[2] = text; }
    void SetLine4Text(const std::wstring& text) override { mLog.lines[3] = text; }
    void ShowCancelButton(bool show) override { mLog.cancelShown = show; }
    void SetIndeterminate(bool on) override { mLog.indeterminate = on; }
    void ShowAfter(uint32_t seconds) override { mLog.showAfter = int(seconds); }
    void SetProgressMax(int32_t value) override { mLog.max = value; }
    int32_t GetProgressMax() const override { return mLog.max; }
    void SetProgress(int32_t value) override { mLog.progress = value; }
    int32_t GetProgress() const override { return mLog.progress; }
    int32_t CheckCancel() override {
        if (mLog.cancelAtFirstPoll || (!mLog.cancelAtLine3.empty() && mLog.lines[2] == mLog.cancelAtLine3))
            mLog.cancelled = true;
        return mLog.cancelled ? 901 : 0;
    }
    bool IsCancelled() const override { return mLog.cancelled; }

private:
    DialogLog& mLog;
};

struct FakeFileDialogs : CFileDialogs {
    std::string folder;
    std::wstring typedName;  // empty: the proposed name
    bool cancel = false;
    // The user agrees to replace; as the program's dialog asks, also whenever the item is there.
    bool replacing = false;
    // What happens after the dialog looked, before the run.
    std::function<void()> afterChoosing;
    std::vector<std::wstring> proposed;

    OSErr ChooseFile(const FileOpenRequest&, CFSObject&) override { return userCanceledErr; }
    OSErr ChooseSaveLocation(const FileSaveRequest& request, CFSObject& chosenFolder, std::wstring& name,
                             Boolean& replace) override {
        proposed.push_back(request.defaultName);
        if (cancel) return userCanceledErr;
        // As the program's dialog does, a folder that cannot be had is the dialog's failure.
        if (const OSErr err = chosenFolder.SetPOSIXPath(q_lib2::widen(folder))) return err;
        name = typedName.empty() ? request.defaultName : typedName;
        CFSObject chosen;
        replace = replacing || (chosen.SetRelative(chosenFolder, name) == noErr && chosen.Exists());
        if (afterChoosing) afterChoosing();
        return noErr;
    }
};

// A bank window of three chapters; the first holds every question type and a picture.
struct FakeExportSource : CExportSource {
    int kind = 0;
    std::wstring description = L"Biology";
    std::vector<std::wstring> titles{L"Chapter One", L"Chapter Two", L"Chapter Three"};
    std::vector<CountedPtr<q6::qf6_File>> files;
    int selected = 0;  // -1: not exactly one chapter selected
    int rtfSaves = 0;
    int webPageSaves = 0;

    FakeExportSource() {
        files.push_back(qrv_kit::make_kit_file().file);
        files.push_back(qrv_kit::one_question({1, "Which?", {{"A"}, {"B"}}}).file);
        files.push_back(qrv_kit::one_question({2, "True?"}).file);
    }

    int GetWindowKind() const override { return kind; }
    std::wstring GetBankIdentifier() const override { return kind == 0 ? L"bank-1" : L""; }
    std::wstring GetBankDescription() const override { return kind == 0 ? description : L""; }
    std::vector<std::wstring> GetChapterNames() const override {
        return kind == 0 ? titles : std::vector<std::wstring>{};
    }
    int GetSelectedChapterIndex() const override { return selected; }
    bool HasSelectedDocument() const override { return GetFileEntry(-1).get() != nullptr; }
    std::wstring GetSelectedDocumentTitle() const override { return GetFileTitle(-1); }
    std::vector<std::wstring> GetUserFieldNames() const override { return {}; }

    int GetFileCount() const override { return kind == 0 ? static_cast<int>(files.size()) : 1; }
    CountedPtr<q6::qf6_File> GetFileEntry(int index) const override {
        if (index == -1) index = selected;
        return index >= 0 && index < GetFileCount() ? files[static_cast<size_t>(index)] : CountedPtr<q6::qf6_File>(nullptr);
    }
    std::wstring GetFileTitle(int index) const override {
        if (index == -1) index = selected;
        return index >= 0 && index < GetFileCount() ? titles[static_cast<size_t>(index)] : L"";
    }
    std::wstring GetBankFileName() const override { return kind == 0 ? L"Biology" : L""; }
    std::vector<qrv_conv::ExportChapterEntry> GetBankChapters() const override {
        std::vector<qrv_conv::ExportChapterEntry> chapters;
        if (kind == 0)
            for (const auto& title : titles) chapters.push_back({title, title + L".qf"});
        return chapters;
    }
    void SynchronizeUserFields(const std::vector<q6::qf6_File*>&) override {}
    OSErr ExportFileAsRTF(q6::qf6_File&, const std::wstring&, std::wstring& why) override {
        ++rtfSaves;
        why = saveFailure;
        return saveResult;
    }
    OSErr ExportFileAsDHTML(const CountedPtr<q6::qf6_File>&, const std::wstring&, std::wstring& why) override {
        ++webPageSaves;
        why = saveFailure;
        return saveResult;
    }
    // What the window's own saves answer.
    OSErr saveResult = noErr;
    std::wstring saveFailure;
};


// An export run's surroundings: a scratch folder, TMPDIR inside it (so the work folders a test
// looks for are the run's alone), the fake progress and save dialogs (saving into "out"), and
// the run's own dialogs answered: alerts collected, every other dialog OK. Tests replace any
// service after SetUp; all are restored afterwards.
class ExportRunFixture : public ExportSettingsTest {
protected:
    void SetUp() override {
        ExportSettingsTest::SetUp();
        if (const char* tmp = std::getenv("TMPDIR")) savedTmp = tmp;
        std::filesystem::create_directories(std::filesystem::path(scratch.path()) / "tmp");
        setenv("TMPDIR", (std::filesystem::path(scratch.path()) / "tmp").c_str(), 1);
        savedServices = ExportServices();
        ExportServices().showErrorAlert = [this](const std::wstring& text) { alerts.push_back(text); };
        ExportServices().runUploadDoneDialog = [] { return MessageT(msg_OK); };
        ExportServices().runMoodleNotice = [](bool&) { return MessageT(msg_OK); };
        ExportServices().openHelpFile = [](const char*) {};
        savedFactory = SetExportTaskDialogFactory([this] { return std::make_unique<FakeExportTaskDialog>(log); });
        files.folder = out.string();
        std::filesystem::create_directories(out);
        SetFileDialogs(&files);
    }
    void TearDown() override {
        if (savedTmp)
            setenv("TMPDIR", savedTmp->c_str(), 1);
        else
            unsetenv("TMPDIR");
        SetFileDialogs(nullptr);
        SetExportTaskDialogFactory(savedFactory);
        ExportServices() = savedServices;
        ExportSettingsTest::TearDown();
    }

    TestScratchFolder scratch;
    std::optional<std::string> savedTmp;
    std::filesystem::path out = std::filesystem::path(scratch.path()) / "out";
    FakeExportSource source;
    FakeFileDialogs files;
    DialogLog log;
    std::vector<std::wstring> alerts;
    CExportServices savedServices;
    ExportTaskDialogFactory savedFactory;
};
