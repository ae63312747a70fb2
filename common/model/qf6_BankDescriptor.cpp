#include "common/model/qf6_BankDescriptor.h"

#include <set>
#include <string>

#include "common/core/XMLChBuffer.h"
#include "common/core/XMLPlatform.h"
#include "common/core/q_exception.h"
#include "common/core/q_filenames.h"
#include "common/core/q_stream.h"
#include "common/core/q_string.h"
#include "common/core/q_xml_doc.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_Name.h"
#include "common/model/qf6_replace_file.h"
#include "platform/base/MacErrors.h"

namespace q6 {

namespace {

using q_lib2::q_xml_doc;
using xercesc::DOMElement;
using xercesc::DOMNodeList;

const std::wstring kRootName = L"QUESTIONBANK";

// A chapter's file name from the descriptor names a file directly inside the bank folder;
// anything that could lead elsewhere is not followed.
bool is_plain_name(const std::wstring& name) {
    return !name.empty() && name.find_first_of(L"/\\") == std::wstring::npos &&
           name.find(L"..") == std::wstring::npos && name.find(L'\0') == std::wstring::npos;
}

// The element's text, or a new child element of the root holding it.
void set_or_add_text(DOMElement* root, const std::wstring& name, const std::wstring& text) {
    if (DOMElement* element = q_xml_doc::find_element(root, name))
        q_xml_doc::set_text(element, text);
    else
        q_xml_doc::add_element_with_text(root, name, text);
}

}  // namespace

const std::wstring qf6_BankDescriptor::kFileListComment =
    L"\n\nDo not edit the descriptions stored here.  The Quorvel software uses\n"
    L"the descriptions to match these entries with the QF files.  If you need\n"
    L"to edit this data, you can use the Quorvel software to do so.\n\n";

qf6_BankDescriptor::qf6_BankDescriptor() { Clear(); }

void qf6_BankDescriptor::Clear() {
    entries.resize(1, 0);
    removedFiles.clear();
    root = nullptr;
    document.reset();
    file = CFSObject();
    identifier.clear();
    description.clear();
    ClearFolderScan();
}

PackageFileEntry& qf6_BankDescriptor::Entry(int32_t position) {
    if (position < 1 || uint32_t(position) > entries.high) throw q_lib2::q_x_outofbounds();
    return *entries[uint32_t(position)];
}

void qf6_BankDescriptor::AddFile(const std::wstring& chapterDescription, const std::wstring& name) {
    InsertFile(chapterDescription, name, int32_t(entries.high + 1));
}

void qf6_BankDescriptor::InsertFile(const std::wstring& chapterDescription, const std::wstring& name,
                                    int32_t position) {
    if (position < 1 || uint32_t(position) > entries.high + 1) throw q_lib2::q_x_outofbounds();
    entries.insert_at(uint32_t(position));
    PackageFileEntry& entry = *entries[uint32_t(position)];
    entry.description = StoredName(chapterDescription);
    entry.fileName = name;
}

void qf6_BankDescriptor::RemoveFile(int32_t position, bool remember) {
    PackageFileEntry& entry = Entry(position);
    if (remember && !entry.unreadable)
        removedFiles.push_back(entry.diskName.empty() ? entry.fileName : entry.diskName);
    entries.remove_at(uint32_t(position));
}

void qf6_BankDescriptor::SetFileName(int32_t position, const std::wstring& name) {
    PackageFileEntry& entry = Entry(position);
    if (entry.diskName.empty()) entry.diskName = entry.fileName;
    entry.fileName = name;
    // Only the very name is back on disk: where letter case counts, a name in other letters is
    // another file, still to be written and the old one removed.
    if (entry.diskName == entry.fileName) entry.diskName.clear();
}

namespace {

// A file's title matches the chapter name read back from the descriptor, which is trimmed and
// has lost its line breaks; titles written by older versions may still hold either, or
// characters the descriptor could only store as U+FFFD.
// Both sides are composed: a title and a chapter name that are one text once composed match.
void title_keys(const std::wstring& title, std::wstring (&keys)[2]) {
    std::wstring dropped;
    for (wchar_t c : title)
        if (c != L'\r' && c != L'\n') dropped += c;
    keys[0] = q_lib2::to_upper(q_lib2::trim(ComposedName(XMLSafeText(dropped))));
    keys[1] = q_lib2::to_upper(ComposedName(StoredName(title)));
}

std::wstring wanted_title(const std::wstring& chapterDescription) {
    return q_lib2::to_upper(q_lib2::trim(ComposedName(chapterDescription)));
}

// A file without a title (saved so from an exam window by older versions) is its chapter's
// only when the entry names it.
bool title_answers(const std::wstring (&keys)[2], const std::wstring& wanted, bool namedByEntry) {
    return keys[0] == wanted || keys[1] == wanted || (namedByEntry && keys[0].empty());
}

}  // namespace

bool qf6_BankDescriptor::IsFileOfChapter(const std::wstring& chapterDescription, const std::wstring& fileTitle,
                                         const std::wstring& fileIdentifier) const {
    std::wstring keys[2];
    title_keys(fileTitle, keys);
    return fileIdentifier == identifier && title_answers(keys, wanted_title(chapterDescription), true);
}

bool qf6_BankDescriptor::FindFile(const std::wstring& chapterDescription) const {
    // Names that would be stored alike, or are one text once composed, are one name.
    const std::wstring wanted = ChapterName(chapterDescription);
    for (uint32_t i = 1; i <= entries.high; ++i)
        if (ChapterName(entries[i]->description) == wanted) return true;
    return false;
}

void qf6_BankDescriptor::Write(const CFSObject& descriptorFile) {
    if (!document || root == nullptr) {
        document.reset(new q_xml_doc());
        root = document->create(kRootName);
        document->set_encoding(L"UTF-8");
    }
    // The line breaks between the root's elements are the writer's: those a read kept would
    // otherwise come back doubled, and the file would grow by a line with every save.
    for (xercesc::DOMNode* child = root->getFirstChild(); child != nullptr;) {
        xercesc::DOMNode* next = child->getNextSibling();
        if (child->getNodeType() == xercesc::DOMNode::TEXT_NODE &&
            q_lib2::trim(XMLChToWide(child->getNodeValue())).empty())
            root->removeChild(child)->release();
        child = next;
    }
    // The old chapter list goes first, so that a chapter's DESC is never taken for the bank's.
    DOMElement* list = q_xml_doc::find_element(root, L"FILELIST");
    if (list != nullptr)
        while (xercesc::DOMNode* child = list->getFirstChild()) list->removeChild(child);
    set_or_add_text(root, L"DESC", description);
    set_or_add_text(root, L"UID", identifier);
    if (list == nullptr) list = q_xml_doc::add_element(root, L"FILELIST");
    {
        XMLChBuffer comment(kFileListComment);
        list->appendChild(document->document->createComment(comment.Get()));
    }
    for (uint32_t i = 1; i <= entries.high; ++i) {
        PackageFileEntry& entry = *entries[i];
        DOMElement* chapter = q_xml_doc::add_element(list, L"FILE");
        // As the chapter's title is stored, and as the reader would read it back.
        q_xml_doc::add_element_with_text(chapter, L"DESC", StoredName(entry.description));
        entry.shortNames[kPlatform] = entry.fileName;
        for (const auto& [platform, name] : entry.shortNames) {
            if (name.empty()) continue;
            DOMElement* element = q_xml_doc::add_element_with_attribute(chapter, L"SHORT", L"platform", platform);
            q_xml_doc::append_text(element, name);
        }
    }

    // Written beside the old file and moved over it, so a failure leaves the old descriptor.
    const std::string text = document->to_string();
    const q_lib2::q_path temp = q_lib2::q_path::make_temp_default(L"qb");
    if (temp.is_empty()) throw q_lib2::q_io_cannotopenfile();
    int replaceError = 0;
    try {
        q_lib2::q_stream out;
        out.open(temp, q_lib2::q_stream::access_read_write, q_lib2::q_stream::open_or_create);
        out.write_text(text);
        if (const OSErr err = out.close(); err != noErr) throw q_lib2::q_io_cannotwrite(ErrnoFromOSErr(err));
        replaceError = replace_file_safely(temp, descriptorFile);
    } catch (...) {
        temp.remove();
        throw;
    }
    temp.remove();
    if (replaceError != 0) throw q_lib2::q_io_cannotopenfile(replaceError);
    file = descriptorFile;
    removedFiles.clear();
    // Only now are the renames on record: until then the old names still find the chapters.
    for (uint32_t i = 1; i <= entries.high; ++i) entries[i]->diskName.clear();
    remove_leftover_copies(q_lib2::q_path(descriptorFile).parent(), ListedFileNames(), true);
}

void qf6_BankDescriptor::RemoveLeftoverCopies(const CFSObject& folder) const {
    remove_leftover_copies(q_lib2::q_path(folder), ListedFileNames(), true);
}

void qf6_BankDescriptor::Read(const CFSObject& descriptorFile) {
    ClearFolderScan();
    file = descriptorFile;
    entries.resize(1, 0);

    std::string bytes;
    {
        q_lib2::q_stream in;
        try {
            in.open(descriptorFile, q_lib2::q_stream::access_read_write, q_lib2::q_stream::open_or_create);
        } catch (const q_lib2::q_io_exception&) {
            // A bank installed read-only is still read.
            if (!descriptorFile.Exists()) throw;
            in.open(descriptorFile, q_lib2::q_stream::access_read, q_lib2::q_stream::open_existing);
        }
        bytes.resize(in.size());
        in.read_all(bytes.data());
    }

    root = nullptr;
    document.reset(new q_xml_doc());
    try {
        root = document->load(bytes, kRootName);
    } catch (...) {
        document.reset();
        throw;
    }
    identifier = q_xml_doc::get_text(q_xml_doc::find_element(root, L"UID"));
    description = q_xml_doc::get_text(q_xml_doc::find_element(root, L"DESC"));

    DOMElement* list = q_xml_doc::find_element(root, L"FILELIST");
    if (list == nullptr) return;
    DOMNodeList* chapters = XMLElementsBelow(list, L"FILE");
    for (XMLSize_t i = 0; chapters != nullptr && i < chapters->getLength(); ++i) {
        auto* chapter = static_cast<DOMElement*>(chapters->item(i));
        const std::wstring text = q_xml_doc::get_text(q_xml_doc::find_element(chapter, L"DESC"));
        if (text.empty()) continue;
        entries.insert_at(entries.high + 1);
        PackageFileEntry& entry = *entries[entries.high];
        entry.description = text;
        DOMNodeList* shorts = XMLElementsBelow(chapter, L"SHORT");
        for (XMLSize_t s = 0; shorts != nullptr && s < shorts->getLength(); ++s) {
            auto* element = static_cast<DOMElement*>(shorts->item(s));
            entry.shortNames[q_xml_doc::get_attribute(element, L"platform", L"")] = q_xml_doc::get_text(element);
        }
    }

    const q_lib2::q_path folder = q_lib2::q_path(descriptorFile).parent();
    // A chapter whose file cannot be matched stays listed, under the name it was stored with:
    // the window reports it, and the next write keeps it in the bank.
    for (uint32_t i = 1; i <= entries.high; ++i) {
        PackageFileEntry& entry = *entries[i];
        ResolveFile(entry, folder);
        if (!entry.fileName.empty()) continue;
        entry.fileName = entry.shortNames[kPlatform];
        entry.unreadable = true;
    }
    // A file is read for one entry only: an entry that found no file of its own but names one
    // that another entry holds (a chapter listed twice) goes, or it would bring the chapter
    // back after the other entry's removal.
    std::set<std::wstring> held;
    for (uint32_t i = 1; i <= entries.high; ++i)
        if (!entries[i]->unreadable) held.insert(entries[i]->fileName);
    for (uint32_t i = 1; i <= entries.high;) {
        const PackageFileEntry& entry = *entries[i];
        if (entry.unreadable && !entry.fileName.empty() && !held.insert(entry.fileName).second) {
            entries.remove_at(i);
            continue;
        }
        ++i;
    }
    // What a killed save left beside the chapters goes when the bank is next opened.
    remove_leftover_copies(folder, ListedFileNames(), false);
}

std::set<std::wstring> qf6_BankDescriptor::ListedFileNames() const {
    std::set<std::wstring> names(removedFiles.begin(), removedFiles.end());
    for (uint32_t i = 1; i <= entries.high; ++i) {
        const PackageFileEntry& entry = *entries[i];
        names.insert(entry.fileName);
        names.insert(entry.diskName);
        for (const auto& [platform, name] : entry.shortNames) names.insert(name);
    }
    return names;
}

void qf6_BankDescriptor::ClearFolderScan() {
    folderScan.clear();
    folderScanned = 0;
}

void qf6_BankDescriptor::ScanFolder(const q_lib2::q_path& folder) {
    std::vector<std::wstring> files, folders;
    folder.list(files, folders);
    for (const std::wstring& name : files) {
        // Hidden files are never chapters: system litter, or what an interrupted save left behind.
        if (!name.empty() && name[0] == L'.') continue;
        auto scanned = std::make_unique<ScannedChapterFile>();
        scanned->file = q_lib2::q_path(folder, name).fs_object();
        std::wstring title;
        if (!qf6_File::PeekFileInfo(scanned->file, title, scanned->identifier)) continue;
        title_keys(title, scanned->titleKeys);
        folderScan.push_back(std::move(scanned));
    }
    folderScanned = 1;
}

void qf6_BankDescriptor::ResolveFile(PackageFileEntry& entry, const q_lib2::q_path& folder) {
    if (!folderScanned) ScanFolder(folder);
    entry.fileName.clear();
    const std::wstring& wanted = entry.description;
    if (TryCandidate(folder, entry.shortNames[kPlatform], wanted, entry.fileName)) return;
    for (const auto& [platform, name] : entry.shortNames)
        if (TryCandidate(folder, name, wanted, entry.fileName)) return;
    TakeScannedFile(nullptr, wanted, false, entry.fileName);
}

bool qf6_BankDescriptor::TryCandidate(const q_lib2::q_path& folder, const std::wstring& name,
                                      const std::wstring& wantedTitle, std::wstring& found) {
    if (!is_plain_name(name)) return false;
    const q_lib2::q_path candidate(folder, name);
    return !candidate.is_empty() && candidate.file_exists() &&
           TakeScannedFile(&candidate.fs_object(), wantedTitle, true, found);
}

bool qf6_BankDescriptor::TakeScannedFile(const CFSObject* candidate, const std::wstring& wantedTitle, bool sameFile,
                                         std::wstring& name) {
    const std::wstring wanted = wanted_title(wantedTitle);
    for (size_t i = folderScan.size(); i-- > 0;) {
        const ScannedChapterFile& scanned = *folderScan[i];
        if (scanned.identifier != identifier || !title_answers(scanned.titleKeys, wanted, sameFile)) continue;
        if (sameFile && (candidate == nullptr || !scanned.file.IsSameAs(*candidate))) continue;
        name = q_lib2::q_path(scanned.file).name();
        folderScan.erase(folderScan.begin() + std::ptrdiff_t(i));
        return true;
    }
    return false;
}

}  // namespace q6
