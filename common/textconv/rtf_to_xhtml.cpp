// The converter's dispatch: group state, routing of words and text runs, the start and end of a
// conversion, fields, variables, objects and pictures.
#include "common/textconv/rtf_to_xhtml.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "common/algorithm/q6_alg_handles.h"
#include "common/core/q_string.h"
#include "common/textconv/rtf_image_export.h"

namespace q_parse {

namespace {

// Values pushed on `dest_stack`. `close_group` compares the closing value with the one beneath it,
// so nested groups of the same destination do not trigger its end-of-destination work.
enum destination {
    dest_text = 0,
    dest_ignored = 1,
    dest_fonts = 2,
    dest_colours = 3,
    dest_field = 4,
    dest_instruction = 5,
    dest_metafile_set = 7,
    dest_pict_set = 8,
    dest_object = 9,
    dest_object_type = 10,
    dest_object_data = 11,
    dest_variable = 12,
    dest_var_name = 13,
    dest_var_format = 14,
    dest_var_value = 15,
    dest_resobj = 16,
    dest_resobj_name = 17,
    dest_picture = 18,
};

}  // namespace

// The order of these actions matters: `on_token_param` and the `*_word` helpers dispatch by
// inclusive ranges (`plain`..`fcharset`, `pard`..`page`, `row_side`..`para_pattern`). A new word
// must be placed inside the range of the handler meant to receive it.
enum class xhtml_word {
    open, close, field, fldinst, fldrslt, bin, zf, zn, zs, zj, zp, mac, ansi, uc, unicode,
    // Character formatting.
    plain, bold, italic, strike, hidden, caps, scaps, up, down, nosupersub, underline, underline_double,
    underline_none, cf, cb, highlight, fs, font, fcharset,
    // Paragraphs.
    pard, align, para_field, intbl, par, line, page,
    // Borders and shading.
    row_side, cell_side, para_side, border_style, border_width, border_colour, cell_pattern, para_pattern,
    // Tables and tabs.
    trowd, valign, cellx, cell, row, tab_kind, tx, tab,
    // Special characters.
    symbol, hex,
    // Variables, objects and pictures.
    qhvar, qhvarname, qhvarfmt, qhvarvalue, qhobject, qhobjdata, qhobjtype, qhresobj, qhresobjname,
    qhresobjvalue, qhwmf, qhmacpict, qhpng, qhresult, pict, picture_align, picture_kind, picwgoal, pichgoal,
    picscalex, picscaley,
    // Tables of fonts and colours, ignored destinations.
    fonttbl, deff, colortbl, red, green, blue, star, ignored_dest,
};

// `arg` tells apart words sharing one action, for example `\qc` and `\qr` both map to `align` with
// 1 and 2. `shown` is set only for the special-character words.
struct rtf_word_entry {
    xhtml_word action;
    int arg = 0;
    const char* shown = nullptr;  // text of a special character
};

namespace {

// Words are matched exactly, once each, through this table.
const std::unordered_map<std::string, rtf_word_entry>& word_table() {
    // Built once, on first use, as a function-local static. Keys include the leading backslash,
    // and the braces are stored as bare "{" and "}".
    static const std::unordered_map<std::string, rtf_word_entry> table = [] {
        std::unordered_map<std::string, rtf_word_entry> t;
        // `emplace` keeps the first entry, so a word added twice keeps its first meaning.
        auto add = [&t](const char* w, xhtml_word a, int arg = 0, const char* shown = nullptr) {
            t.emplace(w, rtf_word_entry{a, arg, shown});
        };
        add("{", xhtml_word::open);
        add("}", xhtml_word::close);
        add("\\field", xhtml_word::field);
        add("\\fldinst", xhtml_word::fldinst);
        add("\\fldrslt", xhtml_word::fldrslt);
        add("\\bin", xhtml_word::bin);
        add("\\ZF", xhtml_word::zf);
        add("\\ZN", xhtml_word::zn);
        add("\\ZS", xhtml_word::zs);
        add("\\ZJ", xhtml_word::zj);
        add("\\ZP", xhtml_word::zp);
        add("\\mac", xhtml_word::mac);
        add("\\ansi", xhtml_word::ansi);
        add("\\uc", xhtml_word::uc);
        add("\\u", xhtml_word::unicode);

        add("\\plain", xhtml_word::plain);
        add("\\b", xhtml_word::bold);
        add("\\i", xhtml_word::italic);
        add("\\strike", xhtml_word::strike);
        add("\\strikedl", xhtml_word::strike);
        add("\\v", xhtml_word::hidden);
        add("\\caps", xhtml_word::caps);
        add("\\scaps", xhtml_word::scaps);
        add("\\up", xhtml_word::up);
        add("\\super", xhtml_word::up);
        add("\\dn", xhtml_word::down);
        add("\\sub", xhtml_word::down);
        add("\\nosupersub", xhtml_word::nosupersub);
        // Every underline style except double maps to plain single underline.
        for (const char* w : {"\\ul", "\\uldash", "\\uldashd", "\\uldashdd", "\\ulth", "\\ulw", "\\ulwave"})
            add(w, xhtml_word::underline);
        add("\\uldb", xhtml_word::underline_double);
        add("\\ulnone", xhtml_word::underline_none);
        add("\\cf", xhtml_word::cf);
        add("\\cb", xhtml_word::cb);
        add("\\highlight", xhtml_word::highlight);
        add("\\fs", xhtml_word::fs);
        add("\\f", xhtml_word::font);
        add("\\fcharset", xhtml_word::fcharset);

        add("\\pard", xhtml_word::pard);
        // Alignment codes 0 to 3 are left, centre, right and justified.
        add("\\ql", xhtml_word::align, 0);
        add("\\qc", xhtml_word::align, 1);
        add("\\qr", xhtml_word::align, 2);
        add("\\qj", xhtml_word::align, 3);
        // The `arg` values 0 to 4 index the field array in `para_action`; both orders must stay in
        // step.
        add("\\fi", xhtml_word::para_field, 0);
        add("\\li", xhtml_word::para_field, 1);
        add("\\ri", xhtml_word::para_field, 2);
        add("\\sb", xhtml_word::para_field, 3);
        add("\\sa", xhtml_word::para_field, 4);
        add("\\intbl", xhtml_word::intbl);
        add("\\par", xhtml_word::par);
        add("\\line", xhtml_word::line);
        add("\\page", xhtml_word::page);

        // The sides top, left, bottom and right get `arg` 1 to 4, which `border_action` uses as an
        // array index.
        const char* sides[] = {"t", "l", "b", "r"};
        for (int s = 0; s < 4; ++s) {
            add((std::string("\\trbrdr") + sides[s]).c_str(), xhtml_word::row_side, s + 1);
            add((std::string("\\clbrdr") + sides[s]).c_str(), xhtml_word::cell_side, s + 1);
            add((std::string("\\brdr") + sides[s]).c_str(), xhtml_word::para_side, s + 1);
        }
        add("\\brdrs", xhtml_word::border_style, 0);
        add("\\brdrth", xhtml_word::border_style, 1);
        add("\\brdrdot", xhtml_word::border_style, 2);
        add("\\brdrdash", xhtml_word::border_style, 3);
        add("\\brdrdb", xhtml_word::border_style, 4);
        add("\\brdrhair", xhtml_word::border_style, 5);
        add("\\brdrw", xhtml_word::border_width);
        add("\\brdrcf", xhtml_word::border_colour);
        add("\\clcbpat", xhtml_word::cell_pattern, 0);
        add("\\clcfpat", xhtml_word::cell_pattern, 1);
        add("\\clshdng", xhtml_word::cell_pattern, 2);
        add("\\cbpat", xhtml_word::para_pattern, 0);
        add("\\cfpat", xhtml_word::para_pattern, 1);
        add("\\shading", xhtml_word::para_pattern, 2);

        add("\\trowd", xhtml_word::trowd);
        add("\\clvertalt", xhtml_word::valign, 0);
        add("\\clvertalc", xhtml_word::valign, 1);
        add("\\clvertalb", xhtml_word::valign, 2);
        add("\\ssclvertalbs", xhtml_word::valign, 3);
        add("\\cellx", xhtml_word::cellx);
        add("\\cell", xhtml_word::cell);
        add("\\row", xhtml_word::row);
        // Tab kinds: centre 1, right 2, decimal 3. `\pard` resets the kind to 0.
        add("\\tqr", xhtml_word::tab_kind, 2);
        add("\\tqc", xhtml_word::tab_kind, 1);
        add("\\tqdec", xhtml_word::tab_kind, 3);
        add("\\tx", xhtml_word::tx);
        add("\\tab", xhtml_word::tab);

        add("\\\\", xhtml_word::symbol, 0, "\\");
        add("\\{", xhtml_word::symbol, 0, "{");
        add("\\}", xhtml_word::symbol, 0, "}");
        add("\\lquote", xhtml_word::symbol, 0, "'");
        add("\\rquote", xhtml_word::symbol, 0, "'");
        add("\\ldblquote", xhtml_word::symbol, 0, "\"");
        add("\\rdblquote", xhtml_word::symbol, 0, "\"");
        add("\\emspace", xhtml_word::symbol, 0, "  ");
        add("\\enspace", xhtml_word::symbol, 0, " ");
        add("\\~", xhtml_word::symbol, 0, " ");
        add("\\emdash", xhtml_word::symbol, 0, "-");
        add("\\endash", xhtml_word::symbol, 0, "-");
        add("\\bullet", xhtml_word::symbol, 0, "-");
        // The parameter of `\'` is the byte value itself.
        add("\\'", xhtml_word::hex);

        add("\\QHVAR", xhtml_word::qhvar);
        add("\\QHVARNAME", xhtml_word::qhvarname);
        add("\\QHVARFMT", xhtml_word::qhvarfmt);
        add("\\QHVARVALUE", xhtml_word::qhvarvalue);
        add("\\QHOBJECT", xhtml_word::qhobject);
        add("\\QHOBJDATA", xhtml_word::qhobjdata);
        add("\\QHOBJTYPE", xhtml_word::qhobjtype);
        add("\\QHRESOBJ", xhtml_word::qhresobj);
        add("\\QHRESOBJNAME", xhtml_word::qhresobjname);
        add("\\QHRESOBJVALUE", xhtml_word::qhresobjvalue);
        add("\\QHWMF", xhtml_word::qhwmf);
        add("\\QHMACPICT", xhtml_word::qhmacpict);
        add("\\QHPNG", xhtml_word::qhpng);
        add("\\QHRESULT", xhtml_word::qhresult);
        add("\\pict", xhtml_word::pict);
        add("\\sspicalign", xhtml_word::picture_align);
        add("\\graphic_bmp", xhtml_word::picture_kind, 0);
        add("\\wmetafile", xhtml_word::picture_kind, 1);
        add("\\emfblip", xhtml_word::picture_kind, 2);
        add("\\pmmetafile", xhtml_word::picture_kind, 3);
        add("\\wbitmap", xhtml_word::picture_kind, 4);
        add("\\pngblip", xhtml_word::picture_kind, 5);
        add("\\jpegblip", xhtml_word::picture_kind, 6);
        add("\\macpict", xhtml_word::picture_kind, 7);
        add("\\picwgoal", xhtml_word::picwgoal);
        add("\\pichgoal", xhtml_word::pichgoal);
        add("\\picscalex", xhtml_word::picscalex);
        add("\\picscaley", xhtml_word::picscaley);

        add("\\fonttbl", xhtml_word::fonttbl);
        add("\\deff", xhtml_word::deff);
        add("\\colortbl", xhtml_word::colortbl);
        add("\\red", xhtml_word::red);
        add("\\green", xhtml_word::green);
        add("\\blue", xhtml_word::blue);
        // `\*` marks the whole group as skipped. Groups opened inside it inherit the skip when
        // they copy the stack top.
        add("\\*", xhtml_word::star);
        // Destinations whose content is dropped entirely, along with every group nested in them.
        for (const char* w : {"\\header", "\\footer", "\\headerl", "\\footerl", "\\headerr", "\\footerr",
                              "\\headerf", "\\footerf", "\\footnote", "\\formfield", "\\info", "\\stylesheet",
                              "\\listtable", "\\pnseclvl", "\\listoverridetable"})
            add(w, xhtml_word::ignored_dest);
        return t;
    }();
    return table;
}

// Returns a pointer into the static table, valid for the program's lifetime, or nullptr for an
// unknown word. Callers then ignore the word.
const rtf_word_entry* find_word(const std::string& word) {
    const auto& t = word_table();
    const auto it = t.find(word);
    return it == t.end() ? nullptr : &it->second;
}

// Inclusive range test that relies on the declared order of `xhtml_word`.
bool in(xhtml_word a, xhtml_word first, xhtml_word last) { return a >= first && a <= last; }

// Case-insensitive search for an ASCII marker from a position.
size_t find_marker(const std::string& s, const char* marker, size_t from) {
    // Only the text is upper-cased, so `marker` must be written in upper case. For example,
    // "[$html:[" in the text matches "[$HTML:[".
    const size_t m = std::char_traits<char>::length(marker);
    // A text shorter than the marker can hold no match. The loop condition also covers a start
    // position too close to the end.
    if (s.size() < m) return std::string::npos;
    for (size_t i = from; i + m <= s.size(); ++i) {
        size_t k = 0;
        while (k < m) {
            char c = s[i + k];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (c != marker[k]) break;
            ++k;
        }
        if (k == m) return i;
    }
    return std::string::npos;
}

}  // namespace

// With no link, a reference to a static empty string is returned, so the result stays valid after
// the call.
const std::string& rtf_char_state::link_text() const {
    static const std::string empty;
    return link ? *link : empty;
}

// An empty target removes the link. Otherwise one shared immutable string is made, which every
// copied character state then points at.
void rtf_char_state::set_link(const std::string& target) {
    if (target.empty())
        link.reset();
    else
        link = std::make_shared<const std::string>(target);
}

// Links compare equal when they share one string or hold the same text, so separately created
// links to one target still merge. States differing only in `hidden` or `caps` count as the same
// format.
bool rtf_char_state::same_format(const rtf_char_state& o) const {
    return bold == o.bold && italic == o.italic && underline == o.underline && strike == o.strike &&
           font == o.font && size == o.size && color == o.color && background == o.background &&
           highlight == o.highlight && vertical == o.vertical && uc_count == o.uc_count &&
           (link == o.link || link_text() == o.link_text());
}

// Slot 0 of the cell, cell-text, font and colour tables exists from the start, so indexing with 0
// is valid even before `begin`.
rtf_to_xhtml::rtf_to_xhtml() {
    cells.resize(1);
    cell_texts.resize(1);
    font_names.resize(1);
    font_charsets.resize(1);
    colours.resize(1);
    reset_options();
}

rtf_to_xhtml::~rtf_to_xhtml() = default;

// `begin` does not touch these options, so options set by a caller last across conversions until
// this is called again.
void rtf_to_xhtml::reset_options() {
    static_variables = true;
    numeric_symbol_chars = false;
    equation_mode = 0;
    xhtml_styles = false;
    honour_default_font = true;
    mathml_prefix.clear();
    picture_export = nullptr;
    writing_reference = false;
}

// Every piece of per-text state goes back to its starting value. Options are left alone.
void rtf_to_xhtml::begin() {
    // Levels left by an unbalanced earlier text are dropped, so that its hidden or skipped
    // state cannot reach this one.
    default_font = -1;
    // Three equal plain levels are pushed. `close_group` never pops the last entry, so stray
    // closing braces cannot empty the stacks.
    dest_stack.assign(3, dest_text);
    skip_stack.assign(3, false);
    char_stack.assign(3, plain_state());
    para = rtf_para_state{};
    prev_para = rtf_para_state{};
    written = plain_state();
    closers.clear();
    text.clear();
    block_close.clear();
    // The font and colour tables shrink back to their single slot 0.
    font_names.assign(1, std::string());
    font_charsets.assign(1, 0);
    colours.assign(1, rtf_color{});
    colour_index = -1;
    default_font_name.clear();
    default_font_close.clear();
    cell_count = 0;
    cell_current = 0;
    if (cells.empty()) cells.resize(1);
    if (cell_texts.empty()) cell_texts.resize(1);
    raw_html = false;
    picture_kind = 0;
    picture_align = 0;
    bin_remaining = 0;
    // 1 stands for `\ansi` and 2 for `\mac`, matching the cases in `on_token_param`.
    charset = 1;
    uc_skip = 0;
    border_side = 1;
    border_target = target_none;
    surrogate_at = std::string::npos;
    // Exports convert many texts with one converter: nothing of one text may reach the next.
    tab_kind = 0;
    cells.assign(1, rtf_cell{});
    cell_texts.assign(1, std::string());
    row_signature.clear();
    border_cell = 0;
    field_instruction.clear();
    var_name.clear();
    var_format = plain_state();
    object_type.clear();
    object_data.clear();
    equation_markup.clear();
    rendition_pending = false;
    resource_name.clear();
    picture_data.clear();
    // -1 means no goal size was given.
    picture_goal_width = -1;
    picture_goal_height = -1;
    picture_scale_x = 100;
    picture_scale_y = 100;
}

void rtf_to_xhtml::on_token(const std::string& word) {
    static const std::unordered_map<std::string, int> defaults = [] {
        std::unordered_map<std::string, int> d;
        for (const char* w : {"\\b", "\\i", "\\caps", "\\sub", "\\scaps", "\\strike", "\\strikedl", "\\ul",
                              "\\uldash", "\\uldashd", "\\uldashdd", "\\uldb", "\\ulth", "\\ulw", "\\ulwave",
                              "\\super", "\\v", "\\wmetafile"})
            d.emplace(w, 1);
        d.emplace("\\dn", 6);
        d.emplace("\\up", 6);
        return d;
    }();
    const auto it = defaults.find(word);
    on_token_param(word, it == defaults.end() ? 0 : it->second);
}

// Unknown words are dropped. Words inside the three ranges go to their handlers; every other word
// is handled in the switch below.
void rtf_to_xhtml::on_token_param(const std::string& word, int value) {
    const rtf_word_entry* e = find_word(word);
    if (!e) return;
    const xhtml_word a = e->action;
    if (in(a, xhtml_word::plain, xhtml_word::fcharset)) {
        format_action(*e, value);
        return;
    }
    if (in(a, xhtml_word::pard, xhtml_word::page)) {
        para_action(*e, value);
        return;
    }
    if (in(a, xhtml_word::row_side, xhtml_word::para_pattern)) {
        border_action(*e, value);
        return;
    }
    switch (a) {
    // A new group starts as a copy of its parent's character, skip and destination state. The
    // three stacks always grow and shrink together.
    case xhtml_word::open:
        char_stack.push_back(char_stack.back());
        skip_stack.push_back(skip_stack.back());
        dest_stack.push_back(dest_stack.back());
        break;
    case xhtml_word::close: close_group(); break;
    case xhtml_word::field:
        set_dest(dest_field);
        field_instruction.clear();
        break;
    case xhtml_word::fldinst: set_dest(dest_instruction); break;
    case xhtml_word::fldrslt: set_dest(dest_text); break;
    // `\bin` gives the count of raw bytes that follow. `collect_data` hex-encodes that many bytes,
    // and skipped text counts them down.
    case xhtml_word::bin: bin_remaining = value; break;
    // Resets to the default font at size 24 (half-points, as `\fs` counts, so 12 points).
    case xhtml_word::zf:
        on_token_param("\\f", default_font);
        on_token_param("\\fs", 24);
        break;
    case xhtml_word::zn: on_token_param("\\f", default_font); break;
    // Example: a value of `INT32_MAX` would overflow 24 plus the value, so the sum is computed in
    // 64 bits and clamped to `INT32_MAX`.
    case xhtml_word::zs:
        // A size word far out of range must not overflow the sum.
        on_token_param("\\fs", static_cast<int>(std::clamp<int64_t>(24 + static_cast<int64_t>(value), INT32_MIN, INT32_MAX)));
        break;
    // Re-sent as the standard words so they follow the same path as those words.
    case xhtml_word::zj: on_token("\\ql"); break;
    case xhtml_word::zp: on_token("\\pard"); break;
    case xhtml_word::mac: charset = 2; break;
    case xhtml_word::ansi: charset = 1; break;
    // A negative count is ignored. The count belongs to the current group and is restored when the
    // group closes.
    case xhtml_word::uc:
        if (value >= 0) top().uc_count = value;
        break;
    case xhtml_word::unicode: write_unicode(value); break;

    case xhtml_word::trowd:
        new_row_cells();
        para.in_table = true;
        break;
    // Applies to the cell currently being defined, that is, the one at `cell_count`.
    case xhtml_word::valign: cells[cell_count].valign = e->arg; break;
    case xhtml_word::cellx:
        // Once `max_cells` - 1 edges are defined, further `\cellx` words are ignored. Otherwise
        // the edge closes the current cell and a new one is added.
        if (cell_count + 1 >= max_cells) break;
        cells[cell_count].right_edge = value;
        grow_cells(cell_count + 1);
        break;
    // The paragraph so far goes into the current cell before the count moves on.
    case xhtml_word::cell:
        end_paragraph();
        ++cell_current;
        break;
    // After the row is written, its texts are cleared to `cell_count` + 1 slots and counting
    // restarts at cell 1.
    case xhtml_word::row:
        end_row();
        cell_texts.assign(cell_count + 1, std::string());
        cell_current = 1;
        break;
    case xhtml_word::tab_kind: tab_kind = e->arg; break;
    case xhtml_word::tx: add_tab_stop(value); break;
    case xhtml_word::tab: tab_character(); break;

    case xhtml_word::symbol: on_text(e->shown); break;
    case xhtml_word::hex:
        // A zero byte writes nothing. Any other value is passed on as that single byte.
        if (value != 0) on_text(std::string(1, static_cast<char>(value)));
        break;

    // The character format in force at the variable's start is kept, so a written reference looks
    // like the surrounding text.
    case xhtml_word::qhvar:
        set_dest(dest_variable);
        var_name.clear();
        var_format = top();
        break;
    case xhtml_word::qhvarname: set_dest(dest_var_name); break;
    case xhtml_word::qhvarfmt: set_dest(dest_var_format); break;
    // With static variables, the stored value is read as ordinary text. Otherwise the value is
    // skipped and `emit_variable` writes a reference when the variable group closes.
    case xhtml_word::qhvarvalue:
        if (static_variables) {
            set_dest(dest_text);
        } else {
            skip_stack.back() = true;
            set_dest(dest_var_value);
        }
        break;
    // `rendition_pending` true means no rendition has been taken yet, so the object's first
    // `\QHRESULT` is not skipped.
    case xhtml_word::qhobject:
        set_dest(dest_object);
        object_data.clear();
        object_type.clear();
        equation_markup.clear();  // an object without readable data must not repeat the last equation
        rendition_pending = true;
        break;
    case xhtml_word::qhobjdata: set_dest(dest_object_data); break;
    case xhtml_word::qhobjtype: set_dest(dest_object_type); break;
    case xhtml_word::qhresobj:
        set_dest(dest_resobj);
        resource_name.clear();
        rendition_pending = true;
        break;
    case xhtml_word::qhresobjname: set_dest(dest_resobj_name); break;
    case xhtml_word::qhresobjvalue:
        // The value group is skipped only when it sits directly in the resource object and no
        // rendition is pending.
        if (dest() == dest_resobj && !rendition_pending) skip_stack.back() = true;
        break;
    case xhtml_word::qhwmf:
        set_dest(dest_metafile_set);
        rendition_pending = true;
        break;
    case xhtml_word::qhmacpict:
        set_dest(dest_pict_set);
        rendition_pending = true;
        break;
    case xhtml_word::qhpng: {
        // Counts only when the word is in the metafile set or in a group directly inside it. For
        // example, in {\QHWMF{\*\QHPNG72 ...}} the `\*` skip is lifted because 72 <= 299, and the
        // set's later `\QHRESULT` is then skipped. A `\QHPNG300` group stays skipped.
        const bool inSet = dest() == dest_metafile_set ||
                           (dest_stack.size() > 1 && dest_stack[dest_stack.size() - 2] == dest_metafile_set);
        if (inSet && value <= 299) {
            skip_stack.back() = false;
            rendition_pending = false;
        }
        break;
    }
    // Once a rendition has been taken in a picture set or object, its result group is dropped;
    // otherwise the result is shown.
    case xhtml_word::qhresult:
        if ((dest() == dest_metafile_set || dest() == dest_pict_set || dest() == dest_object) &&
            !rendition_pending)
            skip_stack.back() = true;
        break;
    // All per-picture state restarts so that nothing of the previous picture is reused. Reserving
    // space cuts down regrowth for large hex data.
    case xhtml_word::pict:
        set_dest(dest_picture);
        picture_kind = 0;
        picture_data.clear();
        picture_data.reserve(8192);
        picture_goal_width = -1;
        picture_goal_height = -1;
        picture_scale_x = 100;
        picture_scale_y = 100;
        picture_align = 0;
        break;
    case xhtml_word::picture_align: picture_align = value; break;
    case xhtml_word::picture_kind: picture_kind = e->arg; break;
    case xhtml_word::picwgoal: picture_goal_width = value; break;
    case xhtml_word::pichgoal: picture_goal_height = value; break;
    case xhtml_word::picscalex: picture_scale_x = value; break;
    case xhtml_word::picscaley: picture_scale_y = value; break;

    case xhtml_word::fonttbl: set_dest(dest_fonts); break;
    case xhtml_word::deff:
        // When `honour_default_font` is false, `default_font` keeps the -1 set by `begin`.
        if (honour_default_font) default_font = value;
        break;
    // Index 0 starts the table, and each run containing ';' moves to the next entry. Components
    // are stored only from index 1, so entry 0 keeps its default colour.
    case xhtml_word::colortbl:
        set_dest(dest_colours);
        colour_index = 0;
        break;
    // Example: red 300 is stored as 255, and -7 as -1.
    case xhtml_word::red:
    case xhtml_word::green:
    case xhtml_word::blue: {
        // Grows the table to reach the current index before anything is stored there.
        if (colour_index >= static_cast<int>(colours.size())) colours.resize(static_cast<size_t>(colour_index) + 1);
        if (colour_index < 1) break;
        rtf_color& c = colours[static_cast<size_t>(colour_index)];
        // Components beyond a byte are cut to it; any negative one means no colour, as -1 does.
        (a == xhtml_word::red ? c.red : a == xhtml_word::green ? c.green : c.blue) = std::clamp(value, -1, 255);
        break;
    }
    case xhtml_word::star:
    case xhtml_word::ignored_dest:
        set_dest(dest_ignored);
        skip_stack.back() = true;
        break;
    default: break;
    }
}

// The three `*_word` helpers apply one word of their own range directly. They return false, doing
// nothing, for an unknown word or one outside that range.
bool rtf_to_xhtml::format_word(const std::string& word, int value) {
    const rtf_word_entry* e = find_word(word);
    if (!e || !in(e->action, xhtml_word::plain, xhtml_word::fcharset)) return false;
    format_action(*e, value);
    return true;
}

bool rtf_to_xhtml::para_word(const std::string& word, int value) {
    const rtf_word_entry* e = find_word(word);
    if (!e || !in(e->action, xhtml_word::pard, xhtml_word::page)) return false;
    para_action(*e, value);
    return true;
}

bool rtf_to_xhtml::border_word(const std::string& word, int value) {
    const rtf_word_entry* e = find_word(word);
    if (!e || !in(e->action, xhtml_word::row_side, xhtml_word::para_pattern)) return false;
    border_action(*e, value);
    return true;
}

// Every change applies to the innermost group. Any non-zero value switches a toggle on, so "\b0"
// clears bold.
void rtf_to_xhtml::format_action(const rtf_word_entry& e, int value) {
    rtf_char_state& t = top();
    const bool on = value != 0;
    // Inside a hyperlink, underline and text-colour words are ignored, so the look set by
    // `end_hyperlink_instruction` stays.
    const bool linked = t.link != nullptr;
    switch (e.action) {
    // Replaces the whole state, including any link, with the plain state.
    case xhtml_word::plain: t = plain_state(); break;
    case xhtml_word::bold: t.bold = on; break;
    case xhtml_word::italic: t.italic = on; break;
    case xhtml_word::strike: t.strike = on; break;
    case xhtml_word::hidden: t.hidden = on; break;
    // `caps` 1 is all caps and 2 is small caps. Either one makes `document_text` upper-case the
    // text.
    case xhtml_word::caps: t.caps = on ? 1 : 0; break;
    case xhtml_word::scaps: t.caps = on ? 2 : 0; break;
    // `vertical` 1 is raised and 2 is lowered.
    case xhtml_word::up: t.vertical = on ? 1 : 0; break;
    case xhtml_word::down: t.vertical = on ? 2 : 0; break;
    case xhtml_word::nosupersub: t.vertical = 0; break;
    case xhtml_word::underline:
        if (!linked) t.underline = on ? 1 : 0;
        break;
    case xhtml_word::underline_double:
        if (!linked) t.underline = on ? 2 : 0;
        break;
    case xhtml_word::underline_none:
        if (!linked) t.underline = 0;
        break;
    case xhtml_word::cf:
        if (!linked) t.color = value;
        break;
    case xhtml_word::cb: t.background = value; break;
    case xhtml_word::highlight: t.highlight = value; break;
    case xhtml_word::fs: t.size = value; break;
    case xhtml_word::font:
        t.font = value;
        // In the font table, `\fN` starts entry N: the slots are grown to reach it and its name is
        // cleared. Negative numbers and numbers above `max_font_number` set the current font but
        // store nothing, so a damaged number cannot force a huge allocation.
        if (dest() == dest_fonts && value >= 0 && value <= max_font_number) {
            const size_t f = static_cast<size_t>(value);
            if (f >= font_names.size()) {
                font_names.resize(f + 1);
                font_charsets.resize(f + 1, 0);
            }
            font_names[f].clear();
        }
        break;
    case xhtml_word::fcharset:
        // The charset goes to the font whose `\f` last came in this group. 0 is never stored,
        // because new slots already hold 0.
        if (dest() == dest_fonts && value > 0 && t.font >= 0 && static_cast<size_t>(t.font) < font_charsets.size())
            font_charsets[static_cast<size_t>(t.font)] = value;
        break;
    default: break;
    }
}

void rtf_to_xhtml::para_action(const rtf_word_entry& e, int value) {
    switch (e.action) {
    // Paragraph properties and the pending tab kind go back to their defaults.
    case xhtml_word::pard:
        para = rtf_para_state{};
        tab_kind = 0;
        break;
    case xhtml_word::align: para.align = e.arg; break;
    // The array order matches `arg` 0 to 4 for `\fi`, `\li`, `\ri`, `\sb` and `\sa`.
    case xhtml_word::para_field: {
        int* fields[] = {&para.first_indent, &para.left_indent, &para.right_indent, &para.space_before,
                         &para.space_after};
        *fields[e.arg] = value;
        break;
    }
    case xhtml_word::intbl: para.in_table = true; break;
    case xhtml_word::par:
        // Inside raw HTML, paragraph marks are ignored, so the markup continues unbroken.
        if (raw_html) break;
        // In a tabbed paragraph, the mark closes the last cell with a tab and then ends the row.
        if (para.tabbed) {
            on_token("\\tab");
            on_token("\\row");
        } else {
            end_paragraph();
        }
        break;
    // Line breaks go straight into `text`, not through `write_text`.
    case xhtml_word::line: text += "<br />"; break;
    case xhtml_word::page:
        if (raw_html) break;
        // Two paragraph ends in a row.
        end_paragraph();
        end_paragraph();
        break;
    default: break;
    }
}

void rtf_to_xhtml::border_action(const rtf_word_entry& e, int value) {
    switch (e.action) {
    // Row borders set only the side. The target becomes none, so the following style, width and
    // colour words have nothing to apply to.
    case xhtml_word::row_side:
        border_side = e.arg;
        border_target = target_none;
        break;
    case xhtml_word::cell_side:
        border_side = e.arg;
        border_target = target_cell;
        // The cell being defined is remembered, so later border words address it even if more
        // cells have been added by then.
        border_cell = cell_count;
        break;
    case xhtml_word::para_side:
        border_side = e.arg;
        border_target = target_para;
        break;
    case xhtml_word::border_style:
    case xhtml_word::border_width:
    case xhtml_word::border_colour: {
        rtf_border_set* b = border_target_set();
        if (!b) break;
        const size_t side = static_cast<size_t>(border_side);
        // `border_side` is 1 to 4, as set by the side words, or 1 as set by `begin`.
        if (e.action == xhtml_word::border_style)
            b->styles[side] = e.arg;
        else if (e.action == xhtml_word::border_width)
            b->widths[side] = value;
        else
            b->colors[side] = value;
        break;
    }
    case xhtml_word::cell_pattern:
    case xhtml_word::para_pattern: {
        // Pattern and shading words always address the current cell or the current paragraph,
        // whatever the border target.
        rtf_border_set& b = e.action == xhtml_word::cell_pattern ? cells[cell_count].borders : para.borders;
        (e.arg == 0 ? b.back_pattern : e.arg == 1 ? b.fore_pattern : b.shading) = value;
        break;
    }
    default: break;
    }
}

// Returns nullptr when the target is none, or when the remembered cell number exceeds the current
// cell count.
rtf_border_set* rtf_to_xhtml::border_target_set() {
    if (border_target == target_para) return &para.borders;
    // A cell target outlives a new row definition; it then addresses the new cell of that number.
    if (border_target == target_cell && border_cell <= cell_count) return &cells[border_cell].borders;
    return nullptr;
}

// The variable's format is captured only when the outermost format group closes, so a nested group
// inside it does not overwrite the result.
void rtf_to_xhtml::close_group() {
    if (dest() == dest_var_format && (dest_stack.size() < 2 || dest_stack[dest_stack.size() - 2] != dest_var_format))
        var_format = top();
    const int closing = dest();
    // The last entry is never popped. If the destination below differs from `closing`, this brace
    // ends that destination.
    if (char_stack.size() > 1) char_stack.pop_back();
    if (dest_stack.size() > 1) dest_stack.pop_back();
    if (dest() != closing) {
        switch (closing) {
        case dest_picture:
            // The skip entry is still that of the picture group here, so a picture inside a
            // skipped group leaves nothing.
            if (!skipped()) end_picture();
            break;
        // After the name is read, a rendition is pending again, so a following value group is not
        // skipped.
        case dest_resobj_name: rendition_pending = true; break;
        case dest_object_data:
            // The type must already be read when the data group closes, so only type-before-data
            // objects are converted. The object's closing brace then writes the converted markup.
            if (object_type == "DSMTEF") convert_equation();
            break;
        case dest_object:
            if (object_type == "DSMTEF") write_equation();
            break;
        case dest_instruction: end_hyperlink_instruction(); break;
        default: break;
        }
    }
    // The skip entry is popped after the handlers above have used it. `emit_variable` then writes
    // at the enclosing level's skip state.
    if (skip_stack.size() > 1) skip_stack.pop_back();
    if (closing == dest_variable && dest() != dest_variable) emit_variable();
}

void rtf_to_xhtml::on_text(const std::string& whole) {
    const std::string* run = &whole;
    std::string rest;
    if (uc_skip > 0) {
        if (whole.size() <= static_cast<size_t>(uc_skip)) {
            uc_skip -= static_cast<int>(whole.size());
            return;
        }
        rest = whole.substr(static_cast<size_t>(uc_skip));
        run = &rest;
        uc_skip = 0;
    }
    surrogate_at = std::string::npos;
    switch (dest()) {
    // Names, field instructions and resource names are collected before the skip and hidden
    // checks, so they are read even inside `\*` groups, as stored variables use them.
    case dest_var_name: var_name += *run; return;
    case dest_instruction: field_instruction += *run; return;
    case dest_resobj_name: resource_name += *run; return;
    default: break;
    }
    if (skipped()) {
        // Skipped text still counts down pending `\bin` bytes, never going below 0. The size is
        // capped first so the subtraction cannot overflow.
        bin_remaining = std::max(0, bin_remaining - static_cast<int>(std::min<size_t>(run->size(), INT32_MAX)));
        return;
    }
    // Hidden text is dropped in every remaining destination.
    if (top().hidden) return;
    switch (dest()) {
    case dest_text: document_text(*run); break;
    case dest_fonts: font_table_text(*run); break;
    case dest_colours:
        // A ';' ends the current colour entry. -1 means no colour table is being read.
        if (run->find(';') != std::string::npos && colour_index >= 0) ++colour_index;
        break;
    case dest_object_type: object_type += *run; break;
    case dest_object_data: collect_data(object_data, *run); break;
    case dest_picture: collect_data(picture_data, *run); break;
    default: break;
    }
}

// Text is split at "[$HTML:[" markers, matched in any case. Text outside goes through
// `write_text`; text up to the next "]]" is appended as raw markup. `raw_html` persists across
// runs: "a[$html:[<b>" followed by "x]]c" writes "a", appends "<b>x" raw, then writes "c".
void rtf_to_xhtml::document_text(const std::string& run) {
    size_t from = 0;
    while (from <= run.size()) {
        if (!raw_html) {
            const size_t at = find_marker(run, "[$HTML:[", from);
            // With no marker, the rest of the run is taken. Otherwise the text up to the marker is
            // taken, and it may be empty.
            std::string part = run.substr(from, at == std::string::npos ? std::string::npos : at - from);
            if (top().caps != 0) part = q_lib2::to_upper(part);
            write_text(part);
            if (at == std::string::npos) return;
            raw_html = true;
            // 8 is the length of "[$HTML:[".
            from = at + 8;
        } else {
            const size_t at = run.find("]]", from);
            if (at == std::string::npos) {
                text.append(run, from, std::string::npos);
                return;
            }
            text.append(run, from, at - from);
            raw_html = false;
            // 2 is the length of "]]".
            from = at + 2;
        }
    }
}

// Name text belongs to the font of the current group, and fonts outside 0..`max_font_number` are
// ignored. When the default font's name changes, the previous font element is closed before the
// new one opens, so the elements never nest.
void rtf_to_xhtml::font_table_text(const std::string& run) {
    const int f = top().font;
    if (f < 0 || f > max_font_number) return;
    const size_t fi = static_cast<size_t>(f);
    if (fi >= font_names.size()) {
        font_names.resize(fi + 1);
        font_charsets.resize(fi + 1, 0);
    }
    // The name is cut at `max_font_name` characters and at its ';'. A name "TMS RMN", in any case,
    // is written as Times New Roman.
    std::string& name = font_names[fi];
    // Names are short; a longer one is cut so that a damaged table cannot grow the output.
    name.append(run, 0, max_font_name - std::min(max_font_name, name.size()));
    const size_t semi = name.find(';');
    if (semi != std::string::npos) name.erase(semi);
    if (f != default_font || name == default_font_name) return;
    default_font_name = q_lib2::to_upper(name) == "TMS RMN" ? "Times New Roman" : name;
    write_out(default_font_close);
    const std::string face = xml_attribute(q_lib2::widen_bytes(default_font_name));
    if (xhtml_styles) {
        write_out("<span style=\"font-family: " + face + "\">");
        default_font_close = "</span>";
    } else {
        write_out("<font face=\"" + face + "\">");
        default_font_close = "</font>";
    }
}

// Example: with `bin_remaining` 4 and a 6-byte run, the first 4 bytes are hex-encoded into 8
// characters, the last 2 are appended as they are, and the counter drops to 0.
void rtf_to_xhtml::collect_data(std::string& target, const std::string& run) {
    if (bin_remaining <= 0) {
        target += run;
        return;
    }
    const size_t n = std::min(static_cast<size_t>(bin_remaining), run.size());
    q_lib2::hex_encode(target, run.data(), static_cast<long>(n), false);
    target.append(run, n, std::string::npos);
    bin_remaining = run.size() >= static_cast<size_t>(bin_remaining) ? 0 : bin_remaining - static_cast<int>(run.size());
}

void rtf_to_xhtml::on_end() {
    // A tabbed paragraph ended by its last line break leaves no further row to write.
    if (para.tabbed && !(cell_current == 1 && text.empty())) {
        // Re-sent as words so the last tabbed line becomes a finished row.
        on_token("\\tab");
        on_token("\\row");
    } else if (para.in_table && (row_open() || (text.empty() && cell_current < cell_count))) {
        // A row whose \row never came (a cut-off text) is written with the cells it has; an
        // empty paragraph after the last row adds no cell.
        if (!text.empty()) end_paragraph();
    } else if (!para.tabbed && (!text.empty() || block_close.empty())) {
        // The paragraph mark that ends the last paragraph leaves no further empty line.
        end_paragraph();
    }
    // An open row is written before any closing markup.
    if (!para.tabbed && row_open()) end_row();
    // Inline closers come first, then the block closer, then the default font's closer, which was
    // opened first.
    write_out(closers);
    write_out(block_close);
    write_out(default_font_close);
    closers.clear();
    block_close.clear();
    default_font_close.clear();
    // When not streaming, the buffered text is flushed and the whole output is finished at once.
    if (!to_stream) {
        flush_text();
        output = finish_output(output);
    }
}

// The instruction group has already been popped, so the link goes on the field group's state, and
// the following `\fldrslt` group inherits it. The match is case-sensitive: for example, `HYPERLINK
// "page"` links to page.
void rtf_to_xhtml::end_hyperlink_instruction() {
    const std::string instruction = q_lib2::trim(field_instruction);
    if (instruction.compare(0, 9, "HYPERLINK") != 0) return;
    std::string target = q_lib2::trim(instruction.substr(9));
    // A target that is a single '"' has the same first and last character, so the size check turns
    // it into an empty target, which sets no link.
    if (!target.empty() && target.front() == '"' && target.back() == '"')
        target = target.size() >= 2 ? target.substr(1, target.size() - 2) : std::string();
    // Variable links are the program's own; quoted or not, they make no link.
    if (target.compare(0, 6, "var://") == 0) return;
    // The link's own look replaces any underline and colour in force.
    rtf_char_state& t = top();
    t.set_link(target);
    t.underline = 0;
    t.color = -1;
}

// Does nothing when stored values are shown as text. Otherwise the reference is written in the
// captured format, and the group's own state is restored afterwards even if writing throws.
void rtf_to_xhtml::emit_variable() {
    if (static_variables) return;
    const rtf_char_state saved = top();
    top() = var_format;
    const std::string reference = q6_alg::make_variable_reference(q_lib2::trim(var_name), 0, nullptr);
    // `writing_reference` is true only while the reference text is being written.
    writing_reference = true;
    try {
        on_text(reference);
    } catch (...) {
        writing_reference = false;
        top() = saved;
        throw;
    }
    writing_reference = false;
    top() = saved;
}

// Without a picture export, or when no file was written, the picture leaves nothing.
void rtf_to_xhtml::end_picture() {
    // The hex text gathered for the picture is decoded to bytes. The markup returned by the export
    // goes straight into `text`, bypassing text escaping.
    if (!picture_export) return;
    text += picture_export->write_picture(q_lib2::hex_decode_string(picture_data), picture_kind, picture_goal_width,
                                          picture_goal_height, picture_align, picture_scale_x, picture_scale_y);
}

}  // namespace q_parse
