/*
 * Holds the helpers shared by every operation that talks to a course server. SplitServerURL checks
 * a typed address and cuts out its host, which ServiceURLFor turns back into a service URL.
 * UploadProgressCallback shows bridge progress on the context's dialog. It reaches the dialog only
 * through the context that ProgressRecord pairs it with, so progress and progressBase must be set
 * on that context first. OpenCoursePage builds the course page through CoursePageURL and opens it.
 */
#include "desktop/exportrun/upload/UploadContext.h"

#include "common/core/q_string.h"
#include "common/core/q_textutil.h"
#include "common/files/FileNameCodec.h"
#include "desktop/exportrun/bridge/JavaAppLauncher.h"
#include "desktop/exportrun/upload/WCTCE4Service.h"
#include "platform/gui/ULaunchURL.h"

using upload::CUploadContext;
using upload::CUploadJob;
using upload::CUploadTaskDialog;

namespace {

// Only A-Z is folded, so prefix must be given in lower case. Text shorter than prefix fails, since
// the loop runs over prefix and checks the length first.
bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
    for (size_t i = 0; prefix[i]; ++i) {
        if (i >= text.size()) return false;
        wchar_t c = text[i];
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

std::wstring NoJavaNote(const std::string& folder) {
    if (folder.empty()) return std::wstring();
    std::wstring wide;
    // Bytes that are not UTF-8 are shown as Latin-1 characters.
    if (UTF8ToWide(folder, wide) != 0) {
        // Starts again from empty so that nothing from the failed conversion stays in front of the
        // bytes.
        wide.clear();
        for (const unsigned char c : folder) wide += wchar_t(c);
    }
    return L" No usable Java was found in \"" + wide + L"\".";
}

std::wstring UploadResultNote(int code) {
    return code == bridge::kBridgeNoJava ? NoJavaNote(bridge::JavaAppLauncher::NoJavaFolder()) : std::wstring();
}

// The bridge hands this pointer back as the callback's context, so the context must outlive every
// call made with the record.
bridge::BridgeProgress CUploadContext::ProgressRecord() { return {&UploadProgressCallback, this}; }

int UploadProgressCallback(void* context, float progress) {
    auto* upload = static_cast<CUploadContext*>(context);
    CUploadTaskDialog* dialog = upload ? upload->progress : nullptr;
    if (!dialog) return 0;
    if (progress != 0.0f) {
        // p percent adds p*30/100, rounded half up by the +0.5 and the truncating cast. With a
        // base of 10, 50 gives 10+15=25 and 100 gives 10+30=40, whatever the bar showed before.
        const double share = static_cast<double>(progress) * 30.0 / 100.0 + 0.5;
        dialog->SetProgress(upload->progressBase + static_cast<int32_t>(share));
    }
    dialog->CheckCancel();
    // The cancel flag stays set, so once Cancel was hit every later report also returns -128.
    return dialog->IsCancelled() ? -128 : 0;
}

bool SplitServerURL(std::wstring& address, std::wstring& host, bool* secure) {
    host.clear();
    if (secure) *secure = false;
    const size_t scheme = address.find(L"://");
    if (scheme != std::wstring::npos) {
        const std::wstring name = address.substr(0, scheme);
        if (q_lib2::wcsicmp(name.c_str(), L"http") != 0 && q_lib2::wcsicmp(name.c_str(), L"https") != 0) {
            return false;
        }
        // Of the two accepted names, only "https" has five letters.
        if (secure) *secure = name.size() == 5;
        address.erase(0, scheme + 3);
    }
    const size_t slash = address.find(L'/');
    if (slash == std::wstring::npos) {
        // From here on, address holds only what follows the host. It must be empty or all slashes
        // for the check to pass.
        host = address;
        address.clear();
    } else {
        host = address.substr(0, slash);
        address.erase(0, slash);
    }
    while (!address.empty() && address.back() == L'/') address.pop_back();
    // A path such as "/webct" survives the trimming and refuses the address, although host has
    // been filled in by then.
    return !host.empty() && address.empty();
}

std::wstring ServiceURLFor(const std::wstring& host, bool secure) {
    return (secure ? L"https://" : L"http://") + host;
}

int CoursePageURL(const CUploadJob& job, std::wstring& url) {
    url = job.GetDestinationServer();
    if (url.find(L"http://") == std::wstring::npos && url.find(L"https://") == std::wstring::npos) {
        url.insert(0, L"http://");
    }
    switch (job.GetStoredTargetCode()) {
        case 11:
            url += L"/SCRIPT/";
            url += q_lib2::widen(q_lib2::url_encode(q_lib2::narrow(job.GetDestinationCourseName())));
            url += L"/scripts/serve_home";
            return kUploadOK;
        case 12:
            url += L"/webct/cobaltMainFrame.dowebct?appforward=/webct/startFrameSet.dowebct%3Fforward="
                   L"manageCourse.dowebct%26lcid=";
            url += std::to_wstring(job.GetDestinationCourseLcID());
            return kUploadOK;
        default:
            // url still holds the server address, so a caller can use it even on this result.
            return kUploadWrongTarget;
    }
}

int OpenCoursePage(CUploadContext& context) {
    if (!context.job) return kUploadWrongTarget;
    std::wstring url;
    // The result is returned whether or not anything opens. A wrong target yields 24, yet its
    // server page still opens when it is a web address.
    const int result = CoursePageURL(*context.job, url);
    // Only web addresses are handed on: a typed address of another kind opens nothing.
    std::string text;
    if ((StartsWithNoCase(url, L"http://") || StartsWithNoCase(url, L"https://")) &&
        WCTCE4Service::WideToWord(url, text)) {
        LaunchURL(text.c_str());
    }
    return result;
}
