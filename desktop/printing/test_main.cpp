// The printing tests need an application for fonts and the printer (offscreen).
#include "platform/gui/GuiTestMain.h"

int main(int argc, char** argv) { return RunGuiTests(argc, argv); }
