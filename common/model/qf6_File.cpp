#include "common/model/qf6_File.h"

#include "common/core/q_path.h"

namespace q6 {

qf6_File::qf6_File() { Clear(); }

qf6_File::~qf6_File() {
    readStream->close();
    writeStream->close();
}

void qf6_File::Clear() {
    structurePending = false;
    attributes.Clear();
    fileInfo.Reset();
    printSettings.Reset();
    fileInfo.owner = this;
    printSettings.ownerDirty = &modified;
    fileSpec = CFSObject();
    readStream->close();
    writeStream->close();
    readOnly = false;
    modified = false;
    startNumber = 1;
    restartAtInstructions = false;
    loadedBodyLimit = 3;
    swapStore->Open(q_lib2::q_path(), true);
}

void qf6_File::LoadStructure() { structurePending = false; }

bool qf6_File::IsFileOpen() const { return readStream->is_open(); }

}  // namespace q6
