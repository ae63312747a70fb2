// Reading a course server's XML answer without letting it hold the program. The XML library
// slows down with the square of the attributes or namespace declarations on one element, so a
// linear scan of the tags first refuses what no real answer carries; what passes is parsed a
// piece at a time while the caller is asked about every 0.1 s, and its Cancel stops the parse.
// The answer becomes a plain tree of its elements, not the library's DOM, whose name pool slows
// down with the square of the distinct names in a document.
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/exportrun/bridge/BridgeStatus.h"

namespace upload {

// Far above what a real answer carries: a dozen levels, a handful of attributes and
// declarations on an element, a few dozen names in all. Encoded answers may declare a prefix of
// its own for each record (ns1, ns2, ... or q1, q2, ...), so the distinct names may grow with the
// answer, but never faster than one for every namesBytes of text: a record with its declaration
// is far longer than that.
struct AnswerLimits {
    size_t depth = 64;
    size_t attributes = 64;  // on one element, declarations included
    size_t namespaces = 32;  // declarations on one element
    // Distinct qualified element and attribute names (declarations included), namespace names and
    // processing-instruction targets: names, or one for every namesBytes, whichever is more.
    size_t names = 1024;
    size_t namesBytes = 64;
    // A document type without an internal subset is passed over (its external part is never
    // read); one with an internal subset is refused, as is any document type when this is off.
    bool documentType = false;
};

// Whether the text's tags stay within the limits. Comments, CDATA sections and processing
// instructions are skipped; a document type the limits do not allow, or a start tag the parser
// would refuse anyway, is refused here.
bool WithinLimits(std::string_view xml, const AnswerLimits& limits = AnswerLimits());

// The most text the readers of answers take between two looks at the caller (CallerPoll): a
// long text or an embedded picture is no unpolled stretch.
constexpr size_t kPollBytes = 64 * 1024;

// Asks the caller with 0 about every 0.1 s of work on an answer; once it answers non-zero, the
// work stops. Without a function nothing is asked. The work looks at it at least every
// kPollBytes of text and between elements.
class CallerPoll {
public:
    explicit CallerPoll(const bridge::BridgeProgress& progress);
    // True once the caller asked to stop; asks only when the interval has passed.
    bool Cancelled();
    // Whether the caller has asked to stop, without asking.
    bool stopped() const { return cancelled_; }

    using Clock = std::chrono::steady_clock::time_point (*)();
    // The clock the intervals are measured on (tests count asks on a clock of their own); null
    // for the steady clock.
    static void SetClockForTests(Clock clock);

private:
    bridge::BridgeProgress progress_;
    std::chrono::steady_clock::time_point next_;
    bool cancelled_ = false;
};

// One element of a parsed answer, its text in UTF-8.
struct AnswerElement {
    std::string name;  // as written, prefix included
    // Names as written and values; namespace declarations are left out when namespaces are read.
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text;  // the text directly in the element, CDATA sections too, in order
    std::vector<const AnswerElement*> children;

    // The name behind its prefix.
    std::string_view localName() const;
    // The value of the first attribute of that name, or (local) of that name behind its prefix;
    // null when there is none.
    const std::string* attribute(std::string_view attributeName, bool local = false) const;
};

// The elements of an answer in document order, the root first.
struct AnswerDocument {
    std::deque<AnswerElement> elements;
    const AnswerElement* root() const { return elements.empty() ? nullptr : &elements.front(); }
};

enum class AnswerParse { Parsed, Unreadable, Cancelled };

// Parses the text as UTF-8 (the encoding the scan read it in) into document, after the scan.
// progress, when it has a function, is asked with 0 about every 0.1 s of the scan and the parse;
// a non-zero answer stops them. Unreadable for a refused or malformed text; the document is empty
// unless Parsed.
AnswerParse ParseAnswer(const std::string& xml, bool namespaces, const bridge::BridgeProgress& progress,
                        AnswerDocument& document, const AnswerLimits& limits = AnswerLimits());

}  // namespace upload
