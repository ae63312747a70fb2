#include "common/textconv/rtf_reader.h"

#include <algorithm>
#include <array>

#include "common/core/q_update.h"
#include "common/textconv/parse_handler.h"

namespace q_parse {

namespace {

constexpr int end_of_source = -1;

// The run buffer starts with room for 256 characters, then 2048, then grows by 1.8.
void grow_run_buffer(std::string& buffer, size_t needed) {
    size_t capacity = buffer.capacity();
    if (needed <= capacity) return;
    while (capacity < needed) {
        if (capacity < 256)
            capacity = 256;
        else if (capacity < 2048)
            capacity = 2048;
        else
            capacity = capacity + capacity * 4 / 5;
    }
    buffer.reserve(capacity);
}

// A string or a memory block: both are read to their full length.
struct block_source {
    const unsigned char* begin;
    const unsigned char* cursor;
    const unsigned char* end;

    int get() { return cursor < end ? *cursor++ : end_of_source; }
    size_t consumed() const { return static_cast<size_t>(cursor - begin); }
    size_t remaining() const { return static_cast<size_t>(end - cursor); }
};

// A stream shows its end only through a failed read, which delivers no character.
struct stream_source {
    std::istream* in;
    size_t count = 0;

    int get() {
        char ch;
        if (!in->get(ch)) return end_of_source;
        ++count;
        return static_cast<unsigned char>(ch);
    }
    size_t consumed() const { return count; }
};

bool is_letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
// Bytes that end a text run; the end of the source ends one too.
constexpr std::array<bool, 256> run_enders = [] {
    std::array<bool, 256> t{};
    for (const unsigned char ch : {'{', '}', '\\', '\r', '\n'}) t[ch] = true;
    return t;
}();

bool ends_run(int c) { return c == end_of_source || run_enders[static_cast<unsigned char>(c)]; }

// Gathers a text run starting with c; c becomes the character that ended it.
template <class Source>
void gather_run(Source& src, int& c, std::string& buffer) {
    while (!ends_run(c)) {
        if (buffer.size() == buffer.capacity()) grow_run_buffer(buffer, buffer.size() + 1);
        buffer.push_back(static_cast<char>(c));
        c = src.get();
    }
}

// Runs from a block need no copying byte by byte: find the end, then append once.
void gather_run(block_source& src, int& c, std::string& buffer) {
    if (ends_run(c)) return;
    const unsigned char* start = src.cursor - 1;
    const unsigned char* p = src.cursor;
    while (p < src.end && !run_enders[*p]) ++p;
    const size_t n = static_cast<size_t>(p - start);
    grow_run_buffer(buffer, n);
    buffer.append(reinterpret_cast<const char*>(start), n);
    src.cursor = p;
    c = src.get();
}

// Takes up to n further bytes; the count comes from the file, so it never sizes an allocation.
template <class Source>
void take_bytes(Source& src, size_t n, std::string& buffer) {
    for (; n > 0; --n) {
        const int b = src.get();
        if (b == end_of_source) return;
        if (buffer.size() == buffer.capacity()) grow_run_buffer(buffer, buffer.size() + 1);
        buffer.push_back(static_cast<char>(b));
    }
}

void take_bytes(block_source& src, size_t n, std::string& buffer) {
    n = std::min(n, src.remaining());
    grow_run_buffer(buffer, buffer.size() + n);
    buffer.append(reinterpret_cast<const char*>(src.cursor), n);
    src.cursor += n;
}

int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void rtf_reader::parse(std::istream& in) {
    if (!handler) throw q_x_nohandler();
    source = source_stream;
    stream_source src{&in};
    run(src);
}

void rtf_reader::parse(const std::string& rtf) {
    if (!handler) throw q_x_nohandler();
    source = source_string;
    const auto* p = reinterpret_cast<const unsigned char*>(rtf.data());
    block_source src{p, p, p + rtf.size()};
    run(src);
}

void rtf_reader::parse(const char* data, size_t size) {
    if (!handler) throw q_x_nohandler();
    source = source_block;
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    if (!p) size = 0;
    block_source src{p, p, p + size};
    run(src);
}

void rtf_reader::report_progress(size_t consumed) {
    if (!progress || consumed == 0) return;
    if (mark != 0 && consumed <= mark + 1024) return;
    progress->advance(static_cast<int32_t>(consumed - mark));
    mark = consumed;
}

template <class Source>
void rtf_reader::run(Source& src) {
    mark = 0;
    int c = src.get();
    for (;;) {
        if (c == end_of_source) {
            handler->on_end();
            return;
        }
        if (c == '{' || c == '}') {
            word.assign(1, static_cast<char>(c));
            handler->on_token(word);
            c = src.get();
        } else if (c == '\r' || c == '\n') {
            c = src.get();
        } else if (c == '\\') {
            read_control(src, c);
        } else {
            run_buffer.clear();
            gather_run(src, c, run_buffer);
            handler->on_text(run_buffer);
            report_progress(src.consumed());
        }
    }
}

template <class Source>
void rtf_reader::read_control(Source& src, int& c) {
    word.assign(1, '\\');
    c = src.get();
    if (c == end_of_source) {
        handler->on_token(word);
        return;
    }
    if (!is_letter(c)) {
        word.push_back(static_cast<char>(c));
        c = src.get();
        if (word[1] != '\'') {
            handler->on_token(word);
            return;
        }
        // \' takes the next two characters as hex digits (fewer when the source ends).
        int value = 0;
        for (int k = 0; k < 2 && c != end_of_source; ++k) {
            const int v = hex_value(c);
            value = value * 16 + (v < 0 ? 0 : v);
            c = src.get();
        }
        handler->on_token_param(word, value);
        return;
    }
    while (is_letter(c)) {
        word.push_back(static_cast<char>(c));
        c = src.get();
    }
    param.clear();
    while (is_digit(c) || (c == '-' && param.empty())) {
        param.push_back(static_cast<char>(c));
        c = src.get();
    }
    if (c == ' ') c = src.get();
    if (param.empty()) {
        handler->on_token(word);
        return;
    }
    // An optional '-' and digits: read here, as the number reader would read them (more than
    // ten digits wrap modulo 2^32), at a small part of its cost.
    uint32_t magnitude = 0;
    for (char digit : param)
        if (digit != '-') magnitude = magnitude * 10 + static_cast<uint32_t>(digit - '0');
    const int value = static_cast<int32_t>(param[0] == '-' ? 0u - magnitude : magnitude);
    handler->on_token_param(word, value);
    if (word == "\\bin") read_binary(src, c, value);
}

template <class Source>
void rtf_reader::read_binary(Source& src, int& c, int32_t count) {
    if (count <= 0 || c == end_of_source) return;
    run_buffer.clear();
    run_buffer.push_back(static_cast<char>(c));
    take_bytes(src, static_cast<size_t>(count) - 1, run_buffer);
    c = src.get();
    handler->on_text(run_buffer);
}

}  // namespace q_parse
