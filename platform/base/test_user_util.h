// Tests only: what another user does in a folder, done through setpriv by a test run as root (as
// CI runs them): a link of theirs planted in a folder shared with others.
#pragma once

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

// A user no one is: no name, no home, no groups.
constexpr uid_t kOtherTestUser = 4242;

// Runs the command as the user (the same id for the group, no other groups); true when it exits
// with 0.
inline bool RunAsUser(uid_t user, std::vector<std::string> command) {
    const std::string id = std::to_string(user);
    command.insert(command.begin(),
                   {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"});
    std::vector<char*> argv;
    for (std::string& text : command) argv.push_back(text.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = -1;
    return ::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 &&
           ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The user makes a link at link that names target; true when it is there and theirs.
inline bool LinkAsUser(uid_t user, const std::string& target, const std::string& link) {
    struct stat info{};
    return RunAsUser(user, {"/bin/ln", "-s", "--", target, link}) && ::lstat(link.c_str(), &info) == 0 &&
           S_ISLNK(info.st_mode) && info.st_uid == user;
}

// Whether the user may make items in the folder here (setpriv may be refused, the folders above
// closed to them): a test of theirs skips where not.
inline bool UserCanWriteIn(uid_t user, const std::string& folder) {
    return RunAsUser(user, {"/usr/bin/test", "-w", folder, "-a", "-x", folder});
}

// A folder shared with others as /tmp is (sticky, anyone may make items in it), of the owner;
// the folders above it must let others through. True when made.
inline bool MakeSharedFolder(const std::string& path, uid_t owner) {
    return ::mkdir(path.c_str(), 0700) == 0 && ::chown(path.c_str(), owner, owner) == 0 &&
           ::chmod(path.c_str(), 01777) == 0;
}
