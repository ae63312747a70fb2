// The secret store on the desktop's Secret Service (libsecret): items of the schema
// "org.quorvel.ServerAccount" with the attributes "server" and "account", in the default
// collection.
#pragma once

#include "platform/base/SecretStore.h"

class LibsecretStore : public SecretStore {
public:
    // True when the session bus has, or can start, a Secret Service.
    static bool Available();

    OSStatus Find(const std::string& service, const std::string& account, std::string& password) override;
    OSStatus Add(const std::string& service, const std::string& account, const std::string& password) override;
    OSStatus Modify(const std::string& service, const std::string& account, const std::string& password) override;

private:
    OSStatus Store(const std::string& service, const std::string& account, const std::string& password);
};
