// bankinstall: installs the question banks of an install package (see BankInstaller.h).
#include "bankinstall/BankInstaller.h"

int main(int argc, char* argv[]) { return RunBankInstaller(argc, argv); }
