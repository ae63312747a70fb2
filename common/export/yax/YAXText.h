// Making texts safe for the key "=" value "@" lines of YAX question files, the plain-text forms
// of version 1, and finding the blanks of fill-in questions in their XHTML.
#pragma once

#include <string>
#include <vector>

namespace qrv_conv::yax {

// Names, topics and script: "\" doubled, "@" as "\@", trimmed.
std::string EscapeValue(const std::string& text);
// XHTML values: "\" quadrupled, "@" as "\@", decimal references of characters that are not
// plain text wrapped in <math><mi>; version 2.5 also turns "<br />", curly quotes and "&#36;"
// into the forms its reader takes.
std::string EscapeHtmlValue(const std::string& xhtml, bool version2);
// Every "<...>" removed; an unclosed "<" and what follows stay. Trimmed.
std::string StripTags(const std::string& text);
// Character references as the file's 8-bit characters (a code up to 255 as that byte), each
// character with its combining marks composed and placed as one; one the set lacks becomes
// "?" and sets *replaced. A name the entity table does not know stays as written.
std::string DecodeReferences(const std::string& text, bool* replaced = nullptr);
std::string PercentEncode(const std::string& text, bool encodeComma, bool* replaced = nullptr);
std::string PlainText(const std::string& text, bool* replaced = nullptr);

// Replaces "__1__", "__2__", ... (each searched after the one before) by "<1>", "<2>", ...
// and returns how many were found.
int ReplaceMarkedBlanks(std::string& xhtml);
// The items of an answer written as "<div>" lines introduced by "__1__", "__2__", ...: each
// item's lines, percent-encoded without the comma rule. Returns the number of items.
int SplitNumberedItems(const std::string& xhtml, std::vector<std::string>& items);
// Replaces every run of two or more "_" by "<1>", "<2>", ... and returns how many there were.
int ReplaceUnderscoreRuns(std::string& xhtml);
// The answers of `runs` underscore blanks from the plain answer text: the whole text for fewer
// than two runs, else its comma-separated pieces, trimmed. True when they match the runs.
bool SplitBlankAnswers(const std::string& plainAnswer, int runs, std::vector<std::string>& answers);

// A decimal fraction as a percentage, moving the point two places: "0.05" gives "5".
std::string FractionToPercent(const std::string& decimal);

}  // namespace qrv_conv::yax
