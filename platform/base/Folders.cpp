/*
 * Finds the user's standard folders from the environment and the XDG conventions, falling back to
 * the password entry for the home folder. FSFindFolder maps each folder type to a path, makes it
 * when asked, and returns a ref that FSPathMakeRef checks. The temporary folder is a per-user
 * folder under TMPDIR or /tmp; its kind, owner and permissions are checked before use. Failures
 * can be described in wide text that names the path and gives a lowercase cause.
 */
#include "platform/base/Folders.h"

#include <pwd.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/base/FileErrorText.h"
#include "platform/base/WholeFile.h"

namespace {

std::string environment(const char* name) {
    const char* value = getenv(name);
    return value ? std::string(value) : std::string();
}

// Relative values, for example a relative XDG_DATA_HOME, are ignored as if unset.
bool absolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

std::string homeFolder() {
    std::string home = environment("HOME");
    if (absolute(home)) return home;
    if (struct passwd* pw = getpwuid(getuid()); pw && absolute(pw->pw_dir)) return pw->pw_dir;
    return std::string();
}

std::string configHome() {
    std::string config = environment("XDG_CONFIG_HOME");
    if (absolute(config)) return config;
    std::string home = homeFolder();
    // An empty result means "no folder", and every caller in turn returns empty or fnfErr.
    return home.empty() ? home : home + "/.config";
}

// XDG_DOCUMENTS_DIR from user-dirs.dirs: "$HOME/name" or an absolute path in double quotes.
std::string documentsFolder() {
    std::string home = homeFolder();
    std::string config = configHome();
    if (!config.empty()) {
        std::ifstream in(config + "/user-dirs.dirs");
        std::string line;
        const std::string key = "XDG_DOCUMENTS_DIR=\"";
        // Only the first matching line counts. A line without its closing quote, or a value that
        // is not absolute, ends the search with the ~/Documents fallback. With home "/home/u",
        // "$HOME/Docs" gives "/home/u/Docs".
        while (std::getline(in, line)) {
            if (line.compare(0, key.size(), key) != 0) continue;
            size_t end = line.find('"', key.size());
            if (end == std::string::npos) break;
            std::string value = line.substr(key.size(), end - key.size());
            if (value.compare(0, 5, "$HOME") == 0 && !home.empty()) value = home + value.substr(5);
            if (absolute(value)) return value;
            break;
        }
    }
    return home.empty() ? home : home + "/Documents";
}

std::string dataHome() {
    std::string data = environment("XDG_DATA_HOME");
    if (absolute(data)) return data;
    std::string home = homeFolder();
    return home.empty() ? home : home + "/.local/share";
}

std::string trashFolder() {
    std::string data = dataHome();
    return data.empty() ? data : data + "/Trash/files";
}

// Makes every missing folder of an absolute path; 0 or the errno.
int makeFolders(const std::string& path, mode_t mode) {
    // For "/a/b/c" it makes "/a", then "/a/b", then "/a/b/c". EEXIST is ignored at every level,
    // and the mode applies only to folders it makes.
    for (size_t slash = 1; slash != std::string::npos;) {
        slash = path.find('/', slash + 1);
        std::string part = path.substr(0, slash);
        if (const int error = MakeFolder(part, mode); error != 0 && error != EEXIST) return error;
    }
    return 0;
}

// Why a call on the system failed, for a message: in the words every alert uses where they have
// them, else the system's own, in English whatever the process locale.
std::wstring systemCause(int error) {
    std::wstring cause = FileErrorCause(error);
    if (!cause.empty()) return cause;
    // strerrordesc_np gives the English text whatever the locale. Its bytes are widened one by one
    // and the first letter is lowered to fit mid-sentence.
    const char* description = strerrordesc_np(error);
    if (description == nullptr) return L"error " + std::to_wstring(error);
    for (const char* c = description; *c != '\0'; ++c) cause += wchar_t(static_cast<unsigned char>(*c));
    if (cause[0] >= L'A' && cause[0] <= L'Z') cause[0] = wchar_t(cause[0] - L'A' + L'a');
    return cause;
}

// The per-user temporary folder: a real folder of ours that nobody else can enter. Where it
// cannot be used, why says so, naming it.
OSErr temporaryFolder(Boolean create, std::string& path, std::wstring* why) {
    std::string base = environment("TMPDIR");
    if (!absolute(base)) base = "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    path = FSJoinPath(base, "quorvel-" + std::to_string(getuid()));
    const auto fail = [&](OSErr err, const std::wstring& what) {
        if (why) *why = L"Could not use the private work folder \"" + FilePathText(path) + L"\": " + what + L".";
        return err;
    };
    if (create) {
        int error = makeFolders(base, 0700);
        // An existing folder is accepted here, because the checks below decide whether it can be
        // used.
        if (error == 0 && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) error = errno;
        if (error != 0) {
            if (why)
                *why = L"Could not create the private work folder \"" + FilePathText(path) + L"\": " +
                       systemCause(error) + L".";
            return OSErrFromErrno(error);
        }
    }
    struct stat st;
    // lstat sees a link at the path as a link, so it is refused instead of followed.
    if (lstat(path.c_str(), &st) != 0) return fail(OSErrFromErrno(errno), systemCause(errno));
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid()) {
        // Another user's item, or a link, may lead anywhere: nothing is written into it.
        const std::wstring kind = S_ISDIR(st.st_mode) ? L"folder" : S_ISLNK(st.st_mode) ? L"link"
                                  : S_ISREG(st.st_mode)   ? L"file" : L"special file";
        return fail(afpAccessDenied, std::wstring(L"it is ") + (st.st_uid != getuid() ? L"another user's " : L"a ") +
                                         kind + L", not a folder of your own");
    }
    // Group and other bits are removed only from a folder already known to be the user's own.
    if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0)
        return fail(OSErrFromErrno(errno), L"it is open to other users, and closing it failed: " + systemCause(errno));
    return noErr;
}

}  // namespace

std::string FSUserConfigFolder() { return configHome(); }

std::string FSUserDataFolder() { return dataHome(); }

OSErr FSFindFolder(SInt16 domain, OSType folderType, Boolean createFolder, FSRef& ref) {
    (void)domain;  // one user, one disk: every domain finds the same folders
    std::string path;
    if (folderType == kRootFolderType) {
        path = "/";
    } else if (folderType == kTemporaryFolderType) {
        OSErr err = temporaryFolder(createFolder, path, nullptr);
        if (err != noErr) return err;
    } else {
        // Any other folder type gives fnfErr.
        if (folderType == kDocumentsFolderType) path = documentsFolder();
        else if (folderType == kPreferencesFolderType) path = FSUserConfigFolder();
        else if (folderType == kTrashFolderType) path = trashFolder();
        else return fnfErr;
        if (path.empty()) return fnfErr;
        if (createFolder) {
            // Documents is made with 0777 before the umask; the other folders are made private
            // with 0700.
            const int error = makeFolders(path, folderType == kDocumentsFolderType ? 0777 : 0700);
            if (error != 0) return OSErrFromErrno(error);
        }
    }
    // FSPathMakeRef checks that the folder exists, so without createFolder a missing folder gives
    // fnfErr.
    return FSPathMakeRef(path, ref);
}

OSErr FSFindTemporaryFolder(Boolean create, std::string& path, std::wstring& why) {
    // Cleared first so that a success leaves why empty.
    why.clear();
    return temporaryFolder(create, path, &why);
}

std::wstring WorkFolderNotMade(const std::string& folder, int error) {
    return L"Could not create a work folder in \"" + FilePathText(folder) + L"\": " + systemCause(error) + L".";
}
