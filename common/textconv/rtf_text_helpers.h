// Small helpers for filters that write text back out as RTF.
#pragma once

#include <string>

namespace q_parse {

// Rewrites plain text in place as RTF text: backslashes doubled, braces escaped, bytes below 32
// and from 128 up as \' and two upper-case hex digits.
void rtf_escape(std::string& text);

// Appends run to out; the first binRemaining bytes (raw \bin data not yet seen) go out as hex
// digits. binRemaining drops by the run's length, not below 0.
void rtf_append_run(const std::string& run, std::string& out, int& binRemaining);

// Opening braces minus closing braces, not counting braces escaped by a backslash.
int rtf_brace_balance(const std::string& rtf);

}  // namespace q_parse
