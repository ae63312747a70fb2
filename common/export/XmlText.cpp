#include "common/export/XmlText.h"

#include <cstdint>

#include "common/core/XMLChBuffer.h"
#include "common/core/q_string.h"
#include "common/textconv/html_entities.h"

namespace qrv_conv {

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
        if (end >= xhtml.size() || xhtml[end] != ';') {
            out += "&amp;";
            continue;
        }
        const std::string ref = xhtml.substr(i, end - i + 1);
        if (ref[1] == '#' || ref == "&amp;" || ref == "&lt;" || ref == "&gt;" || ref == "&quot;" ||
            ref == "&apos;") {
            out += ref;
        } else {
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

std::string PageText(const std::string& text, bool xhtmlForm) {
    std::string page = xhtmlForm ? NumericReferences(text) : text;
    for (size_t at = page.find('\x7f'); at != std::string::npos; at = page.find('\x7f', at))
        page.replace(at, 1, "&#65533;");
    return page;
}

}  // namespace qrv_conv
