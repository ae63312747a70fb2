// A file's new content written whole or not at all. The bytes go into a new private file beside
// the target; every write, the flush to the disk and the close are checked (a full disk, a quota
// or a network home may refuse any of them, and a buffered write would only learn of it at its
// flush); only then does the new file take the target's name. On any failure the earlier file
// stays as it was, the new one goes, and the error is returned.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

class WholeFileWriter {
public:
    WholeFileWriter() = default;
    // What was not committed goes.
    ~WholeFileWriter() { Cancel(); }
    WholeFileWriter(const WholeFileWriter&) = delete;
    WholeFileWriter& operator=(const WholeFileWriter&) = delete;

    // Starts the new content of path (a native path; a link there is replaced, not followed),
    // made with mode (less the umask); 0 or the errno.
    int Begin(const std::string& path, mode_t mode = 0666);
    // 0 or the errno; after a failure every later call returns the first one.
    int Write(const void* bytes, size_t size);
    // Flushes the new file to the disk, closes it and puts it in place of the target; 0 or the
    // errno (the target then is as it was).
    int Commit();
    // Drops the new file; the target stays.
    void Cancel();

    // The new file while it is written (-1 before Begin and after Commit or Cancel).
    int Fd() const { return mFd; }
    // The first error so far, 0 when none.
    int Error() const { return mError; }

private:
    int Fail(int error);

    std::string mPath, mTemporary;
    int mFd = -1;
    int mError = 0;
};

// The whole of bytes as the new content of path; 0 or the errno.
int WriteWholeFile(const std::string& path, const void* bytes, size_t size, mode_t mode = 0666);

// Writes every byte, across short writes and interruptions; 0 or the errno (EIO for a write that
// takes nothing).
int WriteAllBytes(int fd, const void* bytes, size_t size);

// Renames from to to in one step, never over an existing item; 0 or the errno (EEXIST when to
// exists). Where the file system takes no RENAME_NOREPLACE (some network shares and FUSE
// views), a hard link and an unlink keep that promise; where it takes no hard links either, the
// name is checked to be free just before a plain rename.
int RenameNoReplace(int fromFolder, const char* from, int toFolder, const char* to);
