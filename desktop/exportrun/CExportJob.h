// One Export command of a question-bank or exam window: the dialogs, then export runs until one
// succeeds or the user cancels. A run converts each question file of the chosen source with the
// target's converter, packages the package targets into a zip, uploads the WebCT targets bound
// for a server, and ends with an alert naming the failed stage, the upload-done dialog or the
// Moodle notice, all behind one progress dialog.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/core/CParamList.h"
#include "common/export/package/ExportNames.h"
#include "desktop/exportrun/CExportSettings.h"
#include "desktop/exportrun/ExportWarnings.h"

class CExportSource;
class CUpdate;

class CExportJob {
public:
    // Stages of a failed run; the status values a run returns besides 0, -128 and the save
    // dialog's or the file system's codes.
    enum { kConvertFailed = 2, kPackageFailed = 3, kUploadFailed = 4 };

    explicit CExportJob(CExportSource& window);
    ~CExportJob();
    CExportJob(const CExportJob&) = delete;
    CExportJob& operator=(const CExportJob&) = delete;

    // The whole command: 0, -128 or the first failing step's result (the window ignores it).
    int Run();
    // One export run: 0, -128 (nothing shown) or the status of the stage that failed, after
    // its alert.
    int Export();
    // Gives the window's question files one common list of user fields. Always 0.
    int SynchronizeFields();
    // Completes the package folder with its manifest and zips it into zipFile (see
    // PackageContent); false with the error text when the package is not complete.
    bool Package(const CFSObject& zipFile, const CFSObject& packageFolder, const std::wstring& title,
                 std::string& error);

    // The facts the names, options and manifests are made from, as they stand now.
    qrv_conv::ExportFacts MakeFacts() const;
    int GetTargetCode() const;

    CExportSettings settings;
    CExportSource& window;
    // During a run: each converted file's output name (narrowed) to its question file's title.
    CParamList* params = nullptr;

private:
    struct RunState;
    // Empty when every chapter of the run's groups has its question file; else the alert's text.
    std::wstring MissingQuestionFile(const RunState& run) const;
    // The name (a number appended when needed) whose output no other output of the run has;
    // zipEach also keeps the chapter's own zip apart.
    std::wstring UniqueOutputName(RunState& run, const CFSObject& groupFolder, const std::wstring& name,
                                  bool zipEach);
    int ExportGroups(RunState& run);
    // Moves the outputs of a run saved to disk from beside their place into it; 0, -128 when the
    // run was cancelled meanwhile, or the failure's code after composing its alert.
    int PlaceOutputs(RunState& run);
    int Upload(RunState& run, const CFSObject& groupFolder);
    void EndRun(RunState& run, int status);

    qrv_conv::ExportFacts* mFacts = nullptr;
};
