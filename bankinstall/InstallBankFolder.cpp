#include "bankinstall/InstallBankFolder.h"

#include <stdio.h>
#include <unistd.h>

#include <vector>

#include "common/files/DocumentGuard.h"
#include "common/files/FileNameCodec.h"

const wchar_t kCompareFailedMessage[] =
    L"The installer was unable to determine if the existing version is different from the version "
    L"about to be installed. If you would like to overwrite the existing version anyway, click "
    L"\"Overwrite\". Otherwise click \"Skip\" to finish installing.";
const wchar_t kDifferentMessage[] =
    L"The existing version is different from the version about to be installed. If you would like "
    L"to overwrite the existing version, click \"Overwrite\". Otherwise click \"Skip\" to finish "
    L"installing.";

namespace {

const wchar_t kDSStore[] = L".DS_Store";
const wchar_t kMacOSX[] = L"__MACOSX";

std::string toUTF8(const std::wstring& text) {
    std::string out;
    if (WideToUTF8(text, out) != noErr) out = "?";
    return out;
}

struct CompareContext {
    const CFSObject* installed;
    bool different;
    OSErr error;
};

struct MergeContext {
    const CFSObject* installed;
};

OSErr CompareFolderItem(void* context, CFSObject& item, UInt8* stop) {
    CompareContext& compare = *static_cast<CompareContext*>(context);
    compare.different = false;
    std::wstring name;
    OSErr err = item.GetName(name);
    if (err == noErr && name == kDSStore) return noErr;
    CFSObject target;
    if (err == noErr) err = target.SetRelative(*compare.installed, name);
    if (err == noErr && target.Exists()) {
        bool itemIsFolder = IsFolderItem(item);
        if (itemIsFolder != IsFolderItem(target)) {
            compare.different = true;
        } else if (!itemIsFolder) {
            bool same = false;
            err = CompareDatesAndSizes(item, target, same);
            if (err == noErr) compare.different = !same;
        } else {
            CompareContext inner = {&target, false, noErr};
            err = item.IterateFolder(CompareFolderItem, &inner);
            if (err == noErr) err = inner.error;
            if (err == noErr) compare.different = inner.different;
        }
    }
    compare.error = err;
    if (err != noErr || compare.different) *stop = 1;
    return noErr;
}

OSErr MergeFolderItem(void* context, CFSObject& item, UInt8* stop) {
    (void)stop;
    MergeContext& merge = *static_cast<MergeContext*>(context);
    std::wstring name;
    CFSObject target;
    if (item.GetName(name) != noErr || name == kDSStore || name == kMacOSX ||
        target.SetRelative(*merge.installed, name) != noErr)
        return noErr;
    if (IsFolderItem(item)) {
        if (target.IsFile() && target.Delete() != noErr) return noErr;
        if (!target.Exists() && target.CreateFolder() != noErr) return noErr;
        MergeContext inner = {&target};
        item.IterateFolder(MergeFolderItem, &inner);
    } else {
        if (IsFolderItem(target) && target.DeleteContents(true) != noErr) return noErr;
        CFSObject copy;
        item.CopyTo(*merge.installed, name, copy, true);
    }
    return noErr;
}

OSErr CollectLitter(void* context, CFSObject& item, UInt8* stop) {
    (void)stop;
    auto& lists = *static_cast<std::pair<std::vector<CFSObject>, std::vector<CFSObject>>*>(context);
    std::wstring name;
    if (item.GetName(name) != noErr) return noErr;
    if (name == kDSStore && item.IsFile()) lists.first.push_back(item);
    else if (name == kMacOSX && IsFolderItem(item)) lists.second.push_back(item);
    return noErr;
}

}  // namespace

std::wstring OverwriteTitle(const std::wstring& bankName) {
    std::wstring title = L"The Question Bank \"^q\" is already installed.";
    return title.replace(19, 2, bankName);
}

bool AskOverwriteOnTerminal(const std::wstring& title, const std::wstring& message) {
    std::string text = toUTF8(title) + "\n" + toUTF8(message) + "\n";
    if (!isatty(STDIN_FILENO)) {
        fprintf(stderr, "bankinstall: %sThere is no terminal to ask, so the installed version is kept (Skip).\n",
                text.c_str());
        return false;
    }
    fprintf(stderr, "%s", text.c_str());
    for (;;) {
        fprintf(stderr, "Overwrite or Skip? [o/s] ");
        fflush(stderr);
        char line[256];
        if (!fgets(line, sizeof line, stdin)) {
            fprintf(stderr, "\n");
            return false;
        }
        std::string answer(line);
        while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r' || answer.back() == ' '))
            answer.pop_back();
        for (char& c : answer) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
        if (answer == "o" || answer == "overwrite") return true;
        if (answer == "s" || answer == "skip") return false;
    }
}

bool IsFolderItem(const CFSObject& item) { return item.Exists() && !item.IsFile(); }

OSErr CompareDatesAndSizes(const CFSObject& a, const CFSObject& b, bool& same) {
    FSRef refA, refB;
    FSItemInfo infoA, infoB;
    OSErr err = a.GetFSRef(refA);
    if (err == noErr) err = b.GetFSRef(refB);
    if (err == noErr) err = FSGetItemInfo(refA, infoA);
    if (err == noErr) err = FSGetItemInfo(refB, infoB);
    if (err == noErr) same = infoA.modDate == infoB.modDate && infoA.size == infoB.size;
    return err;
}

namespace {

// Whether a running copy has the installed bank open; standard error then says so, naming it.
bool IsHeldByACopy(const CFSObject& destination) {
    std::wstring path, name;
    std::string native;
    SHeldDocument held;
    if (destination.GetPOSIXPath(path) != noErr || WideToUTF8(path, native) != noErr ||
        !FindHeldDocument(native, &held))
        return false;
    destination.GetName(name);
    fprintf(stderr,
            "bankinstall: The Question Bank \"%s\" is open in another copy of Quorvel (%s), so the installed "
            "version is kept. Close it there and install again.\n",
            toUTF8(name).c_str(), CDocumentLock::Describe(held.holder).c_str());
    return true;
}

}  // namespace

OSErr InstallBankFolder(const CFSObject& source, const CFSObject& destination,
                        const OverwriteQuestion& ask) {
    // A bank that a running copy has open is not written under it, whatever the answer: asked
    // before the question, which would be in vain, and again once it is answered, when the
    // teacher may have opened the bank meanwhile.
    if (IsHeldByACopy(destination)) return kDocumentHeldErr;
    CompareContext compare = {&destination, false, noErr};
    OSErr failure = source.IterateFolder(CompareFolderItem, &compare);
    if (failure == noErr) failure = compare.error;
    if (failure != noErr || compare.different) {
        std::wstring name;
        std::wstring title = source.GetName(name) == noErr ? OverwriteTitle(name)
                                                          : OverwriteTitle(L"^q");
        if (!ask(title, failure != noErr ? kCompareFailedMessage : kDifferentMessage))
            return failure;
        if (IsHeldByACopy(destination)) return kDocumentHeldErr;
    }
    MergeContext merge = {&destination};
    return source.IterateFolder(MergeFolderItem, &merge);
}

OSErr CleanInstalledFolder(const CFSObject& folder) {
    std::pair<std::vector<CFSObject>, std::vector<CFSObject>> lists;
    folder.IterateFolder(CollectLitter, &lists);
    for (const CFSObject& file : lists.first) file.Delete();
    for (const CFSObject& sub : lists.second) sub.DeleteContents(true);
    return noErr;
}
