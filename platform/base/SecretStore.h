// Generic passwords of server accounts, one per (service, account): the desktop's Secret Service
// where the session bus offers one, otherwise an encrypted owner-only file. Services, accounts and
// passwords are UTF-8 text. Nothing here ever deletes an item, and no password is ever printed.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/base/MacTypes.h"

constexpr OSStatus errSecDuplicateItem = -25299;
constexpr OSStatus errSecItemNotFound = -25300;
constexpr OSStatus errSecIO = -36;
// The store cannot be used (no key, a file that is not ours, a service that refused).
constexpr OSStatus errSecNotAvailable = -25291;

// Overwrites the characters (the optimiser may not drop it), then empties the string.
void SecureWipe(std::string& text);
void SecureWipe(std::wstring& text);

class SecretStore {
public:
    virtual ~SecretStore() = default;

    // 0 with the password, errSecItemNotFound, or another failure (password emptied).
    virtual OSStatus Find(const std::string& service, const std::string& account, std::string& password) = 0;
    // errSecDuplicateItem when the item exists already.
    virtual OSStatus Add(const std::string& service, const std::string& account, const std::string& password) = 0;
    // errSecItemNotFound when there is no such item.
    virtual OSStatus Modify(const std::string& service, const std::string& account, const std::string& password) = 0;

    // The store of the process: chosen at first use (Secret Service, else the file under the
    // user's data folder) unless one was set.
    static SecretStore& Current();
    static void SetCurrent(std::unique_ptr<SecretStore> store);
};

// For tests.
class MemorySecretStore : public SecretStore {
public:
    ~MemorySecretStore() override;
    OSStatus Find(const std::string& service, const std::string& account, std::string& password) override;
    OSStatus Add(const std::string& service, const std::string& account, const std::string& password) override;
    OSStatus Modify(const std::string& service, const std::string& account, const std::string& password) override;

private:
    std::map<std::pair<std::string, std::string>, std::string> mItems;
};
