/*
 * Fetches from a course server, for the options dialog, the courses where the user is designer and
 * the list of Vista institutions. Each refresh clears its outputs, runs Start (address check,
 * dialog text, connect), then chains its service calls so that each runs only while the code is
 * still kUploadOK, and the first failing code is the one returned. The dialog's CheckCancel runs
 * before each server step, and the context's progress record goes to every service call.
 * RefreshCourseList and RefreshInstitutionList only pick the refresh for the target code.
 */
#include "desktop/exportrun/upload/ServerLists.h"

#include <cstring>
#include <memory>

#include "desktop/exportrun/upload/WCTCE4Service.h"
#include "desktop/exportrun/upload/WCTVService.h"

using upload::CUploadContext;
using upload::CUploadJob;
using upload::CUploadTaskDialog;

namespace {

// Capacity of each buffer handed to a service; the matching count starts at this value and is read
// back afterwards as the number of entries to use.
constexpr int kMaxRecords = 256;

// The common start: the address checked, the dialog set up, the server connected.
template <typename ConnectFn>
int Start(CUploadContext& context, CUploadTaskDialog& progress, const std::wstring& server, const wchar_t* line1,
          std::wstring& url, ConnectFn connect) {
    // SplitServerURL fills host and secure from a copy of server, so the caller's string is not
    // touched.
    std::wstring address = server, host;
    bool secure = false;
    int code = SplitServerURL(address, host, &secure) ? kUploadOK : kUploadBadServerAddress;
    // Set before the address check, so the context points at this dialog even when a bad address
    // returns at once.
    context.progress = &progress;
    if (code == kUploadOK) {
        progress.SetLine1Text(line1);
        progress.SetLine2Text(L"Connecting to " + server + L".");
        progress.SetIndeterminate(true);
        progress.ShowCancelButton(true);
        progress.CheckCancel();
    }
    // Computed even for a bad address, from whatever host holds; connect runs only when the code
    // is still kUploadOK.
    url = ServiceURLFor(host, secure);
    if (code == kUploadOK) code = connect(url, context.ProgressRecord());
    return code;
}

// Compares two null-terminated wide strings. With ignoreCase only ASCII A to Z are folded, so
// "sdes" matches "SDES" but other letters must match exactly. It stops at the first difference or
// at the shared terminator: "SDE" against "SDES" reaches 0 against 'S' and returns false.
bool EqualsAscii(const wchar_t* text, const wchar_t* word, bool ignoreCase) {
    for (;; ++text, ++word) {
        wchar_t a = *text, b = *word;
        if (ignoreCase) {
            if (a >= L'A' && a <= L'Z') a = static_cast<wchar_t>(a - L'A' + L'a');
            if (b >= L'A' && b <= L'Z') b = static_cast<wchar_t>(b - L'A' + L'a');
        }
        if (a != b) return false;
        if (a == 0) return true;
    }
}

}  // namespace

// Any code other than 11 or 12 returns kUploadWrongTarget and leaves both lists as they were.
int RefreshCourseList(CUploadContext& context, CUploadTaskDialog& progress, int targetCode, const std::wstring& server,
                      const std::wstring& institutionGlcID, const std::wstring& userName, const std::wstring& password,
                      std::vector<int64_t>& courseIds, std::vector<std::wstring>& courseNames) {
    if (targetCode == 11) return RefreshCE4CourseList(context, progress, server, userName, password, courseIds, courseNames);
    if (targetCode == 12) {
        return RefreshVistaCourseList(context, progress, server, institutionGlcID, userName, password, courseIds,
                                      courseNames);
    }
    return kUploadWrongTarget;
}

int RefreshInstitutionList(CUploadContext& context, CUploadTaskDialog& progress, int targetCode,
                           const std::wstring& server, std::vector<std::wstring>& names,
                           std::vector<std::wstring>& glcIDs) {
    if (targetCode != 12) return kUploadWrongTarget;
    return RefreshVistaInstitutionList(context, progress, server, names, glcIDs);
}

int RefreshVistaCourseList(CUploadContext& context, CUploadTaskDialog& progress, const std::wstring& server,
                           const std::wstring& institutionGlcID, const std::wstring& userName,
                           const std::wstring& password, std::vector<int64_t>& ids, std::vector<std::wstring>& names) {
    // Cleared first, so a failure at any later step returns with empty lists.
    ids.clear();
    names.clear();
    std::wstring url;
    int code = Start(context, progress, server, L"Refreshing course list.", url, &WCTVService::Connect);
    const bridge::BridgeProgress record = context.ProgressRecord();
    WCTVSession session{};
    if (code == kUploadOK) {
        progress.SetLine3Text(L"Verifying user.");
        progress.SetLine4Text(L"");
        progress.CheckCancel();
        code = WCTVService::Login(url, institutionGlcID, userName, password, session, record);
    }
    std::vector<int64_t> lcIDs(kMaxRecords);
    int count = kMaxRecords;
    if (code == kUploadOK) {
        progress.SetLine3Text(L"Retrieving course list.");
        progress.CheckCancel();
        code = WCTVService::ListLearningContextIds(url, session, lcIDs.data(), count, record);
    }
    if (code != kUploadOK) return code;
    std::vector<WCTVRole> roles(kMaxRecords);
    // The scan stops at the first failing lookup and returns that code, keeping the courses found
    // before it.
    for (int i = 0; code == kUploadOK && i < count; ++i) {
        const int64_t id = lcIDs[static_cast<size_t>(i)];
        WCTVLearningContext course;
        code = WCTVService::GetLearningContext(url, id, course, record);
        int roleCount = kMaxRecords;
        if (code == kUploadOK) code = WCTVService::GetRoles(url, id, roles.data(), roleCount, record);
        for (int r = 0; code == kUploadOK && r < roleCount; ++r) {
            // A course is added once for each matching role: roles SDES, SINS, SDES add the same
            // course twice.
            if (EqualsAscii(roles[static_cast<size_t>(r)].roleDefinitionName, L"SDES", true)) {
                ids.push_back(id);
                names.push_back(course.name);
            }
        }
    }
    return code;
}

int RefreshCE4CourseList(CUploadContext& context, CUploadTaskDialog& progress, const std::wstring& server,
                         const std::wstring& userName, const std::wstring& password, std::vector<int64_t>& ids,
                         std::vector<std::wstring>& names) {
    ids.clear();
    names.clear();
    std::wstring url;
    int code = Start(context, progress, server, L"Refreshing course list.", url, &WCTCE4Service::Connect);
    const bridge::BridgeProgress record = context.ProgressRecord();
    // The session is zeroed with memset on every path once it is no longer needed: after a failed
    // login, and right after GetRoles whatever GetRoles returned.
    auto session = std::make_unique<WCTCE4Session>();
    if (code == kUploadOK) {
        progress.SetLine3Text(L"Verifying user.");
        progress.SetLine4Text(L"");
        progress.CheckCancel();
        code = WCTCE4Service::Login(url, userName, password, 0, *session, record);
    }
    if (code != kUploadOK) {
        std::memset(session.get(), 0, sizeof *session);
        return code;
    }
    std::vector<WCTCE4Role> roles(kMaxRecords);
    int count = kMaxRecords;
    progress.SetLine3Text(L"Retrieving course list.");
    progress.CheckCancel();
    code = WCTCE4Service::GetRoles(url, *session, userName, roles.data(), count, record);
    std::memset(session.get(), 0, sizeof *session);
    if (code != kUploadOK) return code;
    // A record without a label (its entry stays empty) is passed over; the scan goes on.
    for (int i = 0; i < count; ++i) {
        const WCTCE4Role& role = roles[static_cast<size_t>(i)];
        if (EqualsAscii(role.roleLabel, L"DESIGNER", false)) {
            // CE4 entries all get the id 0; only courseId names the course.
            ids.push_back(0);
            names.push_back(role.courseId);
        }
    }
    // A successful call that yields no designer course is still reported as an error code.
    return names.empty() ? kUploadNoDesignerCourse : kUploadOK;
}

int RefreshVistaInstitutionList(CUploadContext& context, CUploadTaskDialog& progress, const std::wstring& server,
                                std::vector<std::wstring>& names, std::vector<std::wstring>& glcIDs) {
    names.clear();
    glcIDs.clear();
    std::wstring url;
    int code = Start(context, progress, server, L"Refreshing institution list.", url, &WCTVService::Connect);
    // The institution list needs no login, so the list is requested right after connecting.
    if (code != kUploadOK) return code;
    std::vector<WCTVLearningContext> records(kMaxRecords);
    int count = kMaxRecords;
    progress.SetLine3Text(L"");
    progress.SetLine4Text(L"");
    progress.CheckCancel();
    code = WCTVService::ListInstitutions(url, records.data(), count, context.ProgressRecord());
    if (code != kUploadOK) return code;
    for (int i = 0; i < count; ++i) {
        names.push_back(records[static_cast<size_t>(i)].name);
        glcIDs.push_back(records[static_cast<size_t>(i)].glcID);
    }
    // An empty list after a successful call is reported as kUploadNoInstitution.
    return names.empty() ? kUploadNoInstitution : kUploadOK;
}
