#include "common/textconv/rtf_to_txt.h"

#include <algorithm>
#include <memory>
#include <sstream>
#include <type_traits>
#include <unordered_map>

#include "common/core/q_codepage.h"
#include "common/core/q_res_resolver.h"
#include "common/core/q_string.h"

namespace q_parse {

namespace {

// Font numbers come from the file; beyond this a number names no font of the table, so a
// damaged number cannot make the font arrays take gigabytes.
constexpr unsigned max_font_number = 32767;

// The handling chosen for a word; other means the word is ignored.
enum class word_action {
    other,
    open_group,
    close_group,
    fonttbl,
    font,
    fcharset,
    uc,
    unicode,
    hidden,
    plain,
    star,
    line_feed,
    page,
    tab,
    backslash,
    open_brace,
    close_brace,
    quote,
    double_quote,
    emspace,
    space,
    dash,
    hex,
    picture,
    skip,
    object_type,
    resobj_name,
    var_name,
    var_value,
    mac,
    ansi,
};

// Looked up once per word; the first matching row of the word table decides, so words that
// stand in several rows (\fonttbl, \pict) take their first row.
const std::unordered_map<std::string, word_action>& word_table() {
    // The table is built once, on first use, and then shared by every conversion.
    static const std::unordered_map<std::string, word_action> table = [] {
        std::unordered_map<std::string, word_action> t;
        auto add = [&t](const char* w, word_action a) { t.emplace(w, a); };
        add("{", word_action::open_group);
        add("}", word_action::close_group);
        add("\\fonttbl", word_action::fonttbl);
        add("\\f", word_action::font);
        add("\\fcharset", word_action::fcharset);
        add("\\uc", word_action::uc);
        add("\\u", word_action::unicode);
        add("\\v", word_action::hidden);
        add("\\plain", word_action::plain);
        add("\\*", word_action::star);
        for (const char* w : {"\\par", "\\line", "\\row"}) add(w, word_action::line_feed);
        add("\\page", word_action::page);
        for (const char* w : {"\\tab", "\\cell"}) add(w, word_action::tab);
        add("\\\\", word_action::backslash);
        add("\\{", word_action::open_brace);
        add("\\}", word_action::close_brace);
        for (const char* w : {"\\lquote", "\\rquote"}) add(w, word_action::quote);
        for (const char* w : {"\\ldblquote", "\\rdblquote"}) add(w, word_action::double_quote);
        add("\\emspace", word_action::emspace);
        for (const char* w : {"\\enspace", "\\~"}) add(w, word_action::space);
        for (const char* w : {"\\emdash", "\\endash", "\\bullet"}) add(w, word_action::dash);
        add("\\'", word_action::hex);
        for (const char* w : {"\\pict", "\\QHWMF", "\\QHMACPICT"}) add(w, word_action::picture);
        for (const char* w : {"\\QHOBJECT", "\\QHOBJDATA", "\\QHRESULT", "\\QHRESOBJ",
                              "\\QHRESOBJVALUE", "\\fldinst"})
            add(w, word_action::skip);
        add("\\QHOBJTYPE", word_action::object_type);
        add("\\QHRESOBJNAME", word_action::resobj_name);
        add("\\QHVARNAME", word_action::var_name);
        add("\\QHVARVALUE", word_action::var_value);
        add("\\mac", word_action::mac);
        add("\\ansi", word_action::ansi);
        for (const char* w : {"\\header", "\\footer", "\\headerl", "\\footerl", "\\headerr",
                              "\\footerr", "\\headerf", "\\footerf", "\\footnote", "\\formfield",
                              "\\colortbl", "\\info", "\\stylesheet", "\\object", "\\shp",
                              "\\listtable", "\\pnseclvl", "\\listoverridetable"})
            add(w, word_action::skip);
        return t;
    }();
    return table;
}

// A word missing from the table, such as \b, maps to other and does nothing.
word_action action_of(const std::string& word) {
    const auto& table = word_table();
    const auto it = table.find(word);
    return it == table.end() ? word_action::other : it->second;
}

template <class T>
void push_copy(std::vector<T>& stack) {
    // The top is copied before push_back, because a reallocation would invalidate a reference into
    // the vector.
    const T top = stack.back();
    stack.push_back(top);
}

template <class T>
void pop_keep_bottom(std::vector<T>& stack) {
    // A surplus closing brace leaves the bottom entry in place, so back() always has an element.
    if (stack.size() > 1) stack.pop_back();
}

}  // namespace

// skip_stack and fonttbl_stack start with two false entries, so one surplus closing brace still
// leaves a false entry on top.
rtf_to_txt::rtf_to_txt(std::ostream* text)
    : reader(std::make_unique<rtf_reader>(this)),
      group_stack(1),
      skip_stack(2, false),
      fonttbl_stack(2, false),
      text_out(text) {
    font_names.resize(0, 0);
    font_charsets.resize(0, 0);
}

rtf_to_txt::~rtf_to_txt() = default;

void rtf_to_txt::parse(std::istream& in) { reader->parse(in); }

void rtf_to_txt::parse(const std::string& rtf) { reader->parse(rtf); }

// Does nothing unless mode is normal, so a skip word met in a placeholder mode does not mark the
// group as skipped.
void rtf_to_txt::skip_group() {
    if (mode != mode_normal) return;
    skip_stack.back() = true;
    mode = mode_skip;
}

void rtf_to_txt::emit(const std::string& text) { on_text(text); }

// Placeholders bypass the skip and hidden tests.
void rtf_to_txt::write_direct(const std::string& text) {
    // Writes both to the stream and to the wide text, each byte widened unchanged.
    if (text_out) text_out->write(text.data(), static_cast<std::streamsize>(text.size()));
    for (const char ch : text) wide_text.push_back(static_cast<unsigned char>(ch));
}

void rtf_to_txt::define_font(int font) {
    const auto number = static_cast<unsigned>(font);
    if (number > max_font) {
        // Grow the arrays in steps so a long font table costs few copies; entries above
        // max_font stay empty until a definition reaches them.
        if (number > font_names.high) {
            // The size grows to at least twice the current high, capped at 32767. Example: with
            // high 3, defining font 5 makes the high max(5, 6) = 6.
            const unsigned high = std::min(max_font_number, std::max(number, font_names.high * 2));
            font_names.resize_keep(0, high);
            font_charsets.resize_keep(0, high);
        }
        max_font = number;
    }
    // Redefining a font clears its name, but its charset stays as it was.
    font_names[number].clear();
    fonts_changed();
}

void rtf_to_txt::write_unicode(int p) {
    // The next uc_count characters of text are the fallback for this character and are dropped by
    // on_text.
    uc_skip = current().uc_count;
    // Nothing of a skipped destination (list tables and the like) reaches the text.
    if (skip_stack.back()) return;
    // RTF writes code points above 32767 as negative 16-bit values.
    long code = p < 0 ? static_cast<long>(p) + 65536 : p;
    // A damaged value that names no character must not reach the wide text.
    if (code < 0 || code > 0x10FFFF) code = 0xFFFD;
    const std::string narrow = q_lib2::narrow(std::wstring(1, static_cast<wchar_t>(code)));
    if (text_out) text_out->write(narrow.data(), static_cast<std::streamsize>(narrow.size()));
    // Characters beyond 65535 come as two \u words (a UTF-16 surrogate pair); the wide
    // text holds whole code points, so the pair becomes one character.
    const bool low = code >= 0xDC00 && code <= 0xDFFF;
    if (low && !wide_text.empty() && wide_text.back() >= 0xD800 && wide_text.back() <= 0xDBFF)
        wide_text.back() = static_cast<wchar_t>(0x10000 + ((wide_text.back() - 0xD800) << 10) + (code - 0xDC00));
    else
        wide_text.push_back(static_cast<wchar_t>(code));
}

void rtf_to_txt::on_token(const std::string& word) {
    on_token_param(word, word == "\\v" ? 1 : 0);
}

void rtf_to_txt::on_token_param(const std::string& word, int p) {
    switch (action_of(word)) {
    case word_action::open_group:
        push_copy(group_stack);
        push_copy(skip_stack);
        push_copy(fonttbl_stack);
        break;
    case word_action::close_group: {
        // The skip flag is read before popping, so the code can tell when the outermost skipped
        // group closes.
        const bool was_skipped = skip_stack.back();
        pop_keep_bottom(group_stack);
        pop_keep_bottom(skip_stack);
        pop_keep_bottom(fonttbl_stack);
        // Inner groups inherit a true skip flag, so closing them keeps skip mode; only leaving the
        // group that started the skip returns to normal.
        if (was_skipped && !skip_stack.back()) mode = mode_normal;
        break;
    }
    case word_action::fonttbl:
        fonttbl_stack.back() = true;
        break;
    case word_action::font:
        current().font = p;
        // Only numbers from 0 to 32767 inside the font table define a font, but any number selects
        // the current font.
        if (in_font_table() && p >= 0 && static_cast<unsigned>(p) <= max_font_number) define_font(p);
        break;
    case word_action::fcharset:
        // A charset is stored only for a positive value on a font already defined in the table.
        if (in_font_table() && p > 0 && font_defined(current().font)) {
            font_charsets[static_cast<unsigned>(current().font)] = p;
            fonts_changed();
        }
        break;
    case word_action::uc:
        if (p >= 0) current().uc_count = p;
        break;
    case word_action::unicode:
        write_unicode(p);
        break;
    case word_action::hidden:
        current().hidden = p != 0;
        break;
    case word_action::plain:
        current() = text_group_state{};
        break;
    case word_action::star:
        skip_group();
        break;
    case word_action::line_feed:
        emit("\n");
        break;
    case word_action::page:
        emit("\n\n\n\n");
        break;
    case word_action::tab:
        emit("\t");
        break;
    case word_action::backslash:
        emit("\\");
        break;
    case word_action::open_brace:
        emit("{");
        break;
    case word_action::close_brace:
        emit("}");
        break;
    case word_action::quote:
        emit("'");
        break;
    case word_action::double_quote:
        emit("\"");
        break;
    case word_action::emspace:
        emit("  ");
        break;
    case word_action::space:
        emit(" ");
        break;
    case word_action::dash:
        emit("-");
        break;
    case word_action::hex:
        // A \'00 escape gives no character; any other byte is emitted as one char and decoded
        // later like other text.
        if (p != 0) emit(std::string(1, static_cast<char>(p)));
        break;
    case word_action::picture:
        // Inside a skipped group a picture adds no placeholder; otherwise "(image)" is written
        // once and the rest of the group is skipped.
        if (skip_stack.back()) break;
        emit("(image)");
        skip_group();
        break;
    case word_action::skip:
        skip_group();
        break;
    case word_action::object_type:
        mode = mode_object_type;
        placeholder_done = false;
        break;
    case word_action::resobj_name:
        mode = mode_resobj_name;
        placeholder_done = false;
        break;
    case word_action::var_name:
        if (!show_var_names) break;
        // The name group is made visible even inside a skipped field, both by clearing this
        // group's skip flag and by resetting mode. When mark_vars is set, \x01 marks where the
        // name starts.
        mode = mode_normal;
        skip_stack.back() = false;
        if (mark_vars) emit("\x01");
        break;
    case word_action::var_value:
        if (!show_var_names) break;
        // \x02 separates the name from the value, and the value itself is skipped.
        if (mark_vars) emit("\x02");
        skip_group();
        break;
    case word_action::mac:
        // font_kind selects the generic character table that decode passes for fonts without a
        // usable code page.
        font_kind = 2;
        fonts_changed();
        break;
    case word_action::ansi:
        font_kind = 1;
        fonts_changed();
        break;
    case word_action::other:
        break;
    }
}

void rtf_to_txt::on_text(const std::string& run) {
    // Fallback characters of a \u character; a short run carries the rest over.
    std::string rest;
    const std::string* t = &run;
    if (uc_skip > 0) {
        const size_t n = std::min(run.size(), static_cast<size_t>(uc_skip));
        uc_skip -= static_cast<int>(n);
        if (n == run.size()) return;
        rest = run.substr(n);
        t = &rest;
    }

    if (in_font_table()) {
        const int font = current().font;
        if (font_defined(font)) {
            std::string& name = font_names[static_cast<unsigned>(font)];
            name += *t;
            // The semicolon that ends a font entry is stripped from the name after each run, so
            // "Times New Roman;" is stored as "Times New Roman".
            if (!name.empty() && name.back() == ';') name.pop_back();
            fonts_changed();
        }
        return;
    }

    if (mode == mode_object_type && !placeholder_done) {
        placeholder_done = true;
        // Only the first text after \QHOBJTYPE makes the placeholder; trimming lets "  DSMTEF"
        // count as an equation.
        write_direct(q_lib2::trim(*t) == "DSMTEF" ? "(equation)" : "(object)");
        return;
    }

    if (mode == mode_resobj_name && !placeholder_done) {
        placeholder_done = true;
        bool plot = false;
        if (resources) {
            // A resource object is written as "(plot)" only when its resource has resobject set to
            // true and the objtype value tested here. Without resources it is always "(object)".
            const std::string name = "_resobj_" + q_lib2::trim(*t);
            plot = resources->get_attribute(name, "resobject") == "true" &&
                   resources->get_attribute(name, "objtype") == "nuvixplot";
        }
        write_direct(plot ? "(plot)" : "(object)");
        return;
    }

    // This test comes after the placeholders, so placeholders appear even inside skipped groups or
    // hidden text.
    if (skip_stack.back() || current().hidden) return;

    if (text_out) text_out->write(t->data(), static_cast<std::streamsize>(t->size()));
    append_wide(*t);
}

void rtf_to_txt::append_wide(const std::string& run) {
    const int font = current().font;
    // An undefined font shares the table stored under -1.
    decoded_font& table = decoded[font_defined(font) ? font : -1];
    const size_t start = wide_text.size();
    wide_text.resize(start + run.size());
    wchar_t* out = wide_text.data() + start;
    for (const char ch : run) {
        const auto b = static_cast<unsigned char>(ch);
        // Each byte is decoded once per table and then read from its cache.
        if (!table.known[b]) {
            table.chars[b] = decode(b);
            table.known[b] = true;
        }
        *out++ = table.chars[b];
    }
}

// Decodes one byte of the current font: its code page first, then the font's own table with
// the generic table of the font kind, else the byte itself.
wchar_t rtf_to_txt::decode(unsigned char byte) {
    const int font = current().font;
    int codepage = -1;
    std::string name;
    if (font_defined(font)) {
        const int charset = font_charsets[static_cast<unsigned>(font)];
        if (charset > 0) codepage = q_lib2::codepage_from_charset(charset);
        name = font_names[static_cast<unsigned>(font)];
    }
    // 0 and 0xFFFF are taken as no mapping, so the next source is tried.
    auto usable = [](unsigned u) { return u != 0 && u != 0xFFFF; };
    if (codepage != -1) {
        const unsigned u = q_lib2::codepage_to_unicode(codepage, byte);
        if (usable(u)) return static_cast<wchar_t>(u);
    }
    const unsigned u = q_lib2::font_char_to_unicode(font_kind, name, byte, true);
    if (usable(u)) return static_cast<wchar_t>(u);
    return static_cast<wchar_t>(byte);
}

namespace {

template <class Result>
Result convert(const std::string& rtf, q_lib2::q_res_resolver* resources, bool show_var_names,
               bool mark_vars) {
    // An empty input returns an empty result without building a converter.
    if (rtf.empty()) return Result();
    std::ostringstream text;
    rtf_to_txt converter(&text);
    converter.show_var_names = show_var_names;
    converter.mark_vars = mark_vars;
    converter.resources = resources;
    converter.parse(rtf);
    // The converter and the stream end here: their texts are moved out, not copied.
    if constexpr (std::is_same_v<Result, std::string>)
        return std::move(text).str();
    else
        return std::move(converter.wide_text);
}

}  // namespace

std::string rtf_to_plain(const std::string& rtf, q_lib2::q_res_resolver* resources,
                         bool show_var_names, bool mark_vars) {
    // Narrow form: the bytes written to the stream, not decoded.
    return convert<std::string>(rtf, resources, show_var_names, mark_vars);
}

std::wstring rtf_to_plain_wide(const std::string& rtf, q_lib2::q_res_resolver* resources,
                               bool show_var_names, bool mark_vars) {
    // Wide form: the text decoded through the fonts, with surrogate pairs joined.
    return convert<std::wstring>(rtf, resources, show_var_names, mark_vars);
}

}  // namespace q_parse
