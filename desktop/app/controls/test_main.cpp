// Runs the tests inside one QApplication (offscreen).
#include "platform/gui/GuiTestMain.h"

int main(int argc, char** argv) { return RunGuiTests(argc, argv); }
