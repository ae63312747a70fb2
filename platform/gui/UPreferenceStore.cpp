#include "platform/gui/UPreferenceStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

#include "platform/base/FileErrorText.h"
#include "platform/base/Folders.h"
#include "platform/base/WholeFile.h"

namespace {

constexpr int kMaxDepth = 32;
constexpr SInt64 kSecondsFrom1904To1970 = 2082844800;

std::unique_ptr<UPreferenceStore>& CurrentStore() {
    static std::unique_ptr<UPreferenceStore> store;
    return store;
}

DateTimeClock& Clock() {
    static DateTimeClock clock;
    return clock;
}

UPreferenceStore::UnsavedListener& Unsaved() {
    static UPreferenceStore::UnsavedListener listener;
    return listener;
}

UFilePreferenceStore::StampFilter& Filter() {
    static UFilePreferenceStore::StampFilter filter;
    return filter;
}

// Text XML 1.0 keeps exactly: no control characters but tab and line feed (a carriage return
// would come back as a line feed), nothing outside the Unicode planes.
bool IsPlainText(const std::wstring& text) {
    for (wchar_t c : text) {
        if ((c < 0x20 && c != '\t' && c != '\n') || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF ||
            c > 0x10FFFF)
            return false;
    }
    return true;
}

bool IsPlainKey(const std::string& key) {
    for (unsigned char c : key)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

void WriteValue(QXmlStreamWriter& xml, const std::string* key, const PrefValue& value) {
    auto start = [&](const char* element) {
        xml.writeStartElement(element);
        if (key == nullptr) return;
        if (IsPlainKey(*key))
            xml.writeAttribute("key", QString::fromLatin1(key->data(), qsizetype(key->size())));
        else
            xml.writeAttribute("key64", QByteArray(key->data(), qsizetype(key->size())).toBase64());
    };
    if (const bool* b = value.AsBool()) {
        start(*b ? "true" : "false");
    } else if (const SInt64* i = value.AsInteger()) {
        start("integer");
        xml.writeCharacters(QString::number(*i));
    } else if (const double* r = value.AsReal()) {
        start("real");
        xml.writeCharacters(QString::number(*r, 'g', 17));
    } else if (const std::wstring* s = value.AsString()) {
        start("string");
        QString text = QString::fromStdWString(*s);
        if (IsPlainText(*s)) {
            xml.writeCharacters(text);
        } else {
            xml.writeAttribute("encoding", "base64");
            xml.writeCharacters(QString::fromLatin1(text.toUtf8().toBase64()));
        }
    } else if (const PrefValue::Data* d = value.AsData()) {
        start("data");
        xml.writeCharacters(
            QString::fromLatin1(QByteArray(d->bytes.data(), qsizetype(d->bytes.size())).toBase64()));
    } else if (const PrefValue::Array* a = value.AsArray()) {
        start("array");
        for (const PrefValue& item : *a) WriteValue(xml, nullptr, item);
    } else if (const PrefValue::Dictionary* dict = value.AsDictionary()) {
        start("dict");
        for (const auto& [k, v] : *dict) WriteValue(xml, &k, v);
    }
    xml.writeEndElement();
}

bool ReadBase64(const QString& text, QByteArray& out) {
    auto result = QByteArray::fromBase64Encoding(text.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result) return false;
    out = *result;
    return true;
}

// What became of one value of the file: a value that cannot be read is left out on its own, a
// file whose XML is broken is damaged as a whole.
enum class ReadResult { kRead, kSkipped, kBroken };

// The keys from the top of the file down to a value.
using KeyPath = std::vector<std::string>;

// Keys for the log: printable ASCII only, cut short, so that logging stays linear in the
// file's size.
std::string ShownKeys(const KeyPath& keys) {
    constexpr size_t kMaxShown = 200;
    std::string shown;
    for (size_t i = 0; i < keys.size() && shown.size() < kMaxShown; ++i) {
        if (i > 0) shown += '/';
        for (size_t j = 0; j < keys[i].size() && shown.size() < kMaxShown; ++j) {
            const unsigned char c = keys[i][j];
            shown += c >= 0x20 && c <= 0x7E ? char(c) : '?';
        }
    }
    if (shown.size() >= kMaxShown) shown += "...";
    return "\"" + shown + "\"";
}

// Where a value stands, for the log: its line and its keys from the top (never its content,
// which may be private). Made only for a value left out.
std::string Describe(qint64 line, const KeyPath& keys) {
    std::string place = "line " + std::to_string(line);
    if (keys.empty()) return place;
    return place + ", key " + ShownKeys(keys);
}

// Leaves out the element the reader is on, noting where it stood.
ReadResult Skip(QXmlStreamReader& xml, const KeyPath& keys, std::vector<std::string>* skipped) {
    const qint64 line = xml.lineNumber();
    if (xml.tokenType() == QXmlStreamReader::StartElement) xml.skipCurrentElement();
    if (xml.hasError()) return ReadResult::kBroken;
    if (skipped != nullptr) skipped->push_back(Describe(line, keys));
    return ReadResult::kSkipped;
}

// Reads the element the reader is on (its start already read); keys names it for the log.
ReadResult ReadValue(QXmlStreamReader& xml, int depth, KeyPath& keys, PrefValue& out,
                     std::vector<std::string>* skipped) {
    if (depth > kMaxDepth) return Skip(xml, keys, skipped);
    QStringView name = xml.name();
    if (name == u"true" || name == u"false") {
        out = PrefValue::Bool(name == u"true");
        xml.skipCurrentElement();
        return xml.hasError() ? ReadResult::kBroken : ReadResult::kRead;
    }
    if (name == u"integer" || name == u"real" || name == u"string" || name == u"data") {
        const qint64 line = xml.lineNumber();
        const QString kind = name.toString();
        QString encoding = xml.attributes().value("encoding").toString();
        QString text = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (xml.hasError()) return ReadResult::kBroken;
        bool ok = false;
        if (kind == u"integer") {
            qlonglong v = text.trimmed().toLongLong(&ok);
            out = PrefValue::Integer(v);
        } else if (kind == u"real") {
            double v = text.trimmed().toDouble(&ok);
            out = PrefValue::Real(v);
        } else if (kind == u"data") {
            QByteArray bytes;
            ok = ReadBase64(text, bytes);
            out = PrefValue::Bytes(bytes.toStdString());
        } else if (encoding == "base64") {
            QByteArray bytes;
            ok = ReadBase64(text, bytes);
            out = PrefValue::String(QString::fromUtf8(bytes).toStdWString());
        } else {
            ok = encoding.isEmpty();
            out = PrefValue::String(text.toStdWString());
        }
        if (ok) return ReadResult::kRead;
        if (skipped != nullptr) skipped->push_back(Describe(line, keys));
        return ReadResult::kSkipped;
    }
    bool isDict = name == u"dict";
    if (!isDict && name != u"array") return Skip(xml, keys, skipped);
    PrefValue::Dictionary dict;
    PrefValue::Array array;
    while (xml.readNextStartElement()) {
        std::string key;
        if (isDict) {
            QXmlStreamAttributes attributes = xml.attributes();
            if (attributes.hasAttribute("key")) {
                key = attributes.value("key").toString().toLatin1().toStdString();
            } else {
                QByteArray bytes;
                if (!attributes.hasAttribute("key64") || !ReadBase64(attributes.value("key64").toString(), bytes)) {
                    keys.push_back("?");
                    const ReadResult result = Skip(xml, keys, skipped);
                    keys.pop_back();
                    if (result == ReadResult::kBroken) return ReadResult::kBroken;
                    continue;
                }
                key = bytes.toStdString();
            }
        }
        PrefValue item;
        if (isDict) keys.push_back(key);
        const ReadResult result = ReadValue(xml, depth + 1, keys, item, skipped);
        if (isDict) keys.pop_back();
        if (result == ReadResult::kBroken) return result;
        if (result == ReadResult::kSkipped) continue;
        if (isDict)
            dict[key] = std::move(item);
        else
            array.push_back(std::move(item));
    }
    if (xml.hasError()) return ReadResult::kBroken;
    out = isDict ? PrefValue::MakeDictionary(std::move(dict)) : PrefValue::MakeArray(std::move(array));
    return ReadResult::kRead;
}

// Reads a regular file to its end; 0 or the errno.
int ReadWhole(int fd, qint64 limit, QByteArray& text) {
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        if (text.size() + n > limit) return 0;  // grew while read: too large, damaged
        text.append(buffer, qsizetype(n));
    }
}

// Renames the file to the first free name of name.damaged, name.damaged-2, ... (never over an
// existing item, on file systems without RENAME_NOREPLACE too); 0 or the errno.
int SetAside(const QByteArray& name, QByteArray& aside) {
    for (int n = 1; n <= 1000; ++n) {
        aside = name + ".damaged";
        if (n > 1) aside += "-" + QByteArray::number(n);
        const int error = RenameNoReplace(AT_FDCWD, name.constData(), AT_FDCWD, aside.constData());
        if (error != EEXIST) return error;
    }
    return EEXIST;
}

// How many set-aside lock files are kept: the newest, so that a lock file something puts back
// before every run never fills the folder.
constexpr size_t kKeptAsideLockFiles = 5;

// What a damaged preferences file is: the regular file a link leads to (the link stays, and the
// fresh file is written where it leads), else the item under the name itself.
QByteArray DamagedItem(const QByteArray& name) {
    struct stat info{};
    std::string linked;
    // Followed as every writer follows a link: one another user planted in a shared folder is not.
    if (::lstat(name.constData(), &info) != 0 || !S_ISLNK(info.st_mode) || LinkedFile(name.toStdString(), linked) != 0 ||
        ::stat(name.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return name;
    char* target = ::realpath(name.constData(), nullptr);
    if (target == nullptr) return name;
    const QByteArray found(target);
    std::free(target);
    return found;
}

// Whether name is one SetAside gives base: base.damaged or base.damaged-N.
bool IsAsideName(const std::string& name, const std::string& base) {
    const std::string stem = base + ".damaged";
    if (name.compare(0, stem.size(), stem) != 0) return false;
    if (name.size() == stem.size()) return true;
    if (name[stem.size()] != '-' || name.size() == stem.size() + 1) return false;
    for (size_t i = stem.size() + 1; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

// Removes all but the newest set-aside lock files beside path. A folder goes only when empty:
// what someone put into it is not the program's to remove.
void PruneAsideLockFiles(const QByteArray& path) {
    const QFileInfo info(QFile::decodeName(path));
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    const std::string base = QFile::encodeName(info.fileName()).toStdString();
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    DIR* listing = ::fdopendir(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
    struct Aside {
        qint64 changed;
        std::string name;
        bool folder;
    };
    std::vector<Aside> found;
    if (listing != nullptr) {
        while (const dirent* entry = ::readdir(listing)) {
            const std::string name = entry->d_name;
            struct stat item{};
            if (!IsAsideName(name, base) || ::fstatat(dir, name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0) continue;
            found.push_back({qint64(item.st_ctim.tv_sec) * 1000000000 + item.st_ctim.tv_nsec, name,
                             S_ISDIR(item.st_mode)});
        }
        ::closedir(listing);
    }
    if (found.size() > kKeptAsideLockFiles) {
        std::sort(found.begin(), found.end(),
                  [](const Aside& a, const Aside& b) { return a.changed != b.changed ? a.changed > b.changed : a.name > b.name; });
        for (size_t i = kKeptAsideLockFiles; i < found.size(); ++i)
            ::unlinkat(dir, found[i].name.c_str(), found[i].folder ? AT_REMOVEDIR : 0);
    }
    ::close(dir);
}

QByteArray FolderOf(const QByteArray& path) {
    return QFile::encodeName(QFileInfo(QFile::decodeName(path)).absolutePath());
}

// Makes a file (for reading and writing) or a folder under the name, owner-only, given to the
// folder's owner (GiveToFolderOwner) before it takes the name: made under a private name and then
// put in place, never over another item, so that no other copy ever finds it the wrong owner's.
// The new item open, or -1 with errno (EEXIST where something took the name first).
int MakeInPlace(const QByteArray& path, bool folder) {
    constexpr int kFileFlags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    const QByteArray parent = FolderOf(path);
    struct stat owner{};
    if (::geteuid() != 0 || ::stat(parent.constData(), &owner) != 0 || owner.st_uid == 0) {
        if (!folder) return ::open(path.constData(), kFileFlags | O_CREAT | O_EXCL, 0600);
        if (::mkdir(path.constData(), 0700) != 0) return -1;
        const int fd = ::open(path.constData(), kFolderFlags);
        if (fd >= 0) ::fchmod(fd, 0700);
        return fd;
    }
    unsigned char random[6] = {};
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != ssize_t(sizeof random))
        std::memcpy(random, &owner.st_ino, std::min(sizeof random, sizeof owner.st_ino));
    const QByteArray temporary = path + ".new-" + QByteArray(reinterpret_cast<const char*>(random), sizeof random).toHex();
    int fd = -1;
    if (!folder) {
        fd = ::open(temporary.constData(), kFileFlags | O_CREAT | O_EXCL, 0600);
    } else if (::mkdir(temporary.constData(), 0700) == 0) {
        fd = ::open(temporary.constData(), kFolderFlags);
        if (fd < 0) ::rmdir(temporary.constData());
    }
    if (fd < 0) return -1;
    ::fchmod(fd, folder ? 0700 : 0600);
    GiveToFolderOwner(fd, parent.toStdString());
    if (const int error = RenameNoReplace(AT_FDCWD, temporary.constData(), AT_FDCWD, path.constData())) {
        ::close(fd);
        folder ? ::rmdir(temporary.constData()) : ::unlink(temporary.constData());
        errno = error;
        return -1;
    }
    return fd;
}

// Byte locks of one open lock file (open file description locks: a descriptor's copy holds them
// too, and they go when the file is closed).
bool SetByteLock(int fd, off_t byte, short type, bool wait) {
    struct flock lock{};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    int result;
    do result = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
    while (result != 0 && errno == EINTR && wait);
    return result == 0;
}

// Takes the byte lock by the deadline. The wait blocks in the kernel, on a thread of its own so
// that it can end at the deadline; a lock the thread gets after the deadline is let go at once.
bool WaitForByteLock(int fd, off_t byte, std::chrono::steady_clock::time_point deadline) {
    if (SetByteLock(fd, byte, F_WRLCK, false)) return true;
    if (errno != EAGAIN && errno != EACCES) return false;
    struct Wait {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false, abandoned = false, held = false;
        int fd = -1;
    };
    auto wait = std::make_shared<Wait>();
    wait->fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (wait->fd < 0) return false;
    try {
        std::thread([wait, byte] {
            const bool held = SetByteLock(wait->fd, byte, F_WRLCK, true);
            std::lock_guard<std::mutex> guard(wait->mutex);
            if (wait->abandoned) {
                if (held) SetByteLock(wait->fd, byte, F_UNLCK, false);
            } else {
                wait->held = held;
                wait->done = true;
            }
            ::close(wait->fd);
            wait->ended.notify_all();
        }).detach();
    } catch (...) {
        ::close(wait->fd);
        return false;
    }
    std::unique_lock<std::mutex> guard(wait->mutex);
    wait->ended.wait_until(guard, deadline, [&] { return wait->done; });
    if (wait->done) return wait->held;
    wait->abandoned = true;
    return false;
}

// Opens the lock file for reading and writing, made when missing. Any regular file the program
// can read and write serves, whoever the system says owns it (a network home may show every
// file as another user's). -1 otherwise, with outShape saying what stands under the name instead
// (empty when nothing does and none could be made) and outError the errno.
int OpenLockFile(const QByteArray& path, std::string& outShape, int& outError) {
    outShape.clear();
    outError = 0;
    constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd = ::open(path.constData(), kFlags);
    if (fd < 0 && errno == ENOENT) {
        fd = MakeInPlace(path, false);
        if (fd < 0 && errno == EEXIST) fd = ::open(path.constData(), kFlags);  // another copy made it just now
    }
    struct stat info{};
    if (fd >= 0) {
        const bool known = ::fstat(fd, &info) == 0;
        outError = known ? 0 : errno;
        if (known && S_ISREG(info.st_mode)) return fd;
        ::close(fd);
        if (!known) return -1;
    } else {
        outError = errno;
        // Nothing there: the folder would not take a new file; or the system is short of
        // descriptors or memory, which says nothing of the file.
        if (outError == EMFILE || outError == ENFILE || outError == ENOMEM || outError == EINTR ||
            ::lstat(path.constData(), &info) != 0)
            return -1;
    }
    struct stat target{};
    if (S_ISLNK(info.st_mode))
        outShape = ::stat(path.constData(), &target) == 0 ? "is a link" : "is a link to nothing";
    else if (S_ISDIR(info.st_mode))
        outShape = "is a folder";
    else if (!S_ISREG(info.st_mode))
        outShape = "is not a regular file";
    else
        outShape = "cannot be written";
    return -1;
}

// Every store holds a read lock on this byte of the lock file it uses for as long as it lives,
// so that another copy can tell a lock file in use from one left behind.
constexpr off_t kPresenceByte = 2;

// Whether the system's table of file locks (/proc/locks) shows a lock held on the byte of the
// file (device and inode): for a file this user cannot open to ask directly. Read as outside
// data: bounded, line by line.
bool LockTableShows(dev_t device, ino_t inode, off_t byte) {
    FILE* table = std::fopen("/proc/locks", "re");
    if (table == nullptr) return false;
    char line[512];
    bool held = false;
    while (!held && std::fgets(line, sizeof line, table) != nullptr) {
        // "1: OFDLCK ADVISORY READ -1 fe:00:1234 2 2"; a waiter's line has "->" and holds nothing.
        if (std::strstr(line, "->") != nullptr) continue;
        unsigned major = 0, minor = 0;
        unsigned long long number = 0, start = 0;
        char end[32] = {};
        const char* where = line;
        for (int field = 0; field < 5 && where != nullptr; ++field) {
            where = std::strchr(where, ' ');
            while (where != nullptr && *where == ' ') ++where;
        }
        if (where == nullptr || std::sscanf(where, "%x:%x:%llu %llu %31s", &major, &minor, &number, &start, end) != 5)
            continue;
        const bool toEnd = std::strcmp(end, "EOF") == 0;
        const unsigned long long last = toEnd ? ~0ULL : std::strtoull(end, nullptr, 10);
        held = major == ::major(device) && minor == ::minor(device) && number == inode &&
               start <= static_cast<unsigned long long>(byte) && static_cast<unsigned long long>(byte) <= last;
    }
    std::fclose(table);
    return held;
}

// Whether a live copy of the program holds the item under the name as its lock file.
bool InUseByAnotherCopy(const QByteArray& path) {
    struct stat item{};
    if (::lstat(path.constData(), &item) != 0 || !S_ISREG(item.st_mode)) return false;
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return LockTableShows(item.st_dev, item.st_ino, kPresenceByte);
    struct stat info{};
    struct flock probe{};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = kPresenceByte;
    probe.l_len = 1;
    const bool held = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::fcntl(fd, F_OFD_GETLK, &probe) == 0 &&
                      probe.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

// Keeps the store's read lock of presence on the lock file open as lockFd, through an open of
// its own (the store's byte locks never ride on it); presenceFd moves when the lock file was
// replaced.
void HoldPresence(int& presenceFd, int lockFd, const QByteArray& path) {
    struct stat lock{}, held{};
    if (lockFd < 0 || ::fstat(lockFd, &lock) != 0) return;
    if (presenceFd >= 0 && ::fstat(presenceFd, &held) == 0 && held.st_dev == lock.st_dev && held.st_ino == lock.st_ino)
        return;
    if (presenceFd >= 0) ::close(std::exchange(presenceFd, -1));
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    if (::fstat(fd, &held) != 0 || held.st_dev != lock.st_dev || held.st_ino != lock.st_ino ||
        !SetByteLock(fd, kPresenceByte, F_RDLCK, false)) {
        ::close(fd);
        return;
    }
    presenceFd = fd;
}

// Lets go of the store's own presence when it is on the item under the name, so that the store
// never takes itself for another copy.
void DropPresenceOn(int& presenceFd, const QByteArray& path) {
    struct stat item{}, held{};
    if (presenceFd >= 0 && ::stat(path.constData(), &item) == 0 && ::fstat(presenceFd, &held) == 0 &&
        item.st_dev == held.st_dev && item.st_ino == held.st_ino)
        ::close(std::exchange(presenceFd, -1));
}

// A lock file that cannot serve is set aside under a free name and a fresh one made, as a
// damaged preferences file is. One copy of the program at a time does it (a lock on the folder,
// where the file system has one), and only while what stands under the name still cannot serve
// and no live copy uses it: a lock file another copy made meanwhile is used, one another copy
// holds is never moved (outInUse). What is set aside stays bounded. -1 when it could not be
// done, outShape and outError saying why (outShape empty when another copy kept the folder too
// long).
int ReplaceLockFile(const QByteArray& path, std::chrono::steady_clock::time_point deadline, int& presenceFd,
                    std::string& outShape, int& outError, bool& outInUse) {
    outInUse = false;
    const int dir = ::open(FolderOf(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        outError = errno;
        return -1;
    }
    while (::flock(dir, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EINTR)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(dir);
            outShape.clear();
            outError = EWOULDBLOCK;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    int fd = OpenLockFile(path, outShape, outError);
    if (fd < 0 && !outShape.empty()) {
        DropPresenceOn(presenceFd, path);
        if (InUseByAnotherCopy(path)) {
            outInUse = true;
        } else {
            const std::string shape = outShape;
            QByteArray aside;
            if ((outError = SetAside(path, aside)) == 0) {
                std::fprintf(stderr, "quorvel: the preferences lock file %s %s and has been set aside as %s\n",
                             path.constData(), shape.c_str(), aside.constData());
                PruneAsideLockFiles(path);
                fd = OpenLockFile(path, outShape, outError);
            }
        }
    }
    ::close(dir);
    return fd;
}

// The lock of the preferences file, held from a write's reading to its replacing the file. Two
// copies of the program (or two stores of one) wait for each other, each for a bounded time.
// Byte 1 is the lock itself; byte 0 a turnstile taken on the way to it and let go once there,
// so that a copy that writes again and again takes its turn after one that waits (the kernel
// alone would often hand the lock straight back to the copy that just let it go).
class StoreLock {
public:
    StoreLock(const QByteArray& path, int& presenceFd) {
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(UFilePreferenceStore::kLockWaitMilliseconds);
        std::string shape;
        int error = 0;
        bool inUse = false;
        mFd = OpenLockFile(path, shape, error);
        if (mFd < 0 && !shape.empty()) mFd = ReplaceLockFile(path, deadline, presenceFd, shape, error, inUse);
        if (mFd < 0) {
            // Not another copy's turn: no lock file this program can use.
            if (inUse)
                mProblem = "the lock file " + path.toStdString() + " " + shape +
                           " by this user, and another copy of the program is using it";
            else if (!shape.empty())
                mProblem = "the lock file " + path.toStdString() + " " + shape + " and could not be set aside (" +
                           strerrordesc_np(error) + ")";
            else if (error != EWOULDBLOCK)
                mProblem = "no lock file could be made as " + path.toStdString() + " (" + strerrordesc_np(error) + ")";
            return;
        }
        HoldPresence(presenceFd, mFd, path);
        if (!WaitForByteLock(mFd, kTurnstile, deadline)) return;
        mHeld = WaitForByteLock(mFd, kLock, deadline);
        SetByteLock(mFd, kTurnstile, F_UNLCK, false);
    }
    ~StoreLock() {
        if (mFd < 0) return;
        if (mHeld) SetByteLock(mFd, kLock, F_UNLCK, false);
        ::close(mFd);
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    bool IsHeld() const { return mHeld; }
    // The lock file, open for reading and writing; -1 when it could not be opened.
    int Fd() const { return mFd; }
    // Why no lock file could be used (empty when one could, or another copy kept it too long).
    const std::string& Problem() const { return mProblem; }

private:
    static constexpr off_t kTurnstile = 0, kLock = 1;
    int mFd = -1;
    bool mHeld = false;
    std::string mProblem;
};

UFilePreferenceStore::FileStamp StampOf(const struct stat& info) {
    UFilePreferenceStore::FileStamp stamp;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.changed = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    stamp.modified = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    if (Filter()) Filter()(stamp);
    return stamp;
}

// The file system's part of the stamp of the file as it stands (the empty stamp when it is
// missing); false when it cannot be told.
bool StampNow(const QByteArray& name, UFilePreferenceStore::FileStamp& stamp) {
    struct stat info{};
    if (::stat(name.constData(), &info) == 0) {
        stamp = StampOf(info);
        return true;
    }
    stamp = UFilePreferenceStore::FileStamp();
    return errno == ENOENT;
}

// Each write puts a generation of its own at the start of the lock file before it replaces the
// preferences file: 32 hex digits, drawn at random, which no other write repeats.
constexpr size_t kGenerationSize = 32;
// A generation that matches none: a write came between two reads, or the lock file could not
// be read.
const char kUnsure[] = "unsure";

// The generation in the lock file open as fd; empty when none was written (no lock file, or
// only builds that wrote none), kUnsure when it cannot be read.
std::string ReadGeneration(int fd) {
    if (fd < 0) return std::string();
    char buffer[kGenerationSize];
    ssize_t n;
    do n = ::pread(fd, buffer, sizeof buffer, 0);
    while (n < 0 && errno == EINTR);
    if (n != ssize_t(sizeof buffer)) return n < 0 ? kUnsure : std::string();
    return std::string(buffer, sizeof buffer);
}

std::string NewGeneration() {
    unsigned char bytes[kGenerationSize / 2];
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != ssize_t(sizeof bytes)) {
        // No randomness yet (early in the boot): the clock, the process and a count.
        static unsigned long long count = 0;
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        using Wide = unsigned long long;
        const Wide when = Wide(now.tv_sec) * 1000000000ULL + Wide(now.tv_nsec);
        const Wide who = (Wide(::getpid()) << 32) ^ ++count;
        std::memcpy(bytes, &when, sizeof when);
        std::memcpy(bytes + sizeof when, &who, sizeof who);
    }
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text += kHex[byte >> 4];
        text += kHex[byte & 15];
    }
    return text;
}

bool WriteGeneration(int fd, const std::string& generation) {
    ssize_t n;
    do n = ::pwrite(fd, generation.data(), generation.size(), 0);
    while (n < 0 && errno == EINTR);
    return n == ssize_t(generation.size());
}

// The lock file opened to read its generation, without taking the lock.
class GenerationReader {
public:
    explicit GenerationReader(const QByteArray& lockPath)
        : mFd(::open(lockPath.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) {
        struct stat info{};
        if (mFd >= 0 && (::fstat(mFd, &info) != 0 || !S_ISREG(info.st_mode))) {
            ::close(mFd);
            mFd = -1;
        }
    }
    ~GenerationReader() {
        if (mFd >= 0) ::close(mFd);
    }
    GenerationReader(const GenerationReader&) = delete;
    GenerationReader& operator=(const GenerationReader&) = delete;
    std::string Read() const { return ReadGeneration(mFd); }

private:
    int mFd;
};

// Why the settings cannot be saved, for the user.
std::string UnreadableReason(const QByteArray& name, int error) {
    return "the preferences file " + name.toStdString() + " could not be read (" + strerrordesc_np(error) + ")";
}

std::string NotSetAsideReason(const QByteArray& name, const char* what, int error) {
    return "the preferences file " + name.toStdString() + " " + what + " and could not be set aside (" +
           strerrordesc_np(error) + ")";
}

}  // namespace

std::optional<PrefValue> UPreferenceStore::CopyValue(const std::string& key) const {
    Refresh();
    auto it = mValues.find(key);
    if (it == mValues.end()) return std::nullopt;
    return it->second;
}

void UPreferenceStore::SetValue(const std::string& key, const PrefValue& value) {
    Refresh();
    mValues[key] = value;
    mPending.insert(key);
    mChangedFrom.erase(key);
}

void UPreferenceStore::RemoveValue(const std::string& key) {
    Refresh();
    mValues.erase(key);
    mPending.insert(key);
    mChangedFrom.erase(key);
}

bool UPreferenceStore::Update(const std::string& key, const std::function<void(std::optional<PrefValue>&)>& change) {
    std::optional<PrefValue> value = CopyValue(key);
    change(value);
    if (value)
        mValues[key] = std::move(*value);
    else
        mValues.erase(key);
    mPending.insert(key);
    return Synchronize();
}

const PrefValue::Dictionary& UPreferenceStore::GetValues() const {
    Refresh();
    return mValues;
}

namespace {

std::optional<PrefValue> Find(const PrefValue::Dictionary& values, const std::string& key) {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

// What a key holds once this store's change (from base to now) goes over what is stored
// (there): entry by entry where all are dictionaries, so that entries another copy wrote stay;
// the whole value otherwise.
std::optional<PrefValue> MergeChange(const std::optional<PrefValue>& base, const std::optional<PrefValue>& now,
                                     const std::optional<PrefValue>& there) {
    static const PrefValue::Dictionary kNone;
    const PrefValue::Dictionary* from = base ? base->AsDictionary() : &kNone;
    const PrefValue::Dictionary* to = now ? now->AsDictionary() : nullptr;
    if (from == nullptr || to == nullptr || (there && there->AsDictionary() == nullptr)) return now;
    PrefValue::Dictionary merged = there ? *there->AsDictionary() : PrefValue::Dictionary();
    for (const auto& [entry, value] : *to)
        if (auto was = from->find(entry); was == from->end() || was->second != value) merged[entry] = value;
    for (const auto& [entry, value] : *from)
        if (to->count(entry) == 0) merged.erase(entry);
    return PrefValue::MakeDictionary(std::move(merged));
}

}  // namespace

PrefValue::Dictionary UPreferenceStore::WithPending(PrefValue::Dictionary stored) const {
    for (const std::string& key : mPending) {
        auto it = mValues.find(key);
        if (it != mValues.end())
            stored[key] = it->second;
        else
            stored.erase(key);
    }
    for (auto& [key, base] : mChangedFrom) {
        std::optional<PrefValue> there = Find(stored, key);
        if (std::optional<PrefValue> merged = MergeChange(base, Find(mValues, key), there))
            stored[key] = std::move(*merged);
        else
            stored.erase(key);
        // The values become these: the change from what is stored now is this store's alone.
        base = std::move(there);
    }
    return stored;
}

UPreferenceStore& UPreferenceStore::Current() {
    if (!CurrentStore()) CurrentStore() = std::make_unique<UFilePreferenceStore>();
    return *CurrentStore();
}

void UPreferenceStore::SetCurrent(std::unique_ptr<UPreferenceStore> store) { CurrentStore() = std::move(store); }

std::string UPreferenceStore::TakeUnsavedReason() { return std::exchange(mUnsavedReason, std::string()); }

UPreferenceStore::UnsavedListener UPreferenceStore::SetUnsavedListener(UnsavedListener listener) {
    return std::exchange(Unsaved(), std::move(listener));
}

void UPreferenceStore::NoteUnsaved(const std::string& reason) {
    if (mUnsavedNoted) return;
    mUnsavedNoted = true;
    mUnsavedReason = reason;
    if (Unsaved()) Unsaved()();
}

UFilePreferenceStore::Loaded UFilePreferenceStore::Load(PrefValue::Dictionary& out, FileStamp& stamp,
                                                        const char*& what, int& error, bool logSkipped,
                                                        int lockFd) const {
    // The generation before and after the read: a write between them leaves the stamp unsure.
    std::optional<GenerationReader> reader;
    if (lockFd < 0) reader.emplace(QFile::encodeName(GetLockPath()));
    auto generation = [&] { return reader ? reader->Read() : ReadGeneration(lockFd); };
    const std::string before = generation();
    const Loaded loaded = LoadFile(out, stamp, what, error, logSkipped);
    if (loaded == Loaded::kRead || loaded == Loaded::kMissing)
        stamp.generation = generation() == before ? before : kUnsure;
    return loaded;
}

UFilePreferenceStore::Loaded UFilePreferenceStore::LoadFile(PrefValue::Dictionary& out, FileStamp& stamp,
                                                            const char*& what, int& error, bool logSkipped) const {
    const QByteArray name = QFile::encodeName(mPath);
    what = "was damaged";
    error = 0;
    // Without O_NONBLOCK a named pipe would block here until something wrote to it.
    int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            stamp = FileStamp();
            return Loaded::kMissing;
        }
        error = errno;
        return Loaded::kUnreadable;
    }
    struct stat info{};
    Loaded result = Loaded::kDamaged;
    if (::fstat(fd, &info) != 0) {
        error = errno;
        result = Loaded::kUnreadable;
    } else if (!S_ISREG(info.st_mode)) {
        what = "is not a regular file";
    } else if (info.st_size <= mMaxFileSize) {
        QByteArray text;
        std::vector<std::string> skipped;
        error = ReadWhole(fd, mMaxFileSize, text);
        if (error != 0) {
            result = Loaded::kUnreadable;
        } else if (Parse(text, out, &skipped)) {
            result = Loaded::kRead;
            stamp = StampOf(info);
            // The rest of the file is good: only what cannot be read is lost.
            if (logSkipped)
                for (const std::string& place : skipped)
                    std::fprintf(stderr,
                                 "quorvel: the preferences file %s holds a value that cannot be read (%s); it "
                                 "is left out and the other values are kept\n",
                                 name.constData(), place.c_str());
        }
    }
    ::close(fd);
    return result;
}

UFilePreferenceStore::UFilePreferenceStore(QString path, qint64 maxFileSize)
    : mPath(std::move(path)), mMaxFileSize(maxFileSize) {
    if (mPath.isEmpty()) {
        mWritable = false;
        std::fprintf(stderr, "quorvel: no home folder was found; the preferences will not be saved\n");
        NoteUnsaved("no home folder was found");
        return;
    }
    const QByteArray name = QFile::encodeName(mPath);
    // A damaged file is set aside by one copy of the program only.
    std::optional<StoreLock> lock;
    if (QFileInfo(mPath).absoluteDir().exists()) lock.emplace(QFile::encodeName(GetLockPath()), mPresenceFd);
    const char* what = nullptr;
    int error = 0;
    const Loaded loaded = Load(mValues, mStamp, what, error, true, lock ? lock->Fd() : -1);
    if (loaded == Loaded::kRead || loaded == Loaded::kMissing) return;
    mValues.clear();
    mWritable = false;
    if (loaded == Loaded::kUnreadable) {
        // Perhaps only for now (permissions, a disk error): the file stays and is not written over.
        std::fprintf(stderr,
                     "quorvel: the preferences file %s could not be read (%s); it is left as it is and the "
                     "preferences will not be saved until the program ends\n",
                     name.constData(), strerrordesc_np(error));
        NoteUnsaved(UnreadableReason(name, error));
        return;
    }
    // Damaged: kept under a name of its own for the user, and the defaults used.
    QByteArray aside;
    error = SetAside(DamagedItem(name), aside);
    if (error != 0) {
        std::fprintf(stderr,
                     "quorvel: the preferences file %s %s and could not be set aside (%s); it is left as it "
                     "is and the preferences will not be saved until the program ends\n",
                     name.constData(), what, strerrordesc_np(error));
        NoteUnsaved(NotSetAsideReason(name, what, error));
        return;
    }
    mWritable = true;
    std::fprintf(stderr, "quorvel: the preferences file %s %s and has been set aside as %s\n", name.constData(),
                 what, aside.constData());
}

UFilePreferenceStore::~UFilePreferenceStore() {
    if (mPresenceFd >= 0) ::close(mPresenceFd);
}

QString UFilePreferenceStore::GetLockPath() const {
    QFileInfo info(mPath);
    return info.absolutePath() + "/." + info.fileName() + ".lock";
}

void UFilePreferenceStore::Refresh() const {
    if (!mWritable) return;
    const QByteArray name = QFile::encodeName(mPath);
    {
        // Unchanged only with the same generation on both sides of the look at the file.
        const GenerationReader reader(QFile::encodeName(GetLockPath()));
        const std::string before = reader.Read();
        FileStamp now;
        if (!StampNow(name, now)) return;
        now.generation = before;
        if (before != kUnsure && now == mStamp && reader.Read() == before) return;
    }
    // Another copy wrote (or removed) the file: what it holds now, with what this store has not
    // written yet over it. A file that cannot be used now is dealt with by the next write.
    PrefValue::Dictionary stored;
    FileStamp stamp;
    const char* what = nullptr;
    int error = 0;
    const Loaded loaded = Load(stored, stamp, what, error, false, -1);
    if (loaded != Loaded::kRead && loaded != Loaded::kMissing) return;
    mValues = WithPending(std::move(stored));
    mStamp = stamp;
}

QString UFilePreferenceStore::DefaultPath() {
    std::string base = FSUserConfigFolder();
    if (base.empty()) return QString();
    return QFile::decodeName(QByteArray::fromStdString(base)) + "/quorvel/preferences.xml";
}

bool UFilePreferenceStore::Synchronize() { return Write(nullptr, nullptr); }

bool UFilePreferenceStore::Update(const std::string& key,
                                  const std::function<void(std::optional<PrefValue>&)>& change) {
    return Write(&key, &change);
}

bool UFilePreferenceStore::Write(const std::string* key,
                                 const std::function<void(std::optional<PrefValue>&)>* change) {
    // Without the file: the change as the values stand here, written with the next write.
    auto changeHere = [&] {
        if (key == nullptr) return;
        std::optional<PrefValue> value;
        if (auto it = mValues.find(*key); it != mValues.end()) value = it->second;
        if (mPending.count(*key) == 0 && mChangedFrom.count(*key) == 0) mChangedFrom[*key] = value;
        (*change)(value);
        if (value)
            mValues[*key] = std::move(*value);
        else
            mValues.erase(*key);
    };
    if (!mWritable) {
        changeHere();
        return false;
    }
    QFileInfo info(mPath);
    QDir folder = info.absoluteDir();
    if (!folder.exists()) {
        const QByteArray made = QFile::encodeName(folder.absolutePath());
        const int fd = QDir().mkpath(QFileInfo(folder.absolutePath()).absolutePath()) ? MakeInPlace(made, true) : -1;
        if (fd >= 0) ::close(fd);
        // Another copy may have made it meanwhile.
        if (fd < 0 && !folder.exists()) {
            changeHere();
            NoteUnsaved("the folder " + made.toStdString() + " could not be made");
            return false;
        }
    }
    const QByteArray name = QFile::encodeName(mPath);
    StoreLock lock(QFile::encodeName(GetLockPath()), mPresenceFd);
    if (!lock.IsHeld()) {
        Refresh();
        changeHere();
        if (!lock.Problem().empty()) {
            std::fprintf(stderr, "quorvel: the preferences file %s cannot be saved: %s; the change is kept for the "
                         "next save\n", name.constData(), lock.Problem().c_str());
            NoteUnsaved(lock.Problem());
        } else {
            std::fprintf(stderr,
                         "quorvel: the preferences file %s is held by another copy of the program; the change is "
                         "kept for the next save\n",
                         name.constData());
        }
        return false;
    }
    if (IsAsLastSeen(lock.Fd())) {
        // No other copy wrote since this store last read or wrote the file: what it holds is here.
        changeHere();
        return WriteFile(lock.Fd());
    }
    // What is stored now, another copy's writes included.
    PrefValue::Dictionary stored;
    FileStamp stamp;
    const char* what = nullptr;
    int error = 0;
    switch (Load(stored, stamp, what, error, false, lock.Fd())) {
    case Loaded::kRead:
    case Loaded::kMissing:
        break;
    case Loaded::kUnreadable:
        changeHere();
        std::fprintf(stderr,
                     "quorvel: the preferences file %s could not be read (%s); it is left as it is and the "
                     "preferences will not be saved until the program ends\n",
                     name.constData(), strerrordesc_np(error));
        mWritable = false;
        NoteUnsaved(UnreadableReason(name, error));
        return false;
    case Loaded::kDamaged: {
        QByteArray aside;
        if ((error = SetAside(DamagedItem(name), aside)) != 0) {
            changeHere();
            std::fprintf(stderr,
                         "quorvel: the preferences file %s %s and could not be set aside (%s); it is left as it "
                         "is and the preferences will not be saved until the program ends\n",
                         name.constData(), what, strerrordesc_np(error));
            mWritable = false;
            NoteUnsaved(NotSetAsideReason(name, what, error));
            return false;
        }
        std::fprintf(stderr, "quorvel: the preferences file %s %s and has been set aside as %s\n",
                     name.constData(), what, aside.constData());
        stored.clear();
        break;
    }
    }
    mValues = WithPending(std::move(stored));
    changeHere();
    return WriteFile(lock.Fd());
}

bool UFilePreferenceStore::IsAsLastSeen(int lockFd) const {
    FileStamp now;
    if (!StampNow(QFile::encodeName(mPath), now)) return false;
    now.generation = ReadGeneration(lockFd);
    return now.generation != kUnsure && now == mStamp;
}

bool UFilePreferenceStore::WriteFile(int lockFd) {
    const QByteArray name = QFile::encodeName(mPath);
    // Every byte and the flush checked: on a full disk the earlier file stays whole.
    WholeFileWriter file;
    const auto failed = [&](int error) {
        const std::wstring refused = error == kRefusedLinkError ? FileErrorCause(error) : std::wstring();
        NoteUnsaved("the preferences file " + name.toStdString() + " could not be written (" +
                    (refused.empty() ? std::string(strerrordesc_np(error))
                                     : QString::fromStdWString(refused).toStdString()) +
                    ")");
        file.Cancel();
        return false;
    };
    // A link (a dotfile manager's, a synced folder's) stays: the file it leads to is the one written.
    std::string target;
    if (const int error = LinkedFile(name.toStdString(), target)) return failed(error);
    if (const int error = file.Begin(target, 0600)) return failed(error);
    // The settings may name servers and accounts: the owner's alone, from the first byte. A file
    // system that refuses mode changes leaves it so, as it was made.
    if (const int error = SetModeAtMost(file.Fd(), 0600)) return failed(error);
    const QByteArray text = SerializeWithinLimit();
    if (const int error = file.Write(text.constData(), size_t(text.size()))) return failed(error);
    // The new generation goes in before the file does, so that no other copy takes the new file
    // for the one it saw; a write that cannot mark itself so is not made (the change stays).
    const std::string generation = NewGeneration();
    errno = 0;
    if (lockFd < 0 || !WriteGeneration(lockFd, generation)) {
        // A short write leaves errno as it was: the disk is full.
        const int error = lockFd < 0 ? EBADF : errno != 0 ? errno : ENOSPC;
        file.Cancel();
        NoteUnsaved("the preferences lock file beside " + name.toStdString() + " could not be written (" +
                    strerrordesc_np(error) + ")");
        return false;
    }
    if (const int error = file.Commit()) return failed(error);
    mPending.clear();
    mChangedFrom.clear();
    // This store's own write is not read again.
    if (!StampNow(name, mStamp) || mStamp.size < 0) mStamp.generation = kUnsure;
    else mStamp.generation = generation;
    return true;
}

QByteArray UFilePreferenceStore::SerializeWithinLimit() {
    QByteArray text = Serialize(mValues);
    if (text.size() <= mMaxFileSize) return text;
    // What each value adds to the file (the values stand side by side at the top).
    const qint64 frame = Serialize({}).size();
    std::vector<std::pair<qint64, std::string>> sizes;
    for (const auto& [key, value] : mValues) sizes.emplace_back(Serialize({{key, value}}).size() - frame, key);
    std::sort(sizes.begin(), sizes.end(), std::greater<>());
    // The largest values (course and server lists kept as caches) go first, until the file is
    // one its reader takes; the store keeps only what the file holds.
    for (const auto& [size, key] : sizes) {
        if (text.size() <= mMaxFileSize) break;
        mValues.erase(key);
        std::fprintf(stderr,
                     "quorvel: the preference %s takes %lld bytes, more than the preferences file can hold (%lld "
                     "bytes); it is left out and the other preferences are saved\n",
                     ShownKeys({key}).c_str(), static_cast<long long>(size), static_cast<long long>(mMaxFileSize));
        text = Serialize(mValues);
    }
    return text;
}

QByteArray UFilePreferenceStore::Serialize(const PrefValue::Dictionary& values) {
    QByteArray text;
    QXmlStreamWriter xml(&text);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement("preferences");
    xml.writeAttribute("version", "1");
    WriteValue(xml, nullptr, PrefValue::MakeDictionary(values));
    xml.writeEndElement();
    xml.writeEndDocument();
    return text;
}

bool UFilePreferenceStore::Parse(const QByteArray& text, PrefValue::Dictionary& out,
                                std::vector<std::string>* skipped) {
    QXmlStreamReader xml(text);
    if (!xml.readNextStartElement() || xml.name() != u"preferences" ||
        xml.attributes().value("version") != u"1")
        return false;
    if (!xml.readNextStartElement() || xml.name() != u"dict") return false;
    PrefValue root;
    std::vector<std::string> left;
    KeyPath keys;
    if (ReadValue(xml, 0, keys, root, &left) != ReadResult::kRead) return false;
    // Nothing but the end may follow.
    if (xml.readNextStartElement() || xml.hasError()) return false;
    while (!xml.atEnd()) xml.readNext();
    if (xml.hasError()) return false;
    out = *root.AsDictionary();
    if (skipped != nullptr) *skipped = std::move(left);
    return true;
}

SInt64 GetDateTime() {
    if (Clock()) return Clock()();
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return SInt64(now) + local.tm_gmtoff + kSecondsFrom1904To1970;
}

DateTimeClock SetDateTimeClock(DateTimeClock clock) { return std::exchange(Clock(), std::move(clock)); }

UFilePreferenceStore::StampFilter UFilePreferenceStore::SetStampFilter(StampFilter filter) {
    return std::exchange(Filter(), std::move(filter));
}
