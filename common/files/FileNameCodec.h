// Wide (UTF-32) names and paths to UTF-8 for the operating system and back.
#pragma once

#include <string>

#include "platform/base/MacErrors.h"

// Longest name of one item, in UTF-16 units.
constexpr size_t kMaxNameUnits = 255;

// -37 when a character is no Unicode scalar value (a surrogate or above U+10FFFF).
OSErr WideToUTF8(const std::wstring& text, std::string& out);
// -37 on a malformed, overlong or surrogate sequence.
OSErr UTF8ToWide(const std::string& text, std::wstring& out);
// Length of the text in UTF-16 units (characters above U+FFFF count twice).
size_t UTF16Length(const std::wstring& text);
// One name below a folder: not empty, not "." or "..", no "/" or NUL, at most 255 UTF-16
// units, encodable. Names read from files must not leave their folder. 0 or -37; out gets
// the UTF-8 form.
OSErr WideToItemName(const std::wstring& name, std::string& out);
