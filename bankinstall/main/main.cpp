// bankinstall: installs the question banks of an install package (see BankInstaller.h).
#include "bankinstall/BankInstaller.h"
#include "platform/base/WholeFile.h"

int main(int argc, char* argv[]) {
    // Past a file-size limit the bank's install fails and says so, and the other banks go on.
    KeepRunningPastFileSizeLimits();
    // A merge holds every changed file of a bank open until all are placed.
    RaiseOpenFileLimit();
    return ExitStatus(RunBankInstaller(argc, argv));
}
