// The styled-text tests need an application for the text engine's fonts and the views' widgets
// (offscreen).
#include "platform/gui/GuiTestMain.h"

int main(int argc, char** argv) { return RunGuiTests(argc, argv); }
