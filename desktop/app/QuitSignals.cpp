/*
 * Turns SIGTERM, SIGINT and SIGHUP into a quit request served on the Qt event loop: the handler
 * only writes a byte into one end of a nonblocking socket pair, and a QSocketNotifier on the other
 * end drains it and calls QuitWhenAtRest. The constructor installs the handlers and the destructor
 * puts the earlier ones back before closing the pair, which is file-static, so only the first live
 * object installs anything.
 */
#include "desktop/app/QuitSignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <iterator>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/gui/LApplication.h"

namespace {

// The handler may only write; the event loop reads the other end.
int sSignalSocket[2] = {-1, -1};

void OnSignal(int) {
    // errno is saved and put back so the interrupted code never sees a change made by write.
    const int savedErrno = errno;
    const char byte = 1;
    // A full socket drops the byte: a quit is asked already.
    ssize_t ignored = ::write(sSignalSocket[0], &byte, 1);
    (void)ignored;
    errno = savedErrno;
}

}  // namespace

StQuitOnSignals::StQuitOnSignals() {
    // A second live object, or a failed socketpair, installs nothing and leaves mInstalled false,
    // so its destructor touches nothing.
    if (sSignalSocket[0] >= 0 ||
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, sSignalSocket) != 0)
        return;
    mNotifier = std::make_unique<QSocketNotifier>(sSignalSocket[1], QSocketNotifier::Read);
    QObject::connect(mNotifier.get(), &QSocketNotifier::activated, [] {
        char bytes[16];
        // Drains every pending byte, so several signals give one quit; the socket is nonblocking,
        // so read returns -1 once empty instead of waiting.
        while (::read(sSignalSocket[1], bytes, sizeof bytes) > 0) {
        }
        if (LApplication* application = LApplication::GetApplication()) application->QuitWhenAtRest();
    });
    struct sigaction action{};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &action, &mEarlier[i]);
    mInstalled = true;
}

StQuitOnSignals::~StQuitOnSignals() {
    if (!mInstalled) return;
    // Earlier handlers come back before the socket closes, so no signal arriving later writes to a
    // closed descriptor.
    for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &mEarlier[i], nullptr);
    mNotifier.reset();
    for (int& end : sSignalSocket) {
        ::close(end);
        end = -1;
    }
}
