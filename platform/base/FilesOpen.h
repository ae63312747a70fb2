// Finder type and creator of a file open for writing, which may have no name yet (a new file
// written whole beside its target); the stand-in of Files.h by descriptor.
#pragma once

#include "platform/base/MacTypes.h"

// A 0 argument keeps the current value; a file system without extended attributes keeps none,
// which is no failure.
OSErr FSSetOpenFileTypeAndCreator(int fd, OSType type, OSType creator);
