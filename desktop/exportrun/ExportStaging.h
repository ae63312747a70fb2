// The outputs of an export saved to disk are written into a hidden folder beside the place the
// user chose and moved there only once the run has finished them all: a cancelled or failed run
// leaves what was there before, and nothing of its own.
#pragma once

#include <string>
#include <vector>

#include "common/files/CFSObject.h"

class ExportStaging {
public:
    ExportStaging() = default;
    ~ExportStaging() { Discard(); }
    ExportStaging(const ExportStaging&) = delete;
    ExportStaging& operator=(const ExportStaging&) = delete;

    // Makes the hidden folder inside destination; 0 or the file system's code.
    OSErr Begin(const CFSObject& destination);
    bool Active() const { return !mPath.empty(); }
    // Where the run writes its outputs, under the names they are to have.
    const CFSObject& Folder() const { return mFolder; }

    // Moves every item of the folder to the destination under the same name. An earlier item of
    // the same kind there is replaced (a file at once, a folder once the new one is complete);
    // an item of another kind only when it is `replaceable`, the one the user chose to replace.
    // 0, or the first failure's code with the item's name; the folder is removed either way.
    OSErr Place(const CFSObject& replaceable, std::wstring& failedName);
    // The items Place moved in.
    const std::vector<CFSObject>& Placed() const { return mPlaced; }

    // Removes the folder with everything in it.
    void Discard();

private:
    std::string mPath;         // the hidden folder, empty when there is none
    std::string mDestination;  // the folder the outputs go to
    CFSObject mFolder;
    std::vector<CFSObject> mPlaced;
};
