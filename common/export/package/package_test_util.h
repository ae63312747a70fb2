// Test helpers of the package tests: manifests read back by libxml2 with XPath over namespace
// prefixes of the tests' own, outside programs (xmllint, zipinfo, unzip) run without a shell,
// and small package folders made on disk.
#pragma once

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/core/q_string.h"
#include "common/files/CFSObject.h"
#include "common/files/FileNameCodec.h"
#include "common/files/TestScratchFolder.h"

// Supports the package tests with small helpers that work apart from each other. Item turns a
// UTF-8 path into a CFSObject. XmlRead owns one libxml2 document and one XPath context; values,
// value and count all evaluate through that context, so the prefixes registered in the constructor
// apply to every query. RunProgram spawns a child with standard output and error joined on one
// pipe and passes on the inherited environment through environ. Tree lists a folder for
// comparison.
extern char** environ;

namespace qrv_test {

// Converts the UTF-8 path to a wide string and sets it as the object's POSIX path.
inline CFSObject Item(const std::string& path) {
    std::wstring wide;
    UTF8ToWide(path, wide);
    CFSObject item;
    item.SetPOSIXPath(wide);
    return item;
}

// A parsed document whose XPath expressions use the prefixes below for the namespaces.
class XmlRead {
public:
    explicit XmlRead(const std::string& file) {
        // XML_PARSE_NONET keeps the parser from fetching network resources. On a parse failure
        // doc_ and ctx_ stay null, ok() is false and every query returns nothing.
        doc_ = xmlReadFile(file.c_str(), nullptr, XML_PARSE_NONET);
        if (doc_ == nullptr) return;
        ctx_ = xmlXPathNewContext(doc_);
        const char* const prefixes[][2] = {
            {"ims", "http://www.imsproject.org/content"},      {"imsmd", "http://www.imsproject.org/metadata"},
            {"wct", "http://www.webct.com/IMS"},                {"cp", "http://www.imsglobal.org/xsd/imscp_v1p1"},
            {"md", "http://www.imsglobal.org/xsd/imsmd_v1p2"},  {"cis", "http://www.webct.com/xsd/cisv3"},
            {"d2l", "http://desire2learn.com/xsd/d2lcp_v2p0"},  {"bb", "http://www.blackboard.com/content-packaging/"},
        };
        // XPath 1.0 has no default namespace, so a name without a prefix matches only elements in
        // no namespace; queries must use these prefixes.
        for (const auto& p : prefixes)
            xmlXPathRegisterNs(ctx_, reinterpret_cast<const xmlChar*>(p[0]), reinterpret_cast<const xmlChar*>(p[1]));
    }
    ~XmlRead() {
        if (ctx_) xmlXPathFreeContext(ctx_);
        if (doc_) xmlFreeDoc(doc_);
    }
    // The destructor frees doc_ and ctx_, so a copy would free them twice.
    XmlRead(const XmlRead&) = delete;
    XmlRead& operator=(const XmlRead&) = delete;

    bool ok() const { return doc_ != nullptr; }
    // Empty when the parse failed or the document declared no encoding.
    std::string encoding() const { return doc_ && doc_->encoding ? reinterpret_cast<const char*>(doc_->encoding) : ""; }

    // The string values (or with names, the node names) of what the expression selects, in
    // document order.
    std::vector<std::string> values(const std::string& xpath, bool names = false) const {
        std::vector<std::string> out;
        if (!ctx_) return out;
        xmlXPathObjectPtr result = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), ctx_);
        EXPECT_NE(result, nullptr) << "bad XPath " << xpath;
        // Results that are not node sets, such as a number from count(), have no nodesetval and
        // give an empty vector.
        if (result && result->nodesetval) {
            for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
                xmlNodePtr node = result->nodesetval->nodeTab[i];
                if (names) {
                    out.emplace_back(reinterpret_cast<const char*>(node->name));
                    continue;
                }
                // For an element this is the joined text of all descendants, for an attribute its
                // value; the string is allocated and must be released with xmlFree.
                xmlChar* text = xmlNodeGetContent(node);
                out.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
                xmlFree(text);
            }
        }
        xmlXPathFreeObject(result);
        return out;
    }
    std::string value(const std::string& xpath) const {
        const auto all = values(xpath);
        // A missing node and an empty node both give "".
        return all.empty() ? std::string() : all.front();
    }
    size_t count(const std::string& xpath) const { return values(xpath).size(); }

private:
    xmlDocPtr doc_ = nullptr;
    xmlXPathContextPtr ctx_ = nullptr;
};

// Runs the program with its arguments (no shell); the exit status and standard output.
inline int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr,
                      const std::vector<std::string>& extraEnv = {}) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both streams go to the same write end, so the captured text interleaves output and errors.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Extra entries come ahead of the inherited ones; duplicates are not removed.
    std::vector<std::string> envText(extraEnv);
    for (char** e = environ; *e; ++e) envText.emplace_back(*e);
    std::vector<char*> env;
    // The pointers point into envText and argv, which must outlive the spawn call.
    for (std::string& e : envText) env.push_back(e.data());
    env.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp looks up args[0] on PATH; argv must not be empty.
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must be closed, or read never sees end of file and
    // blocks.
    close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    // Reading everything before waitpid keeps a child with a lot of output from blocking on a full
    // pipe.
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    close(pipeFds[0]);
    // Returns -1, which no real exit status can equal, and leaves output untouched.
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    if (output) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every file and folder below root, relative, sorted; folders end in "/".
inline std::vector<std::string> Tree(const std::string& root) {
    // The iterator throws if root does not exist and does not descend through symbolic links. A
    // link to a folder gets no "/".
    std::vector<std::string> out;
    for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::recursive_directory_iterator();
         ++it) {
        std::string relative = std::filesystem::relative(it->path(), root).string();
        if (it->is_directory() && !it->is_symlink()) relative += "/";
        out.push_back(relative);
    }
    // Byte order: '.' sorts before '/', so "a.txt" comes before "a/" and "a/" before "a/b".
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace qrv_test
