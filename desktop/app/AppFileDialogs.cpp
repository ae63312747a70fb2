#include "desktop/app/AppFileDialogs.h"

#include <QFileDialog>
#include <QFileInfo>

#include "platform/base/MacErrors.h"

// The file types of the request are not asked for: Linux files carry none reliably; the
// caller's filter and the opening code judge the file.
OSErr AppFileDialogs::ChooseFile(const FileOpenRequest& request, CFSObject& chosen) {
    QFileDialog dialog;
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode((request.flags & kNavAllowMultipleFiles) != 0 ? QFileDialog::ExistingFiles
                                                                     : QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted) return userCanceledErr;
    for (const QString& path : dialog.selectedFiles()) {
        CFSObject item;
        if (item.SetPOSIXPath(path.toStdWString()) != noErr) continue;
        if (request.filter != nullptr && !request.filter(item, request.filterData)) continue;
        chosen = item;
        return noErr;
    }
    return userCanceledErr;
}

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
