// The chapters of a question bank: a new chapter, renaming one in place, attaching an existing
// question file, removing chapters and reordering them by dragging. The window's file vector
// and the bank descriptor change together (vector index i is descriptor entry i + 1); the
// bank's save writes the files, renames the renamed ones and deletes the removed ones.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#include "common/files/DocumentGuard.h"
#include "common/files/FileDialogs.h"
#include "common/files/FileNameCodec.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_Name.h"
#include "desktop/app/CQuorvel.h"
#include "desktop/app/CQuorvelDBTable.h"
#include "desktop/app/CQuorvelWindow.h"
#include "platform/base/FileErrorText.h"
#include "platform/base/MacErrors.h"
#include "platform/gui/LException.h"

namespace {

constexpr OSType kCreator = MakeOSType("Zar6");
constexpr OSType kChapterType = MakeOSType("Ex6C");
constexpr ResIDT kEmptyNameDialog = 139;
constexpr ResIDT kAlreadyAttachedDialog = 502;
constexpr NavDialogOptionFlags kAttachDialogOptions = 128;
// The whole data of one dragged chapter; the drag item's reference names the chapter.
constexpr UInt32 kChapterTag = MakeOSType("CChp");

// A message dialog of the layout over the commander, until OK (or its window is closed).
void RunMessageDialog(ResIDT layout, LCommander* super) {
    StDialogHandler handler(layout, super);
    handler.GetDialog()->Select();
    for (;;) {
        MessageT message = handler.DoDialog();
        if (message == msg_OK || message == msg_Cancel) return;
    }
}

// A file that cannot be written, as the file layer reports it.
constexpr SInt32 kWritePermissionErr = -7;

// A copy keeps the original's permissions; a chapter file must be writable by its bank.
OSErr MakeOwnerWritable(const CFSObject& file) {
    FSRef ref;
    if (OSErr err = file.GetFSRef(ref)) return err;
    const int fd = ::open(ref.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info{};
    OSErr err = noErr;
    if (fd < 0 || ::fstat(fd, &info) != 0 || ::fchmod(fd, (info.st_mode & 07777) | S_IWUSR) != 0)
        err = OSErrFromErrno(errno);
    if (fd >= 0) ::close(fd);
    return err;
}

// The file-error texts of a failed attach: the file's path and "message [code]".
SFileErrorTexts AttachFailure(const CFSObject& file, const std::wstring& message, SInt32 code) {
    SFileErrorTexts texts;
    if (file.GetPOSIXPath(texts.path) != noErr) texts.path.clear();
    texts.message = message + L" [" + std::to_wstring(code) + L"]";
    return texts;
}

// The copy of a file from elsewhere could not be made in the bank folder: why, where the
// system said.
std::wstring CopyFailedText(OSErr err) {
    return WithFileErrorCause(L"The Question File could not be copied to the Question Bank folder.",
                              ErrnoFromOSErr(err));
}

}  // namespace

q6::qf6_BankDescriptor& CQuorvelWindow::GetBankDescriptor() { return mBankDescriptor; }

// --- New chapter

void CQuorvelWindow::NewChapter() {
    if (mChapterList != nullptr) mChapterList->StopEditing();
    CFSObject folder;
    if (mDescriptorLocation.GetParent(folder) != noErr) Throw_(err_NilPointer, "The bank has no folder.");

    // Numbers are not reused within the window's life; a number whose chapter file, or whose
    // chapter name, exists already is passed over (as the disks banks travel on compare names).
    FileNameSet inFolder;
    inFolder.AddFolder(folder);
    std::wstring name, fileName;
    for (;;) {
        name = L"New Chapter " + std::to_wstring(mNextChapterNumber++);
        Boolean taken = mBankDescriptor.FindFile(name);
        for (const std::wstring& candidate : {name, name + L".qf"}) {
            CFSObject item;
            if (!taken && item.SetRelative(folder, candidate) == noErr && (item.Exists() || inFolder.Holds(candidate)))
                taken = true;
        }
        if (!taken) break;
    }
    // The file gets ".qf" like every other chapter file, so that the file choosers show it.
    fileName = name;
    MakeUniqueChapterFileName(fileName, 0, &inFolder);

    CountedPtr<q6::qf6_File> file;
    file->SetSource(mBankDescriptor.identifier);
    file->fileInfo.SetName(name, false);
    mBankDescriptor.InsertFile(name, fileName, SInt32(mBankDescriptor.entries.count) + 1);
    mFiles.push_back(file);
    SetModified(true, true);

    if (mChapterList == nullptr) return;
    mCurrentList = mChapterList;
    FocusCurrentList();
    SInt32 row = SInt32(mFiles.size()) - 1;
    mChapterList->SelectOnlyRow(row);
    mChapterList->EditRowCell(row, kChapterColumn);
    // A window that is not active yet (a new bank's first chapter) takes the focus from the
    // edit when it comes to the front: the periodical opens it again then.
    if (!IsActive()) {
        mRenamePending = true;
        mRenameRow = row;
        StartRepeating();
    }
}

// --- Renaming

OSStatus CQuorvelWindow::RenameChapter(SInt32 row, const std::wstring& typed) {
    if (row < 0 || UInt32(row) >= mBankDescriptor.entries.count) return userCanceledErr;
    // Stored as the descriptor reads it back, or the chapter's file would no longer match it;
    // composed, as names are compared.
    const std::wstring name = q6::ChapterName(typed);
    q6::PackageFileEntry& entry = *mBankDescriptor.entries[UInt32(row) + 1];
    if (name == q6::ChapterName(entry.description)) return noErr;
    // Over the chapter list, so that the target goes back to it when the alert goes.
    LCommander* super = mChapterList != nullptr ? static_cast<LCommander*>(mChapterList) : this;

    // A chapter whose file this window does not write keeps its name: its file could not follow
    // the rename, and the bank would name a file that is not there.
    const std::wstring locked = WhyChapterKeepsItsName(row);
    if (!locked.empty()) {
        if (gQuorvelApp != nullptr) gQuorvelApp->ShowMessage(super, locked);
        return userCanceledErr;
    }

    std::wstring fileName = name, refusal;
    if (!mBankDescriptor.FindFile(name) && !name.empty()) {
        if (q6::NameBytes(name) > kMaxChapterNameBytes) {
            refusal = L"The chapter name is too long to name its file. Please enter a shorter name.";
        } else {
            try {
                MakeUniqueChapterFileName(fileName, row + 1);
            } catch (const LException&) {
                refusal = L"Every file name for the chapter name \"" + name +
                          L"\" is taken in the bank's folder. Please enter another name.";
            }
        }
        if (refusal.empty()) {
            entry.description = name;
            if (q6::qf6_File* file = GetFile(row)) file->fileInfo.SetName(name, false);
            mBankDescriptor.SetFileName(row + 1, fileName);
            // A chapter file that was never read or written has no former name on disk: saving
            // must not delete a file of that name that is not the chapter's.
            if (q6::qf6_File* file = GetFile(row); file == nullptr || !file->IsFileOpen()) entry.diskName.clear();
            // The list is inside the edit that asked for the rename: its row is refreshed in
            // place rather than rebuilt under the closing editor.
            if (CQuorvelChapter* chapter = mChapterRows.GetChapter(row)) chapter->RefreshTexts();
            mBankModified = true;
            GetContentWidget()->window()->setWindowModified(true);
            return noErr;
        }
    }

    if (name.empty())
        RunMessageDialog(kEmptyNameDialog, super);
    else if (gQuorvelApp != nullptr && refusal.empty())
        gQuorvelApp->ShowChapterNameInUse(super, name);
    else if (gQuorvelApp != nullptr)
        gQuorvelApp->ShowMessage(super, refusal);
    // The list is usually still closing the refused edit: then the periodical opens it again
    // once the chapter list is the target.
    if (mChapterList != nullptr && !mChapterList->IsEditing()) mChapterList->EditRowCell(row, kChapterColumn);
    mRenamePending = true;
    mRenameRow = row;
    StartRepeating();
    return userCanceledErr;
}

std::wstring CQuorvelWindow::WhyChapterKeepsItsName(SInt32 row) {
    const q6::PackageFileEntry& entry = *mBankDescriptor.entries[UInt32(row) + 1];
    const std::wstring chapter = L"The chapter \"" + entry.description + L"\"";
    if (mBankReadOnly) return chapter + L" cannot be renamed: this Question Bank can only be read.";
    if (entry.unreadable) return chapter + L" could not be read, so it cannot be renamed.";
    q6::qf6_File* file = GetFile(row);
    if (file == nullptr || !file->readOnly) return std::wstring();
    if (gQuorvelApp != nullptr && gQuorvelApp->IsFileOpenElsewhere(file->fileSpec, this))
        return chapter + L" is open in another window, so it cannot be renamed here. To rename it, close that "
                         L"window and open the Question Bank again.";
    return chapter + L" can only be read, so it cannot be renamed.";
}

void CQuorvelWindow::SpendTime(const EventRecord&) {
    if (!mRenamePending) {
        StopRepeating();
        return;
    }
    if (mChapterList == nullptr || !mChapterList->IsTarget()) return;
    mRenamePending = false;
    StopRepeating();
    if (!mChapterList->IsEditing()) mChapterList->EditRowCell(mRenameRow, kChapterColumn);
}

// --- Names

void CQuorvelWindow::MakeUniqueChapterName(std::wstring& ioName) const {
    // A name from elsewhere (a file's title) is cut to what a chapter name may hold.
    const std::wstring name = q6::ChapterName(ioName);
    std::wstring candidate = q6::StoredName(q6::CutName(name, kMaxChapterNameBytes));
    for (SInt32 k = 1; mBankDescriptor.FindFile(candidate); ++k) {
        const std::wstring suffix = L"-" + std::to_wstring(k);
        candidate = q6::StoredName(q6::CutName(name, kMaxChapterNameBytes - suffix.size())) + suffix;
    }
    ioName = candidate;
}

FileNameSet CQuorvelWindow::ChapterFileNames(SInt32 exceptEntry) const {
    FileNameSet names;
    for (UInt32 i = 1; i <= mBankDescriptor.entries.count; ++i) {
        if (SInt32(i) == exceptEntry) continue;
        const q6::PackageFileEntry& entry = *const_cast<q6::qf6_BankDescriptor&>(mBankDescriptor).entries[i];
        names.Add(entry.fileName);
        if (!entry.diskName.empty()) names.Add(entry.diskName);
    }
    return names;
}

// --- Attaching a question file

void CQuorvelWindow::AttachQuestionFile() {
    CFSObject chosen;
    OSErr result = RunGetFileDialog(nullptr, 0, QuestionFileNavFilter, nullptr, kAttachDialogOptions, 0, chosen);
    if (result == userCanceledErr) return;
    SFileErrorTexts failure;
    if (AttachChosenFile(chosen, result, failure) != noErr) ObeyCommand(cmd_FileErrorSaving, &failure);
}

SInt32 CQuorvelWindow::AttachChosenFile(CFSObject chosen, OSErr dialogResult, SFileErrorTexts& outFailure) {
    const CFSObject original = chosen;
    // A copy made here is taken away again when the attach fails.
    Boolean copied = false;
    auto fail = [&](const CFSObject& file, const std::wstring& message, SInt32 code) {
        outFailure = AttachFailure(file, message, code);
        if (copied) chosen.Delete();
        return code != 0 ? code : SInt32(-1);
    };
    if (dialogResult != noErr) return fail(chosen, L"Navigation dialog failure.", dialogResult);
    std::wstring path, fileName;
    if (OSErr err = chosen.GetPOSIXPath(path)) return fail(chosen, L"Could not find the Question File.", err);
    if (OSErr err = chosen.GetName(fileName)) return fail(chosen, L"Could not find the Question File name.", err);
    std::wstring title, identifier;
    if (!q6::qf6_File::PeekFileInfo(chosen, title, identifier))
        return fail(chosen, L"Could not get file description.", -1);
    CFSObject bankFolder, fileFolder;
    if (OSErr err = mDescriptorLocation.GetParent(bankFolder))
        return fail(chosen, L"Could not find the parent folder of the Question Bank.", err);
    if (OSErr err = chosen.GetParent(fileFolder))
        return fail(chosen, L"Could not find the parent folder of the Question File.", err);

    // The title is a name entered elsewhere: cleaned as a typed one is.
    std::wstring chapterName = q6::ChapterName(title);
    if (!fileFolder.IsSameAs(bankFolder)) {
        // From elsewhere: a copy in the bank folder becomes the chapter file.
        MakeUniqueChapterName(chapterName);
        // The copy never takes another item's place: where the disk says its name is taken (as
        // it compares names, whatever the folder's listing showed), the next free name is tried.
        FileNameSet inFolder;
        inFolder.AddFolder(bankFolder);
        CFSObject copy;
        for (OSErr err = dupFNErr; err != noErr;) {
            std::wstring copyName = chapterName;
            try {
                MakeUniqueChapterFileName(copyName, 0, &inFolder);
            } catch (...) {
                return fail(chosen, CopyFailedText(dupFNErr), dupFNErr);
            }
            err = chosen.CopyTo(bankFolder, copyName, copy, false);
            if (err == dupFNErr)
                inFolder.Add(copyName);
            else if (err != noErr)
                return fail(chosen, CopyFailedText(err), err);
        }
        chosen = copy;
        copied = true;
        // The copy is the bank's to write like any chapter, whatever the original allowed.
        if (OSErr err = MakeOwnerWritable(chosen))
            return fail(chosen, CopyFailedText(err), err);
        if (OSErr err = chosen.GetPOSIXPath(path)) return fail(chosen, L"Could not find the Question File copy.", err);
        if (OSErr err = chosen.GetName(fileName))
            return fail(chosen, L"Could not find the Question File copy name.", err);
    } else {
        for (UInt32 i = 1; i <= mBankDescriptor.entries.count; ++i) {
            CFSObject entryFile;
            if (entryFile.SetRelative(bankFolder, mBankDescriptor.entries[i]->fileName) == noErr &&
                entryFile.IsSameAs(chosen)) {
                RunMessageDialog(kAlreadyAttachedDialog, this);
                return fail(chosen, L"The Question File is already attached to the Question Bank.", -1);
            }
        }
        // The bank would write the file that another window writes.
        if (gQuorvelApp != nullptr && gQuorvelApp->IsFileOpenElsewhere(chosen, this))
            return fail(chosen, L"The Question File is open in another window. Close that window first.",
                        CQuorvel::kFileOpenElsewhere);
    }
    // Nor one that another running copy writes. Held from now on, the file is read-only in a
    // copy that opens it before the saved descriptor names it.
    auto lock = std::make_unique<CDocumentLock>();
    std::wstring held;
    if (!LockForSaving(chosen, *lock, held, L" To attach it, close it there first."))
        return fail(chosen, held.c_str(), CQuorvel::kFileOpenElsewhere);

    CountedPtr<q6::qf6_File> file;
    std::wstring message;
    if (SInt32 code = OpenFileChecked(file.get(), chosen, false, message)) return fail(chosen, message.c_str(), code);
    // A file with items that cannot be read would become a chapter the bank cannot save whole:
    // it would be kept as it is, without the bank's name for it, and never found again. Every
    // body is read now, so the teacher hears which items before anything changes.
    std::vector<q6::DamagedBody> damaged;
    try {
        damaged = file->FindDamagedBodies();
    } catch (...) {
        SInt32 code = FileExceptionCode(true, message);
        return fail(original, message.c_str(), code);
    }
    if (!damaged.empty()) {
        std::wstring name;
        if (original.GetName(name) != noErr) name.clear();
        const SInt32 code = UnreadableBodyCode(message);
        message += L" " + DamagedRecordsText(*file, damaged, L"the Question File \"" + name + L"\"") +
                   L" A file with a damaged item is not attached; it is left as it is. To use its other items, "
                   L"open it as an exam and copy them into a chapter.";
        return fail(original, message.c_str(), code);
    }
    if (chapterName.empty()) chapterName = fileName;
    // A file of the bank's own folder keeps its name too, but never one a chapter has.
    MakeUniqueChapterName(chapterName);
    if (file->readOnly) {
        // Its title and bank identifier stay as they are: the bank would not find it by a name
        // it was given here.
        if (!mBankDescriptor.IsFileOfChapter(chapterName, file->fileInfo.title, file->fileInfo.identifier))
            return fail(chosen,
                        L"The Question File can only be read, so it cannot take the chapter's name. Make it "
                        L"writable, or attach a copy from another folder.",
                        kWritePermissionErr);
    } else {
        chosen.SetTypeAndCreator(kCreator, kChapterType);
        try {
            file->SetSource(mBankDescriptor.identifier);
        } catch (...) {
            SInt32 code = FileExceptionCode(true, message);
            return fail(chosen, message.c_str(), code);
        }
        // The file's title names its chapter (a bank finds the file by it when it opens); a
        // changed title marks the chapter modified, so that the save writes it.
        file->fileInfo.SetName(chapterName, false);
    }
    // A save finds it changed on disk when something else wrote it meanwhile (looked up where
    // the save finds it).
    CFSObject inBank;
    if (inBank.SetRelative(bankFolder, fileName) == noErr) NoteDiskState(inBank);
    if (lock->IsLocked()) mAttachedLocks.push_back(std::move(lock));
    if (copied) {
        std::string native;
        if (std::wstring copyPath; chosen.GetPOSIXPath(copyPath) == noErr && WideToUTF8(copyPath, native) == noErr)
            mAttachedCopies.push_back({fileName, SFileStamp::Of(native)});
    }
    mFiles.push_back(file);
    mBankDescriptor.AddFile(chapterName, fileName);
    // The descriptor has a new entry: the bank has something to save.
    SetModified(true, true);
    if (mChapterList != nullptr) mChapterList->SelectOnlyRow(SInt32(mFiles.size()) - 1);
    return noErr;
}

void CQuorvelWindow::RemoveUnkeptAttachCopies() {
    std::vector<SAttachedCopy> copies;
    copies.swap(mAttachedCopies);
    CFSObject folder;
    std::wstring folderPath;
    std::string nativeFolder;
    if (copies.empty() || mDescriptorLocation.GetParent(folder) != noErr || folder.GetPOSIXPath(folderPath) != noErr ||
        WideToUTF8(folderPath, nativeFolder) != noErr)
        return;
    CHeldDocuments held(static_cast<const CQuorvelWindow*>(this));
    std::vector<std::wstring> kept;
    for (const SAttachedCopy& copy : copies) {
        std::string leaf;
        if (WideToItemName(copy.fileName, leaf) != noErr) continue;
        // Only the file attach made, as it left it, and one no other window or copy holds
        // (opened there since, or written as its chapter).
        SGuardedDeleteRefusal why;
        const EGuardedDelete result = DeleteIfUnchanged(
            nativeFolder, leaf, held, [&](const SFileStamp& now) { return now == copy.stamp; }, &why);
        if (result != EGuardedDelete::kDeleted && result != EGuardedDelete::kNotThere)
            kept.push_back(KeptFileText(copy.fileName, result, why, L"it was replaced or changed since it was copied"));
    }
    // Said while the window is still there, before it goes.
    if (kept.empty() || gQuorvelApp == nullptr) return;
    std::wstring text = kept.size() == 1
                            ? L"The Question Bank was closed without saving, but the copy Attach made of a file "
                              L"stays in its folder: "
                            : L"The Question Bank was closed without saving, but copies Attach made of files stay "
                              L"in its folder: ";
    for (size_t k = 0; k < kept.size(); ++k) text += (k == 0 ? L"" : L"; ") + kept[k];
    gQuorvelApp->ShowMessage(this, text + L".");
}

std::wstring CQuorvelWindow::KeptFileText(const std::wstring& name, EGuardedDelete result,
                                          const SGuardedDeleteRefusal& why, const wchar_t* changed) {
    std::wstring reason;
    if (result == EGuardedDelete::kChanged)
        reason = changed;
    else if (result == EGuardedDelete::kHeld && gQuorvelApp != nullptr)
        reason = L"it is open in " + gQuorvelApp->DescribeHolder(why.held);
    else
        reason = KeptFileReason(result, why);
    return L"\"" + name + L"\", as " + reason;
}

// --- Removing chapters

void CQuorvelWindow::RemoveSelectedChapters() {
    if (mChapterList == nullptr || mBankReadOnly) return;
    std::set<SInt32> rows;
    mChapterList->GetSelectedRows(rows);
    std::erase_if(rows, [this](SInt32 row) { return row < 0 || size_t(row) >= mFiles.size(); });
    if (rows.empty()) return;

    std::wstring text;
    Boolean offerDelete = false;
    if (rows.size() == 1) {
        SInt32 row = *rows.begin();
        if (UInt32(row) < mBankDescriptor.entries.count)
            GetChapterFilePath(text, mBankDescriptor.entries[UInt32(row) + 1]->fileName);
        offerDelete = mFiles[size_t(row)]->IsFileOpen();
    } else {
        offerDelete = std::any_of(rows.rbegin(), rows.rend(),
                                  [this](SInt32 row) { return mFiles[size_t(row)]->IsFileOpen(); });
    }
    SInt32 answer = gQuorvelApp != nullptr ? gQuorvelApp->AskWithOption(this, text, offerDelete) : 0;
    if (answer == 0) return;

    CloseEditor();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) RemoveFileEntry(*it, answer == -1);
    RebuildChapterList(false);
    SetModified(true, true);
    if (!mFiles.empty()) {
        SInt32 first = *rows.begin();
        mChapterList->SelectOnlyRow(std::min(std::max(first - 1, 0), SInt32(mFiles.size()) - 1));
    } else {
        ListenToMessage(msg_ChapterSelectionChanged, nullptr);
    }
}

// --- Moving chapters by dragging

Boolean CQuorvelWindow::MakeChapterDragData(SInt32 row, std::string& outData) {
    if (row < 0 || size_t(row) >= mFiles.size()) return false;
    UInt32 tag = kChapterTag;
    outData.assign(reinterpret_cast<const char*>(&tag), sizeof tag);
    return true;
}

void CQuorvelWindow::MoveChapter(const SRowMove& move) {
    if (move.rows == nullptr || move.scratch == nullptr || move.count <= 0 || move.position < 0 ||
        move.position >= move.count)
        return;
    const SInt32 step = move.position;
    // The scratch array keeps each step's dragged index as the earlier steps left it.
    if (step == 0) {
        std::copy(move.rows, move.rows + move.count, move.scratch);
        DeselectAllChapters();
    }
    // The drop index grows by one after every chapter that came from at or below it.
    SInt32 drop = move.insertionRow;
    for (SInt32 k = 0; k < step; ++k)
        if (move.scratch[k] >= drop) ++drop;
    const SInt32 from = move.scratch[step];
    const SInt32 size = SInt32(mFiles.size());
    if (from >= 0 && from < size && drop >= 0 && drop <= size &&
        UInt32(size) == mBankDescriptor.entries.count) {
        // The entry moves whole, its pending file rename and short names with it.
        const SInt32 to = from < drop ? drop - 1 : drop;
        CountedPtr<q6::qf6_File> file = mFiles[size_t(from)];
        mFiles.erase(mFiles.begin() + from);
        mFiles.insert(mFiles.begin() + to, file);
        CountedPtr<q6::PackageFileEntry> entry = mBankDescriptor.entries[UInt32(from) + 1];
        mBankDescriptor.entries.remove_at(UInt32(from) + 1);
        mBankDescriptor.entries.insert_at(UInt32(to) + 1);
        mBankDescriptor.entries[UInt32(to) + 1] = entry;
        for (SInt32 k = step + 1; k < move.count; ++k)
            if (move.scratch[k] > from && move.scratch[k] < drop) --move.scratch[k];
    }
    if (from >= drop) ++drop;
    if (step != move.count - 1) return;

    RebuildChapterList(false);
    Boolean moved = false;
    for (SInt32 k = 0; k < move.count; ++k) {
        SInt32 row = drop - move.count + k;
        SelectChapterRow(row);
        if (row != move.rows[k]) moved = true;
    }
    if (moved) SetModified(true, true);
}
