// Collects picture data as RTF text: control text as it comes, picture bytes as hex digits set
// off from the control words before them by one blank.
#pragma once

#include <string>

namespace q_parse {

class rtf_image_sink_text {
public:
    explicit rtf_image_sink_text(bool inData = false);
    virtual ~rtf_image_sink_text() = default;

    // Control text, unchanged; the next data item needs a delimiter again.
    virtual void add_text(const std::string& s);
    virtual void add_hex(const char* bytes, int count);
    virtual void add_hex(const std::string& data);
    virtual void add_word(const std::string& s);

    std::string text;
    // True while data is being added to the current item; false after control text.
    bool in_data;

private:
    // One blank ends the control word before the first data item.
    void separate();
};

}  // namespace q_parse
