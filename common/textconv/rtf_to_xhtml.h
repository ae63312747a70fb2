// Question RTF to XHTML fragments: character formatting as font or span elements, paragraphs
// as div elements, RTF tables and tabbed paragraphs as tables, hyperlink fields as links,
// algorithm variables as their stored values or as references for systems that compute them.
// One converter is reused for many texts; each parse starts with begin().
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/textconv/parse_handler.h"
#include "common/textconv/rtf_reader.h"

namespace q_parse {

class rtf_image_export;
struct rtf_word_entry;

// Character formatting of one open group, or of what the output has open.
struct rtf_char_state {
    bool bold = false;
    bool italic = false;
    int underline = 0;  // 0 none, 1 single, 2 double
    bool strike = false;
    bool hidden = false;
    int font = -1;
    int size = 24;  // half-points
    int color = -1;
    int background = -1;
    int highlight = -1;
    int caps = 0;      // 0 none, 1 capitals, 2 small capitals
    int vertical = 0;  // 0 normal, 1 superscript, 2 subscript
    int uc_count = 1;
    // Hyperlink target; shared so that deep nesting copies no long texts.
    std::shared_ptr<const std::string> link;

    const std::string& link_text() const;
    void set_link(const std::string& target);
    // Compares everything but hidden and caps.
    bool same_format(const rtf_char_state& o) const;
};

// Borders and shading; sides 1 top, 2 left, 3 bottom, 4 right (index 0 unused).
struct rtf_border_set {
    std::array<int, 5> styles{};  // 0 single, 1 thick, 2 dotted, 3 dashed, 4 double, 5 hairline
    std::array<int, 5> widths{};  // twips; 0 no border
    std::array<int, 5> colors{-1, -1, -1, -1, -1};
    int back_pattern = -1;
    int fore_pattern = -1;
    int shading = 0;  // hundredths of a percent
};

struct rtf_para_state {
    int align = 0;  // 0 left, 1 centre, 2 right, 3 justified
    int first_indent = 0;
    int left_indent = 0;
    int right_indent = 0;
    int space_before = 0;
    int space_after = 0;
    bool tabbed = false;
    bool in_table = false;
    rtf_border_set borders;
};

struct rtf_cell {
    int64_t right_edge = 0;  // twips
    int valign = 0;          // 0 top, 1 middle, 2 bottom, 3 baseline
    int kind = 0;            // 0 left, 1 centred, 2 right
    bool skip = false;       // a tab moves past this cell
    rtf_border_set borders;
};

struct rtf_color {
    int red = -1;
    int green = -1;
    int blue = -1;
};

class rtf_to_xhtml : public parse_handler2<rtf_reader> {
public:
    rtf_to_xhtml();
    ~rtf_to_xhtml() override;

    void on_text(const std::string& run) override;
    void on_token(const std::string& word) override;
    void on_token_param(const std::string& word, int value) override;
    void on_end() override;
    void begin() override;

    void reset_options();

    // Options, set by the owner before a parse.
    bool static_variables = true;
    bool numeric_symbol_chars = false;
    int equation_mode = 0;  // 0 picture, 1 MathML, 2 MathML with prefix, 3 applet
    bool xhtml_styles = false;
    bool honour_default_font = true;
    std::string mathml_prefix;
    rtf_image_export* picture_export = nullptr;

    // Group state, one entry per open group; the bottom entry is never popped.
    std::vector<int> dest_stack;
    std::vector<bool> skip_stack;
    std::vector<rtf_char_state> char_stack;
    rtf_char_state written;
    std::string closers;
    std::string text;

    std::vector<std::string> font_names;
    std::vector<int> font_charsets;
    std::vector<rtf_color> colours;
    int colour_index = -1;
    int default_font = -1;
    std::string default_font_name;
    std::string default_font_close;
    int charset = 1;  // 1 ANSI, 2 Mac
    int uc_skip = 0;
    // A lone high surrogate is written as U+FFFD at once; a low surrogate that follows it with
    // nothing written in between (the text still ends at surrogate_end; control words such as
    // \ucN write nothing) makes the pair one character in its place.
    size_t surrogate_at = std::string::npos;
    size_t surrogate_end = 0;
    uint32_t surrogate_high = 0;
    int bin_remaining = 0;
    bool raw_html = false;
    bool writing_reference = false;

    // Paragraphs and borders.
    rtf_para_state para;
    rtf_para_state prev_para;
    std::string block_close;
    int border_side = 1;
    enum border_targets { target_none, target_para, target_cell };
    int border_target = target_none;
    // The cell the cell border words address.
    unsigned border_cell = 0;

    // Tables and tab stops.
    std::vector<rtf_cell> cells;
    std::vector<std::string> cell_texts;
    unsigned cell_count = 0;
    unsigned cell_current = 0;
    int tab_kind = 0;
    std::string row_signature;

    // Fields, variables, objects and pictures.
    std::string field_instruction;
    std::string var_name;
    rtf_char_state var_format;
    std::string object_type;
    std::string object_data;
    std::string equation_markup;
    bool rendition_pending = false;
    std::string resource_name;
    std::string picture_data;
    int picture_kind = 0;
    int picture_align = 0;
    int picture_goal_width = -1;
    int picture_goal_height = -1;
    int picture_scale_x = 100;
    int picture_scale_y = 100;

    // Character formatting.
    bool format_word(const std::string& word, int value);
    void apply_formatting();
    void close_formatting();
    bool needs_reset(const rtf_char_state& w, const rtf_char_state& t) const;
    static std::string css_color(const rtf_color& c, const std::string& fallback);
    static int lightness(const rtf_color& c);
    rtf_char_state plain_state() const;

    // Text.
    void write_text(const std::string& run);

    // Paragraphs, borders and blocks.
    bool para_word(const std::string& word, int value);
    bool border_word(const std::string& word, int value);
    void end_paragraph();
    void tidy_text();
    std::string finish_output(const std::string& out) const;
    std::string border_css(const rtf_border_set& b) const;
    static bool borders_uniform(const rtf_border_set& b);
    static bool borders_equal(const rtf_border_set& a, const rtf_border_set& b);

    // Tables and tab stops.
    void add_tab_stop(int position);
    void end_row();
    // Cell text is waiting for the \row that writes it.
    bool row_open() const;

    // Fields, variables, equations and pictures.
    void emit_variable();
    void convert_equation();
    void write_equation();
    void end_picture();

    // Limits on what a damaged file can make the converter hold.
    static constexpr int max_font_number = 32767;
    static constexpr size_t max_font_name = 255;
    static constexpr unsigned max_cells = 1024;

private:
    int dest() const { return dest_stack.back(); }
    bool skipped() const { return skip_stack.back(); }
    rtf_char_state& top() { return char_stack.back(); }
    void set_dest(int d) { dest_stack.back() = d; }
    // write() with the output string grown by doubling, so that output longer than the input
    // does not grow it a kilobyte at a time.
    void write_out(const std::string& s);
    void format_action(const rtf_word_entry& e, int value);
    void para_action(const rtf_word_entry& e, int value);
    void border_action(const rtf_word_entry& e, int value);
    void close_group();
    void end_hyperlink_instruction();
    void document_text(const std::string& run);
    void font_table_text(const std::string& run);
    void collect_data(std::string& target, const std::string& run);
    void write_plain_char(unsigned char c);
    void write_reference(uint32_t u);
    void write_unicode(int value);
    void tab_character();
    void new_row_cells();
    void grow_cells(unsigned count);
    rtf_color colour_at(int index) const;
    rtf_border_set* border_target_set();
    void protect_dollars(size_t from);
};

// XHTML text of wide text: markup characters as entities, characters above 127 as references
// (named ones where the entity table marks them and named is set).
// Codes XML cannot hold (controls but tab and line ends, surrogates, U+FFFE, U+FFFF, beyond
// U+10FFFF) are written as U+FFFD.
std::string xml_escape(const std::wstring& text, bool unused, bool named);
// The same for an attribute value, where every control character becomes U+FFFD.
std::string xml_attribute(const std::wstring& text);

// The text without its leading "<div>" and first "</div>"; unchanged unless it begins with
// exactly "<div>" and has a closing div.
std::string strip_outer_div(const std::string& text);

}  // namespace q_parse
