// q_path: the portable layer's file-system path, a thin rule over one CFSObject. A path may
// name an item that does not exist yet. Operations report by a boolean, an empty path or an
// OSErr; none throws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/files/CFSObject.h"

namespace q_lib2 {

class q_path {
public:
    q_path() = default;
    q_path(const CFSObject& object) : object_(object) {}  // NOLINT: a CFSObject is a path
    // The relative path ("a/b", no leading "/") below base; empty when it cannot be formed.
    q_path(const q_path& base, const std::wstring& relative);
    // As the constructor; an empty base stands for the process's working folder.
    static q_path from_relative(const std::wstring& relative, const q_path& base);

    const CFSObject& fs_object() const { return object_; }
    CFSObject& fs_object() { return object_; }

    bool is_empty() const { return !object_.IsValid(); }
    q_path parent() const;
    std::wstring name() const;
    // The name up to its last "." (the whole name without one); extension: the text after it.
    std::wstring base_name() const;
    std::wstring extension() const;
    static q_path child_with_extension(const q_path& folder, const std::wstring& base_name,
                                       const std::wstring& extension);

    // Both are true for an existing item of any kind.
    bool folder_exists() const { return object_.Exists(); }
    bool file_exists() const { return object_.Exists(); }

    bool create_folder() const;
    bool remove() const;
    bool remove_folder() const;

    // Appends the names directly inside the folder: files to the first vector, others to the
    // second. Returns the OSErr of the walk.
    OSErr list(std::vector<std::wstring>& files, std::vector<std::wstring>& folders) const;
    // The last name is a wildcard pattern: lists the parent folder, then keeps in both vectors
    // (entries already there included) only the names that match.
    void list_matching(std::vector<std::wstring>& files, std::vector<std::wstring>& folders) const;
    // "*" and "*.*" match every name; "*.ext" matches names ending in ".ext"; nothing else matches.
    static bool match_wildcard(const std::wstring& pattern, const std::wstring& name);

    // A new empty file (mode 0600) with a unique name prefix_T_C_R in the folder (the private
    // temporary folder when folder is empty); empty when the folder does not exist.
    static q_path make_temp(const std::wstring& prefix, const q_path& folder);
    static q_path make_temp_default(const std::wstring& prefix);
    // The temporary name for the given parts (prefix "tmp" when empty).
    static std::wstring temp_name(const std::wstring& prefix, int64_t microseconds,
                                  uint32_t counter, int random);

    // Copies the item into the destination's folder under the destination's name.
    bool copy_to(const q_path& destination, bool replace) const;
    // Copies, then deletes the source; the source stays unless both succeed.
    bool move_to(const q_path& destination, bool replace) const;

private:
    CFSObject object_;
};

}  // namespace q_lib2
