// Tests only: the form in which Linux's case-blind folders (ext4 and f2fs with casefold, and the
// shares served from them) compare a name: ICU's canonical composition, its full case fold (not
// the Turkic one) and the composition again. The judge of the tests, apart from the program's own.
#pragma once

#include <string>

// A name in UTF-8; bytes that are no UTF-8 are compared as they are. blindToAccents: the marks
// of the decomposed fold left out too (a comparison no disk the program knows of makes).
std::string CaseFoldKey(const std::string& name, bool blindToAccents = false);
std::wstring CaseFoldKey(const std::wstring& name);
