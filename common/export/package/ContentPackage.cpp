#include "common/export/package/ContentPackage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "common/core/q_string.h"
#include "common/export/d2l/D2LConv.h"
#include "common/export/package/PackageManifests.h"
#include "common/files/FileCopy.h"
#include "common/files/FileNameCodec.h"
#include "common/files/FileNameLimit.h"

namespace qrv_conv {

namespace {

struct ZipEntry {
    std::string name;  // relative, "/"-separated; folders end in "/"
    bool folder = false;
};

bool Listed(const std::string& name, bool top) {
    if (name == "." || name == "..") return false;
    return !top || name[0] != '.' || name.compare(0, 3, ".bb") == 0;
}

// Depth first, each folder's names sorted, a folder's entry before its contents.
int ListTree(const std::string& root, const std::string& relative, std::vector<ZipEntry>& entries) {
    const std::string path = relative.empty() ? root : root + "/" + relative;
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return errno;
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = readdir(dir)) {
        if (Listed(entry->d_name, relative.empty())) names.emplace_back(entry->d_name);
    }
    const int readError = errno;
    closedir(dir);
    if (readError != 0) return readError;
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string item = relative.empty() ? name : relative + "/" + name;
        struct stat st;
        if (lstat((root + "/" + item).c_str(), &st) != 0) return errno;
        if (S_ISREG(st.st_mode)) {
            entries.push_back({item, false});
        } else if (S_ISDIR(st.st_mode)) {
            entries.push_back({item + "/", true});
            if (int err = ListTree(root, item, entries)) return err;
        }
    }
    return 0;
}

// A fresh name beside the target that nothing else uses.
int ReserveTemporary(const std::string& target, std::string& temp) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = PathBesideWithSuffix(target, ".qhn" + std::to_string(getpid()) + "_" + std::to_string(counter++));
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            close(fd);
            return 0;
        }
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

// Unpacked folders and files must not be writable by others, whatever the work folder's modes
// (the library's default for a folder is 0777): folders 0755, files 0644.
int SetUnixMode(zip_t* archive, zip_int64_t index, zip_uint32_t mode) {
    if (index < 0 ||
        zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, mode << 16) < 0)
        return zip_error_code_zip(zip_get_error(archive));
    return 0;
}

// A name beyond ASCII is marked as UTF-8, or other systems read it in their own code page. The
// mark is asked for, not left to the library's guess, which sets it only in some versions; an
// ASCII name, or one that is no UTF-8, is stored as before.
zip_flags_t NameEncoding(const std::string& name) {
    const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 128; });
    std::wstring wide;
    return !ascii && UTF8ToWide(name, wide) == noErr ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_GUESS;
}

int AddEntries(zip_t* archive, const std::string& folder, const std::vector<ZipEntry>& entries) {
    for (const ZipEntry& entry : entries) {
        const zip_flags_t encoding = NameEncoding(entry.name);
        if (entry.folder) {
            if (const int err = SetUnixMode(archive, zip_dir_add(archive, entry.name.c_str(), encoding), 040755))
                return err;
            continue;
        }
        zip_source_t* source = zip_source_file(archive, (folder + "/" + entry.name).c_str(), 0, -1);
        if (source == nullptr) return zip_error_code_zip(zip_get_error(archive));
        const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, encoding);
        if (index < 0) {
            zip_source_free(source);
            return zip_error_code_zip(zip_get_error(archive));
        }
        if (const int err = SetUnixMode(archive, index, 0100644)) return err;
    }
    return 0;
}

bool WriteManifest(const ExportFacts& facts, const CFSObject& folder, const std::wstring& title,
                   const PackageSteps& steps) {
    switch (facts.targetCode) {
    case kTargetWebCT4: return WriteWebCT4Manifest(facts, folder);
    case kTargetWebCTVista: return WriteWebCTCISManifest(facts, folder, title);
    case kTargetBB5Pool: case kTargetBB6Pool: return WriteBlackboardPoolManifest(facts, folder);
    case kTargetBB6QTI: case kTargetBB7QTI: return WriteBlackboardQTIManifest(facts, folder, facts.targetCode);
    case kTargetIMSQTI12: return WriteIMSQTI12Manifest(facts, folder);
    case kTargetANGEL: return WriteIMSQTI11Manifest(facts, folder);
    case kTargetD2L:
        if (!WriteD2LManifest(facts, folder)) return false;
        // The merge's result does not change the package's: the folder is zipped as it stands.
        if (steps.mergeObjectBanks)
            steps.mergeObjectBanks(folder);
        else
            D2LConv::MergeObjectBanks(folder);
        return true;
    default: return true;
    }
}

std::string NativePath(const CFSObject& item) {
    std::wstring path;
    std::string native;
    if (item.GetPOSIXPath(path) != noErr || WideToUTF8(path, native) != noErr) return std::string();
    return native;
}

}  // namespace

int ZipFolder(const std::string& folder, const std::string& zipPath, const std::function<void()>& afterListing) {
    std::vector<ZipEntry> entries;
    if (int err = ListTree(folder, std::string(), entries)) return err;
    if (afterListing) afterListing();

    std::string temp;
    if (int err = ReserveTemporary(zipPath, temp)) return err;
    int err = 0;
    zip_t* archive = zip_open(temp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (archive == nullptr) {
        unlink(temp.c_str());
        return err != 0 ? err : ZIP_ER_OPEN;
    }
    err = AddEntries(archive, folder, entries);
    if (err == 0 && zip_close(archive) != 0) {
        err = zip_error_code_zip(zip_get_error(archive));
        if (err == 0) err = ZIP_ER_WRITE;
    }
    if (err != 0) {
        zip_discard(archive);
        unlink(temp.c_str());
        return err;
    }
    if (std::rename(temp.c_str(), zipPath.c_str()) != 0) {
        err = errno;
        unlink(temp.c_str());
    }
    return err;
}

bool PackageContent(const ExportFacts& facts, const CFSObject& zipFile, const CFSObject& packageFolder,
                    const std::wstring& title, std::string& error, const PackageSteps& steps) {
    bool ok = WriteManifest(facts, packageFolder, title, steps);
    if (ok && facts.targetCode == kTargetWebCTVista && facts.destination == 0) return true;

    std::wstring folderPath;
    packageFolder.GetPOSIXPath(folderPath);
    if (!ok) {
        error = "Could not write the manifest of the package \"" + q_lib2::narrow(folderPath) + "\"";
    } else {
        std::wstring zipPath;
        zipFile.GetPOSIXPath(zipPath);
        const std::string folder = NativePath(packageFolder), zip = NativePath(zipFile);
        ok = !folder.empty() && !zip.empty() && ZipFolder(folder, zip, steps.afterListing) == 0;
        if (!ok) error = "Could not create zip file\"" + q_lib2::narrow(zipPath) + "\"";
    }
    FSRef ref;
    if (packageFolder.GetFSRef(ref) == noErr) DeleteObjectAndContents(&ref);
    return ok;
}

}  // namespace qrv_conv
