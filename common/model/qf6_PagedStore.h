// A private working file of 1024-byte blocks holding named byte strings, where a question
// file parks changed record bodies until it is saved.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>

#include "common/core/q_path.h"
#include "common/core/q_stream.h"

namespace q6 {

class qf6_PagedStore {
public:
    static constexpr uint32_t kBlockSize = 1024;
    static constexpr uint32_t kPayloadSize = 1016;
    static constexpr uint32_t kEntriesPerDirectory = 8;
    static constexpr uint32_t kEntrySize = 127;
    static constexpr uint32_t kMaxName = 118;

    qf6_PagedStore() = default;
    ~qf6_PagedStore();
    qf6_PagedStore(const qf6_PagedStore&) = delete;
    qf6_PagedStore& operator=(const qf6_PagedStore&) = delete;

    // An empty path makes a fresh temporary file, when something is first written, that is
    // deleted on Close.
    void Open(const q_lib2::q_path& file, bool isTemporary);
    void Close();

    bool Contains(const std::string& name);
    void Read(const std::string& name, q_lib2::q_stream& out);
    void Write(const std::string& name, q_lib2::q_stream& in);
    void Remove(const std::string& name);

    const q_lib2::q_path& Path() const { return path; }

private:
    struct entry_info {
        uint32_t size = 0;
        uint32_t first = 0;
    };

    // The temporary file of a store opened without one, made now.
    void EnsureFile();
    uint32_t FindEntry(const std::string& name, entry_info& info);
    uint32_t AllocateEntry();
    uint32_t AllocateBlock();
    // The same answers by walking the whole file.
    uint32_t ScanForEntry(const std::string& name, entry_info& info);
    uint32_t ScanForFreeEntry();
    uint32_t ScanForFreeBlock();

    // What the directory and the block flags hold, kept in memory so that a store of many
    // bodies does not walk its whole file for every write. Every answer taken from it is
    // checked against the file first; one that no longer holds drops the index, and the
    // file is walked as before.
    bool EnsureIndex();
    void DropIndex();
    bool IsDirectoryEntry(uint32_t entry);

    bool indexed = false;
    std::unordered_map<std::string, uint32_t> namedEntries;
    std::set<uint32_t> freeEntries;
    std::set<uint32_t> freeBlocks;
    uint32_t lastDirectory = 0;

    uint32_t FileSize();
    bool IsWholeBlock(uint32_t offset);
    bool IsDataBlock(uint32_t offset);
    uint32_t ReadInt(uint32_t offset);
    void Seek(uint32_t offset);
    void WriteInt(uint32_t offset, uint32_t value);
    uint32_t AppendZeroBlock();

    q_lib2::q_path path;
    bool temporary = false;
    q_lib2::q_stream stream;
    uint32_t scan = 0;
};

}  // namespace q6
