// Handler side of the parse framework: the callbacks a reader calls, the output sink (a string
// or a stream) with its held-back text, and the base that owns an RTF reader.
#pragma once

#include <cstddef>
#include <iostream>
#include <memory>
#include <string>

#include "common/core/q_exception.h"
#include "common/textconv/rtf_reader.h"

namespace q_lib2 {
class q_errlog;
class q_update;
}  // namespace q_lib2

namespace q_parse {

// Thrown by a reader that runs without a handler; its record carries an empty message.
class q_x_nohandler : public q_lib2::q_x_exception {
public:
    q_x_nohandler() = default;
    ~q_x_nohandler() override;
};

class parse_handler {
public:
    parse_handler();
    parse_handler(const parse_handler&) = delete;
    parse_handler& operator=(const parse_handler&) = delete;

    // The protocol: a text run (never empty, also the raw bytes after \bin); a brace, a word
    // without parameter or a control symbol; a word with its parameter or \' with its value;
    // the end of the source, once.
    virtual void on_text(const std::string& run) = 0;
    virtual void on_token(const std::string& word) = 0;
    virtual void on_token_param(const std::string& word, int param) = 0;
    virtual void on_end() = 0;
    virtual void parse(std::istream& in) = 0;
    virtual void parse(const std::string& rtf) = 0;
    // Writes the pending text out before the strings go.
    virtual ~parse_handler();
    virtual void set_progress(q_lib2::q_update* sink) = 0;

    // Writes the pending text out and empties it.
    void flush_text();
    // Writes the pending text, then s; with newline a line end follows.
    void write(const std::string& s, bool newline = false);

    // Where a derived handler reports problems; the base never reads it.
    q_lib2::q_errlog* error_log = nullptr;
    // Text held back by a derived handler; it goes out before anything else is written.
    std::string pending;
    bool to_stream = false;
    std::ostream* output_stream = &std::cerr;
    std::string output;

protected:
    // Appends to output, raising the capacity by at least 1024 bytes when it is full.
    void append_output(const std::string& t);
    void put(const std::string& t);
};

// Base of the handlers that own their reader and are run many times.
template <class Reader>
class parse_handler2 : public parse_handler {
public:
    parse_handler2() : reader(std::make_unique<Reader>(this)) {}
    ~parse_handler2() override { reader.reset(); }

    void parse(std::istream& in) override { parse(in, true); }
    void parse(const std::string& rtf) override { parse(rtf, true); }
    void set_progress(q_lib2::q_update* sink) override { reader->set_progress(sink); }

    // Resets the derived conversion state; called on every run.
    virtual void begin() = 0;

    // With reset the output of earlier runs is dropped; without it the run appends to it.
    virtual void parse(std::istream& in, bool reset) {
        if (reset) clear_output();
        begin();
        reader->parse(in);
    }

    virtual void parse(const std::string& rtf, bool reset) {
        prepare(rtf.size(), reset);
        reader->parse(rtf);
    }

    virtual void parse(const char* data, size_t size, bool reset) {
        prepare(size, reset);
        reader->parse(data, size);
    }

    virtual void clear_output() {
        flush_text();
        output.clear();
    }

    std::unique_ptr<Reader> reader;

private:
    void prepare(size_t input_size, bool reset) {
        if (reset) clear_output();
        begin();
        flush_text();
        if (!to_stream && input_size > output.capacity()) output.reserve(input_size);
    }
};

}  // namespace q_parse
