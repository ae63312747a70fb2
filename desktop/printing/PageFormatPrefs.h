// The application's page format, kept once for all exams in the preferences ("kPrefsPrinting" /
// "kPrefsPrintingPageFormat", the flattened bytes). Neither call reports anything: unreadable
// data leaves the specification as it was, and the next session supplies the default.
#pragma once

class PrintSpec;

void LoadPageFormatFromPreferences(PrintSpec& spec);
void SavePageFormatToPreferences(PrintSpec& spec);
