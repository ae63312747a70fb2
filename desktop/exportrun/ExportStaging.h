// The outputs of an export saved to disk are written into a hidden folder beside the place the
// user chose and moved there only once the run has finished them all: a cancelled or failed run
// leaves what was there before, and nothing of its own.
//
// The hidden folder ".export-XXXXXX" holds a record of its owner (this process), the outputs
// ("out") and, while they are put in place, the list of what moves and the earlier items moved
// aside ("old"). The run holds the folder locked from just after making it until it is gone, and
// the system lets the lock go with the process however it ends. A run killed at any point leaves
// each name holding the earlier or the new item; the next export to that place takes every
// folder no live run holds, settles it by its record (putting the earlier output back unless
// every new item took its place) and removes it. The record goes last, so that a folder without
// one holds nothing a run must settle. Run as root in another user's folder, the hidden folder
// and what is made in it are that user's, as the outputs are, so that the user's own exports
// can settle it.
//
// An output file whose name holds an earlier file or a link follows the chosen-file rule: its
// new bytes are written, before anything moves, into a new file beside the file they replace,
// which takes over that file's mode (and what else the rule keeps); a file that may not be
// written is refused. Beside the place's own file that new file is the output the journal
// records; a link stays a link, and the file it names, wherever it lies, is replaced last, by
// an exchange that is undone should the run fail after it. A run killed just then leaves that
// file earlier or new, whole.
//
// What such a folder holds is read as outside input: it may have been unpacked or made by hand.
// Recovery follows no link, moves nothing but what lies in the folder and under the names it
// records in the place, takes no item a window or another copy holds, and never deletes an
// earlier item it has not put back: where its name is taken, it goes beside under a name of
// its own.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/files/CFSObject.h"

class CHeldDocuments;
class WholeFileTemporaryFolder;

// An item that is, or holds, a document open in a window or in another running copy is never
// replaced: the file system's "open for writing".
constexpr OSErr kItemOpenInWindow = -49;

class ExportStaging {
public:
    // True for an item that is, or holds, an open document.
    using InUse = std::function<bool(const CFSObject& item)>;
    // The one guard's test, through what held gathers once for every item of a run.
    static InUse HeldItems(CHeldDocuments& held);
    // The moves of Place, for tests that make one fail; kBack is each move that puts back what
    // a failed or unfinished run moved.
    enum class Move { kExchange, kAside, kIn, kBack };

    ExportStaging();
    ~ExportStaging();
    ExportStaging(const ExportStaging&) = delete;
    ExportStaging& operator=(const ExportStaging&) = delete;

    // Recovers what runs that ended unfinished left in destination (taking no item in use),
    // then makes the hidden folder there; 0 or the file system's code.
    OSErr Begin(const CFSObject& destination, const InUse& inUse = nullptr);
    bool Active() const { return !mPath.empty(); }
    // Where the run writes its outputs, under the names they are to have.
    const CFSObject& Folder() const { return mFolder; }

    // Moves every output to the destination under its name. An earlier item of the same kind
    // there is replaced (a file, or a link to one, by the chosen-file rule); an item of another
    // kind only when it is `replaceable`, the one the user chose to replace, which goes as well
    // when no output takes its name; an item under `unchosen`, the name the user chose without
    // being asked to replace anything there, never (dupFNErr). Nothing moves when an item to be
    // replaced is in use (kItemOpenInWindow), cannot be removed whole or refuses the new bytes
    // (its code). Run as root in another user's folder, what comes new there is that user's.
    // 0, or the failure's code with the item's name, everything that moved put back (see
    // LeftNew and KeptBack); the hidden folder is removed either way, unless it keeps what
    // could not go back.
    OSErr Place(const CFSObject& replaceable, const InUse& inUse, std::wstring& failedName,
                const std::wstring& unchosen = std::wstring());
    // The items Place moved in.
    const std::vector<CFSObject>& Placed() const { return mPlaced; }
    // After Place: where what is left of an earlier item that could not be removed after all
    // now lies, under a name of its own beside the outputs; empty when nothing is left.
    const std::wstring& Leftover() const { return mLeftover; }
    // Where earlier items that recovery could not put back under their names now lie: beside
    // them under names of their own, or a hidden folder left as it is.
    const std::vector<std::wstring>& Kept() const { return mKept; }
    // After a failed Place: whether it was to replace earlier items; the items in the place that
    // still hold new ones, and where earlier items lie that could not go back (as Kept). Both
    // empty when the place is as it was.
    bool ReplacedEarlier() const { return mReplacedEarlier; }
    const std::vector<std::wstring>& LeftNew() const { return mLeftNew; }
    const std::vector<std::wstring>& KeptBack() const { return mKeptBack; }

    // Removes the folder with everything in it.
    void Discard();

    // Recovers the hidden folders that runs which are no longer running left in the folder;
    // adds to kept where earlier items went that are not back under their names.
    static void Recover(const std::string& folder, const InUse& inUse, std::vector<std::wstring>& kept);
    // For tests: runs after each step that changes the disk, of Begin, Place, and the removal
    // of the run's folder (its own clean-up, not another run's), with the stage it is in.
    enum class Stage { kBegin, kPlace, kCleanUp };
    static void SetStepHook(std::function<void(Stage stage)> hook);
    // For tests: asked before each move of Place; an error number it gives fails that move.
    static void SetMoveHook(std::function<int(Move move, const std::string& name)> hook);

private:
    // Leaves the folder as it is, no longer this run's: a later export settles it.
    void Abandon();

    std::string mPath;         // the hidden folder, empty when there is none
    int mHold = -1;            // the folder, open and locked while the run lives
    // What the run writes there is flushed once, before anything moves into place.
    std::unique_ptr<WholeFileTemporaryFolder> mTemporaries;
    std::string mDestination;  // the folder the outputs go to
    CFSObject mFolder;
    std::vector<CFSObject> mPlaced;
    std::wstring mLeftover;
    std::vector<std::wstring> mKept;
    bool mReplacedEarlier = false;
    std::vector<std::wstring> mLeftNew, mKeptBack;
};
