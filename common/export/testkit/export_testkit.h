// The exporter test kit: builds question files, runs a converter into a folder of its own, and
// checks what lands on disk with readers independent of the exporters (libxml2 for parsing and
// XPath, xmllint for DTD validation), plus golden files per exporter family.
//
// How an exporter test uses it (link it with TEST_DEPS quorvel_export_testkit):
//
//     #include "common/export/testkit/export_testkit.h"
//
//     TEST(MyExport, KitFile) {
//         qrv_kit::kit_file source = qrv_kit::make_kit_file();     // every type, see make_kit_file
//         qrv_kit::export_run run;                                  // a private temporary folder
//         qrv_conv::MyConv conv;
//         const qrv_kit::run_result r = run.convert(conv, source.file, L"storefields=1", "bank.xml");
//         ASSERT_TRUE(r.ok) << r.error;                             // r.files: what was written
//         const qrv_kit::xml_view xml(r.text());                    // parsed by libxml2
//         ASSERT_TRUE(xml.ok()) << xml.error();
//         EXPECT_EQ(xml.count("//item"), 8u);                        // the root's default xmlns is ignored
//         EXPECT_EQ(xml.value("//item[1]/@title"), "...");
//         EXPECT_EQ(qrv_kit::dtd_errors(r.text(), "ims_qtiasiv1p2.dtd"), "");
//         qrv_kit::expect_golden(r.text(), QUORVEL_TESTDATA "/kit.xml");
//     }
//
//     // One question per case, for tables of cases:
//     qrv_kit::question_plan q{q6::qf6_Question::kMultipleChoice, "Which?", {{"A"}, {"B"}}};
//     q.correct = 2;
//     qrv_kit::kit_file one = qrv_kit::one_question(q);
//
// Texts in a question_plan are plain UTF-8 (turned into RTF by rtf()) unless they begin with
// "{\rtf". The runner seeds rand() before each conversion, so choice scrambles repeat; the
// identifiers that also hold the time are masked by expect_golden.
//
// DTDs come from the folder of the CMake setting QUORVEL_IMS_SCHEMAS (by default
// ../shared/testdata/ims beside the source tree, or beside the main checkout for a git
// worktree); when it is missing, dtd_errors says so and the case fails naming the path.
// Goldens are rewritten only when the environment holds QUORVEL_UPDATE_GOLDENS=1.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/core/CountedPtr.h"
#include "common/model/qf6_File.h"

namespace q_lib2 {
class q_update2;
class q_errlog;
}  // namespace q_lib2

namespace qrv_conv {
class Conv_Base;
}

namespace qrv_kit {

// ---- text ----

// UTF-8 and wide text, both ways (broken sequences and code points beyond Unicode become U+FFFD).
std::wstring wide(const std::string& utf8);
std::string utf8(const std::wstring& text);

// The bytes of a file, empty when it cannot be read.
std::string read_bytes(const std::string& path);

// ---- question files ----

// RTF of plain UTF-8 text: markup characters escaped, characters beyond ASCII as \u (pairs
// beyond U+FFFF), a line feed as \par.
std::string rtf(const std::string& utf8);

struct choice_plan {
    choice_plan(std::string text_ = "", std::string feedback_ = "", bool correct_ = false, int lock_ = 0)  // NOLINT
        : text(std::move(text_)), feedback(std::move(feedback_)), correct(correct_), lock(lock_) {}

    std::string text;
    std::string feedback;
    bool correct = false;  // Multiple Selection
    int lock = 0;          // 0 by text, 1 stays in place, 2 may move
};

struct question_plan {
    question_plan(int type_, std::string text_, std::vector<choice_plan> choices_ = {})
        : type(type_), text(std::move(text_)), choices(std::move(choices_)) {}

    int type = 1;  // q6::qf6_Question::kMultipleChoice ...
    std::string text;
    std::vector<choice_plan> choices;
    int correct = 0;  // Multiple Choice and True/False: 1-based
    std::string feedback;  // general feedback
    std::vector<std::string> hints;
    std::map<std::wstring, std::vector<std::wstring>> fields;  // user fields
    std::wstring description;  // becomes the item title in the default title mode
    std::wstring grading;      // "GradingXML"; "{id1}".."{idN}" stand for the answers' identifiers
    std::wstring algorithm;    // the question's "algdef" XML
    int reference = 0;         // index from kit_file::add_reference
};

// A question file built in memory with the kit's helpers.
struct kit_file {
    kit_file();

    q6::qf6_Question& add(const question_plan& plan);
    // Every plan, in order, numbered once: for chapters of thousands of questions.
    void add_all(const std::vector<question_plan>& plans);
    // Returns the reference's index for question_plan::reference.
    int add_reference(const std::string& text, const std::wstring& description);
    void add_instruction(const std::string& text);

    CountedPtr<q6::qf6_File> file;
};

// The kit file, in this order: a Multiple Choice question with general and choice feedback, a
// hint and user fields (title with 😀); an instruction; True/False; Multiple Selection (3 of
// 5 correct); Fill In The Blank with two answers and one blank graded "relaxed" with an
// alternative answer; Short Answer numeric 10 ± 0.5 ("toler_abs"); Matching graded "exact"
// with an overriding correct text; a Short Answer graded "regex"; an Essay with a model answer
// that holds "]]>"; a Multiple Choice question on a shared reference with an algorithm, a
// picture and an equation. Texts carry é “ ” € "<" and "&". Chapter title "Kit Chapter".
// The grading settings stand for each of the targets "ims1p2", "yax" and "moodle".
kit_file make_kit_file();
// A file of one question.
kit_file one_question(const question_plan& plan);
// The kit's picture as question RTF embeds it: a 1x1 PNG.
std::string picture_rtf();

// ---- running a converter ----

// Runs check, for every converter run, that each picture written (.png, .jpg, .jpeg) decodes
// with the program's own readers; a test fails naming any that does not.
struct run_result {
    bool ok = false;
    std::string error;               // the converter's error message when ok is false
    std::string output;              // absolute path of the output file
    std::vector<std::string> files;  // every file in the folder after the run, relative, sorted
    // The output file's bytes (empty when there is none).
    std::string text() const;
};

// A private temporary folder, removed with the object.
class export_run {
public:
    export_run();
    ~export_run();
    export_run(const export_run&) = delete;
    export_run& operator=(const export_run&) = delete;

    // Runs converter.Convert once into folder()/outputName, with rand() seeded first.
    // Exceptions of the converter pass to the caller.
    run_result convert(qrv_conv::Conv_Base& converter, const CountedPtr<q6::qf6_File>& file,
                       const std::wstring& options, const std::string& outputName = "out.xml",
                       q_lib2::q_update2* progress = nullptr, q_lib2::q_errlog* log = nullptr);

    const std::string& folder() const { return folder_; }
    // The files below the folder, relative, sorted.
    std::vector<std::string> list_files() const;
    // The pictures among the files (relative to the folder) that the program's readers cannot
    // decode, one line each with the reader's reason; "" when every one decodes.
    std::string picture_errors(const std::vector<std::string>& files) const;

private:
    std::string folder_;
};

// ---- reading what was written ----

// A document parsed by libxml2. XPath expressions see the elements of a default namespace as
// unqualified ("//item"); prefixed namespaces declared on the root keep their prefixes.
class xml_view {
public:
    explicit xml_view(const std::string& bytes);
    ~xml_view();
    xml_view(const xml_view&) = delete;
    xml_view& operator=(const xml_view&) = delete;

    bool ok() const;
    const std::string& error() const { return error_; }

    // The string values of the nodes the expression selects, in document order.
    std::vector<std::string> values(const std::string& xpath) const;
    // The first of them, or "" when none.
    std::string value(const std::string& xpath) const;
    size_t count(const std::string& xpath) const;
    // The expression's value as a string ("count(//a)", "name(/*)").
    std::string eval(const std::string& xpath) const;
    // The default namespace declared on the root, "" when none.
    const std::string& root_namespace() const { return root_namespace_; }

private:
    struct impl;
    std::unique_ptr<impl> impl_;
    std::string error_;
    std::string root_namespace_;
};

// The outcome variables of every "item" of a QTI 1.2 document, in document order, once a
// candidate has answered each of its responses with `response`: response processing as a
// delivery system runs it. Each "resprocessing" of an item declares its "decvar"s (a variable an
// earlier one declared keeps its value) and tests its "respcondition"s in order: "varequal"
// compares the response with its text, ignoring letter case unless case="Yes" (the DTD's default
// is "No"); "or", "not", "and" and the "conditionvar" itself (all of its tests) combine them;
// "other" holds when no condition before it in its resprocessing did. A condition that holds
// applies its "setvar"s ("Set" by default, "Add", "Subtract", "Multiply", "Divide"; the variable
// "SCORE" unless varname, or Blackboard's variablename, names one; a value "NAME.max" or
// "NAME.min" is that bound of the variable's decvar) and ends its resprocessing unless
// continue="Yes". Anything else in a condition fails the test, naming it.
std::vector<std::map<std::string, double>> qti_outcomes(const std::string& bytes, const std::string& response);

// xmllint --noout --nonet --dtdvalid on a copy of the document without the root's default
// xmlns and without what `drop` names: XPath expressions (as for xml_view) of elements or
// attributes, or "xmlns:prefix" for a namespace declaration of the root. "" when valid, else
// xmllint's messages (or why it could not run).
std::string dtd_errors(const std::string& bytes, const std::string& dtdName,
                       const std::vector<std::string>& drop = {});
// The folder the DTDs are read from.
std::string schema_folder();

// Compares the document with the golden file: both in canonical XML (C14N) with the first 32
// digits of every run of 32 or more hexadecimal digits masked as "{ID}" and each extra POSIX extended regular expression's matches masked as
// "{MASK}". Differences are reported as a test failure with a line diff. With
// QUORVEL_UPDATE_GOLDENS=1 the golden is rewritten instead and the test notes it.
void expect_golden(const std::string& bytes, const std::string& goldenPath,
                   const std::vector<std::string>& extraMasks = {});
// The canonical, masked text expect_golden compares.
std::string canonical_text(const std::string& bytes, const std::vector<std::string>& extraMasks = {});

}  // namespace qrv_kit
