#include "common/textconv/rtf_q5toq6_filter.h"

#include <gtest/gtest.h>

#include "common/algorithm/q6_alg_handles.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>


namespace {

// A new filter for each call keeps one conversion's state out of the next; strip turns on the
// dropping of blanks, paragraph ends and tabs before the first content.
std::string convert(const std::string& rtf, bool strip = false) {
    q_parse::rtf_q5toq6_filter f;
    f.strip_leading = strip;
    f.parse(rtf);
    return f.output;
}

// The size word adds 24 to its parameter: \ZS-4 gives \fs20, \ZS2 gives \fs26 and a bare \ZS gives
// \fs24. Plain text at the top level gains a leading blank, and hex escapes come out in upper
// case. Stops with no tab in the paragraph leave it as plain text.
TEST(Q5ToQ6Filter, Rewrites) {
    struct row {
        const char* rtf;
        const char* expected;
    };
    const row rows[] = {
        {"{\\ZS-4\\up x}", "{\\super x}"},
        {"{\\ZS-4 x}", "{\\fs20\\ZS-4 x}"},
        {"{\\ZS2 x}", "{\\fs26\\ZS2 x}"},
        {"{\\ZS x}", "{\\fs24\\ZS x}"},
        {"{\\up0 x\\dn y}", "{\\nosupersub x\\sub y}"},
        {"{\\ZF x}", "{\\f1\\ZN\\fs24\\ZS x}"},
        {"{\\b x\\b0 y}", "{\\b x\\b0 y}"},
        // A font table entry naming Times flags its font; an entry without a name gains one.
        {"{\\fonttbl{\\f0 Times;}}\\f0 x", "{\\fonttbl{\\f0 Times;}}\\f0\\ZN x"},
        {"{\\fonttbl{\\f3}}", "{\\fonttbl{\\f3\\froman Times New Roman;}}"},
        {"{\\fonttbl{\\f2 TNR}}\\f2", "{\\fonttbl{\\f2 TNR;}}\\f2\\ZN"},
        // A group nested in the entry does not end it early.
        {"{\\fonttbl{\\f1{\\*\\panose 02}Times;}}\\f1", "{\\fonttbl{\\f1{}Times;}}\\f1\\ZN"},
        {"{\\VAR a_}", "{{\\QHVAR\\QHUPDATE{\\*\\QHVARNAME _a}{\\QHVARVALUE _a}}}"},
        {"{\\VAR x}", "{{\\QHVAR\\QHUPDATE{\\*\\QHVARNAME x}{\\QHVARVALUE x}}}"},
        {"{\\field{\\*\\fldinst HYPERLINK \"u\"}{\\fldrslt go}}",
         "{{}{{\\field{\\fldinst HYPERLINK \"u\"}{\\fldrslt go}}}}"},
        {"{\\field{\\*\\fldinst PAGE}{\\fldrslt 7}}", "{{}{7}}"},
        {"{\\field{\\*\\fldinst SYMBOL 97}{\\fldrslt a}}", "{{}{}}"},
        {"{\\colortbl;\\red255;}x", "{}x"},
        {"{\\b x", "{\\b x}"},
        {"a\\{b\\\\", " a\\{b\\\\"},
        {"\\'e9", " \\'E9"},
        {"x\\tab y", " x     y"},
        // A left tab stop at 2000: cells 0, 2000 and 9360, and the paragraph becomes a row.
        {"\\tx2000 A\\tab B\\par",
         "\\trowd\\clvertalt\\ssclvertalbs\\cellx2000\\clvertalt\\ssclvertalbs\\cellx9360"
         "\\pard\\plain\\ql\\intbl\\f1\\ZN\\fs24\\ZS{ A\\ql\\cell B\\ql\\cell}\\row"},
        {"\\tqr\\tx5000 A\\tab B\\par", "\\trowd\\clvertalt\\ssclvertalbs\\cellx2500\\clvertalt\\ssclvertalbs"
                                        "\\cellx5000\\pard\\plain\\ql\\intbl\\f1\\ZN\\fs24\\ZS{ A\\ql\\cell B\\qr\\cell}\\row"},
        {"\\tqc\\tx4000 A", " A"},
        // A tab beyond the last cell is five blanks.
        {"\\tx2000 A\\tab B\\tab C\\tab D\\tab E\\par", "\\trowd\\clvertalt\\ssclvertalbs\\cellx2000\\clvertalt"
                                                 "\\ssclvertalbs\\cellx9360\\pard\\plain\\ql\\intbl\\f1\\ZN"
                                                 "\\fs24\\ZS{ A\\ql\\cell B\\ql\\cell C\\ql\\cell D     E\\ql\\cell}\\row"},
    };
    // The input is streamed after a failure so that each failing row can be identified.
    for (const auto& r : rows) EXPECT_EQ(convert(r.rtf), r.expected) << r.rtf;
}

// The context defines x as 4, so x is written with the value 4. The text [1/0 cannot be evaluated,
// so its name stands as its value.
TEST(Q5ToQ6Filter, VariablesValuedInTheContext) {
    const int h = q6_alg::context_create(
        0, std::wstring(L"<a><var_equation><name>x</name><expr>4</expr></var_equation></a>"), nullptr, "");
    q_parse::rtf_q5toq6_filter f;
    f.context = h;
    f.parse("{\\VAR x}{\\VAR [1/0}");
    EXPECT_EQ(f.output,
              "{{\\QHVAR\\QHUPDATE{\\*\\QHVARNAME x}{\\QHVARVALUE 4}}}"
              "{{\\QHVAR\\QHUPDATE{\\*\\QHVARNAME [1/0}{\\QHVARVALUE [1/0}}}");
    // The handle from context_create is released once the filter is done with it.
    q6_alg::context_release(h);
}

// A centred stop at 4000 gives cell edges at 2666 and 4667, and the text after the tab is centred
// in its cell with \qc.
TEST(Q5ToQ6Filter, CentredStopCells) {
    const std::string out = convert("\\tqc\\tx4000 A\\tab B\\par");
    EXPECT_NE(out.find("\\cellx2666\\clvertalt\\ssclvertalbs\\cellx4667"), std::string::npos) << out;
    EXPECT_NE(out.find("B\\qc\\cell}\\row"), std::string::npos) << out;
}

// The leading \par, \tab and blanks are dropped. The \par after hello is content that has already
// started, so it stays.
TEST(Q5ToQ6Filter, StripLeading) {
    EXPECT_EQ(convert("\\par\\tab   \\par hello\\par", true), " hello\\par");
}

// A picture file that is found leaves the result group empty. A name that is not found becomes a
// message that quotes it. A field without :END:: is still looked up.
TEST(Q5ToQ6Filter, PictureFields) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("q5filter" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "PIC1.WMF") << "x";
    CFSObject folder;
    // The test stops here if the folder cannot be bound, because every case below depends on it.
    ASSERT_EQ(folder.SetPOSIXPath(dir.wstring()), noErr);
    auto run = [&](const std::string& rtf) {
        q_parse::rtf_q5toq6_filter f;
        f.picture_folders.push_back(folder);
        f.parse(rtf);
        return f.output;
    };
    EXPECT_EQ(run("{\\field{\\*\\fldinst :GRAPHIC:PIC1.WMF:END::}{\\fldrslt r}}"), "{{}{}}");
    EXPECT_EQ(run("{\\field{\\*\\fldinst :GRAPHIC:NONE.WMF:END::}{\\fldrslt r}}"),
              "{{}{(Image NONE.WMF not found during conversion.)}}");
    // A name that leaves the folder is never looked for outside it.
    EXPECT_EQ(run("{\\field{\\*\\fldinst :EQUATION:../" + dir.filename().string() + "/PIC1.WMF:END::}{\\fldrslt r}}"),
              "{{}{(Image  not found during conversion.)}}");
    EXPECT_EQ(run("{\\field{\\*\\fldinst :GRAPHIC:PIC1.WMF}{\\fldrslt r}}"), "{{}{}}");
    // The folder is removed so that repeated runs start clean.
    std::filesystem::remove_all(dir);
}

// 100000 unclosed groups are all closed at the end of the output. The largest 32-bit font number
// is still flagged as Times, and \f-5 passes through unchanged.
TEST(Q5ToQ6Filter, DeepNestingAndDamagedNumbers) {
    std::string rtf;
    for (int k = 0; k < 100000; ++k) rtf += "{";
    rtf += "x";
    const std::string out = convert(rtf + "{\\fonttbl{\\f2147483647 Times;}}\\f2147483647 \\f-5 ");
    EXPECT_EQ(out, std::string(100000, '{') + "x{\\fonttbl{\\f2147483647 Times;}}\\f2147483647\\f-5" +
                       std::string(100000, '}'));
    // Stops repeated in every paragraph without \pard: rows keep a bounded number of cells, so
    // the output grows with the input.
    std::string repeated;
    // Each paragraph repeats its two stops without a \pard, which tests that rows do not keep
    // gaining cells.
    for (int k = 0; k < 2000; ++k) repeated += "\\tx1000\\tx2000 a\\tab b\\tab c\\par ";
    const std::string rows = convert(repeated);
    // The output stays within a hundred times the input, and the text still appears in it.
    EXPECT_LT(rows.size(), repeated.size() * 100);
    EXPECT_NE(rows.find("a"), std::string::npos);
    // Size words at both ends of the 32-bit range.
    EXPECT_EQ(convert("\\ZS2147483647 a\\ZS-2147483648 b"), "\\fs2147483647\\ZS2147483647 a\\fs-2147483624\\ZS-2147483648 b");
}

}  // namespace
