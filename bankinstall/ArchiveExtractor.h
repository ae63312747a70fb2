// Unpacks a zip archive from an install package with /usr/bin/unzip, started without a shell.
// The archive comes from outside, so its entries are checked first: absolute names, ".."
// components, backslashes and links are refused. It is unpacked into a private folder beside
// the destination and only then moved into place, so a refused or failed archive leaves
// nothing behind.
#pragma once

#include <string>
#include <vector>

#include "common/files/CFSObject.h"

// The name of one archive entry may be unpacked: relative, without ".." components and
// without backslashes (which unzip may turn into separators).
bool IsSafeArchiveEntryName(const std::string& name);

// Unpacks archive into folder (an existing folder whose items do not clash with the
// archive's). 0 on success; -43 when the archive is missing, -37 when an entry is refused,
// -36 when unzip fails or a file did not come out whole (-34 when unzip found the disk full);
// a message on standard error says why.
OSErr ExtractArchive(const CFSObject& archive, const CFSObject& folder);
