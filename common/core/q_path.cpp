/*
 * Carries out q_path over a single CFSObject: building paths from relative text, reading and
 * splitting names, folder listing with the simple wildcard filter, temporary file creation, and
 * copy and move. Failures turn into an empty path, an empty string or false. Temporary names
 * combine the microseconds since 2001, the process-wide temp_counter and a value from a private
 * random generator. make_temp tries names until it can create a file exclusively.
 */
#include "common/core/q_path.h"

#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <random>
#include <string>

namespace q_lib2 {

namespace {

// Temporary names made so far in this process.
uint32_t temp_counter = 0;

// Seconds from 1970-01-01 to 2001-01-01, the epoch of the temporary names' clock.
constexpr int64_t kEpoch2001 = 978307200;
// Limit on the names make_temp tries before it returns an empty path.
constexpr int kMaxTempAttempts = 1000;

int64_t microseconds_since_2001() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::microseconds>(now).count() - kEpoch2001 * 1000000;
}

// -32767 .. 32767, from a generator of our own so the C library's rand() sequence is untouched.
int random16() {
    // Seeded once, on first use, from the steady clock XOR the process id, so two processes
    // starting together are unlikely to share a sequence.
    static std::minstd_rand generator(
        unsigned(std::chrono::steady_clock::now().time_since_epoch().count()) ^ unsigned(getpid()));
    // The remainder is 0..65534; subtracting 32767 maps 0 to -32767 and 65534 to 32767.
    return int(generator() % 65535) - 32767;
}

// Only pads, never shortens: "42" at width 12 becomes "000000000042".
std::wstring pad_left(std::wstring digits, size_t width) {
    if (digits.size() < width) digits.insert(0, width - digits.size(), L'0');
    return digits;
}

}  // namespace

q_path::q_path(const q_path& base, const std::wstring& relative) {
    CFSObject object;
    // On failure object_ stays default-constructed, so is_empty() is true; the tests show an
    // absolute "/abs" failing this way.
    if (object.SetRelative(base.object_, relative) == noErr) object_ = object;
}

q_path q_path::from_relative(const std::wstring& relative, const q_path& base) {
    if (!base.is_empty()) return q_path(base, relative);
    FSRef cwd;
    CFSObject folder;
    // Either failure (resolving "." or turning the result into a CFSObject) gives an empty path.
    if (FSPathMakeRef(".", cwd) != noErr || folder.SetFSRef(cwd) != noErr) return q_path();
    return q_path(q_path(folder), relative);
}

q_path q_path::parent() const {
    CFSObject folder;
    if (object_.GetParent(folder) != noErr) return q_path();
    return q_path(folder);
}

std::wstring q_path::name() const {
    std::wstring text;
    if (object_.GetName(text) != noErr) return std::wstring();
    return text;
}

std::wstring q_path::base_name() const {
    std::wstring text = name();
    // The last dot splits the name: "archive.tar.gz" gives "archive.tar" and "gz", and ".qf" gives
    // an empty base name.
    size_t dot = text.rfind(L'.');
    return dot == std::wstring::npos ? text : text.substr(0, dot);
}

std::wstring q_path::extension() const {
    std::wstring text = name();
    size_t dot = text.rfind(L'.');
    return dot == std::wstring::npos ? std::wstring() : text.substr(dot + 1);
}

q_path q_path::child_with_extension(const q_path& folder, const std::wstring& base_name,
                                    const std::wstring& extension) {
    // The dot is always inserted, so an empty extension yields a name ending in ".".
    return q_path(folder, base_name + L"." + extension);
}

bool q_path::create_folder() const { return object_.CreateFolder() == noErr; }

// The tests show that Delete fails on a folder that is not empty; remove_folder takes such a
// folder with its contents.
bool q_path::remove() const { return object_.Delete() == noErr; }

bool q_path::remove_folder() const { return object_.DeleteContents(true) == noErr; }

OSErr q_path::list(std::vector<std::wstring>& files, std::vector<std::wstring>& folders) const {
    // Bundles both output vectors, so the C-style callback gets them through its single void*
    // context; the lambda captures nothing, so it converts to a plain function pointer.
    struct Lists {
        std::vector<std::wstring>& files;
        std::vector<std::wstring>& folders;
    } lists{files, folders};
    auto add = [](void* context, CFSObject& item, UInt8*) -> OSErr {
        auto* target = static_cast<Lists*>(context);
        std::wstring item_name;
        // An item whose name cannot be read is skipped without stopping the walk.
        if (item.GetName(item_name) != noErr) return noErr;
        (item.IsFile() ? target->files : target->folders).push_back(item_name);
        return noErr;
    };
    return object_.IterateFolder(add, &lists);
}

void q_path::list_matching(std::vector<std::wstring>& files, std::vector<std::wstring>& folders) const {
    std::wstring pattern = name();
    q_path folder = parent();
    if (folder.is_empty()) return;
    // The OSErr of the listing is ignored; a failed walk just adds nothing.
    folder.list(files, folders);
    auto drop = [&pattern](std::vector<std::wstring>& names) {
        std::erase_if(names, [&pattern](const std::wstring& n) { return !match_wildcard(pattern, n); });
    };
    drop(files);
    drop(folders);
}

bool q_path::match_wildcard(const std::wstring& pattern, const std::wstring& name) {
    if (pattern == L"*" || pattern == L"*.*") return true;
    if (pattern.size() < 3 || pattern.compare(0, 2, L"*.") != 0 ||
        pattern.find(L'*', 1) != std::wstring::npos)
        return false;
    // For "*.qf" the tail is ".qf": a name matches when it ends with it, case-sensitively, so
    // ".qf" itself matches but "bank.QF" does not.
    std::wstring tail = pattern.substr(1);
    return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
}

std::wstring q_path::temp_name(const std::wstring& prefix, int64_t microseconds, uint32_t counter,
                               int random) {
    // Padded to 12, then cut to 12: 1234567890123456 gives "123456789012".
    std::wstring time = pad_left(std::to_wstring(microseconds), 12).substr(0, 12);
    std::wstring rand_part = pad_left(std::to_wstring(random < 0 ? -random : random), 6);
    return (prefix.empty() ? std::wstring(L"tmp") : prefix) + L"_" + time + L"_" +
           std::to_wstring(counter) + L"_" + rand_part;
}

q_path q_path::make_temp(const std::wstring& prefix, const q_path& folder) {
    q_path where = folder;
    if (where.is_empty()) {
        CFSObject temporary;
        if (temporary.SetSpecialFolder(kOnSystemDisk, kTemporaryFolderType) != noErr) return q_path();
        where = q_path(temporary);
    }
    // The tests show folder_exists is true for a file too, so the IsFile check is what rejects a
    // file given as the folder.
    if (!where.folder_exists() || where.fs_object().IsFile()) return q_path();
    for (int attempt = 0; attempt < kMaxTempAttempts; ++attempt) {
        // Each attempt uses a fresh time and random value with the same counter; the counter
        // advances only once an attempt ends the call.
        q_path candidate(where, temp_name(prefix, microseconds_since_2001(), temp_counter, random16()));
        if (candidate.is_empty()) {
            ++temp_counter;
            return q_path();
        }
        if (candidate.file_exists()) continue;
        // Created at once, exclusively and private to the user, so the name stays ours; a
        // name taken meanwhile by someone else is passed over.
        OSErr err = candidate.fs_object().CreateFile(kUnknownType, kUnknownType, 0600);
        // The name was created by someone else between the existence check and the create, so
        // another name is tried.
        if (err == dupFNErr) continue;
        ++temp_counter;
        return err == noErr ? candidate : q_path();
    }
    return q_path();
}

q_path q_path::make_temp_default(const std::wstring& prefix) { return make_temp(prefix, q_path()); }

bool q_path::copy_to(const q_path& destination, bool replace) const {
    CFSObject folder, copy;
    std::wstring copy_name;
    // The destination is split into its parent folder and its name; a destination without either
    // fails before anything is copied.
    return destination.object_.GetParent(folder) == noErr &&
           destination.object_.GetName(copy_name) == noErr &&
           object_.CopyTo(folder, copy_name, copy, replace) == noErr;
}

bool q_path::move_to(const q_path& destination, bool replace) const {
    if (!copy_to(destination, replace)) return false;
    // A folder goes with everything in it: its copy is complete. A link goes as a link.
    return remove() || remove_folder();
}

}  // namespace q_lib2
