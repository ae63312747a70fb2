// The scan that keeps answers the XML library would take minutes over from it, and the parse
// that asks the caller while it goes on.
#include "desktop/exportrun/upload/AnswerParse.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "desktop/exportrun/upload/upload_test_util.h"

namespace {

using upload::AnswerParse;
using upload::WithinLimits;

// count pieces in a root element.
std::string Many(int count, const std::function<std::string(int)>& piece) {
    std::string out = "<r>";
    for (int i = 0; i < count; ++i) out += piece(i);
    return out + "</r>";
}

// One element with count attributes (declarations when prefix is "xmlns:").
std::string Attributes(int count, const std::string& prefix = "a") {
    std::string out = "<r";
    for (int i = 0; i < count; ++i) out += " " + prefix + std::to_string(i) + "=\"v\"";
    return out + "/>";
}

// count elements, each of its own name.
std::string Names(int count) {
    std::string out = "<r>";
    for (int i = 0; i < count; ++i) out += "<n" + std::to_string(i) + "/>";
    return out + "</r>";
}

std::string Nested(int levels) {
    std::string out;
    for (int i = 0; i < levels; ++i) out += "<a>";
    for (int i = 0; i < levels; ++i) out += "</a>";
    return out;
}

TEST(AnswerScan, RefusesWhatNoRealAnswerCarries) {
    struct Case {
        const char* what;
        std::string xml;
        bool within;
    };
    const Case cases[] = {
        {"a real answer", "<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"urn:e\" xmlns:x=\"urn:x\"><e:Body>"
                          "<r x:type=\"x:int\" k='1>2'>7<!-- <a><b> --><![CDATA[<c>]]></r></e:Body></e:Envelope>",
         true},
        {"64 attributes", Attributes(64), true},
        {"65 attributes", Attributes(65), false},
        {"32 declarations", Attributes(32, "xmlns:p"), true},
        {"33 declarations", Attributes(33, "xmlns:p"), false},
        // 1,024 names: the root's and 1,023 of the elements'.
        {"1024 names", Names(1023), true},
        {"1025 names", Names(1024), false},
        {"1024 prefixed names", Many(1024, [](int i) { return "<p" + std::to_string(i) + ":e/>"; }), false},
        {"1024 namespace names",
         Many(1024, [](int i) { return "<p:e xmlns:p=\"urn:" + std::to_string(i) + "\"/>"; }), false},
        // Encoded answers give each record a prefix of its own: legal at any count, as each
        // record is far longer than the text a name may take.
        {"5000 records of their own prefix",
         Many(5000, [](int i) {
             const std::string p = "ns" + std::to_string(i + 2);
             return "<multiRef id=\"id" + std::to_string(i) + "\" xsi:type=\"" + p + ":Role\" xmlns:" + p +
                    "=\"http://context.webservice.webct.com\"><roleLabel>SDES</roleLabel></multiRef>";
         }),
         true},
        {"1024 processing instructions", Many(1024, [](int i) { return "<?t" + std::to_string(i) + "?>"; }),
         false},
        {"64 levels", Nested(64), true},
        {"65 levels", Nested(65), false},
        {"a document type", "<!DOCTYPE r><r/>", false},  // allowed for object banks only (their tests)
        {"a '<' in a value", "<r a=\"<\"/>", false},
        {"an attribute without value", "<r a/>", false},
        {"a tag cut short", "<r a=\"1\"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(WithinLimits(c.xml), c.within) << c.what;
}

// An answer the scan lets through is parsed with the caller asked about every 0.1 s: the
// number of asks follows the time the parse takes, and a Cancel stops it.
TEST(AnswerParse, AsksTheCallerWhileItParses) {
    struct Caller {
        int asks = 0;
        int answer = 0;
        static int Ask(void* context, float) {
            auto* caller = static_cast<Caller*>(context);
            ++caller->asks;
            return caller->answer;
        }
    };
    // Many small elements within every limit: the library takes seconds over megabytes of them.
    std::string big = "<r>";
    while (big.size() < (2u << 20) - 16) big += "<e a=\"1\"/>";
    big += "</r>";

    Caller go;
    upload::AnswerDocument document;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(upload::ParseAnswer(big, true, {&Caller::Ask, &go}, document), AnswerParse::Parsed);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(document.root());
    EXPECT_FALSE(document.root()->children.empty());
    EXPECT_GE(go.asks, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count() / 300));

    Caller stop;
    stop.answer = 1;
    EXPECT_EQ(upload::ParseAnswer(big, true, {&Caller::Ask, &stop}, document), AnswerParse::Cancelled);
    EXPECT_EQ(stop.asks, 1);
    EXPECT_FALSE(document.root());

    EXPECT_EQ(upload::ParseAnswer(Attributes(65), true, {}, document), AnswerParse::Unreadable);
    EXPECT_EQ(upload::ParseAnswer("<r><a></r>", false, {}, document), AnswerParse::Unreadable);
    EXPECT_FALSE(document.root());
}

// The tree keeps what the readers of answers take: names as written, attributes, the element's
// own text (entities, CDATA and characters beyond the BMP), children in order; namespace
// declarations are left out where namespaces are read and kept as attributes where not.
TEST(AnswerParse, TheTreeKeepsNamesAttributesAndText) {
    const std::string xml =
        "<e:Envelope xmlns:e=\"urn:e\" xmlns:x=\"urn:x\"><e:Body>"
        "<r x:type=\"x:string\" id='r1'>a &amp; b<![CDATA[<c>]]>\xF0\x9F\x98\x80<k/>tail</r><q/></e:Body></e:Envelope>";
    upload::AnswerDocument document;
    ASSERT_EQ(upload::ParseAnswer(xml, true, {}, document), AnswerParse::Parsed);
    const upload::AnswerElement* root = document.root();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name, "e:Envelope");
    EXPECT_EQ(root->localName(), "Envelope");
    EXPECT_TRUE(root->attributes.empty());
    ASSERT_EQ(root->children.size(), 1u);
    const upload::AnswerElement* body = root->children[0];
    ASSERT_EQ(body->children.size(), 2u);
    const upload::AnswerElement* r = body->children[0];
    EXPECT_EQ(r->name, "r");
    EXPECT_EQ(body->children[1]->name, "q");
    ASSERT_TRUE(r->attribute("type", true));
    EXPECT_EQ(*r->attribute("type", true), "x:string");
    EXPECT_FALSE(r->attribute("type"));
    EXPECT_EQ(*r->attribute("x:type"), "x:string");
    EXPECT_EQ(*r->attribute("id"), "r1");
    EXPECT_EQ(r->text, "a & b<c>\xF0\x9F\x98\x80tail");
    ASSERT_EQ(r->children.size(), 1u);
    EXPECT_EQ(r->children[0]->name, "k");
    EXPECT_EQ(document.elements.size(), 5u);

    ASSERT_EQ(upload::ParseAnswer("<b xmlns:p=\"urn:p\"><p:s title=\"T\"/></b>", false, {}, document),
              AnswerParse::Parsed);
    ASSERT_TRUE(document.root()->attribute("xmlns:p"));
    EXPECT_EQ(document.root()->children[0]->name, "p:s");
}

// Answers where every element has a name or a prefix of its own, as many as the scan lets
// through, are read whole (their cost is the benchmark's).
TEST(AnswerParse, ReadsAnswersOfDistinctNames) {
    for (bool prefixes : {false, true}) {
        std::string xml = "<r>";
        int count = 0;
        while (xml.size() < (1u << 20)) {
            const std::string n = std::to_string(count++);
            xml += prefixes ? "<p" + n + ":e xmlns:p" + n + "=\"urn:x\" p" + n + ":a=\"" + std::string(200, 'v') + "\">v</p" + n + ":e>"
                            : "<e" + n + " a=\"" + std::string(60, 'v') + "\">v</e" + n + ">";
        }
        xml += "</r>";
        upload::AnswerDocument document;
        ASSERT_EQ(upload::ParseAnswer(xml, true, {}, document), AnswerParse::Parsed) << prefixes;
        EXPECT_EQ(document.root()->children.size(), size_t(count));
    }
}

// The scan before the parse asks the caller as the parse does: a Cancel during the scan of a
// large answer stops it there, even where the scan would go on to refuse the answer. The clock
// moves a millisecond at each reading, so the asks do not hang on the machine's speed.
TEST(AnswerParse, AsksTheCallerWhileItScans) {
    struct Caller {
        int asks = 0;
        static int Ask(void* context, float) {
            ++static_cast<Caller*>(context)->asks;
            return 1;
        }
    };
    static std::chrono::steady_clock::time_point now;
    upload::CallerPoll::SetClockForTests([] { return now += std::chrono::milliseconds(1); });
    // Within every limit until its last element, one level too deep.
    std::string big = "<r>";
    while (big.size() < (1u << 20)) big += "<e a=\"1\"/>";
    big += Nested(64) + "</r>";
    ASSERT_FALSE(WithinLimits(big));

    Caller stop;
    upload::AnswerDocument document;
    EXPECT_EQ(upload::ParseAnswer(big, true, {&Caller::Ask, &stop}, document), AnswerParse::Cancelled);
    EXPECT_EQ(stop.asks, 1);
    EXPECT_FALSE(document.root());
    EXPECT_EQ(upload::ParseAnswer(big, true, {}, document), AnswerParse::Unreadable);
    upload::CallerPoll::SetClockForTests(nullptr);
}

}  // namespace

// A long text in one element or one attribute's value (a course's note of 4 MB, an object bank's
// embedded picture of 2 MB) is scanned and then parsed with the caller asked at least every 64 KB
// of it in each, however the library hands the text over; a Cancel in the parse ends it at once.
// Every look at the caller asks it, so the asks count the looks, whatever the machine's speed.
TEST(AnswerParse, ALongTextIsReadWithTheCallerAskedEvery64KB) {
    using upload_test::CountingCaller;
    const upload_test::AskAtEveryLook everyLook;
    std::string picture;
    while (picture.size() < (2u << 20)) picture += "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGA";
    const std::string bankHead =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE questestinterop SYSTEM \"ims_qtiasiv1p2p1.dtd\">\n<questestinterop>";
    struct Case {
        const char* what;
        std::string xml;
        size_t text;
        bool documentType;
        bool namespaces;
    };
    const Case cases[] = {
        {"a 4 MB note", "<e:Envelope xmlns:e=\"urn:e\"><e:Body><note>" + std::string(4u << 20, 'n') + "</note></e:Body></e:Envelope>",
         4u << 20, false, false},
        {"a 2 MB picture in a bank",
         bankHead + "<item title=\"Cell\"><material><matimage imagtype=\"image/png\" embedded=\"base64\">" + picture +
             "</matimage></material></item></questestinterop>",
         picture.size(), true, false},
        {"a 2 MB picture as CDATA", "<objectbank><![CDATA[" + picture + "]]></objectbank>", picture.size(), false, false},
        {"a 4 MB attribute in a SOAP answer",
         "<e:Envelope xmlns:e=\"urn:e\"><e:Body><r:note xmlns:r=\"urn:r\" r:text=\"" + std::string(4u << 20, 'n') +
             "\"/></e:Body></e:Envelope>",
         4u << 20, false, true},
        {"a 2 MB attribute in a bank", bankHead + "<item title=\"" + picture + "\"/></questestinterop>", picture.size(),
         true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        upload::AnswerLimits limits;
        limits.documentType = c.documentType;
        CountingCaller reader;
        upload::AnswerDocument document;
        ASSERT_EQ(upload::ParseAnswer(c.xml, c.namespaces, reader.Record(), document, limits), AnswerParse::Parsed);
        EXPECT_GE(reader.asks, static_cast<int>(2 * (c.text / upload::kPollBytes)));
        CountingCaller stop;
        stop.cancelAt = reader.asks * 3 / 4;  // late in the reading
        EXPECT_EQ(upload::ParseAnswer(c.xml, c.namespaces, stop.Record(), document, limits), AnswerParse::Cancelled);
        EXPECT_EQ(stop.asks, stop.cancelAt);
        EXPECT_FALSE(document.root());
    }
}

// A long attribute value, which the scan reads for the library (the library would hold it whole
// while it normalizes it), reads as the library reads a short one, with and without namespaces:
// line ends and tabs become blanks, references their characters, any other character stays.
// One with an entity the answer does not declare, or a character XML does not take, is left to
// the library and fails the answer as a short one does.
TEST(AnswerParse, ALongAttributeValueReadsAsTheLibraryReadsAShortOne) {
    const std::string piece = "a &amp; b&lt;&gt;&apos;&quot; &#x41;&#66;&#xD;&#9;\r\n\r\t\n \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80'";
    std::string repeated;
    int pieces = 0;
    for (; repeated.size() <= 2 * upload::kPollBytes; ++pieces) repeated += piece;
    for (const bool namespaces : {false, true}) {
        SCOPED_TRACE(namespaces ? "with namespaces" : "without namespaces");
        upload::AnswerDocument one, many;
        ASSERT_EQ(upload::ParseAnswer("<r a=\"" + piece + "\"/>", namespaces, {}, one), AnswerParse::Parsed);
        std::string expected;
        for (int i = 0; i < pieces; ++i) expected += one.root()->attributes.at(0).second;
        ASSERT_EQ(upload::ParseAnswer("<r><e x=\"1\" a=\"" + repeated + "\" b='2'/><e a=\"" + repeated + "\"/></r>",
                                      namespaces, {}, many),
                  AnswerParse::Parsed);
        const auto& elements = many.root()->children;
        ASSERT_EQ(elements.size(), 2u);
        EXPECT_EQ(*elements[0]->attribute("x"), "1");
        EXPECT_EQ(*elements[0]->attribute("a"), expected);
        EXPECT_EQ(*elements[0]->attribute("b"), "2");
        EXPECT_EQ(*elements[1]->attribute("a"), expected);
    }
    for (const char* odd : {"&foo;", "&#0;", "\x01", "\xC3("}) {
        SCOPED_TRACE(odd);
        upload::AnswerDocument document;
        EXPECT_EQ(upload::ParseAnswer("<r a=\"" + repeated + odd + repeated + "\"/>", false, {}, document),
                  AnswerParse::Unreadable);
    }
}
