// The exam window. Built here as far as the application calls it.
#pragma once

#include "desktop/app/CQuorvelWindow.h"

class CQuorvelExam : public CQuorvelWindow {
public:
    // Deletes everything inside the preferences folder's "temp" folder (not the folder).
    static void ClearTemporaryFolder();
};
