// What an upload operation is handed besides its arguments: the export job, and the progress
// object whose dialog shows the upload's lines and bar.
#pragma once

#include <cstdint>

class CExportJob;
class CUpdate;

struct CUploadContext {
    explicit CUploadContext(CExportJob& job_) : job(&job_) {}

    CExportJob* job;
    // The bar value a running transfer's share is added to.
    int32_t progressBase = 0;
    CUpdate* progress = nullptr;
};
