/*
 * Cuts HTML into text runs and tags and passes them to the bound html_handler as on_text and
 * on_tag calls, then one on_end. The parse entries only choose a source; run keeps one lookahead
 * character in waiting_char and hands it to tag() when it is "<" and to text_run() otherwise, and
 * each of these consumes up to the next lookahead. Outside preformatted text, white space
 * collapses to single blanks, and a trailing blank waits in held_blank until the next tag decides
 * whether it is dropped or sent. pre_stack follows open "pre" tags, inside which line breaks
 * become "br" tags.
 */
#include "common/textconv/html_reader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <ostream>

#include "common/core/q_exception.h"
#include "common/core/q_string.h"
#include "common/core/q_update.h"

namespace q_parse {

namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c == ':';
}

bool is_quote(char c) { return c == '"' || c == '\''; }

// One token of the attribute text from pos on: a double-quoted string (to the closing quote or
// the end), "=", or a word up to white space or "=". Sets start to where the token begins.
std::string next_token(const std::string& rest, size_t& pos, size_t& start) {
    // Only double quotes group a token; a single quote is an ordinary word character, so
    // title='two words' splits at the blank.
    const size_t n = rest.size();
    while (pos < n && is_ws(rest[pos])) ++pos;
    start = pos;
    if (pos >= n) return std::string();
    size_t end = pos;
    if (rest[pos] == '"') {
        const size_t close = rest.find('"', pos + 1);
        end = close == std::string::npos ? n : close + 1;
    } else if (rest[pos] == '=') {
        end = pos + 1;
    } else {
        while (end < n && !is_ws(rest[end]) && rest[end] != '=') ++end;
    }
    std::string token = rest.substr(pos, end - pos);
    pos = end;
    return token;
}

}  // namespace

const char* const html_block_names[] = {
    "p",     "h1",     "h2",         "h3",      "h4",       "h5",       "h6",    "ul",
    "ol",    "dir",    "menu",       "li",      "pre",      "dl",       "dt",    "dd",
    "div",   "center", "noscript",   "noframes", "blockquote", "form",   "isindex", "hr",
    "br",    "table",  "caption",    "thead",   "tfoot",    "tbody",    "colgroup", "col",
    "tr",    "th",     "td",         "fieldset", "address", "html",     "head",  "body",
    nullptr};

// Compares exactly, so the caller must lower-case first: "DIV" does not match.
bool is_html_block_name(const std::string& lower_name) {
    for (const char* const* p = html_block_names; *p; ++p)
        if (lower_name == *p) return true;
    return false;
}

std::string html_trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && is_ws(s[b])) ++b;
    while (e > b && is_ws(s[e - 1])) --e;
    return s.substr(b, e - b);
}

std::string attribute_value(const html_attributes& attributes, const std::string& name,
                            const std::string& fallback) {
    const auto it = attributes.find(name);
    return it == attributes.end() ? fallback : it->second;
}

// ---- reader ----

void html_reader::parse(std::istream& in) {
    source = source_stream;
    stream = &in;
    position = 0;
    run();
}

void html_reader::parse(const std::string& html) {
    source = source_string;
    text = &html;
    // Strings use a 1-based position, so position - 1 indexes the next character and is also the
    // count consumed.
    position = 1;
    run();
}

void html_reader::parse(const char* data, size_t size) {
    source = source_block;
    cursor = block_start = data;
    block_end = data + size;
    run();
}

bool html_reader::next(char& c) {
    switch (source) {
    case source_string:
        if (position > text->size()) return false;
        c = (*text)[position - 1];
        ++position;
        return true;
    case source_block:
        if (cursor >= block_end) return false;
        c = *cursor++;
        return true;
    default:
        if (!*stream || !stream->get(c)) return false;
        ++position;
        return true;
    }
}

size_t html_reader::consumed() const {
    switch (source) {
    case source_string:
        return position - 1;
    case source_block:
        return static_cast<size_t>(cursor - block_start);
    default:
        return position;
    }
}

void html_reader::run() {
    last_space = false;
    held_blank = 0;
    waiting = false;
    if (!handler) throw q_lib2::q_x_exception();
    // Restores the single bottom entry, dropping any "pre" an earlier run left open.
    pre_stack.assign(1, false);
    char c = 0;
    if (next(c)) {
        waiting = true;
        waiting_char = c;
    }
    // Each turn consumes through the next lookahead, so the loop ends once next() fails inside
    // tag() or text_run(); empty input still reaches on_end.
    while (waiting) {
        if (waiting_char == '<')
            tag();
        else
            text_run(waiting_char);
    }
    handler->on_end();
}

// first is the lookahead already read; a held blank goes in front so emit_text collapses it
// together with this run's white space.
void html_reader::text_run(char first) {
    std::string run;
    if (held_blank) run.push_back(held_blank);
    held_blank = 0;
    run.push_back(first);
    waiting = false;
    // Memory sources are cut at the next "<" in one step; streams go character by character.
    if (source == source_string || source == source_block) {
        const char* p = source == source_string ? text->data() + (position - 1) : cursor;
        const char* end = source == source_string ? text->data() + text->size() : block_end;
        // memchr rather than a string search, so NUL bytes inside a block stay part of the text.
        const void* found = std::memchr(p, '<', static_cast<size_t>(end - p));
        const char* stop = found ? static_cast<const char*>(found) : end;
        run.append(p, stop);
        // The "<" is consumed too and becomes the lookahead, as on the stream path where next()
        // has already read it.
        const size_t used = static_cast<size_t>(stop - p) + (found ? 1 : 0);
        if (source == source_string)
            position += used;
        else
            cursor += used;
        if (found) {
            waiting = true;
            waiting_char = '<';
        }
    } else {
        char c = 0;
        while (next(c)) {
            if (c == '<') {
                waiting = true;
                waiting_char = c;
                break;
            }
            run.push_back(c);
        }
    }
    if (!run.empty()) emit_text(std::move(run), true);
    // Reported only after text runs: for "ab<p>cd" that is 3 after "ab<" and 7 at the end.
    if (progress) progress->advance(static_cast<int32_t>(std::min<size_t>(consumed(), INT32_MAX)));
}

void html_reader::tag() {
    std::string tag_text("<");
    waiting = false;
    bool in_double = false, in_single = false, in_comment = false, complete = false;
    char c = 0;
    while (next(c)) {
        tag_text.push_back(c);
        // A single quote inside double quotes, or the reverse, is literal; inside a comment quotes
        // mean nothing.
        if (c == '\'' && !in_comment) {
            if (in_single)
                in_single = false;
            else if (!in_double)
                in_single = true;
        } else if (c == '"' && !in_comment) {
            if (in_double)
                in_double = false;
            else if (!in_single)
                in_double = true;
        } else if (c == '>') {
            if (in_comment) {
                // The text before this ">" ends in "--" once trailing white space is passed;
                // only the white space since the last ">" is looked at, so this stays linear.
                size_t e = tag_text.size() - 1;
                while (e > 0 && is_ws(tag_text[e - 1])) --e;
                complete = e >= 2 && tag_text[e - 1] == '-' && tag_text[e - 2] == '-';
            } else {
                complete = !in_single && !in_double;
            }
        }
        // Checked after each character, so a comment opens only when the tag starts with exactly
        // "<!--"; "<!-->" then ends at its own ">" because "--" precedes it.
        if (tag_text.size() == 4 && tag_text == "<!--") in_comment = true;
        if (complete) break;
    }
    // Stays empty for comments and unfinished tags, so neither triggers the white-space skip
    // below.
    std::string name;
    if (!complete) {
        // The input ended inside the tag: everything read is text.
        std::string run;
        if (held_blank) run.push_back(held_blank);
        held_blank = 0;
        run += tag_text;
        emit_text(std::move(run), false);
    } else if (!in_comment) {
        name = parse_tag(tag_text);
    }
    if (next(c)) {
        waiting = true;
        waiting_char = c;
    }
    // Checked after parse_tag has updated pre_stack, so the text after "<pre>" keeps its leading
    // newline while the text after "</pre>" loses its white space like any block tag.
    if (!preformatted() && is_html_block_name(name)) {
        while (waiting && is_ws(waiting_char)) {
            if (next(c))
                waiting_char = c;
            else
                waiting = false;
        }
    }
}

// defer is true for text that precedes a tag, letting a trailing blank wait in held_blank; false
// for text sent whole, such as an unfinished tag or the blank parse_tag releases.
void html_reader::emit_text(std::string run, bool defer) {
    if (run.empty()) return;
    html_attributes none;
    if (preformatted()) {
        // Taken from the raw run before decoding, so text after the pre block can drop its leading
        // blank.
        last_space = is_ws(run.back());
        run = decode_entities(run);
        size_t start = 0;
        const size_t n = run.size();
        std::string piece;
        for (size_t i = 0; i < n; ++i) {
            const char ch = run[i];
            if (ch != '\r' && ch != '\n') continue;
            piece.assign(run, start, i - start);
            if (!piece.empty()) handler->on_text(piece);
            // Cleared before each call because the handler gets the map by non-const reference.
            none.clear();
            handler->on_tag("br", false, true, false, none);
            // CRLF counts as one break: "a\r\nb\rc" gives a, br, b, br, c.
            if (ch == '\r' && i + 1 < n && run[i + 1] == '\n') ++i;
            start = i + 1;
        }
        if (start < n) {
            piece.assign(run, start, n - start);
            handler->on_text(piece);
        }
        return;
    }
    // White space becomes blanks and each row of blanks one blank.
    std::string collapsed;
    collapsed.reserve(run.size());
    for (const char ch : run) {
        const char b = is_ws(ch) ? ' ' : ch;
        if (b == ' ' && !collapsed.empty() && collapsed.back() == ' ') continue;
        collapsed.push_back(b);
    }
    size_t b = 0, e = collapsed.size();
    // A blank right after one already sent is dropped: "x <b> </b> y" sends " " before <b> and
    // then an empty text.
    if (last_space && b < e && collapsed[b] == ' ') ++b;
    // The trailing blank waits for parse_tag, which drops it before a block tag and sends it
    // before any other.
    if (b < e && defer && collapsed[e - 1] == ' ') {
        held_blank = ' ';
        --e;
    }
    if (b < e) last_space = collapsed[e - 1] == ' ';
    // Decoding follows collapsing, so characters that references produce are not collapsed.
    handler->on_text(decode_entities(collapsed.substr(b, e - b)));
}

// A "&" does not end a reference, so "&&amp;" is one reference; only ";" ends it, and white space
// or the end leaves the stretch unchanged.
std::string html_reader::decode_entities(const std::string& s) {
    if (s.find('&') == std::string::npos) return s;
    std::string out;
    out.reserve(s.size());
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        const size_t amp = s.find('&', i);
        if (amp == std::string::npos) {
            out.append(s, i, std::string::npos);
            break;
        }
        out.append(s, i, amp - i);
        size_t j = amp + 1;
        while (j < n && s[j] != ';' && !is_ws(s[j])) ++j;
        if (j < n && s[j] == ';') {
            const std::string ref = s.substr(amp, j - amp + 1);
            std::string rep = handler->entity_text(ref);
            // The base handler returns the reference itself, so this fallback applies only to
            // handlers that return empty.
            if (rep.empty()) {
                if (ref == "&amp;")
                    rep = "&";
                else if (ref == "&apos;")
                    rep = "'";
                else if (ref == "&gt;")
                    rep = ">";
                else if (ref == "&lt;")
                    rep = "<";
                else if (ref == "&quot;")
                    rep = "\"";
                else
                    rep = ref;
            }
            out += rep;
            i = j + 1;
        } else {
            // Every "&" before j would stop at the same place: copy the stretch as it is.
            out.append(s, amp, j - amp);
            i = j;
        }
    }
    return out;
}

// "</x>" is closing only, "<x/>" both opening and closing; the lower-cased name is returned for
// the white-space rule in tag().
std::string html_reader::parse_tag(const std::string& tag_text) {
    std::string s = html_trim(tag_text);
    if (!s.empty() && s.front() == '<') s.erase(0, 1);
    if (!s.empty() && s.back() == '>') s.pop_back();
    s = html_trim(s);
    bool opening = true, closing = false, instruction = false;
    if (!s.empty() && s.front() == '/') {
        s.erase(0, 1);
        opening = false;
        closing = true;
    }
    if (!s.empty() && s.back() == '/') {
        s.pop_back();
        closing = true;
    }
    s = html_trim(s);
    // "<?xml version="1.0"?>" becomes instruction "xml" with its attributes; a lone "?" leaves
    // empty text.
    if (!s.empty() && s.front() == '?' && s.back() == '?') {
        s = s.size() >= 2 ? s.substr(1, s.size() - 2) : std::string();
        instruction = true;
        s = html_trim(s);
    }
    size_t name_end = 0;
    while (name_end < s.size() && is_name_char(s[name_end])) ++name_end;
    // The name stops at the first character outside letters, digits and "_-.:", so "<!DOCTYPE
    // html>" has an empty name and its words become valueless attributes.
    const std::string name = q_lib2::to_lower(s.substr(0, name_end));
    const std::string rest = html_trim(s.substr(name_end));

    html_attributes attributes;
    size_t pos = 0, start = 0;
    while (pos < rest.size()) {
        const std::string key = next_token(rest, pos, start);
        if (key.empty()) break;
        // A double-quoted string in key position is skipped.
        if (is_quote(key.front())) continue;
        size_t second_start = 0;
        const std::string second = next_token(rest, pos, second_start);
        if (second == "=") {
            std::string value = next_token(rest, pos, start);
            if (value.size() >= 2 && is_quote(value.front()) && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            // A later duplicate overwrites an earlier one ("x=1 x=2" keeps 2); keys are
            // lower-cased, values keep their case.
            attributes[q_lib2::to_lower(key)] = decode_entities(value);
        } else {
            attributes[q_lib2::to_lower(key)] = std::string();
            // Put the token back: it starts the next attribute.
            if (!second.empty()) pos = second_start;
        }
    }

    // Comments never reach here, so a blank held before a comment stays held for the following
    // text.
    if (held_blank) {
        held_blank = 0;
        if (!is_html_block_name(name)) emit_text(" ", false);
    }
    if (name == "pre") {
        if (opening) pre_stack.push_back(true);
        // The bottom entry is never popped, so a stray "</pre>" changes nothing, and "<pre/>"
        // pushes and pops in one call.
        if (closing && pre_stack.size() > 1) pre_stack.pop_back();
    }
    handler->on_tag(name, instruction, opening, closing, attributes);
    return name;
}

// ---- handler ----

html_handler::html_handler() : reader(new html_reader(this)) {}

html_handler::~html_handler() { delete reader; }

// Order: output is cleared, begin runs, then the reader runs and ends with on_end.
void html_handler::parse(std::istream& in, bool reset) {
    if (reset) clear_output();
    begin();
    reader->parse(in);
}

void html_handler::parse(const std::string& html, bool reset) {
    if (reset) clear_output();
    begin();
    reader->parse(html);
}

void html_handler::parse(const char* data, size_t size, bool reset) {
    if (reset) clear_output();
    begin();
    reader->parse(data, size);
}

void html_handler::put(const std::string& piece) {
    // With to_stream set and out_stream null, the piece is dropped.
    if (to_stream) {
        if (out_stream) out_stream->write(piece.data(), static_cast<std::streamsize>(piece.size()));
    } else {
        output += piece;
    }
}

void html_handler::set_progress(q_lib2::q_update* sink) { reader->set_progress(sink); }

}  // namespace q_parse
