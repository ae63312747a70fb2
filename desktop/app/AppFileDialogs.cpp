/*
 * Drives Qt's widget-based file dialog for opening and saving. ChooseFile and ChooseSaveLocation
 * each build a QFileDialog and call Prepare, which sets the title, the starting folder from
 * mLastFolder, the detail view and a Type column that names the program's files. The filters come
 * from the requested types, or, for a save, from the save type or the proposed name's extension.
 * After an accept, both methods record the chosen folder in mLastFolder, so the next dialog opens
 * there. InstallAppFileDialogs registers a single static instance.
 */
#include "desktop/app/AppFileDialogs.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QStandardPaths>
#include <QTreeView>
#include <algorithm>
#include <utility>

#include "platform/base/MacErrors.h"

namespace {

constexpr OSType kBankType = MakeOSType("Ex6B");
constexpr OSType kExamType = MakeOSType("Ex6E");
constexpr OSType kPictureType = MakeOSType("qtif");

}  // namespace

// Any type not listed, which includes every export, gets "Export".
QString AppFileDialogs::SaveTitle(OSType type) {
    switch (type) {
        case kBankType: return QStringLiteral("New Question Bank");
        case kExamType: return QStringLiteral("Save Exam");
        case MakeOSType("RTF "): return QStringLiteral("Save as RTF");
        case MakeOSType("HTML"): return QStringLiteral("Save as Web Page");
        default: return QStringLiteral("Export");
    }
}

// The kind of file a save dialog writes, then all files. An export names no type: its
// proposed name's extension tells what it writes.
QStringList AppFileDialogs::SaveFilters(OSType type, const std::wstring& defaultName) {
    const QString all = QStringLiteral("All Files (*)");
    switch (type) {
        case kBankType: return {QStringLiteral("Question Banks (*.qb)"), all};
        case kExamType: return {QStringLiteral("Exams (*.ef)"), all};
        case MakeOSType("RTF "): return {QStringLiteral("RTF Documents (*.rtf)"), all};
        case MakeOSType("HTML"): return {QStringLiteral("Web Pages (*.html *.htm)"), all};
        default: break;
    }
    // The extension is lowercased, so "quiz.XML" matches the "xml" entry and the filter becomes
    // "XML Documents (*.xml)".
    const QString suffix = QFileInfo(QString::fromStdWString(defaultName)).suffix().toLower();
    static const std::pair<const char*, const char*> kKinds[] = {
        {"zip", "Zip Archives"}, {"xml", "XML Documents"},     {"txt", "Text Documents"}, {"html", "Web Pages"},
        {"htm", "Web Pages"},    {"rtf", "RTF Documents"},     {"csv", "CSV Documents"},  {"qti", "QTI Packages"},
        {"pdf", "PDF Documents"}, {"json", "JSON Documents"},
    };
    // With no extension, or one longer than 8 characters, only all files are offered. An extension
    // that is not in the table is named from its uppercase form, so "quiz.yax2" gives "YAX2 Files
    // (*.yax2)".
    if (suffix.isEmpty() || suffix.size() > 8) return {all};
    QString kind = suffix.toUpper() + QStringLiteral(" Files");
    for (const auto& [extension, name] : kKinds)
        if (suffix == QLatin1String(extension)) kind = QString::fromLatin1(name);
    return {kind + QStringLiteral(" (*.") + suffix + QStringLiteral(")"), all};
}

// The comparison ignores case, so "A.QB" is a Question Bank. An empty result tells TypeNames to
// fall back to the system's name.
QString AppFileDialogs::TypeName(const QString& fileName) {
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("qb")) return QStringLiteral("Question Bank");
    if (suffix == QLatin1String("ef")) return QStringLiteral("Exam");
    if (suffix == QLatin1String("qf")) return QStringLiteral("Question File");
    return {};
}

namespace {

// The Type column names the program's files; the system's names (from the file's contents or
// name) stay for the others.
class TypeNames : public QFileIconProvider {
public:
    QString type(const QFileInfo& info) const override {
        const QString name = AppFileDialogs::TypeName(info.fileName());
        return name.isEmpty() ? QFileIconProvider::type(info) : name;
    }
};

}  // namespace

// If any requested type is the picture type, the two-entry picture list is returned. ChooseFile
// relies on that count of 2 to title the dialog "Insert Picture".
QStringList AppFileDialogs::OpenFilters(const FileOpenRequest& request) {
    const QString all = QStringLiteral("All Files (*)");
    if (std::find(request.types.begin(), request.types.end(), kPictureType) != request.types.end())
        return {QStringLiteral("Pictures (*.png *.jpg *.jpeg *.bmp *.pict *.pct)"), all};
    return {QStringLiteral("Question Banks, Exams and Question Files (*.qb *.ef *.qf)"),
            QStringLiteral("Question Banks (*.qb)"), QStringLiteral("Exams (*.ef)"),
            QStringLiteral("Question Files (*.qf)"), all};
}

// A remembered folder that is no longer a directory is ignored. The fallback is the documents
// folder if it exists, else the home folder.
QString AppFileDialogs::StartFolder() const {
    if (!mLastFolder.isEmpty() && QFileInfo(mLastFolder).isDir()) return mLastFolder;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void AppFileDialogs::Prepare(QFileDialog& dialog, const QString& title) const {
    // Only the widget-based dialog uses the icon provider and holds the QTreeView that is adjusted
    // below; a native dialog would ignore both.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setWindowTitle(title);
    dialog.setDirectory(StartFolder());
    dialog.setViewMode(QFileDialog::Detail);
    // QFileDialog does not take ownership of the provider, so one provider that is never deleted
    // serves every dialog.
    static auto* typeNames = new TypeNames;  // the dialogs' model may ask it until the end
    dialog.setIconProvider(typeNames);
    dialog.resize(760, 480);
    // Names take the room that is left; size, kind and date show whole.
    if (auto* view = dialog.findChild<QTreeView*>()) {
        QHeaderView* header = view->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
}

// The file types of the request choose the filters, not the files: Linux files carry no type
// reliably; the caller's filter and the opening code judge the file.
OSErr AppFileDialogs::ChooseFile(const FileOpenRequest& request, CFSObject& chosen) {
    QFileDialog dialog;
    const QStringList filters = OpenFilters(request);
    Prepare(dialog, filters.size() == 2 ? QStringLiteral("Insert Picture") : QStringLiteral("Open"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode((request.flags & kNavAllowMultipleFiles) != 0 ? QFileDialog::ExistingFiles
                                                                     : QFileDialog::ExistingFile);
    dialog.setNameFilters(filters);
    if (dialog.exec() != QDialog::Accepted) return userCanceledErr;
    // The folder is remembered even when no selected file passes the filter below.
    mLastFolder = dialog.directory().absolutePath();
    // The first selected file that converts to a path and passes the caller's filter is chosen.
    // Even with multiple selection only that one is returned. If none qualifies, the result is
    // userCanceledErr, the same as a cancel.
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
    Prepare(dialog, SaveTitle(request.type));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(SaveFilters(request.type, request.defaultName));
    dialog.selectFile(QString::fromStdWString(request.defaultName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return userCanceledErr;
    const QFileInfo chosen(dialog.selectedFiles().first());
    CFSObject parent;
    // A failed conversion is returned as is and leaves both mLastFolder and the outputs unchanged.
    if (OSErr err = parent.SetPOSIXPath(chosen.absolutePath().toStdWString())) return err;
    mLastFolder = chosen.absolutePath();
    folder = parent;
    name = chosen.fileName().toStdWString();
    // True when the file exists at the moment of acceptance.
    replacing = chosen.exists();
    return noErr;
}

// Static, so the pointer given to SetFileDialogs stays valid; repeated calls install the same
// object.
void InstallAppFileDialogs() {
    static AppFileDialogs dialogs;
    SetFileDialogs(&dialogs);
}
