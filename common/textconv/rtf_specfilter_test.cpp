/*
 * Tests for rtf_specfilter that compare its exact output for each option. Every run goes through
 * begin, parse and flush_text and then reads output. A sample question text holds a variable
 * field, pictures, an equation object and a resource object, and option 0 must copy it byte for
 * byte. Parameterized cases cover the options that remove words. A fixture attaches a q_res
 * resolver to an algorithm context, and the handle goes into the filter's context field, to check
 * resource marking, dynamic-plot reports sent to an error log, and variables found in resource
 * data.
 */
#include "common/textconv/rtf_specfilter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/algorithm/q6_alg_handles.h"
#include "common/core/q_errlog.h"
#include "common/core/q_exception.h"
#include "common/core/q_res.h"

namespace {

using namespace std::string_literals;
using q_parse::rtf_specfilter;

// begin is called before every text because it empties result and sets up the stacks, so one
// filter can run several texts in a row; fields such as object_seen and resobj_name are not reset
// by it.
std::string run(rtf_specfilter& f, const std::string& rtf) {
    f.begin();
    f.parse(rtf, true);
    f.flush_text();
    return f.output;
}

// Each call builds a fresh filter, so nothing from an earlier text reaches this one.
std::string filtered(int option, const std::string& rtf) {
    rtf_specfilter f;
    f.option = option;
    return run(f, rtf);
}

// A question text with the private groups the editor writes: a variable field, a picture set
// with a hex escape beside it, an equation object and a resource object.
const std::string question_rtf =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}}"
    "\\f0\\fs24 Caf\\'E9 costs {\\QHVAR{\\QHVARNAME price}{\\QHVARFMT 2}{\\QHVARVALUE 4.50}}"
    " \\\\ a\\~b\\{c\\}\\tab{\\b0 x}\\par"
    "{\\QHWMF{\\*\\QHPNG72{\\pict\\pngblip\\picw10\\pich-3 89504E47}}{\\QHRESULT{\\pict\\wmetafile8 0A0B}}}"
    "{\\QHOBJECT Equation.DSMT4{\\QHOBJTYPE  DSMTEF}{\\QHOBJDATA 00FF}{\\QHRESULT{\\pict\\up6 01}}}"
    "{\\QHRESOBJ{\\QHRESOBJNAME plot1}{\\QHRESOBJVALUE (plot)}}}";

// Option 0 must return its input unchanged, including the picture, object and resource groups,
// which the other options rewrite.
TEST(SpecFilter, OptionZeroCopiesQuestionRtfByteForByte) {
    EXPECT_EQ(filtered(0, question_rtf), question_rtf);
    // The blank that ends a control word comes back; none is added after a brace.
    const std::string doc = "{\\rtf1\\ansi{\\b bold}\\par}";
    EXPECT_EQ(filtered(0, doc), doc);
}

// Running the output through the filter again checks that the text is stable, with no blank gained
// after \\, \~ or \- on a second pass.
TEST(SpecFilter, ControlSymbolsGetNoBlankBeforeFollowingText) {
    // A blank after \\ or \~ would be text; each pass would add one more.
    const std::string once = filtered(0, "a\\\\b\\~c\\-d");
    EXPECT_EQ(once, "a\\\\b\\~c\\-d");
    EXPECT_EQ(filtered(0, once), once);
}

TEST(SpecFilter, BinaryDataBecomesHexAndEscapesAreRewritten) {
    // \bin3 takes the next three bytes raw, 'a', '{' and 'b', and writes them as 61 7B 62; only
    // the brace after them counts as a brace.
    EXPECT_EQ(filtered(0, "{\\pict\\bin3 a{b}"), "{\\pict 617B62}");
    // A \bin count larger than the data left only turns what is there into hex.
    EXPECT_EQ(filtered(0, "{\\pict\\bin9 ab"), "{\\pict 6162");
    // Hex escapes are decoded and escaped again: 0x41 comes back as plain A, 0xE9 as \'E9 in upper
    // case, and 0x7D and 0x5C as \} and \\.
    EXPECT_EQ(filtered(0, "\\'41\\'e9\\'7d\\'5c"), "A\\'E9\\}\\\\");
    // The decoded text follows a control word directly, so a blank is written between them.
    EXPECT_EQ(filtered(0, "\\b\\'e9t"), "\\b \\'E9t");
}

struct removal_case {
    int option;
    std::string rtf;
    std::string expected;
};

class SpecFilterRemoval : public testing::TestWithParam<removal_case> {};

// Each case names an option, an input and the exact output expected.
TEST_P(SpecFilterRemoval, RemovesOnlyItsWords) {
    EXPECT_EQ(filtered(GetParam().option, GetParam().rtf), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Options, SpecFilterRemoval,
    testing::Values(
        removal_case{1, "{\\up6 x}", "{x}"},
        removal_case{0, "{\\up6 x}", "{\\up6 x}"},
        removal_case{1, "a\\dn4\\b b", "a\\b b"},
        removal_case{1, "{\\QHPNG{\\pict\\up6 x}}", "{\\QHPNG{\\pict\\up6 x}}"},
        removal_case{1, "{\\QHWMF{\\QHRESULT{\\pict\\up6 x}}}", "{\\QHWMF{\\QHRESULT{\\pict x}}}"},
        removal_case{5, "\\pard\\tx720\\tqr\\tx-40\\tldot\\tb100 a\\fi-360", "\\pard a\\fi-360"},
        removal_case{6, "\\pard\\fi-360\\li720\\ri0\\adjustright\\lin5\\culi1 a\\tx720",
                     "\\pard a\\tx720"},
        removal_case{6, "\\pard\\tqr\\tx-40\\fi-360\\li720 a", "\\pard\\tqr\\tx-40 a"},
        removal_case{2, "\\pard\\tqr\\tx-40\\fi-360\\li720\\up6 a", "\\pard\\tqr\\tx-40\\fi-360\\li720\\up6 a"}));

TEST(SpecFilter, WordsKeepTheirParameterFormExactly) {
    // \b and \b0 reach the dispatch as different calls and leave as they came.
    EXPECT_EQ(filtered(0, "\\b x\\b0 y\\fs-0 z"), "\\b x\\b0 y\\fs0 z");
}

const std::string variable_field = "a {\\QHVAR{\\QHVARNAME x}{\\QHVARFMT 0}{\\QHVARVALUE 5}} b";

TEST(SpecFilter, VariableFieldsShrinkOrAreReported) {
    // Option 7 empties the whole variable field down to its outer braces, and option 8 keeps only
    // the name text x.
    EXPECT_EQ(filtered(7, variable_field), "a {} b");
    EXPECT_EQ(filtered(8, variable_field), "a {x} b");

    rtf_specfilter f;
    f.option = rtf_specfilter::opt_has_variables;
    // Option 4 copies the text unchanged and reports the variable only through result.
    EXPECT_EQ(run(f, variable_field), variable_field);
    EXPECT_EQ(f.result, "HAS_VAR");
    // begin empties the result of the text before.
    run(f, "plain {\\b text}");
    EXPECT_EQ(f.result, "");
}

TEST(SpecFilter, EquationDataDroppedByOptionsThreeAndSeven) {
    // Options 3 and 7 empty the \QHOBJDATA group but keep its word and braces, and leave the type
    // and result groups alone; option 8 copies everything.
    const std::string eq = "{\\QHOBJECT Eq{\\QHOBJTYPE DSMTEF}{\\QHOBJDATA 00FF}{\\QHRESULT{\\pict 01}}}";
    const std::string without = "{\\QHOBJECT Eq{\\QHOBJTYPE DSMTEF}{\\QHOBJDATA}{\\QHRESULT{\\pict 01}}}";
    EXPECT_EQ(filtered(3, eq), without);
    EXPECT_EQ(filtered(7, eq), without);
    EXPECT_EQ(filtered(8, eq), eq);
}

TEST(SpecFilter, SurplusClosingBracesAreWrittenAndChangeNothingElse) {
    // The two extra closing braces are written out. Because the bottom stack entry is never
    // popped, the variable field after them is still recognized and emptied.
    EXPECT_EQ(filtered(7, "}}a {\\QHVAR{\\QHVARNAME x}{\\QHVARVALUE 5}}"), "}}a {}");
}

TEST(SpecFilter, DeepNestingIsCopied) {
    // One hundred thousand nested groups are copied unchanged, with each level held as an entry of
    // the vector stacks.
    const std::string deep = std::string(100000, '{') + "x" + std::string(100000, '}');
    EXPECT_EQ(filtered(0, deep), deep);
}

TEST(SpecFilter, TokensBeforeBeginFindNoStack) {
    rtf_specfilter f;
    // Without begin the stacks are empty, so the first token or text throws q_x_outofbounds.
    EXPECT_THROW(f.on_token("{"), q_lib2::q_x_outofbounds);
    EXPECT_THROW(f.on_text("x"), q_lib2::q_x_outofbounds);
}

TEST(SpecFilter, OptionsSelectedByName) {
    rtf_specfilter f;
    const std::vector<std::string> names = {"REMOVEUPDN",     "regenvars",         "UpdateEquations",
                                            "HASVARIABLES",   "REMOVETABSETTINGS", "REMOVEINDENTSETTINGS",
                                            "SOLVEVARIABLES", "REMOVEVARIABLES",   "CHECKDYNAMICYAX",
                                            "CHECKRESOURCES"};
    // The ten names map in order to options 1 through 10, whatever their case.
    for (size_t i = 0; i < names.size(); ++i) {
        f.set_option(names[i]);
        EXPECT_EQ(f.option, static_cast<int>(i + 1)) << names[i];
    }
    // A name must match in full: REGENVAR, which lacks the final S, selects 0.
    f.set_option("REGENVAR");
    EXPECT_EQ(f.option, 0);
}

class counting_handler : public q_lib2::q_errlog_handler {
public:
    // Records the code, severity and message of each report so tests can count them.
    bool handle(int32_t* code, int32_t* severity, std::string* message, q_lib2::q_errlog&) override {
        codes.push_back(*code);
        severities.push_back(*severity);
        messages.push_back(*message);
        return true;
    }
    std::vector<int32_t> codes;
    std::vector<int32_t> severities;
    std::vector<std::string> messages;
};

// A question's resources reached through an algorithm context, as the question records attach
// them.
class SpecFilterResources : public testing::Test {
protected:
    // The context's user data is the address of the q_res, passed as a q_res_resolver pointer.
    // plot1 and plot2 hold data with $a and $B*2 terms, while still holds only numbers.
    void SetUp() override {
        handle = q6_alg::context_create(0, std::string(), nullptr, std::string());
        q6_alg::context_set_user_data(handle, static_cast<q_lib2::q_res_resolver*>(&resources));
        resources.set_data("_resobj_plot1", "<plot>[$a]</plot>");
        resources.set_data("_resobj_plot2", "<plot>[$B*2]</plot>");
        resources.set_data("_resobj_still", "<plot>1,2</plot>");
        log.add_handler(&reports);
    }
    void TearDown() override { q6_alg::context_release(handle); }

    // Returns the _used attribute of a resource, which is empty when it was never marked.
    std::string used(const std::string& name) { return resources.get_attribute("_resobj_" + name, "_used"); }

    static std::string resobj(const std::string& name) {
        return "{\\QHRESOBJ{\\QHRESOBJNAME " + name + "}{\\QHRESOBJVALUE (plot)}}";
    }

    int handle = 0;
    q_lib2::q_res resources;
    q_lib2::q_errlog log;
    counting_handler reports;
};

// Option 2 marks each resource object named in the text as used and copies the text. plot2 is not
// named in it, so it stays unmarked.
TEST_F(SpecFilterResources, RegenVarsMarksResourcesUsedAndCopiesTheText) {
    rtf_specfilter f;
    f.set_option("REGENVARS");
    f.context = handle;
    const std::string text = "x" + resobj("plot1") + resobj("still");
    EXPECT_EQ(run(f, text), text);
    EXPECT_EQ(used("plot1"), "true");
    EXPECT_EQ(used("still"), "true");
    EXPECT_EQ(used("plot2"), "");
}

// When quiet is set nothing is written. Option 2 then marks nothing, while option 10 still marks
// plot1.
TEST_F(SpecFilterResources, QuietSkipsMarkingExceptForCheckResources) {
    rtf_specfilter f;
    f.context = handle;
    f.quiet = true;
    f.option = rtf_specfilter::opt_regen_vars;
    EXPECT_EQ(run(f, resobj("plot1")), "");
    EXPECT_EQ(used("plot1"), "");
    f.option = rtf_specfilter::opt_check_resources;
    EXPECT_EQ(run(f, resobj("plot1")), "");
    EXPECT_EQ(used("plot1"), "true");
}

// Option 2 empties a value group when no resource object has been seen yet.
TEST_F(SpecFilterResources, ValueGroupWithoutAnObjectIsDroppedByRegenVars) {
    rtf_specfilter f;
    f.context = handle;
    f.option = rtf_specfilter::opt_regen_vars;
    EXPECT_EQ(run(f, "a{\\QHRESOBJVALUE (plot)}b"), "a{\\QHRESOBJVALUE}b");
    // The flag carries over: once an object was met the value group is copied.
    run(f, resobj("still"));
    EXPECT_EQ(run(f, "a{\\QHRESOBJVALUE (plot)}b"), "a{\\QHRESOBJVALUE (plot)}b");
}

// plot1 and plot2 are both dynamic, but one text yields a single report: code 13, severity 1 and
// the given message prefix.
TEST_F(SpecFilterResources, DynamicPlotCheckReportsOncePerText) {
    rtf_specfilter f;
    f.set_option("CHECKDYNAMICYAX");
    f.context = handle;
    f.quiet = true;
    f.error_log = &log;
    EXPECT_EQ(run(f, resobj("still") + resobj("plot1") + resobj("plot2")), "");
    EXPECT_EQ(f.result, "YAX_FAIL_DYN_CHECK");
    ASSERT_EQ(reports.codes, std::vector<int32_t>{13});
    EXPECT_EQ(reports.severities[0], 1);
    EXPECT_EQ(reports.messages[0].rfind("YAX cannot process algorithmic math plots.", 0), 0u);

    // A text with only static data leaves result empty again.
    run(f, resobj("still"));
    EXPECT_EQ(f.result, "");

    // Without a log the result is still set.
    f.error_log = nullptr;
    // With no log set, result still becomes YAX_FAIL_DYN_CHECK and no further report is counted.
    run(f, resobj("plot2"));
    EXPECT_EQ(f.result, "YAX_FAIL_DYN_CHECK");
    EXPECT_EQ(reports.codes.size(), 1u);
}

// Option 4 looks at the data behind each resource object: 1,2 gives no result, while [$B*2] gives
// HAS_VAR.
TEST_F(SpecFilterResources, HasVariablesFindsExpressionTermsInResourceData) {
    rtf_specfilter f;
    f.option = rtf_specfilter::opt_has_variables;
    f.context = handle;
    run(f, resobj("still"));
    EXPECT_EQ(f.result, "");
    run(f, resobj("plot2"));
    EXPECT_EQ(f.result, "HAS_VAR");
}

// Context 0 and a handle that was never created both give no resolver. The text is then copied,
// result stays empty and nothing is reported.
TEST_F(SpecFilterResources, WithoutAResolverResourceWorkIsSkipped) {
    rtf_specfilter f;
    f.option = rtf_specfilter::opt_check_dynamic_yax;
    f.error_log = &log;
    for (const int context : {0, 987654}) {
        f.context = context;
        EXPECT_EQ(run(f, resobj("plot1")), resobj("plot1"));
        EXPECT_EQ(f.result, "");
    }
    EXPECT_TRUE(reports.codes.empty());
}

}  // namespace
