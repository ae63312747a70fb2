// Chapter file names in the bank folder, the question-file chooser's filter, and the file
// operations that turn the file layer's exceptions into a code and a message for the alerts.
#include <cstring>
#include <exception>
#include <fstream>

#include "common/core/q_exception.h"
#include "common/core/q_filenames.h"
#include "common/core/q_filenameset.h"
#include "common/files/FileNameCodec.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_FileHeader.h"
#include "common/model/qf6_Name.h"
#include "desktop/app/CQuorvelWindow.h"
#include "platform/base/FileErrorText.h"
#include "platform/base/Files.h"
#include "platform/gui/LException.h"

namespace {

constexpr wchar_t kForbidden[] = L"%:\\/*?\"<>|+";
constexpr SInt32 kLastCounter = 1000;
// The longest file name, in bytes of its UTF-8 form.
constexpr size_t kMaxFileNameBytes = 255;

bool EndsWith(const std::wstring& text, const wchar_t* tail) {
    std::wstring end(tail);
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A question file whose sections run past its end or hold what cannot be read is damaged:
// short, cut off or overwritten. The codes are those of FileExceptionCode.
bool IsDamage(SInt32 code) { return code == -4 || code == -5 || code == -13; }

std::wstring DamagedFileText(const CFSObject& location) {
    std::wstring name;
    if (location.GetName(name) != noErr) name.clear();
    return L"\"" + name + L"\" is damaged and cannot be read.";
}

}  // namespace

void CQuorvelWindow::StripFileNameCharacters(std::wstring& ioName) {
    for (const wchar_t* c = kForbidden; *c != 0; ++c) std::erase(ioName, *c);
}

void CQuorvelWindow::MakeUniqueChapterFileName(std::wstring& ioName, SInt32 renamedEntry,
                                               const FileNameSet* inFolder) const {
    CFSObject folder;
    if (mDescriptorLocation.GetParent(folder) != noErr) Throw_(err_NilPointer, "The bank has no folder.");
    // A chapter's name may hold what no file name should: tabs, controls, direction marks.
    std::wstring base = NameFromText(ioName);
    StripFileNameCharacters(base);
    // A leading dot would hide the file from the bank folder's scan; an empty name would
    // leave only ".qf".
    size_t firstShown = base.find_first_not_of(L'.');
    base = firstShown == std::wstring::npos ? std::wstring() : base.substr(firstShown);
    if (base.empty()) base = L"Chapter";
    // Names are free as the disks banks travel on compare them (letter case and composition
    // aside): the folder is read once, and the names the other chapters hold but have not
    // written yet, or still have on disk, are taken too.
    FileNameSet read;
    if (inFolder == nullptr) {
        read.AddFolder(folder);
        inFolder = &read;
    }
    const FileNameSet held = ChapterFileNames(renamedEntry);
    for (SInt32 counter = 0; counter <= kLastCounter; ++counter) {
        const std::wstring suffix = (counter == 0 ? std::wstring() : L"-" + std::to_wstring(counter)) + L".qf";
        // A longer name (stored by older versions) is cut to what a file name holds.
        const std::wstring candidate = q6::CutName(base, kMaxFileNameBytes - suffix.size()) + suffix;
        CFSObject item;
        if (item.SetRelative(folder, candidate) != noErr || held.Holds(candidate)) continue;
        // The renamed chapter's own file is no other file (its name again, or in other
        // letters). The candidate itself is looked at too, should the folder not be listed.
        Boolean free = !item.Exists() || IsOwnChapterFile(item, renamedEntry);
        for (const std::wstring& name : inFolder->Alike(candidate)) {
            CFSObject alike;
            free = free && alike.SetRelative(folder, name) == noErr && IsOwnChapterFile(alike, renamedEntry);
        }
        if (free) {
            ioName = candidate;
            return;
        }
    }
    Throw_(dupFNErr, "Every chapter file name for this chapter is taken already.");
}

Boolean CQuorvelWindow::IsOwnChapterFile(const CFSObject& item, SInt32 entryIndex) const {
    if (entryIndex < 1 || UInt32(entryIndex) > mBankDescriptor.entries.count) return false;
    const q6::PackageFileEntry& entry = *const_cast<q6::qf6_BankDescriptor&>(mBankDescriptor).entries[UInt32(entryIndex)];
    const std::wstring& onDisk = entry.diskName.empty() ? entry.fileName : entry.diskName;
    CFSObject folder, own;
    return !entry.unreadable && mDescriptorLocation.GetParent(folder) == noErr &&
           own.SetRelative(folder, onDisk) == noErr && own.IsSameAs(item);
}

void CQuorvelWindow::GetChapterFilePath(std::wstring& outPath, const std::wstring& fileName) const {
    outPath.clear();
    if (fileName.empty() || fileName == L"." || fileName == L".." || fileName.find(L'/') != std::wstring::npos ||
        fileName.find(L'\0') != std::wstring::npos)
        return;
    CFSObject folder, item;
    if (mDescriptorLocation.GetParent(folder) != noErr || item.SetRelative(folder, fileName) != noErr) return;
    if (item.GetPOSIXPath(outPath) != noErr) outPath.clear();
}

namespace {

// The code and message of the file layer's exception in flight, by its class.
SInt32 CaughtExceptionCode(Boolean reading, std::wstring& outMessage) {
    try {
        throw;
    } catch (const q_lib2::q_io_cannotopenfile&) {
        outMessage = reading ? L"Could not find or open the requested file."
                             : L"Could not create or open the requested file.";
        return -3;
    } catch (const q_lib2::q_io_endoffile&) {
        outMessage = L"Attempted to set the file offset past the end of the file.";
        return -4;
    } catch (const q_lib2::q_io_invalidoffset&) {
        outMessage = L"Attempted to set the file offset before the beginning of the file.";
        return -5;
    } catch (const q_lib2::q_io_readnotallowed&) {
        outMessage = L"Read permission denied.";
        return -6;
    } catch (const q_lib2::q_io_writenotallowed&) {
        outMessage = L"Write permission denied.";
        return -7;
    } catch (const q_lib2::q_io_internal&) {
        outMessage = L"An internal error occurred.";
        return -1;
    } catch (const q_lib2::q_io_cannotsetoffset&) {
        outMessage = L"Unable to set file offset.";
        return -8;
    } catch (const q_lib2::q_io_cannotread&) {
        outMessage = L"Unable to read from the file.";
        return -9;
    } catch (const q_lib2::q_io_cannotwrite&) {
        outMessage = L"Unable to write to the file.";
        return -10;
    } catch (const q_lib2::q_io_cannotloadsrc&) {
        outMessage = L"Unable to load question file.";
        return -11;
    } catch (const q_lib2::q_io_nametaken&) {
        outMessage = L"Another item in the folder has the file's name.";
        return dupFNErr;
    } catch (const q_lib2::q_io_cannotreplace&) {
        outMessage = L"Unable to replace existing question file.";
        return -12;
    } catch (const q_lib2::q_io_exception&) {
        outMessage = L"The operation was canceled.";
        return -2;
    } catch (...) {
        outMessage = L"The fle data could not be interpreted.";
        return -13;
    }
}

}  // namespace

SInt32 CQuorvelWindow::FileExceptionCode(Boolean reading, std::wstring& outMessage) {
    const SInt32 code = CaughtExceptionCode(reading, outMessage);
    // A write the system refused says why, where the teacher can act on it.
    if (!reading) {
        try {
            throw;
        } catch (const q_lib2::q_io_exception& e) {
            outMessage = WithFileErrorCause(outMessage, e.error());
        } catch (...) {
        }
    }
    return code;
}

SInt32 CQuorvelWindow::UnreadableBodyCode(std::wstring& outMessage) {
    try {
        throw q_lib2::q_io_cannotloadsrc();
    } catch (...) {
        return FileExceptionCode(true, outMessage);
    }
}

SInt32 CQuorvelWindow::WriteBankDescriptorChecked(q6::qf6_BankDescriptor& descriptor, const CFSObject& location,
                                                  std::wstring& outMessage) {
    try {
        descriptor.Write(location);
        return 0;
    } catch (...) {
        return FileExceptionCode(false, outMessage);
    }
}

SInt32 CQuorvelWindow::ReadBankDescriptorChecked(q6::qf6_BankDescriptor& descriptor, const CFSObject& location,
                                                 std::wstring& outMessage) {
    try {
        descriptor.Read(location);
        return 0;
    } catch (...) {
        return FileExceptionCode(true, outMessage);
    }
}

Boolean CQuorvelWindow::IsOtherKindOfFile(const CFSObject& location) {
    std::wstring path;
    std::string native;
    if (location.GetPOSIXPath(path) != noErr || WideToUTF8(path, native) != noErr) return false;
    std::ifstream in(native, std::ios::binary);
    if (!in) return false;
    char magic[q6::qf6_FileHeader::kMagicSize] = {};
    in.read(magic, sizeof magic);
    return in.gcount() < std::streamsize(sizeof magic) ||
           std::memcmp(magic, q6::qf6_FileHeader::kMagic, sizeof magic) != 0;
}

std::wstring CQuorvelWindow::NotAQuestionFileText(const CFSObject& location) {
    std::wstring name;
    if (location.GetName(name) != noErr) name.clear();
    return L"\"" + name + L"\" is not an exam, question bank or question file.";
}

SInt32 CQuorvelWindow::OpenFileChecked(q6::qf6_File* file, const CFSObject& location, SInt32 loadNow,
                                       std::wstring& outMessage) {
    try {
        ThrowIfNil_(file);
        file->Open(location);
        if (loadNow == kCheckStructure)
            file->CheckStructure();
        else if (loadNow)
            file->LoadStructure();
        return 0;
    } catch (...) {
        const SInt32 code = FileExceptionCode(true, outMessage);
        if (IsOtherKindOfFile(location))
            outMessage = NotAQuestionFileText(location);
        else if (IsDamage(code))
            outMessage = DamagedFileText(location);
        return code;
    }
}

SInt32 CQuorvelWindow::SaveFileChecked(q6::qf6_File* file, const CFSObject& location, Boolean flag,
                                       std::wstring& outMessage, q6::ReplaceMode mode) {
    try {
        ThrowIfNil_(file);
        file->Save(location, flag, mode);
        return 0;
    } catch (...) {
        return FileExceptionCode(false, outMessage);
    }
}

SInt32 CQuorvelWindow::SaveFileChecked(q6::qf6_File* file, const CFSObject& location, Boolean flag,
                                       std::wstring& outMessage, std::vector<q6::DamagedBody>& outKeptDamaged,
                                       q6::ReplaceMode mode) {
    try {
        ThrowIfNil_(file);
        file->Save(location, flag, outKeptDamaged, mode);
        return 0;
    } catch (...) {
        outKeptDamaged.clear();
        return FileExceptionCode(false, outMessage);
    }
}

Boolean QuestionFileNavFilter(const CFSObject& item, void*) {
    if (!item.IsValid()) return true;
    if (!item.IsFile()) return true;  // folders
    std::wstring name;
    OSType creator = 0, type = 0;
    if (item.GetName(name) != noErr || item.GetTypeAndCreator(&creator, &type) != noErr) return false;
    // A type the extension alone implies (in any case) is no type of the file's own: the
    // extension is tested as it is written.
    std::string utf8;
    OSType implied = 0;
    if (WideToUTF8(name, utf8) == noErr) FSTypeFromExtension(utf8, &implied, nullptr);
    if (type != implied &&
        (type == MakeOSType("Ex6E") || type == MakeOSType("sxm6") || type == MakeOSType("Ex6C")))
        return true;
    return EndsWith(name, L".qf") || EndsWith(name, L".ef");
}
