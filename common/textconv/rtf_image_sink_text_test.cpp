/*
 * Checks blank placement: one blank between control and data, none between consecutive data items,
 * and a blank even for empty data.
 */
#include "common/textconv/rtf_image_sink_text.h"

#include <gtest/gtest.h>

namespace {

using q_parse::rtf_image_sink_text;

TEST(ImageSinkText, DataSetOffFromControlTextByOneBlank) {
    rtf_image_sink_text sink(false);
    sink.add_text("{\\pict\\pngblip");
    sink.add_hex("\x89\x50", 2);
    sink.add_hex(std::string("\x4e"));
    sink.add_text("}");
    sink.add_word("\\bin");
    sink.add_word("x");
    // Hex comes out in upper case. The word after "}" gets a blank, and the second word joins the
    // first.
    EXPECT_EQ(sink.text, "{\\pict\\pngblip 89504E} \\binx");
}

TEST(ImageSinkText, SeparatorOnlyWhenNotInData) {
    rtf_image_sink_text in_data(true);
    in_data.add_hex("\x01", 1);
    EXPECT_EQ(in_data.text, "01");

    // An empty data item still ends the control word.
    rtf_image_sink_text empty(false);
    empty.add_hex("", 0);
    empty.add_hex(std::string());
    EXPECT_EQ(empty.text, " ");
    EXPECT_TRUE(empty.in_data);
}

}  // namespace
