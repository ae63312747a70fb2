// Shared fixtures of the converter tests: a converter that records what the record loop hands
// its writers, and a progress sink that records its reports.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/core/q_update.h"
#include "common/export/HTMLConv_Base.h"

namespace qrv_test {

// Writes one line per record it is handed and remembers the calls.
class recording_conv : public qrv_conv::HTMLConv_Base {
public:
    using HTMLConv_Base::DoConvert;
    using HTMLConv_Base::ConvertXhtml;
    using HTMLConv_Base::PrepareXhtmlWriter;
    using HTMLConv_Base::SetDefaultOptions;

    bool WriteRecord(uint32_t index, const std::string& label) override {
        calls.push_back("Q" + std::to_string(index) + (label.empty() ? "" : "+label"));
        out.write_text("question " + std::to_string(index));
        return true;
    }
    bool WriteInstruction(uint32_t index) override {
        calls.push_back("I" + std::to_string(index));
        out.write_text("instruction " + std::to_string(index));
        return true;
    }

    std::vector<std::string> calls;
};

// Keeps every report; raises a cancel request when the report numbered cancel_at arrives.
class recording_progress : public q_lib2::q_update2 {
public:
    void on_notify() override {
        reports.emplace_back(current, message);
        if (static_cast<int>(reports.size()) == cancel_at) cancel = true;
    }

    std::vector<std::pair<int32_t, std::string>> reports;
    int cancel_at = 0;
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace qrv_test
