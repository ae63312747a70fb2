// HTML to plain text: text runs kept, a line break at block-level tags and at "br", a line of
// dashes for "hr"; all other markup dropped. Entity references stay as written.
#pragma once

#include <string>

#include "common/textconv/html_reader.h"

namespace q_parse {

class html_to_txt : public html_handler {
public:
    void begin() override {}
    void on_text(const std::string& run) override;
    void on_tag(const std::string& name, bool processing_instruction, bool opening, bool closing,
                html_attributes& attributes) override;
    void on_end() override {}

private:
    void line_break();
};

}  // namespace q_parse
