// Readers of the two question text formats, for the tests: written from the formats' record
// layout, so that what the writers produce is read back by code that does not share their logic.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qrv_test {

// Every record ends in CR LF, the only CR the formats write; inside a record lines end in LF.
// False when bytes follow the last CR LF.
inline bool split_records(const std::string& bytes, std::vector<std::string>& records) {
    records.clear();
    size_t start = 0;
    for (size_t end = bytes.find("\r\n"); end != std::string::npos; end = bytes.find("\r\n", start)) {
        records.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    return start == bytes.size();
}

inline std::vector<std::string> split_lines(const std::string& record) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = record.find('\n'); end != std::string::npos; end = record.find('\n', start)) {
        lines.push_back(record.substr(start, end - start));
        start = end + 1;
    }
    lines.push_back(record.substr(start));
    return lines;
}

// One PageOut record: the kind tag, the text lines, the answer list, the correct answer and the
// feedback entries, as tagged by their backslash lines.
struct pageout_record {
    std::string kind;
    std::string text;
    std::vector<std::pair<std::string, std::string>> choices;  // letter, text
    std::string answer;
    bool feedback = false;
    std::vector<std::pair<std::string, std::string>> entries;  // "FA", "FT" ..., text
    bool ends_in_blank_line = false;  // LF LF before the CR LF
};

inline bool is_feedback_entry(const std::string& line) {
    const size_t colon = line.find(": ");
    if (colon < 2 || colon == std::string::npos || line[0] != 'F') return false;
    for (size_t i = 1; i < colon; ++i)
        if (line[i] < 'A' || line[i] > 'Z') return false;
    return true;
}

// Reads every record; a record that breaks the layout fails the test.
inline std::vector<pageout_record> read_pageout(const std::string& bytes) {
    std::vector<std::string> records;
    EXPECT_TRUE(split_records(bytes, records)) << "bytes after the last record";
    std::vector<pageout_record> out;
    for (const std::string& bytesOfRecord : records) {
        pageout_record r;
        // A record is closed by one LF of its own after its last line.
        EXPECT_TRUE(bytesOfRecord.ends_with("\n")) << bytesOfRecord;
        r.ends_in_blank_line = bytesOfRecord.ends_with("\n\n");
        std::vector<std::string> lines = split_lines(bytesOfRecord.substr(0, bytesOfRecord.size() - 1));
        if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
        size_t i = 0;
        r.kind = lines[i++];
        enum { text, list, answer, feedback } part = text;
        for (; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            if (line == "\\ANSWERLIST") {
                EXPECT_EQ(part, text) << bytesOfRecord;
                part = list;
            } else if (line == "\\CORRECTANSWER") {
                EXPECT_NE(part, answer) << bytesOfRecord;
                part = answer;
            } else if (line == "\\FEEDBACK") {
                EXPECT_EQ(part, answer) << bytesOfRecord;
                part = feedback;
                r.feedback = true;
            } else if (part == text) {
                r.text += (r.text.empty() ? "" : "\n") + line;
            } else if (part == list) {
                const size_t colon = line.find(": ");
                if (colon == std::string::npos)
                    r.choices.back().second += "\n" + line;
                else
                    r.choices.emplace_back(line.substr(0, colon), line.substr(colon + 2));
            } else if (part == answer) {
                r.answer += (r.answer.empty() ? "" : "\n") + line;
            } else if (is_feedback_entry(line)) {
                const size_t colon = line.find(": ");
                r.entries.emplace_back(line.substr(0, colon), line.substr(colon + 2));
            } else {
                EXPECT_FALSE(r.entries.empty()) << "feedback text before its entry: " << bytesOfRecord;
                if (!r.entries.empty()) r.entries.back().second += "\n" + line;
            }
        }
        EXPECT_NE(part, text) << "no \\CORRECTANSWER: " << bytesOfRecord;
        out.push_back(r);
    }
    return out;
}

// One WebCT 3 record: its tag lines (":TYPE:MC:1:0:C", ":ANSWER1:100:H" ...) each with the text
// lines that follow it.
struct webct_record {
    std::vector<std::pair<std::string, std::string>> lines;  // tag line, text below it
    // The first tag line starting with the prefix, "" when none; the text below it in text.
    std::string tag(const std::string& prefix, std::string* text = nullptr) const {
        for (const auto& [line, below] : lines)
            if (line.rfind(prefix, 0) == 0) {
                if (text != nullptr) *text = below;
                return line;
            }
        return std::string();
    }
    size_t count(const std::string& prefix) const {
        size_t n = 0;
        for (const auto& entry : lines) n += entry.first.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
};

// A tag line is ":" and a tag of capitals and digits and ":"; an escaped colon is "\:".
inline bool is_webct_tag(const std::string& line) {
    if (line.size() < 3 || line[0] != ':') return false;
    size_t i = 1;
    while (i < line.size() && ((line[i] >= 'A' && line[i] <= 'Z') || (line[i] >= '0' && line[i] <= '9'))) ++i;
    return i > 1 && i < line.size() && line[i] == ':';
}

inline std::vector<webct_record> read_webct(const std::string& bytes) {
    std::vector<std::string> records;
    EXPECT_TRUE(split_records(bytes, records)) << "bytes after the last record";
    std::vector<webct_record> out;
    for (const std::string& bytesOfRecord : records) {
        std::vector<std::string> lines = split_lines(bytesOfRecord);
        // Every line ends in LF, the category line included.
        EXPECT_TRUE(lines.back().empty()) << bytesOfRecord;
        lines.pop_back();
        webct_record r;
        for (const std::string& line : lines) {
            if (is_webct_tag(line)) {
                r.lines.emplace_back(line, std::string());
            } else {
                EXPECT_FALSE(r.lines.empty()) << "text before the first tag: " << bytesOfRecord;
                if (r.lines.empty()) continue;
                std::string& below = r.lines.back().second;
                below += (below.empty() ? "" : "\n") + line;
            }
        }
        EXPECT_TRUE(!r.lines.empty() && r.lines.front().first.rfind(":TYPE:", 0) == 0) << bytesOfRecord;
        EXPECT_TRUE(!r.lines.empty() && r.lines.back().first.rfind(":CAT:", 0) == 0) << bytesOfRecord;
        // The short-answer count names the answer lines that follow.
        const std::string answers = r.tag(":ANSWERS:");
        if (!answers.empty()) {
            EXPECT_EQ(std::to_string(r.count(":ANSWER") - 1), answers.substr(9)) << bytesOfRecord;
        }
        out.push_back(r);
    }
    return out;
}

}  // namespace qrv_test
