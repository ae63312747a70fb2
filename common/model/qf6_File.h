// One question file (a chapter of a bank, an exam or the exam template) in memory.
#pragma once

#include <cstdint>
#include <string>

#include "common/core/CountedPtr.h"
#include "common/core/q_stream.h"
#include "common/model/qf6_FileInfo.h"
#include "common/model/qf6_KeyValueMap.h"
#include "common/model/qf6_PagedStore.h"
#include "common/model/qf6_PrintSettings.h"
#include "desktop/files/CFSObject.h"

namespace q6 {

class qf6_File {
public:
    qf6_File();
    ~qf6_File();
    qf6_File(const qf6_File&) = delete;
    qf6_File& operator=(const qf6_File&) = delete;

    void Clear();
    void LoadStructure();
    bool IsFileOpen() const;

    bool modified = false;
    int32_t startNumber = 1;
    bool restartAtInstructions = false;
    CountedPtr<qf6_PagedStore> swapStore;
    uint32_t loadedBodyLimit = 3;
    qf6_KeyValueMap attributes;
    qf6_FileInfo fileInfo;
    qf6_PrintSettings printSettings;
    CFSObject fileSpec;
    CountedPtr<q_lib2::q_stream> readStream;
    CountedPtr<q_lib2::q_stream> writeStream;
    bool readOnly = false;
    bool structurePending = false;
};

}  // namespace q6
