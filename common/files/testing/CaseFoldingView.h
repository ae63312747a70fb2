// Tests only: a folder seen through a file system that compares names as Linux's case-blind
// folders do (ext4 and f2fs with casefold, and the shares served from them), for a kernel that
// has no such file system of its own. Two names are one item when their CaseFoldKey is one; an
// item keeps the name it was made with. A rename that must not replace (RENAME_NOREPLACE), a
// hard link and an exclusive create meet EEXIST on a name one with an item there; a plain
// rename replaces that item.
//
// The view is a FUSE file system served by a program of its own (quorvel_casefold_view),
// mounted for the view's life and taken away with it, or when the test's process ends. Without
// FUSE a test skips with the reason.
#pragma once

#include <sys/types.h>

#include <string>

#include "common/files/testing/CaseFoldKey.h"

// How a view compares names beyond full case folding.
struct TestCaseFoldingRule {
    // Accents count for nothing either (as no disk the program knows of compares): a comparison
    // the program cannot foresee.
    bool blindToAccents = false;
    // A name is found only as it is written, while a new name still meets EEXIST on one that is
    // one with it: as a share whose cache says a name is free that the server holds.
    bool exactLookups = false;
    // A rename that must not replace is refused (EINVAL), as some shares and FUSE file systems
    // refuse RENAME_NOREPLACE; a hard link still meets EEXIST.
    bool noReplaceRefused = false;
    // The disk's own inode numbers are not shown: each name an item is looked up by numbers it
    // apart, as exFAT through FUSE does, so one file answers to "Café.qf" and "CAFÉ.qf" with two
    // numbers.
    bool inodePerSpelling = false;
};

class TestCaseFoldingView {
public:
    using Rule = TestCaseFoldingRule;
    // Shows the folder (which holds what the view's items are) at view, a folder made here.
    TestCaseFoldingView(const std::string& folder, const std::string& view, Rule rule = Rule());
    ~TestCaseFoldingView();
    TestCaseFoldingView(const TestCaseFoldingView&) = delete;
    TestCaseFoldingView& operator=(const TestCaseFoldingView&) = delete;

    bool Ready() const { return mServer > 0; }
    const std::string& Why() const { return mWhy; }
    const std::string& Path() const { return mView; }

private:
    std::string mView;
    std::string mWhy;
    pid_t mServer = -1;
};
