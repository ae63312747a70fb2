// Text that shows nothing: what a reader sees as blank, whatever characters it is made of.
#pragma once

#include <string>

// White space in Unicode (the C.UTF-8 tables, with the no-break spaces they leave out) and the
// characters Unicode renders invisibly (zero-width spaces and joiners, direction marks, the
// word joiner and byte-order mark, variation selectors, fillers, tags).
bool IsBlankCharacter(wchar_t c);
// Empty, or nothing but such characters.
bool IsBlankText(const std::wstring& text);
