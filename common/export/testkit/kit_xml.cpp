/*
 * Gives export tests four XML checks built on libxml2: querying output by XPath, scoring QTI items
 * against a response, validating against a DTD with an external xmllint, and comparing canonical
 * text with golden files. Each check parses through one helper that collects libxml2's messages
 * and rejects any document that produced one. Default namespaces are stripped from the tree after
 * parsing, and only the root's prefixed namespaces are registered for XPath, so queries name
 * unprefixed elements plainly. Golden comparison canonicalises the text, masks long hexadecimal
 * runs and caller patterns, then either diffs it line by line or rewrites the golden when
 * QUORVEL_UPDATE_GOLDENS is 1.
 */
#include <gtest/gtest.h>
#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <fcntl.h>
#include <regex.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/export/testkit/export_testkit.h"

extern char** environ;

namespace qrv_kit {

namespace fs = std::filesystem;

namespace {

// libxml2 reports through one global handler: the messages of the current call collect here.
std::string& messages() {
    // Thread-local, so parses on different threads do not mix messages; parse clears it before
    // each read.
    static thread_local std::string text;
    return text;
}

void collect(void*, xmlErrorPtr error) {
    // An error without a message adds nothing; parse then fails only if no document came back.
    if (error == nullptr || error->message == nullptr) return;
    messages() += "line " + std::to_string(error->line) + ": " + error->message;
}

struct doc_deleter {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using doc_ptr = std::unique_ptr<xmlDoc, doc_deleter>;

// Parses without network or DTD loading; null with the messages in error on failure.
doc_ptr parse(const std::string& bytes, std::string& error) {
    messages().clear();
    // The handler is installed only around the read and removed right after, so libxml2 calls
    // elsewhere keep their usual reporting.
    xmlSetStructuredErrorFunc(nullptr, collect);
    doc_ptr doc(xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "output.xml", nullptr,
                              XML_PARSE_NONET));
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    // Any collected message rejects the document even when libxml2 built one.
    if (!doc || !messages().empty()) {
        error = messages().empty() ? "not well-formed" : messages();
        doc.reset();
    }
    return doc;
}

std::string text_of(const xmlChar* text) { return text == nullptr ? std::string() : reinterpret_cast<const char*>(text); }

// Takes every element out of its default namespace and drops the declarations.
void strip_default_namespaces(xmlNode* node) {
    for (; node != nullptr; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        // An element whose namespace has no prefix loses it; prefixed namespaces stay.
        if (node->ns != nullptr && node->ns->prefix == nullptr) node->ns = nullptr;
        // Children are handled before this element's declarations are freed, so no child is left
        // pointing at a freed xmlNs.
        strip_default_namespaces(node->children);
        // link holds the address of each next pointer in turn, so an unprefixed entry is spliced
        // out without tracking a previous node.
        for (xmlNs** link = &node->nsDef; *link != nullptr;) {
            xmlNs* ns = *link;
            if (ns->prefix == nullptr) {
                *link = ns->next;
                ns->next = nullptr;
                xmlFreeNs(ns);
            } else {
                link = &ns->next;
            }
        }
    }
}

std::string default_namespace(const xmlDoc* doc) {
    // Reads only the root's own declarations; xml_view calls it before stripping, because
    // stripping removes them.
    const xmlNode* root = xmlDocGetRootElement(doc);
    if (root == nullptr) return std::string();
    for (const xmlNs* ns = root->nsDef; ns != nullptr; ns = ns->next)
        if (ns->prefix == nullptr) return text_of(ns->href);
    return std::string();
}

struct xpath_result {
    xmlXPathContext* context = nullptr;
    xmlXPathObject* object = nullptr;
    // Owns both the evaluation result and its context, and frees the result before the context it
    // was made in.
    ~xpath_result() {
        xmlXPathFreeObject(object);
        xmlXPathFreeContext(context);
    }
};

// Evaluates with the root's prefixed namespaces registered; a bad expression fails the test.
void evaluate(xmlDoc* doc, const std::string& xpath, xpath_result& result) {
    result.context = xmlXPathNewContext(doc);
    // Only prefixed declarations of the root are registered; after stripping, an unprefixed name
    // such as //item matches the plain element name.
    if (const xmlNode* root = xmlDocGetRootElement(doc))
        for (const xmlNs* ns = root->nsDef; ns != nullptr; ns = ns->next)
            if (ns->prefix != nullptr) xmlXPathRegisterNs(result.context, ns->prefix, ns->href);
    result.object = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), result.context);
    if (result.object == nullptr) ADD_FAILURE() << "bad XPath expression: " << xpath;
}

std::vector<xmlNode*> nodes_of(const xpath_result& result) {
    std::vector<xmlNode*> nodes;
    // Anything other than a node set, such as a number from count(), yields no nodes.
    if (result.object == nullptr || result.object->type != XPATH_NODESET || result.object->nodesetval == nullptr)
        return nodes;
    const xmlNodeSet* set = result.object->nodesetval;
    for (int i = 0; i < set->nodeNr; ++i) nodes.push_back(set->nodeTab[i]);
    return nodes;
}

std::string configured_schemas() {
#ifdef QUORVEL_IMS_SCHEMAS
    return QUORVEL_IMS_SCHEMAS;
#else
    return "../shared/testdata/ims";
#endif
}

std::string xmllint_program() {
#ifdef QUORVEL_XMLLINT
    return QUORVEL_XMLLINT;
#else
    return "xmllint";
#endif
}

// Runs the program with the arguments; its standard error (and output) in messagesOut.
int run_program(const std::vector<std::string>& args, const std::string& messagesPath, std::string& messagesOut) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output goes to a freshly truncated file at messagesPath and standard error is
    // duplicated onto it, so both streams land in the one file read after the child exits.
    posix_spawn_file_actions_addopen(&actions, 1, messagesPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    // posix_spawnp takes non-const pointers; the strings in args outlive the call, so the cast
    // pointers stay valid.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The p variant searches PATH, so a bare program name such as xmllint works.
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        messagesOut = "cannot run " + args[0];
        return -1;
    }
    int status = 0;
    // Waiting restarts when a signal interrupts it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    messagesOut = read_bytes(messagesPath);
    // A child ended by a signal gives -1, the same as a failed spawn.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A line diff (longest common subsequence) with two lines of context, cut after 80 lines.
std::string line_diff(const std::string& expected, const std::string& actual) {
    const std::vector<std::string> a = lines_of(expected), b = lines_of(actual);
    const size_t n = a.size(), m = b.size();
    // common[i][j] is the length of the longest common subsequence of a from line i and b from
    // line j, filled backwards from the ends; the table has (n+1)*(m+1) entries.
    std::vector<std::vector<uint32_t>> common(n + 1, std::vector<uint32_t>(m + 1, 0));
    for (size_t i = n; i-- > 0;)
        for (size_t j = m; j-- > 0;)
            common[i][j] = a[i] == b[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
    struct row {
        char mark;
        size_t line;
        const std::string* text;
    };
    std::vector<row> rows;
    size_t i = 0, j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && a[i] == b[j]) {
            rows.push_back({' ', i + 1, &a[i]});
            ++i, ++j;
        } else if (j < m && (i == n || common[i][j + 1] >= common[i + 1][j])) {
            rows.push_back({'+', j + 1, &b[j]});
            ++j;
        } else {
            rows.push_back({'-', i + 1, &a[i]});
            ++i;
        }
    }
    std::ostringstream out;
    out << "--- golden\n+++ output\n";
    size_t shown = 0;
    for (size_t r = 0; r < rows.size() && shown < 80; ++r) {
        bool near = false;
        // A row prints when it or any row within two places of it is a change. ' ' and '-' rows
        // carry the golden's line number, '+' rows the output's.
        for (size_t k = r >= 2 ? r - 2 : 0; k <= r + 2 && k < rows.size(); ++k) near = near || rows[k].mark != ' ';
        if (!near) continue;
        out << rows[r].mark << ' ' << rows[r].line << ": " << *rows[r].text << '\n';
        ++shown;
    }
    if (shown >= 80) out << "(more differences left out)\n";
    return out.str();
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// The first 32 digits of every run of at least 32 hexadecimal digits become "{ID}" (an item
// number may follow an identifier).
std::string mask_identifiers(const std::string& text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        if (!is_hex(text[i])) {
            out += text[i++];
            continue;
        }
        size_t end = i;
        while (end < text.size() && is_hex(text[end])) ++end;
        // For a 40-digit run, {ID} replaces the first 32 digits and the last 8 are copied as they
        // are; shorter runs are copied unchanged, and digits beyond the first 32 are never masked.
        if (end - i >= 32) {
            out += "{ID}";
            i += 32;
        }
        out.append(text, i, end - i);
        i = end;
    }
    return out;
}

// Every match of the POSIX extended expression becomes "{MASK}"; a bad expression fails the test.
std::string mask_matches(const std::string& text, const std::string& expression) {
    regex_t compiled;
    if (regcomp(&compiled, expression.c_str(), REG_EXTENDED) != 0) {
        ADD_FAILURE() << "bad mask expression: " << expression;
        return text;
    }
    std::string out;
    const char* at = text.c_str();
    regmatch_t match;
    // Each search starts at at; the loop stops at the end of the text or when nothing more
    // matches, and the remainder is appended afterwards.
    while (*at != 0 && regexec(&compiled, at, 1, &match, 0) == 0) {
        out.append(at, static_cast<size_t>(match.rm_so));
        out += "{MASK}";
        // An empty match would repeat at the same place forever, so it writes {MASK}, then the
        // character it stands before, and moves one character on.
        const regoff_t step = match.rm_eo > match.rm_so ? match.rm_eo : match.rm_so + 1;
        if (match.rm_eo == match.rm_so) out += at[match.rm_so];
        at += step;
    }
    out += at;
    regfree(&compiled);
    return out;
}

}  // namespace

// ---- xml_view ----

struct xml_view::impl {
    doc_ptr doc;
};

xml_view::xml_view(const std::string& bytes) : impl_(std::make_unique<impl>()) {
    // A failed parse leaves the message in error_ and the view empty; every query then returns
    // nothing.
    impl_->doc = parse(bytes, error_);
    if (!impl_->doc) return;
    root_namespace_ = default_namespace(impl_->doc.get());
    // Stripping comes after the default namespace is recorded, because it deletes that
    // declaration.
    strip_default_namespaces(xmlDocGetRootElement(impl_->doc.get()));
}

xml_view::~xml_view() = default;

bool xml_view::ok() const { return impl_->doc != nullptr; }

std::vector<std::string> xml_view::values(const std::string& xpath) const {
    std::vector<std::string> out;
    if (!ok()) return out;
    xpath_result result;
    evaluate(impl_->doc.get(), xpath, result);
    if (result.object == nullptr) return out;
    if (result.object->type != XPATH_NODESET) {
        // A string, number or boolean result comes back as its one string value, evaluated a
        // second time through eval.
        out.push_back(eval(xpath));
        return out;
    }
    for (xmlNode* node : nodes_of(result)) {
        // Each node contributes its XPath string value: the joined text of an element, or the
        // value of an attribute.
        xmlChar* text = xmlXPathCastNodeToString(node);
        out.push_back(text_of(text));
        xmlFree(text);
    }
    return out;
}

std::string xml_view::value(const std::string& xpath) const {
    const std::vector<std::string> all = values(xpath);
    // Only the first match counts; no match and a failed query both give the empty string.
    return all.empty() ? std::string() : all.front();
}

size_t xml_view::count(const std::string& xpath) const {
    if (!ok()) return 0;
    xpath_result result;
    evaluate(impl_->doc.get(), xpath, result);
    // Counts nodes only, so an expression that returns a number, such as count(//item), gives 0.
    return nodes_of(result).size();
}

std::string xml_view::eval(const std::string& xpath) const {
    if (!ok()) return std::string();
    xpath_result result;
    evaluate(impl_->doc.get(), xpath, result);
    if (result.object == nullptr) return std::string();
    // Casting follows XPath string(): a node set gives the string value of its first node, and
    // numbers and booleans give their XPath text.
    xmlChar* text = xmlXPathCastToString(result.object);
    std::string out = text_of(text);
    xmlFree(text);
    return out;
}

// ---- QTI response processing ----

namespace {

std::vector<xmlNode*> child_elements(const xmlNode* parent, const char* name = nullptr) {
    std::vector<xmlNode*> out;
    for (xmlNode* child = parent->children; child != nullptr; child = child->next)
        if (child->type == XML_ELEMENT_NODE && (name == nullptr || text_of(child->name) == name)) out.push_back(child);
    return out;
}

std::string attribute(const xmlNode* node, const char* name, const std::string& fallback = std::string()) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    // An absent attribute gives the fallback, while a present but empty one gives the empty
    // string.
    if (value == nullptr) return fallback;
    std::string out = text_of(value);
    xmlFree(value);
    return out;
}

std::string content(const xmlNode* node) {
    xmlChar* text = xmlNodeGetContent(node);
    std::string out = text_of(text);
    xmlFree(text);
    return out;
}

double number(const std::string& text) {
    double value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars must consume the whole text, so surrounding spaces or a leading + count as
    // failures; the test then fails and 0 is used.
    if (failure != std::errc() || end != text.data() + text.size()) ADD_FAILURE() << "not a number: [" << text << "]";
    return value;
}

// Letter case folded by the Unicode tables of C.UTF-8, whatever the process locale.
std::wstring lower(const std::string& utf8Text) {
    // Created once; if C.UTF-8 is unavailable, only ASCII A to Z are lowered.
    static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    std::wstring text = wide(utf8Text);
    for (wchar_t& c : text)
        c = unicode != nullptr ? static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), unicode))
                               : (c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c);
    return text;
}

struct declared_variable {
    double value = 0;
    std::string max, min;
};

bool holds(const xmlNode* test, const std::string& response, bool earlierHeld) {
    const std::string name = text_of(test->name);
    if (name == "varequal") {
        const std::string expected = content(test);
        // Unless case is Yes, both sides are compared after Unicode lowering, so Paris matches
        // pARIS.
        return attribute(test, "case", "No") == "Yes" ? response == expected : lower(response) == lower(expected);
    }
    // other holds exactly when no earlier condition of the same processing block has held.
    if (name == "other") return !earlierHeld;
    const std::vector<xmlNode*> parts = child_elements(test);
    if (name == "conditionvar" || name == "and" || name == "not") {
        bool all = true;
        // The recursive call comes first in each expression, so every child is evaluated and an
        // unknown condition is still reported after a false one. not negates the conjunction of
        // its children, and an element with no children counts as true.
        for (const xmlNode* part : parts) all = holds(part, response, earlierHeld) && all;
        return name == "not" ? !all : all;
    }
    if (name == "or") {
        bool any = false;
        for (const xmlNode* part : parts) any = holds(part, response, earlierHeld) || any;
        return any;
    }
    ADD_FAILURE() << "a condition the scoring does not read: " << name;
    return false;
}

void apply(const xmlNode* setvar, std::map<std::string, declared_variable>& variables) {
    // Named by varname, else variablename, else SCORE; a name no decvar declared is created with
    // value 0.
    std::string name = attribute(setvar, "varname", attribute(setvar, "variablename", "SCORE"));
    declared_variable& variable = variables[name];
    std::string text = content(setvar);
    // Content that is all whitespace becomes empty, and number then fails on it.
    text.erase(0, text.find_first_not_of(" \t\r\n"));
    text.erase(text.find_last_not_of(" \t\r\n") + 1);
    double value = 0;
    const size_t dot = text.rfind('.');
    // Text such as SCORE.max takes the maxvalue or minvalue attribute of that variable; an
    // undeclared variable is created with empty bounds, which number rejects.
    if (dot != std::string::npos && (text.substr(dot) == ".max" || text.substr(dot) == ".min")) {
        const declared_variable& bound = variables[text.substr(0, dot)];
        value = number(text.substr(dot) == ".max" ? bound.max : bound.min);
    } else {
        value = number(text);
    }
    const std::string action = attribute(setvar, "action", "Set");
    if (action == "Set")
        variable.value = value;
    else if (action == "Add")
        variable.value += value;
    else if (action == "Subtract")
        variable.value -= value;
    else if (action == "Multiply")
        variable.value *= value;
    else if (action == "Divide")
        variable.value /= value;
    else
        ADD_FAILURE() << "a setvar action the scoring does not know: " << action;
}

}  // namespace

std::vector<std::map<std::string, double>> qti_outcomes(const std::string& bytes, const std::string& response) {
    std::vector<std::map<std::string, double>> outcomes;
    std::string error;
    doc_ptr doc = parse(bytes, error);
    if (!doc) {
        ADD_FAILURE() << "not well-formed: " << error;
        return outcomes;
    }
    // Stripping the default namespace lets //item find items in a namespaced document.
    strip_default_namespaces(xmlDocGetRootElement(doc.get()));
    xpath_result items;
    evaluate(doc.get(), "//item", items);
    // Each item gets its own variables, and outcomes holds one map per item in document order.
    for (const xmlNode* item : nodes_of(items)) {
        std::map<std::string, declared_variable> variables;
        for (const xmlNode* processing : child_elements(item, "resprocessing")) {
            for (const xmlNode* outcomesElement : child_elements(processing, "outcomes"))
                for (const xmlNode* decvar : child_elements(outcomesElement, "decvar")) {
                    const std::string name = attribute(decvar, "varname", "SCORE");
                    // The first declaration of a name wins; later ones, even in another
                    // resprocessing block, are ignored.
                    if (variables.count(name) != 0) continue;
                    declared_variable& variable = variables[name];
                    variable.value = number(attribute(decvar, "defaultval", "0"));
                    variable.max = attribute(decvar, "maxvalue");
                    variable.min = attribute(decvar, "minvalue");
                }
            // held records whether any condition of this block has fired yet, which is what other
            // tests.
            bool held = false;
            for (const xmlNode* condition : child_elements(processing, "respcondition")) {
                const std::vector<xmlNode*> tests = child_elements(condition, "conditionvar");
                // Only the first conditionvar of a respcondition is tested.
                if (tests.empty() || !holds(tests.front(), response, held)) continue;
                held = true;
                for (const xmlNode* setvar : child_elements(condition, "setvar")) apply(setvar, variables);
                // Processing stops at the first condition that holds unless it has continue="Yes",
                // so later matches are skipped by default.
                if (attribute(condition, "continue", "No") != "Yes") break;
            }
        }
        std::map<std::string, double> values;
        // The map orders the variables by name.
        for (const auto& [name, variable] : variables) values[name] = variable.value;
        outcomes.push_back(values);
    }
    return outcomes;
}

// ---- DTD check ----

std::string schema_folder() { return configured_schemas(); }

std::string dtd_errors(const std::string& bytes, const std::string& dtdName, const std::vector<std::string>& drop) {
    const std::string dtd = schema_folder() + "/" + dtdName;
    // Problems are returned as text rather than failing the test here; the empty string means the
    // document is valid.
    if (!fs::is_regular_file(dtd))
        return "the DTD " + dtd + " is missing (the CMake setting QUORVEL_IMS_SCHEMAS names its folder)";
    std::string error;
    doc_ptr doc = parse(bytes, error);
    if (!doc) return "not well-formed: " + error;
    xmlNode* root = xmlDocGetRootElement(doc.get());
    strip_default_namespaces(root);
    for (const std::string& form : drop) {
        // A form xmlns:p removes the root's declaration of prefix p; any other form is an XPath
        // expression whose matches are removed.
        if (form.rfind("xmlns:", 0) == 0) {
            const std::string prefix = form.substr(6);
            for (xmlNs** link = root != nullptr ? &root->nsDef : nullptr; link != nullptr && *link != nullptr;) {
                xmlNs* ns = *link;
                if (ns->prefix != nullptr && text_of(ns->prefix) == prefix) {
                    *link = ns->next;
                    ns->next = nullptr;
                    xmlFreeNs(ns);
                } else {
                    link = &ns->next;
                }
            }
            continue;
        }
        xpath_result result;
        evaluate(doc.get(), form, result);
        std::vector<xmlNode*> nodes = nodes_of(result);
        // Last first, so that a node is gone before its ancestor.
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
            xmlNode* node = *it;
            // Attributes need xmlRemoveProp; document and namespace nodes that an XPath can return
            // are left in place.
            if (node->type == XML_ATTRIBUTE_NODE) {
                xmlRemoveProp(reinterpret_cast<xmlAttr*>(node));
            } else if (node->type != XML_DOCUMENT_NODE && node->type != XML_NAMESPACE_DECL) {
                xmlUnlinkNode(node);
                xmlFreeNode(node);
            }
        }
    }
    // A fresh folder under /tmp is made on each call and removed with its files before returning.
    char folder[] = "/tmp/quorvel-dtd-XXXXXX";
    if (mkdtemp(folder) == nullptr) return "no temporary folder for xmllint";
    const std::string copy = std::string(folder) + "/copy.xml";
    const std::string log = std::string(folder) + "/messages.txt";
    std::string result;
    if (xmlSaveFileEnc(copy.c_str(), doc.get(), "UTF-8") < 0) {
        result = "could not write the copy for xmllint";
    } else {
        std::string output;
        // --nonet keeps xmllint off the network, and --noout leaves only its messages in the log.
        const int status = run_program({xmllint_program(), "--noout", "--nonet", "--dtdvalid", dtd, copy}, log, output);
        // A nonzero status returns xmllint's messages, or the status when it printed nothing; -1
        // means it could not run or was ended by a signal.
        if (status != 0) result = output.empty() ? "xmllint failed with status " + std::to_string(status) : output;
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return result;
}

// ---- goldens ----

std::string canonical_text(const std::string& bytes, const std::vector<std::string>& extraMasks) {
    std::string error;
    doc_ptr doc = parse(bytes, error);
    // A parse failure becomes the compared text itself, so a golden test shows it in the diff.
    if (!doc) return "not well-formed: " + error;
    xmlChar* buffer = nullptr;
    // Canonical XML 1.0 without comments fixes attribute order, quoting and empty-element form, so
    // equal documents give equal text.
    const int size = xmlC14NDocDumpMemory(doc.get(), nullptr, XML_C14N_1_0, nullptr, 0, &buffer);
    if (size < 0) return "cannot canonicalise the document";
    std::string text(reinterpret_cast<const char*>(buffer), static_cast<size_t>(size));
    xmlFree(buffer);
    text = mask_identifiers(text);
    // Caller masks apply in order after the identifier mask, each one to the result of the one
    // before.
    for (const std::string& mask : extraMasks) text = mask_matches(text, mask);
    if (text.empty() || text.back() != '\n') text += '\n';
    return text;
}

void expect_golden(const std::string& bytes, const std::string& goldenPath, const std::vector<std::string>& extraMasks) {
    const std::string actual = canonical_text(bytes, extraMasks);
    const char* update = std::getenv("QUORVEL_UPDATE_GOLDENS");
    // Only the exact value 1 rewrites; the golden's folder is created first and no comparison is
    // made.
    if (update != nullptr && std::string(update) == "1") {
        std::error_code ignored;
        fs::create_directories(fs::path(goldenPath).parent_path(), ignored);
        std::ofstream(goldenPath, std::ios::binary) << actual;
        std::cout << "golden rewritten: " << goldenPath << '\n';
        return;
    }
    if (!fs::is_regular_file(goldenPath)) {
        ADD_FAILURE() << "golden file missing: " << goldenPath << " (run with QUORVEL_UPDATE_GOLDENS=1 to write it)";
        return;
    }
    const std::string expected = read_bytes(goldenPath);
    if (expected != actual)
        ADD_FAILURE() << "output differs from " << goldenPath << " (QUORVEL_UPDATE_GOLDENS=1 rewrites it)\n"
                      << line_diff(expected, actual);
}

}  // namespace qrv_kit
