// The secret store where no Secret Service runs: one file of items encrypted with AES-256-GCM
// (a fresh nonce for every write) under a random 32-byte key kept in a second file beside it.
// Both files are the user's own, mode 0600, opened without following links, and replaced
// atomically. A file that is a link, not the user's, or open to others is not used: the store
// then finds nothing and writes nothing, and says why on standard error. Damaged or
// truncated data reads as no items.
#pragma once

#include <string>

#include "platform/base/SecretStore.h"

class FileSecretStore : public SecretStore {
public:
    // The folder holding "secrets.key" and "secrets.dat"; made (mode 0700) at the first write.
    explicit FileSecretStore(std::string folder);
    // $XDG_DATA_HOME/quorvel (else ~/.local/share/quorvel); empty without a home folder.
    static std::string DefaultFolder();

    OSStatus Find(const std::string& service, const std::string& account, std::string& password) override;
    OSStatus Add(const std::string& service, const std::string& account, const std::string& password) override;
    OSStatus Modify(const std::string& service, const std::string& account, const std::string& password) override;

    std::string KeyPath() const { return mFolder + "/secrets.key"; }
    std::string DataPath() const { return mFolder + "/secrets.dat"; }

private:
    OSStatus Put(const std::string& service, const std::string& account, const std::string& password, bool adding);

    std::string mFolder;
};
