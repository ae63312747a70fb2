// The packaging step of an export run: the target's manifest, the Desire2Learn merge, and the
// zip of the package folder, written by the program itself (no shell, no zip tool).
#pragma once

#include <functional>
#include <string>

#include "common/export/package/ExportNames.h"
#include "common/files/CFSObject.h"

namespace qrv_conv {

struct PackageSteps {
    // Folds the Desire2Learn question files into the first (by default D2LConv::MergeObjectBanks);
    // its result is not looked at.
    std::function<OSErr(const CFSObject&)> mergeObjectBanks;
    // Runs between listing the folder and writing the archive (tests change the folder there).
    std::function<void()> afterListing;
};

// Completes the package folder with its manifest, zips its contents into the zip file and
// removes the folder. A WebCT Vista upload (code 12, destination 0) keeps its folder and gets
// no zip. On failure the error text says what failed; the folder is removed then as well, and
// an existing zip file stays as it was.
bool PackageContent(const ExportFacts& facts, const CFSObject& zipFile, const CFSObject& packageFolder,
                    const std::wstring& title, std::string& error, const PackageSteps& steps = {});

// Writes the folder's contents into a new archive at zipPath (both UTF-8 POSIX paths), under a
// temporary name beside it that replaces the zip only when complete. Paths are relative to the
// folder, "/"-separated and sorted; at the top every name not starting with "." and every name
// starting with ".bb", below it everything; regular files and folders only, links are not
// followed. Returns 0, or the libzip or errno code of the failure.
int ZipFolder(const std::string& folder, const std::string& zipPath,
              const std::function<void()>& afterListing = {});

}  // namespace qrv_conv
