// Equation objects of question RTF in XHTML: each equation mode, damaged data, and the XML that
// real readers get.
#include <gtest/gtest.h>

#include <xercesc/framework/MemBufInputSource.hpp>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/core/XMLPlatform.h"
#include "common/core/q_errlog.h"
#include "common/core/q_string.h"
#include "common/equation/MtefTestBytes.h"
#include "common/textconv/rtf_to_xhtml.h"

using mtef_test::Bytes;
using q_parse::rtf_to_xhtml;

namespace {

Bytes V5() { return Bytes{}.b({5, 1, 1, 4, 0}).str("QHEE4").b({0}); }
Bytes LineOf(int typeface, int code) { return Bytes{}.line().chr(typeface, code).end(); }
Bytes NullLine() { return Bytes{}.b({1, 1}); }

// Equation data of one line holding the records of body.
std::string Equation(const Bytes& body) { return (V5() + Bytes{}.line() + body + Bytes{}.end().end()).s; }

// An equation object as the program writes it: type, data, and the equation's picture.
std::string Object(const std::string& data) {
    std::string hex;
    q_lib2::hex_encode_string(hex, data, false);
    return "{\\QHOBJECT Equation.DSMT4{\\QHOBJTYPE DSMTEF}{\\QHOBJDATA " + hex +
           "}{\\QHRESULT{\\pict\\wmetafile8\\picwgoal1500\\pichgoal450 0A0B}}}";
}

std::string Question(const std::string& data) { return "{\\rtf1 a " + Object(data) + " b}"; }

std::string Convert(rtf_to_xhtml& c, const std::string& rtf) {
    c.parse(rtf, true);
    c.flush_text();
    return c.output;
}

const char kOpen[] = "<math xmlns=\"http://www.w3.org/1998/Math/MathML\">";
const char16_t kMathMLNamespace[] = u"http://www.w3.org/1998/Math/MathML";

struct Fixture {
    const char* what;
    std::string data;
    std::string mathml;  // the XHTML of the question in MathML mode
};

const std::vector<Fixture>& Fixtures() {
    static const std::vector<Fixture> fixtures = [] {
        const Bytes x = LineOf(3, 'x'), two = LineOf(8, '2'), i = LineOf(3, 'i');
        auto in_text = [](const std::string& mathml) {
            return "<div>a " + std::string(kOpen) + "<mrow>" + mathml + "</mrow></math> b</div>";
        };
        return std::vector<Fixture>{
            {"x + 2", Equation(Bytes{}.chr(3, 'x').chr(6, '+').chr(8, '2')),
             in_text("<mi>x</mi><mo>+</mo><mn>2</mn>")},
            {"fraction", Equation(Bytes{}.tmpl(11, 1) + x + two + Bytes{}.end()),
             in_text("<mfrac><mrow><mi>x</mi></mrow><mrow><mn>2</mn></mrow></mfrac>")},
            {"root", Equation(Bytes{}.tmpl(10, 1) + x + NullLine() + Bytes{}.end()),
             in_text("<msqrt><mrow><mi>x</mi></mrow></msqrt>")},
            {"sub- and superscript", Equation(Bytes{}.chr(3, 'x').tmpl(29, 0) + i + two + Bytes{}.end()),
             in_text("<msubsup><mi>x</mi><mrow><mi>i</mi></mrow><mrow><mn>2</mn></mrow></msubsup>")},
            {"matrix", Equation(Bytes{}.b({5, 0, 0, 0, 0, 2, 2, 0x15, 0x15}) + x + two + i + x + Bytes{}.end()),
             in_text("<mtable columnlines=\"solid\" frame=\"solid\" rowlines=\"solid\"><mtr><mtd><mrow><mi>x</mi></mrow>"
                     "</mtd><mtd><mrow><mn>2</mn></mrow></mtd></mtr><mtr><mtd><mrow><mi>i</mi></mrow></mtd><mtd><mrow>"
                     "<mi>x</mi></mrow></mtd></mtr></mtable>")},
            // The macron is a byte above 127 in the equation writer's output: the fragment has its reference.
            {"embellished characters", Equation(Bytes{}.chr_emb(3, 'v', 17).chr(6, '=').chr_emb(3, 'x', 5)),
             in_text("<mover accent=\"true\"><mi>v</mi><mo>&#175;</mo></mover><mo>=</mo><msup><mi>x</mi>"
                     "<mo>&#x2032;</mo></msup>")},
            {"variable reference", Equation(Bytes{}.chr(3, 'y').chr(6, '=').chr(6, '[').chr(6, '$').chr(3, 'a')
                                                .chr(6, '+').chr(3, 'b').chr(6, ']')),
             in_text("<mi>y</mi><mo>=</mo><mn>${$a+$b}</mn>")},
            // Blank runs of the text around get no-break spaces; the equation's keep their width as references.
            {"text with a run of blanks", Equation(Bytes{}.chr(1, 'a').chr(1, ' ').chr(1, ' ').chr(1, ' ').chr(1, ' ').chr(1, 'b')),
             in_text("<mtext>a &#32;&#32;&#32;b</mtext>")},
        };
    }();
    return fixtures;
}

class recording_log : public q_lib2::q_errlog_handler {
public:
    recording_log() { log.add_handler(this); }
    bool handle(int32_t* code, int32_t*, std::string*, q_lib2::q_errlog&) override {
        codes.push_back(*code);
        return true;
    }
    q_lib2::q_errlog log;
    std::vector<int32_t> codes;
};

// The elements of MathML that the conversion writes.
const std::set<std::u16string>& Vocabulary() {
    static const std::set<std::u16string> names = {
        u"math",  u"mrow",   u"mi",      u"mn",    u"mo",     u"mtext",  u"mspace",       u"mglyph",
        u"mover", u"munder", u"munderover", u"msup", u"msub", u"msubsup", u"mmultiscripts", u"mprescripts",
        u"none",  u"mfrac",  u"msqrt",   u"mroot", u"mfenced", u"mstyle", u"mtable", u"mtr", u"mtd"};
    return names;
}

struct ParsedXml {
    std::unique_ptr<xercesc::XercesDOMParser> parser;
    xercesc::DOMDocument* document = nullptr;
};

// Parses the text with namespaces and without reaching outside it; a malformed text throws.
ParsedXml Parse(const std::string& text) {
    ParsedXml parsed{std::unique_ptr<xercesc::XercesDOMParser>(XMLNewParser())};
    parsed.parser->setDoNamespaces(true);
    xercesc::MemBufInputSource input(reinterpret_cast<const XMLByte*>(text.data()), text.size(), "xhtml");
    parsed.parser->parse(input);
    parsed.document = parsed.parser->getDocument();
    return parsed;
}

std::u16string Text(const XMLCh* s) { return s ? std::u16string(s) : std::u16string(); }

// Checks every MathML element below node against the vocabulary; the number of "math" roots.
int CheckMathML(xercesc::DOMNode* node, const std::string& what) {
    int roots = 0;
    for (xercesc::DOMNode* child = node->getFirstChild(); child; child = child->getNextSibling()) {
        if (child->getNodeType() != xercesc::DOMNode::ELEMENT_NODE) continue;
        if (Text(child->getNamespaceURI()) == kMathMLNamespace) {
            const std::u16string name = Text(child->getLocalName());
            EXPECT_TRUE(Vocabulary().count(name)) << what << ": element " << q_lib2::narrow(std::wstring(name.begin(), name.end()));
            if (name == u"math") ++roots;
        }
        roots += CheckMathML(child, what);
    }
    return roots;
}

}  // namespace

// Equations as MathML, one fixture per kind of layout, with the text around them.
TEST(RtfToXhtmlEquation, FixturesBecomeMathML) {
    rtf_to_xhtml c;
    c.equation_mode = 1;
    for (const Fixture& f : Fixtures()) {
        EXPECT_EQ(Convert(c, Question(f.data)), f.mathml) << f.what;
        EXPECT_EQ(c.picture_data, "") << f.what << ": the equation's picture is skipped";
    }
}

TEST(RtfToXhtmlEquation, EachModeWritesItsForm) {
    const std::string data = Fixtures()[0].data;
    const struct {
        int mode;
        const char* prefix;
        std::string xhtml;
        const char* picture;
    } cases[] = {
        {0, "m", "<div>a  b</div>", "0A0B"},
        {1, "m", std::string("<div>a ") + kOpen + "<mrow><mi>x</mi><mo>+</mo><mn>2</mn></mrow></math> b</div>", ""},
        {2, "m",
         "<div>a <m:math xmlns:m=\"http://www.w3.org/1998/Math/MathML\" xmlns=\"http://www.w3.org/1998/Math/MathML\">"
         "<m:mrow><m:mi>x</m:mi><m:mo>+</m:mo><m:mn>2</m:mn></m:mrow></m:math> b</div>",
         ""},
        // The applet's size is the goal size of the equation's picture (1500 x 450 twips).
        {3, "m",
         "<div>a <applet code=\"webeq3.ViewerControl\" valign=\"middle\" width=\"130\" height=\"39\"><param name=\"eq\" "
         "value=\"&lt;math xmlns=&quot;http://www.w3.org/1998/Math/MathML&quot;&gt;&lt;mrow&gt;&lt;mi&gt;x&lt;/mi&gt;"
         "&lt;mo&gt;+&lt;/mo&gt;&lt;mn&gt;2&lt;/mn&gt;&lt;/mrow&gt;&lt;/math&gt;\"/></applet> b</div>",
         ""},
    };
    rtf_to_xhtml c;
    for (const auto& k : cases) {
        c.equation_mode = k.mode;
        c.mathml_prefix = k.prefix;
        EXPECT_EQ(Convert(c, Question(data)), k.xhtml) << "mode " << k.mode;
        EXPECT_EQ(c.picture_data, k.picture) << "mode " << k.mode;
    }
}

// What real readers get: every result is well-formed XML whose MathML holds only the elements
// the conversion writes, one equation each; the applet's attribute holds the same MathML.
TEST(RtfToXhtmlEquation, ResultsAreWellFormedMathML) {
    rtf_to_xhtml c;
    c.mathml_prefix = "m";
    for (int mode = 0; mode <= 3; ++mode) {
        c.equation_mode = mode;
        for (const Fixture& f : Fixtures()) {
            const std::string what = std::string(f.what) + ", mode " + std::to_string(mode);
            const std::string xhtml = Convert(c, Question(f.data));
            ParsedXml parsed;
            ASSERT_NO_THROW(parsed = Parse("<root>" + xhtml + "</root>")) << what << ": " << xhtml;
            const int roots = CheckMathML(parsed.document, what);
            EXPECT_EQ(roots, mode == 1 || mode == 2 ? 1 : 0) << what;
            if (mode != 3) continue;
            xercesc::DOMNodeList* params = parsed.document->getElementsByTagName(u"param");
            ASSERT_EQ(params->getLength(), 1u) << what;
            const XMLCh* value = static_cast<xercesc::DOMElement*>(params->item(0))->getAttribute(u"value");
            std::string inner;
            for (const XMLCh* p = value; *p; ++p) {
                ASSERT_LT(*p, 128) << what;
                inner += static_cast<char>(*p);
            }
            ParsedXml applet;
            ASSERT_NO_THROW(applet = Parse(inner)) << what << ": " << inner;
            EXPECT_EQ(CheckMathML(applet.document, what), 1) << what;
        }
    }
}

// Equation data that cannot be read leaves the equation its own picture and is logged; the text
// around it and the equations before it stay as they are.
TEST(RtfToXhtmlEquation, UnreadableDataFallsBackToThePicture) {
    const std::string good = Fixtures()[0].data;
    const struct {
        const char* what;
        std::string data;
    } damaged[] = {
        {"cut short", good.substr(0, good.size() - 6)},
        {"no data", ""},
        {"unknown version", "\x07\x01\x01\x04\x00"},
        {"matrix short of a cell", Equation(Bytes{}.b({5, 0, 0, 0, 0, 2, 2, 0, 0}) + LineOf(3, 'x') + LineOf(3, 'x') +
                                            LineOf(3, 'x') + Bytes{}.end())},
    };
    for (int mode = 1; mode <= 3; ++mode) {
        for (const auto& d : damaged) {
            const std::string what = std::string(d.what) + ", mode " + std::to_string(mode);
            recording_log log;
            rtf_to_xhtml c;
            c.error_log = &log.log;
            c.equation_mode = mode;
            EXPECT_EQ(Convert(c, Question(d.data)), "<div>a  b</div>") << what;
            EXPECT_EQ(c.picture_data, "0A0B") << what;
            EXPECT_EQ(log.codes, std::vector<int32_t>{2}) << what;
        }
    }
    // A damaged equation after a good one does not repeat the good one's MathML.
    recording_log log;
    rtf_to_xhtml c;
    c.error_log = &log.log;
    c.equation_mode = 1;
    const std::string xhtml = Convert(c, "{\\rtf1 " + Object(good) + Object("\x05\x01") + "}");
    EXPECT_EQ(xhtml, std::string("<div>") + kOpen + "<mrow><mi>x</mi><mo>+</mo><mn>2</mn></mrow></math></div>");
    EXPECT_EQ(log.codes, std::vector<int32_t>{2});
    // A prefix that cannot name an element falls back the same way.
    c.equation_mode = 2;
    c.mathml_prefix = "1m";
    EXPECT_EQ(Convert(c, Question(good)), "<div>a  b</div>");
    EXPECT_EQ(log.codes, (std::vector<int32_t>{2, 2}));
}

TEST(RtfToXhtmlEquation, PlaceInTheText) {
    const std::string data = Fixtures()[0].data;
    const std::string mathml = std::string(kOpen) + "<mrow><mi>x</mi><mo>+</mo><mn>2</mn></mrow></math>";
    recording_log log;
    rtf_to_xhtml c;
    c.error_log = &log.log;
    c.equation_mode = 1;
    // The markup lies inside the inline elements open where the object stands.
    EXPECT_EQ(Convert(c, "{\\rtf1 {\\b a" + Object(data) + "}}"), "<div><b>a" + mathml + "</b></div>");
    // Literal dollar signs of the text are protected for online systems; the equation's references are not.
    c.static_variables = false;
    EXPECT_EQ(Convert(c, "{\\rtf1 $1 " + Object(Fixtures()[6].data) + "}"),
              "<div>&#36;1 " + std::string(kOpen) + "<mrow><mi>y</mi><mo>=</mo><mn>${$a+$b}</mn></mrow></math></div>");
    c.static_variables = true;
    // Equations in hidden or ignored groups are neither written nor reported; other objects write nothing.
    EXPECT_EQ(Convert(c, "{\\rtf1 a{\\v " + Object(data) + "}}"), "<div>a</div>");
    EXPECT_EQ(Convert(c, "{\\rtf1 a{\\*\\QHX " + Object(data) + "}}"), "<div>a</div>");
    EXPECT_EQ(Convert(c, "{\\rtf1 a{\\QHOBJECT x{\\QHOBJTYPE OTHER}{\\QHOBJDATA 00}}}"), "<div>a</div>");
    EXPECT_TRUE(log.codes.empty());
}
