/*
 * Puts a QIODevice face on a WholeFileWriter. Begin opens both, each write goes straight to the
 * writer, and seek and size work on the writer's descriptor. Commit or Cancel closes the device
 * and then finishes the file or drops it.
 */
#include "platform/gui/UWholeFileDevice.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

UWholeFileDevice::~UWholeFileDevice() { Cancel(); }

int UWholeFileDevice::Begin(const std::string& path, mode_t mode) {
    // Anything still open from an earlier Begin is dropped first.
    Cancel();
    if (const int error = mFile.BeginOverChosen(path, mode)) return error;
    // Unbuffered: each write of the writer reaches the file system at once and is checked there.
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    return 0;
}

int UWholeFileDevice::Commit() {
    if (isOpen()) QIODevice::close();
    const int error = mFile.Commit();
    mFile.Cancel();
    return error;
}

void UWholeFileDevice::Cancel() {
    if (isOpen()) QIODevice::close();
    mFile.Cancel();
}

bool UWholeFileDevice::seek(qint64 position) {
    // The descriptor moves first. QIODevice's own position follows only when lseek succeeds.
    if (mFile.Fd() < 0 || ::lseek(mFile.Fd(), off_t(position), SEEK_SET) < 0) return false;
    return QIODevice::seek(position);
}

qint64 UWholeFileDevice::size() const {
    struct stat info{};
    // The size of what is on disk so far. It is 0 when no file is open or fstat fails.
    return mFile.Fd() >= 0 && ::fstat(mFile.Fd(), &info) == 0 ? qint64(info.st_size) : 0;
}

// The device is write-only, so every read fails.
qint64 UWholeFileDevice::readData(char*, qint64) { return -1; }

qint64 UWholeFileDevice::writeData(const char* data, qint64 size) {
    if (size < 0 || mFile.Write(data, size_t(size)) != 0) {
        // The writer's errno becomes the device's error string, and -1 makes the Qt writer's write
        // fail.
        setErrorString(QString::fromUtf8(strerrordesc_np(mFile.Error())));
        return -1;
    }
    return size;
}
