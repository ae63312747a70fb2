// Names and labels made from user text: answer letters, file names and identifiers made from
// titles. Letters and white space of wide text follow Unicode rules (the C library's C.UTF-8
// tables), whatever the process locale, so that a Greek or Cyrillic title keeps its letters.
#pragma once

#include <cstdint>
#include <string>

#include "common/files/ItemIdentity.h"

// "" for n below 1; else the letter of (n - 1) mod 26, repeated (n - 1) / 26 + 1 times:
// 1 "A", 26 "Z", 27 "AA", 53 "AAA"; lower-case letters when upper is false.
std::string MakeLetterLabel(int16_t n, bool upper);
// MakeLetterLabel followed by ")"; "" for n below 1.
std::string MakeAnswerDesignator(int16_t n, bool upper);
// "True" for 1, "False" for 2, else empty.
std::string TrueFalseText(uint16_t answer);

// Removes a final ".ef", ".qf" or ".qb" (exact case) from a name of four characters or more.
std::wstring StripDocumentExtension(const std::wstring& name);

// The one rule for text (a title, a chapter's name) that is to name a file, a folder or an
// archive entry: every line or paragraph break (LF, CR, a CR LF pair, VT, FF, the separators
// U+001C-U+001E, NEL, U+2028, U+2029) and the tab become a blank; every other C0 and C1 control
// goes, and so do the format characters that turn the text's direction or show nothing
// (direction marks, embeddings, overrides and isolates, zero-width space, word joiner, soft
// hyphen, byte-order mark). The joiners that shape letters and emoji stay (ZWNJ, ZWJ, the tags
// of a flag). The name is composed canonically (ComposedName). Titles themselves keep every
// character.
std::wstring NameFromText(const std::wstring& text);

// The text composed canonically (Unicode normalization form C), the form in which names are
// compared and the program's names for files are written: "e" with a combining acute is "é",
// the angstrom sign the letter Å, so that two names that are one text once composed are one
// name. Text the quick check finds composed comes back as it is; a character with more than 30
// marks keeps them as they are.
std::wstring ComposedName(const std::wstring& text);

// FileNameKey, the form in which disks blind to letter case compare names, is told where the
// rule of which paths name one item uses it.

// NameFromText, then ':', '/' and '\' become ','; leading dots and white space and trailing
// white space go, and so does a document extension. May be empty.
std::wstring MakeSafeFileName(const std::wstring& name);

// NameFromText, then keeps letters, digits, '_', '-' and white space; optionally lower-cases,
// turns white space into '_', and cuts to 31 characters without trailing '_' (at least one
// character stays). An empty result is "untitled".
std::wstring MakeIdentifierName(const std::wstring& text, bool lowerCase, bool spacesToUnderscores,
                                bool limit);

// Unicode character classes of wide user text through the C.UTF-8 tables (ASCII rules when the
// system has no such locale).
bool IsUnicodeAlnum(wchar_t c);
bool IsUnicodeSpace(wchar_t c);
wchar_t UnicodeToLower(wchar_t c);
// Equal when lower-cased character by character as above ("ÉCOLE" and "école").
bool SameTextIgnoringCase(const std::wstring& a, const std::wstring& b);
