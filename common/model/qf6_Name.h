// The form in which names that the files store and match are kept: chapter titles (which the
// bank descriptor matches to its entries) and user-field names.
#pragma once

#include <cstddef>
#include <string>

namespace q6 {

// The name as it is stored and matched: every line break (a CR LF pair counts as one) becomes a
// blank, characters XML cannot hold (controls, non-characters, lone surrogates) go, and blanks
// at either end go, as the bank descriptor reads its texts back.
std::wstring StoredName(const std::wstring& name);
// A chapter's name as it is stored and compared: StoredName, composed canonically
// (ComposedName), so that names that are one text once composed are one name.
std::wstring ChapterName(const std::wstring& name);

// Bytes of the name in UTF-8, the form file names take on disk.
size_t NameBytes(const std::wstring& name);
// The longest start of the name that takes at most maxBytes in UTF-8, cut between characters.
std::wstring CutName(const std::wstring& name, size_t maxBytes);

}  // namespace q6
