/*
 * Finishes an export package: writes the target's manifest, runs the Desire2Learn merge where one
 * applies, zips the package folder with libzip and removes the folder. ZipFolder first lists the
 * tree into sorted ZipEntry records. It then opens a libzip archive over a function source,
 * WriteZipTarget, which writes through the WholeFileWriter held in ZipTarget, and adds every entry
 * with AddEntries. The archive counts as written only after that source has committed.
 * PackageContent turns each failure into an error text and deletes the package folder whether it
 * succeeded or not, except for the early return of the WebCT Vista upload.
 */
#include "common/export/package/ContentPackage.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/core/q_string.h"
#include "common/export/d2l/D2LConv.h"
#include "common/export/package/PackageManifests.h"
#include "common/files/FileCopy.h"
#include "common/files/FileNameCodec.h"
#include "platform/base/WholeFile.h"

namespace qrv_conv {

namespace {

struct ZipEntry {
    std::string name;  // relative, "/"-separated; folders end in "/"
    // folder marks an entry added with zip_dir_add instead of from a file.
    bool folder = false;
};

bool Listed(const std::string& name, bool top) {
    // "." and ".." are dropped at every level. At the top, names starting with "." are dropped too
    // unless they start with ".bb": ".hidden" goes, ".bb-package-info" stays, and "a b/.keep"
    // stays because it is not at the top.
    if (name == "." || name == "..") return false;
    return !top || name[0] != '.' || name.compare(0, 3, ".bb") == 0;
}

// Depth first, each folder's names sorted, a folder's entry before its contents.
int ListTree(const std::string& root, const std::string& relative, std::vector<ZipEntry>& entries) {
    // An empty relative means the root folder itself.
    const std::string path = relative.empty() ? root : root + "/" + relative;
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return errno;
    std::vector<std::string> names;
    // readdir returns null both at the end of the folder and on an error, so only a cleared errno
    // tells the two apart.
    errno = 0;
    while (const dirent* entry = readdir(dir)) {
        if (Listed(entry->d_name, relative.empty())) names.emplace_back(entry->d_name);
    }
    const int readError = errno;
    // The folder is closed before a read error is returned, so the handle is released either way.
    closedir(dir);
    if (readError != 0) return readError;
    // std::string compares bytes, so "-r.xml" sorts before ".bb-package-info" because '-' comes
    // before '.'.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string item = relative.empty() ? name : relative + "/" + name;
        struct stat st;
        // lstat reports a symbolic link as a link, which matches neither branch below. Links are
        // therefore neither added nor followed, and other kinds of file are skipped as well.
        if (lstat((root + "/" + item).c_str(), &st) != 0) return errno;
        if (S_ISREG(st.st_mode)) {
            entries.push_back({item, false});
        } else if (S_ISDIR(st.st_mode)) {
            // A folder's entry goes in before its contents, so parents precede children in the
            // archive. The first error stops the walk.
            entries.push_back({item + "/", true});
            if (int err = ListTree(root, item, entries)) return err;
        }
    }
    return 0;
}

// The archive's file as libzip writes it: through a WholeFileWriter, so that every write and
// the flush are checked and the file takes its name only once it is whole.
struct ZipTarget {
    std::string path;
    WholeFileWriter file;
    // Holds the error that libzip fetches with ZIP_SOURCE_ERROR after a command returns -1.
    zip_error_t error;
    // Set only after Commit succeeds. ZipFolder uses it to tell a written archive from one that
    // libzip never wrote.
    bool committed = false;

    explicit ZipTarget(std::string target) : path(std::move(target)) { zip_error_init(&error); }
    ~ZipTarget() { zip_error_fini(&error); }
    // Copying is deleted because libzip keeps a pointer to this object as its source state.
    ZipTarget(const ZipTarget&) = delete;
    ZipTarget& operator=(const ZipTarget&) = delete;

    // Records the codes and returns -1, the failure value of a source callback.
    zip_int64_t Failed(int zipError, int systemError) {
        zip_error_set(&error, zipError, systemError);
        return -1;
    }
};

zip_int64_t WriteZipTarget(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    ZipTarget& target = *static_cast<ZipTarget*>(state);
    switch (command) {
    // Advertises the write commands, so libzip writes the new archive through this source.
    case ZIP_SOURCE_SUPPORTS: return ZIP_SOURCE_SUPPORTS_WRITABLE;
    // A new archive: there is nothing to read.
    case ZIP_SOURCE_STAT: return target.Failed(ZIP_ER_READ, ENOENT);
    // Copies the stored error into the buffer libzip passes in.
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&target.error, data, length);
    // The ZipTarget lives on ZipFolder's stack, so nothing is freed here.
    case ZIP_SOURCE_FREE: return 0;
    case ZIP_SOURCE_BEGIN_WRITE:
        // Opens the temporary file that WholeFileWriter keeps until Commit, with mode 0644.
        if (const int error = target.file.Begin(target.path, 0644)) return target.Failed(ZIP_ER_OPEN, error);
        return 0;
    case ZIP_SOURCE_WRITE:
        // A length above INT64_MAX could not be returned as the count written.
        if (length > zip_uint64_t(INT64_MAX)) return target.Failed(ZIP_ER_INVAL, 0);
        if (const int error = target.file.Write(data, size_t(length))) return target.Failed(ZIP_ER_WRITE, error);
        return zip_int64_t(length);
    case ZIP_SOURCE_SEEK_WRITE: {
        // The macro checks that the arguments have the expected size and returns null, with the
        // error set, when they do not.
        const auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &target.error);
        if (args == nullptr) return -1;
        // Seeks go straight to the descriptor of the file being written.
        if (::lseek(target.file.Fd(), off_t(args->offset), args->whence) < 0) return target.Failed(ZIP_ER_SEEK, errno);
        return 0;
    }
    case ZIP_SOURCE_TELL_WRITE: {
        const off_t at = ::lseek(target.file.Fd(), 0, SEEK_CUR);
        return at < 0 ? target.Failed(ZIP_ER_TELL, errno) : zip_int64_t(at);
    }
    case ZIP_SOURCE_COMMIT_WRITE:
        // Commit gives the file its final name, replacing any earlier zip. Only then does
        // committed become true.
        if (const int error = target.file.Commit()) return target.Failed(ZIP_ER_WRITE, error);
        target.committed = true;
        return 0;
    case ZIP_SOURCE_ROLLBACK_WRITE:
    // Cancelling drops the temporary file and leaves any earlier zip at the path as it was.
    case ZIP_SOURCE_REMOVE: target.file.Cancel(); return 0;
    default: return target.Failed(ZIP_ER_OPNOTSUPP, 0);
    }
}

// Unpacked folders and files must not be writable by others, whatever the work folder's modes
// (the library's default for a folder is 0777): folders 0755, files 0644.
int SetUnixMode(zip_t* archive, zip_int64_t index, zip_uint32_t mode) {
    // A negative index comes from a failed zip_dir_add; its error is reported from the archive.
    // The Unix mode sits in the high 16 bits of the external attributes: 040755 is a folder with
    // rwxr-xr-x, and 0100644 is a regular file with rw-r--r--.
    if (index < 0 ||
        zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, mode << 16) < 0)
        return zip_error_code_zip(zip_get_error(archive));
    return 0;
}

// A name beyond ASCII is marked as UTF-8, or other systems read it in their own code page. The
// mark is asked for, not left to the library's guess, which sets it only in some versions; an
// ASCII name, or one that is no UTF-8, is stored as before.
zip_flags_t NameEncoding(const std::string& name) {
    // For example, "a b/c'd.png" is ASCII and stays on the library's guess, while a name with é in
    // UTF-8 is marked UTF-8. Bytes above 127 that are not valid UTF-8 also stay on the guess.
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
        // The source reads the file from the package folder, to its end (-1).
        zip_source_t* source = zip_source_file(archive, (folder + "/" + entry.name).c_str(), 0, -1);
        if (source == nullptr) return zip_error_code_zip(zip_get_error(archive));
        const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, encoding);
        if (index < 0) {
            // zip_file_add takes the source only on success, so on failure it is freed here.
            zip_source_free(source);
            return zip_error_code_zip(zip_get_error(archive));
        }
        if (const int err = SetUnixMode(archive, index, 0100644)) return err;
    }
    return 0;
}

bool WriteManifest(const ExportFacts& facts, const CFSObject& folder, const std::wstring& title,
                   const PackageSteps& steps) {
    // Targets not listed here need no manifest and report success.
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

// Returns an empty string if either conversion fails; PackageContent treats that as a failure.
std::string NativePath(const CFSObject& item) {
    std::wstring path;
    std::string native;
    if (item.GetPOSIXPath(path) != noErr || WideToUTF8(path, native) != noErr) return std::string();
    return native;
}

}  // namespace

int ZipFolder(const std::string& folder, const std::string& zipPath, const std::function<void()>& afterListing) {
    std::vector<ZipEntry> entries;
    // The whole listing is made before any archive is opened, so afterListing runs between the
    // two.
    if (int err = ListTree(folder, std::string(), entries)) return err;
    if (afterListing) afterListing();

    ZipTarget target(zipPath);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_function_create(WriteZipTarget, &target, &error);
    // The archive is created new and truncated, and the source's STAT answer tells libzip there is
    // nothing to read.
    zip_t* archive = source != nullptr ? zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, &error) : nullptr;
    if (archive == nullptr) {
        // After a successful open the archive owns the source, so it is freed here only when the
        // open failed. A code of 0 is reported as ZIP_ER_OPEN.
        if (source != nullptr) zip_source_free(source);
        const int err = zip_error_code_zip(&error);
        zip_error_fini(&error);
        return err != 0 ? err : ZIP_ER_OPEN;
    }
    zip_error_fini(&error);
    int err = AddEntries(archive, folder, entries);
    // zip_close writes the whole archive and frees it on success. A failure without a code is
    // reported as ZIP_ER_WRITE.
    if (err == 0 && zip_close(archive) != 0) {
        err = zip_error_code_zip(zip_get_error(archive));
        if (err == 0) err = ZIP_ER_WRITE;
    }
    if (err != 0) {
        // On failure the archive is discarded without being written any further.
        zip_discard(archive);
        return err;
    }
    // An archive of nothing is not written.
    return target.committed ? 0 : ZIP_ER_NOENT;
}

bool PackageContent(const ExportFacts& facts, const CFSObject& zipFile, const CFSObject& packageFolder,
                    const std::wstring& title, std::string& error, const PackageSteps& steps) {
    // The manifest comes first, since the Desire2Learn merge runs inside WriteManifest and the zip
    // must hold the manifest.
    bool ok = WriteManifest(facts, packageFolder, title, steps);
    // A Vista upload to destination 0 returns here: no zip is made and its folder is not removed.
    if (ok && facts.targetCode == kTargetWebCTVista && facts.destination == 0) return true;

    std::wstring folderPath;
    packageFolder.GetPOSIXPath(folderPath);
    if (!ok) {
        error = "Could not write the manifest of the package \"" + q_lib2::narrow(folderPath) + "\"";
    } else {
        std::wstring zipPath;
        zipFile.GetPOSIXPath(zipPath);
        const std::string folder = NativePath(packageFolder), zip = NativePath(zipFile);
        // An empty native path counts as a failure without any attempt to zip.
        ok = !folder.empty() && !zip.empty() && ZipFolder(folder, zip, steps.afterListing) == 0;
        if (!ok) error = "Could not create zip file\"" + q_lib2::narrow(zipPath) + "\"";
    }
    FSRef ref;
    // The folder is removed on success and on failure alike.
    if (packageFolder.GetFSRef(ref) == noErr) DeleteObjectAndContents(&ref);
    return ok;
}

}  // namespace qrv_conv
