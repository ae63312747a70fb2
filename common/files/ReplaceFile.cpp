#include "common/files/ReplaceFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "common/files/FileNameLimit.h"

OSErr ReplaceFileContents(const std::string& path, const void* bytes, size_t size) {
    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = PathBesideWithSuffix(path, ".tmp" + std::to_string(getpid()) + "_" + std::to_string(counter++));
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return OSErrFromErrno(errno);
    const char* data = static_cast<const char*>(bytes);
    int error = 0;
    for (size_t done = 0; error == 0 && done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) error = n < 0 ? errno : EIO;
        else done += size_t(n);
    }
    if (close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && std::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error == 0) return noErr;
    unlink(temp.c_str());
    return OSErrFromErrno(error);
}
