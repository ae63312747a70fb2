/*
 * Writes the bytes to path through WriteWholeFile, returning its result converted by
 * OSErrFromErrno.
 */
#include "common/files/ReplaceFile.h"

#include "platform/base/WholeFile.h"

OSErr ReplaceFileContents(const std::string& path, const void* bytes, size_t size) {
    return OSErrFromErrno(WriteWholeFile(path, bytes, size));
}
