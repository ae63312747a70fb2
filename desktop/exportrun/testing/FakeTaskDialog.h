// A progress dialog for upload tests: remembers its lines and bar and cancels at a chosen poll.
#pragma once

#include <string>

#include "desktop/exportrun/upload/UploadContext.h"

class FakeTaskDialog : public upload::CUploadTaskDialog {
public:
    void SetLine1Text(const std::wstring& text) override { line1 = text; }
    void SetLine2Text(const std::wstring& text) override { line2 = text; }
    void SetLine3Text(const std::wstring& text) override {
        line3 = text;
        line3History += text + L"|";
    }
    void SetLine4Text(const std::wstring& text) override { line4 = text; }
    void GetLine4Text(std::wstring& text) const override { text = line4; }
    int32_t GetProgress() const override { return value; }
    void SetProgress(int32_t v) override {
        value = v;
        if (v > highest) highest = v;
    }
    void IncrementProgress(int32_t delta) override { SetProgress(value + delta); }
    void SetIndeterminate(bool on) override { indeterminate = on; }
    void ShowCancelButton(bool show) override { cancelShown = show; }
    int CheckCancel() override {
        ++polls;
        if (cancelAtPoll > 0 && polls >= cancelAtPoll) cancelled = true;
        if (!cancelAtLine3.empty() && line3 == cancelAtLine3) cancelled = true;
        return cancelled ? 901 : 0;
    }
    bool IsCancelled() const override { return cancelled; }

    std::wstring line1, line2, line3, line4, line3History;
    bool indeterminate = false;
    bool cancelShown = false;
    int32_t value = 0;
    int32_t highest = 0;
    int polls = 0;
    int cancelAtPoll = 0;  // 0: never
    std::wstring cancelAtLine3;  // cancels at a poll while line 3 shows this
    bool cancelled = false;
};
