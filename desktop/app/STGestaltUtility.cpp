/*
 * Gathers facts about the machine for the support report and turns them into text. SystemInfo
 * reads uname, /proc/cpuinfo and sysconf. STGestaltUtility asks a SystemInfo and sends every
 * answer through Answer, which checks availability, clears the buffer and copies in at most 255
 * characters. AppendSystemInfoReport calls the queries in a fixed order and writes one line per
 * success. A failed or unavailable query only drops its line.
 */
#include "desktop/app/STGestaltUtility.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sys/utsname.h>
#include <unistd.h>

#include "desktop/app/QuorvelUtilities.h"

namespace {

constexpr size_t kTextSize = 256;

// The value of the first "key : value" line of /proc/cpuinfo with that key.
bool ReadCPUInfo(const char* key, std::string& out) {
    // If the file cannot be opened, getline fails at once and the function returns false.
    std::ifstream file("/proc/cpuinfo");
    std::string line;
    // A few thousand lines at most: one block per processor.
    for (int lines = 0; lines < 100000 && std::getline(file, line); ++lines) {
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
        if (name != key) continue;
        size_t start = line.find_first_not_of(" \t", colon + 1);
        // The value is cut to 200 characters. The first matching line decides, so an empty value
        // there returns false without looking further.
        out = start == std::string::npos ? std::string() : line.substr(start, 200);
        return !out.empty();
    }
    return false;
}

// The buffer must hold kTextSize bytes: at most 255 characters plus the terminator.
void Put(const std::string& text, char* outText) {
    size_t n = std::min(text.size(), kTextSize - 1);
    std::memcpy(outText, text.data(), n);
    outText[n] = '\0';
}

}  // namespace

bool SystemInfo::GetOSRelease(std::string& out) const {
    utsname names{};
    // Zero-initialised, so a failed call or an empty field reports no answer instead of stale
    // bytes.
    if (::uname(&names) != 0 || names.release[0] == '\0') return false;
    out = names.release;
    return true;
}

bool SystemInfo::GetMachine(std::string& out) const {
    utsname names{};
    if (::uname(&names) != 0 || names.machine[0] == '\0') return false;
    out = names.machine;
    return true;
}

bool SystemInfo::GetProcessorModel(std::string& out) const { return ReadCPUInfo("model name", out); }

bool SystemInfo::GetProcessorCount(SInt32& out) const {
    // sysconf returns -1 on failure, which the check below turns into no answer.
    long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (count < 1) return false;
    // The clamp keeps the long within SInt32.
    out = SInt32(std::min(count, 1L << 20));
    return true;
}

bool SystemInfo::GetClockSpeedMHz(SInt32& out) const {
    std::string text;
    if (!ReadCPUInfo("cpu MHz", text)) return false;
    // Digits before the decimal point, read without the locale.
    SInt64 mhz = 0;
    size_t i = 0;
    // For "2893.202" the loop stops at the dot and gives 2893. Nine digits at most keep the value
    // below 2^31.
    for (; i < text.size() && i < 9 && text[i] >= '0' && text[i] <= '9'; ++i) mhz = mhz * 10 + (text[i] - '0');
    // No leading digit, or a speed of 0, counts as no answer.
    if (i == 0 || mhz == 0) return false;
    out = SInt32(mhz);
    return true;
}

bool SystemInfo::GetInstalledRAMBytes(UInt64& out) const {
    long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || size <= 0) return false;
    // The product is taken in 64 bits, because pages times page size can exceed 32 bits.
    out = UInt64(pages) * UInt64(size);
    return true;
}

const SystemInfo& SystemInfo::Current() {
    // Built once on first use and kept for the rest of the program, so the default argument of
    // every utility points at the same object.
    static const SystemInfo machine;
    return machine;
}

STGestaltUtility::STGestaltUtility(const SystemInfo& info) : mInfo(info) {}

OSErr STGestaltUtility::Answer(bool known, const std::string& text, char* outText) const {
    // The buffer is cleared first, so every error returns an empty text.
    outText[0] = '\0';
    // Unavailability is checked before the answer, so it wins even when the machine did answer.
    if (!mAvailable) return kUnavailable;
    if (!known) return kNoAnswer;
    Put(text, outText);
    return noErr;
}

OSErr STGestaltUtility::GetOSVersion(char* outText) const {
    std::string text;
    bool known = mInfo.GetOSRelease(text);
    return Answer(known, text, outText);
}

OSErr STGestaltUtility::GetMachineType(char* outText) const {
    std::string text;
    bool known = mInfo.GetMachine(text);
    return Answer(known, text, outText);
}

OSErr STGestaltUtility::GetProcessor(char* outText) const {
    std::string text;
    bool known = mInfo.GetProcessorModel(text);
    return Answer(known, text, outText);
}

OSErr STGestaltUtility::GetClockSpeed(char* outText) const {
    SInt32 mhz = 0;
    bool known = mInfo.GetClockSpeedMHz(mhz);
    // The number is formatted even when it is unknown, but Answer discards it in that case.
    return Answer(known, std::to_string(mhz), outText);
}

OSErr STGestaltUtility::GetInstalledRAM(char* outText) const {
    UInt64 bytes = 0;
    bool known = mInfo.GetInstalledRAMBytes(bytes);
    // Whole megabytes, rounded down: 8 GiB plus 5 bytes gives 8192.
    return Answer(known, std::to_string(bytes / 1048576), outText);
}

bool STGestaltUtility::GetProcessorCount(SInt32& outCount) const {
    // An unavailable utility answers false without asking the machine.
    return mAvailable && mInfo.GetProcessorCount(outCount);
}

void STGestaltUtility::FormatDottedVersion(UInt32 version, char* outText) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", unsigned(version));
    const size_t n = std::strlen(hex);
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        // A dot goes before each of the last two digits, never before the first. Tracing 0x1049
        // gives "1049" with n = 4: dots before indices 2 and 3 make "10.4.9". For "12", index 1
        // gets a dot and gives "1.2". A single digit gets none.
        if (i > 0 && i + 2 >= n) text += '.';
        text += hex[i];
    }
    Put(text, outText);
}

void STGestaltUtility::GetProcessorName(SInt32 code, char* outText) {
    static const std::pair<SInt32, const char*> kNames[] = {
        {0, "68000"},   {1, "68010"},   {2, "68020"},   {3, "68030"},    {4, "68040"},  {0x101, "601"},
        {0x103, "603"}, {0x104, "604"}, {0x106, "603e"}, {0x107, "603ev"}, {0x108, "G3"}, {0x109, "604e"},
        {0x10A, "604ev"}, {0x10C, "G4"}, {0x110, "G4+"}, {0x139, "G5"},
    };
    const char* name = "Intel";
    // Any code not in the table keeps the default name.
    for (const auto& [known, text] : kNames)
        if (known == code) name = text;
    Put(name, outText);
}

void AppendSystemInfoReport(std::string& report, const STGestaltUtility& gestalt) {
    char value[kTextSize];
    // The query runs as an argument before the body, so value already holds its text when the line
    // is built.
    auto line = [&](const char* prefix, OSErr err, const char* suffix = "") {
        if (err == noErr) report += std::string(prefix) + value + suffix + '\r';
    };
    Str255 first;
    // Only the first part of the version text goes into the report.
    GetVersionStrings(first, nullptr);
    report.append(reinterpret_cast<const char*>(first) + 1, first[0]);
    report += '\r';
    line("Operating System: ", gestalt.GetOSVersion(value));
    line("MachineType: ", gestalt.GetMachineType(value));
    // The count and speed only extend the processor line, so without a model name neither is
    // shown. The speed reuses value after the name has already been appended.
    if (gestalt.GetProcessor(value) == noErr) {
        report += std::string("Processor: ") + value;
        SInt32 count = 0;
        if (gestalt.GetProcessorCount(count) && count > 1) report += " x " + std::to_string(count);
        if (gestalt.GetClockSpeed(value) == noErr) report += std::string(" ") + value + " MHz";
        report += '\r';
    }
    line("Installed RAM: ", gestalt.GetInstalledRAM(value), " MB");
    // The report ends with one NUL character kept inside the string.
    report += '\0';
}
