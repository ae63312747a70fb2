// The SOAP context service against the loopback stand-in server.
#include "desktop/exportrun/upload/ContextServiceService.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>

#include "desktop/exportrun/testing/FakeCourseServer.h"
#include "desktop/exportrun/upload/AnswerParse.h"
#include "desktop/exportrun/upload/WCTCE4Service.h"
#include "desktop/exportrun/upload/upload_test_util.h"
#include "platform/base/wait_test_util.h"

using bridge::BridgeValue;
namespace css = ContextServiceService;

namespace {

class SoapCall : public ::testing::Test {
protected:
    SoapCall() {
        css::Context() = css::CallContext();
        css::Context().endpoint = server.url() + "/webct/axis/services/Context";
        css::Context().timeoutMs = kTestWaitMs;
    }
    ~SoapCall() override { css::Context() = css::CallContext(); }

    int32_t FaultCode() {
        int32_t code = 0;
        EXPECT_TRUE(css::Context().lastResult);
        if (css::Context().lastResult) bridge::GetDictInt32(*css::Context().lastResult, "/FaultCode", code);
        return code;
    }

    FakeCourseServer server;
};

TEST_F(SoapCall, LoginAnswersTheSessionRecord) {
    const std::string password(200, 'p');
    auto session = css::CallLogin("teacher & co", password + "\xc3\xa9", 0);
    ASSERT_TRUE(session);
    EXPECT_EQ(css::Context().status, 1);
    wchar_t text[256];
    EXPECT_EQ(bridge::CopyDictWideString(*session, "user", text, 256), 1);
    EXPECT_STREQ(text, L"teacher & co");
    EXPECT_EQ(bridge::CopyDictWideString(*session, "password", text, 256), 1);
    EXPECT_EQ(std::wstring(text), std::wstring(200, L'p') + L"\u00e9");
    int32_t trusted = -1;
    EXPECT_EQ(bridge::GetDictInt32(*session, "trustedMode", trusted), 1);
    EXPECT_EQ(trusted, 0);
    // What went over the wire: an RPC call in the service's namespace with an empty SOAPAction.
    const auto requests = server.RequestsTo("/webct/axis/services/Context");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].headers.at("soapaction"), "\"\"");
    EXPECT_NE(requests[0].body.find("login"), std::string::npos);
    EXPECT_NE(requests[0].body.find(css::kServiceNamespace), std::string::npos);
}

TEST_F(SoapCall, FaultsAndFailuresEndInTheLastResult) {
    server.SetKnob(FakeCourseServer::Knob::RefuseLogin);
    EXPECT_FALSE(css::CallLogin("teacher", "wrong", 0));
    EXPECT_EQ(css::Context().status, 1);
    EXPECT_EQ(FaultCode(), css::kFaultServer);
    std::string message;
    EXPECT_EQ(WCTCE4Service::DecodeFault(&*css::Context().lastResult, message), 3);
    EXPECT_NE(message.find("INVALID LOGIN"), std::string::npos);

    struct Case {
        FakeCourseServer::Knob knob;
        int32_t fault;
        int status;
        long timeoutMs;  // short only where the time-out is the point
    };
    // The delay comes last: the server answers one connection at a time. It outlasts the test, so
    // only the call's own time-out can end that call.
    for (const Case& c : {Case{FakeCourseServer::Knob::Drop, css::kFaultFailed, 4, kTestWaitMs},
                          Case{FakeCourseServer::Knob::Malformed, css::kFaultParse, 9, kTestWaitMs},
                          Case{FakeCourseServer::Knob::Delay, css::kFaultTimeout, 6, 300}}) {
        server.SetKnob(c.knob, 2 * kTestWait);
        css::Context().timeoutMs = c.timeoutMs;
        EXPECT_FALSE(css::CallLogin("teacher", "secret", 0));
        EXPECT_EQ(css::Context().status, 1);
        EXPECT_EQ(FaultCode(), c.fault);
        EXPECT_EQ(WCTCE4Service::DecodeFault(&*css::Context().lastResult, message), c.status);
    }
}

TEST_F(SoapCall, ACancelAtTheFirstReportSendsNothing) {
    struct Refuse {
        static int Report(void* calls, float) {
            ++*static_cast<int*>(calls);
            return 1;
        }
    };
    int calls = 0;
    css::Context().progress = {&Refuse::Report, &calls};
    EXPECT_FALSE(css::CallLogin("teacher", "secret", 0));
    EXPECT_EQ(css::Context().status, 15);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(server.Requests().empty());
}

// Hostile getRoles answers, each in a process of its own that may take at most a minute, so a
// crash or a hang ends as a failure: each ends with its code, a reader's work within a few visits
// per element of the answer, and bounded memory.
TEST(SoapHostileAnswers, EndWithTheirCodeInBoundedWorkAndMemory) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    using Hostile = FakeCourseServer::Hostile;
    struct Case {
        Hostile hostile;
        int size;
        size_t elements;  // of the answer's body, about
        int status;       // of WCTCE4Service::DecodeFault, or 1 for a list
        size_t roles;
    };
    for (const Case& c : {Case{Hostile::DeepFault, 200000, 0, 9, 0},
                          Case{Hostile::MissingReferences, 32000, 32000, 1, 32000},
                          Case{Hostile::SharedReferences, 32000, 32000, 1, 32000},
                          Case{Hostile::ReferenceChain, 12, 5 * 12 + 3, 1, 1},
                          Case{Hostile::ReferenceChain, 40, 5 * 40 + 3, 9, 0}}) {
        SCOPED_TRACE(static_cast<int>(c.hostile));
        EXPECT_EXIT(
            {
                alarm(kTestWaitMs / 1000);
                FakeCourseServer server;
                server.SetHostile(c.hostile, c.size);
                css::Context().endpoint = server.url() + "/webct/axis/services/Context";
                css::Context().timeoutMs = kTestWaitMs;
                auto session = css::CallLogin("teacher", "secret", 0);
                auto roles = session ? css::CallGetRoles(*session, "teacher") : std::nullopt;
                std::string message;
                const int status = roles ? 1 : WCTCE4Service::DecodeFault(&*css::Context().lastResult, message);
                const size_t count = roles && roles->kind() == BridgeValue::Kind::Array ? roles->elements().size() : 0;
                const size_t work = css::Context().lastWork;
                rusage usage{};
                getrusage(RUSAGE_SELF, &usage);
                const long megabytes = usage.ru_maxrss / 1024;
                std::fprintf(stderr, "status %d roles %zu work %zu memory %ld MB\n", status, count, work, megabytes);
                const bool ok = status == c.status && count == c.roles && work <= 4 * c.elements + 64 && megabytes < 1024;
                _exit(ok ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// In a process of its own: getRoles answered with the body, asking the caller all along (at least
// every 0.3 s of the call); the status of WCTCE4Service::DecodeFault, 1 for a list, or -1 when
// the caller was not asked all along.
int GetRolesAnswered(const std::string& body) {
    FakeCourseServer server;
    server.SetSoapAnswer(body);
    css::Context().endpoint = server.url() + "/webct/axis/services/Context";
    css::Context().timeoutMs = kTestWaitMs;
    auto session = css::CallLogin("teacher", "secret", 0);
    struct Caller {
        static int Ask(void* asks, float) {
            ++*static_cast<int*>(asks);
            return 0;
        }
    };
    int asks = 0;
    css::Context().progress = {&Caller::Ask, &asks};
    const auto start = std::chrono::steady_clock::now();
    auto roles = session ? css::CallGetRoles(*session, "teacher") : std::nullopt;
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::string message;
    const int status = roles ? 1 : WCTCE4Service::DecodeFault(&*css::Context().lastResult, message);
    std::fprintf(stderr, "status %d asks %d in %lld ms\n", status, asks, static_cast<long long>(took.count()));
    return asks >= took.count() / 300 ? status : -1;
}

// Answers at the 4 MB cap that the XML library would take minutes over (attributes or namespace
// declarations on one element, distinct names) are refused with the parse fault, and one as
// large that stays within every limit is read; the caller is asked all along. Each runs in a
// process of its own that may take at most a minute.
TEST(SoapHostileAnswers, FloodsAtTheCapEndWithTheCallerAsked) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const size_t cap = css::CallContext().maxAnswerBytes;
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><e:Envelope"
                             " xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body>"
                             "<ns1:getRolesResponse xmlns:ns1=\"http://context.webservice.webct.com\">";
    const std::string tail = "</ns1:getRolesResponse></e:Body></e:Envelope>";
    // The answer with pieces of the flood up to the cap.
    auto flood = [&](const std::string& open, const std::string& close, const std::function<std::string(int)>& piece) {
        std::string body = head + open;
        for (int i = 0; body.size() + close.size() + tail.size() + 64 < cap; ++i) body += piece(i);
        return body + close + tail;
    };
    struct Case {
        const char* what;
        std::string body;
        int status;  // of WCTCE4Service::DecodeFault, or 1 for a list
    };
    const Case cases[] = {
        {"attributes", flood("<getRolesReturn", "/>", [](int i) { return " a" + std::to_string(i) + "=\"\""; }), 9},
        {"declarations",
         flood("<getRolesReturn", "/>", [](int i) { return " xmlns:p" + std::to_string(i) + "=\"u\""; }), 9},
        {"names", flood("<getRolesReturn>", "</getRolesReturn>", [](int i) { return "<n" + std::to_string(i) + "/>"; }),
         9},
        {"roles within every limit",
         flood("<getRolesReturn>", "</getRolesReturn>",
               [](int) { return "<item><roleLabel>SDES</roleLabel><courseId>Biology</courseId></item>"; }),
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LE(c.body.size(), cap);
        EXPECT_EXIT(
            {
                alarm(kTestWaitMs / 1000);
                _exit(GetRolesAnswered(c.body) == c.status ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// A clock that moves 10 ms each time it is read: the asks follow the work done, whatever the
// machine's speed.
std::chrono::steady_clock::time_point StepClock() {
    static int64_t reads = 0;
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(10 * ++reads));
}

// After the parse of a large answer, its conversion into values asks the caller as the parse
// does, and a Cancel there ends the call as cancelled: the caller that answers every ask past
// the parse's own with Cancel gets no roles.
TEST(SoapAnswer, TheConversionAsksTheCallerAsTheParseDoes) {
    std::string items;
    for (int i = 0; i < 20000; ++i) items += "<item><roleLabel>SDES</roleLabel><courseId>C" + std::to_string(i) + "</courseId></item>";
    const std::string body = "<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                             "<e:Body><ns1:getRolesResponse xmlns:ns1=\"http://context.webservice.webct.com\">"
                             "<getRolesReturn>" + items + "</getRolesReturn></ns1:getRolesResponse></e:Body></e:Envelope>";
    struct Caller {
        int asks = 0;
        int cancelAfter = -1;  // answers Cancel once it has been asked more often; -1 never
        static int Ask(void* context, float) {
            auto* caller = static_cast<Caller*>(context);
            ++caller->asks;
            return caller->cancelAfter >= 0 && caller->asks > caller->cancelAfter ? 1 : 0;
        }
    };
    upload::CallerPoll::SetClockForTests(&StepClock);
    Caller parse;
    upload::AnswerDocument document;
    ASSERT_EQ(upload::ParseAnswer(body, true, {&Caller::Ask, &parse}, document), upload::AnswerParse::Parsed);

    Caller whole;
    bool cancelled = true;
    BridgeValue read = css::ReadAnswer(body, true, nullptr, {&Caller::Ask, &whole}, &cancelled);
    EXPECT_FALSE(cancelled);
    EXPECT_GT(whole.asks, parse.asks + 10);  // the conversion asked too

    Caller stop;
    stop.cancelAfter = parse.asks;
    read = css::ReadAnswer(body, true, nullptr, {&Caller::Ask, &stop}, &cancelled);
    upload::CallerPoll::SetClockForTests(nullptr);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(stop.asks, parse.asks + 1);
    EXPECT_EQ(read.kind(), BridgeValue::Kind::Null);
}

// A long text value (a login record holding 4 MB of text) is converted with the caller asked
// every 64 KB of it, as the parse asks: a Cancel there ends the call as cancelled. Every look at
// the caller asks it.
TEST(SoapAnswer, ALongTextValueIsConvertedWithTheCallerAsked) {
    const std::string text(4u << 20, 't');
    const std::string body = "<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                             "<e:Body><ns1:loginResponse xmlns:ns1=\"http://context.webservice.webct.com\"><loginReturn>"
                             "<user>" + text + "</user></loginReturn></ns1:loginResponse></e:Body></e:Envelope>";
    using upload_test::CountingCaller;
    const upload_test::AskAtEveryLook everyLook;
    CountingCaller parse;
    upload::AnswerDocument document;
    ASSERT_EQ(upload::ParseAnswer(body, true, parse.Record(), document), upload::AnswerParse::Parsed);

    CountingCaller whole;
    bool cancelled = true;
    BridgeValue read = css::ReadAnswer(body, true, nullptr, whole.Record(), &cancelled);
    EXPECT_FALSE(cancelled);
    EXPECT_GE(whole.asks, parse.asks + static_cast<int>(text.size() / upload::kPollBytes) - 1);
    const BridgeValue* result = read.Find("/Result");
    const BridgeValue* login = result ? result->Find("loginReturn") : nullptr;
    const BridgeValue* user = login ? login->Find("user") : nullptr;
    ASSERT_TRUE(user);
    EXPECT_EQ(user->AsUTF8(), text);

    CountingCaller stop;
    stop.cancelAt = parse.asks + 8;  // in the conversion
    read = css::ReadAnswer(body, true, nullptr, stop.Record(), &cancelled);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(stop.asks, stop.cancelAt);
    EXPECT_EQ(read.kind(), BridgeValue::Kind::Null);
}

TEST(SoapHostileAnswers, ASharedRecordIsReadOnceForEveryReference) {
    // Four references a level: every path ends at the one role record.
    FakeCourseServer server;
    server.SetHostile(FakeCourseServer::Hostile::ReferenceChain, 6);
    css::Context().endpoint = server.url() + "/webct/axis/services/Context";
    css::Context().timeoutMs = kTestWaitMs;
    auto session = css::CallLogin("teacher", "secret", 0);
    ASSERT_TRUE(session);
    auto roles = css::CallGetRoles(*session, "teacher");
    ASSERT_TRUE(roles);
    ASSERT_EQ(roles->elements().size(), 1u);
    const BridgeValue* level = &roles->elements()[0];
    for (const char* field : {"a", "d", "b", "c", "a", "d"}) {
        level = level->Find(field);
        ASSERT_TRUE(level) << field;
    }
    wchar_t text[256];
    EXPECT_EQ(bridge::CopyDictWideString(*level, "courseId", text, 256), 1);
    EXPECT_STREQ(text, L"Shared");
    css::Context() = css::CallContext();
}

TEST(SoapAnswer, ReaderTable) {
    const std::string head =
        "<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\""
        " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><e:Body>";
    const std::string tail = "</e:Body></e:Envelope>";
    // A record with a nil field and a number; a reference loop reads as null, never hangs.
    BridgeValue v = css::ReadAnswer(head + "<r><x xsi:type=\"xsd:int\">7</x><y xsi:nil=\"true\"/>"
                                           "<z href=\"#a\"/><q id=\"a\" href=\"#a\"/></r>" + tail, true);
    const BridgeValue* result = v.Find("/Result");
    ASSERT_TRUE(result);
    int32_t x = 0;
    EXPECT_EQ(bridge::GetDictInt32(*result, "x", x), 1);
    EXPECT_EQ(x, 7);
    EXPECT_TRUE(result->Find("y")->IsNull());
    EXPECT_TRUE(result->Find("z")->IsNull());
    // Tags in comments, CDATA sections and attribute values do not nest.
    const std::string many(200, '<');
    v = css::ReadAnswer(head + "<r><!--" + many + "--><x k=\"1>2\"><![CDATA[" + many + "]]></x></r>" + tail, true);
    result = v.Find("/Result");
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->Find("x"));
    EXPECT_EQ(result->Find("x")->AsUTF8(), many);
    // A fault nested 64 levels deep is read; one level more is refused unread.
    auto fault = [&](int levels) {
        std::string open, close;
        for (int i = 0; i < levels; ++i) {
            open += "<a>";
            close += "</a>";
        }
        return head + "<e:Fault><faultstring>" + open + close + "</faultstring></e:Fault>" + tail;
    };
    int32_t code = 0;
    EXPECT_EQ(bridge::GetDictInt32(css::ReadAnswer(fault(60), false), "/FaultCode", code), 1);
    EXPECT_EQ(code, css::kFaultServer);
    // A document type is refused whole, and so is anything but an envelope or one nested deeper.
    // The deep fault declared in an encoding whose tags are not the bytes '<' and '>'.
    std::string ebcdic;
    {
        const std::string plain = "<?xml version=\"1.0\" encoding=\"ebcdic-cp-us\"?>" + fault(61).substr(21);
        iconv_t cd = iconv_open("IBM037", "UTF-8");
        ASSERT_NE(cd, iconv_t(-1));
        ebcdic.resize(plain.size());
        char* in = const_cast<char*>(plain.data());
        char* out = ebcdic.data();
        size_t inLeft = plain.size(), outLeft = ebcdic.size();
        ASSERT_NE(iconv(cd, &in, &inLeft, &out, &outLeft), size_t(-1));
        iconv_close(cd);
        ASSERT_EQ(ebcdic.find('<'), std::string::npos);
    }
    for (const std::string& bad : {"<!DOCTYPE e [<!ENTITY x \"y\">]>" + head.substr(21) + "<r/>" + tail,
                                   std::string("<a/>"), std::string(""), fault(61), ebcdic}) {
        BridgeValue f = css::ReadAnswer(bad, true);
        code = 0;
        EXPECT_EQ(bridge::GetDictInt32(f, "/FaultCode", code), 1) << bad;
        EXPECT_EQ(code, css::kFaultParse) << bad;
    }
}

TEST(DecodeFault, CodesAndTexts) {
    struct Case {
        int32_t code;
        const char* text;
        int status;
    };
    for (const Case& c : {Case{css::kFaultParse, nullptr, 9}, Case{css::kFaultTransport, "", 5},
                          Case{css::kFaultTimeout, "x", 6}, Case{-1, "disk full", 4},
                          Case{-1, "error: invalid LOGIN.", 3}, Case{css::kFaultTransport, "Invalid Login", 3}}) {
        BridgeValue fault = BridgeValue::Dictionary();
        fault.Set("/FaultCode", BridgeValue::Int32(c.code));
        if (c.text) fault.Set("/FaultString", BridgeValue::StringUTF8(c.text));
        std::string message = "old";
        EXPECT_EQ(WCTCE4Service::DecodeFault(&fault, message), c.status) << c.text;
        EXPECT_EQ(message, c.text ? c.text : "old");
    }
    std::string message;
    EXPECT_EQ(WCTCE4Service::DecodeFault(nullptr, message), 4);
    BridgeValue noCode = BridgeValue::Dictionary();
    noCode.Set("/FaultString", BridgeValue::StringUTF8(std::string(600, 'x')));
    message = "kept";
    EXPECT_EQ(WCTCE4Service::DecodeFault(&noCode, message), 4);
    EXPECT_EQ(message, "kept");
}

}  // namespace
