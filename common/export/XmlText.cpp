/*
 * Text helpers for XML and XHTML output: wrapping text in CDATA, turning named and non-ASCII
 * characters into numeric references, and composing numeric references in character data.
 * ComposedReferences walks the document with MarkupEnd so that only text between markup changes.
 * ComposeRun decodes each run with DecodeRun, passes it through text_clusters and escapes it
 * again. PageText applies NumericReferences when asked and then replaces DEL bytes.
 */
#include "common/export/XmlText.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "common/core/XMLChBuffer.h"
#include "common/core/q_string.h"
#include "common/files/TextClusters.h"
#include "common/textconv/html_entities.h"

namespace qrv_conv {

// A body holding "]]>" is split across sections, so "a]]>b" gives "<![CDATA[a]]]]><![CDATA[>b]]>".
// The 12 reserved bytes are the opening and closing markers.
std::string CdataSection(const std::string& body) {
    std::string out = "<![CDATA[";
    out.reserve(body.size() + 12);
    size_t start = 0;
    for (size_t at = body.find("]]>"); at != std::string::npos; at = body.find("]]>", start)) {
        // "]]" closes one section, ">" opens the next.
        out.append(body, start, at + 2 - start);
        out += "]]><![CDATA[";
        start = at + 2;
    }
    out.append(body, start, std::string::npos);
    out += "]]>";
    return out;
}

// Works byte by byte: each byte above 127 is widened on its own and written as a numeric
// reference. U+FFFD is used when widening gives nothing.
std::string NumericReferences(const std::string& xhtml) {
    std::string out;
    out.reserve(xhtml.size());
    for (size_t i = 0; i < xhtml.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(xhtml[i]);
        if (c > 127) {
            const std::wstring w = q_lib2::widen(std::string(1, static_cast<char>(c)));
            const uint32_t code = w.empty() ? 0xFFFD : static_cast<uint32_t>(w[0]);
            out += "&#" + std::to_string(XMLSafeChar(code)) + ";";
            continue;
        }
        if (c != '&') {
            out += static_cast<char>(c);
            continue;
        }
        // A reference ends at ";" within a short name; a bare "&" is escaped.
        size_t end = i + 1;
        while (end < xhtml.size() && end - i <= 33 && xhtml[end] != ';' && xhtml[end] != '&' && xhtml[end] != '<')
            ++end;
        // If no ';' comes before the end, another '&', a '<' or the length limit, only the '&' is
        // escaped and the following characters are copied as text.
        if (end >= xhtml.size() || xhtml[end] != ';') {
            out += "&amp;";
            continue;
        }
        const std::string ref = xhtml.substr(i, end - i + 1);
        // Numeric references and XML's five predefined ones are kept as written.
        if (ref[1] == '#' || ref == "&amp;" || ref == "&lt;" || ref == "&gt;" || ref == "&quot;" ||
            ref == "&apos;") {
            out += ref;
        } else {
            // Any other name is looked up. On a negative result the '&' is escaped and the name
            // stays as plain text.
            const int code = q_parse::entity_to_code(ref);
            if (code < 0) {
                out += "&amp;";
                continue;
            }
            out += "&#" + std::to_string(XMLSafeChar(static_cast<uint32_t>(code))) + ";";
        }
        i = end;
    }
    return out;
}

namespace {

// The characters of a run of XML text; false for anything but ASCII and numeric or XML's own
// references.
bool DecodeRun(std::string_view run, std::wstring& text) {
    static const struct {
        std::string_view name;
        wchar_t c;
    } kOwn[] = {{"&amp;", L'&'}, {"&lt;", L'<'}, {"&gt;", L'>'}, {"&quot;", L'"'}, {"&apos;", L'\''}};
    for (size_t i = 0; i < run.size();) {
        const unsigned char c = static_cast<unsigned char>(run[i]);
        if (c > 127) return false;
        if (c != '&') {
            text += static_cast<wchar_t>(c);
            ++i;
            continue;
        }
        const size_t semi = run.find(';', i);
        // A ';' more than 12 characters after the '&' rejects the whole run.
        if (semi == std::string_view::npos || semi - i > 12) return false;
        const std::string_view ref = run.substr(i, semi - i + 1);
        i = semi + 1;
        // A numeric reference needs at least one character after "&#". Zero, values above U+10FFFF
        // and surrogates reject the run.
        if (ref.size() > 3 && ref[1] == '#') {
            const int code = q_parse::entity_to_code(std::string(ref));
            if (code <= 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
            text += static_cast<wchar_t>(code);
            continue;
        }
        bool own = false;
        for (const auto& named : kOwn)
            if (ref == named.name) {
                text += named.c;
                own = true;
            }
        if (!own) return false;
    }
    return true;
}

// A run is copied unchanged if it has no numeric reference, fails to decode, or its text is
// reported as standing alone. Otherwise the composed text is escaped again: '&', '<' and '>' by
// name, and control and non-ASCII characters as numbers.
void ComposeRun(std::string_view run, std::string& out) {
    std::wstring text;
    if (run.find("&#") == std::string_view::npos || !DecodeRun(run, text) ||
        text_clusters::StandsAlone(std::wstring_view(text))) {
        out += run;
        return;
    }
    for (const wchar_t c : text_clusters::Compose(text)) {
        switch (c) {
        case L'&': out += "&amp;"; break;
        case L'<': out += "&lt;"; break;
        case L'>': out += "&gt;"; break;
        default:
            // Characters below 32, tab and newline included, become numeric references.
            if (c > 127 || c < 32)
                out += "&#" + std::to_string(static_cast<uint32_t>(c)) + ";";
            else
                out += static_cast<char>(c);
        }
    }
}

// The end of the markup that starts at `at` (its "<"), read as XML reads it: a comment through
// "-->", a processing instruction through "?>", a CDATA section through "]]>", a declaration
// through the ">" that closes its internal subset, a tag through the first ">" outside its quoted
// values. Markup that never closes runs to the end. One pass, never back.
size_t MarkupEnd(std::string_view xml, size_t at) {
    const auto through = [xml](std::string_view close, size_t from) {
        const size_t found = xml.find(close, from);
        return found == std::string_view::npos ? xml.size() : found + close.size();
    };
    const std::string_view markup = xml.substr(at);
    if (markup.starts_with("<!--")) return through("-->", at + 4);
    if (markup.starts_with("<![CDATA[")) return through("]]>", at + 9);
    if (markup.starts_with("<?")) return through("?>", at + 2);
    const bool declaration = markup.starts_with("<!");
    char quote = 0;
    int depth = 0;
    // Quotes hide '>' and brackets. In declarations, '[' and ']' track the internal subset so that
    // a '>' inside it does not end the markup.
    for (size_t i = at + 1; i < xml.size(); ++i) {
        const char c = xml[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (declaration && c == '[') {
            ++depth;
        } else if (declaration && c == ']' && depth > 0) {
            --depth;
        } else if (c == '>' && depth == 0) {
            return i + 1;
        }
    }
    return xml.size();
}

}  // namespace

std::string ComposedReferences(const std::string& xml) {
    std::string out;
    out.reserve(xml.size());
    const std::string_view all(xml);
    for (size_t i = 0; i < all.size();) {
        // Markup as it is; only character data is composed.
        const size_t end = all[i] == '<' ? MarkupEnd(all, i) : std::min(all.find('<', i), all.size());
        if (all[i] == '<')
            out += all.substr(i, end - i);
        else
            ComposeRun(all.substr(i, end - i), out);
        i = end;
    }
    return out;
}

// DEL bytes pass through NumericReferences unchanged and are replaced afterwards, so they become
// U+FFFD references whether or not xhtmlForm is set. The search resumes at the inserted '&', which
// is not DEL.
std::string PageText(const std::string& text, bool xhtmlForm) {
    std::string page = xhtmlForm ? NumericReferences(text) : text;
    for (size_t at = page.find('\x7f'); at != std::string::npos; at = page.find('\x7f', at))
        page.replace(at, 1, "&#65533;");
    return page;
}

}  // namespace qrv_conv
