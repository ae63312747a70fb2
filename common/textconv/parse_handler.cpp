#include "common/textconv/parse_handler.h"

#include <algorithm>
#include <ostream>

namespace q_parse {

q_x_nohandler::~q_x_nohandler() = default;

parse_handler::parse_handler() = default;

parse_handler::~parse_handler() {
    // A destructor must not throw; losing held-back text on a failed allocation is the lesser harm.
    try {
        flush_text();
    } catch (...) {
    }
}

void parse_handler::append_output(const std::string& t) {
    // Grow by at least 1024 bytes, and at least double, so long outputs append in linear time.
    if (output.size() + t.size() > output.capacity())
        output.reserve(output.capacity() + std::max<size_t>({1024, output.capacity(), t.size() + 1}));
    output.append(t);
}

void parse_handler::put(const std::string& t) {
    if (to_stream) {
        if (output_stream) output_stream->write(t.data(), static_cast<std::streamsize>(t.size()));
    } else {
        append_output(t);
    }
}

void parse_handler::flush_text() {
    if (pending.empty()) return;
    std::string text;
    text.swap(pending);
    put(text);
}

void parse_handler::write(const std::string& s, bool newline) {
    flush_text();
    put(s);
    if (!newline) return;
    if (to_stream) {
        if (output_stream) *output_stream << std::endl;
    } else {
        output.push_back('\n');
    }
}

}  // namespace q_parse
