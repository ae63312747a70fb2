// A file's new content written whole or not at all. The bytes go into a new private file beside
// the target; every write, the flush to the disk and the close are checked (a full disk, a quota
// or a network home may refuse any of them, and a buffered write would only learn of it at its
// flush); only then does the new file take the target's name. On any failure the earlier file
// stays as it was, the new one goes, and the error is returned.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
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
    // As Begin, for a file the teacher chose to write over: see ChosenFileTarget.
    int BeginOverChosen(const std::string& path, mode_t mode = 0666);
    // 0 or the errno; after a failure every later call returns the first one.
    int Write(const void* bytes, size_t size);
    // Flushes the new file to the disk and closes it, for a caller that checks everything before
    // it puts anything in place; 0 or the errno. Commit does it when it has not been done.
    int Finish();
    // Flushes the new file to the disk, closes it and puts it in place of the target; 0 or the
    // errno (the target then is as it was).
    int Commit();
    // As Commit, but never over an existing item: EEXIST when the target is there.
    int CommitNew();
    // For a caller that puts the finished file in place itself, with others, so that all can go
    // back: finishes it (as Finish) and hands over its private name beside the target, which the
    // writer then no longer removes; 0 or the errno (nothing is handed over).
    int Release(std::string& finished);
    // Drops the new file; the target stays.
    void Cancel();

    // The new file while it is written (-1 before Begin and after Finish, Commit or Cancel).
    int Fd() const { return mFd; }
    // The first error so far, 0 when none.
    int Error() const { return mError; }

private:
    int Fail(int error);
    int Place(bool replace);

    std::string mPath, mTemporary;
    int mFd = -1;
    int mError = 0;
    bool mFinished = false;
};

// Whether a name (of a folder's item) is one WholeFileWriter gives its new files: what a writer
// killed on the way leaves behind.
bool IsWholeFileTemporaryName(const std::string& name);

// The whole of bytes as the new content of path; 0 or the errno.
int WriteWholeFile(const std::string& path, const void* bytes, size_t size, mode_t mode = 0666);

// Where a save over a file the teacher chose writes: a link stays a link and the file it names
// is the one replaced; an earlier file is not replaced when it may not be written (EACCES) and
// its mode is given, to be kept; anything but a regular file is refused (EISDIR for a folder,
// EINVAL otherwise); a link that names nothing is not followed into a new file (ENOENT).
// 0 or the errno.
int ChosenFileTarget(const std::string& path, std::string& target, std::optional<mode_t>& earlierMode);

// Writes every byte, across short writes and interruptions; 0 or the errno (EIO for a write that
// takes nothing).
int WriteAllBytes(int fd, const void* bytes, size_t size);
// The same at offset, the file's position untouched.
int WriteAllBytesAt(int fd, off_t offset, const void* bytes, size_t size);

// The new content of a file written by code that cannot tell whether its writes reached the
// disk (a library that buffers and forgets a failed flush) but writes to a path it is given:
// that code writes into a pipe, whose writes do not fail, and the bytes go on from the pipe
// through a WholeFileWriter on a thread of their own.
class WholeFilePipe {
public:
    WholeFilePipe() = default;
    ~WholeFilePipe() { End(false); }
    WholeFilePipe(const WholeFilePipe&) = delete;
    WholeFilePipe& operator=(const WholeFilePipe&) = delete;

    // Starts the new content of path as WholeFileWriter::BeginOverChosen does; 0 or the errno.
    int Begin(const std::string& path, mode_t mode = 0666);
    // The path the other code writes to, until End.
    const std::string& WritePath() const { return mWritePath; }
    // Once the other code has closed what it opened at WritePath (else this waits for it): the
    // file put in place when keep, else dropped; 0 or the errno of the first failure.
    int End(bool keep);

private:
    struct Reader;
    Reader* mReader = nullptr;
    std::string mWritePath;
};

// Renames from to to in one step, never over an existing item; 0 or the errno (EEXIST when to
// exists). Where the file system takes no RENAME_NOREPLACE (some network shares and FUSE
// views), a hard link and an unlink keep that promise; where it takes no hard links either, the
// name is checked to be free just before a plain rename.
int RenameNoReplace(int fromFolder, const char* from, int toFolder, const char* to);
