// Aliases: a record of our own that finds an item again by its absolute path and, when the item
// has moved, by its device and inode. The same record is the content of an alias file, so both
// programs read and write aliases through these calls.
//
// Record format (UTF-8 text):
//   QuorvelAlias/1
//   path:<absolute path, with "\" written as "\\" and a line feed as "\n">
//   node:<device> <inode>
#pragma once

#include <string>

#include "platform/base/Files.h"
#include "platform/base/FourCharCode.h"

// The bytes of one alias record.
typedef std::string AliasHandle;

constexpr OSType kAliasFileType = MakeOSType("ALIS");

// Largest alias record (and alias file) read.
constexpr size_t kMaxAliasRecordSize = 16384;

OSErr FSNewAlias(const FSRef& target, AliasHandle& alias);
// The target: its recorded path when an item is there, else the item with the recorded
// device and inode found near that path. -43 when neither exists, -50 for a damaged record.
OSErr FSResolveAlias(const AliasHandle& alias, FSRef& target);
// The recorded path, without resolving.
OSErr FSCopyAliasInfo(const AliasHandle& alias, std::string& path);

// An alias file is a regular file that holds an alias record.
OSErr FSIsAliasFile(const FSRef& ref, Boolean& isAlias, Boolean& isFolder);
// Reads the record of an alias file (-50 when the item is no alias file).
OSErr FSReadAliasFile(const FSRef& ref, AliasHandle& alias);
// Replaces ref by the target of the alias file it names (following chains when asked);
// an item that is no alias file stays as it is with wasAliased false.
OSErr FSResolveAliasFile(FSRef& ref, Boolean resolveChains, Boolean& targetIsFolder,
                         Boolean& wasAliased);
// Creates a new alias file holding the record (type 'ALIS').
OSErr FSCreateAliasFile(const FSRef& folder, const std::string& name, const AliasHandle& alias,
                        FSRef* newRef);
