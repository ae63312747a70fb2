// The Vista bridge service: words, fault decoding, readers, and every command through our bridge
// class against the stand-in server.
#include "desktop/exportrun/upload/WCTVService.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "common/files/CFSObject.h"
#include "common/files/FileNameCodec.h"
#include "common/files/TestScratchFolder.h"
#include "desktop/exportrun/testing/FakeCourseServer.h"

using bridge::BridgeValue;

namespace {

// Checks the word layout for commands with zero, three, one and five arguments, including an empty
// argument kept in place.
TEST(WCTVCommandWords, ServiceCommandZeroThenArguments) {
    struct Case {
        int command;
        std::vector<std::wstring> arguments;
        std::vector<std::string> words;
    };
    for (const Case& c : std::vector<Case>{
             {100, {}, {"http://h", "100", "0"}},
             {101, {L"glc-1", L"jo", L"p\u00e4ss"}, {"http://h", "101", "0", "glc-1", "jo", "p\xc3\xa4ss"}},
             {104, {L"-5"}, {"http://h", "104", "0", "-5"}},
             {302, {L"/r/a.png", L"", L"/tmp/a.png", L"0", L"1"}, {"http://h", "302", "0", "/r/a.png", "", "/tmp/a.png", "0", "1"}},
         }) {
        std::vector<std::string> words;
        ASSERT_TRUE(WCTVService::CommandWords(L"http://h", c.command, c.arguments, words));
        EXPECT_EQ(words, c.words) << c.command;
    }
    std::vector<std::string> words;
    // A lone high surrogate cannot be converted, so building the words fails.
    EXPECT_FALSE(WCTVService::CommandWords(L"http://h", 101, {std::wstring(1, wchar_t(0xD800))}, words));
}

// Each fault is a dictionary with a code and an optional text. The cases show that the text match
// ignores case and that the login check comes before the business check.
TEST(WCTVDecodeResult, LoginBeforeBusinessFaults) {
    struct Case {
        int32_t code;
        const char* text;
        int result;
    };
    for (const Case& c : {Case{-1, "INVALID login", 3}, Case{-1, "a business exception occurred", 2},
                          Case{-1, "Business Exception: Invalid Login", 3}, Case{-65794, nullptr, 5},
                          Case{-1, "other", 4}}) {
        BridgeValue fault = BridgeValue::Dictionary();
        fault.Set("/FaultCode", BridgeValue::Int32(c.code));
        if (c.text) fault.Set("/FaultString", BridgeValue::StringUTF8(c.text));
        std::string message;
        EXPECT_EQ(WCTVService::DecodeResult(&fault, message), c.result) << (c.text ? c.text : "");
    }
}

// Shows how each reader treats null values, absent keys and over-long input.
TEST(WCTVReaders, NullsMissingKeysAndLimits) {
    BridgeValue lc = BridgeValue::Dictionary();
    // Every key is present but null; null string fields read as empty strings.
    for (const char* k : {"glcID", "dirty", "name", "templID", "desc", "removed", "label", "ifsID", "rosterID"}) {
        lc.Set(k, BridgeValue::Null());
    }
    lc.Set("name", BridgeValue::StringUTF8("Biology"));
    lc.Set("rootSourcedID", BridgeValue::Null());
    BridgeValue sourced = BridgeValue::Dictionary();
    sourced.Set("myID", BridgeValue::StringUTF8("s1"));
    sourced.Set("source", BridgeValue::Null());
    lc.Set("sourcedID", sourced);
    WCTVLearningContext context{};
    EXPECT_EQ(ReadWCTVLearningContext(lc, context), 1);
    EXPECT_STREQ(context.name, L"Biology");
    EXPECT_STREQ(context.rootSourcedIDMyID, L"");
    EXPECT_STREQ(context.sourcedIDMyID, L"s1");

    BridgeValue session = BridgeValue::Dictionary();
    for (const char* k : {"currentLCID", "pass", "uniqueID", "loginInsID", "institutionID", "screenID", "serverID",
                          "toolCode", "productCode", "templateID", "domainID", "currentLCRole", "loginInsName",
                          "loginGlcID", "currentDomainID"}) {
        session.Set(k, BridgeValue::Null());
    }
    session.Set("user", BridgeValue::StringUTF8("jo"));
    WCTVSession s{};
    // A key that is absent, as opposed to null, makes the reader fail with 19.
    EXPECT_EQ(ReadWCTVSession(session, s), 19);  // no "subject" at all
    session.Set("subject", BridgeValue::Null());
    EXPECT_EQ(ReadWCTVSession(session, s), 1);
    EXPECT_STREQ(s.user, L"jo");
    EXPECT_STREQ(s.webctID, L"");

    BridgeValue item = BridgeValue::Dictionary();
    for (const char* k : {"id", "containingFolderId", "name", "lastModified", "created", "type", "owner", "privateItem"}) {
        item.Set(k, BridgeValue::Null());
    }
    WCTVFileManagerItem f{};
    EXPECT_EQ(ReadWCTVFileManagerItem(item, f), 19);
    item.Set("path", BridgeValue::StringUTF8("/a"));
    item.Set("name", BridgeValue::Int32(3));
    // A name holding a number instead of text is unreadable, which gives 9.
    EXPECT_EQ(ReadWCTVFileManagerItem(item, f), 9);

    BridgeValue summary = BridgeValue::Dictionary();
    for (const char* k : {"assessmentType", "numberOfAssessmentItems", "ident", "hasSubmissions", "maxScore"}) {
        summary.Set(k, BridgeValue::Null());
    }
    summary.Set("title", BridgeValue::String(std::u16string(300, u'x')));
    WCTVAssessmentSummary sum{};
    EXPECT_EQ(ReadWCTVAssessmentSummary(summary, sum), 1);
    // A 300-unit title is cut to its first 255 characters.
    EXPECT_EQ(std::wstring(sum.title), std::wstring(255, L'x'));

    BridgeValue log = BridgeValue::Dictionary();
    BridgeValue entries = BridgeValue::Array();
    for (int i = 0; i < 600; ++i) {
        BridgeValue e = BridgeValue::Dictionary();
        e.Set("message", BridgeValue::StringUTF8(i == 1 ? "" : std::string("m").append(std::to_string(i))));
        // Element 2 gets a string level, so it cannot be read.
        e.Set("level", i == 2 ? BridgeValue::StringUTF8("bad") : BridgeValue::Int32(i));
        entries.Append(std::move(e));
    }
    log.Set("logEntries", std::move(entries));
    log.Set("ident", BridgeValue::StringUTF8("item-9"));
    auto record = std::make_unique<WCTVModificationLog>();
    EXPECT_EQ(ReadWCTVModificationLog(log, *record), 1);
    EXPECT_STREQ(record->ident, L"item-9");
    EXPECT_STREQ(record->entries[0].message, L"m0");
    EXPECT_STREQ(record->entries[1].message, L"");  // an empty message reads
    // Entry 2 is unreadable, so its slot is reused and entry 3 is stored there.
    EXPECT_STREQ(record->entries[2].message, L"m3");  // the element whose level is no number gave its slot on
    // Of 600 entries, 512 are examined. One of them fails, so 511 slots are filled and slot 511
    // stays empty.
    EXPECT_STREQ(record->entries[510].message, L"m511");  // only the first 512 elements are examined
    EXPECT_STREQ(record->entries[511].message, L"");
}

// A file of the text in the scratch folder.
CFSObject LocalFile(const TestScratchFolder& scratch, const std::string& name, const std::string& text) {
    // Writes the text to a file in the scratch folder and returns a CFSObject pointing at it by
    // its POSIX path.
    const std::string local = scratch / name;
    // The temporary stream is destroyed at the end of the statement, so the file is flushed and
    // closed before its path is used.
    std::ofstream(local) << text;
    std::wstring wide;
    UTF8ToWide(local, wide);
    CFSObject file;
    file.SetPOSIXPath(wide);
    return file;
}

class WCTVCommands : public ::testing::Test {
protected:
    // The URL points at the test server's host, and the constructor loads it with the data below.
    WCTVCommands() : url(L"http://" + server.host()) {
        FakeVista v;
        v.institutions = {{"glc-1", "State U"}, {"glc-2", "City College"}};
        FakeVista::Course bio;
        bio.lcID = 41;
        bio.name = "Biology";
        bio.roles = {"SDES", "SINS"};
        bio.templates = {9001};
        bio.objectBank = "<objectbank>caf\xc3\xa9</objectbank>";
        bio.summaries = {{std::string(300, 'T'), "a1", "Quiz", 3, 10.0f}};
        FakeVista::Course empty;
        empty.lcID = -5;
        empty.name = "Empty";
        // The "Empty" course has no root sourced id, so its rootSourcedIDMyID reads back empty.
        empty.rootSourcedID = false;
        v.courses = {bio, empty};
        // 600 log entries per question, so the upload overflows the 512 examined elements.
        v.logEntriesPerQuestion = 600;
        // A single root folder entry whose id is 0.
        v.files = {{0, 0, "/", "", "folder", "", "", "", ""}};
        server.SetVista(v);
    }

    // The password contains a non-ASCII letter, so the test can check how it is encoded on the way
    // to the server.
    int Login(WCTVSession& s) { return WCTVService::Login(url, L"glc-1", L"jo", L"s\u00e9cret", s, {}); }

    FakeCourseServer server;
    std::wstring url;
};

TEST_F(WCTVCommands, EveryCommandRoundTrips) {
    // Connect runs first, so the checks, class path and natives are in place before any command.
    ASSERT_EQ(WCTVService::Connect(url, {}), 1);
    WCTVLearningContext institutions[4];
    int count = 4;
    // A capacity of 4 with two institutions on the server returns count 2.
    ASSERT_EQ(WCTVService::ListInstitutions(url, institutions, count, {}), 1);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(institutions[1].name, L"City College");

    WCTVSession session;
    ASSERT_EQ(Login(session), 1);
    EXPECT_STREQ(session.uniqueID, L"vista-session-1");
    EXPECT_STREQ(session.firstName, L"Terry");
    EXPECT_EQ(session.personID, 7);
    FakeVista v = server.Vista();
    EXPECT_EQ(v.loginGlcID, "glc-1");
    EXPECT_EQ(v.loginUser, "jo");
    // The server receives the password as UTF-8 bytes.
    EXPECT_EQ(v.loginPassword, "s\xc3\xa9" "cret");

    int64_t ids[8];
    count = 8;
    ASSERT_EQ(WCTVService::ListLearningContextIds(url, session, ids, count, {}), 1);
    ASSERT_EQ(count, 2);
    // Ids come back in server order, and the negative id survives the decimal round trip.
    EXPECT_EQ(ids[1], -5);

    WCTVLearningContext context;
    ASSERT_EQ(WCTVService::GetLearningContext(url, -5, context, {}), 1);
    EXPECT_STREQ(context.name, L"Empty");
    EXPECT_STREQ(context.rootSourcedIDMyID, L"");
    // The course's sourced id is its lcID in text form.
    EXPECT_STREQ(context.sourcedIDMyID, L"-5");

    WCTVRole roles[4];
    count = 4;
    ASSERT_EQ(WCTVService::GetRoles(url, 41, roles, count, {}), 1);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(roles[0].roleDefinitionName, L"SDES");
    // The second role is given id 2.
    EXPECT_EQ(roles[1].roleDefinitionID, 2);

    count = 8;
    // A course with no templates still succeeds, with count 0.
    ASSERT_EQ(WCTVService::GetTemplateIds(url, session, -5, ids, count, {}), 1);
    EXPECT_EQ(count, 0);
    count = 8;
    ASSERT_EQ(WCTVService::GetTemplateIds(url, session, 41, ids, count, {}), 1);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(ids[0], 9001);

    // The bank counts bytes of UTF-8: a buffer of exactly its length leaves no room for the NUL.
    const std::string text = "<objectbank>caf\xc3\xa9</objectbank>";
    char bank[64];
    size_t size = text.size();
    // The buffer has exactly the text length in bytes, so there is no room for the NUL and the
    // call gives 9.
    EXPECT_EQ(WCTVService::GetObjectBank(url, session, 41, 9001, false, bank, size, {}), 9);
    size = text.size() + 1;
    ASSERT_EQ(WCTVService::GetObjectBank(url, session, 41, 9001, false, bank, size, {}), 1);
    // On success, size is the length without the NUL.
    EXPECT_EQ(size, text.size());
    EXPECT_EQ(std::string(bank), text);

    WCTVAssessmentSummary summaries[2];
    count = 2;
    ASSERT_EQ(WCTVService::GetAssessmentSummaries(url, session, 41, 9001, summaries, count, {}), 1);
    ASSERT_EQ(count, 1);
    // As in the reader test, a 300-character title is cut to 255.
    EXPECT_EQ(std::wstring(summaries[0].title), std::wstring(255, L'T'));
    EXPECT_EQ(summaries[0].maxScore, 10.0f);
    EXPECT_EQ(summaries[0].numberOfAssessmentItems, 3);

    auto log = std::make_unique<WCTVModificationLog>();
    ASSERT_EQ(WCTVService::UploadQuestion(url, session, 41, 9001, "<item title=\"\xc3\xa9t\xc3\xa9\"/>", *log, {}), 1);
    EXPECT_STREQ(log->ident, L"item-1");
    // Slot 511 holds the server's 512th entry because every examined entry read.
    EXPECT_STREQ(log->entries[511].message, L"Entry 512");
    // The server stores the question XML byte for byte after the UTF-8 to UTF-16 to wide round
    // trip.
    EXPECT_EQ(server.Vista().questions.at(0).xml, "<item title=\"\xc3\xa9t\xc3\xa9\"/>");

    WCTVFileManagerItem items[4];
    count = 4;
    ASSERT_EQ(WCTVService::ListFileManagerItems(url, session, items, count, {}), 1);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(items[0].id, 0);  // id 0 arrives as null
    EXPECT_STREQ(items[0].path, L"/");

    WCTVFileManagerItem item;
    ASSERT_EQ(WCTVService::CreateFolder(url, session, L"/resources", item, {}), 1);
    EXPECT_STREQ(item.type, L"folder");
    TestScratchFolder scratch;
    const CFSObject file = LocalFile(scratch, "a b.png", "PNGDATA");
    ASSERT_EQ(WCTVService::UploadFile(url, session, L"/resources/a b.png", nullptr, file, false, true, item, {}), 1);
    EXPECT_STREQ(item.name, L"a b.png");
    // The server sends no modification time, and the field reads as 0.0.
    EXPECT_EQ(item.lastModified, 0.0);
    v = server.Vista();
    EXPECT_EQ(v.files.back().bytes, "PNGDATA");
    EXPECT_EQ(v.files.back().flag2, "1");

    const size_t before = server.Requests().size();
    // A CFSObject with no path returns 18, and the unchanged request count shows nothing reached
    // the server.
    EXPECT_EQ(WCTVService::UploadFile(url, session, L"/resources/x.png", nullptr, CFSObject(), false, true, item, {}), 18);
    EXPECT_EQ(server.Requests().size(), before);

    EXPECT_EQ(WCTVService::Logout(url, session, {}), 1);
    EXPECT_EQ(server.Vista().logouts, 1);
    // Logged out: the server refuses, and the refusal is decoded.
    count = 8;
    // After logout the server refuses the list command, and the refusal decodes to 4.
    EXPECT_EQ(WCTVService::ListLearningContextIds(url, session, ids, count, {}), 4);
}

// Each server setting gives a different login outcome, and each is switched back before the next.
TEST_F(WCTVCommands, RefusalsDecode) {
    ASSERT_EQ(WCTVService::Connect(url, {}), 1);
    WCTVSession session;
    server.SetKnob(FakeCourseServer::Knob::RefuseLogin);
    // A refused login decodes to 3, and a business fault decodes to 2.
    EXPECT_EQ(Login(session), 3);
    server.SetKnob(FakeCourseServer::Knob::BusinessFault);
    EXPECT_EQ(Login(session), 2);
    server.SetKnob(FakeCourseServer::Knob::None);
    // A page sent with status 200 is no session, whatever it holds.
    server.SetHostile(FakeCourseServer::Hostile::WrongForm, 0);
    // A status-200 page of the wrong form gives 4, and the session is left zeroed.
    EXPECT_EQ(Login(session), 4);
    EXPECT_STREQ(session.uniqueID, L"");
    server.SetHostile(FakeCourseServer::Hostile::None, 0);
    FakeVista v = server.Vista();
    v.sessionWithoutSubject = true;
    server.SetVista(v);
    // A session with no subject still logs in, with the subject-derived first name left empty.
    ASSERT_EQ(Login(session), 1);
    EXPECT_STREQ(session.user, L"jo");
    EXPECT_STREQ(session.firstName, L"");
}

}  // namespace

namespace {

// The question upload, the new folder and the file upload take only the record they expect: any
// other well-formed answer with status 200 fails the command (4) and leaves the record empty.
TEST_F(WCTVCommands, WrongFormAnswersFail) {
    // Each wrong body is set as the answer for all three operations before the commands run.
    ASSERT_EQ(WCTVService::Connect(url, {}), 1);
    WCTVSession session;
    ASSERT_EQ(Login(session), 1);
    TestScratchFolder scratch;
    const CFSObject file = LocalFile(scratch, "a.png", "PNGDATA");

    const std::string item = "<item><id>101</id><name>a.png</name><path>/a.png</path></item>";
    const std::string wrong[] = {
        "<session><uniqueID>vista-session-1</uniqueID><user>jo</user></session>",
        "<html><body>" + item + "</body></html>",
        "<list>" + item + "</list>",
        "<item><name>a.png</name></item>",
        "<log><ident>item-1</ident></log>",
        "<ok/>",
    };
    for (const std::string& body : wrong) {
        SCOPED_TRACE(body);
        for (const char* op : {"uploadQuestion", "createFolder", "upload"}) server.SetVistaAnswer(op, body);
        // A log body is the expected form for the question upload, so only that command succeeds
        // on it.
        const bool isLog = body.compare(0, 5, "<log>") == 0;
        auto log = std::make_unique<WCTVModificationLog>();
        EXPECT_EQ(WCTVService::UploadQuestion(url, session, 41, 9001, "<item/>", *log, {}), isLog ? 1 : 4);
        WCTVFileManagerItem made;
        // The id is preset to 5 so the test can see that a failed command clears the record.
        made.id = 5;
        EXPECT_EQ(WCTVService::CreateFolder(url, session, L"/resources", made, {}), 4);
        EXPECT_EQ(made.id, 0);
        WCTVFileManagerItem uploaded;
        uploaded.id = 5;
        EXPECT_EQ(WCTVService::UploadFile(url, session, L"/a.png", nullptr, file, false, true, uploaded, {}), 4);
        EXPECT_EQ(uploaded.id, 0);
    }
    // The expected records still read.
    for (const char* op : {"uploadQuestion", "createFolder", "upload"}) server.SetVistaAnswer(op, "");
    WCTVFileManagerItem uploaded;
    ASSERT_EQ(WCTVService::UploadFile(url, session, L"/a.png", nullptr, file, false, true, uploaded, {}), 1);
    // Items created by the server get ids from 100 up.
    EXPECT_GE(uploaded.id, 100);
}

// Each list command takes only its own answer form: a sign-in page, another command's list or a
// record in place of the list fails the command (4) and fills no record.
TEST_F(WCTVCommands, ListCommandsTakeOnlyTheirForm) {
    ASSERT_EQ(WCTVService::Connect(url, {}), 1);
    WCTVSession session;
    ASSERT_EQ(Login(session), 1);
    struct Command {
        const char* op;
        // Each command reports through filled how many records it produced, so record and array
        // commands are checked the same way.
        std::function<int(int& filled)> run;  // the code; filled: the records filled
    };
    const std::vector<Command> commands = {
        {"institutions", [&](int& filled) {
             WCTVLearningContext records[4];
             filled = 4;
             return WCTVService::ListInstitutions(url, records, filled, {});
         }},
        {"learningContextIds", [&](int& filled) {
             int64_t ids[4];
             filled = 4;
             return WCTVService::ListLearningContextIds(url, session, ids, filled, {});
         }},
        {"learningContext", [&](int& filled) {
             WCTVLearningContext context;
             const int code = WCTVService::GetLearningContext(url, 41, context, {});
             // The single-record command counts as filled when the context has a name.
             filled = context.name[0] ? 1 : 0;
             return code;
         }},
        {"roles", [&](int& filled) {
             WCTVRole roles[4];
             filled = 4;
             return WCTVService::GetRoles(url, 41, roles, filled, {});
         }},
        {"templateIds", [&](int& filled) {
             int64_t ids[4];
             filled = 4;
             return WCTVService::GetTemplateIds(url, session, 41, ids, filled, {});
         }},
        {"objectBank", [&](int& filled) {
             char bank[256];
             size_t size = sizeof bank;
             const int code = WCTVService::GetObjectBank(url, session, 41, 9001, false, bank, size, {});
             // The bank counts its byte length as filled, and 0 on failure.
             filled = code == 1 ? static_cast<int>(size) : 0;
             return code;
         }},
        {"assessmentSummaries", [&](int& filled) {
             WCTVAssessmentSummary summaries[4];
             filled = 4;
             return WCTVService::GetAssessmentSummaries(url, session, 41, 9001, summaries, filled, {});
         }},
        {"list", [&](int& filled) {
             WCTVFileManagerItem items[4];
             filled = 4;
             return WCTVService::ListFileManagerItems(url, session, items, filled, {});
         }},
    };
    const std::string wrong[] = {
        "<html><head><title>Sign in</title></head><body><form><input name=\"user\"/></form></body></html>",
        "<session><uniqueID>vista-session-1</uniqueID></session>",
        "<list><lc><name>A</name></lc><role><roleDefinitionName>SDES</roleDefinitionName></role></list>",
        "<ids><id>1</id><lc/></ids>",
        "<objectBank><section/></objectBank>",
        "<item><id>1</id><path>/</path></item>",
    };
    for (const Command& c : commands) {
        for (const std::string& body : wrong) {
            SCOPED_TRACE(std::string(c.op) + ": " + body);
            server.SetVistaAnswer(c.op, body);
            // Starting at -1 shows that every command overwrites filled, even when it fails.
            int filled = -1;
            EXPECT_EQ(c.run(filled), 4);
            EXPECT_EQ(filled, 0);
        }
        // After the wrong bodies, the normal answer must still produce records.
        server.SetVistaAnswer(c.op, "");
        int filled = -1;
        EXPECT_EQ(c.run(filled), 1) << c.op;
        EXPECT_GT(filled, 0) << c.op;
    }
}

// An answer nested far deeper than any real one is refused quietly as unreadable (9), without a
// stack trace on standard error, and the bridge goes on serving.
TEST_F(WCTVCommands, ADeepAnswerIsUnreadable) {
    ASSERT_EQ(WCTVService::Connect(url, {}), 1);
    WCTVSession session;
    ASSERT_EQ(Login(session), 1);
    std::string deep;
    // 200000 nested elements, far deeper than any real answer.
    for (int i = 0; i < 200000; ++i) deep += "<a>";
    for (int i = 0; i < 200000; ++i) deep += "</a>";
    const char* const ops[] = {"templateIds", "objectBank", "login"};
    server.SetVistaAnswer("templateIds", "<ids><id>" + deep + "</id></ids>");
    server.SetVistaAnswer("objectBank", "<objectBank>" + deep + "</objectBank>");
    server.SetVistaAnswer("login", "<session>" + deep + "</session>");
    int64_t ids[4];
    int count = 4;
    char bank[64];
    size_t size = sizeof bank;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(WCTVService::GetTemplateIds(url, session, 41, ids, count, {}), 9);
    EXPECT_EQ(WCTVService::GetObjectBank(url, session, 41, 9001, false, bank, size, {}), 9);
    EXPECT_EQ(Login(session), 9);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("StackOverflowError"), std::string::npos) << err.substr(0, 2000);
    // A tab followed by "at " begins a Java stack trace line, so its absence means no trace was
    // printed.
    EXPECT_EQ(err.find("\tat "), std::string::npos);
    for (const char* op : ops) server.SetVistaAnswer(op, "");
    // After the deep answers are cleared, login works again, which shows the bridge is still
    // serving.
    EXPECT_EQ(Login(session), 1);
}

}  // namespace
