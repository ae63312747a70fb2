// The application's page format, kept once for all exams in the preferences ("kPrefsPrinting" /
// "kPrefsPrintingPageFormat", the flattened bytes). Neither call reports anything: unreadable
// data leaves the print settings as they were, and the next session supplies the default.
#pragma once

class PrintSpec;

void LoadPageFormatFromPreferences(PrintSpec& printSpec);
void SavePageFormatToPreferences(PrintSpec& printSpec);
