#include "desktop/exportrun/upload/CE4Upload.h"

#include <cstring>

#include "desktop/exportrun/upload/WCTCE4Service.h"

using upload::CUploadContext;
using upload::CUploadJob;
using upload::CUploadTaskDialog;

const wchar_t kCE4UploadName[] = L"quorvel_last_upload.zip";

namespace {

// The session holds the password: wiped when the upload ends.
struct SessionHolder {
    WCTCE4Session session{};
    ~SessionHolder() {
        volatile unsigned char* p = reinterpret_cast<volatile unsigned char*>(&session);
        for (size_t i = 0; i < sizeof session; ++i) p[i] = 0;
    }
};

// Handles the dialog's events; true once Cancel was hit. A Cancel stands: from then on nothing
// more goes to the server, and the run ends with 15.
bool Cancelled(CUploadTaskDialog& progress) {
    progress.CheckCancel();
    return progress.IsCancelled();
}

}  // namespace

int RunCE4Upload(CUploadContext& context, CUploadTaskDialog& progress, const std::wstring& zipPath, int targetCode,
                 const std::wstring& server, const std::wstring&, const std::wstring& userName,
                 const std::wstring& password, const std::wstring& courseName, const std::wstring& courseTitle) {
    if (targetCode != 11) return kUploadWrongTarget;
    return UploadToWebCTCE4(context, progress, zipPath, server, userName, password, courseName, courseTitle);
}

int UploadToWebCTCE4(CUploadContext& context, CUploadTaskDialog& progress, const std::wstring& zipPath,
                     const std::wstring& server, const std::wstring& userName, const std::wstring& password,
                     const std::wstring& courseName, const std::wstring& courseTitle) {
    std::wstring address = server, host;
    bool secure = false;
    int code = SplitServerURL(address, host, &secure) ? kUploadOK : kUploadBadServerAddress;
    context.progress = &progress;
    if (code != kUploadOK) return code;

    progress.SetLine2Text(L"Connecting to " + server + L".");
    std::wstring line4;
    progress.GetLine4Text(line4);
    if (Cancelled(progress)) return bridge::kBridgeCancelled;
    const std::wstring serviceURL = ServiceURLFor(host, secure);
    const bridge::BridgeProgress record = context.ProgressRecord();

    code = WCTCE4Service::Connect(serviceURL, record);
    SessionHolder holder;
    if (code == kUploadOK) {
        progress.SetLine3Text(L"Verifying user.");
        progress.SetLine4Text(L"");
        code = Cancelled(progress) ? bridge::kBridgeCancelled
                                   : WCTCE4Service::Login(serviceURL, userName, password, 0, holder.session, record);
        progress.IncrementProgress(5);
        if (Cancelled(progress) && code == kUploadOK) code = bridge::kBridgeCancelled;
    }
    if (code == kUploadOK) {
        context.progressBase = progress.GetProgress();
        progress.SetLine3Text(L"Uploading:");
        progress.SetLine4Text(line4);
        if (Cancelled(progress)) return bridge::kBridgeCancelled;
        WCTCE4UploadedFile uploaded;
        code = WCTCE4Service::UploadFile(serviceURL, holder.session, courseName + L"/" + kCE4UploadName, zipPath,
                                         true, uploaded, record);
    }
    if (code == kUploadOK) {
        progress.SetLine3Text(L"Importing:");
        progress.SetLine4Text(line4);
        // A Cancel before the import goes out ends the upload as cancelled; one during it leaves
        // the import unconfirmed (17).
        if (Cancelled(progress)) return bridge::kBridgeCancelled;
        WCTCE4ImportDescriptor descriptor;
        std::memset(&descriptor, 0, sizeof descriptor);
        WCTCE4Service::CopyWide(descriptor.text1, 1024, kCE4UploadName);
        WCTCE4Service::CopyWide(descriptor.text2, 256, courseTitle);
        WCTCE4Service::CopyWide(descriptor.text3, 256, L"WebCT");
        descriptor.flag1 = 1;
        bool imported = false;
        const int imports = WCTCE4Service::ImportPackage(serviceURL, holder.session, courseName, descriptor,
                                                         imported, record);
        code = imported ? imports : kUploadImportNotConfirmed;
        progress.IncrementProgress(10);
        progress.CheckCancel();
    }
    return code;
}
