// The question range of a print job: all questions, or the numbers the user typed ("1-5, 8").
// Numbers are kept as intervals, so that "1-4000000000" costs one entry; numbers above
// 2^31 - 1 count as 2^31 - 1.
#pragma once

#include <map>
#include <string>

#include "platform/gui/FrameworkTypes.h"

namespace q6 {
class qf6_File;
}

class CPrintRange {
public:
    explicit CPrintRange(Boolean all = true) : mAll(all) {}
    virtual ~CPrintRange() = default;

    // Everything for no text or an empty one; else the numbers of the comma-separated tokens
    // (digits and "-" count, other characters are skipped), and everything again when none.
    void SetFromText(ConstStr255Param text);
    void SetFromText(const std::string& text);
    // "n" or "n-m": n alone when m is missing or below 1, n..m when n <= m, nothing when n < 1.
    void AddToken(const std::string& token);
    Boolean Contains(SInt32 n) const;
    void Add(SInt32 n) { AddInterval(n, n); }
    Boolean IsAll() const { return mAll; }
    // The number of intervals held (for tests of large ranges).
    size_t CountIntervals() const { return mIntervals.size(); }

private:
    void AddInterval(SInt32 first, SInt32 last);

    Boolean mAll;
    std::map<SInt32, SInt32> mIntervals;  // first -> last, disjoint and not touching
};

// The range of the last accepted print dialog.
extern CPrintRange gPrintRange;

// While it lives, the questions outside the range and the references none of whose questions
// is printed carry their print-mask flag; every flag is clear again when it goes.
class CPrintRangeMasker {
public:
    CPrintRangeMasker(q6::qf6_File* file, const CPrintRange& range);
    virtual ~CPrintRangeMasker();
    CPrintRangeMasker(const CPrintRangeMasker&) = delete;
    CPrintRangeMasker& operator=(const CPrintRangeMasker&) = delete;

private:
    q6::qf6_File* mFile;
};
