/*
 * Reads and writes little-endian integers and length-prefixed strings over either an in-memory
 * byte buffer or a file's data fork, with position as the shared cursor. Every read passes
 * check_read, which tests access, kind and whether the bytes exist before anything is allocated,
 * so a damaged length fails with q_io_endoffile instead of asking for a huge buffer; writes pass
 * check_write and a 32-bit end bound. File reads can go through a 64 KiB window that write_file
 * keeps in step with written bytes, and knownSize_ caches the fork size for has_bytes. Each open
 * calls close first, which resets cursor, window and cache.
 */
#include "common/core/q_stream.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "common/core/q_exception.h"
#include "platform/base/MacErrors.h"

namespace q_lib2 {

namespace {

// Least significant byte first: put_le(b, 0x0102, 2) gives {0x02, 0x01}; get_le reverses it.
void put_le(unsigned char* out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

constexpr uint32_t kReplacement = 0xFFFD;

bool is_high_surrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

uint32_t get_le(const unsigned char* in, int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= uint32_t(in[i]) << (8 * i);
    return value;
}

}  // namespace

q_stream::~q_stream() { close(); }

void q_stream::open(const q_path& path, int32_t access, int32_t disposition) {
    open(path.fs_object(), access, disposition);
}

void q_stream::open(const CFSObject& file, int32_t access, int32_t disposition) {
    close();
    file_ = file;
    bool exists = file_.Exists();
    // A stream is a file's data: a folder of that name is never deleted or opened.
    if (exists && !file_.IsFile()) throw q_io_cannotopenfile();
    bool create = false;
    // create_always deletes and recreates, create_new fails on an existing file, open_existing
    // fails on a missing one, any other disposition creates only what is missing.
    switch (disposition) {
    case create_always:
        if (exists && file_.Delete() != noErr) throw q_io_cannotopenfile();
        create = true;
        break;
    case create_new:
        if (exists) throw q_io_cannotopenfile();
        create = true;
        break;
    case open_existing:
        if (!exists) throw q_io_cannotopenfile();
        break;
    default:
        create = !exists;
        break;
    }
    if (create)
        if (const OSErr err = file_.CreateFile(kUnknownType, kUnknownType); err != noErr)
            throw q_io_cannotopenfile(ErrnoFromOSErr(err));
    // access_read and access_write map to read-only and write-only permission; any other value
    // opens for both.
    SInt8 permission = access == access_read ? fsRdPerm : access == access_write ? fsWrPerm : fsRdWrPerm;
    if (const OSErr err = file_.OpenDataFork(permission); err != noErr) throw q_io_cannotopenfile(ErrnoFromOSErr(err));
    position = 0;
    kind_ = kind_file;
    access_ = access;
}

void q_stream::open_memory(const std::string& bytes) {
    close();
    buffer_ = bytes;
    kind_ = kind_memory;
    access_ = access_read_write;
}

void q_stream::open_memory_from(const void* buffer, uint32_t count) {
    close();
    buffer_.clear();
    // kind_ and access_ are set first because write runs check_write; going through write also
    // turns an allocation failure into q_io_cannotwrite.
    kind_ = kind_memory;
    access_ = access_read_write;
    write(count, buffer);
    position = 0;
}

OSErr q_stream::close() {
    OSErr err = noErr;
    // Only a file with an open fork needs closing; its result is returned while all state is reset
    // regardless.
    if (kind_ == kind_file && file_.IsForkOpen()) err = file_.CloseFork();
    windowed_ = false;
    std::string().swap(window_);
    windowStart_ = windowLength_ = knownSize_ = 0;
    position = 0;
    kind_ = kind_closed;
    access_ = access_none;
    return err;
}

bool q_stream::is_open() const {
    if (kind_ == kind_file) return file_.IsForkOpen();
    return kind_ == kind_memory;
}

// A failed fork-size query reads as 0 and only the low 32 bits of the size are kept; a closed
// stream throws q_io_internal.
uint32_t q_stream::size() {
    if (kind_ == kind_memory) return uint32_t(buffer_.size());
    if (kind_ != kind_file) throw q_io_internal();
    SInt64 fork_size = 0;
    if (file_.GetForkSize(fork_size) != noErr) return 0;
    return uint32_t(uint64_t(fork_size));
}

// Widened so position UINT32_MAX does not wrap: true once position >= size, e.g. position 19 of 19
// bytes.
bool q_stream::at_end() { return uint64_t(position) + 1 > size(); }

void q_stream::reserve(uint32_t count) {
    if (kind_ == kind_memory && count > buffer_.capacity()) buffer_.reserve(count);
}

// The 64-bit sum keeps position + count from wrapping. For a file, the cached knownSize_ answers
// ends within it, and the fork size is queried again only for a read reaching past it.
bool q_stream::has_bytes(uint32_t count) {
    const uint64_t end = uint64_t(position) + count;
    if (kind_ != kind_file) return end <= size();
    if (end <= knownSize_) return true;
    knownSize_ = size();
    return end <= knownSize_;
}

void q_stream::check_read(uint32_t count) {
    if (access_ != access_read && access_ != access_read_write) throw q_io_readnotallowed();
    if (kind_ != kind_file && kind_ != kind_memory) throw q_io_internal();
    if (!has_bytes(count)) throw q_io_endoffile();
}

void q_stream::check_write() {
    if (access_ != access_write && access_ != access_read_write) throw q_io_writenotallowed();
    if (kind_ != kind_file && kind_ != kind_memory) throw q_io_internal();
}

void q_stream::read(uint32_t count, void* destination) {
    check_read(count);
    // A zero count still requires position within the size, from check_read, but copies nothing.
    if (count == 0) return;
    if (kind_ == kind_memory)
        std::memcpy(destination, buffer_.data() + position, count);
    else
        read_file(count, destination);
    // position moves only after the bytes arrive, so a throwing read leaves it where it was.
    position += count;
}

namespace {
constexpr uint32_t kWindowSize = 64 * 1024;
}

void q_stream::read_through_window(bool enabled) {
    // Only file streams use the window; switching it off empties it so read_file's first test
    // cannot match.
    windowed_ = enabled && kind_ == kind_file;
    if (!windowed_) windowLength_ = 0;
}

void q_stream::read_file(uint32_t count, void* destination) {
    const uint64_t end = uint64_t(position) + count;
    // A request lying wholly inside the window is served from memory, whether or not windowing is
    // still on.
    if (position >= windowStart_ && end <= uint64_t(windowStart_) + windowLength_) {
        std::memcpy(destination, window_.data() + (position - windowStart_), count);
        return;
    }
    ByteCount got = 0;
    // Without the window, or for 64 KiB or more, read straight into the destination.
    if (!windowed_ || count >= kWindowSize) {
        if (file_.ReadForkAt(position, count, destination, got) != noErr) throw q_io_cannotread();
        if (got < count) throw q_io_endoffile();  // the file was cut short by someone else
        return;
    }
    if (window_.size() < kWindowSize) window_.resize(kWindowSize);
    // Emptied first so a failed ReadForkAt leaves no stale bytes marked valid; afterwards the
    // window holds up to 64 KiB from position, kept even when it falls short of count.
    windowLength_ = 0;
    if (file_.ReadForkAt(position, kWindowSize, window_.data(), got) != noErr) throw q_io_cannotread();
    windowStart_ = position;
    windowLength_ = uint32_t(got);
    if (got < count) throw q_io_endoffile();
    std::memcpy(destination, window_.data(), count);
}

void q_stream::write(uint32_t count, const void* source) {
    check_write();
    if (count == 0) return;
    // position 0xFFFFFFF0 with count 0x20 fails here before any byte is written.
    if (uint64_t(position) + count > UINT32_MAX) throw q_io_cannotwrite();
    if (kind_ == kind_memory) {
        size_t end = size_t(position) + count;
        try {
            // Writing past the end grows the buffer, zero-filling any gap before position.
            if (end > buffer_.size()) buffer_.resize(end, '\0');
        } catch (const std::bad_alloc&) {
            throw q_io_cannotwrite();
        }
        std::memcpy(buffer_.data() + position, source, count);
    } else {
        write_file(count, source);
    }
    position += count;
}

void q_stream::write_file(uint32_t count, const void* source) {
    if (const OSErr err = file_.WriteForkAt(position, count, source); err != noErr) {
        windowLength_ = 0;  // part of it may have reached the file
        throw q_io_cannotwrite(ErrnoFromOSErr(err));
    }
    const uint32_t end = position + count;
    knownSize_ = std::max(knownSize_, end);
    const uint32_t windowEnd = windowStart_ + windowLength_;
    // The overlap with the window is copied in so windowed reads see the new bytes: window from
    // 100, write of 10 at 95 gives from 100, to 105, copying source bytes 5 to 9 to window offset
    // 0.
    const uint32_t from = std::max(position, windowStart_), to = std::min(end, windowEnd);
    if (from < to)
        std::memcpy(window_.data() + (from - windowStart_), static_cast<const char*>(source) + (from - position),
                    to - from);
}

// Starts at 0 whatever the position; destination must hold size() bytes, and position ends at the
// end.
void q_stream::read_all(void* destination) {
    position = 0;
    read(size(), destination);
}

void q_stream::read_substream(uint32_t count, q_stream& target) {
    // Checked before allocating; target is replaced only after the read succeeds, and close leaves
    // its position at 0.
    check_read(count);
    std::string bytes;
    try {
        bytes.resize(count);
    } catch (const std::bad_alloc&) {
        throw q_io_cannotread();
    }
    read(count, bytes.data());
    target.close();
    target.buffer_ = std::move(bytes);
    target.kind_ = kind_memory;
    target.access_ = access_read_write;
}

// Copies the first count bytes of source from its start, not its position; a file source gets its
// position back, also when the read throws, and write_fixed pads a shorter source with spaces.
void q_stream::write_from(q_stream& source, uint32_t count) {
    std::string bytes;
    if (source.kind_ == kind_memory) {
        bytes = source.buffer_.substr(0, count);
    } else if (source.kind_ == kind_file) {
        uint32_t saved = source.position;
        source.position = 0;
        try {
            // As from memory: a shorter source gives what it has, padded below.
            uint32_t available = std::min(count, source.size());
            bytes.resize(available);
            source.read(available, bytes.data());
        } catch (...) {
            source.position = saved;
            throw;
        }
        source.position = saved;
    } else {
        throw q_io_internal();
    }
    write_fixed(bytes, count);
}

int8_t q_stream::read_int8() {
    unsigned char b[1];
    read(1, b);
    return int8_t(b[0]);
}

int16_t q_stream::read_int16() {
    unsigned char b[2];
    read(2, b);
    // The cast gives two's-complement sign: bytes FF FF read as -1.
    return int16_t(uint16_t(get_le(b, 2)));
}

int32_t q_stream::read_int32() {
    unsigned char b[4];
    read(4, b);
    return int32_t(get_le(b, 4));
}

std::string q_stream::read_counted() {
    uint32_t start = position;
    try {
        // As unsigned, a negative length becomes a huge one and fails has_bytes.
        uint32_t count = uint32_t(read_int32());
        // Checked before the allocation: a damaged count must not ask for gigabytes.
        if (!has_bytes(count)) throw q_io_endoffile();
        std::string bytes;
        try {
            bytes.resize(count);
        } catch (const std::bad_alloc&) {
            throw q_io_cannotread();
        }
        read(count, bytes.data());
        return bytes;
    } catch (...) {
        // On any failure the cursor returns to before the length, so the prefix is not consumed.
        position = start;
        throw;
    }
}

std::wstring q_stream::read_wstring() {
    std::string bytes = read_counted();
    // Two bytes per UTF-16 unit, little-endian; a trailing odd byte is ignored.
    const size_t n = bytes.size() / 2;
    std::wstring text;
    text.reserve(n);
    const auto* units = reinterpret_cast<const unsigned char*>(bytes.data());
    for (size_t i = 0; i < n; ++i) {
        const uint32_t unit = get_le(units + 2 * i, 2);
        const uint32_t next = i + 1 < n ? get_le(units + 2 * (i + 1), 2) : 0;
        if (is_high_surrogate(unit) && is_low_surrogate(next)) {
            // Pair D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            text += wchar_t(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
            ++i;
        } else {
            // Half a pair stands for no character: it reads as the replacement character.
            text += wchar_t(is_high_surrogate(unit) || is_low_surrogate(unit) ? kReplacement : unit);
        }
    }
    return text;
}

std::string q_stream::read_string32() { return read_counted(); }

std::string q_stream::read_string(uint32_t count) {
    // Checked before the buffer is allocated, so count must fit in the remaining data.
    check_read(count);
    std::string bytes(count, '\0');
    read(count, bytes.data());
    return bytes;
}

void q_stream::write_int8(int8_t value) {
    unsigned char b[1] = {static_cast<unsigned char>(value)};
    write(1, b);
}

void q_stream::write_int16(int16_t value) {
    unsigned char b[2];
    put_le(b, uint16_t(value), 2);
    write(2, b);
}

void q_stream::write_int32(int32_t value) {
    unsigned char b[4];
    put_le(b, uint32_t(value), 4);
    write(4, b);
}

void q_stream::write_wstring(const std::wstring& text) {
    // The UTF-16 units of the text: a character beyond U+FFFF takes a surrogate pair; what
    // UTF-16 cannot hold (half a pair, a value beyond U+10FFFF) becomes the replacement character.
    std::vector<uint16_t> units;
    try {
        units.reserve(text.size());
        for (size_t i = 0; i < text.size(); ++i) {
            const uint32_t c = uint32_t(text[i]);
            const uint32_t next = i + 1 < text.size() ? uint32_t(text[i + 1]) : 0;
            if (is_high_surrogate(c) && is_low_surrogate(next)) {
                units.push_back(uint16_t(c));
                units.push_back(uint16_t(next));
                ++i;
            } else if (c > 0xFFFF && c <= 0x10FFFF) {
                // For U+1F600, 0xF600 splits into 0x3D above the low ten bits and 0x200 below,
                // giving D83D DE00.
                units.push_back(uint16_t(0xD800 + ((c - 0x10000) >> 10)));
                units.push_back(uint16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
            } else {
                units.push_back(uint16_t(c > 0x10FFFF || is_high_surrogate(c) || is_low_surrogate(c) ? kReplacement : c));
            }
        }
    } catch (const std::bad_alloc&) {
        throw q_io_cannotwrite();
    } catch (const std::length_error&) {
        throw q_io_cannotwrite();
    }
    // Keeps 2 bytes per unit plus the 4-byte prefix within 32 bits; the prefix counts bytes, so a
    // character beyond U+FFFF adds 4.
    if (units.size() > (UINT32_MAX - 4) / 2) throw q_io_cannotwrite();
    uint32_t count = uint32_t(units.size() * 2);
    // One record in one write: a failed scratch allocation writes nothing at all.
    std::string record;
    try {
        record.resize(size_t(count) + 4);
    } catch (const std::bad_alloc&) {
        throw q_io_cannotwrite();
    }
    auto* out = reinterpret_cast<unsigned char*>(record.data());
    put_le(out, count, 4);
    for (size_t i = 0; i < units.size(); ++i) put_le(out + 4 + 2 * i, units[i], 2);
    write(uint32_t(record.size()), record.data());
}

void q_stream::write_string32(const std::string& text) {
    // Keeps text plus its 4-byte byte-count prefix within 32 bits; both go out in one write call.
    if (text.size() > UINT32_MAX - 4) throw q_io_cannotwrite();
    std::string record;
    try {
        record.reserve(text.size() + 4);
    } catch (const std::bad_alloc&) {
        throw q_io_cannotwrite();
    }
    record.resize(4);
    put_le(reinterpret_cast<unsigned char*>(record.data()), uint32_t(text.size()), 4);
    record += text;
    write(uint32_t(record.size()), record.data());
}

void q_stream::write_string8(const std::string& text) {
    // Capped at 127 so the length fits a signed byte: a 200-byte text writes length 127 and only
    // its first 127 bytes.
    uint8_t length = uint8_t(text.size() > 127 ? 127 : text.size());
    write_int8(int8_t(length));
    write(length, text.data());
}

void q_stream::write_fixed(const std::string& text, uint32_t width) {
    // "ab" with width 4 writes "ab  "; "abcdef" with width 4 writes "abcd".
    std::string field = text.substr(0, width);
    field.resize(width, ' ');
    write(width, field.data());
}

void q_stream::write_text(const std::string& text, bool no_line_end) {
    // No length prefix; CR LF follows unless no_line_end is set.
    if (text.size() > UINT32_MAX) throw q_io_cannotwrite();
    write(uint32_t(text.size()), text.data());
    if (!no_line_end) write(2, "\r\n");
}

}  // namespace q_lib2
