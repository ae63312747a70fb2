// The program's open and save dialogs behind RunGetFileDialog and RunPutFileDialog (Qt's file
// dialog, not the desktop's own, so that it looks the same everywhere).
#pragma once

#include <QString>
#include <QStringList>

#include "common/files/FileDialogs.h"

class QFileDialog;

class AppFileDialogs : public CFileDialogs {
public:
    OSErr ChooseFile(const FileOpenRequest& request, CFSObject& chosen) override;
    // Qt's dialog asks before an existing item is replaced; replacing tells that the user agreed.
    OSErr ChooseSaveLocation(const FileSaveRequest& request, CFSObject& folder, std::wstring& name,
                             Boolean& replacing) override;

    // What the dialogs offer: the title of a save dialog for the file type, and the name
    // filters of an open dialog for the requested types (banks, exams and question files
    // unless pictures are asked for), all files last.
    static QString SaveTitle(OSType type);
    static QStringList OpenFilters(const FileOpenRequest& request);
    // The folder the dialogs start in: the one last used, else the user's documents folder.
    QString StartFolder() const;
    std::wstring GetStartFolder() const override { return StartFolder().toStdWString(); }
    void NoteFolderUsed(const std::wstring& folder) override { mLastFolder = QString::fromStdWString(folder); }
    // The name filters of a save dialog: the file's own type first (from the type, else from
    // the proposed name's extension), all files last.
    static QStringList SaveFilters(OSType type, const std::wstring& defaultName);
    // What the dialogs' Type column says of the program's files (empty for other files).
    static QString TypeName(const QString& fileName);

private:
    // Sets up the dialog as both kinds want it: its folder, and columns wide enough to read.
    void Prepare(QFileDialog& dialog, const QString& title) const;
    QString mLastFolder;
};

// Installs one AppFileDialogs for the program's lifetime.
void InstallAppFileDialogs();
