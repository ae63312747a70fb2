/*
 * Keeps the process-wide store behind gMutex and supplies the in-memory store that tests use.
 * Current builds the store on its first call, the Secret Service where it is available and
 * otherwise the file store in its default folder. SetCurrent replaces it under the same lock. The
 * in-memory store keys passwords by (service, account) and wipes each one when it is replaced or
 * destroyed.
 */
#include "platform/base/SecretStore.h"

#include <cstring>
#include <mutex>

#include "platform/base/FileSecretStore.h"
#include "platform/base/LibsecretStore.h"

namespace {

std::mutex gMutex;
std::unique_ptr<SecretStore> gCurrent;

}  // namespace

void SecureWipe(std::string& text) {
    if (!text.empty()) explicit_bzero(text.data(), text.size());
    text.clear();
}

void SecureWipe(std::wstring& text) {
    if (!text.empty()) explicit_bzero(text.data(), text.size() * sizeof(wchar_t));
    text.clear();
}

SecretStore& SecretStore::Current() {
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gCurrent) {
        if (LibsecretStore::Available())
            gCurrent = std::make_unique<LibsecretStore>();
        else
            gCurrent = std::make_unique<FileSecretStore>(FileSecretStore::DefaultFolder());
    }
    return *gCurrent;
}

void SecretStore::SetCurrent(std::unique_ptr<SecretStore> store) {
    std::lock_guard<std::mutex> lock(gMutex);
    gCurrent = std::move(store);
}

MemorySecretStore::~MemorySecretStore() {
    for (auto& item : mItems) SecureWipe(item.second);
}

OSStatus MemorySecretStore::Find(const std::string& service, const std::string& account, std::string& password) {
    // Wiped first, so every failing return leaves password empty, as the interface promises.
    SecureWipe(password);
    auto found = mItems.find({service, account});
    if (found == mItems.end()) return errSecItemNotFound;
    password = found->second;
    return noErr;
}

OSStatus MemorySecretStore::Add(const std::string& service, const std::string& account, const std::string& password) {
    // emplace never overwrites, so a duplicate Add keeps the earlier password.
    if (!mItems.emplace(std::make_pair(service, account), password).second) return errSecDuplicateItem;
    return noErr;
}

OSStatus MemorySecretStore::Modify(const std::string& service, const std::string& account, const std::string& password) {
    auto found = mItems.find({service, account});
    if (found == mItems.end()) return errSecItemNotFound;
    SecureWipe(found->second);
    found->second = password;
    return noErr;
}
