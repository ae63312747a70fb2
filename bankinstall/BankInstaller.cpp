/*
 * Reads the descriptor data.inf from the package item's folder, then installs each entry of
 * sections file1, file2, and so on, into the bank root until a number is missing. An entry goes
 * straight into a new folder when its bank is absent. When the bank already exists, the entry is
 * unpacked into a temporary work folder and merged through InstallBankFolder, which may ask the
 * overwrite question. After either path, the bank is cleaned and its qbN files become recent-bank
 * aliases. Each step's failure is printed once on standard error, and the run returns the first
 * failure after trying every entry.
 */
#include "bankinstall/BankInstaller.h"

#include <stdio.h>

#include "bankinstall/ArchiveExtractor.h"
#include "bankinstall/CInfFile.h"
#include "bankinstall/Placing.h"
#include "common/files/FileNameCodec.h"

namespace {

const wchar_t kBanksPath[] = L"Quorvel 6 Folder/Question Banks/";
const wchar_t kRecentBanksPath[] = L"Quorvel 6 Preferences/Recent Banks";

// A failed UTF-8 conversion is returned as is, before SetPOSIXPath is tried.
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
    // For example, "Banks/Chem.zip" gives "Banks/Chem", while "v1.2/Bank" comes back whole because
    // its only dot lies before the last slash. ".zip" gives an empty name, which installEntry
    // refuses.
    size_t dot = file.rfind(L'.');
    size_t slash = file.rfind(L'/');
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return file;
    return file.substr(0, dot);
}

std::string shown(const CFSObject& object) {
    std::wstring path;
    std::string text;
    // "?" keeps messages printable when the path cannot be had.
    if (object.GetPOSIXPath(path) != noErr || WideToUTF8(path, text) != noErr) text = "?";
    return text;
}

// 0, or the first failure, which standard error tells.
OSErr registerRecentBanks(const CInfFile& inf, const std::wstring& section, const CFSObject& bankFolder) {
    std::wstring value;
    OSErr first = noErr;
    // Keys are read from qb1 up and stop at the first missing number, so a key after a gap (qb4
    // with no qb3) is never read.
    for (int j = 1; inf.GetValue(section, L"qb" + std::to_wstring(j), value) == 0; ++j) {
        CFSObject preferences, recentBanks, bankFile;
        // The recent-banks folder is found, and made if absent, for each key.
        OSErr err = preferences.SetSpecialFolder(kUserDomain, kPreferencesFolderType);
        if (err == noErr) err = recentBanks.SetRelative(preferences, kRecentBanksPath);
        if (err == noErr && !recentBanks.Exists()) err = recentBanks.CreateFolder();
        // A refused path was already printed by setFromDescriptor, so it is only recorded here,
        // and the remaining keys are still tried.
        if (err == noErr && (err = setFromDescriptor(bankFile, bankFolder, value)) != noErr) {
            if (first == noErr) first = err;  // said already
            continue;
        }
        if (err == noErr) err = bankFile.CreateAliasFile(recentBanks);
        if (err == noErr) continue;
        std::string name;
        WideToUTF8(value, name);
        fprintf(stderr, "bankinstall: \"%s\" in %s could not be registered as a recent bank (error %d).\n",
                name.c_str(), shown(bankFolder).c_str(), int(err));
        if (first == noErr) first = err;
    }
    return first;
}

// 0 when the entry was installed, or kept at the teacher's "Skip"; else the failure, which
// standard error tells.
OSErr installEntry(const CInfFile& inf, const std::wstring& section, const std::wstring& file,
                   const CFSObject& descriptorFolder, const CFSObject& destinationRoot,
                   const OverwriteQuestion& ask) {
    std::wstring name;
    // Without qb_folder, the bank folder is named after the archive path.
    if (inf.GetValue(section, L"qb_folder", name) != 0) name = defaultBankFolderName(file);
    if (name.empty()) {
        std::string text;
        WideToUTF8(section, text);
        fprintf(stderr, "bankinstall: data.inf: the entry [%s] names no bank folder, so it is not installed.\n",
                text.c_str());
        return bdNamErr;
    }
    CFSObject archive, bankFolder;
    OSErr err = setFromDescriptor(archive, descriptorFolder, file);
    if (err == noErr) err = setFromDescriptor(bankFolder, destinationRoot, name);
    if (err != noErr) return err;

    // An installed bank is never unpacked over directly. The new version goes to a temporary work
    // folder first, and the merge decides what changes.
    if (bankFolder.Exists()) {
        // What a killed install of a new bank left beside it goes (a new bank's unpacking does
        // that itself).
        if (FSRef ref; bankFolder.GetFSRef(ref) == noErr) RemoveInstallLeftovers(FSParentPath(ref.path), false);
        CFSObject temporary, workFolder;
        std::string temporaryPath;
        std::wstring why;
        err = FSFindTemporaryFolder(true, temporaryPath, why);
        if (err == noErr) err = setPOSIXPath(temporary, temporaryPath.c_str());
        if (err == noErr) err = workFolder.SetRelative(temporary, name);
        // A work folder of the same name left by an earlier run is emptied before this run makes
        // its own.
        if (err == noErr && workFolder.Exists()) workFolder.DeleteContents(true);
        if (err == noErr && (err = workFolder.CreateFolder()) != noErr)
            why = WorkFolderNotMade(temporaryPath, ErrnoFromOSErr(err));
        // One line is printed whenever why is filled, whichever step filled it.
        if (!why.empty()) {
            std::string text, bank;
            if (WideToUTF8(why, text) != noErr) text = "Could not make a work folder.";
            if (WideToUTF8(name, bank) != noErr) bank = "?";
            fprintf(stderr, "bankinstall: %s The installed Question Bank \"%s\" is kept as it was.\n", text.c_str(),
                    bank.c_str());
        }
        // kTemporary means nothing is flushed, since the work folder is deleted after the merge.
        if (err == noErr) err = ExtractArchive(archive, workFolder, Unpacked::kTemporary);
        if (err == noErr) err = InstallBankFolder(workFolder, bankFolder, ask);
        // The work folder goes whether the merge succeeded or not.
        if (workFolder.Exists()) workFolder.DeleteContents(true);
        if (err != noErr) return err;
    } else {
        // The folder is made empty first, because ExtractArchive replaces it whole by a rename.
        if ((err = bankFolder.CreateFolder()) != noErr) {
            fprintf(stderr, "bankinstall: cannot make the bank folder %s (error %d).\n", shown(bankFolder).c_str(),
                    int(err));
            return err;
        }
        if ((err = ExtractArchive(archive, bankFolder)) != noErr) {
            bankFolder.Delete();  // only while still empty
            return err;
        }
    }
    // This also runs after a "Skip", since installEntry then returns 0.
    CleanInstalledFolder(bankFolder);
    return registerRecentBanks(inf, section, bankFolder);
}

}  // namespace

bool IsPlainRelativePath(const std::wstring& path) {
    if (path.empty() || path[0] == L'/' || path.find(L'\\') != std::wstring::npos) return false;
    size_t start = 0;
    // Using <= checks the component after the last slash too, so "a/.." is caught. Empty
    // components, as in "a//b" or "a/b/", pass.
    while (start <= path.size()) {
        size_t slash = path.find(L'/', start);
        if (slash == std::wstring::npos) slash = path.size();
        std::wstring name = path.substr(start, slash - start);
        if (name == L".." || name == L".") return false;
        start = slash + 1;
    }
    return true;
}

// Only the low byte reaches the exit status. For example, -43 gives 213, -1 gives 255, and a
// result whose low byte is 0, such as 256, gives 1 so that a failure never exits with 0.
int ExitStatus(int result) { return result == 0 ? 0 : (result & 0xff) != 0 ? (result & 0xff) : 1; }

int RunBankInstaller(int argc, const char* const argv[], const OverwriteQuestion& ask) {
    // What ends the run before its entries is said too: nothing is installed.
    if (argc < 2 || !argv[1]) {
        fprintf(stderr, "bankinstall: no package item given: bankinstall <item-in-package> [destination-root]\n");
        return -1;
    }
    CFSObject packageItem, descriptorFolder, descriptor, destinationRoot;
    OSErr err = setPOSIXPath(packageItem, argv[1]);
    // A relative argv[1] fails here, and the test expects bdNamErr for it.
    if (err == noErr) err = packageItem.GetParent(descriptorFolder);
    if (err == noErr) err = descriptor.SetRelative(descriptorFolder, L"data.inf");
    if (err != noErr) {
        fprintf(stderr, "bankinstall: \"%s\" is no full path of a package item (error %d), so nothing is installed.\n",
                argv[1], int(err));
        return err;
    }
    CInfFile inf;
    err = inf.Open(descriptor);
    if (err == noErr) err = inf.Parse();
    if (err != noErr) {
        fprintf(stderr, "bankinstall: %s could not be read (%s), so nothing is installed.\n", shown(descriptor).c_str(),
                err == fnfErr ? "there is no such file" : ("error " + std::to_string(err)).c_str());
        return err;
    }

    CFSObject base;
    // argv[2] takes the Documents folder's place, and the banks path is appended to either.
    if (argc >= 3 && argv[2]) err = setPOSIXPath(base, argv[2]);
    else err = base.SetSpecialFolder(kUserDomain, kDocumentsFolderType);
    if (err == noErr) err = destinationRoot.SetRelative(base, kBanksPath);
    if (err != noErr) {
        fprintf(stderr, "bankinstall: no folder for the banks: %s (error %d), so nothing is installed.\n",
                argc >= 3 && argv[2] ? ("\"" + std::string(argv[2]) + "\" is no full path of a folder").c_str()
                                     : "the Documents folder cannot be found",
                int(err));
        return err;
    }

    // Every entry is tried; the first failure is the result, so that a script can tell.
    std::wstring file;
    OSErr first = noErr;
    // Each section's "file" key is read in order, and the first section number without one ends
    // the loop.
    for (int i = 1; inf.GetValue(L"file" + std::to_wstring(i), L"file", file) == 0; ++i) {
        const OSErr failed = installEntry(inf, L"file" + std::to_wstring(i), file, descriptorFolder, destinationRoot, ask);
        // Only the first failure is kept, and later entries are still installed.
        if (first == noErr) first = failed;
    }
    return first;
}
