// A home of its own for each test: HOME and the XDG folders in a temporary folder, and a
// preferences store there.
#pragma once

#include <QTemporaryDir>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "platform/gui/UPreferenceStore.h"

class TempHome {
public:
    // Existing values are saved first, so the destructor can restore them.
    TempHome() {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR"}) {
            const char* value = std::getenv(name);
            if (value != nullptr) mSaved[name] = value;
        }
        setenv("HOME", Path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (Path() + "/.config").c_str(), 1);
        setenv("XDG_DATA_HOME", (Path() + "/.local/share").c_str(), 1);
        // Unset so that a value from the outer environment cannot point the test outside its
        // temporary home.
        unsetenv("XDG_DOCUMENTS_DIR");
        // mDir is built before this body runs, so Path() already names the temporary folder.
        UPreferenceStore::SetCurrent(
            std::make_unique<UFilePreferenceStore>(QString::fromStdString(Path() + "/.config/quorvel/preferences.xml")));
    }
    ~TempHome() {
        // The file store is replaced before the folder is removed. Variables that were unset
        // before the test are unset again.
        UPreferenceStore::SetCurrent(std::make_unique<UMemoryPreferenceStore>());
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR"}) {
            auto it = mSaved.find(name);
            if (it != mSaved.end())
                setenv(name, it->second.c_str(), 1);
            else
                unsetenv(name);
        }
    }
    std::string Path() const { return mDir.path().toStdString(); }
    std::string Preferences() const { return Path() + "/.config/Quorvel 6 Preferences"; }
    std::string Documents() const { return Path() + "/Documents"; }

private:
    // QTemporaryDir removes its folder when destroyed, which happens after the destructor body has
    // restored the environment.
    QTemporaryDir mDir;
    std::map<std::string, std::string> mSaved;
};
