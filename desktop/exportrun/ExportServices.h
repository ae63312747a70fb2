// The services the export run calls that other parts of the program provide: the dialog
// sequence, the two uploads and the course page, the run's own dialogs (error alert, upload
// done, Moodle notice), the help pages and the Option key. Each has a working default here;
// the dialogs and uploads, when built, install theirs, and tests replace any of them.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/files/CFSObject.h"
#include "desktop/exportrun/upload/UploadContext.h"
#include "platform/gui/FrameworkTypes.h"

class CExportJob;

// The three dialogs of one Export command, built when the command starts and kept until it ends.
class CExportDialogSequence {
public:
    virtual ~CExportDialogSequence() = default;
    // 0 when a target was chosen and stored in the job's settings; -128 when cancelled.
    virtual int RunFormatDialog() = 0;
    virtual int RunAssessmentDialog() { return 0; }
    // 0 on OK (the settings validated and saved), -128 on Cancel.
    virtual int RunOptionsDialog() = 0;
};

// The server account of an upload. The password is plain here: it is handed on, never kept.
struct UploadAccount {
    std::wstring server;
    std::wstring institutionGlcID;
    std::wstring userName;
    std::wstring password;
    std::wstring courseName;
    int64_t courseLcID = 0;
};

// The WebCT CE4 upload's arguments.
struct CE4UploadRequest : UploadAccount {
    CFSObject zip;
    int targetCode = 0;
    std::wstring courseTitle;
};

// The WebCT Vista upload's arguments: the package's "X-WEBCT-VISTA-V0" folder.
struct VistaUploadRequest : UploadAccount {
    CFSObject folder;
    bool examWindow = false;
};

// Upload results: 1 success, else the code whose text string list 17101 holds.
struct CExportServices {
    std::function<std::unique_ptr<CExportDialogSequence>(CExportJob&)> makeDialogs;
    std::function<int(upload::CUploadContext&, upload::CUploadTaskDialog&, const CE4UploadRequest&)> runCE4Upload;
    std::function<int(upload::CUploadContext&, upload::CUploadTaskDialog&, const VistaUploadRequest&)> runVistaUpload;
    std::function<int(upload::CUploadContext&)> openCoursePage;
    // Layout 2301: the text in pane 'what', until OK.
    std::function<void(const std::wstring& text)> showErrorAlert;
    // Layout 2300 until OK (900) or 'open'; returns that message.
    std::function<MessageT()> runUploadDoneDialog;
    // Layout 2303 with the check box 'dncb' set to checked, until OK or 'inst'; returns that
    // message and leaves the box's value in checked.
    std::function<MessageT(bool& checked)> runMoodleNotice;
    // A page of the help folder beside the program; null for the help's start page.
    std::function<void(const char* page)> openHelpFile;
    // The Option key: Alt here.
    std::function<bool()> isOptionKeyDown;
};

CExportServices& ExportServices();
// The built-in services: the export dialogs, the uploads, the run's own dialogs.
CExportServices DefaultExportServices();

// Four-character messages and panes of the run's dialogs.
constexpr MessageT msg_OpenCourse = MakeOSType("open");
constexpr MessageT msg_MoodleInstructions = MakeOSType("inst");
constexpr PaneIDT kAlertTextPane = MakeOSType("what");
constexpr PaneIDT kDontShowAgainBox = MakeOSType("dncb");
constexpr ResIDT kUploadDoneLayout = 2300;
constexpr ResIDT kExportAlertLayout = 2301;
constexpr ResIDT kMoodleNoticeLayout = 2303;
constexpr ResIDT kUploadMessages = 17101;
// The item of kUploadMessages for an upload that gave no result (0), or a code it has no text for.
constexpr SInt16 kUploadMessageNoResult = 25;
