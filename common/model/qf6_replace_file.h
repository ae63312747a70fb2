// Putting a finished file in place of another so that, whatever happens on the way (a failure,
// the process killed), the target is either the old file whole or the new one whole.
#pragma once

#include <set>
#include <string>

#include "common/core/q_path.h"
#include "common/files/CFSObject.h"

namespace q6 {

// Copies source into a new private file beside the target, flushes it to disk, gives it the
// old target's permissions (a new target gets the usual ones) and renames it over the target.
// The source stays. An existing target that may not be written is not replaced. On failure
// the target is untouched, nothing is left beside it and the result is false.
bool replace_file_safely(const q_lib2::q_path& source, const CFSObject& target);

// Removes from the folder the private copies that replace_file_safely left there when it was
// killed on the way: hidden files named as it names them, regular files of this user that have
// not been written for some minutes (a copy being written now is never taken). A file of a name
// in `listed` (one a bank descriptor names) is kept whatever its name looks like. Nothing else
// is touched; failures are ignored.
void remove_leftover_copies(const q_lib2::q_path& folder, const std::set<std::wstring>& listed);

// Whether a name is one that replace_file_safely gives its copies.
bool is_copy_name(const std::wstring& name);

}  // namespace q6
