// The converter's character output: characters and references, and the inline elements of the
// character formatting that precede them.
#include <algorithm>

#include "common/core/XMLChBuffer.h"
#include "common/core/q_codepage.h"
#include "common/core/q_number.h"
#include "common/core/q_string.h"
#include "common/textconv/html_entities.h"
#include "common/textconv/rtf_to_xhtml.h"

namespace q_parse {

namespace {

// Compares case-insensitively by upper-casing only the name, so what must already be upper case.
bool is_upper_name(const std::string& name, const char* what) { return q_lib2::to_upper(name) == what; }

// Maps a size in half-points to a relative HTML font size. The default 24 (12 pt) falls in the
// "+0" band, 16 gives "-2", and anything above 41 gives "+4".
const char* relative_size(int size) {
    if (size <= 17) return "-2";
    if (size <= 21) return "-1";
    if (size <= 25) return "+0";
    if (size <= 29) return "+1";
    if (size <= 33) return "+2";
    if (size <= 41) return "+3";
    return "+4";
}

// The value written for a byte that no table maps: its Windows-1252 value, bytes that code page
// leaves undefined keeping their own value; Mac bytes first become the Windows byte of the same
// character, or 0x81 when there is none.
uint32_t last_resort(int charset, unsigned char c) {
    unsigned char b = c;
    if (charset == 2) {
        b = 0x81;
        const uint32_t u = q_lib2::codepage_to_unicode(10000, c);
        // A character below 128 keeps its ASCII byte. Otherwise the loop looks for the same
        // character in the Windows upper half, and b stays 0x81 when neither finds it.
        if (u != 0 && u < 128) b = static_cast<unsigned char>(u);
        for (unsigned k = 128; u != 0 && k < 256; ++k)
            if (q_lib2::codepage_to_unicode(1252, static_cast<uint8_t>(k)) == u) {
                b = static_cast<unsigned char>(k);
                break;
            }
    }
    // These bytes have no Windows-1252 character and are returned as themselves. This also makes
    // 0x81 the value for an unmatched Mac byte.
    switch (b) {
    case 0x81: case 0x8D: case 0x8E: case 0x8F: case 0x90: case 0x9D: case 0x9E: return b;
    default: break;
    }
    // Any other byte that the table cannot map also falls back to its own value.
    const uint32_t u = q_lib2::codepage_to_unicode(1252, b);
    return u != 0 ? u : b;
}

std::string escape_attribute(const std::string& s) { return xml_attribute(q_lib2::widen_bytes(s)); }

}  // namespace

// The state with nothing on. Only the font is set, to the default font or to -1 when there is
// none, so needs_reset and apply_formatting treat the default font as needing no element.
rtf_char_state rtf_to_xhtml::plain_state() const {
    rtf_char_state s;
    s.font = default_font >= 0 ? default_font : -1;
    return s;
}

rtf_color rtf_to_xhtml::colour_at(int index) const {
    // A colour number beyond the table names no colour.
    if (index < 0 || static_cast<size_t>(index) >= colours.size()) return rtf_color{};
    return colours[static_cast<size_t>(index)];
}

// A negative component marks an undefined colour and yields the fallback. Otherwise each component
// becomes two hex digits, six in all after the #.
std::string rtf_to_xhtml::css_color(const rtf_color& c, const std::string& fallback) {
    if (c.red < 0 || c.green < 0 || c.blue < 0) return fallback;
    return "#" + q_lib2::to_hex<std::string>(static_cast<uint32_t>(c.red), 2) +
           q_lib2::to_hex<std::string>(static_cast<uint32_t>(c.green), 2) +
           q_lib2::to_hex<std::string>(static_cast<uint32_t>(c.blue), 2);
}

// Lightness as a percentage: the mean of the smallest and largest components, scaled from 0–255 to
// 0–100. For example, (0, 0, 80) gives 40 * 100 / 255 = 15.
int rtf_to_xhtml::lightness(const rtf_color& c) {
    // In 64 bits: a damaged colour table may hold any 32-bit value.
    const int64_t lo = std::min({c.red, c.green, c.blue});
    const int64_t hi = std::max({c.red, c.green, c.blue});
    return static_cast<int>(((lo + hi) / 2) * 100 / 255);
}

// Open elements are only ever closed together, through closers. So a reset is needed whenever the
// written state has something on that the target turns off or changes, while a change that only
// adds formatting can be opened on top. Size 24 counts as needing no element.
bool rtf_to_xhtml::needs_reset(const rtf_char_state& w, const rtf_char_state& t) const {
    return (w.bold && !t.bold) || (w.italic && !t.italic) || (w.strike && !t.strike) ||
           (w.underline != 0 && w.underline != t.underline) ||
           // Every font but the default one may have an element open, font 0 too.
           (w.font >= 0 && w.font != default_font && w.font != t.font) || (w.size != 24 && w.size != t.size) ||
           (w.color >= 0 && w.color != t.color) || (w.background >= 0 && w.background != t.background) ||
           (w.highlight >= 0 && w.highlight != t.highlight) || (w.vertical != 0 && w.vertical != t.vertical) ||
           (!w.link_text().empty() && w.link_text() != t.link_text());
}

// Brings the output in line with the top of char_stack. When needs_reset says so, every open
// element is closed and written starts again from plain; then only the differences are opened.
// Each closer is prepended, so closers stays in nesting order for the next reset.
void rtf_to_xhtml::apply_formatting() {
    rtf_char_state& t = char_stack.back();
    // Nothing is written when nothing has changed.
    if (written.same_format(t)) return;
    if (needs_reset(written, t)) {
        text += closers;
        closers.clear();
        written = plain_state();
    }
    rtf_char_state& w = written;

    std::string face, size, colour, background;
    // A font element is needed only for a font other than the default. An unknown font number
    // leaves the face empty, as does a name equal to the default font's name in any case.
    if (t.font >= 0 && t.font != w.font && (default_font < 0 || default_font != t.font)) {
        if (static_cast<size_t>(t.font) < font_names.size()) face = font_names[static_cast<size_t>(t.font)];
        if (face == "TMS RMN") face = "TIMES NEW ROMAN";
        if (q_lib2::to_upper(face) == q_lib2::to_upper(default_font_name)) face.clear();
    }
    // With styles, the half-point size becomes points (24 gives 12pt); otherwise relative_size
    // gives an HTML size.
    if (t.size > 0 && t.size != w.size) size = xhtml_styles ? std::to_string(t.size / 2) : relative_size(t.size);
    bool hasBackground = false;
    rtf_color back;
    if (t.background >= 0 && t.background != w.background) {
        back = colour_at(t.background);
        hasBackground = true;
    }
    // Highlight is read after background, so when both change, the highlight colour wins.
    if (t.highlight >= 0 && t.highlight != w.highlight) {
        back = colour_at(t.highlight);
        hasBackground = true;
    }
    bool tookColour = false;
    rtf_color fore;
    if (t.color >= 0 && t.color != w.color) {
        fore = colour_at(t.color);
        colour = css_color(fore, "");
        tookColour = true;
    }
    // A background with no usable text colour gets white text when its lightness is below 21 and
    // black text otherwise.
    if (hasBackground) {
        background = css_color(back, "");
        if (!tookColour || fore.red < 0 || fore.green < 0 || fore.blue < 0)
            colour = lightness(back) < 21 ? "#FFFFFF" : "#000000";
    }
    // Face, size and colours share one element, either a styled span or a font element, which is
    // closed by a single closer.
    if (!face.empty() || !size.empty() || !colour.empty() || !background.empty()) {
        // Only the face needs escaping here; the other values are built from numbers.
        face = escape_attribute(face);
        if (xhtml_styles) {
            std::string style;
            if (!face.empty()) style += " font-family: " + face + ";";
            if (!size.empty()) style += " font-size: " + size + "pt;";
            if (!colour.empty()) style += " color: " + colour + ";";
            if (!background.empty()) style += " background: " + background + ";";
            text += "<span style=\"" + q_lib2::trim(style) + "\">";
            closers.insert(0, "</span>");
        } else {
            text += "<font";
            if (!face.empty()) text += " face=\"" + face + "\"";
            if (!size.empty()) text += " size=\"" + size + "\"";
            if (!colour.empty()) text += " color=\"" + colour + "\"";
            if (!background.empty()) text += " style=\"background: " + background + ";\"";
            text += ">";
            closers.insert(0, "</font>");
        }
    }
    // Each opened element's closer goes in front, so the last one opened closes first.
    auto open = [this](const char* tag, const char* closer) {
        text += tag;
        closers.insert(0, closer);
    };
    if (t.bold && !w.bold) open("<b>", "</b>");
    if (t.italic && !w.italic) open("<i>", "</i>");
    if (t.underline == 1 && w.underline != 1) open("<u>", "</u>");
    if (t.underline == 2 && w.underline != 2)
        open("<span style=\"text-decoration: underline; border-bottom-width: 1px; border-bottom-style: solid;\">",
             "</span>");
    if (t.strike && !w.strike) open("<strike>", "</strike>");
    if (t.vertical != 0 && t.vertical != w.vertical) {
        if (t.vertical == 1) open("<sup>", "</sup>");
        if (t.vertical == 2) open("<sub>", "</sub>");
    }
    // The link text becomes the anchor's href, widened and attribute-escaped, with control
    // characters replaced.
    if (!t.link_text().empty() && t.link_text() != w.link_text()) {
        std::wstring wide;
        q_lib2::widen(wide, t.link_text());
        text += "<a target=\"_blank\" href=\"" + xml_attribute(wide) + "\">";
        closers.insert(0, "</a>");
    }
    // Records what is now open, so the next call compares against it.
    written = t;
}

// Closes every open element by applying a plain state, since needs_reset holds whenever anything
// is open. It then restores the real state, so the next text reopens its formatting.
void rtf_to_xhtml::close_formatting() {
    rtf_char_state& t = char_stack.back();
    const rtf_char_state saved = t;
    t = plain_state();
    apply_formatting();
    char_stack.back() = saved;
}

// Writes one byte with the four XML specials escaped. Control bytes other than tab, LF and CR are
// dropped.
void rtf_to_xhtml::write_plain_char(unsigned char c) {
    switch (c) {
    case '&': text += "&amp;"; break;
    case '<': text += "&lt;"; break;
    case '>': text += "&gt;"; break;
    case '"': text += "&quot;"; break;
    default:
        if (c >= 32 || c == '\t' || c == '\n' || c == '\r') text += static_cast<char>(c);
        break;
    }
}

// Characters that reach a reference are Unicode and are written outside their font's face.
void rtf_to_xhtml::write_reference(uint32_t u) {
    u = XMLSafeChar(u);
    rtf_char_state& t = char_stack.back();
    const int f = t.font;
    // Clearing the font for this one apply keeps the reference out of a face element. The font is
    // put back afterwards, so later characters are unchanged.
    t.font = -1;
    apply_formatting();
    // ASCII goes through write_plain_char. Anything else becomes an entity, using a name where
    // entity_writes_name allows.
    if (u < 128)
        write_plain_char(static_cast<unsigned char>(u));
    else
        text += code_to_entity(static_cast<int>(u), entity_writes_name(static_cast<int>(u)));
    char_stack.back().font = f;
}

// Turns each '$' written since from into &#36;, unless static_variables or writing_reference is
// set. It returns early when no '$' follows from, and otherwise rebuilds the tail.
void rtf_to_xhtml::protect_dollars(size_t from) {
    if (static_variables || writing_reference) return;
    if (text.find('$', from) == std::string::npos) return;
    std::string tail;
    tail.reserve(text.size() - from + 16);
    for (size_t i = from; i < text.size(); ++i) {
        if (text[i] == '$')
            tail += "&#36;";
        else
            tail += text[i];
    }
    text.resize(from);
    text += tail;
}

// Converts a run of bytes in the top state's font. Each byte becomes a plain character, a numeric
// reference to its own value, or a Unicode reference. The choice goes through the font's code
// page, then the symbol font names, then the font mapping tables.
void rtf_to_xhtml::write_text(const std::string& run) {
    if (run.empty()) return;
    const size_t start = text.size();
    const rtf_char_state saved = char_stack.back();
    const int f = saved.font;
    std::string fontName;
    int codepage = -1;
    if (f >= 0 && static_cast<size_t>(f) < font_names.size()) {
        fontName = font_names[static_cast<size_t>(f)];
        const int cs = font_charsets[static_cast<size_t>(f)];
        // A charset of 0 or below leaves codepage at -1, so no byte maps through a code page.
        if (cs >= 1) codepage = q_lib2::codepage_from_charset(cs);
    }
    const bool symbol = is_upper_name(fontName, "SYMBOL") || is_upper_name(fontName, "QHNSPECL");
    // Formatting is applied lazily: once before the first plain or numeric output, and again after
    // each reference, because write_reference applies its own font-less formatting.
    bool formatted = false;
    auto format = [&] {
        if (!formatted) {
            apply_formatting();
            formatted = true;
        }
    };
    auto plain = [&](unsigned char c) {
        format();
        write_plain_char(c);
    };
    auto numeric = [&](uint32_t v) {
        format();
        text += "&#" + std::to_string(v) + ";";
    };
    auto reference = [&](uint32_t u) {
        write_reference(u);
        formatted = false;
    };
    for (const char ch : run) {
        const auto c = static_cast<unsigned char>(ch);
        const uint32_t u = codepage >= 0 ? q_lib2::codepage_to_unicode(codepage, c) : 0;
        // ASCII in a non-symbol font with no code-page character is written as itself.
        if (c < 128 && !symbol && u == 0) {
            plain(c);
        } else if (numeric_symbol_chars && symbol) {
            if (u != 0)
                reference(u);
            else if (c >= 128)
                numeric(c);
            else
                plain(c);
        } else if (u != 0) {
            reference(u);
        } else if (const uint32_t g = q_lib2::font_char_to_unicode(charset, fontName, c, true); g != 0) {
            reference(g);
        } else if (symbol) {
            if (c >= 128)
                numeric(c);
            else
                plain(c);
        } else {
            // Non-symbol bytes that nothing maps get last_resort's value, based on the document
            // charset.
            numeric(last_resort(charset, c));
        }
    }
    // Puts back the top state, so no change made while writing outlasts the run.
    char_stack.back() = saved;
    // protect_dollars covers everything the run wrote, tags included.
    protect_dollars(start);
}

void rtf_to_xhtml::write_unicode(int value) {
    // Sets how many following bytes are skipped as the character's fallback, taken from the
    // group's uc_count. This happens even inside skipped destinations.
    uc_skip = top().uc_count;
    // Nothing of a skipped destination (list tables and the like) reaches the output.
    if (skipped()) return;
    apply_formatting();
    // Characters above 32767 come as negative values; those above 65535 as a surrogate pair.
    int64_t code = value < 0 ? static_cast<int64_t>(value) + 65536 : value;
    // A low surrogate that comes right after its high half, with nothing written between them,
    // replaces the high half's output. For example, 0xD83D then 0xDE00 gives 0x10000 + (0x3D <<
    // 10) + 0x200 = 0x1F600. Any formatting written by apply_formatting in between breaks the
    // pairing.
    if (code >= 0xDC00 && code <= 0xDFFF && surrogate_at != std::string::npos && surrogate_end == text.size()) {
        text.resize(surrogate_at);
        code = 0x10000 + ((static_cast<int64_t>(surrogate_high) - 0xD800) << 10) + (code - 0xDC00);
    }
    // Any other character ends a pending pair.
    surrogate_at = std::string::npos;
    const size_t start = text.size();
    // A high surrogate is written for now and its position kept, so it can be replaced if its low
    // half follows.
    if (code >= 0xD800 && code <= 0xDBFF) {
        surrogate_at = start;
        surrogate_high = static_cast<uint32_t>(code);
    }
    // Values out of range, negatives included, become U+FFFD. For example, -4064 above became
    // 61472 and is kept.
    const uint32_t u = code < 0 || code > 0x10FFFF ? 0xFFFD : XMLSafeChar(static_cast<uint32_t>(code));
    std::wstring ch(1, static_cast<wchar_t>(u));
    // When caps is on in the group, the character is upper-cased.
    if (top().caps != 0) ch = q_lib2::to_upper(ch);
    text += xml_escape(ch, false, true);
    surrogate_end = text.size();
    protect_dollars(start);
}

// The second parameter is ignored. The four XML specials are escaped and characters above 127
// become entities, using names only when named is set and entity_writes_name agrees; ASCII,
// control characters included, is copied as is.
std::string xml_escape(const std::wstring& text, bool /*unused*/, bool named) {
    std::string out;
    out.reserve(text.size());
    for (const wchar_t ch : text) {
        const uint32_t u = XMLSafeChar(static_cast<uint32_t>(ch));
        switch (u) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            if (u > 127) {
                const int code = static_cast<int>(u);
                out += code_to_entity(code, named && entity_writes_name(code));
            } else {
                out += static_cast<char>(u);
            }
            break;
        }
    }
    return out;
}

// Attribute values replace every character below 0x20, tab and newline included, with U+FFFD, and
// never use named entities.
std::string xml_attribute(const std::wstring& text) {
    std::wstring safe = text;
    for (wchar_t& ch : safe)
        if (static_cast<uint32_t>(ch) < 0x20) ch = 0xFFFD;
    return xml_escape(safe, false, false);
}

// Removes a leading <div> and the </div> that find reports, keeping what follows it. find's result
// is used as 1-based, with 0 meaning not found. For example, with <div>a</div>b and the </div> at
// 0-based 6, p is 6 and the result is ab.
std::string strip_outer_div(const std::string& text) {
    if (text.compare(0, 5, "<div>") != 0) return text;
    const unsigned at = q_lib2::find(text, "</div>", 1, true);
    if (at == 0) return text;
    const size_t p = at - 1;
    return text.substr(5, p - 5) + text.substr(p + 6);
}

}  // namespace q_parse
