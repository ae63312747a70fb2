// Putting an install's new items in place as one step for the teacher: each new item takes its
// target's name, exchanged with the earlier item there, which waits under the new item's private
// name until all are placed; when one cannot be placed, every item placed before it is put back.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/base/WholeFile.h"

// The moves of a placing.
enum class PlacingMove {
    kIn,        // a new item takes a free name (or the unpacked bank the empty folder made for it)
    kExchange,  // a new item and the earlier one trade names
    kAside,     // where the file system cannot exchange: the earlier item steps aside first
    kBack,      // putting back
};

// For tests: asked before every move with the name it moves to; an errno it returns fails that
// move, which is then not made. An empty hook takes it away.
void SetPlacingHook(std::function<int(PlacingMove move, const std::string& target)> hook);

// One move from from to to, through the hook: over an empty folder or a file there (flags 0),
// never over an item (RENAME_NOREPLACE) or in exchange (RENAME_EXCHANGE). 0 or the errno.
int PlacingRename(PlacingMove move, const std::string& from, const std::string& to, unsigned flags);

// Why a move or a write failed: in the words the program's alerts use where they have them ("the
// disk is full"), else the system's.
std::string CauseOf(int error);

// The items of one placing, in the order they were placed.
class Placing {
public:
    Placing() = default;
    // What was placed and neither kept nor put back is put back.
    ~Placing();
    Placing(const Placing&) = delete;
    Placing& operator=(const Placing&) = delete;

    // Puts the new item (a file or a folder) at from, beside target, in place of target: the
    // earlier item there then lies at from, held (or aside, where the file system cannot exchange);
    // where there is none, the name must still be free. 0 or the errno: nothing of it moved.
    int Put(const std::string& from, const std::string& target);
    // Every item stays in place and the earlier items go.
    void Keep();
    // Every placed item put back, last first: each earlier item under its name again, or, where
    // there was none, the name free again; the new items go. Returns the targets that still hold
    // their new item (putting back failed there; the earlier item then stays beside it, hidden),
    // with the first errno of putting back in error.
    std::vector<std::string> PutBack(int& error);
    bool Empty() const { return mSteps.empty(); }
    // The targets placed so far.
    std::vector<std::string> Targets() const;
    // Whether the target had an earlier item.
    bool Replaced(const std::string& target) const;

private:
    struct Step {
        std::string from, target, aside;
        bool earlier = false;
        // An earlier file that trades names with a new one lies under the new one's private
        // name until the placing is kept or put back: held there, so that no other save or
        // install takes it for a leftover.
        WholeFileHold hold;
    };
    int PutStepBack(const Step& step);
    std::vector<Step> mSteps;
};

// Makes a private folder beside path (in its folder) as MakeFolder makes folders, with mode (less
// the umask), and gives its path in made; 0 or the errno.
int MakeInstallFolder(const std::string& path, mode_t mode, std::string& made);

// Whether a name is one of the private names an install gives the folders it makes beside its
// targets (".bankinstall-" and six letters or digits).
bool IsInstallFolderName(const std::string& name);

// Removes from the folder what a killed install left there: where whole is set, the new files
// that killed writers left (RemoveWholeFileLeftover: never a live writer's) and the earlier
// folders that new files took the places of under their names; always the private items
// (IsInstallFolderName). Those folders and private items go when they are this user's, or, run as
// root, the folder owner's, and have not changed for some minutes (one in use now is never
// taken); never through a link. Failures are ignored.
void RemoveInstallLeftovers(const std::string& folder, bool whole);
