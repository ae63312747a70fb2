// A document window's lock against other running copies of the program: the lock file beside
// its document, the read-only offer when another copy writes it, and the check that a save finds
// the file on disk as this window last read or wrote it.
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/files/DocumentGuard.h"
#include "common/files/FileNameCodec.h"
#include "common/files/ItemIdentity.h"
#include "common/model/qf6_BankDescriptor.h"
#include "common/model/qf6_File.h"
#include "desktop/app/CQuorvel.h"
#include "desktop/app/CQuorvelQuestionBank.h"
#include "desktop/app/CQuorvelWindow.h"
#include "platform/base/Files.h"

namespace {

// Also of a file that is not there yet (a Save As target).
std::string NativePath(const CFSObject& file) {
    std::wstring path;
    std::string native;
    return file.GetPOSIXPath(path) == noErr && WideToUTF8(path, native) == noErr ? native : std::string();
}

std::wstring Wide(const std::string& text) {
    std::wstring wide;
    if (UTF8ToWide(text, wide) != noErr) wide.assign(text.begin(), text.end());
    return wide;
}

std::wstring ItemName(const CFSObject& file) {
    std::wstring name;
    file.GetName(name);
    return name;
}

std::wstring HolderText(const SDocumentLockHolder& holder) { return Wide(CDocumentLock::Describe(holder)); }

// The chapter files of the folder that banks there, held by other running copies, list, in the
// order of the banks' paths.
std::vector<SWrittenElsewhere> ChaptersWrittenElsewhereIn(const std::string& folder) {
    std::vector<SWrittenElsewhere> written;
    for (const std::string& document : CDocumentLock::DocumentsWithLocksIn(folder)) {
        SDocumentLockHolder holder;
        CFSObject bankFile;
        if (!CDocumentLock::IsHeldElsewhere(document, &holder) || bankFile.SetPOSIXPath(Wide(document)) != noErr ||
            !CQuorvelQuestionBank::IsQuestionBankFile(bankFile))
            continue;
        q6::qf6_BankDescriptor descriptor;
        std::wstring message;
        if (CQuorvelWindow::ReadBankDescriptorChecked(descriptor, bankFile, message) != 0) continue;
        // A descriptor naming itself is no chapter.
        const std::wstring self = Wide(FSLastName(document));
        for (UInt32 i = 1; i <= descriptor.entries.high; ++i)
            if (descriptor.entries[i]->fileName != self)
                written.push_back({descriptor.entries[i]->fileName, document, descriptor.description, holder});
    }
    return written;
}

// The running copy that writes a bank of the folder listing the file as a chapter: the bank's
// description and the holder.
bool FindBankInFolder(const std::string& folder, const std::string& name, std::wstring& outBank,
                      SDocumentLockHolder& outHolder) {
    const std::wstring chapter = Wide(name);
    for (const SWrittenElsewhere& written : ChaptersWrittenElsewhereIn(folder))
        if (written.name == chapter) {
            outBank = written.description;
            outHolder = written.holder;
            return true;
        }
    return false;
}

// Reached through a link, the file is a chapter where it lies, and perhaps also of a bank beside
// the link: both folders are looked at.
bool FindBankWritingChapter(const std::string& path, std::wstring& outBank, SDocumentLockHolder& outHolder) {
    if (FindBankInFolder(FSParentPath(path), FSLastName(path), outBank, outHolder)) return true;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr || path == resolved) return false;
    return FindBankInFolder(FSParentPath(resolved), FSLastName(resolved), outBank, outHolder);
}

}  // namespace

void InstallDocumentGuard() {
    SDocumentGuardHooks hooks;
    hooks.openDocuments = [](const void* except) {
        return gQuorvelApp != nullptr ? gQuorvelApp->HeldDocumentPaths(static_cast<const CQuorvelWindow*>(except))
                                      : std::vector<std::string>();
    };
    hooks.writtenElsewhere = ChaptersWrittenElsewhereIn;
    SetDocumentGuardHooks(std::move(hooks));
}

void CQuorvelWindow::ForEachHeldFile(const std::function<void(const CFSObject&)>& visit) {
    if (mWindowKind != kBankWindow) {
        if (q6::qf6_File* exam = GetFile(-1); exam != nullptr && exam->fileSpec.IsValid()) visit(exam->fileSpec);
        return;
    }
    visit(mDescriptorLocation);
    for (const CountedPtr<q6::qf6_File>& chapter : mFiles)
        if (chapter.get() != nullptr && chapter->IsFileOpen()) visit(chapter->fileSpec);
    // By the entries too: a chapter found damaged holds no file here, yet its file is kept.
    CFSObject folder;
    if (mDescriptorLocation.GetParent(folder) != noErr) return;
    for (UInt32 i = 1; i <= mBankDescriptor.entries.high; ++i) {
        const q6::PackageFileEntry* entry = mBankDescriptor.entries[i].get();
        if (entry == nullptr) continue;
        for (const std::wstring* name : {&entry->fileName, &entry->diskName}) {
            CFSObject file;
            if (!name->empty() && CQuorvelQuestionBank::LocateChapterFile(folder, *name, true, file) == noErr)
                visit(file);
        }
    }
}

Boolean CQuorvelWindow::IsWrittenByOtherCopy(const CFSObject& file, std::wstring* outText) {
    const std::string path = NativePath(file);
    if (path.empty()) return false;
    SDocumentLockHolder holder;
    std::wstring text;
    std::wstring bank;
    if (CDocumentLock::IsHeldElsewhere(path, &holder))
        text = L"The file \"" + ItemName(file) + L"\" is open in another copy of Quorvel (" + HolderText(holder) +
               L").";
    else if (FindBankWritingChapter(path, bank, holder))
        text = L"The file \"" + ItemName(file) + L"\" is a chapter of the Question Bank \"" + bank +
               L"\", which is open in another copy of Quorvel (" + HolderText(holder) + L").";
    else
        return false;
    if (outText != nullptr) *outText = text;
    return true;
}

Boolean CQuorvelWindow::LockDocument(const CFSObject& file) {
    mLockedOut = false;
    mLockMessage.clear();
    const std::string path = NativePath(file);
    const std::wstring what = mWindowKind == kBankWindow ? L"The Question Bank \"" : L"The file \"";
    SDocumentLockHolder holder;
    std::wstring text;
    switch (path.empty() ? CDocumentLock::kCannotLock : mDocumentLock.Lock(path, &holder)) {
    case CDocumentLock::kLocked:
        // A chapter file is written by the bank it belongs to as well.
        if (mWindowKind == kBankWindow || !IsWrittenByOtherCopy(file, &text)) return true;
        mDocumentLock.Release();
        break;
    case CDocumentLock::kHeldElsewhere:
        text = what + ItemName(file) + L"\" is open in another copy of Quorvel (" + HolderText(holder) + L").";
        // A copy on another machine, or one that ended where this copy cannot see: the teacher
        // can tell, and the lock file is the only thing that keeps the document read-only.
        if (!holder.seenRunning && !holder.lockFile.empty())
            text += L" Quorvel cannot tell whether that copy is still running. If it is not, remove the hidden "
                    L"lock file \"" + Wide(holder.lockFile) + L"\" and open the document again.";
        break;
    case CDocumentLock::kCannotLock:
        mLockedOut = true;
        mLockMessage = what + ItemName(file) +
                       L"\" can only be read here: no lock file could be made beside it, so another copy of "
                       L"Quorvel could not tell that it is open.";
        return true;
    }
    const Boolean readOnly =
        gQuorvelApp == nullptr ||
        gQuorvelApp->AskOpenReadOnly(this, text + L" Open it here to read only? Changes made here cannot be saved "
                                                  L"to it while it is open there.");
    mLockedOut = readOnly;
    return readOnly;
}

void CQuorvelWindow::ReportDocumentLock() {
    if (mLockMessage.empty() || gQuorvelApp == nullptr) return;
    const std::wstring message = std::move(mLockMessage);
    mLockMessage.clear();
    gQuorvelApp->ShowMessage(this, message);
}

Boolean CQuorvelWindow::LockForSaving(const CFSObject& file, CDocumentLock& outLock, std::wstring& outMessage,
                                      const wchar_t* advice) {
    const std::string path = NativePath(file);
    if (path.empty()) return true;
    SDocumentLockHolder holder;
    // A folder that takes no lock file is no reason to refuse the save: the window then holds none.
    if (outLock.Lock(path, &holder) == CDocumentLock::kHeldElsewhere) {
        outMessage = L"The file \"" + ItemName(file) + L"\" is open in another copy of Quorvel (" +
                     HolderText(holder) + L")." + advice;
        return false;
    }
    if (IsWrittenByOtherCopy(file, &outMessage)) {
        outLock.Release();
        outMessage += advice;
        return false;
    }
    return true;
}

void CQuorvelWindow::TakeDocumentLock(CDocumentLock& lock) {
    mDocumentLock = std::move(lock);
    mLockedOut = false;
}

namespace {

// Where the spellings of an item are found: its folder and the key of its name.
std::string SpellingsOf(const std::string& path) { return FSParentPath(path) + '/' + ItemNameKey(path); }

}  // namespace

void CQuorvelWindow::NoteDiskState(const CFSObject& file) {
    const std::string path = NativePath(file);
    if (path.empty()) return;
    mDiskStamps[path] = SFileStamp::Of(path);
    std::vector<std::string>& spellings = mStampSpellings[SpellingsOf(path)];
    if (std::find(spellings.begin(), spellings.end(), path) == spellings.end()) spellings.push_back(path);
    // What the window read or wrote under one name is what its other names for the item reach.
    for (const std::string& other : spellings)
        if (other != path && IsOneItem(other, path)) mDiskStamps[other] = SFileStamp::Of(other);
}

void CQuorvelWindow::ForgetDiskState(const CFSObject& file) {
    const std::string path = NativePath(file);
    const auto group = path.empty() ? mStampSpellings.end() : mStampSpellings.find(SpellingsOf(path));
    if (group == mStampSpellings.end()) return;
    // Every name of it that reaches nothing now.
    std::erase_if(group->second, [this](const std::string& spelling) {
        struct stat info{};
        const bool gone = ::lstat(spelling.c_str(), &info) != 0;
        if (gone) mDiskStamps.erase(spelling);
        return gone;
    });
    if (group->second.empty()) mStampSpellings.erase(group);
}

const SFileStamp* CQuorvelWindow::KnownStamp(const std::string& path, std::string& outSpelling) const {
    if (const auto it = mDiskStamps.find(path); it != mDiskStamps.end()) {
        outSpelling = path;
        return &it->second;
    }
    const auto group = mStampSpellings.find(SpellingsOf(path));
    if (group == mStampSpellings.end()) return nullptr;
    for (const std::string& other : group->second)
        if (const auto it = mDiskStamps.find(other); it != mDiskStamps.end() && IsOneItem(other, path)) {
            outSpelling = other;
            return &it->second;
        }
    return nullptr;
}

Boolean CQuorvelWindow::IsUnchangedOnDisk(const CFSObject& file) const {
    const std::string path = NativePath(file);
    std::string spelling;
    const SFileStamp* known = path.empty() ? nullptr : KnownStamp(path, spelling);
    // Compared under the name it was taken by: a disk may number each name apart.
    return known == nullptr || *known == SFileStamp::Of(spelling);
}

Boolean CQuorvelWindow::HasReadOrWritten(const CFSObject& file) const {
    const std::string path = NativePath(file);
    if (path.empty()) return false;
    std::string spelling;
    if (KnownStamp(path, spelling) != nullptr) return true;
    // Under another name that reaches it (a link): the same item as last seen.
    const SFileStamp now = SFileStamp::Of(path);
    for (const auto& [known, stamp] : mDiskStamps)
        if (stamp.size >= 0 && stamp == now) return true;
    return false;
}

Boolean CQuorvelWindow::IsAsReadOrWritten(const CFSObject& file, const SFileStamp& now) const {
    if (now.size < 0) return false;
    const std::string path = NativePath(file);
    std::string spelling;
    if (const SFileStamp* known = KnownStamp(path, spelling))
        return spelling == path ? *known == now : *known == SFileStamp::Of(spelling);
    // Under another name that reaches it (a link).
    for (const auto& [known, stamp] : mDiskStamps)
        if (stamp == now) return true;
    return false;
}

std::wstring CQuorvelWindow::ChangedOnDiskText(const std::wstring& document) {
    return L"\"" + document +
           L"\" was changed on disk since it was opened here, perhaps by another copy of Quorvel. Nothing was "
           L"saved, so that those changes are kept. The changes made here are still in this window: copy what you "
           L"need into an exam, close this window without saving and open the file again.";
}
