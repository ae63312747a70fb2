// RTF from another word processor (fixtures converted once from the HTML files beside them), and
// the writer's RTF opened by that program when it is installed.
#include "desktop/styledtext/RTFParser.h"
#include "desktop/styledtext/RTFTestTexts.h"
#include "desktop/styledtext/RTFWriter.h"
#include "platform/gui/textengine/FontRegistry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace styledtext;
using namespace textengine;

namespace {

// Reads a whole file as bytes; a file that is missing yields an empty string, which ReadFixture
// reports.
std::string Slurp(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::unique_ptr<TextEngine> ReadFixture(const char* name)
{
    auto e = NewEngine();
    // QUORVEL_TESTDATA names the directory that holds the fixtures.
    const std::string rtf = Slurp(std::filesystem::path(QUORVEL_TESTDATA) / name);
    EXPECT_FALSE(rtf.empty()) << name;
    RTFParser parser(*e);
    RTFInputFromHand in(rtf);
    parser.Parse(in);
    // Finish inserts the text still buffered in the parser and reports engine errors.
    parser.Finish();
    return e;
}

CharStyle StyleOf(TextEngine& e, const std::string& word)
{
    // Takes the style of the word's first character; a word that is not found fails the test, and
    // the style at offset 0 is read instead.
    const SInt32 at = e.Find(word, 0, 0);
    EXPECT_GE(at, 0) << word;
    TextAttributes a;
    e.GetStyle(std::max(at, 0), a);
    return a.chars;
}

TEST(RTFForeign, StylesReadIntoRuns)
{
    auto e = ReadFixture("styles.rtf");
    // The expected text is in the engine's 8-bit set, so each accented letter and typographic
    // quote is a single byte.
    EXPECT_EQ(e->GetText(), "Plain bold italic both large end.\r"
                            "Centred paragraph with caf\x8E & na\x95ve \xD0 \xD2quotes\xD3 \xDB\r");
    EXPECT_FALSE(StyleOf(*e, "Plain").bold);
    EXPECT_TRUE(StyleOf(*e, "bold").bold);
    EXPECT_FALSE(StyleOf(*e, "bold").italic);
    EXPECT_TRUE(StyleOf(*e, "italic").italic);
    EXPECT_TRUE(StyleOf(*e, "both").italic && StyleOf(*e, "both").bold);
    EXPECT_EQ(StyleOf(*e, "large").size, FixedFromInt(18));
    EXPECT_EQ(StyleOf(*e, "end").size, FixedFromInt(12));
    TextAttributes a;
    e->GetStyle(e->Find("Centred", 0, 0), a);
    EXPECT_EQ(a.para.alignment, kAlignCenter);
}

TEST(RTFForeign, TablesListsAndColours)
{
    auto table = ReadFixture("table.rtf");
    // With no object hooks the parser keeps table cells as text: a tab after each cell and a
    // return after each row.
    EXPECT_EQ(table->GetText(), "Before the table.\rOne\tTwo\t\rThree\tFour\t\rAfter the table.\r");
    EXPECT_TRUE(StyleOf(*table, "Two").bold);

    auto list = ReadFixture("list.rtf");
    EXPECT_EQ(list->GetText(), "Heading\r\xA5\tFirst item\r\xA5\tSecond underlined item\rRed and super and sub.\r");
    EXPECT_TRUE(StyleOf(*list, "Heading").bold);
    EXPECT_EQ(StyleOf(*list, "Heading").size, FixedFromInt(24));
    EXPECT_TRUE(StyleOf(*list, "underlined").underline);
    // The parser stores each colour-table component in the high byte of 16 bits, so 255 reads as
    // 0xFF00.
    EXPECT_EQ(StyleOf(*list, "Red").color, (RGB16{0xFF00, 0, 0}));
    // The writer writes what was read, and reads it back the same.
    std::string rtf;
    // The writer's output is parsed again and must give back the same text.
    RTFWriter(0, kTextEnd, *list).Write(rtf);
    auto again = NewEngine();
    RTFParser parser(*again);
    RTFInputFromHand in(rtf);
    parser.Parse(in);
    parser.Finish();
    EXPECT_EQ(again->GetText(), list->GetText());
}

std::string Soffice()
{
    // Looks only in these fixed directories; an empty result skips the test.
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/opt/libreoffice/program"}) {
        const std::filesystem::path p = std::filesystem::path(dir) / "soffice";
        if (access(p.c_str(), X_OK) == 0)
            return p.string();
    }
    return {};
}

TEST(RTFForeign, WrittenRtfOpensInAnotherWordProcessor)
{
    const std::string soffice = Soffice();
    if (soffice.empty())
        GTEST_SKIP() << "soffice is not installed: the check that another program opens the RTF is skipped";
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("quorvel_rtf_soffice_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    auto e = NewEngine();
    CharStyle bold;
    bold.bold = 1;
    Append(*e, "Which planet is ", Plain());
    Append(*e, "largest", bold);
    Append(*e, "?\rCaf\x8E {braces} \\ back\tslash\r", Plain());
    std::string rtf;
    RTFWriter(0, kTextEnd, *e).Write(rtf);
    std::ofstream(dir / "q.rtf", std::ios::binary) << rtf;

    const pid_t pid = fork();
    if (pid == 0) {
        // HOME points the child at the scratch directory, which is removed below, so the program's
        // profile is written there.
        const std::string home = "HOME=" + dir.string();
        putenv(const_cast<char*>(home.c_str()));
        // A headless conversion to UTF-8 text writes q.txt beside q.rtf.
        execl(soffice.c_str(), "soffice", "--headless", "--convert-to", "txt:Text (encoded):UTF8", "--outdir",
              dir.c_str(), (dir / "q.rtf").c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails; exit status 127 then fails the status check.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const std::string txt = Slurp(dir / "q.txt");
    // The directory is removed before the assertions, so a failing check leaves no files behind.
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(txt.find("Which planet is largest?"), std::string::npos) << txt;
    // The accented letter must reach the other program in its UTF-8 form, and the braces,
    // backslash and tab the writer escaped must read back as themselves.
    EXPECT_NE(txt.find("Caf\xC3\xA9 {braces} \\ back\tslash"), std::string::npos) << txt;
}

}  // namespace
