// XML text for writers that assemble XML themselves.
#pragma once

#include <string>

namespace qrv_conv {

// "<![CDATA[" body "]]>"; a "]]>" inside the body is split across two sections, so that no body
// can end the section early.
std::string CdataSection(const std::string& body);
// Converter XHTML or escaped text made fit for any XML reader: named references other than XML's
// own five become numeric ones, bytes above 127 numeric references of their characters, and a
// bare "&" is escaped.
std::string NumericReferences(const std::string& text);

}  // namespace qrv_conv
