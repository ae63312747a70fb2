/*
 * Builds the default service table that the export run calls through. Each member of
 * CExportServices gets a lambda that binds the run to the real dialogs, upload routines, help
 * folder and keyboard state. ExportDialogs keeps the server lists and the dialog set alive
 * together for one command. RunLayout is the modal loop shared by the alert, upload-done and
 * Moodle notice dialogs. ExportServices holds one table, and callers may overwrite its entries one
 * by one.
 */
#include "desktop/exportrun/ExportServices.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QUrl>

#include "desktop/exportrun/CExportDialog.h"
#include "desktop/exportrun/CExportJob.h"
#include "desktop/exportrun/ExportServerLists.h"
#include "desktop/exportrun/upload/CE4Upload.h"
#include "desktop/exportrun/upload/VistaUpload.h"
#include "platform/base/SecretStore.h"
#include "platform/gui/LCommander.h"
#include "platform/gui/LControl.h"
#include "platform/gui/LWindow.h"
#include "platform/gui/UModalAlerts.h"

namespace {

// The export dialogs over the job's settings, kept for the whole command.
class ExportDialogs : public CExportDialogSequence {
public:
    // mLists is declared before mDialogs, so it is fully built before its address is handed to
    // CExportDialog. Reordering the two fields would pass a pointer to an unbuilt object.
    explicit ExportDialogs(CExportJob& job)
        : mLists(job.settings), mDialogs(job.settings, LCommander::GetTopCommander(), &mLists) {}
    int RunFormatDialog() override { return mDialogs.RunFormatDialog(); }
    int RunAssessmentDialog() override { return mDialogs.RunAssessmentDialog(); }
    int RunOptionsDialog() override { return mDialogs.RunOptionsDialog(); }

private:
    ExportServerLists mLists;
    CExportDialog mDialogs;
};

// The status from GetPOSIXPath is ignored, so the upload receives whatever path it leaves.
std::wstring PathOf(const CFSObject& item) {
    std::wstring path;
    item.GetPOSIXPath(path);
    return path;
}

// setUp fills panes before the dialog shows, and tearDown reads them back while it still exists;
// either may be empty. ends is always called, so it must be set.
MessageT RunLayout(ResIDT layout, const std::function<void(LDialogBox&)>& setUp,
                   const std::function<bool(MessageT)>& ends, const std::function<void(LDialogBox&)>& tearDown) {
    StDialogHandler handler(layout, LCommander::GetTopCommander());
    LDialogBox* dialog = handler.GetDialog();
    if (setUp) setUp(*dialog);
    dialog->Show();
    MessageT message = msg_Nothing;
    // Each message from DoDialog goes to ends until ends accepts one. msg_Nothing only seeds the
    // variable.
    while (!ends(message = handler.DoDialog())) {
    }
    if (tearDown) tearDown(*dialog);
    return message;
}

}  // namespace

CExportServices DefaultExportServices() {
    CExportServices services;
    services.makeDialogs = [](CExportJob& job) { return std::make_unique<ExportDialogs>(job); };
    services.runCE4Upload = [](upload::CUploadContext& context, upload::CUploadTaskDialog& progress, const CE4UploadRequest& r) {
        return RunCE4Upload(context, progress, PathOf(r.zip), r.targetCode, r.server, r.institutionGlcID, r.userName,
                            r.password, r.courseName, r.courseTitle);
    };
    services.runVistaUpload = [](upload::CUploadContext& context, upload::CUploadTaskDialog& progress, const VistaUploadRequest& r) {
        VistaUploadAccount account;
        account.server = r.server;
        account.institutionGlcID = r.institutionGlcID;
        account.userName = r.userName;
        account.password = r.password;
        account.courseLcID = r.courseLcID;
        // Only the copy in account holds the password. It is wiped after the upload returns,
        // whatever the result.
        const int result = RunVistaUpload(context, progress, PathOf(r.folder), r.examWindow, account);
        SecureWipe(account.password);
        return result;
    };
    services.openCoursePage = [](upload::CUploadContext& context) { return OpenCoursePage(context); };
    services.showErrorAlert = [](const std::wstring& text) {
        RunLayout(
            kExportAlertLayout,
            [&](LDialogBox& dialog) {
                if (auto* pane = FindPaneByID_<LStaticText>(&dialog, kAlertTextPane))
                    pane->SetDescriptorText(QString::fromStdWString(text));
            },
            [](MessageT m) { return m == msg_OK; }, nullptr);
    };
    services.runUploadDoneDialog = [] {
        return RunLayout(kUploadDoneLayout, nullptr, [](MessageT m) { return m == msg_OK || m == msg_OpenCourse; },
                         nullptr);
    };
    services.runMoodleNotice = [](bool& checked) {
        return RunLayout(
            kMoodleNoticeLayout,
            [&](LDialogBox& dialog) {
                // An incoming true sets the box to 1 and false sets it to 0. The tear-down reads
                // any nonzero value back as true.
                if (auto* box = FindPaneByID_<LCheckBox>(&dialog, kDontShowAgainBox)) box->SetValue(checked ? 1 : 0);
            },
            [](MessageT m) { return m == msg_OK || m == msg_MoodleInstructions; },
            [&](LDialogBox& dialog) {
                if (auto* box = FindPaneByID_<LCheckBox>(&dialog, kDontShowAgainBox)) checked = box->GetValue() != 0;
            });
    };
    services.openHelpFile = [](const char* page) {
        // The help pages lie beside the program; without them nothing opens.
        const QDir help(QCoreApplication::applicationDirPath() + QStringLiteral("/Resources/Help Files"));
        if (!help.exists()) return;
        // A named page is taken as Latin-1 under the user content folder. Null opens the start
        // page, whose name is already percent-escaped because it is appended to URL text.
        const QString relative = page != nullptr ? QStringLiteral("QuorvelMacUser/Content/") + QString::fromLatin1(page)
                                                 : QStringLiteral("Quorvel%20Help.htm");
        // Only the folder passes through fromLocalFile. The relative part is joined as plain text,
        // so a page name must already be valid in a URL.
        QDesktopServices::openUrl(QUrl(QUrl::fromLocalFile(help.absolutePath()).toString() + QLatin1Char('/') +
                                       relative));
    };
    services.isOptionKeyDown = [] {
        return (QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier) != 0;
    };
    return services;
}

CExportServices& ExportServices() {
    // The table is built once, on the first call. Assignments to its members affect every later
    // caller.
    static CExportServices services = DefaultExportServices();
    return services;
}
