// Process-wide set-up of the XML library and the one way parsers are made.
#pragma once

#include <xercesc/parsers/XercesDOMParser.hpp>

// Initialises the XML library on first use; it is shut down at exit.
void XMLPlatformInit();

// A DOM parser that never reaches outside the text it is given: no external DTD, external
// entities read as empty text, entity expansion bounded, and malformed text raising the
// parser's SAXParseException. The caller owns the parser.
xercesc::XercesDOMParser* XMLNewParser();
