// What the printing tests and benchmarks share: a print host without dialogs (its task dialog
// cancels at a chosen row of a chosen run, its messages are kept, its date is fixed, its style
// the project's serif font) and a runner of the PDF tools.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "desktop/printing/CPrintHost.h"
#include "platform/gui/UTextConvert.h"

namespace printing_test {

class TestHost : public CPrintHost {
public:
    class Task : public CPrintTask {
    public:
        Task(TestHost& host, int run) : mHost(host), mRun(run) {}
        void SetLine3Text(const std::string& text) override { mHost.line3.push_back(text); }
        void SetLine4Text(const std::string& text) override
        {
            mHost.line4.push_back(text);
            ++mRows;
        }
        void SetProgressMax(SInt32) override {}
        void IncrementProgress(SInt32) override {}
        SInt32 CheckCancel() override
        {
            const bool run = mHost.cancelRun < 0 || mHost.cancelRun == mRun;
            return run && mRows == mHost.cancelAtRow ? kCancelHit : 0;
        }

    private:
        TestHost& mHost;
        int mRun;
        int mRows = 0;
    };

    std::unique_ptr<CPrintTask> MakeTask(const std::string& line1, const std::wstring&, SInt32) override
    {
        line1s.push_back(line1);
        return std::make_unique<Task>(*this, ++runs);
    }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    StyleState GetDefaultTextStyle() override
    {
        StyleState style;
        UTextConvert::ToPascal("Liberation Serif", style.fontName);
        style.size = 12;
        return style;
    }
    std::string GetTodayDate() override { return "14 December 2026"; }

    int runs = 0;
    int cancelRun = -1;    // any run when negative
    int cancelAtRow = -1;  // never when negative
    std::vector<std::string> line1s, line3, line4, messages;
};

// The standard output of a command (the PDF tools).
inline std::string RunCommand(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

}  // namespace printing_test
