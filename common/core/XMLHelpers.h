// Parsing, writing and slash-path building of DOM documents for the export side and the
// question-bank window. Library failures are reported on standard output and end in a null
// or -1 result; nothing is thrown from parsing or writing.
#pragma once

#include <xercesc/dom/DOM.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>

#include <string>

class CFSObject;

// The caller owns the parser returned (deleting it frees the document); null after an error.
xercesc::XercesDOMParser* XMLParseBuffer(const void* bytes, unsigned length);
xercesc::XercesDOMParser* XMLParseFile(const CFSObject& file);

// Pretty-printed, in UTF-8 or else ISO-8859-1. 0, or -1 after an error message.
int XMLWriteToString(const xercesc::DOMNode* node, std::string& out, bool utf8);
// Replaces the file only once the whole document has been written beside it.
int XMLWriteToFile(const xercesc::DOMNode* node, const CFSObject& file, bool utf8);

// "a/b": the first b at any depth inside the first a at any depth below the start; with
// create, missing components are appended as new last children.
xercesc::DOMElement* XMLFindElement(xercesc::DOMNode* start, const std::wstring& path, bool create);
// Always a new element for the last component (in the namespace when one is given), with a
// text child when text is not empty; missing ancestors are created.
xercesc::DOMElement* XMLGetOrCreateElement(xercesc::DOMNode* start, const std::wstring& path,
                                           const std::wstring& text, const std::wstring& namespace_uri);
xercesc::DOMText* XMLAppendText(xercesc::DOMNode* parent, const std::wstring& text);
