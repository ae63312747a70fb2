// RTF to plain text: formatting dropped, destinations without reading text skipped, pictures,
// equations, objects and plots left as short placeholders. The text comes out twice at once:
// 8-bit bytes on a stream and a wide string decoded through each font's code page.
#pragma once

#include <array>
#include <bitset>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/core/BoundedArray.h"
#include "common/textconv/parse_handler.h"

namespace q_lib2 {
class q_res_resolver;
}

namespace q_parse {

// Character state of one open group.
struct text_group_state {
    bool hidden = false;  // text under \v
    int uc_count = 1;     // fallback characters after each \u
    int font = -1;        // current font number, -1 none
};

class rtf_to_txt : public parse_handler {
public:
    // Destination modes.
    enum { mode_normal = 0, mode_skip = 1, mode_object_type = 3, mode_resobj_name = 4 };

    explicit rtf_to_txt(std::ostream* text);
    ~rtf_to_txt() override;

    void on_text(const std::string& run) override;
    void on_token(const std::string& word) override;
    void on_token_param(const std::string& word, int param) override;
    void on_end() override {}
    // One run per handler: no reset, the state carries over.
    void parse(std::istream& in) override;
    void parse(const std::string& rtf) override;
    void set_progress(q_lib2::q_update*) override {}

    // Options, set between construction and parsing.
    bool show_var_names = false;
    // With show_var_names: character 1 before each variable name, 2 where its value was.
    bool mark_vars = false;
    q_lib2::q_res_resolver* resources = nullptr;

    // The wide form of everything written to the text stream.
    std::wstring wide_text;

private:
    text_group_state& current() { return group_stack.back(); }
    bool in_font_table() const { return fonttbl_stack.back(); }
    bool font_defined(int font) const { return font >= 0 && static_cast<unsigned>(font) <= max_font; }
    void skip_group();
    void emit(const std::string& text);
    void write_direct(const std::string& text);
    void define_font(int font);
    void append_wide(const std::string& run);
    void write_unicode(int p);
    wchar_t decode(unsigned char byte);

    std::unique_ptr<rtf_reader> reader;
    int mode = mode_normal;
    // The stacks grow and shrink with every brace; a vector keeps deep nesting linear. The
    // bottom entry is never popped, so unbalanced closing braces leave the outermost state.
    std::vector<text_group_state> group_stack;
    BoundedArray<std::string> font_names;
    BoundedArray<int> font_charsets;
    unsigned max_font = 0;
    std::vector<bool> skip_stack;
    std::vector<bool> fonttbl_stack;
    std::ostream* text_out;
    bool placeholder_done = false;
    int uc_skip = 0;
    int font_kind = 1;

    // Decoded characters per font, filled as bytes are met; -1 serves every font outside the
    // table (they all decode alike). Any change to the font table or the font kind empties it.
    struct decoded_font {
        std::array<wchar_t, 256> chars{};
        std::bitset<256> known;
    };
    std::unordered_map<int, decoded_font> decoded;
    void fonts_changed() { decoded.clear(); }
};

// Plain text of an RTF text in one call; an empty text gives an empty result at once.
std::string rtf_to_plain(const std::string& rtf, q_lib2::q_res_resolver* resources,
                         bool show_var_names, bool mark_vars);
std::wstring rtf_to_plain_wide(const std::string& rtf, q_lib2::q_res_resolver* resources,
                               bool show_var_names, bool mark_vars);

}  // namespace q_parse
