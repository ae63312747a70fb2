// The form in which names that the files store and match are kept: chapter titles (which the
// bank descriptor matches to its entries) and user-field names.
#pragma once

#include <string>

namespace q6 {

// The name as it is stored and matched: every line break (a CR LF pair counts as one) becomes a
// blank, and blanks at either end go, as the bank descriptor reads its texts back.
std::wstring StoredName(const std::wstring& name);

}  // namespace q6
