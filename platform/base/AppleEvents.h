// The items the desktop asks us to open: paths from the command line or an open request.
#pragma once

#include <string>
#include <vector>

#include "platform/base/Files.h"

struct AEDescList {
    std::vector<std::string> paths;
};

// The item at a 1-based index as a reference.
inline OSErr AEGetNthFSRef(const AEDescList& list, long index, FSRef& ref) {
    if (index < 1 || size_t(index) > list.paths.size()) return errAEIllegalIndex;
    return FSPathMakeRef(list.paths[size_t(index) - 1], ref);
}
