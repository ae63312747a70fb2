/*
 * Keeps server account passwords in the Secret Service through libsecret, each item found by two
 * string attributes, server and account. Available first makes sure a session bus can be found
 * without starting one, then asks the bus daemon whether org.freedesktop.secrets has an owner or
 * can be activated. Find looks an item up. Add and Modify each call Find first and go on to Store
 * only when the item is missing or present, respectively. Lookup and store errors are printed to
 * stderr and turned into errSecNotAvailable.
 */
#include "platform/base/LibsecretStore.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Built once, on the first call; the zeroed rest of the attribute array ends the list, and lookup
// and store share this one schema so they match the same items.
const SecretSchema* Schema() {
    static const SecretSchema schema = [] {
        SecretSchema made{};
        made.name = "org.quorvel.ServerAccount";
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0].name = "server";
        made.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        made.attributes[1].name = "account";
        made.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return made;
    }();
    return &schema;
}

// A failure of the service says nothing of the password; its message is safe to show.
OSStatus Failed(GError* error, const char* what) {
    // Frees error, so callers must not use it afterwards; the message names what was being done.
    std::fprintf(stderr, "quorvel: the Secret Service could not %s: %s\n", what, error->message);
    g_error_free(error);
    return errSecNotAvailable;
}

// Without an address in the environment GIO would try to launch a bus of its own.
bool SessionBusKnown() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Without an address, only an absolute runtime folder holding a socket named bus counts.
    if (runtime == nullptr || *runtime != '/') return false;
    struct stat st;
    return stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Waits up to 5,000 ms; a reply of another type than type fails like an error, whose detail is
// dropped. On true the caller owns reply and unrefs it.
bool CallBus(GDBusConnection* bus, const char* method, GVariant* arguments, const char* type, GVariant*& reply) {
    GError* error = nullptr;
    reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        method, arguments, G_VARIANT_TYPE(type), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                                        &error);
    if (error != nullptr) g_error_free(error);
    return reply != nullptr;
}

}  // namespace

bool LibsecretStore::Available() {
    if (!SessionBusKnown()) return false;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        if (error != nullptr) g_error_free(error);
        return false;
    }
    const char* name = "org.freedesktop.secrets";
    bool found = false;
    GVariant* reply = nullptr;
    // An owner means the service runs now; failing that, the service still counts when the bus can
    // start it on demand.
    if (CallBus(bus, "NameHasOwner", g_variant_new("(s)", name), "(b)", reply)) {
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        found = owned != FALSE;
        g_variant_unref(reply);
    }
    if (!found && CallBus(bus, "ListActivatableNames", nullptr, "(as)", reply)) {
        GVariantIter* names = nullptr;
        const gchar* each = nullptr;
        g_variant_get(reply, "(as)", &names);
        while (!found && g_variant_iter_next(names, "&s", &each)) found = g_strcmp0(each, name) == 0;
        g_variant_iter_free(names);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return found;
}

OSStatus LibsecretStore::Find(const std::string& service, const std::string& account, std::string& password) {
    SecureWipe(password);
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(Schema(), nullptr, &error, "server", service.c_str(), "account",
                                               account.c_str(), nullptr);
    if (error != nullptr) return Failed(error, "look up a password");
    // No error and no result means no item has both attributes.
    if (found == nullptr) return errSecItemNotFound;
    password = found;
    secret_password_free(found);  // wipes
    return noErr;
}

OSStatus LibsecretStore::Add(const std::string& service, const std::string& account, const std::string& password) {
    std::string existing;
    // The existing password is fetched only to learn whether the item exists, and wiped at once.
    OSStatus err = Find(service, account, existing);
    SecureWipe(existing);
    if (err == noErr) return errSecDuplicateItem;
    if (err != errSecItemNotFound) return err;
    return Store(service, account, password);
}

OSStatus LibsecretStore::Modify(const std::string& service, const std::string& account, const std::string& password) {
    std::string existing;
    OSStatus err = Find(service, account, existing);
    SecureWipe(existing);
    // Only an existing item is modified; storing with the same attributes replaces its secret in
    // the collection.
    if (err != noErr) return err;
    return Store(service, account, password);
}

OSStatus LibsecretStore::Store(const std::string& service, const std::string& account, const std::string& password) {
    const std::string label = "Quorvel server account " + account + " at " + service;
    GError* error = nullptr;
    // The password goes in as a C string, so it ends at its first NUL byte.
    secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(), nullptr, &error,
                               "server", service.c_str(), "account", account.c_str(), nullptr);
    if (error != nullptr) return Failed(error, "store a password");
    return noErr;
}
