// HTML to a complete RTF document: character formatting, fonts and colours of the text,
// paragraphs at block-level tags, and tables as RTF table rows (a table inside a cell becomes
// paragraphs of that cell). The RTF carries the private words \ZN (base font) and \ZS (size
// relative to the base size) of question RTF.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "common/textconv/html_reader.h"

namespace q_parse {

class html_to_rtf : public html_handler {
public:
    // One place that receives RTF: the body, a caption, a table's own text, a cell.
    struct out_buffer {
        std::string text;
        // Plain text may follow without a separating blank.
        bool at_delimiter = false;
        // A paragraph mark was just written here (or nothing yet): the next break is absorbed.
        bool paragraph_closed = true;
    };
    struct char_style {
        int font = 0;
        int size = 24;  // half-points
        int colour = 0;
    };
    struct cell_state {
        out_buffer text;
        std::string width, align, valign;
        int colspan = 0, rowspan = 0;
        std::string bgcolor, bordercolor;
        bool merged_above = false, merged_left = false;
    };
    struct row_state {
        // Index 0 is a placeholder; cells 1 and up are the row's cells.
        std::vector<cell_state> cells;
        std::string align, valign, bgcolor, bordercolor;
        int current_cell = 0;
    };
    struct table_state {
        out_buffer caption;
        out_buffer table_text;
        // Index 0 is a placeholder; rows 1 and up are the table's rows.
        std::vector<row_state> rows;
        int cellpadding = 0, cellspacing = 0;
        std::string width, valign, bgcolor, bordercolor;
        int border = 0;
        std::string caption_align, caption_valign;
        int current_row = 0;
        bool in_caption = false;
        long long table_width = 0;  // twips
        std::vector<long long> column_widths;
    };

    html_to_rtf();
    ~html_to_rtf() override;

    void begin() override;
    void on_text(const std::string& run) override;
    void on_tag(const std::string& name, bool processing_instruction, bool opening, bool closing,
                html_attributes& attributes) override;
    void on_end() override;

    bool is_skipping() const { return head_skip.back() || script_skip.back(); }
    out_buffer& current_output();
    void emit(const std::string& rtf);
    void paragraph();
    int font_index(const std::string& name);
    int colour_index(int value);
    void write_char_format();
    // The RTF of the innermost open table.
    std::string write_table();

    out_buffer body;
    // Index 0 is a placeholder, never a real table; the innermost open table is last.
    std::vector<table_state> tables;
    bool in_table = false;
    // "table" tags met past the nesting limit, whose closing tags are ignored as well.
    int ignored_tables = 0;
    // The stacks below never lose their last entry.
    std::vector<bool> head_skip;
    std::vector<bool> script_skip;
    std::vector<std::string> fonts;
    int base_font = 0;
    int base_size = 24;
    std::vector<int> colours;
    std::vector<char_style> styles;

private:
    void table_tag(const std::string& name, bool opening, bool closing, html_attributes& attributes);
    void push_style() { styles.push_back(styles.back()); }
    void pop_style() {
        if (styles.size() > 1) styles.pop_back();
    }

    // Lookups by upper-cased font name and by colour value, beside the ordered tables.
    std::unordered_map<std::string, int> font_lookup;
    std::unordered_map<int, int> colour_lookup;
};

}  // namespace q_parse
