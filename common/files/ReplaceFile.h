// Replacing a file's contents safely: the bytes go to a new file beside the target, every write
// and the flush checked, which is then moved over it, so a failed write leaves an existing file
// whole.
#pragma once

#include <cstddef>
#include <string>

#include "platform/base/MacErrors.h"

// path is a native (UTF-8) path; 0 or the OSErr of the failing call.
OSErr ReplaceFileContents(const std::string& path, const void* bytes, size_t size);
