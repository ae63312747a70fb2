/*
 * Checks the export names and options against fixed facts: a clock injected at 2008-03-15 12:00:00
 * UTC and a generator returning 1234 make every stamp and id predictable. The fixture builds
 * option text through BuildConversionOptions and parses it back into a key-value map, so the
 * checks read options by key names such as "imgurl" and "poolTitle"; output files are compared as
 * paths relative to a scratch output folder. Tables of cases walk the target codes, with codes
 * outside the enum expecting empty text or "-". The work-folder check requires new, empty,
 * owner-only folders below the scratch folder's tmp directory.
 */
#include "common/export/package/ExportNames.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <set>

#include "common/core/q_string.h"
#include "common/export/export_options.h"
#include "common/files/TestScratchFolder.h"
#include "common/model/qf6_KeyValueMap.h"

namespace qrv_conv {
namespace {

// timegm reads the fields as UTC whatever the local time zone; the milliseconds let the rounding
// checks sit just either side of a half second.
std::chrono::system_clock::time_point Utc(int year, int month, int day, int hour, int minute, int second,
                                          int milliseconds = 0) {
    // Zero-initialised so the fields not set here hold no garbage.
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return std::chrono::system_clock::from_time_t(timegm(&t)) + std::chrono::milliseconds(milliseconds);
}

class ExportNamesTest : public ::testing::Test {
protected:
    // The output folder sits inside the scratch folder, and the fixed clock and generator make
    // every id and stamp in the fixture's checks predictable.
    ExportNamesTest() {
        folder.SetPOSIXPath(q_lib2::widen(scratch / "out", 0));
        facts.clock = [] { return Utc(2008, 3, 15, 12, 0, 0); };
        facts.random = [] { return int16_t(1234); };
    }

    // The output file relative to the folder; "-" when there is none.
    std::wstring OutputFile(int code, const std::wstring& name, int htmlStyle = 0) {
        facts.targetCode = code;
        facts.htmlStyle = htmlStyle;
        const CFSObject file = GetExportFileName(facts, folder, name);
        // "-" stands for an unset file so the table can expect it like a path.
        if (!file.IsValid()) return L"-";
        std::wstring path, base;
        file.GetPOSIXPath(path);
        folder.GetPOSIXPath(base);
        // Drops the folder path and the slash after it, so a result reads like "qbanks/x.qu".
        return path.substr(base.size() + 1);
    }

    q6::qf6_KeyValueMap Options(const std::wstring& name, int chapterIndex = 0, const std::wstring& bankTag = L"") {
        q6::qf6_KeyValueMap map;
        // Round-tripping through the query string also proves that values survive its escaping.
        map.FromQueryString(BuildConversionOptions(facts, name, folder, chapterIndex, bankTag));
        return map;
    }

    std::wstring FolderPath() {
        std::wstring path;
        folder.GetPOSIXPath(path);
        // Adds the slash the way the module's own folder paths do, so expected directories can be
        // built by appending.
        return path + L"/";
    }

    TestScratchFolder scratch;
    CFSObject folder;
    ExportFacts facts;
};

TEST(ExportNames, FormatNamesAndEffectiveCode) {
    // 7 and 24 lie outside the enum and RTF (6) has no format name, so all three expect empty
    // text; 16 and 17 share "BBQTI".
    const std::pair<int, const char*> table[] = {
        {6, ""},          {7, ""},        {8, "HTML"},   {9, "DHTML"},     {10, "WebCT"},  {11, "WebCT4"},
        {12, "WebCTVista"}, {13, "PageOut"}, {14, "BB"}, {15, "BB6"},       {16, "BBQTI"},  {17, "BBQTI"},
        {18, "YAX"},      {19, "YAX2"},   {20, "IMS1p2"}, {21, "ANGEL6P2"}, {22, "D2L"},    {23, "MOODLE"},
        {24, ""},
    };
    ExportFacts facts;
    for (const auto& [code, name] : table) {
        facts.targetCode = code;
        EXPECT_EQ(GetExportFormatName(facts), name) << code;
    }
    // Only Vista with destination 1 changes code.
    EXPECT_EQ(EffectiveTargetCode(12, 1), 11);
    EXPECT_EQ(EffectiveTargetCode(12, 0), 12);
    EXPECT_EQ(EffectiveTargetCode(11, 0), 11);
    // The expected set is written as ranges, leaving out PageOut (13) and plain YAX (18) as well
    // as every code outside 11 to 23.
    for (int code = 0; code < 25; ++code)
        EXPECT_EQ(IsPackageTarget(code), code == 11 || code == 12 || (code >= 14 && code <= 17) || (code >= 19 && code <= 23))
            << code;
}

TEST_F(ExportNamesTest, OutputFiles) {
    const std::wstring longName = L"A very long chapter name that goes on and on";
    // Each case names the code, input name, HTML style and expected relative path: "../My: Quiz/"
    // still yields "My Quiz" for Vista, "?" turns into "untitled", an upper-case umlaut is
    // lowered, style 2 renames only HTML-family files, and RTF and code 0 expect "-".
    struct Case {
        int code;
        std::wstring name;
        int style;
        std::wstring file;
    } cases[] = {
        {8, L"Chapter One", 0, L"chapter_one.html"},
        {8, L"exam", 2, L"exam.xhtml"},
        {9, L"Chapter One", 2, L"chapter_one.xhtml"},
        {10, L"Chapter One", 2, L"chapter_one.webct"},
        {11, L"qhn00001", 0, L"qhnman001/data/qhn00001.xml"},
        {12, L"My Quiz", 0, L"My Quiz/X-WEBCT-VISTA-V0/My Quiz.xml"},
        {12, L"../My: Quiz/", 0, L"My Quiz/X-WEBCT-VISTA-V0/My Quiz.xml"},
        {13, L"Chapter One", 0, L"chapter_one.pageout"},
        {14, L"qhn0071234", 0, L"qhn0071234.dat"},
        {17, L"Pool", 0, L"pool.dat"},
        {18, longName, 0, L"a_very_long_chapter_name_that_g.qu"},
        {19, longName, 0, L"qbanks/a_very_long_chapter_name_that_g.qu"},
        {20, L"qhn", 0, L"qhn.xml"},
        {21, L"Kapitel \x00DC", 0, L"kapitel_\x00FC.xml"},
        {22, L"?", 0, L"untitled.xml"},
        {23, L"Chapter One", 0, L"chapter_one.xml"},
        {6, L"x", 0, L"-"},
        {0, L"x", 0, L"-"},
    };
    for (const Case& c : cases) EXPECT_EQ(OutputFile(c.code, c.name, c.style), c.file) << c.code << " " << c.name;
}

// The pages of the XHTML style, named .xhtml, are written in the XHTML form; no other target
// takes the option.
TEST_F(ExportNamesTest, XhtmlStyleWritesXhtmlPages) {
    // Of the four codes tried, code <= 9 picks HTML and DHTML, so WebCT 3 and IMS with style 2
    // must not get use_xhtml.
    for (int code : {8, 9, 10, 20}) {
        for (int style : {0, 1, 2}) {
            facts.targetCode = code;
            facts.htmlStyle = style;
            const bool xhtml = style == 2 && code <= 9;
            // An absent key is expected to read as empty text.
            EXPECT_EQ(Options(L"Exam").GetValue(L"use_xhtml"), xhtml ? L"1" : L"") << code << " " << style;
        }
    }
}

TEST_F(ExportNamesTest, WebResourceOptions) {
    // Moodle without a resource URL: imgurl stays empty and imgdir is the identifier's "_files"
    // folder beside the output.
    facts.targetCode = 23;
    facts.settingsOptions = {{"imgtype", L"png"}, {"restitle", L"from settings"}};
    auto options = Options(L"Chapter One");
    EXPECT_EQ(options.GetValue(L"imgurl"), L"");
    EXPECT_EQ(options.GetValue(L"imgdir"), FolderPath() + L"chapter_one_files/");
    // The settings' imgtype survives, while their restitle is replaced by the export name.
    EXPECT_EQ(options.GetValue(L"imgtype"), L"png");
    EXPECT_EQ(options.GetValue(L"restitle"), L"Chapter One");
    EXPECT_EQ(options.GetValue(L"qti_content"), kQtiContentLibrary);
    EXPECT_FALSE(options.Contains(L"poolTitle"));

    facts.targetCode = 10;
    // Both URL forms must yield exactly one slash before the identifier.
    for (const wchar_t* url : {L"http://host/res", L"http://host/res/"}) {
        facts.resourceUrl = url;
        EXPECT_EQ(Options(L"Chapter One").GetValue(L"imgurl"), L"http://host/res/chapter_one_files/") << url;
    }
}

TEST_F(ExportNamesTest, PackageOptionsPerTarget) {
    // The '&', '=' and '%' in the first title must survive the query string's escaping intact.
    facts.fileTitles = {L"First & Last = 100%", L""};
    struct Case {
        int code;
        std::wstring name;
        int chapter;
        std::wstring imgurl, imgdir;
    } cases[] = {
        {11, L"qhn00001", 0, L"resources/", L"qhnman001/my_files/resources/"},
        {12, L"My Quiz", 0, L"/webct/RelativeResourceManager/Template/resources/My Quiz/",
         L"My Quiz/my_files/resources/My Quiz/"},
        {14, L"qhn0011234", 0, L"wkt/q6/qhn0011234/", L"qhn0011234/wkt/q6/qhn0011234/"},
        {17, L"qhn0011234", 0, L"wkt/q6/qhn0011234/", L"wkt/q6/qhn0011234/"},
        {22, L"qhn0011234", 0, L"wkt/q6/qhn0011234/", L"wkt/q6/qhn0011234/"},
        {20, L"Quiz", 0, L"resources/quiz/", L"resources/quiz/"},
        {21, L"qhn00001", 0, L"resources/qhn00001/", L"resources/qhn00001/"},
    };
    for (const Case& c : cases) {
        facts.targetCode = c.code;
        auto options = Options(c.name, c.chapter);
        EXPECT_EQ(options.GetValue(L"imgurl"), c.imgurl) << c.code;
        EXPECT_EQ(options.GetValue(L"imgdir"), FolderPath() + c.imgdir) << c.code;
        // The pool targets, 14 to 17 and 22, expect pool title, description and the stamp from the
        // fixed clock; all others expect none.
        const bool pool = (c.code >= 14 && c.code <= 17) || c.code == 22;
        EXPECT_EQ(options.GetValue(L"poolTitle"), pool ? L"First & Last = 100%" : L"") << c.code;
        EXPECT_EQ(options.GetValue(L"poolDesc"), pool ? L"Question pool for First & Last = 100%" : L"") << c.code;
        EXPECT_EQ(options.GetValue(L"utcDateTime"), pool ? L"2008-03-15 12:00:00 UTC" : L"") << c.code;
        // No imgprefix here, since the single resource folder is off.
        EXPECT_FALSE(options.Contains(L"imgprefix")) << c.code;
    }
    // An untitled chapter: the pool takes the export name.
    facts.targetCode = 15;
    EXPECT_EQ(Options(L"qhn0021234", 1).GetValue(L"poolTitle"), L"qhn0021234");
}

TEST_F(ExportNamesTest, ExamContentAndSingleResourceFolder) {
    // In an exam window BB6 QTI still takes library content while BB7 QTI takes assessment
    // content.
    facts.windowKind = 1;
    facts.targetCode = 16;
    EXPECT_EQ(Options(L"x").GetValue(L"qti_content"), kQtiContentLibrary);
    facts.targetCode = 17;
    EXPECT_EQ(Options(L"x").GetValue(L"qti_content"), kQtiContentAssessment);

    facts.sourceKind = 3;
    facts.singleResourceFolder = true;
    // The tag "QHN0001234 08C" turns into the identifier "qhn0001234_08c", and chapter index 2
    // gives prefix "f2".
    auto options = Options(L"qhn0031234", 2, L"QHN0001234 08C");
    EXPECT_EQ(options.GetValue(L"imgprefix"), L"f2");
    EXPECT_EQ(options.GetValue(L"imgurl"), L"wkt/q6/qhn0001234_08c/");
    // Targets without pools ignore the setting.
    facts.targetCode = 20;
    EXPECT_FALSE(Options(L"Quiz", 2, L"tag").Contains(L"imgprefix"));
}

TEST_F(ExportNamesTest, VistaTopicOfAnUntitledChapter) {
    facts.targetCode = 12;
    // Chapter index 0 has no title and index 1 has one, so only the first should switch to a text
    // topic.
    facts.fileTitles = {L"", L"Titled"};
    facts.settingsOptions = {{"topic", kTopicChapterTitle}};
    auto untitled = Options(L"Chapter 1", 0);
    EXPECT_EQ(untitled.GetValue(L"topic"), kTopicText);
    EXPECT_EQ(untitled.GetValue(L"topic_text"), L"Chapter 1");
    auto titled = Options(L"Titled", 1);
    EXPECT_EQ(titled.GetValue(L"topic"), kTopicChapterTitle);
    EXPECT_FALSE(titled.Contains(L"topic_text"));
}

TEST(ExportNames, ChapterAndBankNames) {
    ExportFacts facts;
    // Chapter 1's own title wins over fileTitles[0]; chapter 2 falls to its file title, chapter 3
    // to its file name, chapter 4 has nothing, and chapter 9 is out of range.
    facts.chapters = {{L"Chapter: One.qb", L"ch1.qb"}, {L"", L"ch2.qb"}, {L"", L"..hidden"}, {L"", L""}};
    facts.fileTitles = {L"ignored", L"Second/Title", L"", L""};
    // The title is made safe: the colon becomes a comma and the ".qb" ending goes.
    EXPECT_EQ(GetChapterExportName(facts, 1), L"Chapter, One");
    EXPECT_EQ(GetChapterExportName(facts, 2), L"Second,Title");
    EXPECT_EQ(GetChapterExportName(facts, 3), L"hidden");
    EXPECT_EQ(GetChapterExportName(facts, 4), L"Untitled 4");
    EXPECT_EQ(GetChapterExportName(facts, 9), L"Untitled 9");
    facts.sourceKind = 2;  // the package entry does not take the chapter's file name then
    EXPECT_EQ(GetPackageEntryName(facts, 3), L"Untitled 3");
    facts.sourceKind = 1;
    EXPECT_EQ(GetPackageEntryName(facts, 3), L"hidden");

    // With neither file name nor description the bank is "Untitled"; the description is trimmed,
    // and the file name wins over it once set.
    EXPECT_EQ(GetBankExportName(facts), L"Untitled");
    facts.bankDescription = L" Biology ";
    EXPECT_EQ(GetBankExportName(facts), L"Biology");
    facts.bankFileName = L"Bio 101.qb";
    EXPECT_EQ(GetBankExportName(facts), L"Bio 101");
}

TEST(ExportNames, PackageFileNamesAndUniqueIds) {
    ExportFacts facts;
    // Mid-month, so that every time zone has the same local month.
    facts.clock = [] { return Utc(2008, 3, 15, 12, 0, 0); };
    int16_t next = 1234;
    facts.random = [&next] { return next; };
    facts.chapters = {{L"Intro", L""}};

    // "qhn" + "007" + "1234" + "08" + "C" for March 2008.
    EXPECT_EQ(MakeUniqueExportId(facts, 7), L"qhn007123408C");
    next = -32768;
    // 1007 modulo 1000 gives "007", and -32768 gives abs 32768 modulo 10000, "2768".
    EXPECT_EQ(MakeUniqueExportId(facts, 1007), L"qhn007276808C");
    next = 5;
    facts.clock = [] { return Utc(2011, 12, 15, 12, 0, 0); };
    // n = 0 and random 5 give "000" and "0005"; December 2011 gives "11" and 'A' + 11 = 'L'.
    EXPECT_EQ(MakeUniqueExportId(facts, 0), L"qhn000000511L");

    for (int code : {11, 21}) {
        facts.targetCode = code;
        EXPECT_EQ(GetPackageFileName(facts, 7), L"qhn00007");
        // 100007 modulo 100000 is 7, the same name as n = 7.
        EXPECT_EQ(GetPackageFileName(facts, 100007), L"qhn00007");
    }
    for (int code : {14, 15, 16, 17, 22}) {
        facts.targetCode = code;
        // The random digits, year and month still come from the injected generator and December
        // 2011 clock set above.
        EXPECT_EQ(GetPackageFileName(facts, 2), L"qhn002000511L") << code;
    }
    for (int code : {12, 20, 23}) {
        facts.targetCode = code;
        // Other targets take the package entry name, here chapter 1's title.
        EXPECT_EQ(GetPackageFileName(facts, 1), L"Intro") << code;
    }

    // Without an injected generator the ids still differ only in their random digits.
    ExportFacts own;
    own.clock = facts.clock;
    std::set<std::wstring> ids;
    for (int i = 0; i < 20; ++i) {
        const std::wstring id = MakeUniqueExportId(own, 7);
        // 13 = "qhn" + three digits of n + four random digits + two of the year + one month
        // letter.
        ASSERT_EQ(id.size(), 13u);
        EXPECT_EQ(id.substr(0, 6), L"qhn007");
        EXPECT_EQ(id.substr(10), L"11L");
        ids.insert(id);
    }
    EXPECT_GT(ids.size(), 1u);
}

TEST(ExportNames, UtcTextRoundsToTheNearestSecond) {
    ExportFacts facts;
    const std::pair<std::chrono::system_clock::time_point, const wchar_t*> table[] = {
        {Utc(2008, 12, 31, 23, 59, 59, 600), L"2009-01-01 00:00:00 UTC"},
        {Utc(2008, 12, 31, 23, 59, 59, 400), L"2008-12-31 23:59:59 UTC"},
        {Utc(2024, 2, 29, 7, 5, 3), L"2024-02-29 07:05:03 UTC"},
    };
    for (const auto& [when, text] : table) {
        // A structured binding cannot be captured directly before C++20, so the init-capture
        // copies it.
        facts.clock = [when = when] { return when; };
        EXPECT_EQ(GetUTCDateTimeText(facts), text);
    }
    EXPECT_EQ(WithTrailingSlash(L""), L"/");
    EXPECT_EQ(WithTrailingSlash(L"a/"), L"a/");
}

TEST(ExportNames, WorkFoldersAreFreshAndPrivate) {
    TestScratchFolder scratch;
    // Two calls must make two different folders, neither reusing the other.
    const q_lib2::q_path first = CreateWorkFolder(), second = CreateWorkFolder();
    ASSERT_FALSE(first.is_empty());
    ASSERT_FALSE(second.is_empty());
    EXPECT_NE(first.name(), second.name());
    std::wstring path;
    first.fs_object().GetPOSIXPath(path);
    const std::string native = q_lib2::narrow(path);
    // rfind with position 0 only matches at the start, so this checks the path begins with the
    // scratch tmp folder.
    EXPECT_EQ(native.rfind(scratch.path() + "/tmp/", 0), 0u) << native;
    EXPECT_EQ(first.name().substr(0, 3), L"qhn");
    struct stat st;
    ASSERT_EQ(stat(native.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // No permission bits for group or others.
    EXPECT_EQ(st.st_mode & 077, 0u);
    std::vector<std::wstring> files, folders;
    first.list(files, folders);
    EXPECT_TRUE(files.empty() && folders.empty());
}

}  // namespace
}  // namespace qrv_conv
