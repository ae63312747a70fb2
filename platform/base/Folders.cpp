#include "platform/base/Folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/base/WholeFile.h"

namespace {

std::string environment(const char* name) {
    const char* value = getenv(name);
    return value ? std::string(value) : std::string();
}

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

// Makes every missing folder of an absolute path.
OSErr makeFolders(const std::string& path, mode_t mode) {
    for (size_t slash = 1; slash != std::string::npos;) {
        slash = path.find('/', slash + 1);
        std::string part = path.substr(0, slash);
        if (const int error = MakeFolder(part, mode); error != 0 && error != EEXIST) return OSErrFromErrno(error);
    }
    return noErr;
}

// The per-user temporary folder: a real folder of ours that nobody else can enter.
OSErr temporaryFolder(Boolean create, std::string& path) {
    std::string base = environment("TMPDIR");
    if (!absolute(base)) base = "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    path = FSJoinPath(base, "quorvel-" + std::to_string(getuid()));
    if (create) {
        OSErr err = makeFolders(base, 0700);
        if (err != noErr) return err;
        if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return OSErrFromErrno(errno);
    }
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return OSErrFromErrno(errno);
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid()) return afpAccessDenied;
    if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) return OSErrFromErrno(errno);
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
        OSErr err = temporaryFolder(createFolder, path);
        if (err != noErr) return err;
    } else {
        if (folderType == kDocumentsFolderType) path = documentsFolder();
        else if (folderType == kPreferencesFolderType) path = FSUserConfigFolder();
        else if (folderType == kTrashFolderType) path = trashFolder();
        else return fnfErr;
        if (path.empty()) return fnfErr;
        if (createFolder) {
            OSErr err = makeFolders(path, folderType == kDocumentsFolderType ? 0777 : 0700);
            if (err != noErr) return err;
        }
    }
    return FSPathMakeRef(path, ref);
}
