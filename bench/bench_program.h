// The program started as a benchmark opens its documents: HOME and the configuration folder in a
// temporary folder, the preferences in memory, no open dialog at start.
#pragma once

#include <QTemporaryDir>

#include <memory>

#include "common/files/CFSObject.h"
#include "desktop/app/CQuorvel.h"
#include "platform/gui/UPreferenceStore.h"

namespace bench {

inline std::unique_ptr<CQuorvel> StartProgram(const QTemporaryDir& home, CFSObject& folder)
{
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    UPreferenceStore::SetCurrent(std::make_unique<UMemoryPreferenceStore>());
    auto app = std::make_unique<CQuorvel>();
    app->SetOpenDialogAtStart(false);
    app->StartUp();
    folder.SetPOSIXPath(home.path().toStdWString());
    return app;
}

}  // namespace bench
