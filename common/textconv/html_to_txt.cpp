/*
 * Turns reader callbacks into plain text: each text run is passed to put unchanged, block tags and
 * br add line breaks, and hr adds a clamped line of dashes.
 */
#include "common/textconv/html_to_txt.h"

#include <ostream>

#include "common/core/q_number.h"
#include "common/textconv/html_entities.h"

namespace q_parse {

namespace {
// A rule wider than this says nothing more and only costs memory.
constexpr int max_rule_width = 1000;
}  // namespace

void html_to_txt::line_break() {
    if (to_stream) {
        if (out_stream) *out_stream << std::endl;
    } else {
        output.push_back('\n');
    }
}

void html_to_txt::on_text(const std::string& run) { put(run); }

// The three flags are ignored, so a closing tag acts like an opening one: </br> breaks, and
// <p>one</p> breaks on both sides.
void html_to_txt::on_tag(const std::string& name, bool, bool, bool, html_attributes& attributes) {
    if (is_block_element(name)) line_break();
    if (name == "br") {
        line_break();
    } else if (name == "hr") {
        // A missing width gives 20 dashes; width=-3 gives an empty rule, so only the line breaks
        // remain.
        int width = q_lib2::string_to_int(attribute_value(attributes, "width", "20"));
        if (width < 0) width = 0;
        if (width > max_rule_width) width = max_rule_width;
        put(std::string(static_cast<size_t>(width), '-'));
        line_break();
    }
}

}  // namespace q_parse
