#include "desktop/exportrun/CExportJob.h"

#include <unistd.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <set>

#include "common/core/CParamList.h"
#include "common/core/q_exception.h"
#include "common/core/q_errlog.h"
#include "common/core/q_filenames.h"
#include "common/core/q_path.h"
#include "common/core/q_string.h"
#include "common/export/PageFolders.h"
#include "common/export/export_options.h"
#include "common/export/package/ContentPackage.h"
#include "common/export/targets/RunConversion.h"
#include "common/files/DocumentGuard.h"
#include "common/files/FileCopy.h"
#include "common/files/FileDialogs.h"
#include "common/files/FileNameCodec.h"
#include "common/model/qf6_File.h"
#include "desktop/exportrun/CExportSource.h"
#include "desktop/exportrun/CUpdate.h"
#include "desktop/exportrun/ExportServices.h"
#include "desktop/exportrun/ExportStaging.h"
#include "desktop/exportrun/ExportUploadAdapters.h"
#include "platform/base/FileErrorText.h"
#include "platform/base/MacErrors.h"
#include "platform/base/SecretStore.h"
#include "platform/base/WholeFile.h"
#include "platform/gui/LMenuBar.h"
#include "platform/gui/UPreferenceStore.h"

namespace {

constexpr wchar_t kPreparingPrefix[] = L"An error occurred while preparing to export: ";
constexpr wchar_t kConvertingPrefix[] = L"An error occurred while converting the content: ";
constexpr wchar_t kPackagingPrefix[] = L"An error occurred while packaging the content: ";
constexpr wchar_t kUploadingPrefix[] = L"An error occurred while uploading the content: ";
constexpr wchar_t kSavingPrefix[] = L"An error occurred while saving the content: ";
constexpr char kMoodleHelpPage[] = "Using%20Quorvel%20Exports%20with%20Moodle.htm";
constexpr int32_t kUnitsPerStep = 5;
constexpr int32_t kUnitsPerUpload = 45;
constexpr OSType kExportCreator = MakeOSType("Zar6");

// The item named by the path, with everything in it; 0 when there is nothing to delete.
OSErr DeleteItem(const CFSObject& item) {
    FSRef ref;
    if (!item.Exists() || item.GetFSRef(ref) != noErr) return noErr;
    return DeleteObjectAndContents(&ref);
}

// Makes the folder with every missing folder above it; `made` gets those it made, top first.
OSErr MakeFolders(const CFSObject& folder, std::vector<CFSObject>& made) {
    std::vector<CFSObject> missing;
    for (CFSObject at = folder; at.IsValid() && !at.Exists();) {
        missing.insert(missing.begin(), at);
        CFSObject parent;
        if (at.GetParent(parent) != noErr) break;
        at = parent;
    }
    for (const CFSObject& item : missing) {
        if (OSErr err = item.CreateFolder(); err != noErr) return err;
        made.push_back(item);
    }
    return noErr;
}

// The folders a run made for its output go again when nothing came of it, each only if empty.
void RemoveMadeFolders(const std::vector<CFSObject>& made) {
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
        std::wstring path;
        std::string native;
        if (it->GetPOSIXPath(path) == noErr && WideToUTF8(path, native) == noErr) rmdir(native.c_str());
    }
}

std::string NativePath(const CFSObject& item) {
    std::wstring path;
    std::string native;
    return item.GetPOSIXPath(path) == noErr && WideToUTF8(path, native) == noErr ? native : std::string();
}

CFSObject Child(const CFSObject& folder, const std::wstring& name) {
    CFSObject child;
    child.SetRelative(folder, name);
    return child;
}

// A converter or a manifest writer that throws ends its stage with an error, never the program.
template <typename Step>
bool Guarded(std::string& error, const char* unexpected, Step step) {
    try {
        return step();
    } catch (const q_lib2::q_io_cannotwrite& e) {
        // A full disk, a quota or a file-size limit met while a file of the export was written.
        error = q_lib2::narrow(EndWithFileErrorCause(L"A file of the export could not be written", e.error()));
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = unexpected;
    }
    return false;
}

// What the alert says of a save that failed: the item, and why where the teacher can act on it.
std::wstring SaveFailure(const std::wstring& name, int err) {
    std::wstring text = name.empty() ? std::wstring(L"Could not save the export") : L"Could not save file " + name;
    if (err == dupFNErr)
        text += L": an item of that name is there, and it was not chosen to be replaced.";
    else if (const std::wstring cause = FileErrorCause(ErrnoFromOSErr(err)); !cause.empty())
        text += L": " + cause + L".";
    return text;
}

// The file's path as compared with the other outputs of a run: without case or composition,
// as the file systems and the course servers the exports land on compare names.
std::wstring OutputKey(const CFSObject& file) {
    std::wstring path;
    file.GetPOSIXPath(path);
    return path.empty() ? path : FileNameKey(path);
}

// The name with the number n > 1 appended, its identifier still ending in the number where the
// target cuts identifiers to a length.
std::wstring NumberedName(const qrv_conv::ExportFacts& facts, const std::wstring& name, int n) {
    if (n == 1) return name;
    const std::wstring number = std::to_wstring(n);
    auto keepsNumber = [&](const std::wstring& candidate) {
        const std::wstring id = qrv_conv::ExportIdentifier(facts, candidate);
        return id.size() > number.size() && id.compare(id.size() - number.size(), number.size(), number) == 0;
    };
    if (keepsNumber(name + L" " + number)) return name + L" " + number;
    std::wstring id = qrv_conv::ExportIdentifier(facts, name);
    while (!id.empty() && !keepsNumber(id + L"_" + number)) id.pop_back();
    return id + L"_" + number;
}

// The groups of chapter indexes a run converts, one output location each.
std::vector<std::vector<int>> FileGroups(int sourceKind, int chapterIndex, int chapters) {
    std::vector<std::vector<int>> groups;
    switch (sourceKind) {
    case CExportSettingsSource::kExam: groups = {{0}}; break;
    case CExportSettingsSource::kOneChapter: groups = {{chapterIndex}}; break;
    case CExportSettingsSource::kEachChapter:
        for (int i = 0; i < chapters; ++i) groups.push_back({i});
        break;
    default:
        groups.emplace_back();
        for (int i = 0; i < chapters; ++i) groups.back().push_back(i);
        break;
    }
    return groups;
}

// What a failed placing left in the place: as it was, or which items are new and where the
// earlier ones are.
std::wstring PutBackText(const ExportStaging& staging) {
    auto quoted = [](const std::vector<std::wstring>& paths) {
        std::wstring text;
        for (const std::wstring& path : paths) text += (text.empty() ? L"\"" : L", \"") + path + L"\"";
        return text;
    };
    if (staging.LeftNew().empty() && staging.KeptBack().empty())
        return staging.ReplacedEarlier() ? L"Every earlier file is as it was, and no new file is left."
                                         : L"No new file is left.";
    std::wstring text = L"Putting the earlier export back failed too";
    if (!staging.LeftNew().empty())
        text += L": " + quoted(staging.LeftNew()) + (staging.LeftNew().size() == 1 ? L" holds" : L" hold") +
                L" the new export";
    if (!staging.KeptBack().empty())
        text += (staging.LeftNew().empty() ? L": " : L"; ") + std::wstring(L"the earlier export is in ") +
                quoted(staging.KeptBack());
    return text + L".";
}

std::wstring UploadMessage(int result) {
    QString text;
    if (result >= 1 && result < kUploadMessageNoResult) text = UStrings::GetIndexedString(kUploadMessages, SInt16(result));
    if (text.isEmpty()) text = UStrings::GetIndexedString(kUploadMessages, kUploadMessageNoResult);
    return text.toStdWString() + UploadResultNote(result);
}

}  // namespace

// The state of one export run.
struct CExportJob::RunState {
    qrv_conv::ExportFacts facts;
    std::unique_ptr<CUpdate> update;
    CFSObject outputFile, outputFolder, workFolder;
    // The private folder of an upload's output, removed at the end of the run.
    CFSObject uploadFolder;
    // What is written there is never flushed.
    std::unique_ptr<WholeFileTemporaryFolder> uploadTemporaries;
    // Outputs saved to disk are written here and put in place when the run has finished them.
    ExportStaging staging;
    // The item the user chose to replace in the save dialog (unset when none), and its folder.
    CFSObject replaced, destination;
    // The name chosen there when nothing was to be replaced: what comes under it meanwhile stays.
    std::wstring unchosen;
    // The folders made for the output, which go again when the run fails.
    std::vector<CFSObject> madeFolders;
    // Told after a run that succeeded.
    std::wstring notice;
    std::wstring title, baseName, detail, alert;
    std::vector<std::vector<int>> groups;
    // The outputs written so far (OutputKey), so that no chapter's output replaces another's.
    std::set<std::wstring> outputs;
    bool examWindow = false;
    bool package = false;

    int Code() const { return facts.targetCode; }
    CExportTaskDialog* Dialog() const { return update ? update->taskDialog.get() : nullptr; }
    void Poll() const {
        if (auto* dialog = Dialog()) dialog->CheckCancel();
    }
    void Advance() const {
        if (auto* dialog = Dialog()) dialog->IncrementProgress(kUnitsPerStep);
        Poll();
    }
    // Composes the alert of a failed stage from the stage's error text; returns the status.
    int Fail(const wchar_t* prefix, const std::string& error, int status) { return Fail(prefix, q_lib2::widen(error), status); }
    int Fail(const wchar_t* prefix, const std::wstring& error, int status) {
        detail = error;
        alert = prefix + detail;
        return status;
    }
    void Lines(const std::wstring& line3, const std::wstring& line4) const {
        if (auto* dialog = Dialog()) {
            dialog->SetLine3Text(line3);
            dialog->SetLine4Text(line4);
        }
        Poll();
    }
};

CExportJob::CExportJob(CExportSource& window_) : settings(window_), window(window_) {}

CExportJob::~CExportJob() = default;

int CExportJob::GetTargetCode() const { return settings.format.GetTargetCode(settings.destination.destination); }

qrv_conv::ExportFacts CExportJob::MakeFacts() const {
    qrv_conv::ExportFacts facts;
    facts.targetCode = GetTargetCode();
    facts.destination = settings.destination.destination;
    facts.htmlStyle = settings.destination.htmlStyle;
    facts.resourceUrl = settings.destination.resourceURL;
    facts.windowKind = window.GetWindowKind();
    facts.sourceKind = settings.source.sourceChoice;
    facts.singleResourceFolder = settings.source.useSingleResourceFolder;
    facts.bankFileName = window.GetBankFileName();
    facts.bankDescription = window.GetBankDescription();
    facts.chapters = window.GetBankChapters();
    const int count = window.GetFileCount();
    for (int i = 0; i < count; ++i) facts.fileTitles.push_back(window.GetFileTitle(i));
    CParamList options;
    settings.destination.GetConverterOptions(options);
    facts.settingsOptions = options.Pairs();
    return facts;
}

int CExportJob::SynchronizeFields() {
    std::vector<q6::qf6_File*> files;
    const int count = window.GetFileCount();
    for (int i = 0; i < count; ++i)
        if (CountedPtr<q6::qf6_File> entry = window.GetFileEntry(i); entry.get() != nullptr) files.push_back(entry.get());
    window.SynchronizeUserFields(files);
    return 0;
}

int CExportJob::Run() {
    CExportServices& services = ExportServices();
    std::unique_ptr<CExportDialogSequence> dialogs = services.makeDialogs ? services.makeDialogs(*this) : nullptr;
    if (dialogs == nullptr) return memFullErr;
    if (int err = SynchronizeFields()) return err;
    if (int err = dialogs->RunFormatDialog()) return err;

    const int code = GetTargetCode();
    if (code == qrv_conv::kTargetRTF || code == qrv_conv::kTargetDHTML) {
        CountedPtr<q6::qf6_File> entry = window.GetFileEntry(-1);
        if (entry.get() == nullptr) return 0;
        const std::wstring title = window.GetFileTitle(-1);
        std::wstring why;
        const OSErr err = code == qrv_conv::kTargetRTF ? window.ExportFileAsRTF(*entry, title, why)
                                                       : window.ExportFileAsDHTML(entry, title, why);
        // These saves show nothing of their own: a failure is said here, a cancel is not.
        if (err != noErr && err != userCanceledErr && services.showErrorAlert)
            services.showErrorAlert(kSavingPrefix + (why.empty() ? L"Could not save the file." : why));
        return err;
    }

    if (int err = settings.Load()) return err;
    if (int err = settings.Prepare()) return err;
    if (int err = settings.Validate()) return err;
    if (settings.UsesAssessmentSettings())
        if (int err = dialogs->RunAssessmentDialog()) return err;
    for (;;) {
        if (dialogs->RunOptionsDialog() != 0) return 0;
        if (Export() == 0) return 0;
    }
}

bool CExportJob::Package(const CFSObject& zipFile, const CFSObject& packageFolder, const std::wstring& title,
                         std::string& error) {
    if (mFacts != nullptr) return qrv_conv::PackageContent(*mFacts, zipFile, packageFolder, title, error);
    return qrv_conv::PackageContent(MakeFacts(), zipFile, packageFolder, title, error);
}

int CExportJob::Export() {
    RunState run;
    run.facts = MakeFacts();
    mFacts = &run.facts;
    params = &run.facts.params;
    run.examWindow = window.GetWindowKind() == 1;
    run.package = qrv_conv::IsPackageTarget(run.Code());
    const int code = run.Code();
    const int sourceKind = settings.source.sourceChoice;
    const int chapterIndex = settings.source.chapterIndex;
    const int destination = settings.destination.destination;
    int status = 0;

    // Names.
    if (sourceKind == CExportSettingsSource::kExam || sourceKind == CExportSettingsSource::kOneChapter) {
        const int index = sourceKind == CExportSettingsSource::kExam ? 0 : chapterIndex;
        run.title = window.GetFileTitle(index);
        run.baseName = qrv_conv::GetChapterExportName(run.facts, index + 1);
    } else {
        run.title = window.GetBankDescription();
        run.baseName = qrv_conv::GetBankExportName(run.facts);
    }

    // Every chapter in one export writes each chapter over the one before unless a package holds
    // them as files of their own.
    if (sourceKind == CExportSettingsSource::kAllChapters && (!run.package || code == qrv_conv::kTargetWebCTVista)) {
        run.detail = L"Every chapter in one export needs a package target.";
        status = paramErr;
    }

    // Every chapter to convert needs its question file; without one nothing is written.
    run.groups = FileGroups(sourceKind, chapterIndex, static_cast<int>(run.facts.chapters.size()));
    if (status == 0) {
        const std::wstring missing = MissingQuestionFile(run);
        if (!missing.empty()) {
            run.detail = missing;
            status = paramErr;
        }
    }

    // Output location.
    if (status == 0 && destination == CExportSettingsDestination::kUpload) {
        // A folder of our own in the private temporary folder: nobody can place or read the
        // package there.
        const q_lib2::q_path folder = qrv_conv::CreateWorkFolder(&run.detail);
        if (folder.is_empty()) {
            status = ioErr;
        } else {
            run.uploadFolder = folder.fs_object();
            run.uploadTemporaries = std::make_unique<WholeFileTemporaryFolder>(NativePath(run.uploadFolder));
            run.outputFolder = folder.fs_object();
            run.outputFolder.GetName(run.baseName);
            run.outputFile = Child(run.outputFolder, run.baseName);
            run.workFolder = run.outputFile;
        }
    } else if (status == 0) {
        std::wstring defaultName;
        if (sourceKind == CExportSettingsSource::kEachChapter) {
            defaultName = run.baseName;
        } else if (run.package) {
            defaultName = run.baseName + L".zip";
        } else {
            // Only the name counts: any existing folder serves (not the private temporary
            // folder, which may be refused).
            CFSObject anyFolder;
            anyFolder.SetSpecialFolder(kOnSystemDisk, kRootFolderType);
            qrv_conv::GetExportFileName(run.facts, anyFolder, run.baseName).GetName(defaultName);
        }
        CFSObject chosen;
        Boolean replacing = false;
        status = RunPutFileDialog(defaultName, kExportCreator, MakeOSType("????"), chosen, replacing);
        if (status != 0 && status != userCanceledErr) run.detail = PutFileDialogFailure(OSErr(status));
        // The item being replaced stays until the new output is complete: the run writes beside it.
        CFSObject destination;
        std::wstring chosenName;
        if (status == 0 && replacing && CheckDestination(NativePath(chosen), &run.detail) != noErr) {
            // One file has one writer: nothing a window or another copy holds is replaced.
            status = kItemOpenInWindow;
        } else if (status == 0) {
            chosen.GetName(chosenName);
            status = chosen.GetParent(destination);
            // The folder given is made when it is not there yet, as every save does.
            if (status == 0) status = MakeFolders(destination, run.madeFolders);
            if (status == 0) {
                // Recovery may look at every item an unfinished run left: what is held is
                // gathered once for all of them.
                CHeldDocuments held;
                status = run.staging.Begin(destination, ExportStaging::HeldItems(held));
            }
            run.destination = destination;
            if (status != 0) run.detail = SaveFailure(chosenName, status);
        }
        if (status == 0) {
            if (replacing)
                run.replaced = chosen;
            else
                run.unchosen = chosenName;
            run.outputFolder = run.staging.Folder();
            chosen.GetNameWithoutExtension(run.baseName);
            run.workFolder = Child(run.outputFolder, chosenName);
        }
    }
    if (status == 0 && sourceKind == CExportSettingsSource::kEachChapter) {
        status = DeleteItem(run.workFolder);
        if (status == 0) status = run.workFolder.CreateFolder();
        if (status == 0) {
            run.outputFolder = run.workFolder;
            run.baseName.clear();
        }
    }

    if (status == 0) {
        run.update = std::make_unique<CUpdate>();
        if (run.update->taskDialog == nullptr) {
            run.detail = L"Could not create progress bar. Memory may be getting full.";
            status = memFullErr;
        }
    }

    if (status != 0) {
        run.alert = kPreparingPrefix + run.detail;
    } else {
        status = ExportGroups(run);
        if (status == 0 && run.staging.Active()) status = PlaceOutputs(run);
    }
    run.staging.Discard();
    // Earlier exports an unfinished export had moved aside, and that could not go back under
    // their names, are said to be where they are now, whatever came of this run.
    for (const std::wstring& path : run.staging.Kept()) {
        std::wstring& text = status == 0 || status == userCanceledErr ? run.notice : run.alert;
        if (!text.empty()) text += L" ";
        text += L"An earlier export that was moved aside could not go back under its name: it is in \"" + path + L"\".";
    }
    if (status != 0) RemoveMadeFolders(run.madeFolders);
    EndRun(run, status);
    return status;
}

int CExportJob::PlaceOutputs(RunState& run) {
    // A Cancel pressed while the last steps ran still counts: nothing replaces what was there.
    if (const CExportTaskDialog* dialog = run.Dialog(); dialog != nullptr && dialog->IsCancelled())
        return userCanceledErr;
    std::wstring name;
    CHeldDocuments held;
    const OSErr err = run.staging.Place(run.replaced, ExportStaging::HeldItems(held), name, run.unchosen);
    if (err == noErr) {
        // The new output is in place; what could not be removed of the earlier one is named.
        if (!run.staging.Leftover().empty())
            run.notice = L"The export was saved, but the earlier export it replaces could not be removed whole: "
                         L"what is left of it is in \"" + run.staging.Leftover() + L"\".";
        return 0;
    }
    run.detail = SaveFailure(name, err);
    if (err == kItemOpenInWindow) CheckDestination(NativePath(Child(run.destination, name)), &run.detail);
    if (!run.detail.empty() && run.detail.back() != L'.') run.detail += L'.';
    run.detail += L" " + PutBackText(run.staging);
    run.alert = kSavingPrefix + run.detail;
    return err;
}

std::wstring CExportJob::MissingQuestionFile(const RunState& run) const {
    if (run.groups.empty() || run.groups.front().empty()) return L"There is no question file to export.";
    for (const auto& group : run.groups)
        for (const int i : group) {
            if (window.GetFileEntry(i).get() != nullptr) continue;
            const size_t chapter = static_cast<size_t>(i);
            const std::wstring name = chapter < run.facts.chapters.size() ? run.facts.chapters[chapter].title : L"";
            return name.empty() ? L"There is no question file to export."
                                : L"The question file of \"" + name + L"\" is not open.";
        }
    return L"";
}

std::wstring CExportJob::UniqueOutputName(RunState& run, const CFSObject& groupFolder, const std::wstring& name,
                                          bool zipEach) {
    for (int n = 1;; ++n) {
        const std::wstring candidate = NumberedName(run.facts, name, n);
        std::vector<std::wstring> keys{OutputKey(qrv_conv::GetExportFileName(run.facts, groupFolder, candidate))};
        if (zipEach) keys.push_back(OutputKey(Child(run.outputFolder, candidate + L".zip")));
        // An output without a path (no file for the target) clashes with nothing.
        if (std::none_of(keys.begin(), keys.end(),
                         [&](const std::wstring& key) { return !key.empty() && run.outputs.count(key) != 0; })) {
            run.outputs.insert(keys.begin(), keys.end());
            return candidate;
        }
    }
}

int CExportJob::ExportGroups(RunState& run) {
    const int code = run.Code();
    const int sourceKind = settings.source.sourceChoice;
    const bool upload = settings.destination.destination == CExportSettingsDestination::kUpload;
    CExportTaskDialog& dialog = *run.Dialog();

    int32_t total = 0;
    for (const auto& group : run.groups) {
        total += kUnitsPerStep * static_cast<int32_t>(group.size());
        if (run.package) total += kUnitsPerStep + (upload ? kUnitsPerUpload : 0);
    }
    dialog.SetLine1Text(upload ? L"Uploading:" : L"Exporting:");
    dialog.ShowCancelButton(true);
    dialog.SetProgressMax(total);

    int status = 0;
    // The pages of the run choose their picture folders against the pages beside them, each
    // folder's read once: the run's, or a package's work folder, which goes with its group.
    qrv_conv::PageFolderIndex runPages;
    for (const auto& group : run.groups) {
        if (status != 0) break;
        dialog.SetLine2Text(L"");
        run.Poll();

        qrv_conv::PageFolderIndex groupPages;
        qrv_conv::PageFolderIndex& pages = run.package ? groupPages : runPages;
        CFSObject groupFolder = run.outputFolder;
        // A package's folder is zipped and deleted: nothing written there is flushed.
        std::optional<WholeFileTemporaryFolder> packageTemporaries;
        if (run.package) {
            std::wstring why;
            const q_lib2::q_path folder = qrv_conv::CreateWorkFolder(&why);
            if (folder.is_empty()) return run.Fail(kPackagingPrefix, why, kPackageFailed);
            groupFolder = folder.fs_object();
            packageTemporaries.emplace(NativePath(groupFolder));
        }
        std::wstring bankTag;
        if (sourceKind == CExportSettingsSource::kAllChapters && settings.source.useSingleResourceFolder)
            bankTag = qrv_conv::MakeUniqueExportId(run.facts, 1);

        for (const int i : group) {
            if (status != 0) break;
            const bool eachChapter = sourceKind == CExportSettingsSource::kEachChapter;
            if (eachChapter) run.baseName = qrv_conv::GetChapterExportName(run.facts, i + 1);
            std::wstring packageName = qrv_conv::GetPackageFileName(run.facts, i + 1);
            const bool byBaseName = eachChapter || !run.package || code == qrv_conv::kTargetWebCTVista;
            // Chapters whose names come out alike are told apart by a number; their pictures
            // follow the output's name.
            std::wstring& named = byBaseName ? run.baseName : packageName;
            named = UniqueOutputName(run, groupFolder, named, run.package && eachChapter);
            if (eachChapter && !run.package) packageName = run.baseName;
            // The WebCT 4 manifest lists only question files named "qhn...": a chapter exported on
            // its own keeps that name inside its package, which alone bears the chapter's name.
            const bool outputByBaseName = byBaseName && code != qrv_conv::kTargetWebCT4;
            run.outputFile =
                qrv_conv::GetExportFileName(run.facts, groupFolder, outputByBaseName ? run.baseName : packageName);
            std::wstring outputName;
            run.outputFile.GetNameWithoutExtension(outputName);
            const std::wstring fileTitle = window.GetFileTitle(i);
            run.facts.params.SetValue(q_lib2::narrow(outputName), fileTitle);
            run.Lines(L"Converting:", fileTitle);

            q_lib2::q_errlog log;
            const std::string format = qrv_conv::GetExportFormatName(run.facts);
            // The pictures follow the name the output file has: a chapter exported on its own names
            // its file, and so its picture folder, after the chapter.
            std::wstring options = qrv_conv::BuildConversionOptions(
                run.facts, code == qrv_conv::kTargetWebCTVista || eachChapter ? outputName : packageName, groupFolder,
                i, bankTag);
            // A page staged on its own names its picture folder against the pages where it is to
            // be placed; each chapter on its own replaces its whole folder there.
            if (!eachChapter && !run.package && run.staging.Active()) {
                CParamList place;
                std::wstring path;
                run.destination.GetPOSIXPath(path);
                place.SetValue(qrv_conv::kOptDestDir, path);
                options += (options.empty() ? L"" : L"&") + place.MakeQueryString();
            }
            std::string error;
            bool converted = false;
            const CountedPtr<q6::qf6_File> entry = window.GetFileEntry(i);
            if (entry.get() == nullptr) {
                error = "The question file of \"" + q_lib2::narrow(fileTitle) + "\" is not open.";
            } else {
                converted = Guarded(error, "The converter stopped with an unexpected error.", [&] {
                    return qrv_conv::RunConversion(entry, run.update.get(), run.outputFile, format, options, error,
                                                   &log, &pages);
                });
            }
            if (!converted)
                status = run.Fail(kConvertingPrefix, error, dialog.IsCancelled() ? int(userCanceledErr) : int(kConvertFailed));
            run.Advance();
        }

        if (status == 0 && run.package) {
            run.Lines(L"Packaging:", run.title);
            run.outputFile = Child(run.outputFolder, run.baseName + L".zip");
            std::string error;
            if (!Guarded(error, "The package could not be completed.",
                         [&] { return Package(run.outputFile, groupFolder, run.title, error); }))
                status = run.Fail(kPackagingPrefix, error, kPackageFailed);
            run.Advance();
        }

        if (status == 0 && run.package && upload) status = Upload(run, groupFolder);
        // The work folder goes on every ending: a failed or cancelled run leaves no chapters behind.
        if (run.package) DeleteItem(groupFolder);
    }
    return status;
}

namespace {

void FillAccount(const CExportSettingsDestination& destination, UploadAccount& account) {
    account.server = destination.server;
    account.institutionGlcID = destination.institutionGlcID;
    account.userName = destination.userName;
    UnmaskPassword(account.password, destination.password);
    account.courseName = destination.courseName;
    account.courseLcID = destination.courseLcID;
}

}  // namespace

int CExportJob::Upload(RunState& run, const CFSObject& groupFolder) {
    CExportServices& services = ExportServices();
    ExportUploadJob uploadJob(settings);
    upload::CUploadContext context(&uploadJob);
    ExportUploadDialog dialog(*run.Dialog());
    context.progress = &dialog;
    const int code = run.Code();
    int result = 0;
    if (code == qrv_conv::kTargetWebCTVista) {
        VistaUploadRequest request;
        FillAccount(settings.destination, request);
        qrv_conv::GetExportFileName(run.facts, groupFolder, run.baseName).GetParent(request.folder);
        request.examWindow = run.examWindow;
        if (services.runVistaUpload) result = services.runVistaUpload(context, dialog, request);
        SecureWipe(request.password);
    } else {
        CE4UploadRequest request;
        FillAccount(settings.destination, request);
        request.zip = Child(run.outputFolder, run.baseName + L".zip");
        request.targetCode = code;
        const bool keepCase = code == qrv_conv::kTargetWebCT4 || code == qrv_conv::kTargetWebCTVista;
        request.courseTitle = MakeIdentifierName(run.title, !keepCase, !keepCase,
                                                 code == qrv_conv::kTargetYAX || code == qrv_conv::kTargetYAX25);
        if (services.runCE4Upload) result = services.runCE4Upload(context, dialog, request);
        SecureWipe(request.password);
    }
    if (result == 1) return 0;
    run.detail = UploadMessage(result);
    run.alert = kUploadingPrefix + run.detail;
    return kUploadFailed;
}

void CExportJob::EndRun(RunState& run, int status) {
    CExportServices& services = ExportServices();
    if (CExportTaskDialog* dialog = run.Dialog()) {
        dialog->SetProgress(dialog->GetProgressMax());
        dialog->CheckCancel();
    }
    run.update.reset();
    if (run.uploadFolder.IsValid()) DeleteItem(run.uploadFolder);

    if ((status == 0 || status == userCanceledErr) && !run.notice.empty() && services.showErrorAlert)
        services.showErrorAlert(run.notice);
    if (status == 0) {
        if (settings.destination.destination == CExportSettingsDestination::kUpload) {
            ExportUploadJob uploadJob(settings);
            upload::CUploadContext context(&uploadJob);
            const MessageT message = services.runUploadDoneDialog ? services.runUploadDoneDialog() : msg_OK;
            if (message == msg_OpenCourse && services.openCoursePage) services.openCoursePage(context);
        } else if (run.Code() == qrv_conv::kTargetMoodle) {
            UPreferenceStore& store = UPreferenceStore::Current();
            const std::optional<PrefValue> stored = store.CopyValue(kMoodleNoticePreference);
            const bool* value = stored ? stored->AsBool() : nullptr;
            bool checked = false;
            bool show = true;
            if (value != nullptr && !*value) {
                show = services.isOptionKeyDown && services.isOptionKeyDown();
                checked = true;
            }
            if (show && services.runMoodleNotice) {
                if (services.runMoodleNotice(checked) == msg_MoodleInstructions && services.openHelpFile)
                    services.openHelpFile(kMoodleHelpPage);
                store.SetValue(kMoodleNoticePreference, PrefValue::Bool(!checked));
                store.Synchronize();
            }
        }
    } else if (status != userCanceledErr && services.showErrorAlert) {
        services.showErrorAlert(run.alert);
    }
    params = nullptr;
    mFacts = nullptr;
}

void ResetMoodleExportSuccessfulWarning() {
    UPreferenceStore& store = UPreferenceStore::Current();
    store.RemoveValue(kMoodleNoticePreference);
    store.Synchronize();
}
