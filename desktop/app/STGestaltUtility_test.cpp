/*
 * Tests STGestaltUtility against a FakeMachine whose answers the test sets one by one, so each
 * report line can be checked with or without its value. Report builds a fresh utility for each
 * call, sets its availability and returns the whole report text. The tests cover the version and
 * processor tables, the full and partial reports, the unavailable utility and the real machine's
 * kernel, hardware and memory answers.
 */
#include "desktop/app/STGestaltUtility.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// A machine that answers what the test gives it.
struct FakeMachine : SystemInfo {
    std::optional<std::string> release, machine, model;
    std::optional<SInt32> count, mhz;
    std::optional<UInt64> ram;
    template <class T>
    static bool Give(const std::optional<T>& value, T& out) {
        if (value) out = *value;
        return value.has_value();
    }
    bool GetOSRelease(std::string& out) const override { return Give(release, out); }
    bool GetMachine(std::string& out) const override { return Give(machine, out); }
    bool GetProcessorModel(std::string& out) const override { return Give(model, out); }
    bool GetProcessorCount(SInt32& out) const override { return Give(count, out); }
    bool GetClockSpeedMHz(SInt32& out) const override { return Give(mhz, out); }
    bool GetInstalledRAMBytes(UInt64& out) const override { return Give(ram, out); }
};

// The version line comes before the first carriage return, so the tests compare only what follows
// it.
std::string Report(const SystemInfo& info, bool available = true) {
    STGestaltUtility gestalt(info);
    gestalt.SetAvailable(available);
    std::string report;
    AppendSystemInfoReport(report, gestalt);
    return report;
}

TEST(STGestaltUtility, DottedVersionsAndProcessorNames) {
    const std::pair<UInt32, const char*> versions[] = {
        {0x1049, "10.4.9"}, {0x100, "1.0.0"}, {0x12, "1.2"}, {0x5, "5"}, {0, "0"}, {0x10A0B, "10a.0.b"}};
    char text[256];
    for (const auto& [version, expected] : versions) {
        STGestaltUtility::FormatDottedVersion(version, text);
        EXPECT_STREQ(text, expected) << std::hex << version;
    }
    const std::pair<SInt32, const char*> processors[] = {
        {0, "68000"}, {0x10C, "G4"}, {0x139, "G5"}, {0x10B, "Intel"}, {-1, "Intel"}, {0x1000, "Intel"}};
    for (const auto& [code, expected] : processors) {
        STGestaltUtility::GetProcessorName(code, text);
        EXPECT_STREQ(text, expected) << code;
    }
}

TEST(STGestaltUtility, TheReportHoldsTheLinesTheMachineAnswers) {
    FakeMachine machine;
    machine.release = "6.1.0-13-amd64";
    machine.machine = "x86_64";
    machine.model = "Example CPU";
    machine.count = 4;
    machine.mhz = 2000;
    // The extra 5 bytes check that the megabyte count rounds down to 8192.
    machine.ram = UInt64(8192) * 1048576 + 5;
    std::string report = Report(machine);
    size_t firstLine = report.find('\r');
    ASSERT_NE(firstLine, std::string::npos);
    EXPECT_GT(firstLine, 0u);  // the version line
    EXPECT_EQ(report.substr(firstLine + 1),
              std::string("Operating System: 6.1.0-13-amd64\rMachineType: x86_64\r"
                          "Processor: Example CPU x 4 2000 MHz\rInstalled RAM: 8192 MB\r") +
                  '\0');

    // One processor and an unknown speed: neither part; failing queries drop their lines.
    machine.count = 1;
    machine.mhz.reset();
    machine.release.reset();
    machine.ram.reset();
    report = Report(machine);
    EXPECT_EQ(report.substr(report.find('\r') + 1), std::string("MachineType: x86_64\rProcessor: Example CPU\r") + '\0');

    // Without the processor's name the speed is not shown either.
    machine.model.reset();
    machine.mhz = 1500;
    // The speed is asked only inside the processor line, so it disappears with the model name.
    EXPECT_EQ(Report(machine).find("MHz"), std::string::npos);
}

TEST(STGestaltUtility, AnUnavailableUtilityAnswersOnlyTheVersionLine) {
    FakeMachine machine;
    machine.release = "6.1";
    char text[256] = "junk";
    STGestaltUtility gestalt(machine);
    gestalt.SetAvailable(false);
    EXPECT_EQ(gestalt.GetOSVersion(text), STGestaltUtility::kUnavailable);
    EXPECT_STREQ(text, "");
    std::string report = Report(machine, false);
    ASSERT_GE(report.size(), 2u);
    // The only carriage return ends the version line, just before the closing NUL.
    EXPECT_EQ(report.find('\r'), report.size() - 2);
    EXPECT_EQ(report.back(), '\0');
}

TEST(STGestaltUtility, ThisMachineAnswersTheKernelAndMachine) {
    char text[256];
    STGestaltUtility gestalt;
    EXPECT_EQ(gestalt.GetOSVersion(text), 0);
    EXPECT_NE(text[0], '\0');
    EXPECT_EQ(gestalt.GetMachineType(text), 0);
    // Only the kernel, hardware and memory queries are asserted, since /proc/cpuinfo keys differ
    // from machine to machine.
    EXPECT_EQ(gestalt.GetInstalledRAM(text), 0);
}

}  // namespace
