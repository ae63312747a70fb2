// Tests only: what several upload tests share.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "desktop/exportrun/bridge/BridgeStatus.h"
#include "desktop/exportrun/bridge/JavaAppLauncher.h"
#include "desktop/exportrun/upload/AnswerParse.h"
#include "desktop/exportrun/upload/WCTCE4Service.h"

namespace upload_test {

// A caller that counts the asks and answers Cancel at one of them (0: never).
struct CountingCaller {
    int asks = 0;
    int cancelAt = 0;
    static int Ask(void* context, float) {
        auto* caller = static_cast<CountingCaller*>(context);
        return ++caller->asks == caller->cancelAt ? 1 : 0;
    }
    bridge::BridgeProgress Record() { return {&Ask, this}; }
};

// While it lives, the clock of the answer readers' polls moves 0.1 s at each reading, so that
// every look at the caller asks it: the asks count the looks, whatever the machine's speed.
struct AskAtEveryLook {
    AskAtEveryLook() {
        upload::CallerPoll::SetClockForTests([] {
            static std::chrono::steady_clock::time_point now;
            return now += std::chrono::milliseconds(100);
        });
    }
    ~AskAtEveryLook() { upload::CallerPoll::SetClockForTests(nullptr); }
    AskAtEveryLook(const AskAtEveryLook&) = delete;
    AskAtEveryLook& operator=(const AskAtEveryLook&) = delete;
};

// The CE4 bridge's upload of file to the server at url as the zip of a course, in a session of
// "teacher": the code the program makes of its fault (1 when it went through) and the fault's
// message.
inline int UploadZip(const std::string& url, const std::string& file, std::string& message) {
    std::optional<bridge::BridgeValue> result, fault;
    const int status = bridge::JavaAppLauncher::CallMain(
        "net_quarnhaven_wctce4", {url, "2", "0", "teacher", "secret", "0", "Bio/quorvel_last_upload.zip", file, "1"}, {},
        &result, &fault);
    message.clear();
    return status == bridge::kBridgeFault ? WCTCE4Service::DecodeFault(fault ? &*fault : nullptr, message) : status;
}

}  // namespace upload_test
