// The HTML side of the parse framework: a small tokenizer that cuts HTML into text runs and tags
// and the abstract handler that owns one and receives its callbacks. No document tree, no nesting
// checks except for preformatted text, no character-set handling: bytes pass through unchanged.
#pragma once

#include <cstddef>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace q_lib2 {
class q_update;
}

namespace q_parse {

class html_handler;

using html_attributes = std::map<std::string, std::string>;

// The 40 lower-case names before and after which white space in text means nothing.
extern const char* const html_block_names[];
bool is_html_block_name(const std::string& lower_name);

// Trims the HTML white-space characters (blank, tab, LF, VT, FF, CR) from both ends.
std::string html_trim(const std::string& s);

// The value stored under name, or fallback when the map has none.
std::string attribute_value(const html_attributes& attributes, const std::string& name,
                            const std::string& fallback);

class html_reader {
public:
    enum source_kind { source_stream = 0, source_string = 1, source_block = 2 };

    explicit html_reader(html_handler* bound = nullptr) : handler(bound) {}
    html_reader(const html_reader&) = delete;
    html_reader& operator=(const html_reader&) = delete;

    // Each entry reads its source to the end and ends with one on_end call; without a handler
    // they throw q_lib2::q_x_exception before reading anything. A stream read failure is the end.
    void parse(std::istream& in);
    // The string is read in place: it must outlive the run.
    void parse(const std::string& html);
    // NUL bytes inside the block are ordinary characters.
    void parse(const char* data, size_t size);

    void set_progress(q_lib2::q_update* sink) { progress = sink; }

    html_handler* handler;
    q_lib2::q_update* progress = nullptr;
    int source = source_string;

private:
    void run();
    bool next(char& c);
    size_t consumed() const;
    void text_run(char first);
    void tag();
    void emit_text(std::string run, bool defer);
    std::string decode_entities(const std::string& text);
    std::string parse_tag(const std::string& tag_text);
    bool preformatted() const { return pre_stack.back(); }

    std::istream* stream = nullptr;
    const std::string* text = nullptr;
    // Stream: characters read; string: 1-based index of the next character.
    size_t position = 0;
    const char* cursor = nullptr;
    const char* block_start = nullptr;
    const char* block_end = nullptr;

    bool waiting = false;
    char waiting_char = 0;
    bool last_space = false;
    char held_blank = 0;
    // Top entry: inside preformatted text. The bottom entry (false) is never removed; a vector
    // keeps deeply nested "pre" tags linear.
    std::vector<bool> pre_stack{false};
};

class html_handler {
public:
    html_handler();
    html_handler(const html_handler&) = delete;
    html_handler& operator=(const html_handler&) = delete;
    virtual ~html_handler();

    // Called by every parse entry before the reader runs.
    virtual void begin() = 0;
    virtual void on_text(const std::string& run) = 0;
    // Names arrive lower-cased; the name and the map must not be kept beyond the call.
    virtual void on_tag(const std::string& name, bool processing_instruction, bool opening, bool closing,
                        html_attributes& attributes) = 0;
    virtual void on_end() = 0;
    // The replacement of an entity reference met in text or an attribute value; empty lets the
    // reader decode the five XML references itself. The base keeps every reference as written.
    virtual std::string entity_text(const std::string& reference) { return reference; }

    // With reset the output of earlier runs is dropped; begin runs on every parse.
    virtual void parse(std::istream& in, bool reset);
    virtual void parse(const std::string& html, bool reset);
    virtual void parse(const char* data, size_t size, bool reset);
    virtual void clear_output() { output.clear(); }
    virtual void set_progress(q_lib2::q_update* sink);

    // 0: output goes to `output`; otherwise to out_stream.
    int to_stream = 0;
    html_reader* reader;
    std::ostream* out_stream = &std::cerr;
    std::string output;

protected:
    // Writes text to out_stream when to_stream is set, else appends it to output.
    void put(const std::string& text);
};

}  // namespace q_parse
