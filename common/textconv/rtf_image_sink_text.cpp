/*
 * Builds RTF picture text in one string. Control text goes in as it is and clears in_data. Each
 * data call first adds one blank if in_data is false and then sets it, so hex runs that follow one
 * another join without blanks.
 */
#include "common/textconv/rtf_image_sink_text.h"

#include "common/core/q_string.h"

namespace q_parse {

rtf_image_sink_text::rtf_image_sink_text(bool inData) : in_data(inData) { text.reserve(1024); }

void rtf_image_sink_text::separate() {
    if (in_data) return;
    text.push_back(' ');
    in_data = true;
}

void rtf_image_sink_text::add_text(const std::string& s) {
    text += s;
    in_data = false;
}

void rtf_image_sink_text::add_hex(const char* bytes, int count) {
    separate();
    // A null pointer or a count of zero or less adds no digits, but the blank has already been
    // written.
    if (count > 0 && bytes) q_lib2::hex_encode(text, bytes, count, false);
}

void rtf_image_sink_text::add_hex(const std::string& data) {
    separate();
    q_lib2::hex_encode_string(text, data, false);
}

void rtf_image_sink_text::add_word(const std::string& s) {
    separate();
    text += s;
}

}  // namespace q_parse
