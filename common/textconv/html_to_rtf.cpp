/*
 * Turns the reader's callbacks into one RTF document. begin resets every table and stack, and it
 * must run first, because is_skipping, write_char_format and the style code read the last entry of
 * stacks that begin fills. on_text and on_tag append RTF to current_output, which is the body or,
 * inside a table, its caption, its loose text or the open cell. Font-changing tags push a copy of
 * the top char_style, change it and write it; their closing tags pop it and write the restored
 * style. on_end closes any open tables, then writes the header, the font table, the colour table
 * and the body through put.
 */
#include "common/textconv/html_to_rtf.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <ostream>

#include "common/core/q_codepage.h"
#include "common/core/q_number.h"
#include "common/core/q_string.h"
#include "common/textconv/html_entities.h"

namespace q_parse {

namespace {

using q_lib2::int_to_string;

// Longest rule drawn for "hr"; wider ones say nothing more and only cost memory.
constexpr int max_rule_length = 1000;

// Tags routed to table_tag instead of the formatting cases of on_tag.
bool is_table_name(const std::string& name) {
    return name == "table" || name == "tr" || name == "td" || name == "th" || name == "caption";
}

// Half-point increase of a heading over the current size: h2 gives 16, so a size of 24 becomes 40
// (20 points). Any other name gives -1; h6 gives 0 and is still a heading, bold with no size
// change.
int heading_step(const std::string& name) {
    static const int steps[] = {20, 16, 12, 8, 4, 0};
    if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') return steps[name[1] - '1'];
    return -1;
}

// Backslashes and braces escaped in one pass (replacing in place would move the rest of a long
// run once per brace). Face names get it too, so that they cannot close the font table's groups.
std::string escape_braces(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        if (c == '\\' || c == '{' || c == '}') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// The Windows-1252 byte of a code point above 127, or 0.
uint8_t ansi_byte(uint32_t code) {
    // Built once, on the first call: entry b-128 holds the code point of byte b in Windows-1252.
    // The search is linear over these 128 entries, and every match returns b+128, so 0 is free to
    // mean not found.
    static const auto table = [] {
        std::array<uint32_t, 128> t{};
        for (unsigned b = 128; b < 256; ++b) t[b - 128] = q_lib2::codepage_to_unicode(1252, static_cast<uint8_t>(b));
        return t;
    }();
    for (unsigned b = 0; b < 128; ++b)
        if (table[b] == code) return static_cast<uint8_t>(b + 128);
    return 0;
}

// \uN for one UTF-16 unit, N signed as RTF wants it, with "?" for readers without Unicode.
std::string unicode_word(uint32_t unit) {
    const int32_t n = unit > 32767 ? static_cast<int32_t>(unit) - 65536 : static_cast<int32_t>(unit);
    return "\\u" + int_to_string(n) + "?";
}

// Private use area of the Basic Multilingual Plane.
bool is_private_use(uint32_t code) { return code >= 0xE000 && code <= 0xF8FF; }

// The document's trailing "\par" is a paragraph mark only when its backslash is not itself
// escaped: text that ends in a literal "\par" has it as "\\par".
bool ends_with_paragraph_mark(const std::string& text) {
    // For text ending in x\par there are no backslashes before the last four characters, so the
    // count is 0 and the mark is real; for x\\par the count is 1, odd, so the backslash before
    // "par" is escaped. The loop walks backwards from the character before the mark and stops at
    // the first other character or at the start.
    if (text.size() < 4 || text.compare(text.size() - 4, 4, "\\par") != 0) return false;
    size_t backslashes = 0;
    for (size_t i = text.size() - 4; i-- > 0 && text[i] == '\\';) ++backslashes;
    return backslashes % 2 == 0;
}

}  // namespace

// The stacks stay empty until begin, which must run before any other callback.
html_to_rtf::html_to_rtf() { body.at_delimiter = false; }

html_to_rtf::~html_to_rtf() = default;

// Index 0 of the font table is the default font, and index 0 of the colour table is the value 0.
// Both lookups are seeded so that asking for these again returns 0 instead of adding a duplicate.
// The style and skip stacks start with two entries, and pop_style and the closing of head or
// script pop only while more than one is left, so unmatched closing tags never empty them.
// base_size is in half-points: 24 is 12 points.
void html_to_rtf::begin() {
    fonts.assign(1, "Times New Roman");
    font_lookup.clear();
    font_lookup.emplace(q_lib2::to_upper(fonts[0]), 0);
    colours.assign(1, 0);
    colour_lookup.clear();
    colour_lookup.emplace(0, 0);
    styles.assign(2, char_style{});
    base_font = 0;
    base_size = 24;
    body = out_buffer{};
    body.at_delimiter = true;
    head_skip.assign(2, false);
    script_skip.assign(2, false);
    tables.assign(1, table_state{});
    in_table = false;
    ignored_tables = 0;
}

// Inside a table the caption wins while it is open. Between rows (current_row 0) or between cells
// (current_cell 0), text goes to table_text, which write_table places before the table's rows.
html_to_rtf::out_buffer& html_to_rtf::current_output() {
    if (!in_table) return body;
    table_state& t = tables.back();
    if (t.in_caption) return t.caption;
    if (t.current_row == 0) return t.table_text;
    row_state& row = t.rows[static_cast<size_t>(t.current_row)];
    if (row.current_cell == 0) return t.table_text;
    return row.cells[static_cast<size_t>(row.current_cell)].text;
}

// at_delimiter records whether plain text may follow directly. After "\b" the last character is
// 'b', so on_text puts a blank before the next text and the reader does not see "\bx".
void html_to_rtf::emit(const std::string& rtf) {
    if (is_skipping() || rtf.empty()) return;
    out_buffer& o = current_output();
    o.text += rtf;
    const char last = rtf.back();
    o.at_delimiter = last == '\n' || last == ' ' || last == '{' || last == '}';
}

// A break right after a paragraph mark is absorbed once: the flag is cleared and nothing is
// written, so the break after it is written. For example, "<p>" at the start of the body is
// absorbed, and its closing tag writes the mark.
void html_to_rtf::paragraph() {
    out_buffer& o = current_output();
    if (o.paragraph_closed) {
        o.paragraph_closed = false;
        return;
    }
    emit("\\par\n");
    o.paragraph_closed = true;
}

// emplace inserts only when the upper-cased name is new, giving it the next index; otherwise it
// returns the stored index. "arial" and then "Arial" both get 1, and the table keeps the first
// spelling.
int html_to_rtf::font_index(const std::string& name) {
    const auto [it, added] = font_lookup.emplace(q_lib2::to_upper(name), static_cast<int>(fonts.size()));
    if (added) fonts.push_back(name);
    return it->second;
}

// Works like font_index, keyed by the value itself; begin seeded 0, which maps to index 0.
int html_to_rtf::colour_index(int value) {
    const auto [it, added] = colour_lookup.emplace(value, static_cast<int>(colours.size()));
    if (added) colours.push_back(value);
    return it->second;
}

// Writes the whole top style after each change, so closing a tag restores every value at once. \ZS
// is relative to base_size: a size of 40 gives \ZS16. \cf is written only when a colour table will
// be written, which on_end does when there is more than the default entry.
void html_to_rtf::write_char_format() {
    const char_style s = styles.back();
    emit("\\f" + int_to_string(s.font));
    if (s.font == base_font) emit("\\ZN");
    emit("\\fs" + int_to_string(s.size));
    emit("\\ZS" + int_to_string(s.size - base_size));
    if (colours.size() > 1) emit("\\cf" + int_to_string(s.colour));
}

void html_to_rtf::on_text(const std::string& run) {
    if (is_skipping()) return;
    const std::string esc = escape_braces(run);
    if (esc.empty()) return;
    out_buffer& o = current_output();
    o.text.reserve(o.text.size() + esc.size());
    auto separate = [&o] {
        if (!o.at_delimiter) {
            o.text.push_back(' ');
            o.at_delimiter = true;
        }
    };
    auto append_byte = [&o](unsigned char b, bool from_reference) {
        if (b >= 128) {
            o.text += "\\'" + q_lib2::to_hex(b, 2);
        } else {
            if (from_reference && (b == '\\' || b == '{' || b == '}')) o.text.push_back('\\');
            o.text.push_back(static_cast<char>(b));
        }
    };
    const size_t n = esc.size();
    // An "&" before this index is known to start no reference (its scan met a blank or the end).
    size_t no_reference_before = 0;
    for (size_t i = 0; i < n;) {
        const char c = esc[i];
        // no_reference_before keeps long runs of '&' linear: every '&' before the blank or end
        // that one scan met would stop at the same place.
        if (c == '&' && i >= no_reference_before) {
            size_t j = i + 1;
            while (j < n && esc[j] != ';' && esc[j] != ' ') ++j;
            if (j < n && esc[j] == ';') {
                // A code below 32 leaves byte at 0 and fails both branches below, so the '&' is
                // written as plain text and the name follows as ordinary characters.
                const int code = entity_to_code(esc.substr(i, j - i + 1));
                // The document declares \ansi: a Windows-1252 character is its byte, in a font
                // that reads it so; a character that only a symbol font shows (private use) is
                // that font's byte; any other character is \uN.
                std::string face;
                uint8_t byte = 0;
                if (code >= 32 && code < 128) {
                    byte = static_cast<uint8_t>(code);
                } else if (code >= 128) {
                    const auto u = static_cast<uint32_t>(code);
                    byte = ansi_byte(u);
                    // Private-use characters outside Windows-1252 ask for a face and a byte that
                    // show them.
                    if (byte == 0 && is_private_use(u)) q_lib2::find_codepage_for_unicode(u, face, byte);
                }
                // Surrogate codes and codes past 0x10FFFF take neither branch and fall through to
                // plain text.
                if (byte == 0 && code >= 128 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
                    separate();
                    const auto u = static_cast<uint32_t>(code);
                    if (u <= 0xFFFF) {
                        o.text += unicode_word(u);
                    } else {
                        // Above U+FFFF the code is split into a surrogate pair: U+1F600 minus
                        // 0x10000 is 0xF600, giving 0xD800+0x3D = 0xD83D and 0xDC00+0x200 =
                        // 0xDE00.
                        o.text += unicode_word(0xD800 + ((u - 0x10000) >> 10));
                        o.text += unicode_word(0xDC00 + ((u - 0x10000) & 0x3FF));
                    }
                    i = j + 1;
                    continue;
                }
                if (byte != 0) {
                    // The byte is written in the symbol face if one was found. Otherwise the
                    // current font is kept only when it maps the byte back to this code, and the
                    // base font is used when it does not.
                    int font = styles.back().font;
                    if (!face.empty())
                        font = font_index(face);
                    else if (q_lib2::font_char_to_unicode(1, fonts[static_cast<size_t>(font)], byte, true) !=
                             static_cast<uint32_t>(code))
                        font = base_font;  // a symbol font would show another character
                    const bool switched = font != styles.back().font;
                    // The font change is wrapped round this one byte: the style is pushed and
                    // written, and afterwards popped and written again, so the rest of the run
                    // keeps the previous font.
                    if (switched) {
                        push_style();
                        styles.back().font = font;
                        write_char_format();
                    }
                    // After a font change the last control word ends in a digit, so separate adds
                    // the blank that ends it before the byte.
                    separate();
                    append_byte(byte, true);
                    if (switched) {
                        pop_style();
                        write_char_format();
                    }
                    i = j + 1;
                    continue;
                }
            } else {
                no_reference_before = j;
            }
        }
        // A character that started no reference, including a lone '&'.
        separate();
        append_byte(static_cast<unsigned char>(c), false);
        ++i;
    }
    // Text was written, so the next paragraph call writes a mark.
    o.paragraph_closed = false;
}

// The processing-instruction flag is not used. A tag may be opening and closing at once, and each
// branch handles both flags.
void html_to_rtf::on_tag(const std::string& name, bool, bool opening, bool closing,
                         html_attributes& attributes) {
    const int step = heading_step(name);
    if (name == "head" || name == "script") {
        std::vector<bool>& stack = name == "head" ? head_skip : script_skip;
        // A self-closing head or script pushes and pops at once, leaving skipping unchanged.
        if (opening) stack.push_back(true);
        if (closing && stack.size() > 1) stack.pop_back();
    } else if (step >= 0 || name == "kbd") {
        if (opening) {
            // Headings grow from the current size, not from base_size.
            push_style();
            if (step >= 0)
                styles.back().size += step;
            else
                styles.back().font = font_index("Courier New");
            write_char_format();
            emit("\\b");
        }
        if (closing) {
            emit("\\b0");
            pop_style();
            write_char_format();
        }
    } else if (name == "tt" || name == "code" || name == "samp" || name == "pre" || name == "big" ||
               name == "small" || name == "font") {
        if (opening) {
            push_style();
            char_style& s = styles.back();
            if (name == "big") {
                s.size += 4;
            } else if (name == "small") {
                s.size -= 4;
            } else if (name == "font") {
                // Only the first face of a list is used: "Arial,Helvetica" gives "Arial".
                std::string face = attribute_value(attributes, "face", "");
                const size_t comma = face.find(',');
                if (comma != std::string::npos) face.erase(comma);
                if (!face.empty()) s.font = font_index(face);
                const std::string size = attribute_value(attributes, "size", "");
                if (!size.empty()) {
                    // In 64 bits: "+N" and "-N" may hold any 32-bit number.
                    int64_t html_size;
                    if (size[0] == '+')
                        html_size = 3 + static_cast<int64_t>(q_lib2::string_to_int(size.substr(1)));
                    else if (size[0] == '-')
                        html_size = 3 - static_cast<int64_t>(q_lib2::string_to_int(size.substr(1)));
                    else
                        html_size = q_lib2::string_to_int(size);
                    // size="+2" gives 3+2 = 5, index 4 and step 8, so 32 half-points; sizes of 1
                    // and below give 16, and 7 and above give 44. The result is relative to
                    // base_size, not to the enclosing size.
                    static const int steps[] = {-8, -4, 0, 4, 8, 14, 20};
                    const int k = html_size <= 1 ? 0 : html_size >= 7 ? 6 : static_cast<int>(html_size) - 1;
                    s.size = base_size + steps[k];
                }
                const std::string colour = attribute_value(attributes, "color", "");
                if (!colour.empty()) s.colour = colour_index(color_value(colour, ""));
            } else {
                s.font = font_index("Courier New");
            }
        }
        // For a self-closing tag the pushed style is popped before the single write, so the output
        // keeps the enclosing style.
        if (closing) pop_style();
        if (opening || closing) write_char_format();
    } else if (name == "b" || name == "strong" || name == "blink") {
        if (opening) emit("\\b");
        if (closing) emit("\\b0");
    } else if (name == "i" || name == "em" || name == "cite" || name == "dfn" || name == "var") {
        if (opening) emit("\\i");
        if (closing) emit("\\i0");
    } else if (name == "u") {
        if (opening) emit("\\ul");
        if (closing) emit("\\ul0\\ulnone");
    } else if (name == "strike" || name == "s") {
        if (opening) emit("\\strike");
        if (closing) emit("\\strike0");
    } else if (name == "sub" || name == "sup") {
        if (opening) emit(name == "sub" ? "\\sub" : "\\super");
        if (closing) emit("\\nosupersub");
    } else if (name == "br") {
        // Unlike paragraph, a line break is always written. It then marks the output closed, so a
        // following block tag adds no second break.
        emit("\\par\n");
        current_output().paragraph_closed = true;
    } else if (name == "hr") {
        const std::string width = attribute_value(attributes, "width", "");
        // Rule length in underscores: 50 by default, a percentage of 50 ("50%" gives 25), or
        // pixels against 640 ("320" gives 25). Truncation happens before the count is chosen, so
        // values below 1 and non-numbers fall back to 50.
        double length = 50;
        if (!width.empty()) {
            if (width.back() == '%')
                length = q_lib2::string_to_double(width.substr(0, width.size() - 1)) / 100.0 * 50.0;
            else
                length = q_lib2::string_to_double(width) / 640.0 * 50.0;
        }
        length = std::trunc(length);
        // A count of 0, a negative one or no number at all draws the full rule.
        const int n = !(length >= 1) ? 50 : length > max_rule_length ? max_rule_length : static_cast<int>(length);
        // The rule is written through on_text, so it goes to the current output and is dropped
        // while skipping. It stands in its own paragraph, followed by an empty one.
        if (!current_output().paragraph_closed) emit("\\par\n");
        on_text(std::string(static_cast<size_t>(n), '_'));
        emit("\\par\n");
        emit("\\par\n");
        current_output().paragraph_closed = true;
        return;
    } else if (is_table_name(name)) {
        // Row, cell and caption tags outside any table are dropped. Table tags never reach the
        // paragraph call below.
        if (name == "table" || in_table) table_tag(name, opening, closing, attributes);
        return;
    }
    // List items and definition terms and descriptions are paragraphs of their own too.
    if (is_block_element(name) || name == "li" || name == "dt" || name == "dd") paragraph();
}

void html_to_rtf::on_end() {
    // Each closing tag either consumes one ignored table or pops one real table, so the loop ends.
    // The attributes are cleared each time because on_tag takes them by reference.
    html_attributes none;
    while (in_table) {
        none.clear();
        on_tag("table", false, false, true, none);
    }
    // A trailing mark is dropped so that the document does not end with an empty paragraph.
    if (ends_with_paragraph_mark(body.text)) body.text.resize(body.text.size() - 4);
    put("{\\rtf1\\ansi\\deff" + int_to_string(base_font));
    put("{\\fonttbl");
    for (size_t i = 0; i < fonts.size(); ++i)
        put("{\\f" + int_to_string(static_cast<int32_t>(i)) + "\\fnil " + escape_braces(fonts[i]) + ";}");
    put("}");
    if (colours.size() > 1) {
        put("{\\colortbl");
        for (const int value : colours) {
            // The low byte of a value is red and the high byte is blue: 0x0000FF becomes the hex
            // "0000FF", whose last pair gives \red255\green0\blue0.
            const std::string hex = q_lib2::to_hex(static_cast<uint32_t>(value) & 0xFFFFFFu, 6);
            const auto part = [&hex](size_t at) {
                return int_to_string(static_cast<int32_t>(q_lib2::hex_to_int(hex.substr(at, 2))));
            };
            put("\\red" + part(4) + "\\green" + part(2) + "\\blue" + part(0) + ";");
        }
        put("}");
    }
    // Starts the body in the base font and size, with a blank ending the last control word before
    // the text.
    put("\\f" + int_to_string(base_font) + "\\ZN\\fs" + int_to_string(base_size) + "\\ZS ");
    put(body.text);
    put("}");
}

}  // namespace q_parse
