#include "desktop/exportrun/upload/CE4Upload.h"

#include <sys/stat.h>

#include <cstring>
#include <string_view>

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

// The size of the zip about to go, or -1 when it cannot be told.
long long SizeOf(const std::wstring& path) {
    std::string word;
    struct stat st {};
    if (!WCTCE4Service::WideToWord(path, word) || stat(word.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return st.st_size;
}

std::wstring_view WithoutLeadingSlashes(std::wstring_view path) {
    while (!path.empty() && path.front() == L'/') path.remove_prefix(1);
    return path;
}

// The import takes whatever the server holds under the fixed name, so only a record of that very
// file with the size just sent shows that the zip is there: another path, a folder or a size of
// its own means it is not.
bool RecordsTheZip(const WCTCE4UploadedFile& record, const std::wstring& remotePath, long long size) {
    return std::wstring_view(record.type) == L"file" &&
           WithoutLeadingSlashes(record.path) == WithoutLeadingSlashes(remotePath) && size > 0 &&
           record.contentSize == size;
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
        const std::wstring remotePath = courseName + L"/" + kCE4UploadName;
        const long long size = SizeOf(zipPath);
        code = WCTCE4Service::UploadFile(serviceURL, holder.session, remotePath, zipPath, true, uploaded, record);
        if (code == kUploadOK && !RecordsTheZip(uploaded, remotePath, size)) code = bridge::kBridgeCallFailed;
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
