// The system report of the technical-support dialog: what the machine tells about itself
// (SystemInfo: uname, /proc/cpuinfo, sysconf) and the queries that format each value as text
// (STGestaltUtility). A query the machine cannot answer fails, and the report leaves its line out.
#pragma once

#include <string>

#include "platform/base/MacTypes.h"

// The machine's answers; a query without an answer returns false. Tests give their own.
class SystemInfo {
public:
    virtual ~SystemInfo() = default;
    virtual bool GetOSRelease(std::string& out) const;         // the kernel release
    virtual bool GetMachine(std::string& out) const;           // the hardware name (uname)
    virtual bool GetProcessorModel(std::string& out) const;    // the first CPU's model name
    virtual bool GetProcessorCount(SInt32& out) const;         // processors online
    virtual bool GetClockSpeedMHz(SInt32& out) const;          // the first CPU's speed
    virtual bool GetInstalledRAMBytes(UInt64& out) const;      // physical memory

    // This machine.
    static const SystemInfo& Current();
};

class STGestaltUtility {
public:
    // A query that has no answer.
    static constexpr OSErr kNoAnswer = -5551;
    // What every query answers when the utility is not available.
    static constexpr OSErr kUnavailable = -5550;

    explicit STGestaltUtility(const SystemInfo& info = SystemInfo::Current());
    virtual ~STGestaltUtility() = default;

    // Each writes a C string into the buffer (at least 256 bytes): 0 with the text, or an error
    // with an empty text.
    OSErr GetOSVersion(char* outText) const;
    OSErr GetMachineType(char* outText) const;
    OSErr GetProcessor(char* outText) const;
    OSErr GetClockSpeed(char* outText) const;
    OSErr GetInstalledRAM(char* outText) const;  // megabytes
    // The number of processors; false when unknown.
    bool GetProcessorCount(SInt32& outCount) const;

    // The version number in hexadecimal digits with a dot before each of the last two:
    // 0x1049 gives "10.4.9", 0x12 gives "1.2", 0x5 gives "5".
    static void FormatDottedVersion(UInt32 version, char* outText);
    // The name of a processor code of the older machines' table; any other code is "Intel".
    static void GetProcessorName(SInt32 code, char* outText);

    void SetAvailable(bool available) { mAvailable = available; }

private:
    OSErr Answer(bool known, const std::string& text, char* outText) const;

    const SystemInfo& mInfo;
    bool mAvailable = true;
};

// Appends the report: the program's version line, then "Operating System: ", "MachineType: ",
// "Processor: " (with " x N" processors and " N MHz" when known) and "Installed RAM: N MB", each
// followed by a carriage return; lines whose query fails are left out. Ends with one NUL.
void AppendSystemInfoReport(std::string& report, const STGestaltUtility& gestalt);
