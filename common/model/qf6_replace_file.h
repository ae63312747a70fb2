// Putting a finished file in place of another so that, whatever happens on the way (a failure,
// the process killed), the target is either the old file whole or the new one whole.
#pragma once

#include <set>
#include <string>

#include "common/core/q_path.h"
#include "common/files/CFSObject.h"

namespace q6 {

// How replace_file_safely treats an item already under the target's name.
enum class ReplaceMode {
    kReplace,  // the earlier file is replaced (a link written through, its mode kept)
    kNewOnly,  // the file is new: it never takes the place of another item (EEXIST)
};

// Copies source into a new private file beside the target, flushes it to disk and puts it in
// place of the target by the whole-file rule (WholeFileWriter): an earlier file keeps its
// permissions (a new target gets the usual ones), a link stays a link, and an existing target
// that may not be written is not replaced. The source stays. 0, or the errno of the failure
// (EEXIST in kNewOnly when the disk says the name is taken); on failure the target is
// untouched and nothing is left beside it. Either way, what a save of the same target killed on the
// way left beside it goes (RemoveWholeFileLeftovers).
int replace_file_safely(const q_lib2::q_path& source, const CFSObject& target,
                        ReplaceMode mode = ReplaceMode::kReplace);

// Removes from the folder the private copies that replace_file_safely (or an earlier version of
// it) left there when it was killed on the way: hidden files named as it names them, regular
// files of this user (RemoveWholeFileLeftover: a copy being written now is never taken; those of
// earlier versions when not written for some minutes). A save, which holds the bank so that no
// other copy and no install writes there, takes every such copy; an opening only those not
// written for some minutes, as an install may be placing its files there. A file of a name in
// `listed` (one a bank descriptor names) is kept whatever its name looks like. Nothing else is
// touched; failures are ignored.
void remove_leftover_copies(const q_lib2::q_path& folder, const std::set<std::wstring>& listed, bool saving);

// Whether a name is one that replace_file_safely gives its copies.
bool is_copy_name(const std::wstring& name);

}  // namespace q6
