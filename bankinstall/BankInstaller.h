// One run of bankinstall: reads the package descriptor "data.inf" beside the package item,
// installs each listed bank archive below "Quorvel 6 Folder/Question Banks/" and registers the
// bank files as recent banks of the main program.
#pragma once

#include "bankinstall/InstallBankFolder.h"

// argv[1]: absolute path of an item in the install package; argv[2] (optional): a folder used
// in place of the Documents folder. 0 when every entry was installed (or kept at the teacher's
// "Skip"), -1 without argv[1], -43 without a descriptor, else the first failure before the
// entries, or, once every entry was tried, the first entry's failure; standard error tells each.
int RunBankInstaller(int argc, const char* const argv[],
                     const OverwriteQuestion& ask = AskOverwriteOnTerminal);

// The process's exit status for a result of RunBankInstaller: 0 for 0, never 0 for a failure.
int ExitStatus(int result);

// A relative path from the descriptor that stays inside its folder: no leading "/", no ".."
// or "." components, no backslashes.
bool IsPlainRelativePath(const std::wstring& path);
