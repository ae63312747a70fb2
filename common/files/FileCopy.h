// Copies of files and folder trees, and the recursive delete.
//
// A copy keeps the data, the permissions, the modification date and the user extended
// attributes (type and creator among them); symbolic links are copied as links, never
// followed. Replacing sets the old item aside as ".DeleteMe" (or ".DeleteMe1" .. ".DeleteMe99")
// and deletes it only after the copy succeeded; a failed copy puts it back.
#pragma once

#include <string>

#include "platform/base/Files.h"
#include "platform/base/WholeFile.h"

constexpr UInt8 kDuplicateFail = 0, kDuplicateReplace = 1;

constexpr UInt32 kDefaultCopyBufferSize = 262144;

// Transfer buffer size for a volume's performance grade: (-grade / 4) rounded down to a
// multiple of 512, kept between 1024 and 2097152; without a negative grade 262144.
UInt32 CopyBufferSizeForGrade(bool hasGrade, SInt32 grade);

// Copies the item (a file, a link or a folder tree) into the folder under name (the source's
// own name when null). -50 for a null reference, -1407 when the destination is no folder,
// -1234 when a folder would be copied into itself (or an item onto itself), -48 when the name
// is taken and duplicateHandling is kDuplicateFail. A folder copy goes on past an item that
// fails and reports the first such failure at the end.
OSErr CopyFileSystemObject(const FSRef* source, const FSRef* destinationFolder,
                           const std::string* name, UInt8 duplicateHandling, FSRef* newRef);

// The copy of one regular file (data, permissions, dates, user attributes) written under a
// private name beside target, every write checked, for a caller that puts several in place only
// once all are whole: copy.Commit() then flushes it and replaces what stands at target (a file),
// copy.CommitNew() takes only a free name, or a WholeFileBatch takes it to flush with others.
// Nothing is left on failure.
OSErr PrepareFileCopy(const std::string& source, const std::string& target, WholeFileWriter& copy);

// Deletes an item, a folder with everything in it; links are deleted, not followed. Folders
// of ours that forbid changes are opened up first.
OSErr DeleteObjectAndContents(const FSRef* ref);
// Deletes everything inside a folder; the folder stays.
OSErr DeleteFolderContents(const FSRef* folder);
