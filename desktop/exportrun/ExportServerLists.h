// The options dialog's refresh buttons, answered by the course server: each fetch runs behind a
// progress dialog that shows after five seconds and has a Cancel button.
#pragma once

#include "desktop/exportrun/CExportDialogOptions.h"

class CExportSettings;

class ExportServerLists : public CExportServerLists {
public:
    // The settings are those the options dialog edits; they must outlive this object.
    explicit ExportServerLists(const CExportSettings& settings) : mSettings(settings) {}

    // 18 when the progress dialog cannot be made; else as the lists' operations give.
    int RefreshInstitutionList(int targetCode, const std::wstring& server, std::vector<std::wstring>& names,
                               std::vector<std::wstring>& glcIDs) override;
    int RefreshCourseList(int targetCode, const std::wstring& server, const std::wstring& glcID,
                          const std::wstring& userName, const std::wstring& password, std::vector<int64_t>& lcIDs,
                          std::vector<std::wstring>& names) override;

private:
    const CExportSettings& mSettings;
};
