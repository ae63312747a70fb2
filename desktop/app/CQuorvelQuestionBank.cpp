#include "desktop/app/CQuorvelQuestionBank.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/core/XMLChBuffer.h"
#include "common/core/XMLHelpers.h"
#include "common/core/q_exception.h"
#include "common/files/DocumentGuard.h"
#include "common/files/FileNameCodec.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_Name.h"
#include "desktop/app/CFieldsUI.h"
#include "desktop/app/CPreferences.h"
#include "desktop/app/CQuorvel.h"
#include "desktop/app/CQuorvelDBTable.h"
#include "desktop/app/CQuorvelRecordEditor.h"
#include "desktop/app/CTaskDialog.h"
#include "desktop/app/QuorvelUtilities.h"
#include "desktop/items/CQuorvelDBItem.h"
#include "platform/base/WholeFile.h"
#include "platform/gui/LWindow.h"

namespace {

constexpr OSType kCreator = MakeOSType("Zar6");
constexpr OSType kBankType = MakeOSType("Ex6B");
constexpr OSType kChapterType = MakeOSType("Ex6C");
// A descriptor lists a few hundred chapters at most; anything much larger is no descriptor.
constexpr long long kMaxDescriptorSize = 16 << 20;

bool NativePath(const CFSObject& item, std::string& out) {
    std::wstring path;
    return item.GetPOSIXPath(path) == noErr && WideToUTF8(path, out) == noErr;
}

// Whether some chapter of the descriptor has this file name now: such a file is never deleted.
bool IsChapterFileName(const q6::qf6_BankDescriptor& descriptor, const std::wstring& name) {
    for (UInt32 i = 1; i <= descriptor.entries.high; ++i)
        if (descriptor.entries[i]->fileName == name) return true;
    return false;
}

// A chapter file that is there but cannot be read: the alert names the chapter.
std::wstring CannotReadText(const std::wstring& chapter, const std::wstring& reason) {
    return L"The chapter \"" + chapter + L"\" cannot be read. " + reason;
}

// What the file layer says of a body it cannot read.
std::wstring UnableToLoadText() {
    std::wstring text;
    CQuorvelWindow::UnreadableBodyCode(text);
    return text;
}

// Leaves the records out of the file: their items, by the positions they have before any goes,
// and references, whose questions then have none.
void LeaveOutRecords(q6::qf6_File& file, const std::vector<q6::DamagedBody>& records) {
    const auto listed = [&records](int32_t kind, uint32_t index) {
        return std::find(records.begin(), records.end(), q6::DamagedBody{kind, index}) != records.end();
    };
    std::vector<UInt32> positions, references;
    for (UInt32 p = 1; p <= file.GetItemCount(); ++p) {
        const q6::FileStructureEntry& item = file.GetItem(p);
        const int32_t kind = item.kind == q6::qf6_File::kItemQuestion      ? q6::qf6_File::kRecordQuestion
                             : item.kind == q6::qf6_File::kItemInstruction ? q6::qf6_File::kRecordInstruction
                                                                           : 0;
        if (kind != 0 && item.index > 0 && listed(kind, UInt32(item.index))) positions.push_back(p);
    }
    for (const q6::DamagedBody& record : records)
        if (record.kind == q6::qf6_File::kRecordReference) references.push_back(record.index);
    std::sort(references.begin(), references.end());
    for (auto p = positions.rbegin(); p != positions.rend(); ++p) file.DeleteItems(*p, 1);
    for (auto r = references.rbegin(); r != references.rend(); ++r) file.DeleteReferences(*r, 1);
}

// Whether the process has as many files open as it may: a file then fails to open for that
// alone. Asked right after such a failure.
bool OpenFileLimitReached() {
    const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (probe >= 0) {
        ::close(probe);
        return false;
    }
    return errno == EMFILE || errno == ENFILE;
}

// Descriptors kept free while a bank's chapters are opened: the alerts, fonts and dialogs that
// follow need some, and a chapter stops being opened before the last one goes.
class StDescriptorReserve {
public:
    StDescriptorReserve() {
        for (int& fd : mReserve) fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    ~StDescriptorReserve() {
        for (int fd : mReserve)
            if (fd >= 0) ::close(fd);
    }
    StDescriptorReserve(const StDescriptorReserve&) = delete;
    StDescriptorReserve& operator=(const StDescriptorReserve&) = delete;
    // Whether, beside the reserve, there are descriptors enough for one more chapter.
    static bool RoomForAChapter() {
        int probes[4] = {-1, -1, -1, -1};
        bool room = true;
        for (int& fd : probes) room = room && (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;
        for (int fd : probes)
            if (fd >= 0) ::close(fd);
        return room;
    }

private:
    int mReserve[32];
};

}  // namespace

const std::wstring CQuorvelQuestionBank::kNewBankIdentifier = L"Macintosh does not create UID";

CQuorvelQuestionBank::CQuorvelQuestionBank(LStream* stream) : CQuorvelWindow(stream) { SetWindowKind(kBankWindow); }

CQuorvelQuestionBank::~CQuorvelQuestionBank() {
    if (gQuorvelApp != nullptr) gQuorvelApp->RemoveBankWindow(this);
}

// --- Descriptor entries

Boolean CQuorvelQuestionBank::IsPlainFileName(const std::wstring& name) {
    std::string native;
    return WideToItemName(name, native) == noErr;
}

OSErr CQuorvelQuestionBank::LocateChapterFile(const CFSObject& folder, const std::wstring& name, Boolean mustExist,
                                              CFSObject& outFile) {
    if (!IsPlainFileName(name)) return fnfErr;
    OSErr err = outFile.SetRelative(folder, name);
    if (err == noErr && mustExist && !outFile.Exists()) err = fnfErr;
    return err;
}

Boolean CQuorvelQuestionBank::DeleteChapterFile(const CFSObject& folder, const std::wstring& name) {
    std::string folderPath, leaf;
    if (WideToItemName(name, leaf) != noErr || !NativePath(folder, folderPath)) return false;
    int dir = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    // Looked at and removed relative to the folder: a link is never followed, nor removed.
    struct stat info{};
    bool deleted = ::fstatat(dir, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
                   ::unlinkat(dir, leaf.c_str(), 0) == 0;
    ::close(dir);
    return deleted;
}

// --- Files

Boolean CQuorvelQuestionBank::IsQuestionBankFile(const CFSObject& file) {
    std::string path, bytes;
    if (!NativePath(file, path) || !ReadSmallFile(path, kMaxDescriptorSize, bytes)) return false;
    // Only what starts as XML goes to the parser (question files are binary).
    size_t start = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    start = bytes.find_first_not_of(" \t\r\n", start);
    if (start == std::string::npos || bytes[start] != '<') return false;
    std::unique_ptr<xercesc::XercesDOMParser> parser(XMLParseBuffer(bytes.data(), unsigned(bytes.size())));
    xercesc::DOMDocument* document = parser != nullptr ? parser->getDocument() : nullptr;
    xercesc::DOMElement* root = document != nullptr ? document->getDocumentElement() : nullptr;
    XMLChBuffer name(L"QUESTIONBANK");
    return root != nullptr && xercesc::XMLString::equals(root->getTagName(), name.Get());
}

SInt32 CQuorvelQuestionBank::CreateBankDescriptorFile(const CFSObject& file) {
    std::wstring name;
    OSErr err = file.GetNameWithoutExtension(name);
    if (err != noErr) return err;
    q6::qf6_BankDescriptor descriptor;
    descriptor.description = name;
    descriptor.identifier = kNewBankIdentifier;
    std::wstring message;
    return WriteBankDescriptorChecked(descriptor, file, message);
}

SInt32 CQuorvelQuestionBank::LoadBank(const CFSObject& file, std::wstring& outMessage) {
    // Read-only when the descriptor cannot be opened for writing; decided once.
    CFSObject probe = file;
    mBankReadOnly = probe.OpenDataFork(fsWrPerm) != noErr;
    if (!mBankReadOnly) probe.CloseFork();
    // Another running copy writes the bank: read only here, chapters and all, or not opened.
    if (!LockDocument(file)) return userCanceledErr;
    if (mLockedOut) mBankReadOnly = true;

    SInt32 code = ReadBankDescriptorChecked(mBankDescriptor, file, outMessage);
    if (code != 0) return code;
    NoteDiskState(file);
    file.SetTypeAndCreator(kCreator, kBankType);
    mDescriptorLocation = file;
    SetTitleText(L"Question Bank: " + GetBankDescription());
    LoadChapterFiles();
    if (mLockedOut)
        for (CountedPtr<q6::qf6_File>& chapter : mFiles) chapter->readOnly = true;

    SyncFiltersToAllFiles();
    NoteSavedChapters();
    RebuildChapterList(false);
    if (mFieldsView != nullptr) mFieldsView->AutoSizeColumns();
    SetModified(false, true);
    DeselectAllChapters();
    SelectChapterRow(0);
    SelectItemRow(0, false);
    if (mItemList != nullptr) {
        mCurrentList = mItemList;
        FocusCurrentList();
    }
    return 0;
}

void CQuorvelQuestionBank::LoadChapterFiles() {
    const UInt32 count = mBankDescriptor.entries.high;
    LCommander* super = gQuorvelApp != nullptr ? static_cast<LCommander*>(gQuorvelApp) : this;
    auto dialog = std::make_unique<CTaskDialog>(super, L"Loading Question Bank:", GetBankDescription(),
                                                L"Loading Question File:", std::wstring(), false, false, 0);
    CTaskDialog& progress = *dialog;
    progress.SetProgressMax(SInt32(count));
    progress.CheckCancel();
    // Chapters not opened because the program may open no more files: said once, at the end.
    std::vector<std::wstring> notOpened;
    std::optional<StDescriptorReserve> reserve(std::in_place);
    CFSObject folder;
    const OSErr folderErr = mDescriptorLocation.GetParent(folder);
    for (UInt32 i = 1; i <= count; ++i) {
        q6::PackageFileEntry& entry = *mBankDescriptor.entries[i];
        progress.SetLine4Text(entry.description);
        progress.CheckCancel();
        // One file per entry, opened or not: the window's files follow the entries by index.
        CountedPtr<q6::qf6_File> chapter;
        mFiles.push_back(chapter);
        CFSObject location;
        SInt32 code = 0;
        std::wstring message;
        if (!notOpened.empty() || !StDescriptorReserve::RoomForAChapter()) {
            code = EMFILE;
        } else if (folderErr != noErr) {
            code = folderErr;
            message = L"Could not find the parent folder of the Question Bank.";
        } else if ((code = LocateChapterFile(folder, entry.fileName, true, location)) != noErr) {
            message = L"Could not find the Question File.";
        } else if (entry.unreadable) {
            // The file under the stored name is not this chapter's: opened aside only to say why.
            CountedPtr<q6::qf6_File> other;
            if ((code = OpenFileChecked(other.get(), location, false, message)) == 0) {
                code = fnfErr;
                message = L"The Question File does not hold the chapter \"" + entry.description + L"\".";
            } else {
                message = CannotReadText(entry.description, message);
            }
        } else if ((code = OpenFileChecked(chapter.get(), location, kCheckStructure, message)) == 0) {
            // Its tables are read through now: damage behind an intact header shows here, with
            // the chapter's name, rather than when the chapter is first shown or saved. Only
            // the chapter shown keeps its records in memory.
            location.SetTypeAndCreator(kCreator, kChapterType);
            NoteDiskState(location);
            // A file saved without its title (from an exam window, by older versions) was found
            // by its name: it takes the chapter's name back when it is next written.
            if (chapter->fileInfo.title.empty()) chapter->fileInfo.title = entry.description;
        } else {
            message = CannotReadText(entry.description, message);
        }
        if (code != 0) {
            LockUnreadableChapter(i - 1);
            if (code == EMFILE || OpenFileLimitReached())
                notOpened.push_back(entry.description);
            else
                ReportFileError(cmd_FileErrorOpening, &location, code, message, entry.description);
        }
        progress.IncrementProgress(1);
        progress.CheckCancel();
    }
    reserve.reset();
    UpdateCurrentFile();
    dialog.reset();
    if (!notOpened.empty() && gQuorvelApp != nullptr)
        gQuorvelApp->ShowMessage(this, std::to_wstring(notOpened.size()) +
                                           (notOpened.size() == 1 ? L" chapter" : L" chapters") +
                                           L" of this Question Bank could not be opened, beginning with \"" +
                                           notOpened.front() +
                                           L"\": the program has as many files open as the system allows. They are "
                                           L"locked and kept as they are. Close other Question Banks and open this one "
                                           L"again.");
}

void CQuorvelQuestionBank::LockUnreadableChapter(UInt32 index) {
    // Empty, not open and not editable, whatever the reader got to before it failed: a save
    // keeps its file and its entry as they are.
    q6::qf6_File& chapter = *mFiles[index];
    chapter.Clear();
    chapter.readOnly = true;
    mBankDescriptor.entries[index + 1]->unreadable = true;
}

void CQuorvelQuestionBank::KeepNameOnDisk(UInt32 index) {
    q6::PackageFileEntry& entry = *mBankDescriptor.entries[index + 1];
    // A rename cannot reach a file that is not written: unless another chapter has been given
    // the former name since, the chapter has it again.
    if (!entry.diskName.empty()) {
        const std::wstring former = FormerChapterName(entry.diskName, *mFiles[index]);
        if (!IsChapterNameTaken(former, SInt32(index))) entry.description = former;
        entry.fileName = entry.diskName;
        entry.diskName.clear();
    }
    if (CQuorvelChapter* row = mChapterRows.GetChapter(SInt32(index))) row->RefreshTexts();
}

void CQuorvelQuestionBank::LockChapterDamagedLater(UInt32 index) {
    KeepNameOnDisk(index);
    // Nothing of it stays in the editor or the lists.
    const Boolean shown = mFiles[index].get() == mCurrentFile;
    if (shown) {
        CloseEditor();
        ClearItemRows();
    }
    LockUnreadableChapter(index);
    if (shown) {
        UpdateCurrentFile();
        RebuildItemList(false);
    }
}

Boolean CQuorvelQuestionBank::LockChapterOfUnreadableBody(SInt32 row) {
    UInt32 index = 0;
    while (index < mFiles.size() && mFiles[index].get() != mCurrentFile) ++index;
    const q6::DamagedBody record = RowRecord(row);
    if (record.kind == 0 || index == mFiles.size() || mBankDescriptor.entries[index + 1]->unreadable ||
        mFiles[index]->CanReadBody(record))
        return false;
    // Locked now: its other items can still be read and copied, never written to its file. The
    // changes made to them go into a new chapter at the next save.
    KeepNameOnDisk(index);
    mFiles[index]->readOnly = true;
    q6::PackageFileEntry& entry = *mBankDescriptor.entries[index + 1];
    entry.unreadable = true;
    std::wstring reason = UnableToLoadText() + L" " + DamagedRecordsText(*mFiles[index], {record}) +
                          L" The chapter is locked and its file kept as it is.";
    if (IsChapterModified(SInt32(index)))
        reason += L" Your changes to its other items go into a new chapter when the Question Bank is saved.";
    CFSObject folder, location;
    if (mDescriptorLocation.GetParent(folder) != noErr || LocateChapterFile(folder, entry.fileName, true, location) != noErr)
        location = CFSObject();
    ReportFileError(cmd_FileErrorOpening, &location, kSourceDamagedErr, CannotReadText(entry.description, reason),
                    entry.description);
    return true;
}

Boolean CQuorvelQuestionBank::SaveReadableItems(UInt32 index, const CFSObject& folder, std::wstring& outText) {
    q6::qf6_File& chapter = *mFiles[index];
    std::wstring name = mBankDescriptor.entries[index + 1]->description + L" (readable items)";
    MakeUniqueChapterName(name);
    std::wstring fileName = name, message;
    SInt32 code = 0;
    CFSObject location;
    try {
        MakeUniqueChapterFileName(fileName);
    } catch (...) {
        code = dupFNErr;
        message = L"Every file name for it is taken in the bank's folder.";
    }
    if (code == 0 && (code = LocateChapterFile(folder, fileName, false, location)) != noErr)
        message = L"Could not find the Question File.";
    // Written whole first, damaged bodies as they are, then read back to leave those out: the
    // chapter in the window stays as it is until a file holds its changes.
    std::vector<q6::DamagedBody> damaged;
    Boolean made = false;
    if (code == 0)
        made = (code = SaveNewChapterFile(chapter, name, 0, folder, fileName, location, true, message, &damaged)) == 0;
    CountedPtr<q6::qf6_File> readable;
    if (code == 0) code = OpenFileChecked(readable.get(), location, true, message);
    if (code == 0) {
        try {
            LeaveOutRecords(*readable, damaged);
            readable->fileInfo.SetName(name, false);
        } catch (...) {
            code = FileExceptionCode(false, message);
        }
    }
    if (code == 0) code = SaveFileChecked(readable.get(), location, false, message);
    if (code != 0) {
        if (made && DeleteChapterFile(folder, fileName)) ForgetDiskState(location);
        outText = L"Your changes to its other items could not be saved into a new chapter (" + message + L" [" +
                  std::to_wstring(code) + L"]). They stay in this window: copy them into another chapter or an exam.";
        return false;
    }
    location.SetTypeAndCreator(kCreator, kChapterType);
    NoteDiskState(location);
    mBankDescriptor.InsertFile(name, fileName, SInt32(index) + 2);
    mFiles.insert(mFiles.begin() + std::ptrdiff_t(index) + 1, readable);
    ChapterInserted(index + 1);
    outText = L"Your changes to its other items are saved in the new chapter \"" + name + L"\", file \"" + fileName +
              L"\", without the damaged " + (damaged.size() == 1 ? L"item." : L"items.");
    return true;
}

void CQuorvelQuestionBank::ChapterInserted(UInt32 index) {
    if (mChapterList == nullptr) return;
    std::set<SInt32> selected, kept;
    mChapterList->GetSelectedRows(selected);
    for (SInt32 row : selected) kept.insert(row >= SInt32(index) ? row + 1 : row);
    RebuildChapterList(false);
    mChapterList->DisableCallbacks();
    mChapterList->SelectRows(kept);
    mChapterList->EnableCallbacks();
}

SInt32 CQuorvelQuestionBank::SaveNewChapterFile(q6::qf6_File& file, const std::wstring& chapterName, SInt32 entryIndex,
                                               const CFSObject& folder, std::wstring& ioFileName,
                                               CFSObject& ioLocation, Boolean noReopen, std::wstring& outMessage,
                                               std::vector<q6::DamagedBody>* outKeptDamaged) {
    // The folder is read once, at the first refusal; every name the disk refused counts as
    // taken from then on, whatever the listing shows, so that the candidates run on and end.
    FileNameSet inFolder;
    std::set<std::wstring> refused;
    for (;;) {
        const SInt32 code =
            outKeptDamaged != nullptr
                ? SaveFileChecked(&file, ioLocation, noReopen, outMessage, *outKeptDamaged, q6::ReplaceMode::kNewOnly)
                : SaveFileChecked(&file, ioLocation, noReopen, outMessage, q6::ReplaceMode::kNewOnly);
        if (code != dupFNErr) return code;
        if (refused.empty()) inFolder.AddFolder(folder);
        refused.insert(ioFileName);
        inFolder.Add(ioFileName);
        std::wstring name = chapterName;
        try {
            MakeUniqueChapterFileName(name, entryIndex, &inFolder);
        } catch (...) {
            name.clear();
        }
        if (name.empty() || refused.count(name) != 0) {
            outMessage = L"Every file name for the chapter \"" + chapterName + L"\" is taken in the bank's folder.";
            return dupFNErr;
        }
        if (const OSErr err = LocateChapterFile(folder, name, false, ioLocation)) {
            outMessage = L"Could not find the Question File.";
            return err;
        }
        ioFileName = name;
    }
}

SInt32 CQuorvelQuestionBank::SaveChapter(UInt32 index, const CFSObject& folder, CFSObject& ioLocation,
                                        std::wstring& outMessage, Boolean noReopen) {
    q6::qf6_File& file = *mFiles[index];
    q6::PackageFileEntry& entry = *mBankDescriptor.entries[index + 1];
    // Its own file (the one it was read from or last written to, under this name or one the
    // disk takes for it) is replaced; any other name is a file made new.
    if (file.IsFileOpen() && file.fileSpec.IsSameAs(ioLocation))
        return SaveFileChecked(&file, ioLocation, noReopen, outMessage);
    std::wstring fileName = entry.fileName;
    const SInt32 code = SaveNewChapterFile(file, entry.description, SInt32(index) + 1, folder, fileName, ioLocation,
                                           noReopen, outMessage);
    // The bank lists the file where the chapter went. Its former file on disk stays what it was:
    // the name refused was another item's, never one to delete.
    if (fileName != entry.fileName) {
        entry.fileName = fileName;
        if (CQuorvelChapter* row = mChapterRows.GetChapter(SInt32(index))) row->RefreshTexts();
    }
    return code;
}

SInt32 CQuorvelQuestionBank::PlaceSavedChapters(WholeFileBatch* batch, const std::vector<SavedChapter>& saved,
                                                CFSObject& outFailed, std::wstring& outMessage) {
    size_t placed = 0;
    const int error = batch != nullptr ? batch->Place(&placed) : 0;
    SInt32 code = 0;
    size_t held = 0;
    for (const SavedChapter& chapter : saved) {
        if (chapter.held && held++ >= placed) {
            // Its file never took its name: the chapter reads the file it was read from, and
            // stays to be saved.
            if (code == 0 && error != 0) {
                try {
                    throw q_lib2::q_io_cannotreplace(error);
                } catch (...) {
                    code = FileExceptionCode(false, outMessage);
                }
                outFailed = chapter.file;
            }
            continue;
        }
        try {
            mFiles[chapter.index]->Open(chapter.file);
        } catch (...) {
            std::wstring message;
            const SInt32 failed = FileExceptionCode(false, message);
            if (code == 0) {
                code = failed;
                outMessage = message;
                outFailed = chapter.file;
            }
            continue;
        }
        chapter.file.SetTypeAndCreator(kCreator, kChapterType);
        NoteDiskState(chapter.file);
    }
    return code;
}

Boolean CQuorvelQuestionBank::SettleDamagedChapter(UInt32 index, const CFSObject& folder, std::wstring& outText) {
    q6::qf6_File& chapter = *mFiles[index];
    const std::wstring named = DamagedRecordsText(chapter, chapter.FindDamagedBodies());
    outText = UnableToLoadText() + (named.empty() ? L"" : L" " + named) +
              L" The chapter is locked and its file kept as it is.";
    Boolean added = false;
    if (IsChapterModified(SInt32(index))) {
        std::wstring more;
        added = SaveReadableItems(index, folder, more);
        outText += L" " + more;
        if (!added) {
            // Its changes stay in the window, never written to its file; the next save tries again.
            KeepNameOnDisk(index);
            chapter.readOnly = true;
            mBankDescriptor.entries[index + 1]->unreadable = true;
            return false;
        }
    }
    LockChapterDamagedLater(index);
    return added;
}

Boolean CQuorvelQuestionBank::SaveBank() {
    if (mLockedOut) {
        // Nothing here may be written: the window stays, its changes with it.
        ReportFileError(cmd_FileErrorSaving, &mDescriptorLocation, CQuorvel::kFileOpenElsewhere,
                        L"The Question Bank can only be read here: it is open in another copy of Quorvel, or no "
                        L"lock file could be made beside it. Nothing was saved; copy what you need into an exam.");
        return false;
    }
    // The record editor's edits belong to the chapter it shows; saving makes the chapters'
    // records anew, so it holds none while the save runs.
    StEditorReleased released(*this);
    StSaveRunning running;
    CFSObject working = mDescriptorLocation;
    const UInt32 count = UInt32(mFiles.size());
    LCommander* super = gQuorvelApp != nullptr ? static_cast<LCommander*>(gQuorvelApp) : this;
    auto progress = std::make_unique<CTaskDialog>(super, L"Saving Question Bank:", GetBankDescription(),
                                                  L"Saving Question File:", std::wstring(), false, false, 0);
    progress->SetProgressMax(SInt32(count));
    progress->CheckCancel();

    SInt32 code = 0;
    std::wstring message;
    // Chapters found damaged on the way, reported at the end.
    struct Damaged {
        CFSObject file;
        std::wstring chapter, reason;
    };
    std::vector<Damaged> damaged;
    // Files the bank no longer names that were kept, each with why.
    std::vector<std::wstring> kept;
    CFSObject folder;
    if ((code = mDescriptorLocation.GetParent(folder)) != noErr)
        message = L"Could not find the parent folder of the Question Bank.";
    // What another copy of the program wrote since this window read the bank is never written
    // over: nothing is saved.
    if (code == 0 && !IsSavedAsRead(folder, working)) {
        code = kChangedOnDiskErr;
        message = ChangedOnDiskText(GetBankDescription());
    }
    // Nor is a file it never read or made, under a chapter's new name.
    if (code == 0 && !AreChapterFilesFree(folder, working, message)) code = CQuorvel::kFileOpenElsewhere;
    // The chapters' new files are placed together once all are written, and the bank folder's
    // names flushed once for the whole save: a save of many chapters costs each file one flush.
    // Meanwhile each chapter goes on reading the file it was read from.
    std::string folderPath;
    if (code == 0 && !NativePath(folder, folderPath)) {
        code = fnfErr;
        message = L"Could not find the parent folder of the Question Bank.";
    }
    std::optional<WholeFileBatch> batch;
    std::vector<SavedChapter> saved;
    Boolean namesToFlush = false;
    const auto placeSaved = [&] {
        CFSObject failed;
        std::wstring failure;
        const SInt32 placed = PlaceSavedChapters(batch ? &*batch : nullptr, saved, failed, failure);
        namesToFlush = namesToFlush || !saved.empty();
        batch.reset();
        saved.clear();
        if (placed != 0 && code == 0) {
            code = placed;
            message = failure;
            working = failed;
        }
    };
    Boolean chaptersAdded = false;
    // A chapter found damaged: its changes to readable items go into a new chapter, inserted
    // right after it and then saved already. What was saved before it is placed first.
    const auto settle = [&](UInt32& i) {
        placeSaved();
        std::wstring text;
        const Boolean added = SettleDamagedChapter(i, folder, text);
        const q6::PackageFileEntry& entry = *mBankDescriptor.entries[i + 1];
        CFSObject file;
        if (LocateChapterFile(folder, entry.fileName, true, file) != noErr) file = CFSObject();
        damaged.push_back({file, entry.description, text});
        if (added) {
            chaptersAdded = true;
            ++i;
            progress->SetProgressMax(SInt32(mFiles.size()));
            progress->IncrementProgress(1);
        }
    };
    for (UInt32 i = 0; code == 0 && i < mFiles.size(); ++i) {
        // Found damaged since the last save and reported then: emptied now, its changes kept.
        if (mBankDescriptor.entries[i + 1]->unreadable && mFiles[i]->GetItemCount() > 0) {
            if (IsChapterModified(SInt32(i)))
                settle(i);
            else
                LockChapterDamagedLater(i);
        }
        if (WillWriteChapter(i)) {
            const q6::PackageFileEntry* entry = mBankDescriptor.entries[i + 1].get();
            progress->SetLine4Text(entry->description);
            progress->CheckCancel();
            CFSObject chapterFile;
            if ((code = LocateChapterFile(folder, entry->fileName, false, chapterFile)) != noErr) {
                message = L"Could not find the Question File.";
            } else {
                if (!batch) batch.emplace().Cover(folderPath);
                const size_t held = batch->Size();
                working = chapterFile;
                code = SaveChapter(i, folder, working, message, true);
                chapterFile = working;
                // A body that cannot be read back: that chapter is kept as it is on disk and
                // the save goes on with the rest.
                if (code == kSourceDamagedErr) {
                    code = 0;
                    settle(i);
                } else if (code == 0) {
                    saved.push_back({i, chapterFile, batch->Size() > held});
                }
            }
        }
        progress->IncrementProgress(1);
        progress->CheckCancel();
    }
    // What was written before a failure stays saved.
    placeSaved();
    if (chaptersAdded) RebuildChapterList(true);
    if (code == 0) {
        working = mDescriptorLocation;
        progress->SetLine4Text(std::wstring());
        progress->CheckCancel();
        // Former names of renamed chapters and removed chapters' files go only once the
        // descriptor no longer names them: until then a failed save still finds every chapter.
        std::vector<std::wstring> oldFiles = mBankDescriptor.removedFiles;
        for (UInt32 i = 1; i <= mBankDescriptor.entries.high; ++i)
            if (const q6::PackageFileEntry& entry = *mBankDescriptor.entries[i];
                !entry.unreadable && !entry.diskName.empty() && HasMovedOn(folder, entry))
                oldFiles.push_back(entry.diskName);
        const Boolean writeDescriptor = WillWriteDescriptor();
        if (writeDescriptor) code = WriteBankDescriptorChecked(mBankDescriptor, mDescriptorLocation, message);
        // The descriptor's own save flushed the folder with the chapters' names, and removed
        // what killed saves left there.
        if (code == 0 && writeDescriptor) {
            NoteDiskState(mDescriptorLocation);
            namesToFlush = false;
        }
        // A name that a chapter of the bank uses again is kept; so is a file that is not the one
        // this window read, that another window or copy holds (a removed chapter opened as an
        // exam), that a link or folder stands for now, or that the file system would not let go;
        // the teacher is told which, and why.
        if (code == 0 && writeDescriptor) {
            CHeldDocuments heldNow(static_cast<const CQuorvelWindow*>(this));
            for (const std::wstring& name : oldFiles) {
                if (IsChapterFileName(mBankDescriptor, name)) continue;
                SGuardedDeleteRefusal why;
                const EGuardedDelete result = DeleteFormerFile(folder, name, heldNow, why);
                if (result == EGuardedDelete::kDeleted || result == EGuardedDelete::kNotThere) continue;
                kept.push_back(KeptFileText(
                    name, result, why,
                    L"it is no longer the file this Question Bank read: it was replaced or changed since"));
            }
        }
        if (code == 0) {
            if (writeDescriptor) {
                NoteSavedChapters();
                // The saved descriptor names the attached files: the bank's lock covers them now,
                // and the copies attach made are the teacher's to keep.
                mAttachedLocks.clear();
                mAttachedCopies.clear();
            }
            mDescriptorLocation.SetTypeAndCreator(kCreator, kBankType);
            if (gQuorvelApp != nullptr) {
                gQuorvelApp->AddRecentDocument(mDescriptorLocation, kBankType);
                gQuorvelApp->UpdateAllWindows();
            }
            SetModified(false, true);
        }
    }
    // Without a descriptor saved after them, the chapters' names reach the disk here, and what
    // killed saves left beside them goes.
    if (namesToFlush) {
        mBankDescriptor.RemoveLeftoverCopies(folder);
        FlushFolder(folderPath);
    }
    // The alerts come after the progress dialog has gone.
    progress.reset();
    for (const Damaged& d : damaged)
        ReportFileError(cmd_FileErrorSaving, &d.file, kSourceDamagedErr, CannotReadText(d.chapter, d.reason),
                        d.chapter);
    if (code != 0 && code != userCanceledErr) ReportFileError(cmd_FileErrorSaving, &working, code, message);
    if (!kept.empty() && gQuorvelApp != nullptr) {
        std::wstring text = kept.size() == 1 ? L"The Question Bank was saved, but a file it no longer uses was kept: "
                                             : L"The Question Bank was saved, but files it no longer uses were kept: ";
        for (size_t k = 0; k < kept.size(); ++k) text += (k == 0 ? L"" : L"; ") + kept[k];
        gQuorvelApp->ShowMessage(this, text + L".");
    }
    RefreshEditorOrPreview();
    return code == 0;
}

void CQuorvelQuestionBank::RevertChapter() {
    const SInt32 index = GetSelectedChapterIndex();
    if (GetFile(-1) == nullptr || index < 0) return;
    {
        StDialogHandler confirm(kRevertLayout, this);
        confirm.GetDialog()->Show();
        MessageT answer = msg_Nothing;
        while (answer != msg_OK && answer != msg_Cancel) answer = confirm.DoDialog();
        if (answer == msg_Cancel) return;
    }
    CFSObject folder, location;
    SInt32 code = 0;
    std::wstring message;
    q6::PackageFileEntry* entry =
        UInt32(index + 1) <= mBankDescriptor.entries.high ? mBankDescriptor.entries[UInt32(index + 1)].get() : nullptr;
    // A chapter renamed since the last save is still under its former name on disk.
    const std::wstring diskName = entry == nullptr || entry->diskName.empty() ? std::wstring()
                                                                              : entry->diskName;
    if (entry == nullptr) {
        code = fnfErr;
        message = L"Could not find the Question File.";
    } else if ((code = mDescriptorLocation.GetParent(folder)) != noErr) {
        message = L"Could not find the parent folder of the Question Bank.";
    } else if ((code = LocateChapterFile(folder, diskName.empty() ? entry->fileName : diskName, true, location)) !=
               noErr) {
        message = L"Could not find the Question File.";
    }
    // Opened into a fresh file: the chapter shown stays whole when the file cannot be read.
    CountedPtr<q6::qf6_File> fresh;
    if (code == 0) code = OpenFileChecked(fresh.get(), location, true, message);
    if (code != 0) {
        ReportFileError(cmd_FileErrorOpening, &location, code, message);
        return;
    }
    location.SetTypeAndCreator(kCreator, kChapterType);
    NoteDiskState(location);
    // A bank another copy writes stays read-only here.
    if (mLockedOut) fresh->readOnly = true;
    // The editor's unsaved edits are part of what goes back: it closes without writing them
    // and opens again on its row.
    const SInt32 editorRow = mEditor != nullptr ? mEditor->GetRow() : -1;
    CloseEditor();
    ClearItemRows();
    mFiles[size_t(index)] = fresh;
    // The rename goes back with the rest: the chapter has its former name and file name again,
    // unless another chapter has been given that name since.
    std::wstring former;
    Boolean keptName = false;
    if (!diskName.empty()) {
        former = FormerChapterName(diskName, *fresh);
        keptName = IsChapterNameTaken(former, index);
        if (!keptName) {
            entry->description = former;
            entry->fileName = diskName;
            entry->diskName.clear();
        }
        if (CQuorvelChapter* chapter = mChapterRows.GetChapter(index)) chapter->RefreshTexts();
    }
    UpdateCurrentFile();
    ResyncUserFields();
    RebuildItemList(false);
    if (mItemList != nullptr && GetItemRowCount() > 0) mItemList->RevealRow(0, kNumberColumn);
    SetCurrentFileModified(false);
    // The file read back may not answer to its entry yet: a kept name is a rename still to be
    // saved, and a chapter attached since the last save has the bank's identifier and its name
    // only in the window. They stay to be saved, or the saved bank would not find the file.
    if (fresh->fileInfo.identifier != mBankDescriptor.identifier) fresh->SetSource(mBankDescriptor.identifier);
    if (keptName ||
        !mBankDescriptor.IsFileOfChapter(entry->description, fresh->fileInfo.title, fresh->fileInfo.identifier))
        fresh->fileInfo.SetName(entry->description, false);
    // Only this chapter went back: the bank stays modified while anything else is unsaved.
    SetModified(HasModifiedChapters(true) || ChapterListChanged(), true);
    if (editorRow >= 0 && GetItemRowCount() > 0) OpenRecordEditor(std::min(editorRow, GetItemRowCount() - 1));
    if (keptName && gQuorvelApp != nullptr)
        gQuorvelApp->ShowMessage(this, L"The chapter keeps the name \"" + entry->description +
                                           L"\": another chapter is named \"" + former + L"\" now.");
}

Boolean CQuorvelQuestionBank::WillWriteChapter(UInt32 index) {
    const q6::PackageFileEntry* entry =
        index + 1 <= mBankDescriptor.entries.high ? mBankDescriptor.entries[index + 1].get() : nullptr;
    // A renamed chapter is written under its new name even without other changes. A chapter
    // that could not be read is never written: its file is what is left of it; nor is a
    // read-only one, whose file may have its writer in another window.
    return entry != nullptr && !entry->unreadable && !mFiles[index]->readOnly &&
           (IsChapterModified(SInt32(index)) || !entry->diskName.empty());
}

Boolean CQuorvelQuestionBank::WillWriteDescriptor() const {
    // A read-only descriptor that nothing changed is left as it is: the chapters were what there
    // was to save. One that another copy writes never is.
    return !mLockedOut && (!mBankReadOnly || mBankModified);
}

Boolean CQuorvelQuestionBank::IsSavedAsRead(const CFSObject& folder, CFSObject& outChanged) {
    if (WillWriteDescriptor() && !IsUnchangedOnDisk(mDescriptorLocation)) {
        outChanged = mDescriptorLocation;
        return false;
    }
    for (UInt32 i = 0; i < mFiles.size(); ++i) {
        CFSObject chapterFile;
        if (!WillWriteChapter(i) ||
            LocateChapterFile(folder, mBankDescriptor.entries[i + 1]->fileName, false, chapterFile) != noErr)
            continue;
        if (!IsUnchangedOnDisk(chapterFile)) {
            outChanged = chapterFile;
            return false;
        }
    }
    return true;
}

Boolean CQuorvelQuestionBank::AreChapterFilesFree(const CFSObject& folder, CFSObject& outFile,
                                                  std::wstring& outMessage) {
    // What the other windows and copies hold is gathered once for every chapter.
    CHeldDocuments held(static_cast<const CQuorvelWindow*>(this));
    for (UInt32 i = 0; i < mFiles.size(); ++i) {
        const q6::PackageFileEntry& entry = *mBankDescriptor.entries[i + 1];
        CFSObject file;
        if (!WillWriteChapter(i) || LocateChapterFile(folder, entry.fileName, false, file) != noErr || !file.Exists())
            continue;
        const Boolean own = HasReadOrWritten(file) || (mFiles[i]->IsFileOpen() && mFiles[i]->fileSpec.IsSameAs(file));
        std::string native;
        SHeldDocument holder;
        if (IsHeldByAnother(held, file, holder) && NativePath(file, native)) {
            outMessage = HeldDocumentText(native, holder) + L" Nothing was saved; the changes are still in this window.";
        } else if (!own) {
            outMessage = L"The chapter \"" + entry.description + L"\" is to be saved as \"" + entry.fileName +
                         L"\", but a file of that name that this Question Bank did not make is there now. Nothing "
                         L"was saved, so that file is kept; the changes are still in this window. Rename the "
                         L"chapter, or move that file away, and save again.";
        } else {
            continue;
        }
        outFile = file;
        return false;
    }
    return true;
}

Boolean CQuorvelQuestionBank::IsHeldByAnother(CHeldDocuments& held, const CFSObject& file, SHeldDocument& outHeld) {
    std::string native;
    return NativePath(file, native) && held.Find(native, &outHeld);
}

EGuardedDelete CQuorvelQuestionBank::DeleteFormerFile(const CFSObject& folder, const std::wstring& name,
                                                      CHeldDocuments& held, SGuardedDeleteRefusal& outWhy) {
    std::string folderPath, leaf;
    CFSObject file;
    if (WideToItemName(name, leaf) != noErr || !NativePath(folder, folderPath) ||
        LocateChapterFile(folder, name, false, file) != noErr)
        return EGuardedDelete::kNotThere;
    const EGuardedDelete result = DeleteIfUnchanged(
        folderPath, leaf, held, [&](const SFileStamp& now) { return IsAsReadOrWritten(file, now); }, &outWhy);
    // A name the save freed is free: no stamp of the file it named is kept.
    if (result == EGuardedDelete::kDeleted) ForgetDiskState(file);
    return result;
}

Boolean CQuorvelQuestionBank::HasMovedOn(const CFSObject& folder, const q6::PackageFileEntry& entry) {
    CFSObject now, before;
    if (LocateChapterFile(folder, entry.fileName, true, now) != noErr) return false;
    // Where letter case does not count, a name in other letters is the same file.
    return LocateChapterFile(folder, entry.diskName, true, before) != noErr || !before.IsSameAs(now);
}

Boolean CQuorvelQuestionBank::IsChapterNameTaken(const std::wstring& name, SInt32 exceptIndex) const {
    const std::wstring wanted = q6::ChapterName(name);
    for (UInt32 i = 1; i <= mBankDescriptor.entries.high; ++i)
        if (SInt32(i) != exceptIndex + 1 && q6::ChapterName(mBankDescriptor.entries[i]->description) == wanted)
            return true;
    return false;
}

void CQuorvelQuestionBank::NoteSavedChapters() {
    mSavedChapters.clear();
    for (UInt32 i = 1; i <= mBankDescriptor.entries.high; ++i)
        mSavedChapters.emplace_back(mBankDescriptor.entries[i]->description, mBankDescriptor.entries[i]->fileName);
}

Boolean CQuorvelQuestionBank::ChapterListChanged() const {
    if (mSavedChapters.size() != mBankDescriptor.entries.high) return true;
    for (UInt32 i = 1; i <= mBankDescriptor.entries.high; ++i) {
        const q6::PackageFileEntry& entry = *mBankDescriptor.entries[i];
        if (mSavedChapters[i - 1] != std::make_pair(entry.description, entry.fileName) || !entry.diskName.empty())
            return true;
    }
    return false;
}

std::wstring CQuorvelQuestionBank::FormerChapterName(const std::wstring& diskName, q6::qf6_File& file) {
    // The descriptor on disk names the chapter of that file; without it, the file's own title.
    q6::qf6_BankDescriptor saved;
    std::wstring message;
    if (ReadBankDescriptorChecked(saved, mDescriptorLocation, message) == 0)
        for (UInt32 i = 1; i <= saved.entries.high; ++i)
            if (saved.entries[i]->fileName == diskName && !saved.entries[i]->description.empty())
                return saved.entries[i]->description;
    return file.fileInfo.GetTitle();
}

Boolean CQuorvelQuestionBank::CanSave() {
    if (mBankModified && !mBankReadOnly) return true;
    return HasModifiedChapters(false);
}

Boolean CQuorvelQuestionBank::CanRevert() {
    q6::qf6_File* file = GetFile(-1);
    return file != nullptr && IsChapterModified(-1) && file->IsFileOpen();
}

Boolean CQuorvelQuestionBank::AllowClose() {
    CommitEditor();
    if (!mBankModified && !HasModifiedChapters(true)) return true;
    CPreferences* prefs = gQuorvelApp != nullptr ? gQuorvelApp->GetPreferences() : nullptr;
    if (prefs != nullptr && prefs->GetAutoSaveBank()) return SaveBank();
    SInt32 answer = gQuorvelApp != nullptr ? gQuorvelApp->AskSaveChanges(this, GetBankDescription()) : 3404;
    if (answer == cmd_Save) return SaveBank();
    return answer != msg_Cancel;
}

void CQuorvelQuestionBank::AttemptClose() {
    if (StSaveRunning::PostponeClose(this) || !AllowClose()) return;
    // Closed without saving what attach made: its copies go with the window.
    RemoveUnkeptAttachCopies();
    CQuorvelWindow::AttemptClose();
}

void CQuorvelQuestionBank::ReportFileError(CommandT command, const CFSObject* file, SInt32 code,
                                           const std::wstring& message, const std::wstring& chapter) {
    SFileErrorTexts texts;
    if (file != nullptr && file->IsValid()) file->GetPOSIXPath(texts.path);
    // A chapter without a file name of its own is named by itself.
    if (texts.path.empty()) texts.path = chapter;
    texts.message = message + L" [" + std::to_wstring(code) + L"]";
    ProcessCommand(command, &texts);
}
