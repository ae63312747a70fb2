// The export dialogs need an application (offscreen).
#include "platform/gui/GuiTestMain.h"

int main(int argc, char** argv) { return RunGuiTests(argc, argv); }
