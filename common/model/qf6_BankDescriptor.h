// A question bank's descriptor file: the bank's identifier and description and its chapters in
// order, each matched to its question file in the bank folder by the bank identifier and the
// chapter's title.
#pragma once

#include <xercesc/dom/DOM.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/core/BoundedArray.h"
#include "common/core/CountedPtr.h"
#include "common/core/q_path.h"
#include "common/model/qf6_frame.h"
#include "common/files/CFSObject.h"

namespace q6 {

// One chapter of a bank.
struct PackageFileEntry {
    std::wstring description;
    // Platform name to the chapter's file name there.
    std::map<std::wstring, std::wstring> shortNames;
    // The chapter's file in the bank folder; empty until a read has found it.
    std::wstring fileName;
    // The name the file still has on disk while a rename is pending.
    std::wstring diskName;
    // No file of the bank with the chapter's title was found, or it could not be read: the
    // entry stays as stored (its file name is the stored one), and its file is never written
    // over or deleted.
    bool unreadable = false;
};

// A question file found in the bank folder during a read.
struct ScannedChapterFile {
    CFSObject file;
    std::wstring identifier;
    // The stored title upper-cased, as the descriptor's reader would give it back and with its
    // line breaks made blanks.
    std::wstring titleKeys[2];
};

class qf6_BankDescriptor {
public:
    static constexpr const wchar_t* kPlatform = L"MacOS";
    static const std::wstring kFileListComment;

    qf6_BankDescriptor();
    qf6_BankDescriptor(const qf6_BankDescriptor&) = delete;
    qf6_BankDescriptor& operator=(const qf6_BankDescriptor&) = delete;

    void Clear();
    void Read(const CFSObject& descriptorFile);
    void Write(const CFSObject& descriptorFile);
    // What saves killed on the way left in the bank's folder goes (as Write removes it), for a
    // save of chapters that writes no descriptor.
    void RemoveLeftoverCopies(const CFSObject& folder) const;

    void AddFile(const std::wstring& chapterDescription, const std::wstring& name);
    void InsertFile(const std::wstring& chapterDescription, const std::wstring& name, int32_t position);
    void RemoveFile(int32_t position, bool remember);
    void SetFileName(int32_t position, const std::wstring& name);
    // Whether an entry has the chapter name, compared as ChapterName gives it.
    bool FindFile(const std::wstring& chapterDescription) const;
    // Whether a file with this title and bank identifier, named by the entry of that chapter,
    // is found again as the chapter's file when the descriptor is read.
    bool IsFileOfChapter(const std::wstring& chapterDescription, const std::wstring& fileTitle,
                         const std::wstring& fileIdentifier) const;

    CFSObject file;
    std::wstring identifier;
    std::wstring description;
    BoundedArray<CountedPtr<PackageFileEntry>> entries;
    std::vector<std::unique_ptr<ScannedChapterFile>> folderScan;
    int folderScanned = 0;
    frame::xml_doc_ptr document;
    xercesc::DOMElement* root = nullptr;
    std::vector<std::wstring> removedFiles;

private:
    PackageFileEntry& Entry(int32_t position);
    // Every file name an entry holds (and the removed files): the leftover cleanup keeps them.
    std::set<std::wstring> ListedFileNames() const;
    void ClearFolderScan();
    void ScanFolder(const q_lib2::q_path& folder);
    void ResolveFile(PackageFileEntry& entry, const q_lib2::q_path& folder);
    bool TryCandidate(const q_lib2::q_path& folder, const std::wstring& name, const std::wstring& wantedTitle,
                      std::wstring& found);
    bool TakeScannedFile(const CFSObject* candidate, const std::wstring& wantedTitle, bool sameFile,
                         std::wstring& name);
};

}  // namespace q6
