// Running text in one script, for the benchmarks of placing text into the 8-bit sets.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

enum Script { kLatin1, kGreek, kDecomposed };
inline const char* const kScriptNames[] = {"Latin-1", "Greek", "decomposed"};

// About `size` characters of running text in one script: Latin-1 with its accented letters,
// Greek (every letter beyond U+0300, none of them a mark), or Latin with each accent a
// combining mark after its letter.
inline std::wstring Running(Script script, int64_t size)
{
    const wchar_t* const words[] = {L"Caf\u00e9 cr\u00e8me na\u00efve r\u00e9sum\u00e9 \u00e0 la fa\u00e7on ",
                                    L"\u03a6\u03c5\u03c3\u03b9\u03ba\u03ae \u03b4\u03cd\u03bd\u03b1\u03bc\u03b7 ",
                                    L"Cafe\u0301 cre\u0300me nai\u0308ve re\u0301sume\u0301 a\u0300 la fac\u0327on "};
    std::wstring text;
    while (int64_t(text.size()) < size)
        text += words[script];
    return text;
}

}  // namespace bench
