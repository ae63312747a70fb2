#include "desktop/app/AppFileDialogs.h"

#include <QFileDialog>
#include <QFileInfo>

#include "platform/base/MacErrors.h"

OSErr AppFileDialogs::ChooseFile(const FileOpenRequest&, CFSObject&) { return paramErr; }

OSErr AppFileDialogs::ChooseSaveLocation(const FileSaveRequest& request, CFSObject& folder, std::wstring& name,
                                         Boolean& replacing) {
    QFileDialog dialog;
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(QString::fromStdWString(request.defaultName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return userCanceledErr;
    const QFileInfo chosen(dialog.selectedFiles().first());
    CFSObject parent;
    if (OSErr err = parent.SetPOSIXPath(chosen.absolutePath().toStdWString())) return err;
    folder = parent;
    name = chosen.fileName().toStdWString();
    replacing = chosen.exists();
    return noErr;
}

void InstallAppFileDialogs() {
    static AppFileDialogs dialogs;
    SetFileDialogs(&dialogs);
}
