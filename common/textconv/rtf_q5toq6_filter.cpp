/*
 * Rewrites an RTF token stream as the reader delivers it: on_token, on_token_param and on_text
 * receive words and text, and the filter writes rewritten RTF through emit and out. Per-group
 * stacks for skipping, field state and variable text are pushed at "{" and popped at "}", and
 * their bottom level is never popped. Tab stops (\tx with \tqr, \tqc, \tqdec) become table cells;
 * text before the first \tab is captured, each \tab opens or advances a cell, and \par ends the
 * row. Fields are gathered into instruction and result buffers: hyperlinks are rewritten, graphic
 * and equation names are looked up in picture_folders, and the rest leave their result text. init
 * resets all state; on_end closes an open row and any unclosed groups.
 */
#include "common/textconv/rtf_q5toq6_filter.h"

#include <algorithm>
#include <cmath>

#include "common/algorithm/q6_alg_handles.h"
#include "common/core/q_number.h"
#include "common/core/q_path.h"
#include "common/core/q_string.h"
#include "common/textconv/rtf_reader.h"
#include "common/textconv/rtf_text_helpers.h"

namespace q_parse {

namespace {

constexpr uint32_t right_margin = 9360;  // 6.5 inches in twips
// Font numbers come from the text; a damaged number must not size the flags by gigabytes.
constexpr int max_font_number = 32767;
// Stops beyond this many in one row are ignored: paragraphs that repeat their stops without
// \pard would otherwise add cells to every following row without end.
constexpr int max_cells = 64;

// Clamps a computed position to the uint32 range: NaN and values of zero or less give 0, and
// anything from 4294967295 up gives the maximum.
uint32_t to_position(double v) {
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return 4294967295u;
    return static_cast<uint32_t>(v);
}

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Keeps the bottom entry, so back() stays valid even after an unmatched "}".
template <class T>
void pop_keep_bottom(std::vector<T>& stack) {
    if (stack.size() > 1) stack.pop_back();
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// A field's file name must name a file inside the folder it is looked for in.
bool confined_name(const std::wstring& name) {
    // Rejects empty names, any "/", an embedded NUL, "." and "..", so "a/b" is refused.
    if (name.empty() || name.find(L'/') != std::wstring::npos || name.find(L'\0') != std::wstring::npos)
        return false;
    return name != L"." && name != L"..";
}

}  // namespace

rtf_q5toq6_filter::rtf_q5toq6_filter() : reader(std::make_unique<rtf_reader>(this)) { init(); }

rtf_q5toq6_filter::~rtf_q5toq6_filter() = default;

void rtf_q5toq6_filter::init() {
    pending_tab = tab_left;
    // cells always holds one spare record beyond cell_count; add_cell writes into it and then
    // appends a new spare.
    cells.assign(1, cell_record{});
    cell_count = current_cell = 0;
    tab_table = row_open = capturing = false;
    capture.clear();
    // Each stack starts with the one bottom level that pop_keep_bottom never removes.
    skip_stack.assign(1, false);
    var_stack.assign(1, false);
    field_stack.assign(1, in_body);
    group_depth = 0;
    text_may_follow = false;
    field_instruction.clear();
    field_result.clear();
    font_number = 0;
    font_name.clear();
    held_size.clear();
    context = 0;
    strip_leading = content_started = false;
    // Indexed by font number: true for a font-table entry named Times.
    times_flags.assign(1, false);
}

void rtf_q5toq6_filter::parse(std::istream& in) { reader->parse(in); }

void rtf_q5toq6_filter::parse(const std::string& rtf) {
    flush_text();
    // When output is not streamed, it is reserved up front to at least the input's length.
    if (!to_stream && rtf.size() > output.capacity()) output.reserve(rtf.size());
    reader->parse(rtf);
}

void rtf_q5toq6_filter::set_progress(q_lib2::q_update* sink) { reader->set_progress(sink); }

// Matched on the bare word without its parameter; such a group's content is dropped.
bool rtf_q5toq6_filter::is_skipped_destination(const std::string& word) {
    static const char* const words[] = {
        "\\header", "\\footer",     "\\headerl", "\\footerl",    "\\headerr", "\\footerr", "\\headerf",
        "\\footerf", "\\footnote",  "\\formfield", "\\info",     "\\colortbl", "\\stylesheet", "\\pict",
        "\\object",  "\\shp",       "\\listtable", "\\pnseclvl", "\\listoverridetable"};
    return std::find(std::begin(words), std::end(words), word) != std::end(words);
}

// ---- output ----

void rtf_q5toq6_filter::direct(const std::string& text) { write(text); }

// While capturing, text goes into capture and waits for the row to start or the paragraph to end.
void rtf_q5toq6_filter::out(const std::string& text) {
    if (capturing)
        capture += text;
    else
        direct(text);
}

// A held negative size is written just before the next word, including an empty word sent from
// on_text.
void rtf_q5toq6_filter::emit(const std::string& word) {
    if (!held_size.empty()) {
        std::string held;
        held.swap(held_size);
        out(held);
    }
    out(word);
    // Set only when the word ends in a brace: text after "{" needs no blank, but text after "\par"
    // gets one.
    text_may_follow = !word.empty() && (word.back() == '{' || word.back() == '}');
}

// capturing is cleared before direct, and direct writes straight out, so the flushed text is never
// captured again.
void rtf_q5toq6_filter::flush_capture() {
    if (!capturing) return;
    std::string text;
    text.swap(capture);
    capturing = false;
    direct(text);
}

// ---- words ----

void rtf_q5toq6_filter::on_token(const std::string& word) {
    static const char* const zero_words[] = {
        "{",        "}",      "\\*",     "\\\\",     "\\{",   "\\}",  "\\field", "\\fldinst", "\\fldrslt", "\\ZF",
        "\\ZN",     "\\ZS",   "\\fonttbl", "\\tqr",  "\\tqc", "\\tqdec", "\\tx", "\\tab",     "\\par",     "\\pard",
        "\\ZP"};
    if (std::find(std::begin(zero_words), std::end(zero_words), word) != std::end(zero_words)) {
        on_token_param(word, 0);
    } else if (word == "\\VAR") {
        on_token_param(word, 1);
    } else if (word == "\\up" || word == "\\dn") {
        on_token_param(word, 6);
    } else {
        // Once a group level is skipped it stays skipped until its "}" pops that level.
        if (!skip_stack.back()) skip_stack.back() = is_skipped_destination(word);
        if (!skip_stack.back()) emit(word);
    }
}

void rtf_q5toq6_filter::on_token_param(const std::string& word, int p) {
    if (word == "{") {
        ++group_depth;
        // The new group inherits the enclosing group's skip, field and variable state.
        skip_stack.push_back(skip_stack.back());
        field_stack.push_back(field_stack.back());
        var_stack.push_back(var_stack.back());
        emit("{");
    } else if (word == "}") {
        group_end();
    } else if (word == "\\*") {
        skip_stack.back() = true;
    } else if (word == "\\VAR") {
        var_stack.back() = p != 0;
    } else if (word == "\\up" || word == "\\dn") {
        if (p == 0) {
            emit("\\nosupersub");
        } else {
            if (q_lib2::find(held_size, "\\ZS", 1, true) != 0) held_size.clear();
            emit(word == "\\up" ? "\\super" : "\\sub");
        }
    } else if (word == "\\ZF") {
        // \ZF resets to font 1 at size 24 and writes the \ZN and \ZS markers.
        emit("\\f1\\ZN\\fs24\\ZS");
    } else if (word == "\\ZN") {
        emit("\\f1\\ZN");
    } else if (word == "\\ZS") {
        if (p == 0) {
            emit("\\fs24\\ZS");
        } else {
            // In 64 bits and cut to the 32-bit range: a damaged size word must not overflow the sum.
            const auto fs = static_cast<int32_t>(std::clamp<int64_t>(24 + static_cast<int64_t>(p), INT32_MIN, INT32_MAX));
            const std::string size = "\\fs" + q_lib2::int_to_string(fs) + "\\ZS" + q_lib2::int_to_string(p);
            if (p < 0)
                held_size = size;
            else
                emit(size);
        }
    } else if (word == "\\f") {
        emit("\\f" + q_lib2::int_to_string(p));
        // Inside the font table, \fN starts an entry, and its name is collected from text until
        // the entry's group ends.
        if (field_stack.back() == in_font_table) {
            field_stack.back() = in_font_entry;
            font_number = p;
            font_name.clear();
        } else if (p >= 0 && static_cast<size_t>(p) < times_flags.size() && times_flags[static_cast<size_t>(p)]) {
            emit("\\ZN");
        }
    } else if (word == "\\fonttbl") {
        emit("\\fonttbl");
        field_stack.back() = in_font_table;
        font_number = 0;
    } else if (word == "\\\\" || word == "\\{" || word == "\\}") {
        // The escaped character is passed on as text without its backslash, and on_text escapes it
        // again.
        on_text(word.substr(1));
    } else if (word == "\\'") {
        on_text(std::string(1, static_cast<char>(p)));
    } else if (word == "\\field") {
        content_started = true;
        // The whole field group is skipped. \fldinst and \fldrslt clear the skip their subgroup
        // inherited and route its text into the field buffers.
        skip_stack.back() = true;
        field_stack.back() = in_field;
        field_instruction.clear();
        field_result.clear();
    } else if (word == "\\fldinst") {
        skip_stack.back() = false;
        field_stack.back() = in_field_instruction;
        field_instruction.clear();
    } else if (word == "\\fldrslt") {
        skip_stack.back() = false;
        field_stack.back() = in_field_result;
        field_result.clear();
    } else if (word == "\\ZJ" || word == "\\ql" || word == "\\qj" || word == "\\qr" || word == "\\qc" ||
               word == "\\row" || word == "\\cell") {
        emit(word);
    } else if (word == "\\pard" || word == "\\ZP") {
        // \pard and \ZP end any tab table, so the next \tx starts a new one.
        tab_table = row_open = false;
        pending_tab = tab_left;
        cells.assign(1, cell_record{});
        cell_count = 0;
        emit("\\pard");
    } else if (word == "\\par") {
        paragraph_end();
    } else if (word == "\\tqr") {
        pending_tab = tab_right;
    } else if (word == "\\tqc") {
        pending_tab = tab_centred;
    } else if (word == "\\tqdec") {
        pending_tab = tab_decimal;
    } else if (word == "\\tx") {
        // Text after a stop is captured until the first \tab starts the row or the paragraph ends.
        content_started = true;
        add_cell(p);
        capturing = true;
    } else if (word == "\\tab") {
        tab();
    } else {
        if (!skip_stack.back()) skip_stack.back() = is_skipped_destination(word);
        // Parameterized words are passed on with their value joined on, so \fs20 stays "\fs20".
        if (!skip_stack.back()) emit(word + q_lib2::int_to_string(p));
    }
}

// ---- text ----

void rtf_q5toq6_filter::on_text(const std::string& input) {
    // Text inside skipped groups is dropped.
    if (skip_stack.back()) return;
    const int state = field_stack.back();
    if (state == in_field_instruction) {
        field_instruction += input;
        return;
    }
    if (state == in_field_result) {
        field_result += input;
        return;
    }
    // An empty emit writes a held negative size before the text.
    if (!held_size.empty()) emit("");
    // Font-entry text is both collected as the name and written out.
    if (state == in_font_entry) font_name += input;
    std::string run = input;
    if (state == in_body) {
        // With strip_leading, whitespace is dropped until the first real content.
        if (strip_leading && !content_started) {
            size_t b = 0;
            while (b < run.size() && is_ws(run[b])) ++b;
            run.erase(0, b);
        }
        if (!run.empty()) content_started = true;
    }
    rtf_escape(run);
    std::string text;
    if (var_stack.back()) {
        std::string name = run;
        // A letter from A to J in either case followed by "_" is turned around, so "c_" becomes
        // "_c".
        if (name.size() == 2 && name[1] == '_' &&
            ((name[0] >= 'A' && name[0] <= 'J') || (name[0] >= 'a' && name[0] <= 'j')))
            name = std::string("_") + name[0];
        std::string value = name;
        // With no context, and when evaluation throws, the value is the name itself.
        if (context != 0) {
            try {
                value = q6_alg::context_evaluate_text(context, name, nullptr, false, false);
                // The value is text inside the group: braces in it must not end the group.
                rtf_escape(value);
            } catch (...) {
                value = name;
            }
        }
        text = "{\\QHVAR\\QHUPDATE{\\*\\QHVARNAME " + name + "}{\\QHVARVALUE " + value + "}}";
    } else {
        // One blank separates text from a preceding control word, unless the last word ended in a
        // brace or text came last.
        if (!text_may_follow) text = " ";
        text += run;
    }
    text_may_follow = true;
    out(text);
}

// ---- groups and fields ----

void rtf_q5toq6_filter::group_end() {
    const int was = field_stack.back();
    pop_keep_bottom(field_stack);
    pop_keep_bottom(skip_stack);
    pop_keep_bottom(var_stack);
    // A field is processed only when its result group closes into a level outside the result.
    if (was == in_field_result && field_stack.back() != in_field_result) process_field();
    // A group nested inside the entry (an alternative name, panose data) does not end it.
    if (was == in_font_entry && field_stack.back() != in_font_entry) {
        // The flags grow to font_number + 1, but only up to max_font_number; \f3 gives four flags.
        if (font_number >= 0 && font_number <= max_font_number &&
            static_cast<size_t>(font_number) >= times_flags.size())
            times_flags.resize(static_cast<size_t>(font_number) + 1, false);
        const bool flaggable = font_number >= 0 && static_cast<size_t>(font_number) < times_flags.size();
        if (!font_name.empty()) {
            std::string name = font_name;
            if (name.back() == ';') name.pop_back();
            name = q_lib2::to_upper(name);
            // Compared in upper case with the trailing ";" removed, so "Times;" matches.
            if (flaggable && (name == "TIMES" || name == "TNR" || name == "TIMES ROMAN"))
                times_flags[static_cast<size_t>(font_number)] = true;
            // An entry without a ";" gets one added.
            if (font_name.back() != ';') on_text(";");
        } else {
            // An entry with no name gets Times New Roman and is flagged.
            emit("\\froman");
            on_text("Times New Roman;");
            if (flaggable) times_flags[static_cast<size_t>(font_number)] = true;
        }
    }
    --group_depth;
    emit("}");
}

void rtf_q5toq6_filter::push_plain_level() {
    skip_stack.push_back(false);
    field_stack.push_back(in_body);
}

void rtf_q5toq6_filter::pop_level() {
    pop_keep_bottom(skip_stack);
    pop_keep_bottom(field_stack);
}

void rtf_q5toq6_filter::process_field() {
    // The field group itself is still skipped (\field set that): what the field leaves behind
    // is written from a plain level of its own.
    push_plain_level();
    // The destructor pops the plain level on every return below.
    struct pop_on_exit {
        rtf_q5toq6_filter* f;
        ~pop_on_exit() { f->pop_level(); }
    } guard{this};

    // With no instruction, the result text is written as plain text.
    if (field_instruction.empty()) {
        if (!field_result.empty()) on_text(field_result);
        return;
    }
    const std::string trimmed = q_lib2::trim(field_instruction);
    const size_t blank = trimmed.find(' ');
    // The keyword is the text before the first blank. An instruction with no blank and no marker
    // leaves only its result text.
    const std::string keyword = blank == std::string::npos ? std::string() : trimmed.substr(0, blank);
    const bool marker_first = starts_with(trimmed, ":GRAPHIC:") || starts_with(trimmed, ":EQUATION:");
    if (!marker_first && keyword.empty()) {
        if (!field_result.empty()) on_text(field_result);
        return;
    }
    // The hyperlink is rebuilt as a field; its instruction and result go through on_text and are
    // escaped.
    if (keyword == "HYPERLINK") {
        emit("{\\field{\\fldinst");
        on_text(field_instruction);
        emit("}{\\fldrslt");
        on_text(field_result);
        emit("}}");
        return;
    }
    std::string marker = ":GRAPHIC:";
    // :GRAPHIC: is looked for before :EQUATION:.
    size_t at = field_instruction.find(marker);
    if (at == std::string::npos) {
        marker = ":EQUATION:";
        at = field_instruction.find(marker);
    }
    // The name is taken only when a marker and some ":END::" are both present. It runs from the
    // marker to the next ":END::" after it, or to the end of the instruction.
    const size_t end_at = field_instruction.find(":END::");
    if (at != std::string::npos && end_at != std::string::npos) {
        const size_t from = at + marker.size();
        const size_t to = field_instruction.find(":END::", from);
        const std::string raw = to == std::string::npos ? field_instruction.substr(from)
                                                        : field_instruction.substr(from, to - from);
        std::wstring name = q_lib2::widen(raw);
        // Colons are trimmed from both ends, so "::pic1:" becomes "pic1".
        const size_t b = name.find_first_not_of(L':');
        const size_t e = name.find_last_not_of(L':');
        name = b == std::wstring::npos ? std::wstring() : name.substr(b, e - b + 1);
        bool found = false;
        q_lib2::q_path last;
        // The first folder that holds the name wins, and a found file writes nothing. The message
        // names the file as last tried.
        for (const CFSObject& folder : picture_folders) {
            last = q_lib2::q_path(q_lib2::q_path(folder), name);
            if (confined_name(name) && last.file_exists()) {
                found = true;
                break;
            }
        }
        if (!found)
            on_text("(Image " + q_lib2::narrow(last.name()) + " not found during conversion.)");
    }
    // Fields with other keywords write nothing; the buffers are cleared for the next field.
    field_instruction.clear();
    field_result.clear();
}

// ---- paragraphs and tab tables ----

void rtf_q5toq6_filter::paragraph_end() {
    // An open row ends the row in place of \par.
    if (tab_table && row_open) {
        end_row();
    } else if (!(strip_leading && !content_started)) {
        emit("\\par");
    }
    // Captured text is released whether or not a row was built.
    flush_capture();
    row_open = false;
}

const char* rtf_q5toq6_filter::cell_alignment(int index) const {
    // An index outside 0 to cell_count - 1 is left-aligned.
    if (index < 0 || index >= cell_count) return "\\ql";
    switch (cells[static_cast<size_t>(index)].kind) {
    case cell_centred:
        return "\\qc";
    case cell_right:
        return "\\qr";
    default:
        return "\\ql";
    }
}

// Each filler cell, added for a left stop after a non-left cell, gets an empty \cell.
void rtf_q5toq6_filter::skip_fillers() {
    while (current_cell < cell_count && cells[static_cast<size_t>(current_cell)].filler) {
        emit("\\cell");
        ++current_cell;
    }
}

void rtf_q5toq6_filter::tab() {
    // The first \tab opens the row, putting the captured text in cell 1; later tabs close the
    // current cell. Once current_cell passes cell_count, a tab becomes five blanks instead.
    if (tab_table && current_cell <= cell_count) {
        if (!row_open) {
            start_row();
        } else {
            emit(cell_alignment(current_cell));
            emit("\\cell");
            ++current_cell;
            skip_fillers();
        }
    } else if (!(strip_leading && !content_started)) {
        on_text("     ");
    }
}

void rtf_q5toq6_filter::add_cell(int p) {
    // A table keeps at most max_cells stops; further \tx words are ignored.
    if (tab_table && cell_count >= max_cells) return;
    auto append = [this](const cell_record& c) {
        cells[static_cast<size_t>(cell_count)] = c;
        ++cell_count;
        cells.emplace_back();  // the spare record
    };
    // On the first stop, cell 0 is the left edge at position 0 and cell_count becomes 1.
    if (!tab_table) {
        tab_table = true;
        cells.assign(1, cell_record{});
        cell_count = 1;
        current_cell = 1;
        cells.emplace_back();
    }
    // The first real cell is a left cell reaching to right_margin; the steps below move its end to
    // the stop.
    if (cell_count == 1) append({right_margin, cell_left, false});
    // A left stop after a right or centred cell first adds a filler left cell.
    if (pending_tab == tab_left && cells[static_cast<size_t>(cell_count - 1)].kind != cell_left)
        append({right_margin, cell_left, true});
    cell_record& last = cells[static_cast<size_t>(cell_count - 1)];
    // An open left cell gets its end moved. From prev 0 to a stop at 2880: centred gives 1920,
    // right or decimal gives 1440, and left gives 2880.
    if (last.position != 0 && last.kind == cell_left) {
        const double prev = cells[static_cast<size_t>(cell_count - 2)].position;
        switch (pending_tab) {
        case tab_centred:
            last.position = to_position(prev + 2.0 * (p - prev) / 3.0);
            break;
        case tab_right:
        case tab_decimal:
            last.position = to_position(prev + (p - prev) / 2.0);
            break;
        default:
            last.position = to_position(p);
        }
    }
    const double last_position = cells[static_cast<size_t>(cell_count - 1)].position;
    switch (pending_tab) {
    case tab_centred:
        // A centred cell extends past the stop by half the preceding cell's width: with the stop
        // at 2880 and 1920 before it, it ends at 3360.
        append({to_position(p + (p - last_position) / 2.0), cell_centred, false});
        break;
    case tab_right:
    case tab_decimal:
        append({to_position(p), cell_right, false});
        break;
    default:
        append({right_margin, cell_left, false});
    }
    // The tab kind applies to this stop only.
    pending_tab = tab_left;
}

// One \cellx per cell from 1 on; cell 0 is the left edge and has none. The frame goes out
// directly, before the captured text.
void rtf_q5toq6_filter::start_row() {
    std::string frame = "\\trowd";
    for (int c = 1; c < cell_count; ++c)
        frame += "\\clvertalt\\ssclvertalbs\\cellx" + std::to_string(cells[static_cast<size_t>(c)].position);
    frame += "\\pard\\plain\\ql\\intbl\\f1\\ZN\\fs24\\ZS{";
    direct(frame);
    current_cell = 1;
    // Text captured before the first tab fills cell 1.
    flush_capture();
    emit(cell_alignment(1));
    emit("\\cell");
    current_cell = 2;
    skip_fillers();
    row_open = true;
}

void rtf_q5toq6_filter::end_row() {
    flush_capture();
    // Closes the last cell and the brace start_row opened.
    direct(std::string(cell_alignment(current_cell)) + "\\cell}\\row");
    // Text after \row needs a leading blank.
    text_may_follow = false;
    row_open = false;
}

void rtf_q5toq6_filter::on_end() {
    if (tab_table && row_open) end_row();
    // Unclosed groups are closed through out, so any capture still receives them before it is
    // flushed.
    for (; group_depth > 0; --group_depth) out("}");
    flush_capture();
}

}  // namespace q_parse
