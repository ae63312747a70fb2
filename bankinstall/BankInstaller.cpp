#include "bankinstall/BankInstaller.h"

#include <stdio.h>

#include "bankinstall/ArchiveExtractor.h"
#include "bankinstall/CInfFile.h"
#include "common/files/FileNameCodec.h"

namespace {

const wchar_t kBanksPath[] = L"Quorvel 6 Folder/Question Banks/";
const wchar_t kRecentBanksPath[] = L"Quorvel 6 Preferences/Recent Banks";

OSErr setPOSIXPath(CFSObject& object, const char* path) {
    std::wstring wide;
    OSErr err = UTF8ToWide(path, wide);
    return err != noErr ? err : object.SetPOSIXPath(wide);
}

// Names from the descriptor come from outside: one that would leave its folder is refused
// and said so.
OSErr setFromDescriptor(CFSObject& object, const CFSObject& folder, const std::wstring& path) {
    if (!IsPlainRelativePath(path)) {
        std::string text;
        WideToUTF8(path, text);
        fprintf(stderr, "bankinstall: data.inf: refused the path \"%s\": it leaves its folder\n", text.c_str());
        return bdNamErr;
    }
    return object.SetRelative(folder, path);
}

// The bank-folder name an archive implies: its path without the last name's extension.
std::wstring defaultBankFolderName(const std::wstring& file) {
    size_t dot = file.rfind(L'.');
    size_t slash = file.rfind(L'/');
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return file;
    return file.substr(0, dot);
}

void registerRecentBanks(const CInfFile& inf, const std::wstring& section, const CFSObject& bankFolder) {
    std::wstring value;
    for (int j = 1; inf.GetValue(section, L"qb" + std::to_wstring(j), value) == 0; ++j) {
        CFSObject preferences, recentBanks, bankFile;
        if (preferences.SetSpecialFolder(kUserDomain, kPreferencesFolderType) != noErr ||
            recentBanks.SetRelative(preferences, kRecentBanksPath) != noErr)
            continue;
        if (!recentBanks.Exists() && recentBanks.CreateFolder() != noErr) continue;
        if (setFromDescriptor(bankFile, bankFolder, value) != noErr) continue;
        bankFile.CreateAliasFile(recentBanks);
    }
}

void installEntry(const CInfFile& inf, const std::wstring& section, const std::wstring& file,
                  const CFSObject& descriptorFolder, const CFSObject& destinationRoot,
                  const OverwriteQuestion& ask) {
    std::wstring name;
    if (inf.GetValue(section, L"qb_folder", name) != 0) name = defaultBankFolderName(file);
    if (name.empty()) return;
    CFSObject archive, bankFolder;
    if (setFromDescriptor(archive, descriptorFolder, file) != noErr ||
        setFromDescriptor(bankFolder, destinationRoot, name) != noErr)
        return;

    if (bankFolder.Exists()) {
        CFSObject temporary, workFolder;
        if (temporary.SetSpecialFolder(kOnSystemDisk, kTemporaryFolderType) != noErr ||
            workFolder.SetRelative(temporary, name) != noErr)
            return;
        if (workFolder.Exists()) workFolder.DeleteContents(true);
        OSErr err = workFolder.CreateFolder();
        if (err == noErr) err = ExtractArchive(archive, workFolder, Unpacked::kTemporary);
        if (err == noErr) err = InstallBankFolder(workFolder, bankFolder, ask);
        if (workFolder.Exists()) workFolder.DeleteContents(true);
        if (err != noErr) return;
    } else {
        if (bankFolder.CreateFolder() != noErr) return;
        if (ExtractArchive(archive, bankFolder) != noErr) {
            bankFolder.Delete();  // only while still empty
            return;
        }
    }
    CleanInstalledFolder(bankFolder);
    registerRecentBanks(inf, section, bankFolder);
}

}  // namespace

bool IsPlainRelativePath(const std::wstring& path) {
    if (path.empty() || path[0] == L'/' || path.find(L'\\') != std::wstring::npos) return false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find(L'/', start);
        if (slash == std::wstring::npos) slash = path.size();
        std::wstring name = path.substr(start, slash - start);
        if (name == L".." || name == L".") return false;
        start = slash + 1;
    }
    return true;
}

int RunBankInstaller(int argc, const char* const argv[], const OverwriteQuestion& ask) {
    if (argc < 2 || !argv[1]) return -1;
    CFSObject packageItem, descriptorFolder, descriptor, destinationRoot;
    OSErr err = setPOSIXPath(packageItem, argv[1]);
    if (err == noErr) err = packageItem.GetParent(descriptorFolder);
    if (err == noErr) err = descriptor.SetRelative(descriptorFolder, L"data.inf");
    if (err != noErr) return err;
    CInfFile inf;
    err = inf.Open(descriptor);
    if (err == noErr) err = inf.Parse();
    if (err != noErr) return err;

    CFSObject base;
    if (argc >= 3 && argv[2]) err = setPOSIXPath(base, argv[2]);
    else err = base.SetSpecialFolder(kUserDomain, kDocumentsFolderType);
    if (err == noErr) err = destinationRoot.SetRelative(base, kBanksPath);
    if (err != noErr) return err;

    std::wstring file;
    for (int i = 1; inf.GetValue(L"file" + std::to_wstring(i), L"file", file) == 0; ++i)
        installEntry(inf, L"file" + std::to_wstring(i), file, descriptorFolder, destinationRoot, ask);
    return 0;
}
