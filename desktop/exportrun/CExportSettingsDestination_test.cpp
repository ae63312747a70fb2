/*
 * Tests the export destination settings against a counting in-memory secret store that SetUp
 * installs fresh for each test. The tests cover password masking, account keys and when saving
 * reaches the secret store, and save and load round trips of every choice. They also cover
 * clamping and category-field lookup on load, the hex form of the file alias, the per-target
 * institution and course caches, and the converter option list. Most tests change a settings
 * object, call Save, then judge the result by loading a new settings object for the same target
 * code, never by reusing the one that was saved.
 */
#include "desktop/exportrun/CExportSettingsDestination.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/core/CParamList.h"
#include "common/core/XMLHelpers.h"
#include "common/core/q_xml_doc.h"
#include "desktop/exportrun/CExportSettings.h"
#include "desktop/exportrun/ExportTestFacts.h"
#include "platform/base/work_ratio_test_util.h"

namespace {

// Counts what reaches the store.
struct CountingSecretStore : MemorySecretStore {
    // Counts every Find, Add and Modify, whether it succeeds or not, so a test can tell whether a
    // save touched the store at all.
    int calls = 0;
    OSStatus Find(const std::string& s, const std::string& a, std::string& p) override {
        ++calls;
        return MemorySecretStore::Find(s, a, p);
    }
    OSStatus Add(const std::string& s, const std::string& a, const std::string& p) override {
        ++calls;
        return MemorySecretStore::Add(s, a, p);
    }
    OSStatus Modify(const std::string& s, const std::string& a, const std::string& p) override {
        ++calls;
        return MemorySecretStore::Modify(s, a, p);
    }
};

// The space matters: the preference scan in RememberOffStoresAnEmptyPasswordAndOnAgainTheRealOne
// searches every stored value for "ss " to catch the plain password leaking there.
const std::wstring kPassword = L"p\u00e4ss \u0142\u03a9!";  // beyond Latin-1

class Destination : public ExportSettingsTest {
protected:
    void SetUp() override {
        ExportSettingsTest::SetUp();
        // Ownership moves into SecretStore::SetCurrent, so secrets is only a non-owning view of
        // the store the code under test will use.
        auto store = std::make_unique<CountingSecretStore>();
        secrets = store.get();
        SecretStore::SetCurrent(std::move(store));
    }

    // A settings object for the target, its stored settings loaded and settled as the export
    // run does.
    std::unique_ptr<CExportSettings> Loaded(int code) { return SettledSettings(window, code); }
    // Unmasks so assertions compare plain text with kPassword rather than the complemented form
    // held in the member.
    static std::wstring Password(const CExportSettingsDestination& d) {
        std::wstring plain;
        UnmaskPassword(plain, d.password);
        return plain;
    }
    // Parses the preference bytes stored under key and returns the text of the first element with
    // that name. The present flag separates an element with empty text from no element at all.
    // Data that does not parse reads as absent with empty text.
    static std::wstring StoredElement(const std::string& key, const wchar_t* name, bool* present = nullptr) {
        const std::string bytes = Stored(key);
        std::unique_ptr<xercesc::XercesDOMParser> parser(XMLParseBuffer(bytes.data(), unsigned(bytes.size())));
        xercesc::DOMElement* element =
            parser ? XMLFindElement(parser->getDocument()->getDocumentElement(), name, false) : nullptr;
        if (present) *present = element != nullptr;
        return element ? q_lib2::q_xml_doc::get_text(element) : L"";
    }

    FakeExportWindow window;
    CountingSecretStore* secrets = nullptr;
};

// The first expectation complements 'p' as a 32-bit value and then narrows it, which is how each
// masked character relates to its plain one.
TEST_F(Destination, MaskingComplementsEveryCharacterAndUnmaskStopsAtNul) {
    std::wstring masked, plain;
    MaskPassword(masked, kPassword);
    ASSERT_EQ(masked.size(), kPassword.size());
    EXPECT_EQ(masked[0], static_cast<wchar_t>(~uint32_t(L'p')));
    UnmaskPassword(plain, masked);
    EXPECT_EQ(plain, kPassword);
    // The explicit length 5 keeps the embedded NUL, so the masked text holds a complemented NUL
    // and unmasking stops there, giving "ab".
    MaskPassword(masked, std::wstring(L"ab\0cd", 5));
    UnmaskPassword(plain, masked);
    EXPECT_EQ(plain, L"ab");
}

TEST_F(Destination, AccountKeysAndWhenTheSecretStoreIsTouched) {
    struct Case {
        const wchar_t* server;
        const wchar_t* institution;
        const wchar_t* user;
        const wchar_t* key;
        bool touched;
    };
    // The key is "institution_user", or the user alone when there is no institution. The store is
    // touched only when both server and user name are non-empty: the third case has no server and
    // the fourth has an empty key.
    const Case cases[] = {
        {L"host", L"", L"jo", L"jo", true},
        {L"host", L"State U", L"jo", L"State U_jo", true},
        {L"", L"State U", L"jo", L"State U_jo", false},
        {L"host", L"", L"", L"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.server << "|" << c.institution << "|" << c.user);
        // Calling SetUp again gives each case a new counting store, so calls starts at zero and no
        // earlier case's entry can answer the lookups below.
        SetUp();
        {
            // The inner scope ends this settings object before the counts are checked, so only
            // what Save did is counted.
            CExportSettings settings(window);
            settings.format.SetCode(12);
            CExportSettingsDestination& d = settings.destination;
            d.server = c.server;
            d.institutionName = c.institution;
            d.userName = c.user;
            EXPECT_EQ(d.GetAccountKey(), c.key);
            MaskPassword(d.password, kPassword);
            d.rememberPassword = true;
            ASSERT_EQ(settings.Save(), 0);
        }
        EXPECT_EQ(secrets->calls > 0, c.touched);
        std::string stored;
        // These lookups also add to calls, but only after calls has been checked on the line
        // above.
        EXPECT_EQ(secrets->Find("host", "State U_jo", stored) == noErr || secrets->Find("host", "jo", stored) == noErr,
                  c.touched);
        auto loaded = Loaded(12);
        // The password comes back on load only when Save stored it; otherwise the loaded password
        // is empty.
        EXPECT_EQ(Password(loaded->destination), c.touched ? kPassword : L"");
    }
}

TEST_F(Destination, RememberOffStoresAnEmptyPasswordAndOnAgainTheRealOne) {
    auto settings = Loaded(11);
    CExportSettingsDestination& d = settings->destination;
    d.server = L"ce4.example.edu";
    d.userName = L"jo";
    MaskPassword(d.password, kPassword);
    d.rememberPassword = false;
    // With remember off, Save still writes an entry for the account, and that entry holds an empty
    // password, as the next lines check.
    ASSERT_EQ(settings->Save(), 0);
    std::string stored = "unset";
    ASSERT_EQ(secrets->Find("ce4.example.edu", "jo", stored), noErr);
    EXPECT_EQ(stored, "");
    EXPECT_EQ(Password(Loaded(11)->destination), L"");

    d.rememberPassword = true;
    ASSERT_EQ(settings->Save(), 0);
    ASSERT_EQ(secrets->Find("ce4.example.edu", "jo", stored), noErr);
    // The store receives the plain password encoded as bytes, not the masked characters held in
    // the member.
    EXPECT_EQ(stored, "p\xc3\xa4ss \xc5\x82\xce\xa9!");
    auto loaded = Loaded(11);
    EXPECT_EQ(Password(loaded->destination), kPassword);
    EXPECT_TRUE(loaded->destination.rememberPassword);
    // The password is nowhere in what the preferences hold.
    for (const auto& [key, value] : UPreferenceStore::Current().GetValues()) {
        const std::string bytes = value.AsData() ? value.AsData()->bytes : std::string();
        EXPECT_EQ(bytes.find("ss "), std::string::npos) << key;
        EXPECT_EQ(bytes.find("p&#"), std::string::npos) << key;
    }
}

TEST_F(Destination, EveryChoiceSurvivesSaveAndLoad) {
    // The user fields must exist before loading, because on load the stored field name is looked
    // up among them to give the index.
    window.userFields = {L"Author", L"Level", L"Topic"};
    {
        auto settings = Loaded(12);
        CExportSettingsDestination& d = settings->destination;
        // 1 is kFile.
        d.destination = 1;
        d.server = L"vista.example.edu";
        d.institutionName = L"\u00c9cole \u4e2d";
        d.userName = L"jo";
        d.courseName = L"Biology 101";
        d.fileAlias = AliasHandle("\x0a\xff\x00", 3);
        d.htmlStyle = 2;
        d.resourceURL = L"http://example.edu/img/";
        d.imageFormat = 2;
        d.equationFormat = 3;
        d.specialCharacterFormat = 1;
        d.tableFormat = 1;
        d.ungradableQuestions = 1;
        d.variableContent = 3;
        d.feedbackFields = d.feedbackAnswers = true;
        d.answerKey = 2;
        d.questionTitles = 3;
        d.titlesAddChapter = d.titlesAddNumber = true;
        d.titlesWhere = 1;
        d.questionCategory = 2;
        d.categoryProperty = L"Property";
        d.categoryFieldIndex = 2;
        d.categoryCustomText = L"Custom";
        ASSERT_EQ(settings->Save(), 0);
    }
    // The alias is stored as upper-case hex, two digits a byte, under
    // DestinationFileMacAliasHandle.
    EXPECT_EQ(StoredElement("kExportConv_Q6toWebCTVista", L"DestinationFileMacAliasHandle"), L"0AFF00");

    auto settings = Loaded(12);
    const CExportSettingsDestination& d = settings->destination;
    EXPECT_EQ(d.destination, 1);
    EXPECT_EQ(d.server, L"vista.example.edu");
    EXPECT_EQ(d.institutionName, L"\u00c9cole \u4e2d");
    EXPECT_EQ(d.userName, L"jo");
    EXPECT_EQ(d.courseName, L"Biology 101");
    ASSERT_TRUE(d.fileAlias.has_value());
    EXPECT_EQ(*d.fileAlias, AliasHandle("\x0a\xff\x00", 3));
    EXPECT_EQ(d.htmlStyle, 2);
    EXPECT_EQ(d.resourceURL, L"http://example.edu/img/");
    EXPECT_EQ(std::vector<int>({d.imageFormat, d.equationFormat, d.specialCharacterFormat, d.tableFormat,
                                d.ungradableQuestions, d.variableContent, d.answerKey, d.questionTitles,
                                d.titlesWhere, d.questionCategory}),
              std::vector<int>({2, 3, 1, 1, 1, 3, 2, 3, 1, 2}));
    EXPECT_TRUE(d.feedbackFields && d.feedbackAnswers && d.titlesAddChapter && d.titlesAddNumber);
    EXPECT_EQ(d.categoryProperty, L"Property");
    // categoryFieldName was never set before Save. Index 2 among Author, Level and Topic gives
    // "Topic" when saving, and on load that name is matched back to index 2.
    EXPECT_EQ(d.categoryFieldName, L"Topic");
    EXPECT_EQ(d.categoryFieldIndex, 2u);
    EXPECT_EQ(d.categoryCustomText, L"Custom");
}

TEST_F(Destination, StoredValuesAreClampedAndTheCategoryFieldFoundInTheUserFields) {
    struct Case {
        const char* element;
        const char* text;
        int CExportSettingsDestination::*member;
        int expected;
    };
    // Each case shows one clamp or parse on load. Equation format 7 becomes 4 and -2 becomes 0.
    // Text "x" parses to 0. Destination 5 becomes 1 (kFile). Category 9 becomes 4. " 2 " with
    // spaces still reads as 2.
    const Case cases[] = {
        {"OptionsEquationFormat", "7", &CExportSettingsDestination::equationFormat, 4},
        {"OptionsEquationFormat", "-2", &CExportSettingsDestination::equationFormat, 0},
        {"OptionsEquationFormat", "x", &CExportSettingsDestination::equationFormat, 0},
        {"Destination", "5", &CExportSettingsDestination::destination, 1},
        {"OptionsQuestionCategory", "9", &CExportSettingsDestination::questionCategory, 4},
        {"OptionsVariableContent", " 2 ", &CExportSettingsDestination::variableContent, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.element) + "=" + c.text);
        // Only the one element is stored, so every other member keeps its default.
        Store("kExportConv_Q6toMoodle", std::string("<preferences><kExportSettingsDestination><") + c.element + ">" +
                                            c.text + "</" + c.element + "></kExportSettingsDestination></preferences>");
        EXPECT_EQ(Loaded(23)->destination.*c.member, c.expected);
    }

    struct FieldCase {
        std::vector<std::wstring> fields;
        const char* stored;  // null: no element
        uint32_t index;
        const wchar_t* written;
    };
    // The stored name is matched against the fields without regard to case ("Topic" finds "topic"
    // at 1) and is written back in the field's own spelling. An unknown or missing name falls back
    // to index 0. With no fields the index is 0 and the written name is empty.
    const FieldCase fields[] = {
        {{L"Difficulty", L"topic"}, "Topic", 1, L"topic"},
        {{L"Difficulty", L"topic"}, "Missing", 0, L"Difficulty"},
        {{L"Difficulty", L"topic"}, nullptr, 0, L"Difficulty"},
        {{}, "Topic", 0, L""},
    };
    for (const FieldCase& c : fields) {
        SCOPED_TRACE(c.stored ? c.stored : "(none)");
        window.userFields = c.fields;
        Store("kExportConv_Q6toMoodle",
              std::string("<preferences><kExportSettingsDestination>") +
                  (c.stored ? std::string("<OptionsQuestionCategoryField>") + c.stored + "</OptionsQuestionCategoryField>"
                            : "") +
                  "</kExportSettingsDestination></preferences>");
        auto settings = Loaded(23);
        EXPECT_EQ(settings->destination.categoryFieldIndex, c.index);
        ASSERT_EQ(settings->Save(), 0);
        bool present = false;
        EXPECT_EQ(StoredElement("kExportConv_Q6toMoodle", L"OptionsQuestionCategoryField", &present), c.written);
        // The category field element is written on every save, even when its text is empty.
        EXPECT_TRUE(present);
    }
}

TEST_F(Destination, AliasHexAndNoAlias) {
    std::wstring hex;
    CExportSettingsDestination::BytesToHex(AliasHandle("\x0a\xff\x00", 3), hex);
    EXPECT_EQ(hex, L"0AFF00");
    AliasHandle bytes;
    // Lower-case digits are accepted, and the odd trailing digit in "0AFF001" is dropped, so all
    // three give the same three bytes.
    for (const wchar_t* text : {L"0AFF00", L"0aff00", L"0AFF001"}) {
        CExportSettingsDestination::HexToBytes(text, bytes);
        EXPECT_EQ(bytes, AliasHandle("\x0a\xff\x00", 3)) << text;
    }
    CExportSettingsDestination::HexToBytes(L"", bytes);
    EXPECT_TRUE(bytes.empty());

    {
        // Target 20 never had an alias, so Save writes no alias element and the reload leaves
        // fileAlias empty rather than holding empty bytes.
        auto settings = Loaded(20);
        ASSERT_EQ(settings->Save(), 0);
    }
    bool present = true;
    StoredElement("kExportConv_Q6toIMS1p2", L"DestinationFileMacAliasHandle", &present);
    EXPECT_FALSE(present);
    EXPECT_FALSE(Loaded(20)->destination.fileAlias.has_value());
}

// Caches.

TEST_F(Destination, CachesRoundTripPerTargetAndKeysMatchWithoutCase) {
    {
        auto settings = Loaded(12);
        CExportSettingsDestination& d = settings->destination;
        d.SetInstitutions({L"State U", L"\u00c9cole"}, {L"g1", L"g2"});
        d.userName = L"jo";
        // SetCourses files the list under the account key at the time of the call, so setting
        // userName between the two calls gives jo and ann separate lists.
        d.SetCourses({L"Bio", L"Chem"}, {12, -9000000000LL});
        d.userName = L"ann";
        d.SetCourses({}, {});
        ASSERT_EQ(settings->Save(), 0);
    }
    auto vista = Loaded(12);
    CExportSettingsDestination& d = vista->destination;
    std::vector<std::wstring> names, ids;
    d.GetInstitutions(names, ids);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"State U", L"\u00c9cole"}));
    EXPECT_EQ(ids, (std::vector<std::wstring>{L"g1", L"g2"}));
    std::vector<int64_t> lcIDs;
    // "JO" finds the list stored for "jo" because the course map compares keys without regard to
    // case.
    d.userName = L"JO";
    d.GetCourses(names, lcIDs);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Bio", L"Chem"}));
    EXPECT_EQ(lcIDs, (std::vector<int64_t>{12, -9000000000LL}));
    EXPECT_EQ(d.courses.size(), 2u);  // ann's empty list comes back too
    EXPECT_TRUE(d.courses.count(L"ANN"));

    // WebCT 4 keeps its own caches.
    auto ce4 = Loaded(11);
    EXPECT_TRUE(ce4->destination.institutions.empty());
    EXPECT_TRUE(ce4->destination.courses.empty());
    EXPECT_FALSE(Stored("kExportConv_Q6toWebCTVista_CacheInstitutions").empty());
    EXPECT_FALSE(Stored("kExportConv_Q6toWebCTVista_CacheCourses").empty());
}

TEST_F(Destination, StoredCourseCachesAreReadLeniently) {
    // This window shadows the fixture's one, and the settings are built directly, so nothing has
    // been loaded and the course map starts empty.
    FakeExportWindow window;
    CExportSettings settings(window);
    CExportSettingsDestination& d = settings.destination;
    const std::wstring prefix = L"kExportConv_Q6toWebCTVista";
    const std::string name = "kExportConv_Q6toWebCTVista_CacheCourses";

    // With no courses, the written cache is just a courseCache root with no children.
    ASSERT_EQ(d.WriteCourseCache(prefix), 0);
    std::unique_ptr<xercesc::XercesDOMParser> parser(XMLParseBuffer(Stored(name).data(), unsigned(Stored(name).size())));
    ASSERT_TRUE(parser);
    auto* root = parser->getDocument()->getDocumentElement();
    EXPECT_EQ(std::u16string(root->getTagName()), u"courseCache");
    EXPECT_EQ(root->getFirstElementChild(), nullptr);

    // This input checks lenient reading. A key's name is its own text with the surrounding spaces
    // removed. "Jo" and "jo" merge into one list. lcID "12abc" reads 12, an empty or missing lcID
    // reads 0, and one past the 64-bit range reads INT64_MAX. A missing name reads as empty. A key
    // without courses is still kept.
    Store(name,
          "<courseCache><key>Jo<course><name>A</name><lcID>12abc</lcID></course>"
          "<course><name>B</name><lcID>-5</lcID></course><course><lcID></lcID></course>"
          "<course><name>D</name></course></key>"
          "<key>jo<course><name>E</name><lcID>99999999999999999999</lcID></course></key>"
          "<key>  spaced  </key></courseCache>");
    // The seeded "old" entry shows that the read empties the map before filling it.
    d.courses[L"old"] = {};
    d.ReadCourseCache(prefix);
    ASSERT_EQ(d.courses.size(), 2u);
    std::vector<std::wstring> names;
    std::vector<int64_t> ids;
    for (const auto& course : d.courses[L"JO"]) {
        names.push_back(course.name);
        ids.push_back(course.lcID);
    }
    EXPECT_EQ(names, (std::vector<std::wstring>{L"A", L"B", L"", L"D", L"E"}));
    EXPECT_EQ(ids, (std::vector<int64_t>{12, -5, 0, 0, INT64_MAX}));
    EXPECT_TRUE(d.courses.count(L"spaced"));

    // A wrong root element, truncated XML and bytes that are not XML all leave the map empty.
    for (const char* damaged : {"<institutionCache/>", "<courseCache><key>x", "\xff\xfe"}) {
        Store(name, damaged);
        d.courses[L"old"] = {};
        d.ReadCourseCache(prefix);
        EXPECT_TRUE(d.courses.empty()) << damaged;
    }
}

TEST_F(Destination, StoredCachesAreReadInLinearTimeHoweverTheyNest) {
    FakeExportWindow window;
    CExportSettings settings(window);
    CExportSettingsDestination& d = settings.destination;
    const std::wstring prefix = L"kExportConv_Q6toWebCTVista";
    auto num = [](int i) { return std::to_string(i); };
    auto read = [&](int) {
        d.ReadInstitutionCache(prefix);
        d.ReadCourseCache(prefix);
    };

    // Flat caches as the program writes them, with as many institutions as courses.
    auto flat = [&](int count) {
        std::string institutions = "<institutionCache>", courses = "<courseCache><key>jo";
        for (int i = 0; i < count; ++i) {
            institutions += "<institution><name>I" + num(i) + "</name><glcID>g" + num(i) + "</glcID></institution>";
            courses += "<course><name>C" + num(i) + "</name><lcID>" + num(i) + "</lcID></course>";
        }
        Store("kExportConv_Q6toWebCTVista_CacheInstitutions", institutions + "</institutionCache>");
        Store("kExportConv_Q6toWebCTVista_CacheCourses", courses + "</key></courseCache>");
    };
    // The work for 8000 entries must stay under 8 times the work for 2000. Linear reading grows by
    // about 4 and quadratic reading by about 16, so the limit falls between the two.
    EXPECT_LT(WorkRatio(2000, 8000, flat, read), 8.0) << "four times the entries";
    ASSERT_EQ(d.institutions.size(), 8000u);
    EXPECT_EQ(d.institutions[7999].name, L"I7999");
    ASSERT_EQ(d.courses[L"jo"].size(), 8000u);
    EXPECT_EQ(d.courses[L"jo"][7999].lcID, 7999);

    // Institutions nested in each other, each with its own name and id behind the one it holds:
    // every one is read, with the fields that are its own.
    auto nested = [&](int depth) {
        std::string open, close;
        for (int i = 0; i < depth; ++i) open += "<institution>";
        for (int i = depth - 1; i >= 0; --i)
            close += "<name>N" + num(i) + "</name><glcID>g" + num(i) + "</glcID></institution>";
        Store("kExportConv_Q6toWebCTVista_CacheInstitutions", "<institutionCache>" + open + close + "</institutionCache>");
        Store("kExportConv_Q6toWebCTVista_CacheCourses", "");
    };
    EXPECT_LT(WorkRatio(1000, 4000, nested, read), 8.0) << "four times the depth";
    ASSERT_EQ(d.institutions.size(), 4000u);
    // The institutions come back in the order of their opening tags, so the outermost N0 is first
    // and the innermost g3999 is last.
    EXPECT_EQ(d.institutions[0].name, L"N0");
    EXPECT_EQ(d.institutions[3999].glcID, L"g3999");

    // A course nested in keys belongs to the nearest one; one outside every key to none.
    Store("kExportConv_Q6toWebCTVista_CacheCourses",
          "<courseCache><course><name>stray</name></course><key>A<course><name>x</name>"
          "<key>B<course><name>y</name></course></key></course></key></courseCache>");
    d.ReadCourseCache(prefix);
    ASSERT_EQ(d.courses.size(), 2u);
    ASSERT_EQ(d.courses[L"A"].size(), 1u);
    EXPECT_EQ(d.courses[L"A"][0].name, L"x");
    ASSERT_EQ(d.courses[L"B"].size(), 1u);
    EXPECT_EQ(d.courses[L"B"][0].name, L"y");
}

// Converter options.

TEST_F(Destination, ConverterOptionsInOrderAndInPlace) {
    CExportSettings settings(window);
    CParamList options;
    settings.destination.GetConverterOptions(options);
    const std::pair<const char*, const wchar_t*> expected[] = {
        {"imgurl", L""},          {"imgtype", L"auto"},           {"equ_target", L""},
        {"specialchar", L"unicode"}, {"tables", L"html"},         {"variables", L"dynamic"},
        {"export_ungradable", L"1"}, {"titlemode", L"title_auto"}, {"title_incl_chapter", L"0"},
        {"title_incl_quesnum", L"0"}, {"title_incl_at_end", L"1"}, {"topic", L"chapter_title"},
        {"topic_chapter_property", L""}, {"topic_field", L""},    {"topic_text", L""},
        {"storefields", L"0"},       {"storeformattedanswer", L"0"}, {"answer_key", L"none"},
    };
    CParamList inOrder;
    for (auto [name, value] : expected) inOrder.SetValue(name, value);
    EXPECT_EQ(options.MakeQueryString(), inOrder.MakeQueryString());

    CExportSettingsDestination& d = settings.destination;
    d.resourceURL = L"images/";
    d.imageFormat = 2;
    d.questionCategory = 4;
    // With destination 1, codes 23 and 10 set imgurl from resourceURL. Code 12 leaves the "kept"
    // value already in the list.
    for (auto [code, imgurl] : {std::pair{23, L"images/"}, {10, L"images/"}, {12, L"kept"}}) {
        settings.format.SetCode(code);
        d.destination = 1;
        CParamList list;
        // The upper-case IMGTYPE entry is matched without regard to case, and its value is
        // replaced by png (image format 2) at its own position with its own spelling. No
        // lower-case imgtype entry is added.
        list.SetValue("IMGTYPE", L"gif");
        list.SetValue("imgurl", L"kept");
        d.GetConverterOptions(list);
        EXPECT_EQ(list.GetValue("imgurl"), imgurl) << code;
        const std::wstring query = list.MakeQueryString();
        EXPECT_EQ(query.find(L"IMGTYPE=png&imgurl="), 0u) << query;  // replaced in place, no second entry
        EXPECT_EQ(query.find(L"imgtype"), std::wstring::npos);
        // Category choice 4 yields an empty topic, but the topic option is still present.
        EXPECT_NE(query.find(L"&topic=&"), std::wstring::npos);
    }

    EXPECT_EQ(CExportSettingsDestination::GetEquationTargetValue(4), L"mathplayer");
    EXPECT_EQ(CExportSettingsDestination::GetTitleModeValue(1), L"description_and_firstline");
    // -1 and 5 lie outside every choice's range, so both give empty text.
    for (int outside : {-1, 5}) {
        EXPECT_EQ(CExportSettingsDestination::GetTopicValue(outside), L"");
        EXPECT_EQ(CExportSettingsDestination::GetVariablesValue(outside), L"");
    }
}

}  // namespace
