// The RTF tokenizer shared by every converter and filter: it cuts RTF into groups, control
// words, control symbols and text runs and hands each token to the one handler bound to it.
// It gives the tokens no meaning and does not track group nesting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>

namespace q_lib2 {
class q_update;
}

namespace q_parse {

class parse_handler;

// The input side of the parse framework.
class parse_reader {
public:
    virtual ~parse_reader() = default;
    virtual void parse(std::istream& in) = 0;
};

class rtf_reader : public parse_reader {
public:
    enum source_kind { source_stream = 0, source_string = 1, source_block = 2 };

    explicit rtf_reader(parse_handler* bound = nullptr) : handler(bound) {}
    rtf_reader(const rtf_reader&) = delete;
    rtf_reader& operator=(const rtf_reader&) = delete;

    // Each entry runs the tokenizer to the end of its source and ends with one on_end call.
    // Without a handler they throw q_x_nohandler before reading anything.
    void parse(std::istream& in) override;
    void parse(const std::string& rtf);
    // The block is read to its full size: NUL bytes inside it (\bin picture data) are data.
    void parse(const char* data, size_t size);

    void set_progress(q_lib2::q_update* sink) { progress = sink; }

    parse_handler* handler;
    q_lib2::q_update* progress = nullptr;
    int source = source_string;

private:
    template <class Source>
    void run(Source& src);
    template <class Source>
    void read_control(Source& src, int& c);
    template <class Source>
    void read_binary(Source& src, int& c, int32_t count);
    void report_progress(size_t consumed);

    // Bytes consumed at the last progress report; 0 before the first.
    size_t mark = 0;
    // Text runs are gathered here and handed over whole.
    std::string run_buffer;
    std::string word;
    std::string param;
};

}  // namespace q_parse
