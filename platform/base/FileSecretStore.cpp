/*
 * Stores passwords under a service and account pair in one encrypted data file, with a random
 * 32-byte key in a file of its own. Every Find and Put reads the key and the whole data file
 * afresh; Put then serialises every item, encrypts them with AES-256-GCM under a new random nonce
 * and writes the result as a whole file. Each file is read only when it is a regular file owned by
 * the effective user, closed to group and others and under 1 MiB. Passwords, the key and decrypted
 * text are wiped when done.
 */
#include "platform/base/FileSecretStore.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "platform/base/Folders.h"
#include "platform/base/WholeFile.h"

namespace {

// Starts the data file and is also fed to GCM as associated data, so the tag covers it.
constexpr char kMagic[8] = {'Q', 'V', 'S', 'E', 'C', 'R', 'T', '1'};
// The length AES-256 needs; a key file of any other length is called damaged.
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
// A file of server accounts is a few kilobytes; anything far larger is not ours.
constexpr size_t kMaxFileSize = 1024 * 1024;

using Items = std::map<std::pair<std::string, std::string>, std::string>;

// Wipes every password (and the names with them) when it goes.
struct SecretItems {
    Items items;
    ~SecretItems() {
        for (auto& [names, password] : items) SecureWipe(password);
    }
};

struct WipedBytes {
    std::string bytes;
    ~WipedBytes() { SecureWipe(bytes); }
};

enum class FileState { kMissing, kUsable, kRefused };

void Complain(const std::string& path, const char* why) {
    std::fprintf(stderr, "quorvel: the secrets file %s %s; it is not used\n", path.c_str(), why);
}

// Opens one of the store's files for reading, refusing what is not plainly the user's own.
FileState OpenOwn(const std::string& path, int& fd) {
    // O_NOFOLLOW makes a link at the file's own name fail with ELOOP, and O_NONBLOCK keeps open
    // from waiting on a pipe.
    fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return FileState::kMissing;
        Complain(path, errno == ELOOP ? "is a link" : "cannot be opened");
        return FileState::kRefused;
    }
    struct stat st;
    const char* why = nullptr;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        why = "is not a regular file";
    else if (st.st_uid != geteuid())
        why = "belongs to another user";
    else if ((st.st_mode & 077) != 0)
        why = "is open to other users";
    else if (static_cast<size_t>(st.st_size) > kMaxFileSize)
        why = "is too large";
    if (why != nullptr) {
        Complain(path, why);
        close(fd);
        fd = -1;
        return FileState::kRefused;
    }
    return FileState::kUsable;
}

FileState ReadOwn(const std::string& path, std::string& bytes) {
    int fd;
    FileState state = OpenOwn(path, fd);
    if (state != FileState::kUsable) return state;
    bytes.clear();
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // Reading ends at end of file, on an error, or when the next chunk would pass
        // kMaxFileSize; what was read so far is returned.
        if (n <= 0 || bytes.size() + static_cast<size_t>(n) > kMaxFileSize) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    // The stack buffer held file bytes, key or ciphertext, so it is wiped before returning.
    OPENSSL_cleanse(buffer, sizeof buffer);
    close(fd);
    return FileState::kUsable;
}

// The folder must be the user's own and closed to others' writes, or its files could be swapped.
bool UsableFolder(const std::string& folder, bool create) {
    if (create && !folder.empty()) {
        // Makes each prefix in turn, e.g. /a/b/c gives /a, /a/b, then /a/b/c once find returns
        // npos; mkdir failures are ignored and lstat below decides.
        for (size_t slash = 1; slash != std::string::npos;) {
            slash = folder.find('/', slash + 1);
            mkdir(folder.substr(0, slash).c_str(), 0700);
        }
    }
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0) return false;
    // Only the last folder is checked: it must be a real folder, the user's own, with no write bit
    // for group or others.
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 022) != 0) {
        Complain(folder, "is not a folder of this user's alone");
        return false;
    }
    return true;
}

// The key, made (and kept without replacing a key another process just made) when asked.
OSStatus LoadKey(const std::string& path, bool create, WipedBytes& key) {
    FileState state = ReadOwn(path, key.bytes);
    if (state == FileState::kRefused) return errSecNotAvailable;
    if (state == FileState::kUsable) {
        // Exactly kKeySize bytes; any other length is refused rather than used.
        if (key.bytes.size() == kKeySize) return noErr;
        Complain(path, "is damaged");
        return errSecNotAvailable;
    }
    if (!create) return errSecItemNotFound;
    key.bytes.assign(kKeySize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.bytes.data()), kKeySize) != 1) return errSecIO;
    // Whole or not made, and never over a key another process has just made.
    WholeFileWriter file;
    int error = file.Begin(path, 0600);
    if (error == 0) error = file.Write(key.bytes.data(), key.bytes.size());
    if (error == 0) error = file.CommitNew();
    if (error == 0) return noErr;
    // Another process created the key first, so its key is read and used, keeping both processes
    // on one key; create false ends the recursion.
    if (error == EEXIST) return LoadKey(path, false, key);
    return errSecIO;
}

void PutU32(std::string& out, size_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

bool GetU32(const std::string& in, size_t& at, size_t& value) {
    // at never exceeds in.size(), so the subtraction cannot wrap.
    if (in.size() - at < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) value |= size_t(static_cast<unsigned char>(in[at + size_t(i)])) << (8 * i);
    at += 4;
    return true;
}

bool GetText(const std::string& in, size_t& at, std::string& text) {
    size_t length;
    if (!GetU32(in, at, length) || in.size() - at < length) return false;
    text.assign(in, at, length);
    at += length;
    return true;
}

// Little-endian layout: a count, then for each item the service, account and password, each with a
// 4-byte length; one item "s", "a", "p" takes 19 bytes.
void Serialise(const Items& items, std::string& out) {
    PutU32(out, items.size());
    for (const auto& [names, password] : items) {
        for (const std::string* text : {&names.first, &names.second, &password}) {
            PutU32(out, text->size());
            out += *text;
        }
    }
}

bool Parse(const std::string& in, Items& items) {
    size_t at = 0, count;
    if (!GetU32(in, at, count)) return false;
    for (size_t i = 0; i < count; ++i) {
        std::string service, account, password;
        const bool ok = GetText(in, at, service) && GetText(in, at, account) && GetText(in, at, password);
        // A pair repeated in the text keeps its last password.
        if (ok) items[{service, account}] = password;
        SecureWipe(password);
        if (!ok) return false;
    }
    // Every byte must be used; on failure items may be partly filled, which LoadItems clears.
    return at == in.size();
}

struct CipherContext {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

bool Encrypt(const std::string& key, const std::string& plain, std::string& out) {
    unsigned char nonce[kNonceSize];
    if (RAND_bytes(nonce, sizeof nonce) != 1) return false;
    CipherContext c;
    const auto* k = reinterpret_cast<const unsigned char*>(key.data());
    std::string cipher(plain.size() + kTagSize, '\0');
    auto* data = reinterpret_cast<unsigned char*>(cipher.data());
    int length = 0, final = 0;
    // The magic goes in as associated data with no output; GCM makes ciphertext the length of the
    // plaintext, so final adds nothing and the tag goes at data + plain.size().
    if (c.ctx == nullptr || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
        EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, k, nonce) != 1 ||
        EVP_EncryptUpdate(c.ctx, nullptr, &length, reinterpret_cast<const unsigned char*>(kMagic), sizeof kMagic) != 1 ||
        EVP_EncryptUpdate(c.ctx, data, &length, reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(c.ctx, data + length, &final) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, data + plain.size()) != 1)
        return false;
    // File layout: magic, nonce, ciphertext, then the 16-byte tag.
    out.assign(kMagic, sizeof kMagic);
    out.append(reinterpret_cast<const char*>(nonce), sizeof nonce);
    out += cipher;
    return true;
}

bool Decrypt(const std::string& key, const std::string& in, std::string& plain) {
    const size_t header = sizeof kMagic + kNonceSize;
    // Anything shorter than 36 bytes (8 magic, 12 nonce, 16 tag) cannot be a sealed file; e.g. a
    // 40-byte file holds 4 bytes of plaintext.
    if (in.size() < header + kTagSize || in.compare(0, sizeof kMagic, kMagic, sizeof kMagic) != 0) return false;
    const size_t size = in.size() - header - kTagSize;
    const auto* bytes = reinterpret_cast<const unsigned char*>(in.data());
    std::string tag = in.substr(in.size() - kTagSize);
    CipherContext c;
    plain.assign(size, '\0');
    int length = 0, final = 0;
    const bool ok =
        c.ctx != nullptr && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
        EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                           bytes + sizeof kMagic) == 1 &&
        EVP_DecryptUpdate(c.ctx, nullptr, &length, reinterpret_cast<const unsigned char*>(kMagic), sizeof kMagic) == 1 &&
        EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(plain.data()), &length, bytes + header,
                          static_cast<int>(size)) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(plain.data()) + length, &final) == 1;
    // DecryptFinal fails when the tag does not match, and the unauthenticated plaintext is wiped.
    if (!ok) SecureWipe(plain);
    return ok;
}

// The items of the data file; a missing, damaged or undecryptable file gives none. errSecNotAvailable
// when a file was refused.
OSStatus LoadItems(const FileSecretStore& store, const std::string& key, Items& items) {
    std::string data;
    FileState state = ReadOwn(store.DataPath(), data);
    if (state == FileState::kRefused) return errSecNotAvailable;
    if (state == FileState::kMissing) return noErr;
    WipedBytes plain;
    // A data file that does not decrypt or parse counts as empty, so a following Put writes a file
    // holding only its own item.
    if (!Decrypt(key, data, plain.bytes) || !Parse(plain.bytes, items)) {
        for (auto& entry : items) SecureWipe(entry.second);
        items.clear();
    }
    return noErr;
}

}  // namespace

FileSecretStore::FileSecretStore(std::string folder) : mFolder(std::move(folder)) {}

std::string FileSecretStore::DefaultFolder() {
    std::string data = FSUserDataFolder();
    // An empty folder makes Find, Add and Modify return errSecNotAvailable.
    return data.empty() ? data : data + "/quorvel";
}

OSStatus FileSecretStore::Find(const std::string& service, const std::string& account, std::string& password) {
    // Wiped first, so a failed lookup never leaves an earlier password in the caller's string.
    SecureWipe(password);
    if (mFolder.empty()) return errSecNotAvailable;
    WipedBytes key;
    // Find never makes a key: with no key file it returns errSecItemNotFound.
    if (OSStatus err = LoadKey(KeyPath(), false, key)) return err;
    SecretItems secrets;
    if (OSStatus err = LoadItems(*this, key.bytes, secrets.items)) return err;
    auto found = secrets.items.find({service, account});
    if (found == secrets.items.end()) return errSecItemNotFound;
    password = found->second;
    return noErr;
}

OSStatus FileSecretStore::Add(const std::string& service, const std::string& account, const std::string& password) {
    return Put(service, account, password, true);
}

OSStatus FileSecretStore::Modify(const std::string& service, const std::string& account, const std::string& password) {
    return Put(service, account, password, false);
}

OSStatus FileSecretStore::Put(const std::string& service, const std::string& account, const std::string& password,
                              bool adding) {
    // Put alone creates the folder and key, and checks that the folder is the user's own before
    // writing.
    if (mFolder.empty() || !UsableFolder(mFolder, true)) return errSecNotAvailable;
    WipedBytes key;
    if (OSStatus err = LoadKey(KeyPath(), true, key)) return err;
    SecretItems secrets;
    if (OSStatus err = LoadItems(*this, key.bytes, secrets.items)) return err;
    const bool present = secrets.items.count({service, account}) != 0;
    // Add needs the pair to be absent and Modify needs it present; otherwise nothing is written.
    if (adding && present) return errSecDuplicateItem;
    if (!adding && !present) return errSecItemNotFound;
    std::string& stored = secrets.items[{service, account}];
    SecureWipe(stored);
    stored = password;

    WipedBytes plain;
    Serialise(secrets.items, plain.bytes);
    std::string sealed;
    if (!Encrypt(key.bytes, plain.bytes, sealed)) return errSecIO;
    // A failed write leaves the earlier passwords as they were.
    return WriteWholeFile(DataPath(), sealed.data(), sealed.size(), 0600) == 0 ? noErr : errSecIO;
}
