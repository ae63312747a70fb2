// Rewrites question RTF of the previous major version (5) into the current RTF: the old private
// font and size words, \up and \dn, variable text, fields, old picture and equation fields,
// paragraphs laid out with tab stops (which become table rows), and dropped destinations.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/textconv/parse_handler.h"
#include "common/files/CFSObject.h"

namespace q_parse {

class rtf_q5toq6_filter : public parse_handler {
public:
    enum tab_kind { tab_left = 0, tab_centred = 1, tab_right = 2, tab_decimal = 3 };
    enum cell_kind { cell_left = 1, cell_centred = 3, cell_right = 4 };
    enum field_state { in_body = 0, in_font_table = 2, in_font_entry = 3, in_field = 4,
                       in_field_instruction = 5, in_field_result = 6 };

    struct cell_record {
        uint32_t position = 0;  // twips from the left edge
        int32_t kind = cell_left;
        bool filler = false;  // only fills the gap after a right-aligned or centred cell
    };

    rtf_q5toq6_filter();
    ~rtf_q5toq6_filter() override;

    void on_text(const std::string& run) override;
    void on_token(const std::string& word) override;
    void on_token_param(const std::string& word, int param) override;
    void on_end() override;
    // One filter converts one text: a second parse goes on with the state the first one left.
    void parse(std::istream& in) override;
    void parse(const std::string& rtf) override;
    void set_progress(q_lib2::q_update* sink) override;

    static bool is_skipped_destination(const std::string& word);

    // Options, set before parsing.
    // Folders searched for the files of old picture and equation fields.
    std::vector<CFSObject> picture_folders;
    // Algorithm context that values variables; 0: a variable's value is its name.
    int context = 0;
    // Drop white space, paragraph ends and tabs before the first content.
    bool strip_leading = false;

private:
    void init();
    void emit(const std::string& word);
    void out(const std::string& text);
    void direct(const std::string& text);
    void flush_capture();
    void group_end();
    void process_field();
    void paragraph_end();
    void tab();
    void add_cell(int position);
    void start_row();
    void end_row();
    void skip_fillers();
    const char* cell_alignment(int index) const;
    void push_plain_level();
    void pop_level();

    int pending_tab = tab_left;
    // Cells 0..cell_count-1 are in use (cell 0 is the left edge); one spare record follows.
    std::vector<cell_record> cells;
    int cell_count = 0;
    int current_cell = 0;
    bool tab_table = false;
    bool row_open = false;
    std::string capture;
    bool capturing = false;
    std::unique_ptr<rtf_reader> reader;
    // One entry per open group, innermost last; the bottom entry is never popped.
    std::vector<bool> skip_stack;
    std::vector<bool> var_stack;
    int group_depth = 0;
    bool text_may_follow = false;
    std::vector<int> field_stack;
    std::string field_instruction;
    std::string field_result;
    int font_number = 0;
    std::string font_name;
    std::string held_size;
    bool content_started = false;
    // Indexed by font number: a Times font.
    std::vector<bool> times_flags;
};

}  // namespace q_parse
