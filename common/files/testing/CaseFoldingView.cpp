/*
 * Mounts a FUSE view of a folder whose names compare case-blind, for tests. It spawns the
 * QUORVEL_CASEFOLD_VIEW helper, passing the folder, the mount point, this process's id and one
 * word per rule option. Six bytes on the helper's stdout pipe mean the view is mounted. Otherwise
 * mWhy says why and the helper is ended. The destructor ends a running helper and detaches its
 * mount.
 */
#include "common/files/testing/CaseFoldingView.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "platform/base/wait_test_util.h"

extern char** environ;

namespace {

// Waits for the child to end, at most for the test's bound; true when it ended.
bool Reaped(pid_t child) {
    // Polls every 2 ms until kTestWait has passed. A waitpid error other than EINTR, such as a
    // child already reaped, counts as ended.
    const auto until = std::chrono::steady_clock::now() + kTestWait;
    for (;;) {
        const pid_t ended = ::waitpid(child, nullptr, WNOHANG);
        if (ended == child || (ended < 0 && errno != EINTR)) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        ::usleep(2000);
    }
}

}  // namespace

TestCaseFoldingView::TestCaseFoldingView(const std::string& folder, const std::string& view, Rule rule)
    : mView(view) {
    ::mkdir(mView.c_str(), 0755);
    if (::access("/dev/fuse", R_OK | W_OK) != 0 || ::access("/usr/bin/fusermount3", X_OK) != 0) {
        mWhy = "FUSE or fusermount3 is missing here; the rows of a folder that folds letter case need both";
        return;
    }
    int said[2];
    // Close-on-exec keeps both ends out of the helper; only the dup2'd stdout copy stays open
    // there.
    if (::pipe2(said, O_CLOEXEC) != 0) {
        mWhy = "no pipe for the case-folding view";
        return;
    }
    const std::string parent = std::to_string(::getpid());
    std::vector<const char*> args{QUORVEL_CASEFOLD_VIEW, folder.c_str(), view.c_str(), parent.c_str()};
    if (rule.blindToAccents) args.push_back("blind-to-accents");
    if (rule.exactLookups) args.push_back("exact-lookups");
    if (rule.noReplaceRefused) args.push_back("no-replace-refused");
    if (rule.inodePerSpelling) args.push_back("inode-per-spelling");
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, said[1], STDOUT_FILENO);
    pid_t server = -1;
    const int spawned = ::posix_spawn(&server, args[0], &actions, nullptr, const_cast<char* const*>(args.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(said[1]);
    // "ready" once mounted; the end of the pipe when the server could not mount.
    char ready[6] = {};
    size_t got = 0;
    pollfd wait{said[0], POLLIN, 0};
    // The parent has already closed its write end, so a helper that exits before mounting gives
    // end of file and the loop stops short of six bytes. Each poll waits at most kTestWaitMs.
    while (spawned == 0 && got < sizeof ready && ::poll(&wait, 1, kTestWaitMs) > 0) {
        const ssize_t n = ::read(said[0], ready + got, sizeof ready - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    ::close(said[0]);
    // mServer is set only here, so the destructor signals and unmounts only a helper that reported
    // a mount.
    if (spawned == 0 && got == sizeof ready) {
        mServer = server;
        return;
    }
    mWhy = "a case-folding view cannot be mounted here (FUSE or fusermount3 refused it)";
    // SIGKILL follows when SIGTERM cannot be sent or the helper outlives kTestWait; reaping
    // afterwards leaves no zombie.
    if (spawned == 0 && (::kill(server, SIGTERM) != 0 || !Reaped(server))) {
        ::kill(server, SIGKILL);
        Reaped(server);
    }
}

// rmdir runs even without a mount and removes the view's folder only when it is empty.
TestCaseFoldingView::~TestCaseFoldingView() {
    if (mServer > 0) {
        ::kill(mServer, SIGTERM);
        // A server that does not end (a request of its own in the way) is ended, its view taken away.
        if (!Reaped(mServer)) {
            ::kill(mServer, SIGKILL);
            Reaped(mServer);
        }
        ::umount2(mView.c_str(), MNT_DETACH);
    }
    ::rmdir(mView.c_str());
}
