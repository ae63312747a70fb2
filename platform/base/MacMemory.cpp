/*
 * Relocatable blocks on the C heap: each handle is the address of the data member of a
 * heap-allocated Block, so *h is the data pointer and BlockOf casts the handle back to the whole
 * record. NewHandle and SetHandleSize keep the size and the zero fill in step, and the lock bit in
 * state decides whether SetHandleSize may move the data.
 */
#include "platform/base/MacMemory.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The handle points at `data`, the first member.
struct Block {
    Ptr data;
    Size size;
    SInt8 state;
};

// Valid only for handles made by NewHandle, because data is Block's first member.
Block* BlockOf(Handle h) { return reinterpret_cast<Block*>(h); }

constexpr SInt8 kLocked = SInt8(0x80);

}  // namespace

Handle NewHandle(Size size) {
    if (size < 0) return nullptr;
    auto* block = new (std::nothrow) Block{nullptr, size, 0};
    if (block == nullptr) return nullptr;
    // A zero size still allocates one byte, so an empty handle that succeeded has non-null data.
    block->data = static_cast<Ptr>(std::calloc(size > 0 ? size_t(size) : 1, 1));
    if (block->data == nullptr) {
        delete block;
        return nullptr;
    }
    return &block->data;
}

void DisposeHandle(Handle h) {
    if (h == nullptr) return;
    Block* block = BlockOf(h);
    std::free(block->data);
    delete block;
}

Size GetHandleSize(Handle h) { return h == nullptr ? 0 : BlockOf(h)->size; }

bool SetHandleSize(Handle h, Size size) {
    if (h == nullptr || size < 0) return false;
    Block* block = BlockOf(h);
    if (size == block->size) return true;
    if ((block->state & kLocked) != 0) {
        // A locked block never moves: it may only shrink in place.
        if (size > block->size) return false;
        block->size = size;
        return true;
    }
    // realloc keeps the old data when it fails, so a false return leaves the block as it was.
    auto* data = static_cast<Ptr>(std::realloc(block->data, size > 0 ? size_t(size) : 1));
    if (data == nullptr) return false;
    if (size > block->size) std::memset(data + block->size, 0, size_t(size - block->size));
    block->data = data;
    block->size = size;
    return true;
}

void HLock(Handle h) {
    if (h != nullptr) BlockOf(h)->state = SInt8(BlockOf(h)->state | kLocked);
}

void HUnlock(Handle h) {
    if (h != nullptr) BlockOf(h)->state = SInt8(BlockOf(h)->state & ~kLocked);
}

SInt8 HGetState(Handle h) { return h == nullptr ? 0 : BlockOf(h)->state; }

void HSetState(Handle h, SInt8 state) {
    if (h != nullptr) BlockOf(h)->state = state;
}
