/*
 * Stores named byte bodies in one file of fixed-size blocks. Block 0 heads a chain of directory
 * blocks; each holds flags, a next-directory offset and slots with a length-prefixed name, the
 * body size and the first data block. Data blocks hold flags, a next offset and a payload. Write,
 * Read and Remove reach the file through FindEntry, AllocateEntry and AllocateBlock, which use an
 * in-memory index when EnsureIndex can build one, check each indexed offset against the file
 * before using it, and otherwise walk the file. An empty path gives a temporary store whose file
 * appears at the first Write.
 */
#include "common/model/qf6_PagedStore.h"

#include <algorithm>
#include <set>

#include "common/core/q_exception.h"

namespace q6 {

namespace {

const std::string& zero_block() {
    // One zeroed block, shared by every append and by the creation of the first directory.
    static const std::string zeros(qf6_PagedStore::kBlockSize, '\0');
    return zeros;
}

// Bit 1 of a block's first int marks a directory and bit 2 marks a free data block; a data block
// in use has both bits clear.
constexpr uint32_t kDirectoryFlag = 1;
constexpr uint32_t kFreeFlag = 2;
// Offset of the body size within a directory slot; the first data block's offset is stored at
// kFirstField.
constexpr uint32_t kSizeField = 119;
constexpr uint32_t kFirstField = 123;

// Names longer than a slot holds are cut the same way in every operation, so a name is
// always found again as it was written.
std::string slot_name(const std::string& name) {
    if (name.empty()) throw q_lib2::q_io_internal();  // a zero length marks a free slot
    return name.substr(0, qf6_PagedStore::kMaxName);
}

}  // namespace

// Close can throw from the stream or from removing the file; the destructor swallows that.
qf6_PagedStore::~qf6_PagedStore() {
    try {
        Close();
    } catch (...) {
    }
}

void qf6_PagedStore::Open(const q_lib2::q_path& file, bool isTemporary) {
    Close();
    if (file.is_empty()) {
        // Made when the first body is parked: most files never park one, and a bank of many
        // chapters would otherwise hold a file open for each.
        temporary = true;
        return;
    }
    path = file;
    temporary = isTemporary;
    stream.open(path, 3, 0);
}

void qf6_PagedStore::EnsureFile() {
    if (stream.is_open()) return;
    if (!temporary || !path.is_empty()) throw q_lib2::q_io_internal();  // closed, or its file is gone
    q_lib2::q_path made = q_lib2::q_path::make_temp_default(L"qhn");
    if (made.is_empty()) throw q_lib2::q_io_cannotopenfile();
    // If opening fails, the temporary file just made is removed before the error goes on.
    try {
        stream.open(made, 3, 0);
    } catch (...) {
        made.remove();
        throw;
    }
    path = made;
}

void qf6_PagedStore::Close() {
    stream.close();
    // Only a temporary store deletes its file. Afterwards both path and temporary are cleared, so
    // EnsureFile throws until Open is called again.
    if (temporary && !path.is_empty()) path.remove();
    path = q_lib2::q_path();
    temporary = false;
    scan = 0;
    // The index describes one file, so it is dropped along with that file.
    DropIndex();
}

bool qf6_PagedStore::Contains(const std::string& name) {
    entry_info info;
    // A store with no file has size 0 and finds nothing.
    return FindEntry(slot_name(name), info) != 0;
}

uint32_t qf6_PagedStore::FileSize() { return stream.is_open() ? stream.size() : 0; }

void qf6_PagedStore::Seek(uint32_t offset) { stream.position = offset; }

uint32_t qf6_PagedStore::ReadInt(uint32_t offset) {
    Seek(offset);
    return static_cast<uint32_t>(stream.read_int32());
}

void qf6_PagedStore::WriteInt(uint32_t offset, uint32_t value) {
    Seek(offset);
    stream.write_int32(static_cast<int32_t>(value));
}

bool qf6_PagedStore::IsWholeBlock(uint32_t offset) {
    // The offset is checked against the size first, so the subtraction cannot wrap.
    return offset % kBlockSize == 0 && offset <= FileSize() && FileSize() - offset >= kBlockSize;
}

// A block that may carry data: a whole block past the first directory, not flagged as directory.
bool qf6_PagedStore::IsDataBlock(uint32_t offset) {
    // Offset 0 is excluded, so a zero first or next field means no block.
    return offset != 0 && IsWholeBlock(offset) && (ReadInt(offset) & kDirectoryFlag) == 0;
}

uint32_t qf6_PagedStore::AppendZeroBlock() {
    const uint32_t size = FileSize();
    // Rounds the size up to a block boundary. The appended block's flags are zero, so it already
    // reads as an in-use data block.
    const uint32_t offset = (size + kBlockSize - 1) / kBlockSize * kBlockSize;
    Seek(offset);
    stream.write(kBlockSize, zero_block().data());
    return offset;
}

uint32_t qf6_PagedStore::ScanForEntry(const std::string& name, entry_info& info) {
    if (FileSize() < kBlockSize) return 0;
    char stored[kMaxName];
    uint32_t directory = 0;
    // Each directory block is visited at most once, so a looping chain cannot hang us.
    for (uint32_t visits = FileSize() / kBlockSize; visits > 0; --visits) {
        if ((ReadInt(directory) & kDirectoryFlag) == 0) return 0;
        const uint32_t next = ReadInt(directory + 4);
        for (uint32_t i = 0; i < kEntriesPerDirectory; ++i) {
            const uint32_t entry = directory + 8 + kEntrySize * i;
            Seek(entry);
            // A zero length marks a free slot. The length must equal name.size(), which slot_name
            // keeps within kMaxName, so stored always has room.
            const uint32_t length = static_cast<uint8_t>(stream.read_int8());
            if (length == 0 || length != name.size()) continue;
            stream.read(length, stored);
            if (name.compare(0, length, stored, length) != 0) continue;
            info.size = ReadInt(entry + kSizeField);
            info.first = ReadInt(entry + kFirstField);
            // Slot offsets start at least 8 bytes into a block, so 0 can mean not found.
            return entry;
        }
        if (next == 0 || !IsWholeBlock(next)) return 0;
        directory = next;
    }
    return 0;
}

uint32_t qf6_PagedStore::ScanForFreeEntry() {
    uint32_t directory = 0;
    for (uint32_t visits = FileSize() / kBlockSize; visits > 0; --visits) {
        if ((ReadInt(directory) & kDirectoryFlag) == 0) return 0;
        for (uint32_t i = 0; i < kEntriesPerDirectory; ++i) {
            const uint32_t entry = directory + 8 + kEntrySize * i;
            Seek(entry);
            // Returns the first slot in chain order whose length byte is zero.
            if (stream.read_int8() == 0) return entry;
        }
        const uint32_t next = ReadInt(directory + 4);
        if (next == 0 || !IsWholeBlock(next)) {
            // Every slot in the chain is used, so a new directory block is appended, linked from
            // this directory, and its first slot is returned.
            const uint32_t added = AppendZeroBlock();
            WriteInt(directory + 4, added);
            WriteInt(added, kDirectoryFlag);
            WriteInt(added + 4, 0);
            return added + 8;
        }
        directory = next;
    }
    return 0;  // the directory chain loops: no slot
}

uint32_t qf6_PagedStore::ScanForFreeBlock() {
    for (;;) {
        scan += kBlockSize;
        // The walk starts one block past the last block handed out, so block 0 is never returned
        // and calls within one Write keep moving forward.
        if (scan >= FileSize() || FileSize() - scan < kBlockSize) break;
        const uint32_t flags = ReadInt(scan);
        // A damaged block flagged both free and directory is never handed out.
        if ((flags & kFreeFlag) != 0 && (flags & kDirectoryFlag) == 0) return scan;
    }
    // With no free block after scan, a zeroed block is appended; its zero flags already mark it as
    // in use.
    scan = AppendZeroBlock();
    return scan;
}

void qf6_PagedStore::DropIndex() {
    indexed = false;
    namedEntries.clear();
    freeEntries.clear();
    freeBlocks.clear();
    lastDirectory = 0;
}

bool qf6_PagedStore::EnsureIndex() {
    if (indexed) return true;
    DropIndex();
    if (FileSize() < kBlockSize) return false;
    // The directory chain as ScanForEntry walks it; a chain that is not sound is not indexed.
    uint32_t directory = 0;
    std::set<uint32_t> directories;
    // The visits count bounds the walk; reaching 0 means the chain loops, and then no index is
    // built.
    for (uint32_t visits = FileSize() / kBlockSize;; --visits) {
        if (visits == 0 || (ReadInt(directory) & kDirectoryFlag) == 0) {
            DropIndex();
            return false;
        }
        directories.insert(directory);
        for (uint32_t i = 0; i < kEntriesPerDirectory; ++i) {
            const uint32_t entry = directory + 8 + kEntrySize * i;
            Seek(entry);
            const uint32_t length = static_cast<uint8_t>(stream.read_int8());
            if (length == 0) {
                freeEntries.insert(entry);
                continue;
            }
            // slot_name never writes a name this long, so the directory is treated as unsound.
            if (length > kMaxName) {
                DropIndex();
                return false;
            }
            std::string stored(length, '\0');
            stream.read(length, stored.data());
            // emplace keeps the first slot for a name that appears twice, which is the one
            // ScanForEntry would find.
            namedEntries.emplace(stored, entry);
        }
        const uint32_t next = ReadInt(directory + 4);
        if (next == 0) break;
        // A chain that turns back or leaves the file is walked, never indexed.
        if (!IsWholeBlock(next) || next <= directory) {
            DropIndex();
            return false;
        }
        directory = next;
    }
    lastDirectory = directory;
    // Free blocks are gathered in offset order, leaving out any block the chain uses as a
    // directory, so AllocateBlock takes them in the order ScanForFreeBlock would.
    for (uint32_t block = kBlockSize; block < FileSize() && FileSize() - block >= kBlockSize; block += kBlockSize) {
        const uint32_t flags = ReadInt(block);
        if ((flags & kFreeFlag) != 0 && (flags & kDirectoryFlag) == 0 && directories.count(block) == 0)
            freeBlocks.insert(block);
    }
    indexed = true;
    return true;
}

// Whether the entry lies in a block that is still a directory.
bool qf6_PagedStore::IsDirectoryEntry(uint32_t entry) {
    // Rounds down to the start of the block holding the slot.
    const uint32_t block = entry / kBlockSize * kBlockSize;
    return IsWholeBlock(block) && (ReadInt(block) & kDirectoryFlag) != 0;
}

uint32_t qf6_PagedStore::FindEntry(const std::string& name, entry_info& info) {
    if (!EnsureIndex()) return ScanForEntry(name, info);
    auto it = namedEntries.find(name);
    if (it == namedEntries.end()) return 0;
    const uint32_t entry = it->second;
    // The slot is used only if it still lies in a directory block and holds exactly this name;
    // otherwise the index is dropped and the file is walked.
    if (IsDirectoryEntry(entry)) {
        Seek(entry);
        const uint32_t length = static_cast<uint8_t>(stream.read_int8());
        if (length == name.size()) {
            std::string stored(length, '\0');
            stream.read(length, stored.data());
            if (stored == name) {
                info.size = ReadInt(entry + kSizeField);
                info.first = ReadInt(entry + kFirstField);
                return entry;
            }
        }
    }
    DropIndex();
    return ScanForEntry(name, info);
}

uint32_t qf6_PagedStore::AllocateEntry() {
    // An empty or short file first gets block 0 written as an empty directory with no next block,
    // so any earlier index no longer matches and is dropped.
    if (FileSize() < kBlockSize) {
        Seek(0);
        stream.write(kBlockSize, zero_block().data());
        WriteInt(0, kDirectoryFlag);
        WriteInt(4, 0);
        DropIndex();
    }
    if (!EnsureIndex()) return ScanForFreeEntry();
    // The lowest free slot the index knows is taken after a check against the file; if the check
    // fails, the code drops the index and walks the directories.
    if (!freeEntries.empty()) {
        const uint32_t entry = *freeEntries.begin();
        Seek(entry);
        if (IsDirectoryEntry(entry) && stream.read_int8() == 0) {
            freeEntries.erase(freeEntries.begin());
            return entry;
        }
    } else if (IsDirectoryEntry(lastDirectory) && ReadInt(lastDirectory + 4) == 0) {
        const uint32_t added = AppendZeroBlock();
        WriteInt(lastDirectory + 4, added);
        WriteInt(added, kDirectoryFlag);
        WriteInt(added + 4, 0);
        lastDirectory = added;
        for (uint32_t i = 1; i < kEntriesPerDirectory; ++i) freeEntries.insert(added + 8 + kEntrySize * i);
        return added + 8;
    }
    DropIndex();
    return ScanForFreeEntry();
}

uint32_t qf6_PagedStore::AllocateBlock() {
    if (!indexed) return ScanForFreeBlock();
    // The lowest free block past the last one taken, as the walk would find it.
    auto it = freeBlocks.upper_bound(scan);
    if (it == freeBlocks.end()) {
        scan = AppendZeroBlock();
        return scan;
    }
    const uint32_t flags = ReadInt(*it);
    // The block must still be flagged free and not directory; otherwise the index is dropped and
    // the file is walked.
    if ((flags & kFreeFlag) != 0 && (flags & kDirectoryFlag) == 0) {
        scan = *it;
        freeBlocks.erase(it);
        return scan;
    }
    DropIndex();
    return ScanForFreeBlock();
}

void qf6_PagedStore::Write(const std::string& name, q_lib2::q_stream& in) {
    const std::string key = slot_name(name);
    EnsureFile();
    // Resetting scan makes each Write allocate from the start of the file, lowest free block
    // first.
    scan = 0;
    entry_info info;
    uint32_t entry = FindEntry(key, info);
    if (entry == 0) {
        entry = AllocateEntry();
        // Never write a name over block 0 when the directory offers no slot.
        if (entry == 0) throw q_lib2::q_io_internal();
        Seek(entry);
        stream.write_int8(static_cast<int8_t>(key.size()));
        stream.write(static_cast<uint32_t>(key.size()), key.data());
        // Keeps the index in step, so a later FindEntry finds the new slot without a walk.
        if (indexed) namedEntries.emplace(key, entry);
        // A new slot has no data chain, so its first offset is 0 and the loop allocates every
        // block.
        info = entry_info();
    }

    const uint32_t total = in.size();
    WriteInt(entry + kSizeField, total);
    // link is where the next block's offset must be stored: first the slot's first field, then
    // each used block's next field.
    uint32_t link = entry + kFirstField;
    // The old chain is reused from its head while that head is still a data block.
    uint32_t use = IsDataBlock(info.first) ? info.first : 0;
    std::set<uint32_t> taken;
    std::string piece;
    in.position = 0;
    // The do-while writes at least one block, so an empty body still gets one; a body of
    // kPayloadSize + 1 bytes takes two blocks, the second holding 1 byte.
    do {
        if (use == 0) {
            use = AllocateBlock();
            WriteInt(link, use);
        }
        taken.insert(use);
        // Clearing the flags marks the block in use; its old next field is left in place and read
        // just below, so the old chain can be followed.
        WriteInt(use, 0);
        uint32_t next = ReadInt(use + 4);
        link = use + 4;
        const uint32_t n = std::min(kPayloadSize, total - in.position);
        piece.resize(n);
        in.read(n, piece.data());
        Seek(use + 8);
        stream.write(n, piece.data());
        // Go on along the old chain only while it stays sound and does not loop back.
        if (next != 0 && (taken.count(next) != 0 || !IsDataBlock(next))) {
            WriteInt(use + 4, 0);
            next = 0;
        }
        use = next;
    } while (in.position < total);
}

void qf6_PagedStore::Read(const std::string& name, q_lib2::q_stream& out) {
    entry_info info;
    const uint32_t entry = FindEntry(slot_name(name), info);
    std::string data;
    if (entry != 0) {
        uint32_t remaining = info.size;
        uint32_t block = info.first;
        std::string piece;
        // The visits count stops a looping chain.
        for (uint32_t visits = FileSize() / kBlockSize; visits > 0 && remaining > 0; --visits) {
            if (!IsDataBlock(block)) break;
            // This read leaves the stream at block + 8, where the payload starts, so stream.read
            // needs no Seek.
            const uint32_t next = ReadInt(block + 4);
            const uint32_t n = std::min(kPayloadSize, remaining);
            piece.resize(n);
            stream.read(n, piece.data());
            data += piece;
            remaining -= n;
            if (next == 0) break;
            block = next;
        }
    }
    // A missing name, or a chain that ends early, yields an empty or shorter body rather than an
    // error.
    out.open_memory(data);
    out.position = 0;
}

void qf6_PagedStore::Remove(const std::string& name) {
    entry_info info;
    const uint32_t entry = FindEntry(slot_name(name), info);
    if (entry == 0) return;
    Seek(entry);
    // A zero length byte marks the slot free.
    stream.write_int8(0);
    if (indexed) {
        // slot_name is applied again, so the erased key matches the one the index stored.
        namedEntries.erase(slot_name(name));
        freeEntries.insert(entry);
    }
    uint32_t block = info.first;
    for (uint32_t visits = FileSize() / kBlockSize; visits > 0; --visits) {
        if (!IsDataBlock(block)) break;
        const uint32_t next = ReadInt(block + 4);
        if ((ReadInt(block) & kFreeFlag) != 0) break;  // already freed: the chain loops
        // Each block of the chain is flagged free and unlinked from the next.
        WriteInt(block, kFreeFlag);
        WriteInt(block + 4, 0);
        if (indexed) freeBlocks.insert(block);
        if (next == 0) break;
        block = next;
    }
}

}  // namespace q6
