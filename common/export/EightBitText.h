// Text for outputs held in the program's 8-bit character set: a character the set lacks is kept
// as a character reference where the reader decodes them, or its answer is reported as one this
// output cannot grade.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace q_lib2 {
class q_errlog;
}

namespace qrv_conv {

// The text in the narrow encoding, composed canonically first and its variation selectors left
// out, each character the encoding lacks written as a decimal character reference ("&#934;"). Text the encoding holds comes out
// as q_lib2::narrow gives it.
std::string NarrowWithReferences(const std::wstring& text);
// The same for the longest start of the text that takes at most maxBytes bytes: a reference is
// never cut, nor a character from its combining marks. cut tells whether characters were left out.
std::string NarrowWithReferences(const std::wstring& text, size_t maxBytes, bool& cut);

// Whether the narrow encoding holds every character of the text, composed canonically, its
// variation selectors left out.
bool HoldsIn8Bit(const std::wstring& text);
// The narrow encoding's byte for a character code, or "" when it has none.
std::string NarrowCharacter(int code);

// Reports to the log (code 14) that answer element `answer` of the question numbered `number`
// holds characters the output's 8-bit text cannot hold, so that the question goes out as
// ungradable. The parameter "ext_msg" names both; nothing happens without a log.
void ReportAnswerBeyond8Bit(q_lib2::q_errlog* log, const std::wstring& number, int32_t answer);

// Reports to the log (code 15) that `what` of the question numbered `number` held characters
// the output's 8-bit text cannot hold, each written as "?". Nothing happens without a log.
void ReportCharactersReplaced(q_lib2::q_errlog* log, const std::wstring& number, const std::string& what);

}  // namespace qrv_conv
