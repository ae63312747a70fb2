/*
 * Gives an item a text record that can find it again: FSNewAlias writes the item's absolute path
 * and the device and inode that lstat reports, and FSResolveAlias tries that path first, then
 * searches breadth first below the nearest folder still on the path for the same identity. An
 * alias file holds exactly such a record. FSIsAliasFile recognises one by the magic line at its
 * start, FSReadAliasFile reads the whole record, and FSResolveAliasFile follows one file or a
 * chain of them, at most kMaxChain long. FSCreateAliasFile writes a record to a new file and
 * removes the file again when writing fails.
 */
#include "platform/base/Aliases.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <deque>
#include <utility>

namespace {

// Starts every record and is what FSIsAliasFile compares a file's first bytes with; kMagicSize
// leaves out the closing zero, so it counts the line feed.
const char kMagic[] = "QuorvelAlias/1\n";
constexpr size_t kMagicSize = sizeof kMagic - 1;
// How far the search for a moved target reaches below the nearest existing folder.
constexpr int kSearchDepth = 3;
// Caps the entries examined over the whole search, in every folder together, so a huge tree still
// ends the search.
constexpr size_t kSearchLimit = 20000;
// The most alias files FSResolveAliasFile resolves in one call before it takes the chain for a
// loop.
constexpr int kMaxChain = 16;

struct AliasRecord {
    std::string path;
    UInt64 device = 0;
    UInt64 inode = 0;
};

// Only backslash and line feed change, so the path stays on one line: a path with a line feed
// between a and b is stored as a, backslash, n, b, and unescape turns it back.
std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

bool unescape(const std::string& text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // A backslash as the last character, or one followed by anything but a backslash or n,
        // makes the record damaged.
        if (++i == text.size()) return false;
        if (text[i] == '\\') out += '\\';
        else if (text[i] == 'n') out += '\n';
        else return false;
    }
    return true;
}

bool parseNumber(const std::string& text, UInt64& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars on an unsigned type takes digits only, with no sign; leftover characters, empty
    // text and a value above the type's range all fail.
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool parse(const AliasHandle& alias, AliasRecord& record) {
    // The record must be exactly the magic line, a path line and a node line ending in its line
    // feed; anything over kMaxAliasRecordSize is refused before any other check.
    if (alias.size() > kMaxAliasRecordSize || alias.compare(0, kMagicSize, kMagic) != 0) return false;
    size_t pathEnd = alias.find('\n', kMagicSize);
    if (pathEnd == std::string::npos || alias.compare(kMagicSize, 5, "path:") != 0) return false;
    if (!unescape(alias.substr(kMagicSize + 5, pathEnd - kMagicSize - 5), record.path)) return false;
    // The path must be absolute and hold no zero byte, since it goes to system calls as a C
    // string.
    if (record.path.empty() || record.path[0] != '/' || record.path.find('\0') != std::string::npos)
        return false;
    size_t nodeEnd = alias.find('\n', pathEnd + 1);
    if (nodeEnd == std::string::npos || nodeEnd + 1 != alias.size() ||
        alias.compare(pathEnd + 1, 5, "node:") != 0)
        return false;
    // The node text starts after the line feed and the five letters of "node:", e.g. "node:2049
    // 131" gives device 2049 and inode 131.
    std::string node = alias.substr(pathEnd + 6, nodeEnd - pathEnd - 6);
    size_t space = node.find(' ');
    return space != std::string::npos && parseNumber(node.substr(0, space), record.device) &&
           parseNumber(node.substr(space + 1), record.inode);
}

// Looks for the item with the recorded identity below the nearest folder that still exists
// on the recorded path, breadth first, without following links.
bool findByNode(const AliasRecord& record, std::string& found) {
    std::string start = FSParentPath(record.path);
    struct stat st;
    // Climbs until lstat finds a real folder; a link to a folder does not count, so the search
    // never starts through a link.
    while (lstat(start.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (start == "/") return false;
        start = FSParentPath(start);
    }
    if (start == "/") return false;  // the whole path is gone: no sensible place to look
    std::deque<std::pair<std::string, int>> queue{{start, 0}};
    size_t seen = 0;
    while (!queue.empty() && seen < kSearchLimit) {
        auto [folder, depth] = queue.front();
        queue.pop_front();
        DIR* dir = opendir(folder.c_str());
        if (!dir) continue;
        while (struct dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            // Each name examined counts against kSearchLimit; once it is passed, the rest of this
            // folder is skipped and the outer loop stops.
            if (name == "." || name == ".." || ++seen > kSearchLimit) continue;
            std::string path = FSJoinPath(folder, name);
            if (lstat(path.c_str(), &st) != 0) continue;
            if (UInt64(st.st_dev) == record.device && UInt64(st.st_ino) == record.inode) {
                closedir(dir);
                found = path;
                return true;
            }
            // Folders at depths 0, 1 and 2 are read, so items down to three levels below the start
            // are compared and no deeper.
            if (S_ISDIR(st.st_mode) && depth + 1 < kSearchDepth) queue.emplace_back(path, depth + 1);
        }
        closedir(dir);
    }
    return false;
}

// Reads the start of a regular file; false when it is no regular file or cannot be read.
bool readHead(const std::string& path, size_t limit, std::string& bytes, bool& tooLong) {
    // O_NONBLOCK keeps open from waiting on a pipe; fstat then turns away anything that is not a
    // regular file.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    // One byte past the limit is asked for, so a file longer than limit can be told apart from one
    // of exactly limit bytes.
    bytes.resize(limit + 1);
    size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n <= 0) break;
        got += size_t(n);
    }
    close(fd);
    // E.g. limit 15 and a 20-byte file: 16 bytes are read, tooLong is true and 15 are kept.
    tooLong = got > limit;
    bytes.resize(std::min(got, limit));
    return true;
}

}  // namespace

OSErr FSNewAlias(const FSRef& target, AliasHandle& alias) {
    FSItemInfo info;
    OSErr err = FSGetItemInfo(target, info);
    if (err != noErr) return err;
    struct stat st;
    // lstat records the identity of the item itself, so for a link the alias keeps the link, not
    // what it points to.
    if (lstat(target.path.c_str(), &st) != 0) return OSErrFromErrno(errno);
    alias = std::string(kMagic) + "path:" + escape(target.path) + "\nnode:" +
            std::to_string(UInt64(st.st_dev)) + " " + std::to_string(UInt64(st.st_ino)) + "\n";
    return noErr;
}

OSErr FSCopyAliasInfo(const AliasHandle& alias, std::string& path) {
    AliasRecord record;
    if (!parse(alias, record)) return paramErr;
    path = record.path;
    return noErr;
}

OSErr FSResolveAlias(const AliasHandle& alias, FSRef& target) {
    AliasRecord record;
    if (!parse(alias, record)) return paramErr;
    FSRef ref;
    // The recorded path wins over the identity, so an item that replaced the original at that path
    // is what resolves.
    if (FSPathMakeRef(record.path, ref) == noErr) {
        target = ref;
        return noErr;
    }
    std::string found;
    if (!findByNode(record, found)) return fnfErr;
    OSErr err = FSPathMakeRef(found, ref);
    if (err == noErr) target = ref;
    return err;
}

OSErr FSIsAliasFile(const FSRef& ref, Boolean& isAlias, Boolean& isFolder) {
    FSItemInfo info;
    OSErr err = FSGetItemInfo(ref, info);
    if (err != noErr) return err;
    std::string head;
    bool tooLong = false;
    isFolder = info.isFolder;
    // Folders and links are never alias files, and only the first kMagicSize bytes are read, so a
    // long file is still recognised.
    isAlias = !info.isFolder && !info.isSymlink && readHead(ref.path, kMagicSize, head, tooLong) &&
              head == kMagic;
    return noErr;
}

OSErr FSReadAliasFile(const FSRef& ref, AliasHandle& alias) {
    Boolean isAlias = false, isFolder = false;
    OSErr err = FSIsAliasFile(ref, isAlias, isFolder);
    if (err != noErr) return err;
    if (!isAlias) return paramErr;
    std::string bytes;
    bool tooLong = false;
    if (!readHead(ref.path, kMaxAliasRecordSize, bytes, tooLong)) return ioErr;
    // A record over kMaxAliasRecordSize bytes is refused rather than cut short.
    if (tooLong) return paramErr;
    alias = std::move(bytes);
    return noErr;
}

OSErr FSResolveAliasFile(FSRef& ref, Boolean resolveChains, Boolean& targetIsFolder,
                         Boolean& wasAliased) {
    FSRef current = ref;
    bool aliased = false;
    // E.g. A to B to C with chains on: steps 0 and 1 resolve A and B, step 2 finds C is no alias
    // and returns C with wasAliased true; without chains, B is returned after step 0.
    for (int step = 0;; ++step) {
        Boolean isAlias = false, isFolder = false;
        OSErr err = FSIsAliasFile(current, isAlias, isFolder);
        if (err != noErr) return err;
        if (!isAlias || (aliased && !resolveChains)) {
            ref = current;
            targetIsFolder = isFolder;
            wasAliased = aliased;
            return noErr;
        }
        if (step == kMaxChain) return fnfErr;  // a loop of aliases
        AliasHandle alias;
        err = FSReadAliasFile(current, alias);
        if (err == noErr) err = FSResolveAlias(alias, current);
        // On any error ref keeps the caller's item, since it is only assigned on success.
        if (err != noErr) return err;
        aliased = true;
    }
}

OSErr FSCreateAliasFile(const FSRef& folder, const std::string& name, const AliasHandle& alias,
                        FSRef* newRef) {
    FSRef file;
    OSErr err = FSCreateFileUnicode(folder, name, kAliasFileType, 0, 0666, &file);
    if (err != noErr) return err;
    FSIORefNum fork = 0;
    err = FSOpenFork(file, fsWrPerm, fork);
    if (err == noErr) {
        err = FSWriteFork(fork, alias.size(), alias.data());
        OSErr closeErr = FSCloseFork(fork);
        // A failed close is reported only when the write itself succeeded, so the first error is
        // kept.
        if (err == noErr) err = closeErr;
    }
    if (err != noErr) {
        // The new file is removed so that no alias file with a partial record stays behind.
        FSDeleteObject(file);
        return err;
    }
    if (newRef) *newRef = file;
    return noErr;
}
