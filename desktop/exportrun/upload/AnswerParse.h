// Reading a course server's XML answer without letting it hold the program. The XML library's
// DOM builder slows down with the square of the attributes or namespace declarations on one
// element and of the distinct names in a document, so a linear scan of the tags first refuses
// what no real answer carries; what passes is parsed a piece at a time while the caller is asked
// about every 0.1 s, and its Cancel stops the parse.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <xercesc/parsers/XercesDOMParser.hpp>

#include "desktop/exportrun/bridge/BridgeStatus.h"

namespace upload {

// Far above what a real answer carries: a dozen levels, a handful of attributes and
// declarations on an element, a few dozen names in all.
struct AnswerLimits {
    size_t depth = 64;
    size_t attributes = 64;  // on one element, declarations included
    size_t namespaces = 32;  // declarations on one element
    size_t names = 1024;     // distinct element and attribute names, prefixes and namespace names
};

// Whether the text's tags stay within the limits. Comments, CDATA sections and processing
// instructions are skipped; a document type, or a start tag the parser would refuse anyway, is
// refused here.
bool WithinLimits(std::string_view xml, const AnswerLimits& limits = AnswerLimits());

enum class AnswerParse { Parsed, Unreadable, Cancelled };

// Parses the text as UTF-8 (the encoding the scan read it in) into parser, after the scan.
// progress, when it has a function, is asked with 0 about every 0.1 s; a non-zero answer stops
// the parse. Unreadable for a refused or malformed text; the parser holds the document after
// Parsed.
AnswerParse ParseAnswer(const std::string& xml, bool namespaces, const bridge::BridgeProgress& progress,
                        std::unique_ptr<xercesc::XercesDOMParser>& parser,
                        const AnswerLimits& limits = AnswerLimits());

}  // namespace upload
