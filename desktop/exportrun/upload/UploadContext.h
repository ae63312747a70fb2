// What every operation that talks to a course server shares: the upload context (export job and
// progress dialog), the progress callback handed to the bridge, the SOAP calls and the
// reachability check, the server address check, and the course page opened after an upload.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "desktop/exportrun/bridge/BridgeStatus.h"

// The result codes the upload operations add to the bridge's.
enum UploadResult : int {
    kUploadOK = 1,
    kUploadBusinessFault = 2,
    kUploadBadServerAddress = 7,
    kUploadNoInstitution = 10,
    kUploadNoDesignerCourse = 11,
    kUploadNoTemplate = 12,
    kUploadImportNotConfirmed = 17,
    kUploadNoBuffer = 18,
    kUploadWrongTarget = 24,
};

// The upload layer's own names (the export run has a context of its own that it maps onto these).
namespace upload {

// What an upload reads of its export job: the target code as stored and the destination.
class CUploadJob {
public:
    virtual ~CUploadJob() = default;
    virtual int GetStoredTargetCode() const = 0;
    virtual std::wstring GetDestinationServer() const = 0;
    virtual std::wstring GetDestinationCourseName() const = 0;
    virtual int64_t GetDestinationCourseLcID() const = 0;
};

// The progress dialog of the export run (or of the options dialog's list refresh), as the
// uploads use it: four caption lines, a bar, and the poll that records a hit of Cancel.
class CUploadTaskDialog {
public:
    virtual ~CUploadTaskDialog() = default;
    virtual void SetLine1Text(const std::wstring& text) = 0;
    virtual void SetLine2Text(const std::wstring& text) = 0;
    virtual void SetLine3Text(const std::wstring& text) = 0;
    virtual void SetLine4Text(const std::wstring& text) = 0;
    virtual void GetLine4Text(std::wstring& text) const = 0;
    virtual int32_t GetProgress() const = 0;
    virtual void SetProgress(int32_t value) = 0;
    virtual void IncrementProgress(int32_t delta) = 0;
    virtual void SetIndeterminate(bool indeterminate) = 0;
    virtual void ShowCancelButton(bool show) = 0;
    // Handles the dialog's events; 901 when Cancel was hit now (the cancel flag stays set).
    virtual int CheckCancel() = 0;
    virtual bool IsCancelled() const = 0;
};

struct CUploadContext {
    explicit CUploadContext(CUploadJob* job) : job(job) {}
    CUploadJob* job;
    int32_t progressBase = 0;
    CUploadTaskDialog* progress = nullptr;
    // How long the logout that closes an upload may wait for the server.
    std::chrono::milliseconds logoutWait{5000};

    // The progress record every long call of an upload gets, with this context.
    bridge::BridgeProgress ProgressRecord();
};

}  // namespace upload

// 0 to go on, -128 once the user pressed Cancel. 0.0 only polls the dialog; any other value
// puts the bar at the base plus the value's share of 30 units.
int UploadProgressCallback(void* context, float progress);

// What the message of a result code adds: after a start of Java that found no usable VM (20), a
// sentence that names the folder looked in first; empty otherwise.
std::wstring UploadResultNote(int code);
std::wstring NoJavaNote(const std::string& folder);

// Checks a typed server address and takes the host (with its port) out of it: a bare host, or
// one behind "http://" or "https://" in any case, with trailing "/" allowed; any other scheme
// or a path is refused. secure tells whether "https://" was typed.
bool SplitServerURL(std::wstring& address, std::wstring& host, bool* secure = nullptr);

// The service URL of a checked address: https when it was typed, else http (as the server
// expects of a bare host).
std::wstring ServiceURLFor(const std::wstring& host, bool secure);

// The page of the course that received an upload; 24 (and the server's page) when the target is
// neither WebCT CE4 (11) nor WebCT Vista (12).
int CoursePageURL(const upload::CUploadJob& job, std::wstring& url);
// Opens it in the user's browser through the framework's URL opener; 1 or 24.
int OpenCoursePage(upload::CUploadContext& context);
