// The names one export run needs (format name, output files, package entries, unique ids, the
// UTC stamp, work folders) and the option text handed to the converter, all made from the
// facts of the export that the export run collects.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/core/CParamList.h"
#include "common/core/q_path.h"
#include "common/files/CFSObject.h"

namespace qrv_conv {

// Export target codes.
enum : int {
    kTargetRTF = 6,
    kTargetHTML = 8,
    kTargetDHTML = 9,
    kTargetWebCT3 = 10,
    kTargetWebCT4 = 11,
    kTargetWebCTVista = 12,
    kTargetPageOut = 13,
    kTargetBB5Pool = 14,
    kTargetBB6Pool = 15,
    kTargetBB6QTI = 16,
    kTargetBB7QTI = 17,
    kTargetYAX = 18,
    kTargetYAX25 = 19,
    kTargetIMSQTI12 = 20,
    kTargetANGEL = 21,
    kTargetD2L = 22,
    kTargetMoodle = 23,
};

// The stored code as the run uses it: WebCT Vista saved to disk (destination 1) is WebCT 4.
int EffectiveTargetCode(int storedCode, int destination);
bool IsPackageTarget(int code);

// One chapter of the window's bank descriptor.
struct ExportChapterEntry {
    std::wstring title;
    std::wstring fileName;
};

// What the names and options depend on; the export run fills it from its job and settings.
struct ExportFacts {
    int targetCode = 0;   // the effective target code
    int destination = 1;  // 0 upload to a server, 1 save to disk
    int htmlStyle = 0;    // the destination's HTML style; 2 writes XHTML files
    std::wstring resourceUrl;
    int windowKind = 0;   // 0 question bank, 1 exam
    int sourceKind = 0;   // 0 and 1 one chapter, 2 every chapter on its own, 3 all in one export
    bool singleResourceFolder = false;

    std::wstring bankFileName;                // the last name of the bank descriptor's location
    std::wstring bankDescription;
    std::vector<ExportChapterEntry> chapters;  // the bank descriptor's file list, chapter 1 first
    std::vector<std::wstring> fileTitles;      // the window's question files, index 0 first

    // The destination settings' converter options, in their order.
    std::vector<std::pair<std::string, std::wstring>> settingsOptions;
    // Output name (the output file's name without extension) to the question file's title.
    CParamList params;

    // Injected for reproducible names; when empty the system clock and a generator of the
    // module's own serve.
    std::function<std::chrono::system_clock::time_point()> clock;
    std::function<int16_t()> random;
};

std::string GetExportFormatName(const ExportFacts& facts);

// The identifier form of a name for the facts' target.
std::wstring ExportIdentifier(const ExportFacts& facts, const std::wstring& name);

// The output file of one conversion below the folder; an unset object for targets without one.
CFSObject GetExportFileName(const ExportFacts& facts, const CFSObject& folder, const std::wstring& name);

// The converter options as a query string. chapterIndex is 0-based; bankTag is the run's
// MakeUniqueExportId, used with a single resource folder.
std::wstring BuildConversionOptions(const ExportFacts& facts, const std::wstring& name, const CFSObject& folder,
                                    int chapterIndex, const std::wstring& bankTag);
// "imgurl" and "imgdir" of the targets that place pictures beside the output file.
void AddWebResourceOptions(const ExportFacts& facts, const CFSObject& folder, const std::wstring& identifier,
                           CParamList& options);
std::wstring WithTrailingSlash(const std::wstring& text);

// "YYYY-MM-DD hh:mm:ss UTC", the seconds rounded to the nearest whole second.
std::wstring GetUTCDateTimeText(const ExportFacts& facts);

std::wstring GetBankExportName(const ExportFacts& facts);
// n is the 1-based chapter number.
std::wstring GetChapterExportName(const ExportFacts& facts, int n);
std::wstring GetPackageEntryName(const ExportFacts& facts, int n);
// "qhn", n mod 1000 (three digits), four random digits, the local year's last two digits and
// the month's letter ('A' for January).
std::wstring MakeUniqueExportId(const ExportFacts& facts, int n);
std::wstring GetPackageFileName(const ExportFacts& facts, int n);

// A new empty folder "qhn..." of this process in the private temporary folder; an empty path
// when it cannot be made, and then in why, when given, a sentence that names the folder and says
// why (FSFindTemporaryFolder, WorkFolderNotMade). Nothing that exists is touched.
q_lib2::q_path CreateWorkFolder(std::wstring* why = nullptr);

}  // namespace qrv_conv
