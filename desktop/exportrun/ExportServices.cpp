#include "desktop/exportrun/ExportServices.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QUrl>

#include "desktop/exportrun/CExportJob.h"
#include "platform/gui/LCommander.h"
#include "platform/gui/LControl.h"
#include "platform/gui/LWindow.h"
#include "platform/gui/UModalAlerts.h"

namespace {

QString TargetName(int code) {
    switch (code) {
    case 6: return QStringLiteral("Word processor (RTF)");
    case 8: return QStringLiteral("Web page (HTML)");
    case 9: return QStringLiteral("Self-grading web page");
    case 10: return QStringLiteral("WebCT 3");
    case 11: return QStringLiteral("WebCT CE4");
    case 12: return QStringLiteral("WebCT Vista");
    case 13: return QStringLiteral("PageOut");
    case 14: return QStringLiteral("Blackboard 5 pool");
    case 15: return QStringLiteral("Blackboard 6 pool");
    case 16: return QStringLiteral("Blackboard 6 QTI");
    case 17: return QStringLiteral("Blackboard 7 QTI");
    case 18: return QStringLiteral("YAX");
    case 19: return QStringLiteral("YAX 2.5");
    case 20: return QStringLiteral("IMS QTI 1.2");
    case 21: return QStringLiteral("ANGEL 6.2");
    case 22: return QStringLiteral("Desire2Learn");
    case 23: return QStringLiteral("Moodle");
    default: return QStringLiteral("Target %1").arg(code);
    }
}

// Stands in for the export dialogs until they are built: the target from a list, the stored
// options as they are, saved to a file.
class StandInDialogs : public CExportDialogSequence {
public:
    explicit StandInDialogs(CExportJob& job) : mJob(job) {}

    int RunFormatDialog() override {
        CExportSettingsFormat& format = mJob.settings.format;
        format.LoadCode();
        format.ValidateCode();
        QStringList names;
        for (int code : format.GetTargetList()) names << TargetName(code);
        bool ok = false;
        const QString chosen = QInputDialog::getItem(nullptr, QStringLiteral("Export"),
                                                     QStringLiteral("Export to:"), names,
                                                     format.IndexOfTarget(format.GetCode()), false, &ok);
        if (!ok) return userCanceledErr;
        format.SetCode(format.GetTargetAt(static_cast<int>(names.indexOf(chosen))));
        return format.SaveCode();
    }

    int RunOptionsDialog() override {
        mJob.settings.destination.destination = CExportSettingsDestination::kFile;
        const std::string name = TargetName(mJob.settings.format.GetCode()).toStdString();
        if (UModalAlerts::CautionAlert("Export to " + name + "?", "The target's stored options are used.", "Export",
                                       "Cancel") != 1)
            return userCanceledErr;
        mJob.settings.Save();
        return 0;
    }

private:
    CExportJob& mJob;
};

MessageT RunLayout(ResIDT layout, const std::function<void(LDialogBox&)>& setUp,
                   const std::function<bool(MessageT)>& ends, const std::function<void(LDialogBox&)>& tearDown) {
    StDialogHandler handler(layout, LCommander::GetTopCommander());
    LDialogBox* dialog = handler.GetDialog();
    if (setUp) setUp(*dialog);
    dialog->Show();
    MessageT message = msg_Nothing;
    while (!ends(message = handler.DoDialog())) {
    }
    if (tearDown) tearDown(*dialog);
    return message;
}

}  // namespace

CExportServices DefaultExportServices() {
    CExportServices services;
    services.makeDialogs = [](CExportJob& job) { return std::make_unique<StandInDialogs>(job); };
    services.runCE4Upload = [](CUploadContext&, CUpdate&, const CE4UploadRequest&) { return kUploadBridgeUnavailable; };
    services.runVistaUpload = [](CUploadContext&, CUpdate&, const CFSObject&, bool) {
        return kUploadBridgeUnavailable;
    };
    services.openCoursePage = [](CUploadContext&) { return 24; };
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
                if (auto* box = FindPaneByID_<LCheckBox>(&dialog, kDontShowAgainBox)) box->SetValue(checked ? 1 : 0);
            },
            [](MessageT m) { return m == msg_OK || m == msg_MoodleInstructions; },
            [&](LDialogBox& dialog) {
                if (auto* box = FindPaneByID_<LCheckBox>(&dialog, kDontShowAgainBox)) checked = box->GetValue() != 0;
            });
    };
    services.openHelpFile = [](const char* page) {
        // The help pages lie beside the program; without them nothing opens.
        const QDir help(QCoreApplication::applicationDirPath() + QStringLiteral("/Help Files"));
        if (!help.exists()) return;
        const QString relative = page != nullptr ? QStringLiteral("QuorvelMacUser/Content/") + QString::fromLatin1(page)
                                                 : QStringLiteral("Quorvel%20Help.htm");
        QDesktopServices::openUrl(QUrl(QUrl::fromLocalFile(help.absolutePath()).toString() + QLatin1Char('/') +
                                       relative));
    };
    services.isOptionKeyDown = [] {
        return (QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier) != 0;
    };
    return services;
}

CExportServices& ExportServices() {
    static CExportServices services = DefaultExportServices();
    return services;
}
