/*
 * Tests how export settings are stored in the fixture's preference store and read back, how the
 * source part settles its choice and chapter, and how the format part maps target codes, all
 * against a fake window. CExportSettings saves under a key picked by its format code. Save writes
 * source, assessment and destination sections into one XML document, and Load reads them back. The
 * format code itself is kept apart through SaveCode and LoadCode. The fixture's Store and Stored
 * put and fetch the raw bytes under a key, so a test can inspect or damage what was stored.
 */
#include "desktop/exportrun/CExportSettings.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "common/core/XMLHelpers.h"
#include "common/core/q_xml_doc.h"
#include "desktop/exportrun/ExportTestFacts.h"

namespace {

// Collects the tag names of the element's direct element children in document order, so a test can
// check the order of the sections. Each UTF-16 unit is copied into a wchar_t one by one.
std::vector<std::wstring> ChildNames(xercesc::DOMElement* element) {
    std::vector<std::wstring> names;
    for (auto* c = element->getFirstElementChild(); c; c = c->getNextElementSibling())
        names.push_back(std::wstring(c->getTagName(), c->getTagName() + std::char_traits<char16_t>::length(c->getTagName())));
    return names;
}

// Repeats unit count times, reserving the space first; for example, Repeat("<a>", 3) gives
// "<a><a><a>".
std::string Repeat(const std::string& unit, size_t count) {
    std::string text;
    text.reserve(unit.size() * count);
    for (size_t i = 0; i < count; ++i) text.append(unit);
    return text;
}

using ExportSettingsStore = ExportSettingsTest;

// Both saves go to the same key, so the second one replaces the first. The chapter name lies
// beyond Latin-1, and the ISO-8859-1 document must hold it as a character reference.
TEST_F(ExportSettingsStore, EverySourceValueAndTheTargetComeBackAndOnlyTheSecondSaveStays) {
    FakeExportWindow window;
    window.chapters[2] = L"Zellen \u03a9 \u20ac \u00e9";  // beyond Latin-1
    window.bankId = L"bank-\u4e2d";
    {
        CExportSettings settings(window);
        settings.format.SetCode(14);
        settings.source.sourceChoice = 2;
        settings.source.chapterIndex = 1;
        ASSERT_EQ(settings.Save(), 0);
        settings.source.sourceChoice = 3;
        settings.source.useSingleResourceFolder = true;
        settings.source.chapterIndex = 2;
        ASSERT_EQ(settings.Save(), 0);
        ASSERT_EQ(settings.format.SaveCode(), 0);
    }
    // Key of format code 14.
    const std::string bytes = Stored("kExportConv_Q6toBlackboard");
    EXPECT_NE(bytes.find("ISO-8859-1"), std::string::npos);
    EXPECT_NE(bytes.find("&#"), std::string::npos) << bytes;

    CExportSettings loaded(window);
    ASSERT_EQ(loaded.format.LoadCode(), 0);
    EXPECT_EQ(loaded.format.GetCode(), 14);
    ASSERT_EQ(loaded.Load(), 0);
    EXPECT_EQ(loaded.source.sourceChoice, 3);
    EXPECT_TRUE(loaded.source.useSingleResourceFolder);
    EXPECT_EQ(loaded.source.lastBankIdentifier, window.bankId);
    // The remembered name is the chapter at the chapterIndex of the last save, 2, not at the first
    // save's 1.
    EXPECT_EQ(loaded.source.lastChapterName, window.chapters[2]);
    // With no selected chapter and the same bank, Validate finds the remembered name again, so
    // chapterIndex comes back as 2.
    window.hasSelection = false;
    CExportSettings restored(window);
    restored.format.SetCode(14);
    restored.Load();
    restored.Validate();
    EXPECT_EQ(restored.source.chapterIndex, 2);
}

// Loading a key that holds nothing still returns 0 and leaves the fields as they were set,
// including the empty bank identifier.
TEST_F(ExportSettingsStore, TargetsKeepApartAndFirstExportChangesNothing) {
    FakeExportWindow window;
    CExportSettings webct(window);
    webct.format.SetCode(11);
    webct.source.sourceChoice = 3;
    ASSERT_EQ(webct.Save(), 0);

    CExportSettings ims(window);
    ims.format.SetCode(20);
    ims.source.sourceChoice = 2;
    ASSERT_EQ(ims.Load(), 0);  // nothing stored for this target yet
    EXPECT_EQ(ims.source.sourceChoice, 2);
    EXPECT_TRUE(ims.source.lastBankIdentifier.empty());
    ASSERT_EQ(ims.Save(), 0);

    CExportSettings again(window);
    again.format.SetCode(11);
    again.Load();
    EXPECT_EQ(again.source.sourceChoice, 3);
    // Each target: its settings and its two list caches.
    EXPECT_EQ(UPreferenceStore::Current().GetValues().size(), 6u);

    // Codes 0, 24 and -1 have no preference key. Load and Save return 1 and store nothing, so the
    // count stays at 6 (two targets times three values).
    for (int code : {0, 24, -1}) {
        CExportSettings none(window);
        none.format.SetCode(code);
        EXPECT_EQ(none.Load(), 1);
        EXPECT_EQ(none.Save(), 1);
    }
    EXPECT_EQ(UPreferenceStore::Current().GetValues().size(), 6u);
}

// The assessment section is written but stays empty, because a bank window never uses assessment
// settings (see the predicate test below).
TEST_F(ExportSettingsStore, SaveWritesTheThreeSectionsInOrder) {
    FakeExportWindow window;
    CExportSettings settings(window);
    settings.format.SetCode(12);
    settings.destination.server = L"host";
    ASSERT_EQ(settings.Save(), 0);

    const std::string bytes = Stored("kExportConv_Q6toWebCTVista");
    std::unique_ptr<xercesc::XercesDOMParser> parser(XMLParseBuffer(bytes.data(), unsigned(bytes.size())));
    ASSERT_TRUE(parser);
    auto* root = parser->getDocument()->getDocumentElement();
    EXPECT_EQ(ChildNames(root), (std::vector<std::wstring>{L"kExportSettingsSource", L"kExportSettingsAssessment",
                                                           L"kExportSettingsDestination"}));
    EXPECT_TRUE(ChildNames(XMLFindElement(root, L"kExportSettingsAssessment", false)).empty());
    EXPECT_EQ(ChildNames(XMLFindElement(root, L"kExportSettingsSource", false)),
              (std::vector<std::wstring>{L"kSource", L"SourceUseSingleResourceFolder", L"kSourceLastQuestionBankUID",
                                         L"kSourceLastChapterName"}));
    EXPECT_EQ(q_lib2::q_xml_doc::get_text(XMLFindElement(root, L"kExportSettingsDestination/DestinationServer", false)),
              L"host");
}

// The built values -5 and "built" act as markers: where they survive, Load left that field alone.
// Load returns 0 in every case, even when the document cannot be used.
TEST_F(ExportSettingsStore, StoredDocumentsAreReadWhereverTheSectionsLie) {
    struct Case {
        const char* what;
        std::string bytes;
        int source;            // expected source choice (built: -5)
        const wchar_t* bank;   // expected remembered bank
        const wchar_t* server;  // expected destination value
    };
    // 10 × 1024 × 1024 / 3 gives 3495253 copies of a three-byte opening tag, about 10 MB, never
    // closed.
    const std::string nesting = Repeat("<a>", 10 * 1024 * 1024 / 3);
    const std::string deep = Repeat("<a>", 20000) + "<kExportSettingsSource><kSource>2</kSource></kExportSettingsSource>" +
                             Repeat("</a>", 20000);
    // " 2 " shows that surrounding blanks are accepted. In the second case the first
    // kExportSettingsSource in document order is used, and within it the first kSource in document
    // order, even inside <y>, so the result is 3. A document that declares entities yields
    // nothing. 20000 closed levels are still read, but the unclosed 10 MB is not.
    const Case cases[] = {
        {"another root", "<settings><kExportSettingsSource><kSource> 2 </kSource></kExportSettingsSource></settings>", 2,
         L"", L"built"},
        {"deeper and first of two",
         "<preferences><x><kExportSettingsSource><y><kSource>3</kSource></y><kSource>1</kSource>"
         "</kExportSettingsSource></x><kExportSettingsSource><kSource>2</kSource></kExportSettingsSource></preferences>",
         3, L"", L"built"},
        {"destination only",
         "<preferences><kExportSettingsDestination><DestinationServer>host</DestinationServer></kExportSettingsDestination></preferences>",
         -5, L"", L"host"},
        {"not XML", "\x01\x02 garbage <<", -5, L"", L"built"},
        {"entity in a DTD",
         "<!DOCTYPE p [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><p><kExportSettingsSource>"
         "<kSourceLastQuestionBankUID>&c;</kSourceLastQuestionBankUID></kExportSettingsSource></p>",
         -5, L"", L"built"},
        {"external entity",
         "<!DOCTYPE p [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><p><kExportSettingsSource>"
         "<kSourceLastQuestionBankUID>&e;</kSourceLastQuestionBankUID></kExportSettingsSource></p>",
         -5, L"", L"built"},
        {"10 MB of nesting", nesting, -5, L"", L"built"},
        {"deep nesting", deep, 2, L"", L"built"},
    };
    FakeExportWindow window;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Store("kExportConv_Q6toD2L", c.bytes);
        CExportSettings settings(window);
        settings.format.SetCode(22);
        settings.source.sourceChoice = -5;
        settings.destination.server = L"built";
        EXPECT_EQ(settings.Load(), 0);
        EXPECT_EQ(settings.source.sourceChoice, c.source);
        EXPECT_EQ(settings.source.lastBankIdentifier, c.bank);
        EXPECT_EQ(settings.destination.server, c.server);
    }
}

// The store's file lies in a subfolder that does not exist yet. A second store on the same path
// must read what the first one wrote.
TEST_F(ExportSettingsStore, SettingsSurviveTheFileStore) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/quorvel/preferences.xml";
    FakeExportWindow window;
    UPreferenceStore::SetCurrent(std::make_unique<UFilePreferenceStore>(path));
    {
        CExportSettings settings(window);
        settings.format.SetCode(23);
        settings.source.sourceChoice = 3;
        settings.source.chapterIndex = 4;
        ASSERT_EQ(settings.Save(), 0);
        ASSERT_EQ(settings.format.SaveCode(), 0);
    }
    UPreferenceStore::SetCurrent(std::make_unique<UFilePreferenceStore>(path));
    CExportSettings settings(window);
    settings.format.LoadCode();
    EXPECT_EQ(settings.format.GetCode(), 23);
    settings.Load();
    EXPECT_EQ(settings.source.sourceChoice, 3);
    // "Ecology" is the fake window's chapter at index 4, the chapterIndex that was saved.
    EXPECT_EQ(settings.source.lastChapterName, L"Ecology");
}

// For codes 0 through 24, the package targets are 11, 12, 14–17 and 19–23. Assessment settings
// apply only in an exam window, and only for 12, 19 and 21.
TEST_F(ExportSettingsStore, TargetPredicatesLookAtTheStoredCode) {
    FakeExportWindow bank, exam;
    exam.kind = 1;
    CExportSettings banks(bank), exams(exam);
    for (int code = 0; code <= 24; ++code) {
        banks.format.SetCode(code);
        exams.format.SetCode(code);
        const bool package = code == 11 || code == 12 || (code >= 14 && code <= 17) || (code >= 19 && code <= 23);
        EXPECT_EQ(banks.IsPackageTarget(), package) << code;
        EXPECT_FALSE(banks.UsesAssessmentSettings()) << code;
        EXPECT_EQ(exams.UsesAssessmentSettings(), code == 12 || code == 19 || code == 21) << code;
    }
}

// The source part.

struct SourceCase {
    // storedChoice is the sourceChoice before Prepare and Validate; choice and chapterIndex are
    // the values expected after them.
    const char* what;
    int kind;
    bool hasSelection;
    int selected;
    const wchar_t* bankId;
    int storedChoice;
    int choice;
    int chapterIndex;
};

// Traced cases: an exam window gets choice 0 and index 0 whatever was stored. A selected chapter 3
// beats the remembered one. With no selection and the same bank, "Ecology" gives index 4 and
// choice 0 rises to 1. With another bank the remembered chapter is ignored (index 0) and 9 drops
// to 3. Below the range, -4 rises to 1.
TEST_F(ExportSettingsStore, ValidateSettlesTheChoiceAndTheChapter) {
    const SourceCase cases[] = {
        {"exam", 1, true, 3, L"", 3, 0, 0},
        {"one chapter selected", 0, true, 3, L"bank-1", 2, 2, 3},
        {"none selected, same bank", 0, false, 0, L"bank-1", 0, 1, 4},
        {"none selected, other bank", 0, false, 0, L"bank-2", 9, 3, 0},
        {"choice below range", 0, true, 1, L"bank-1", -4, 1, 1},
    };
    for (const SourceCase& c : cases) {
        SCOPED_TRACE(c.what);
        FakeExportWindow window;
        window.kind = c.kind;
        window.hasSelection = c.hasSelection;
        window.selected = c.selected;
        window.bankId = c.bankId;
        // An exam window has no chapter list, so Prepare gathers no chapter names.
        if (c.kind == 1) window.chapters.clear();
        CExportSettingsSource source(window);
        source.sourceChoice = c.storedChoice;
        source.lastBankIdentifier = L"bank-1";
        source.lastChapterName = L"Ecology";  // position 5
        source.Prepare();
        source.Validate();
        EXPECT_EQ(source.sourceChoice, c.choice);
        EXPECT_EQ(source.chapterIndex, c.chapterIndex);
        // The lists start empty and Prepare appends to them, so their sizes match the window's.
        EXPECT_EQ(source.chapterNames.size(), c.kind == 1 ? 0u : window.chapters.size());
        EXPECT_EQ(source.userFieldNames, window.userFields);
    }
}

// An index equal to the chapter count points one past the last chapter. Save then writes no
// chapter name, but it still writes the bank identifier, and the remembered name in memory is
// kept.
TEST_F(ExportSettingsStore, AChapterIndexPastTheEntriesWritesNoChapterName) {
    FakeExportWindow window;
    CExportSettings settings(window);
    settings.format.SetCode(20);
    settings.source.chapterIndex = static_cast<int>(window.chapters.size());
    settings.source.lastChapterName = L"kept";
    ASSERT_EQ(settings.Save(), 0);
    EXPECT_EQ(Stored("kExportConv_Q6toIMS1p2").find("kSourceLastChapterName"), std::string::npos);
    EXPECT_NE(Stored("kExportConv_Q6toIMS1p2").find("kSourceLastQuestionBankUID"), std::string::npos);
    EXPECT_EQ(settings.source.lastChapterName, L"kept");
}

// "Cells" is the fake window's selected title. Without a selection, the title falls back to the
// bank description, "Biology".
TEST_F(ExportSettingsStore, DocumentTitleIsTheBanksWithoutASingleChapter) {
    FakeExportWindow window;
    std::wstring title;
    CExportSettingsSource(window).GetDocumentTitle(title);
    EXPECT_EQ(title, L"Cells");
    window.hasSelection = false;
    CExportSettingsSource(window).GetDocumentTitle(title);
    EXPECT_EQ(title, L"Biology");
}

// The format part.

TEST_F(ExportSettingsStore, TargetCodesKeysAndOfferedRows) {
    // The default code is 6. With code 12, GetTargetCode(1) gives 11, while code 11 gives 11 for
    // both arguments.
    CExportSettingsFormat format;
    EXPECT_EQ(format.GetCode(), 6);
    format.SetCode(12);
    EXPECT_EQ(format.GetTargetCode(1), 11);
    EXPECT_EQ(format.GetTargetCode(0), 12);
    format.SetCode(11);
    EXPECT_EQ(format.GetTargetCode(0), 11);
    EXPECT_EQ(format.GetTargetCode(1), 11);

    // IndexOfTarget puts 23 at row 11 and 20 at row 2, and gives row 0 for 21 and 6. GetTargetAt
    // gives 6 for rows outside the list, such as 12 and -1.
    EXPECT_EQ(format.IndexOfTarget(23), 11);
    EXPECT_EQ(format.IndexOfTarget(21), 0);
    EXPECT_EQ(format.IndexOfTarget(6), 0);
    EXPECT_EQ(format.IndexOfTarget(20), 2);
    EXPECT_EQ(format.GetTargetAt(12), 6);
    EXPECT_EQ(format.GetTargetAt(-1), 6);
    EXPECT_EQ(format.GetTargetAt(3), 14);

    // Without a key, GetPreferenceKey returns 1 and leaves its argument as it was.
    std::wstring key = L"untouched";
    for (int code : {0, 24}) {
        format.SetCode(code);
        EXPECT_EQ(format.GetPreferenceKey(key), 1);
        EXPECT_EQ(key, L"untouched");
    }
    const std::pair<int, const wchar_t*> keys[] = {
        {1, L"kExportConv_Q5toQ6"}, {12, L"kExportConv_Q6toWebCTVista"}, {23, L"kExportConv_Q6toMoodle"}};
    for (auto [code, expected] : keys) {
        format.SetCode(code);
        EXPECT_EQ(format.GetPreferenceKey(key), 0);
        EXPECT_EQ(key, expected);
    }

    // ValidateCode turns 21 and 0 into the default 6 but keeps 23.
    for (auto [code, validated] : {std::pair{21, 6}, {23, 23}, {0, 6}}) {
        format.SetCode(code);
        format.ValidateCode();
        EXPECT_EQ(format.GetCode(), validated);
    }
}

// Nothing stored, a truncated document, and a document without the kExportSettingsFormat section
// all leave code 20 in place; with nothing stored, LoadCode still returns 0.
TEST_F(ExportSettingsStore, ADamagedOrMissingLastTargetLeavesTheCode) {
    CExportSettingsFormat format;
    format.SetCode(20);
    EXPECT_EQ(format.LoadCode(), 0);
    EXPECT_EQ(format.GetCode(), 20);
    Store("kExportConv_Format", "<format><kExportSettingsFormat>");
    format.LoadCode();
    EXPECT_EQ(format.GetCode(), 20);
    Store("kExportConv_Format", "<format><kFormat>9</kFormat></format>");  // no section
    format.LoadCode();
    EXPECT_EQ(format.GetCode(), 20);
}

}  // namespace
