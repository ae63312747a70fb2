// A direct writer of DOM documents that produces exactly the bytes of the XML library's
// pretty-printing serialiser for the documents this program builds, many times faster.
#pragma once

#include <xercesc/dom/DOM.hpp>

#include <string>

// Appends the whole document, pretty-printed, in the encoding given (null or empty: the
// document's own, else UTF-8). False, with out unchanged, when the document holds anything
// this writer does not write the library's way (other node kinds, namespaces, characters XML
// cannot hold, other encodings or XML versions): the caller then uses the library's writer.
bool XMLWritePretty(const xercesc::DOMDocument* document, const XMLCh* encoding, std::string& out);
