// The names of files as the disks and shares banks travel on compare them (FileNameKey): a name
// the program makes in a folder is free only where no item there is one with it, whatever the
// disk it is made on compares. A folder is read once, however many candidates are asked.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

class CFSObject;

class FileNameSet {
public:
    // Adds the names of the folder's items (a native path); false when it cannot be listed.
    // Names that are no UTF-8 text are left out: no name the program makes is one with them.
    bool AddFolder(const std::string& folderPath);
    bool AddFolder(const CFSObject& folder);
    void Add(const std::wstring& name);
    // The names added that are one with the name; empty when it is free.
    const std::vector<std::wstring>& Alike(const std::wstring& name) const;
    bool Holds(const std::wstring& name) const { return !Alike(name).empty(); }

private:
    std::unordered_map<std::wstring, std::vector<std::wstring>> mByKey;
};
