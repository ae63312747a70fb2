#include "desktop/app/CQuorvelExam.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "common/core/q_filenames.h"
#include "common/files/DocumentGuard.h"
#include "common/files/FileDialogs.h"
#include "common/files/FileNameCodec.h"
#include "common/model/qf6_BasicRecord.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_Question.h"
#include "desktop/app/CFieldsUI.h"
#include "desktop/app/CPreferences.h"
#include "desktop/app/CQuorvel.h"
#include "desktop/app/CQuorvelRecordEditor.h"
#include "platform/base/Folders.h"
#include "platform/gui/LWindow.h"

namespace {

constexpr OSType kCreator = MakeOSType("Zar6");
constexpr OSType kExamType = MakeOSType("Ex6E");
constexpr OSType kCopyType = MakeOSType("sxm6");
// A save finds the file changed on disk since this window read or wrote it.
constexpr SInt32 kChangedOnDiskErr = -47;

// A folder below the user's preferences folder; false when it cannot be named.
bool PreferencesItem(const wchar_t* relative, CFSObject& out) {
    CFSObject preferences;
    return preferences.SetSpecialFolder(kUserDomain, kPreferencesFolderType) == noErr &&
           out.SetRelative(preferences, relative) == noErr;
}

std::wstring ItemNameOf(const CFSObject& file) {
    std::wstring name;
    file.GetName(name);
    return name;
}

bool EndsWithExamExtension(const std::wstring& name) {
    return name.size() >= 3 && name.compare(name.size() - 3, 3, L".ef") == 0;
}

}  // namespace

const std::string CQuorvelExam::kStandardHeader =
    "{\\rtf1\\mac\r{\\fonttbl\r{\\f0\\fnil Times;}}\r{\\colortbl\r\\red0\\green0\\blue0;\r"
    "\\red255\\green255\\blue255;}\r{\\pard\\plain\\f0\\fs24\\cf0 {\\highlight1 "
    "Name: ___________________________________    Date: ______________}}}";

CQuorvelExam::CQuorvelExam(LStream* stream) : CQuorvelWindow(stream) {
    SetWindowKind(kExamWindow);
    // A new exam is an empty question file until one is loaded into it.
    mFiles.emplace_back();
    mCurrentFile = mFiles.front().get();
}

CQuorvelExam::~CQuorvelExam() {
    if (gQuorvelApp != nullptr) gQuorvelApp->RemoveExamWindow(this);
}

void CQuorvelExam::ClearTemporaryFolder() {
    CFSObject temp;
    if (PreferencesItem(L"Quorvel 6 Preferences/temp", temp) && temp.Exists()) temp.DeleteContents(false);
}

Boolean CQuorvelExam::CanSave() { return GetFile(-1) != nullptr && IsChapterModified(-1) && !IsFileReadOnly(-1); }

Boolean CQuorvelExam::CanRevert() { return GetFile(-1) != nullptr && IsChapterModified(-1) && mHasLocation; }

void CQuorvelExam::SetUpNewExam() {
    q6::qf6_File* file = GetFile(-1);
    if (file == nullptr) return;
    CFSObject templateFile;
    if (PreferencesItem(L"Quorvel 6 Preferences/template.ex", templateFile) && templateFile.Exists()) {
        Boolean wasModified = file->modified;
        CFSObject location;
        std::wstring title, titleOverride, message;
        file->fileInfo.GetProperties(location, title, titleOverride);
        SInt32 code = OpenFileChecked(file, templateFile, true, message);
        if (code == 0) {
            templateFile.SetTypeAndCreator(kCreator, kExamType);
            code = SaveTemporaryCopy();
        }
        if (code != 0) file->Clear();
        // Untitled, whatever the template was called.
        file->fileInfo.SetProperties(CFSObject(), std::wstring(), titleOverride);
        file->modified = wasModified;
    }
    CPreferences* prefs = gQuorvelApp != nullptr ? gQuorvelApp->GetPreferences() : nullptr;
    if (prefs == nullptr || prefs->GetAddStdInstruction()) {
        // The header goes into the new instruction (the first one may come from the template).
        SInt32 added = NewInstruction(false);
        if (added > 0) file->GetInstruction(UInt32(added)).SetText(kStandardHeader);
    }
    RebuildItemList(false);
    SetModified(false, true);
    DeselectAllItems();
    SelectItemRow(0, false);
    if (gQuorvelApp != nullptr) gQuorvelApp->SetTargetExam(this);
}

void CQuorvelExam::DoTemplateDialog() {
    MessageT answer = msg_Nothing;
    {
        StDialogHandler dialog(kTemplateLayout, this);
        dialog.GetDialog()->Show();
        while (answer != msg_OK && answer != msg_ResetTemplate && answer != msg_Cancel) answer = dialog.DoDialog();
    }
    CFSObject templateFile;
    if (answer == msg_Cancel || !PreferencesItem(L"Quorvel 6 Preferences/template.ex", templateFile)) return;
    if (answer == msg_ResetTemplate) {
        if (templateFile.Exists()) templateFile.Delete();
        return;
    }
    q6::qf6_File* file = GetFile(-1);
    if (file == nullptr) return;
    // Written as a copy: the exam stays attached to its own file, under its own names.
    StEditorReleased released(*this);
    Boolean wasModified = IsChapterModified(-1);
    CFSObject location;
    std::wstring title, titleOverride, message;
    file->fileInfo.GetProperties(location, title, titleOverride);
    if (SaveFileChecked(file, templateFile, true, message) == 0) {
        templateFile.SetTypeAndCreator(kCreator, kCopyType);
        SaveTemporaryCopy();
    }
    file->fileInfo.SetProperties(location, title, titleOverride);
    SetModified(wasModified, true);
}

SInt32 CQuorvelExam::SaveTemporaryCopy() {
    q6::qf6_File* file = GetFile(-1);
    CFSObject folder;
    if (file == nullptr || !PreferencesItem(L"Quorvel 6 Preferences/temp", folder)) return fnfErr;
    std::wstring folderPath;
    std::string path;
    OSErr err = folder.GetPOSIXPath(folderPath);
    if (err == noErr) err = WideToUTF8(folderPath + L"/examXXXXXX", path);
    if (err != noErr) return err;
    // Made exclusively, owner-only: the name is ours before anything is written.
    int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return ioErr;
    ::close(fd);
    CFSObject copy;
    std::wstring widePath;
    if (UTF8ToWide(path, widePath) != noErr || copy.SetPOSIXPath(widePath) != noErr) return ioErr;
    std::wstring message;
    SInt32 code = SaveFileChecked(file, copy, true, message);
    if (code == 0) copy.SetTypeAndCreator(kCreator, kCopyType);
    return code;
}

SInt32 CQuorvelExam::LoadExam(const CFSObject& location, std::wstring& outMessage) {
    q6::qf6_File* file = GetFile(0);
    if (file == nullptr) return -1;
    file->Clear();
    // Another running copy writes the file: read only here, or not opened.
    if (!LockDocument(location)) return userCanceledErr;
    SInt32 code = OpenFileChecked(file, location, true, outMessage);
    if (code != 0) {
        file->Clear();
        return code;
    }
    if (mLockedOut) file->readOnly = true;
    NoteDiskState(location);
    location.SetTypeAndCreator(kCreator, kExamType);
    mLocation = location;
    mHasLocation = true;
    ShowLoadedExam();
    return 0;
}

void CQuorvelExam::ShowLoadedExam() {
    q6::qf6_File* file = GetFile(0);
    // The title falls back to the file's name. A bank's chapter file keeps its chapter's name
    // all the same (its bank finds the file by it): a save over the file writes it back.
    mStoredTitle = file->fileInfo.title;
    file->fileInfo.SetName(std::wstring(), false);
    file->fileInfo.SetName(std::wstring(), true);
    file->modified = false;
    UpdateCurrentFile();
    SetTitleText(mCurrentTitle);
    RebuildItemList(false);
    if (mFieldsView != nullptr) mFieldsView->AutoSizeColumns();
    SetModified(false, true);
    DeselectAllItems();
    SelectItemRow(0, false);
    if (gQuorvelApp != nullptr) gQuorvelApp->SetTargetExam(this);
}

void CQuorvelExam::SetEmptyOrigins(const std::wstring& fileName) {
    q6::qf6_File* file = GetFile(-1);
    if (file == nullptr) return;
    file->LoadStructure();
    for (UInt32 i = 1; i <= file->GetQuestionCount(); ++i)
        if (file->GetQuestion(i).originFileName.empty()) file->GetQuestion(i).originFileName = fileName;
    for (UInt32 i = 1; i <= file->GetReferenceCount(); ++i)
        if (file->GetReference(i).originFileName.empty()) file->GetReference(i).originFileName = fileName;
    for (UInt32 i = 1; i <= file->GetInstructionCount(); ++i)
        if (file->GetInstruction(i).originFileName.empty()) file->GetInstruction(i).originFileName = fileName;
}

Boolean CQuorvelExam::SaveExam(Boolean askName) {
    // Saving makes the exam's records anew: the editor holds none while it runs.
    StEditorReleased released(*this);
    StSaveRunning running;
    q6::qf6_File* file = GetFile(-1);
    if (file == nullptr) return false;
    CFSObject target = mLocation;
    CDocumentLock newLock;
    bool chosen = !askName && mHasLocation;
    SInt32 code = 0;
    std::wstring message;
    std::vector<q6::DamagedBody> damaged;
    const Boolean asking = askName || !mHasLocation;
    if (asking) {
        std::wstring name;
        GetTitleText(name);
        // The title may come from a file named by an earlier version, tabs and all.
        name = NameFromText(name);
        if (!EndsWithExamExtension(name)) name += L".ef";
        Boolean replacing = false;
        code = RunPutFileDialog(name, kCreator, kExamType, target, replacing);
        if (code == userCanceledErr) return false;
        if (code != noErr) {
            message = L"Navigation dialog failure.";
        } else {
            // A file of the same name is replaced by the save itself, once the new one is whole.
            chosen = true;
            // ...unless another window writes that file: one file has one writer.
            std::wstring path;
            std::string native;
            if (target.GetPOSIXPath(path) == noErr && WideToUTF8(path, native) == noErr &&
                CheckDestination(native, &message, static_cast<const CQuorvelWindow*>(this)) != noErr) {
                code = CQuorvel::kFileOpenElsewhere;
            } else if (!(mHasLocation && !mLockedOut && target.IsSameAs(mLocation)) &&
                       !LockForSaving(target, newLock, message)) {
                // ...nor another running copy of the program.
                code = CQuorvel::kFileOpenElsewhere;
            }
        }
        if (code == noErr) {
            std::wstring fileName;
            if (target.GetName(fileName) != noErr) {
                code = -1;
                message = L"Could not set item origins to new file.";
            } else {
                Boolean wasModified = IsChapterModified(-1);
                SetEmptyOrigins(fileName);
                SetModified(wasModified, true);
            }
        }
    }
    // What another copy of the program wrote since this window read or wrote the file is never
    // written over.
    if (code == noErr && mHasLocation && target.IsSameAs(mLocation) && !IsUnchangedOnDisk(target)) {
        code = kChangedOnDiskErr;
        message = ChangedOnDiskText(ItemNameOf(target)) + L" Or save it under another name with Save As.";
    }
    // Saved over the file it came from, the exam keeps the name stored in it; a new file is
    // called by its own name.
    const Boolean ownFile = mHasLocation && (!asking || target.IsSameAs(mLocation));
    if (code == noErr) {
        if (ownFile) file->fileInfo.title = mStoredTitle;
        code = SaveFileChecked(file, target, false, message, damaged);
        file->fileInfo.title.clear();
    }
    if (code != noErr) {
        if (code != userCanceledErr) ReportSaveFailure(chosen ? &target : nullptr, code, message);
        return false;
    }
    target.SetTypeAndCreator(kCreator, kExamType);
    NoteDiskState(target);
    if (newLock.IsLocked()) TakeDocumentLock(newLock);
    if (!ownFile) mStoredTitle.clear();
    mLocation = target;
    mHasLocation = true;
    // Saved under a name, the exam is called by it.
    file->fileInfo.SetName(std::wstring(), true);
    UpdateCurrentFile();
    SetTitleText(mCurrentTitle);
    if (gQuorvelApp != nullptr) {
        gQuorvelApp->AddRecentDocument(target, kExamType);
        gQuorvelApp->UpdateAllWindows();
    }
    SetModified(false, true);
    // Saved with the rest, a body that cannot be read is kept as it was: the teacher hears which.
    if (!damaged.empty() && gQuorvelApp != nullptr)
        gQuorvelApp->ShowMessage(this, L"The exam \"" + mCurrentTitle + L"\" is saved. " +
                                           DamagedRecordsText(*file, damaged) +
                                           (damaged.size() == 1 ? L" It is kept in the file as it was."
                                                                : L" They are kept in the file as they were."));
    return true;
}

void CQuorvelExam::ReportSaveFailure(const CFSObject* target, SInt32 code, const std::wstring& message) {
    SFileErrorTexts texts;
    if (target != nullptr) target->GetPOSIXPath(texts.path);
    texts.message = message + L" [" + std::to_wstring(code) + L"]";
    ProcessCommand(cmd_FileErrorSaving, &texts);
}

void CQuorvelExam::RevertExam() {
    if (GetFile(-1) == nullptr || !mHasLocation) return;
    {
        StDialogHandler confirm(kRevertLayout, this);
        confirm.GetDialog()->Show();
        MessageT answer = msg_Nothing;
        while (answer != msg_OK && answer != msg_Cancel) answer = confirm.DoDialog();
        if (answer == msg_Cancel) return;
    }
    // Opened into a fresh file: the exam shown stays whole when the file cannot be read.
    CountedPtr<q6::qf6_File> fresh;
    std::wstring message;
    SInt32 code = OpenFileChecked(fresh.get(), mLocation, true, message);
    if (code != 0) {
        SFileErrorTexts texts;
        mLocation.GetPOSIXPath(texts.path);
        texts.message = message + L" [" + std::to_wstring(code) + L"]";
        ProcessCommand(cmd_FileErrorOpening, &texts);
        return;
    }
    NoteDiskState(mLocation);
    // A file another copy writes stays read-only here.
    if (mLockedOut) fresh->readOnly = true;
    // The editor's unsaved edits are part of what goes back: it closes without writing them
    // into the fresh file and opens again on its row.
    const SInt32 editorRow = mEditor != nullptr ? mEditor->GetRow() : -1;
    CloseEditor();
    ClearItemRows();
    mFiles.front() = fresh;
    mCurrentFile = fresh.get();
    ResyncUserFields();
    ShowLoadedExam();
    if (editorRow >= 0 && GetItemRowCount() > 0) OpenRecordEditor(std::min(editorRow, GetItemRowCount() - 1));
}

Boolean CQuorvelExam::AllowClose() {
    CommitEditor();
    if (!IsChapterModified(-1)) return true;
    // A read-only exam is never written over: its changes go to a new file or are dropped.
    const Boolean readOnly = IsFileReadOnly(-1);
    CPreferences* prefs = gQuorvelApp != nullptr ? gQuorvelApp->GetPreferences() : nullptr;
    if (prefs != nullptr && prefs->GetAutoSaveExam() && mHasLocation && !readOnly) return SaveExam(false);
    std::wstring title;
    GetTitleText(title);
    SInt32 answer = gQuorvelApp != nullptr ? gQuorvelApp->AskSaveChanges(this, title) : 3404;
    if (answer == cmd_Save) return SaveExam(!mHasLocation || readOnly);
    return answer != msg_Cancel;
}

void CQuorvelExam::AttemptClose() {
    if (StSaveRunning::PostponeClose(this) || !AllowClose()) return;
    CQuorvelWindow::AttemptClose();
}

void CQuorvelExam::AddItemsFromScrap(const std::string& data) {
    if (GetFile(-1) == nullptr || IsFileReadOnly(-1)) return;
    SInt32 position = 0, row = 0;
    GetInsertPosition(position, row);
    PasteItemData(&data, position, row);
}
