// q_stream: one byte stream over the data fork of a file or over bytes in memory, with one
// position and little-endian typed reads and writes. Failures throw q_io_exception subclasses.
// Every length read from the stream is checked against the bytes left before anything is
// allocated or read.
#pragma once

#include <cstdint>
#include <string>

#include "common/core/q_path.h"
#include "common/files/CFSObject.h"

namespace q_lib2 {

class q_stream {
public:
    enum kind_t : int32_t { kind_closed = 0, kind_file = 1, kind_memory = 2 };
    enum access_t : int32_t { access_none = 0, access_read = 1, access_write = 2, access_read_write = 3 };
    // Dispositions of open; any other value opens an existing file unchanged or creates it.
    enum disposition_t : int32_t { open_or_create = 0, open_existing = 1, create_always = 2, create_new = 3 };

    q_stream() = default;
    q_stream(const q_stream&) = delete;
    q_stream& operator=(const q_stream&) = delete;
    // Closes the file's fork.
    ~q_stream();

    // Byte offset of the next read or write; owners may move it directly.
    uint32_t position = 0;

    void open(const CFSObject& file, int32_t access, int32_t disposition);
    void open(const q_path& path, int32_t access, int32_t disposition);
    void open_memory(const std::string& bytes);
    void open_memory_from(const void* buffer, uint32_t count);
    OSErr close();

    bool is_open() const;
    // A file stream whose file nobody else changes while it is open may read through a window
    // of the file's bytes: the many small reads of a record then cost one system call between
    // them. Its own writes are copied into the window. Off again when the stream closes.
    void read_through_window(bool enabled);
    uint32_t size();
    bool at_end();
    void reserve(uint32_t count);
    int32_t kind() const { return kind_; }
    int32_t access() const { return access_; }

    void read(uint32_t count, void* destination);
    void write(uint32_t count, const void* source);
    // Reads the whole stream from position 0; destination holds size() bytes.
    void read_all(void* destination);
    void read_substream(uint32_t count, q_stream& target);
    // The first count bytes of source as a fixed-width field of count bytes.
    void write_from(q_stream& source, uint32_t count);

    int8_t read_int8();
    int16_t read_int16();
    int32_t read_int32();
    std::wstring read_wstring();
    std::string read_string32();
    std::string read_string(uint32_t count);

    void write_int8(int8_t value);
    void write_int16(int16_t value);
    void write_int32(int32_t value);
    // 32-bit byte count, then the text's UTF-16 units (a character beyond U+FFFF as a surrogate
    // pair). Reading joins the pairs; half a pair reads as U+FFFD.
    void write_wstring(const std::wstring& text);
    void write_string32(const std::string& text);
    // One length byte (at most 127), then the bytes.
    void write_string8(const std::string& text);
    // Exactly width bytes: the text cut, or padded with spaces.
    void write_fixed(const std::string& text, uint32_t width);
    // The text, then CR LF unless no_line_end.
    void write_text(const std::string& text, bool no_line_end = false);

private:
    void check_read(uint32_t count);
    void check_write();
    // Whether count bytes remain from the position.
    bool has_bytes(uint32_t count);
    void read_file(uint32_t count, void* destination);
    void write_file(uint32_t count, const void* source);
    // A 32-bit byte count and that many bytes; the position stays on failure.
    std::string read_counted();

    int32_t kind_ = kind_closed;
    int32_t access_ = access_none;
    std::string buffer_;
    CFSObject file_;
    // The read window (see read_through_window). The file is known to hold at least knownSize_
    // bytes; only a read beyond that asks it again.
    bool windowed_ = false;
    std::string window_;
    uint32_t windowStart_ = 0;
    uint32_t windowLength_ = 0;
    uint32_t knownSize_ = 0;
};

}  // namespace q_lib2
