// Why a write failed, in the words every alert of a failed save or export uses: the teacher
// reads one reason for one cause, whichever writer met it.
#pragma once

#include <string>

// For the system's error number (errno) of a failed write: "the disk is full", "the file is
// larger than the file-size limit allows" or "the folder or the file cannot be written", and for
// a link refused by the links rule (kRefusedLinkError) which link it is; empty for a failure
// that none of these explains.
std::wstring FileErrorCause(int error);

// The message followed by the cause as a sentence of its own ("... The disk is full."); the
// message alone where the error names no cause.
std::wstring WithFileErrorCause(const std::wstring& message, int error);

// A path as the teacher reads it in a message: UTF-8 as it is written, any other byte as "?".
std::wstring FilePathText(const std::string& path);

// The clause ended as a sentence, with the cause after a colon where the error names one
// ("The export file ... could not be written: the disk is full.").
std::wstring EndWithFileErrorCause(const std::wstring& clause, int error);
