// For tests: what may stand where the programs make their private work folder
// (TMPDIR/quorvel-<uid>), each row with the TMPDIR it needs and the sentence that must name it:
// another user's folder and link planted in a shared folder (made through setpriv, as root),
// a link, a file, a folder whose making is refused, one whose making fails, and a folder of ours
// in which no work folder may be made.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/files/TestScratchFolder.h"
#include "platform/base/test_user_util.h"

class TestPlantedWorkFolder {
public:
    struct Row {
        std::string what, why;
    };

    // In the scratch folder, which others may then pass through.
    explicit TestPlantedWorkFolder(const std::string& scratch)
        : mShared(scratch + "/shared"), mElsewhere(scratch + "/elsewhere"),
          mWork(mShared + "/quorvel-" + std::to_string(::getuid())) {
        std::filesystem::create_directories(mElsewhere);
        ::chmod(scratch.c_str(), 0755);
        MakeSharedFolder(mShared, ::getuid());
        if (const char* tmp = ::getenv("TMPDIR")) mSavedTmp = tmp;
    }
    ~TestPlantedWorkFolder() {
        Clear();
        if (mSavedTmp) ::setenv("TMPDIR", mSavedTmp->c_str(), 1);
    }
    TestPlantedWorkFolder(const TestPlantedWorkFolder&) = delete;
    TestPlantedWorkFolder& operator=(const TestPlantedWorkFolder&) = delete;

    std::vector<Row> Rows() const {
        const std::string use = "Could not use the private work folder \"" + mWork + "\": it is ";
        const auto made = [](const std::string& folder, const std::string& cause) {
            return "Could not create the private work folder \"" + folder + "/quorvel-" + std::to_string(::getuid()) +
                   "\": " + cause + ".";
        };
        return {{"another user's folder", use + "another user's folder, not a folder of your own."},
                {"another user's link", use + "another user's link, not a folder of your own."},
                {"a link", use + "a link, not a folder of your own."},
                {"a file", use + "a file, not a folder of your own."},
                {"its mkdir refused", made(Locked(), "the folder or the file cannot be written")},
                {"its mkdir failing", made(mShared + "/file", "not a directory")},
                {"a work folder in it refused",
                 "Could not create a work folder in \"" + mWork + "\": the folder or the file cannot be written."}};
    }

    // Plants the row's item, with TMPDIR set to the folder that holds it: an empty string, or why
    // it cannot be planted here (the row is then skipped).
    std::string Plant(const Row& row) {
        Clear();
        std::string tmp = mShared;
        bool planted = false;
        if (row.what == "another user's folder" || row.what == "another user's link") {
            if (::geteuid() != 0 || !UserCanWriteIn(kOtherTestUser, mShared))
                return "another user's items are made through setpriv, as root";
            planted = row.what == "another user's link" ? LinkAsUser(kOtherTestUser, mElsewhere, mWork)
                                                        : RunAsUser(kOtherTestUser, {"/bin/mkdir", "-m", "0777", mWork});
        } else if (row.what == "a link") {
            planted = ::symlink(mElsewhere.c_str(), mWork.c_str()) == 0;
        } else if (row.what == "a file") {
            planted = makeFile(mWork);
        } else if (row.what == "its mkdir refused") {
            tmp = Locked();
            if (!std::filesystem::create_directory(tmp) || !TestScratchFolder::lock(tmp, true))
                return "a folder cannot be locked here";
            planted = true;
        } else if (row.what == "a work folder in it refused") {
            // The folder is ours and private, but nothing may be made in it.
            if (::mkdir(mWork.c_str(), 0700) != 0 || !closeUp(mWork, true)) return "a folder cannot be locked here";
            planted = true;
        } else {
            // A file where the folder that holds the work folder should be.
            tmp = mShared + "/file";
            planted = makeFile(tmp);
        }
        ::setenv("TMPDIR", tmp.c_str(), 1);
        return planted ? std::string() : "the item could not be planted";
    }

    // Nothing was written into the planted item, nor where its link leads.
    bool Untouched() const {
        struct stat info{};
        const bool there = ::lstat(mWork.c_str(), &info) == 0;
        return std::filesystem::is_empty(mElsewhere) &&
               (!there || S_ISLNK(info.st_mode) || std::filesystem::is_empty(mWork));
    }

    // What a row planted goes.
    void Clear() {
        std::error_code ec;
        if (std::filesystem::exists(Locked(), ec)) TestScratchFolder::lock(Locked(), false);
        if (std::filesystem::is_directory(std::filesystem::symlink_status(mWork, ec))) closeUp(mWork, false);
        for (const std::string& item : {mWork, Locked(), mShared + "/file"}) std::filesystem::remove_all(item, ec);
    }

private:
    std::string Locked() const { return mShared + "/locked"; }
    // A folder of ours that stays private while nothing may be made in it: without write
    // permission, or for root (whom permissions do not bind) immutable.
    static bool closeUp(const std::string& folder, bool on) {
        if (::geteuid() == 0) return TestScratchFolder::setImmutable(folder, on);
        return ::chmod(folder.c_str(), on ? 0500 : 0700) == 0;
    }
    static bool makeFile(const std::string& path) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        return fd >= 0 && ::close(fd) == 0;
    }

    const std::string mShared, mElsewhere, mWork;
    std::optional<std::string> mSavedTmp;
};
