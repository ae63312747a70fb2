// The converter's equations: equation objects become MathML, MathML with an element prefix or
// an applet carrying MathML; data that cannot be read leaves the equation's own picture.
#include <xercesc/dom/DOMException.hpp>

#include "common/core/q_errlog.h"
#include "common/core/q_exception.h"
#include "common/core/q_string.h"
#include "common/equation/MtefMathMLConverter.h"
#include "common/textconv/rtf_to_xhtml.h"

namespace q_parse {

namespace {

// "Error reading Equation Editor data"
constexpr int32_t equation_read_error = 2;

// The versions the equation reader takes; with any other it would give an empty equation.
bool known_equation_version(const std::string& data) {
    if (data.empty()) return false;
    const unsigned char version = static_cast<unsigned char>(data[0]);
    return (version >= 1 && version <= 5) || version == 101;
}

void append_reference(std::string& out, unsigned value) {
    out += "&#";
    out += std::to_string(value);
    out += ';';
}

// The MathML as the fragment carries it. The writer's bytes above 127 are ISO 8859-1: they
// become references, so that the fragment stays ASCII like the text around it. A blank that
// follows a blank becomes a reference too, so that the paragraph's clean-up of blank runs
// cannot put its own markup into the equation.
std::string fragment_markup(const std::string& mathml) {
    std::string out;
    out.reserve(mathml.size() + mathml.size() / 8);
    char previous = '\0';
    for (const char c : mathml) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u > 127 || (c == ' ' && previous == ' '))
            append_reference(out, u);
        else
            out += c;
        previous = c;
    }
    return out;
}

// The markup as an attribute value: besides the ampersand and the double quote, the angle
// brackets (an attribute may not hold "<") and the line and tab characters (a reader would
// turn them into blanks) are escaped.
std::string attribute_markup(const std::string& markup) {
    std::string out;
    out.reserve(markup.size() + markup.size() / 4);
    for (const char c : markup) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\t':
        case '\n':
        case '\r': append_reference(out, static_cast<unsigned char>(c)); break;
        default: out += c; break;
        }
    }
    return out;
}

}  // namespace

void rtf_to_xhtml::convert_equation() {
    if (equation_mode == 0) return;
    const std::string data = q_lib2::hex_decode_string(object_data);
    std::string mathml;
    try {
        if (known_equation_version(data))
            mathml = ConvertMtefToMathML(data, equation_mode == 2 ? mathml_prefix : std::string());
    } catch (const q_lib2::q_x_exception&) {
    } catch (const q_lib2::q_io_exception&) {
    } catch (const xercesc::DOMException&) {
    }
    if (mathml.empty()) {
        // The result group stays pending, so the equation's own picture takes its place.
        if (error_log) error_log->report(equation_read_error, -1);
        return;
    }
    rendition_pending = false;
    equation_markup = fragment_markup(mathml);
}

void rtf_to_xhtml::write_equation() {
    if (equation_markup.empty()) return;
    if (equation_mode != 3) {
        text += equation_markup;
        return;
    }
    const int w = static_cast<int>(picture_goal_width * 1.3 / 15);
    const int h = static_cast<int>(picture_goal_height * 1.3 / 15);
    text += "<applet code=\"webeq3.ViewerControl\" valign=\"middle\" width=\"" + std::to_string(w) + "\" height=\"" +
            std::to_string(h) + "\"><param name=\"eq\" value=\"" + attribute_markup(equation_markup) + "\"/></applet>";
}

}  // namespace q_parse
