// Putting a freshly unpacked bank over an installed copy: compare the two trees, ask before
// overwriting a copy that differs, merge the new tree in; and the clean-up of Finder litter.
#pragma once

#include <functional>
#include <string>

#include "common/files/CFSObject.h"

// Asks whether to overwrite an installed bank; true for "Overwrite", false for "Skip".
typedef std::function<bool(const std::wstring& title, const std::wstring& message)> OverwriteQuestion;

// On a terminal the question is asked there; without one the answer is "Skip" (the installed
// copy is kept), and standard error says so.
bool AskOverwriteOnTerminal(const std::wstring& title, const std::wstring& message);

// The title and the two messages of the question.
std::wstring OverwriteTitle(const std::wstring& bankName);
extern const wchar_t kCompareFailedMessage[];
extern const wchar_t kDifferentMessage[];

// True for an existing folder; false when the item is missing, cannot be reached or is a file.
bool IsFolderItem(const CFSObject& item);
// Whether two files have the same modification date and size. Creation dates are not
// compared: an unpacked file is always born new here, its modification date is the archive's.
OSErr CompareDatesAndSizes(const CFSObject& a, const CFSObject& b, bool& same);

// source: the folder that holds the freshly unpacked bank; destination: the installed bank.
// A bank that another running copy of the program has open, before the question or once it is
// answered, is left as it is: kDocumentHeldErr, and standard error names the holder. 0 after a
// merge, or after "Skip" when a difference was found; the comparison's failure after "Skip" when
// it failed; otherwise the merge's. The merge writes every changed file whole beside its place
// before any takes it (a file that holds the new bytes already is left as it is, with the new
// version's date), and then places them all as one step: when one cannot take its place, every
// earlier file is put back. So a merge that fails (a full disk, a quota, a failed rename) leaves
// the installed copy as it was, and standard error says so; where putting back fails too, it names
// the files that hold the new version and those that hold the installed one. What the merge makes
// new goes to the owner of the folder it lies in (GiveToFolderOwner), and what a killed install
// left hidden in the folders it writes in goes.
OSErr InstallBankFolder(const CFSObject& source, const CFSObject& destination,
                        const OverwriteQuestion& ask = AskOverwriteOnTerminal);

// Deletes ".DS_Store" files and "__MACOSX" folders at the top of the bank folder. Always 0.
OSErr CleanInstalledFolder(const CFSObject& folder);
