// The course and institution lists fetched from a course server for the options dialog: the
// courses where the user is designer ("SDES" on Vista, any case; "DESIGNER" exactly on CE4)
// and Vista's institutions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "desktop/exportrun/upload/UploadContext.h"

// 11: CE4, 12: Vista, else 24 with the outputs untouched. CE4 courses get the id 0.
int RefreshCourseList(upload::CUploadContext& context, upload::CUploadTaskDialog& progress, int targetCode,
                      const std::wstring& server, const std::wstring& institutionGlcID, const std::wstring& userName,
                      const std::wstring& password, std::vector<int64_t>& courseIds,
                      std::vector<std::wstring>& courseNames);
// 12 only, else 24.
int RefreshInstitutionList(upload::CUploadContext& context, upload::CUploadTaskDialog& progress, int targetCode,
                           const std::wstring& server, std::vector<std::wstring>& names,
                           std::vector<std::wstring>& glcIDs);

int RefreshVistaCourseList(upload::CUploadContext& context, upload::CUploadTaskDialog& progress, const std::wstring& server,
                           const std::wstring& institutionGlcID, const std::wstring& userName,
                           const std::wstring& password, std::vector<int64_t>& ids, std::vector<std::wstring>& names);
int RefreshCE4CourseList(upload::CUploadContext& context, upload::CUploadTaskDialog& progress, const std::wstring& server,
                         const std::wstring& userName, const std::wstring& password, std::vector<int64_t>& ids,
                         std::vector<std::wstring>& names);
int RefreshVistaInstitutionList(upload::CUploadContext& context, upload::CUploadTaskDialog& progress, const std::wstring& server,
                                std::vector<std::wstring>& names, std::vector<std::wstring>& glcIDs);
