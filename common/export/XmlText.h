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
// XML text as NumericReferences gives it, its character data composed canonically, so that "e"
// and a combining acute are the one "&#233;". Markup is read as XML reads it and left as it is:
// a comment to its "-->", a processing instruction to its "?>", a CDATA section to its "]]>", a
// tag to the ">" outside its quoted values (a ">" inside them included); markup that never closes
// runs to the end, left as it is. Text the quick check finds composed comes back as it is; a run
// of text holding anything but ASCII, numeric references and XML's own five is left as it is.
std::string ComposedReferences(const std::string& xml);
// Text written into an HTML page: U+007F, which HTML forbids, as a reference to U+FFFD; for a
// page in the XHTML form also NumericReferences, so that an XML reader without the DTD (a
// browser opening an .xhtml file) reads the page.
std::string PageText(const std::string& text, bool xhtmlForm);

}  // namespace qrv_conv
