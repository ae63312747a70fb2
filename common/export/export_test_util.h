// Shared fixtures of the converter tests: a converter that records what the record loop hands
// its writers, and a progress sink that records its reports.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/core/q_update.h"
#include "common/export/HTMLConv_Base.h"
#include "common/picture/CImageExporter.h"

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

// Question RTF without a font table, so that its XHTML is only "<div>" and the text.
inline std::string bare_rtf(const std::string& text) { return "{\\rtf1\\ansi " + text + "}"; }

// A picture writer attached to a converter for as long as this object lives.
struct attached_pictures {
    explicit attached_pictures(qrv_conv::HTMLConv_Base& converter) {
        writer.Open();
        converter.images.exporter = &writer;
    }
    CImageExporter writer;
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Compares bytes with a golden file byte for byte; QUORVEL_UPDATE_GOLDENS=1 rewrites the file.
// The first differing line is shown with its line ends made visible.
inline void expect_bytes_golden(const std::string& bytes, const std::string& goldenPath) {
    const char* update = std::getenv("QUORVEL_UPDATE_GOLDENS");
    if (update != nullptr && std::string(update) == "1") {
        std::ofstream(goldenPath, std::ios::binary) << bytes;
        std::cout << "golden rewritten: " << goldenPath << "\n";
        return;
    }
    std::ifstream in(goldenPath, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "golden file missing: " << goldenPath << " (QUORVEL_UPDATE_GOLDENS=1 writes it)";
        return;
    }
    const std::string golden = read_file(goldenPath);
    if (bytes == golden) return;
    size_t at = 0;
    while (at < bytes.size() && at < golden.size() && bytes[at] == golden[at]) ++at;
    const size_t from = golden.rfind('\n', at == 0 ? 0 : at - 1);
    const size_t start = from == std::string::npos ? 0 : from + 1;
    const auto visible = [&](const std::string& text) {
        std::string shown;
        for (size_t i = start; i < text.size() && i < start + 160; ++i)
            shown += text[i] == '\r' ? std::string("\\r") : text[i] == '\n' ? std::string("\\n") : std::string(1, text[i]);
        return shown;
    };
    ADD_FAILURE() << "output differs from " << goldenPath << " at byte " << at << " (QUORVEL_UPDATE_GOLDENS=1 rewrites it)"
                  << "\n  golden: " << visible(golden) << "\n  actual: " << visible(bytes);
}

}  // namespace qrv_test
