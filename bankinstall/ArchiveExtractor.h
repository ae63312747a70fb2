// Unpacks a zip archive from an install package with /usr/bin/unzip, started without a shell.
// The archive comes from outside, so its entries are checked first: absolute names, ".."
// components, backslashes and links are refused. It is unpacked into a private folder beside
// the destination, which then takes the destination's place in one step, so a refused or failed
// archive leaves nothing behind.
#pragma once

#include <string>
#include <vector>

#include "common/files/CFSObject.h"

// The name of one archive entry may be unpacked: relative, without ".." components and
// without backslashes (which unzip may turn into separators).
bool IsSafeArchiveEntryName(const std::string& name);

// Whether what is unpacked is kept where it lands (a new bank) or is a temporary (a work folder
// the installer deletes after the merge, which flushes nothing).
enum class Unpacked { kKept, kTemporary };

// Unpacks archive into folder (an existing empty folder, made for it): what is unpacked takes the
// folder's place whole, with its mode, and everything in it is given to the owner of the folder
// it lies in (GiveToFolderOwner). Kept files all reach the disk before the folder takes its name,
// and the folder that holds it is flushed once at the end. Private folders that a killed run left
// beside folder go first. 0 on success; -43 when the archive is missing, -37 when an entry is
// refused, -36 when unzip fails or a file did not come out whole (-34 when unzip found the disk
// full) or did not reach the disk, or the errno's code when the unpacked folder could not take
// its place; a message on standard error says why.
OSErr ExtractArchive(const CFSObject& archive, const CFSObject& folder, Unpacked unpacked = Unpacked::kKept);
