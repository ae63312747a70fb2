// The upload of a WebCT 4 export to a WebCT CE4 course: log in, copy the zip into the course's
// files as "quorvel_last_upload.zip" and import it into the course, with the progress dialog's
// lines and bar and its Cancel.
#pragma once

#include <string>

#include "desktop/exportrun/upload/UploadContext.h"

extern const wchar_t kCE4UploadName[];

// 24 when the target code is not 11; otherwise UploadToWebCTCE4 (the institution is not used).
int RunCE4Upload(upload::CUploadContext& context, upload::CUploadTaskDialog& progress, const std::wstring& zipPath, int targetCode,
                 const std::wstring& server, const std::wstring& institutionGlcID, const std::wstring& userName,
                 const std::wstring& password, const std::wstring& courseName, const std::wstring& courseTitle);

int UploadToWebCTCE4(upload::CUploadContext& context, upload::CUploadTaskDialog& progress, const std::wstring& zipPath,
                     const std::wstring& server, const std::wstring& userName, const std::wstring& password,
                     const std::wstring& courseName, const std::wstring& courseTitle);
