/*
 * Answers the options dialog's two server-list refreshes by forwarding to the upload library's
 * fetches of the same names. Each method wraps its call in a lambda and passes it to WithProgress,
 * which builds the task dialog, the job's upload context and the progress adapter that the fetch
 * reports through.
 */
#include "desktop/exportrun/ExportServerLists.h"

#include "desktop/exportrun/CUpdate.h"
#include "desktop/exportrun/ExportUploadAdapters.h"
#include "desktop/exportrun/upload/ServerLists.h"

namespace {

constexpr uint32_t kShowAfterSeconds = 5;

// Runs one fetch with the settings' upload context and a fresh progress dialog, which closes
// with its bar full.
template <typename Fetch>
int WithProgress(const CExportSettings& settings, Fetch fetch) {
    CUpdate update;
    // Without a task dialog the fetch never runs, so the caller's lists stay as they were and the
    // status is kUploadNoBuffer.
    if (!update.taskDialog) return kUploadNoBuffer;
    CExportTaskDialog& dialog = *update.taskDialog;
    dialog.ShowAfter(kShowAfterSeconds);
    // The context keeps a pointer to job, so job is declared first and is destroyed after the
    // context. The job, context and adapter live only for this one fetch.
    ExportUploadJob job(settings);
    upload::CUploadContext context(&job);
    ExportUploadDialog progress(dialog);
    const int status = fetch(context, progress);
    // This runs after every fetch, failed or not. The status the fetch gave is returned unchanged.
    dialog.SetProgress(dialog.GetProgressMax());
    dialog.CheckCancel();
    return status;
}

}  // namespace

int ExportServerLists::RefreshInstitutionList(int targetCode, const std::wstring& server,
                                              std::vector<std::wstring>& names, std::vector<std::wstring>& glcIDs) {
    // The lambda captures by reference and is called inside WithProgress, so the fetch fills the
    // caller's vectors directly.
    return WithProgress(mSettings, [&](upload::CUploadContext& context, upload::CUploadTaskDialog& progress) {
        return ::RefreshInstitutionList(context, progress, targetCode, server, names, glcIDs);
    });
}

int ExportServerLists::RefreshCourseList(int targetCode, const std::wstring& server, const std::wstring& glcID,
                                         const std::wstring& userName, const std::wstring& password,
                                         std::vector<int64_t>& lcIDs, std::vector<std::wstring>& names) {
    return WithProgress(mSettings, [&](upload::CUploadContext& context, upload::CUploadTaskDialog& progress) {
        return ::RefreshCourseList(context, progress, targetCode, server, glcID, userName, password, lcIDs, names);
    });
}
