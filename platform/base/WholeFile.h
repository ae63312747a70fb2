// A file's new content written whole or not at all. The bytes go into a new private file beside
// the target; every write, the flush to the disk and the close are checked (a full disk, a quota
// or a network home may refuse any of them, and a buffered write would only learn of it at its
// flush); only then does the new file take the target's name. On any failure the earlier file
// stays as it was, the new one goes, and the error is returned.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class WholeFileBatch;
struct WholeFileRule;

// What keeps a file that a writer has yet to place, or an earlier file it has moved aside under
// a private name, from being taken for what a killed writer left (RemoveWholeFileLeftover): a
// lock on the file through a descriptor of the hold's own, which the system drops with the
// process however it ends. The hold lets go when it goes.
class WholeFileHold {
public:
    WholeFileHold() = default;
    ~WholeFileHold() { Reset(); }
    WholeFileHold(WholeFileHold&& other) noexcept : mFd(other.mFd) { other.mFd = -1; }
    WholeFileHold& operator=(WholeFileHold&& other) noexcept;
    WholeFileHold(const WholeFileHold&) = delete;
    WholeFileHold& operator=(const WholeFileHold&) = delete;

    // Holds the regular file at path (not through a link) as it is now; false where it cannot
    // be opened or locked, and nothing is held.
    bool Take(const std::string& path);
    // Takes over fd, open on the file, with the lock its open description holds (taken where
    // it holds none yet).
    void Adopt(int fd);
    // Lets go.
    void Reset();
    // The descriptor that holds the file, -1 for none.
    int Fd() const { return mFd; }

private:
    int mFd = -1;
};

// A new file a batch hands over to be placed by its caller: its private name beside its target,
// the target, and the hold that keeps it until it is placed or removed.
struct WholeFileReleased {
    std::string temporary, target;
    WholeFileHold hold;
};

class WholeFileWriter {
public:
    WholeFileWriter() = default;
    // What was not committed goes.
    ~WholeFileWriter() { Cancel(); }
    WholeFileWriter(const WholeFileWriter&) = delete;
    WholeFileWriter& operator=(const WholeFileWriter&) = delete;

    // Starts the new content of path (a native path; a link there is replaced, not followed),
    // made with mode (less the umask); 0 or the errno. The new file takes the earlier file's
    // place as KeepEarlierFile says.
    int Begin(const std::string& path, mode_t mode = 0666);
    // As Begin, for a file the teacher chose to write over: see ChosenFileTarget; the earlier
    // file's mode is kept too.
    int BeginOverChosen(const std::string& path, mode_t mode = 0666);
    // 0 or the errno; after a failure every later call returns the first one.
    int Write(const void* bytes, size_t size);
    // Writes what the descriptor in reads, to its end; 0 or the errno (of the read or the write).
    int WriteFrom(int in);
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
    // writer then no longer removes, with the hold that keeps it until the caller has placed or
    // removed it; 0 or the errno (nothing is handed over). A caller that moves it into a folder
    // of temporaries (WholeFileTemporaryFolder), whose flush takes it along, says so: it is not
    // flushed here.
    int Release(std::string& finished, WholeFileHold& hold, bool intoTemporaries = false);
    // Drops the new file; the target stays.
    void Cancel();

    // The new file while it is written (-1 before Begin and after Finish, Commit or Cancel).
    int Fd() const { return mFd; }
    // The first error so far, 0 when none.
    int Error() const { return mError; }
    // The file the new one takes the place of (for BeginOverChosen, the one a link names).
    const std::string& Target() const { return mPath; }

private:
    friend class WholeFileBatch;
    int Fail(int error);
    int Place(bool replace);
    int Start(const std::string& path, mode_t mode, std::optional<mode_t> earlierMode);
    // Closes the new file (checked), its hold kept; 0 or the errno.
    int Close();

    std::string mPath, mTemporary;
    int mFd = -1;
    // Holds the new file from its close until it is placed or goes.
    WholeFileHold mHold;
    int mError = 0;
    bool mFinished = false;
    // Whether the new file's bytes have reached the disk.
    bool mFlushed = false;
    // Whether a folder of temporaries' flush takes the new file along (Release).
    bool mFlushedLater = false;
};

// Whether a name (of a folder's item) is one WholeFileWriter gives its new files: what a writer
// killed on the way leaves behind.
bool IsWholeFileTemporaryName(const std::string& name);

// Removes the item name of the folder when it is what a writer killed on the way left: a regular
// file (never through a link) named as IsWholeFileTemporaryName says, of this user (run as root,
// also of a user a writer run as root gives its new file to: the folder's owner, the earlier
// file's), that no live writer holds and that was not written for minimumAge seconds. Every
// writer holds its new file locked from the moment it makes it until it has placed or removed
// it (WholeFileHold), and so does a placing the earlier file it moves under such a name; the
// system lets the lock go with the process however it ends. Where the file system takes no
// lock, a file not written for ten minutes is what a killed writer left. What a batch or a
// folder of temporaries of this process covers is held to be placed later, and stays. true when
// it was removed.
bool RemoveWholeFileLeftover(const std::string& folder, const std::string& name, long minimumAge = 0);

// Whether a live process holds the regular file at path (not through a link): a writer's new
// file, or an earlier file a placing moved under a private name (WholeFileHold).
bool IsWholeFileHeld(const std::string& path);

// Removes, as RemoveWholeFileLeftover says, the new files that writers of path (not through a
// link) killed on the way left beside it.
void RemoveWholeFileLeftovers(const std::string& path, long minimumAge = 0);

// The whole of bytes as the new content of path; 0 or the errno.
int WriteWholeFile(const std::string& path, const void* bytes, size_t size, mode_t mode = 0666);

// Where a save over a file the teacher chose writes: a link stays a link and the file it names
// is the one replaced, its links followed as LinkedFile follows them (kRefusedLinkError for one
// the rule refuses); an earlier file is not replaced when it may not be written (EACCES) and
// its mode is given, to be kept; anything but a regular file is refused (EISDIR for a folder,
// EINVAL otherwise); a link that names nothing is not followed into a new file (ENOENT).
// 0 or the errno.
int ChosenFileTarget(const std::string& path, std::string& target, std::optional<mode_t>& earlierMode);

// What a new file (open as fd) that is to take the place of the item at path keeps of it. Of an
// earlier regular file (not through a link), in this order: its owner and group where this
// process may give them (root may; a user keeps the group where a member of it); earlierMode when
// given (after the owner, whose change clears set-id bits); its extended attributes where the
// file system holds them: ACL entries (after the mode, which rewrites their mask; without
// earlierMode the mode the file was made with holds, the entries under its mask) and other
// programs' attributes, not the program's own type and creator, which every writer of a typed
// file sets anew, nor file capabilities, which belong to the earlier content; what the new file
// may not take is left out. A file new at path (or in place of a link) is given to the folder's
// owner (GiveToFolderOwner). 0, or the errno where the disk refuses the attributes or a refused
// mode leaves the file more open than asked (SetModeAtMost).
int KeepEarlierFile(int fd, const std::string& path, std::optional<mode_t> earlierMode = std::nullopt);

// Run as root in a folder of another user's (as sudo may run the program, with the user's home),
// what the program makes there is that user's, so that the user's own runs go on using it: the
// item open as fd (a file or a folder) is given to the folder's owner. Nothing for any other
// user, in root's own folders, or where the file system keeps no owners of its own.
void GiveToFolderOwner(int fd, const std::string& folder);

// Makes the folder at path with mode (less the umask), given to its folder's owner by
// GiveToFolderOwner; 0 or the errno (EEXIST when something is there).
int MakeFolder(const std::string& path, mode_t mode);

// Sets the mode of the file open as fd. A file system that refuses mode changes (a network home
// with squashed ids, a FUSE view) is no failure where the file already grants nothing beyond
// mode, as a file made owner-only does; 0 or the errno.
int SetModeAtMost(int fd, mode_t mode);

// The extended attributes of the item at path (not through a link), names and values, each read
// within the system's bounds; empty where the file system keeps none.
std::vector<std::pair<std::string, std::string>> ReadExtendedAttributes(const std::string& path);

// A file-size limit (ulimit -f, a school's pam_limits) then fails a write that goes past it with
// EFBIG, which every writer meets as it meets a full disk, instead of ending the process with its
// signal: each program calls it first thing.
void KeepRunningPastFileSizeLimits();

// The soft limit of open files raised to the hard one: every new file a batch or a placing has
// yet to place is held open (WholeFileHold), and a bank has as many as it has chapters.
void RaiseOpenFileLimit();

// What a link that LinkedFile refuses gives: no error number of the system's, so that every
// message can say why (FileErrorCause, and OSErrFromErrno's kErrLinkRefused).
constexpr int kRefusedLinkError = 0x4C4E4B;

// The file path names through links: the end of a chain of links (each read relative to its own
// folder), which need not be there yet; path itself where it is no link. The program reads the
// links itself, so the system's guard against links planted in shared folders
// (fs.protected_symlinks) never sees them: each link of the chain is followed only where that
// rule would follow it, whatever the system's setting. In a folder that is sticky and writable
// by others, only a link owned by this user or by the folder's owner is followed; another gives
// kRefusedLinkError, and the link is named by RefusedLink. Every writer that follows a chosen
// file's link goes through here. 0 or the errno (ELOOP for a chain that does not end).
int LinkedFile(const std::string& path, std::string& target);

// The link LinkedFile last refused on this thread, for the message of its refusal.
std::string RefusedLink();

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

// When what the program writes reaches the disk, by one rule (every writer here follows it):
// - a file written under a folder of temporaries (WholeFileTemporaryFolder), which is deleted or
//   whose files move on only after a flush of the whole folder (FlushAll), is never flushed by
//   itself;
// - a file of a batch (WholeFileBatch: written under a folder it covers, on its thread, or handed
//   to it) takes its name only when the batch places it: every file's bytes reach the disk first
//   (each file's own flush, a few at once), then the files take their names, then each of their
//   folders is flushed once; but one written under a covered folder that must take a free name
//   (CommitNew) takes it at once, after its own flush, since only the disk can say whether the
//   name is free; its folder is flushed with the batch's;
// - any other file is a single save: its bytes reach the disk before it takes its name, and its
//   folder after.

// Every flush the program makes goes through FlushToDisk, so that a test can count them or make
// one fail.
enum class FlushKind { kFile, kFolder };
// fsync of a file or folder; 0 or the errno (a descriptor that takes no flush, such as a pipe's,
// counts as flushed).
int FlushToDisk(int fd, FlushKind kind);
// The names in the folder reach the disk; 0 or the errno.
int FlushFolder(const std::string& folder);
// For tests: asked before every flush; an errno it returns fails that flush, which is then not
// made. An empty hook takes it away.
void SetFlushHook(std::function<int(FlushKind kind, int fd)> hook);

// The new file temporary, written whole beside target and still open as fd, flushed, closed and
// put in place of target (over it when replace, else never over an item) as the rule says, for
// code that writes its own temporary; fd is closed and, on a failure, the temporary removed.
// 0 or the errno.
int KeepWholeFile(int fd, const std::string& temporary, const std::string& target, bool replace);

// A folder whose files are temporaries while this lives: every write is checked, nothing is
// flushed. Where its files move on into the teacher's folder, FlushAll flushes them all first.
class WholeFileTemporaryFolder {
public:
    explicit WholeFileTemporaryFolder(const std::string& folder);
    ~WholeFileTemporaryFolder();
    WholeFileTemporaryFolder(const WholeFileTemporaryFolder&) = delete;
    WholeFileTemporaryFolder& operator=(const WholeFileTemporaryFolder&) = delete;

    // Every file and folder under the folder reaches the disk, each by its own flush (a few at
    // once); 0 or the errno of the first that failed.
    int FlushAll();

private:
    unsigned long long mId = 0;
    std::string mFolder;
};

// Files kept together (an export's pictures and page, an install's files): none takes its name
// before the bytes of all of them are on the disk, and each folder is flushed once at the end.
// A failed flush leaves every target as it was. Ends what it covers, and drops what it did not
// place, when it goes.
class WholeFileBatch {
public:
    WholeFileBatch() = default;
    ~WholeFileBatch();
    WholeFileBatch(const WholeFileBatch&) = delete;
    WholeFileBatch& operator=(const WholeFileBatch&) = delete;

    // Every file that this thread writes under the folder (a native path) while the batch lives
    // joins it when its writer commits, and is placed with it.
    void Cover(const std::string& folder);
    // Takes a writer whose bytes are written: it is closed (checked) and its file joins the batch,
    // to take the writer's target's name over an earlier file when replace, else never over an
    // item. The writer is then empty. 0 or the errno, which drops the file.
    int Add(WholeFileWriter& writer, bool replace);
    // Every file of the batch reaches the disk; on a failure every file goes and no target
    // changes. 0 or the errno.
    int Flush();
    // Flushes what is not yet flushed, then the files take their names in the order they came.
    // The first failure stops it: that file and those after it go. 0 or the errno; placed, when
    // given, tells how many took their names.
    int Place(size_t* placed = nullptr);
    // A folder whose names the caller changed along with the batch, flushed with its folders.
    void Changed(const std::string& folder);
    // Each folder where files took their names, and each one changed, flushed once.
    void FlushFolders();
    // Place, then FlushFolders: 0 or the errno of Place.
    int Commit(size_t* placed = nullptr);
    // For a caller that puts the files in place itself, so that it can put every earlier file back
    // when one fails: every file reaches the disk (as Flush), then each is handed over, as its
    // private name beside its target, the target and its hold, in the order they came. The batch
    // then removes none of them. 0 or the errno of Flush (nothing is handed over).
    int Release(std::vector<WholeFileReleased>& files);
    // Drops every file not yet placed.
    void Cancel();
    // The files waiting to be placed.
    size_t Size() const { return mFiles.size(); }

private:
    friend struct WholeFileRule;
    void Hold(const std::string& temporary, const std::string& target, bool replace, bool flushed,
              WholeFileHold hold);

    struct File {
        std::string temporary, target;
        bool replace = true;
        bool flushed = false;
        WholeFileHold hold;
    };
    std::vector<File> mFiles;
    std::vector<unsigned long long> mCovers;
    std::set<std::string> mFolders;
};
