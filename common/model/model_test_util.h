// Shared fixtures of the question-model tests: memory streams and a private temporary folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "common/core/q_path.h"
#include "common/core/q_stream.h"
#include "common/files/CFSObject.h"
#include "common/model/qf6_File.h"

namespace q6_test {

// A memory stream, optionally holding some bytes, with its bytes at hand.
struct memory_stream {
    memory_stream() { s.open_memory(std::string()); }
    explicit memory_stream(const std::string& bytes) { s.open_memory(bytes); }

    std::string bytes() {
        const uint32_t keep = s.position;
        std::string out(s.size(), '\0');
        s.read_all(out.data());
        s.position = keep;
        return out;
    }

    q_lib2::q_stream s;
};

inline CFSObject fs_object(const std::string& posix) {
    CFSObject object;
    object.SetPOSIXPath(std::wstring(posix.begin(), posix.end()));
    return object;
}

inline std::string posix_path(const q_lib2::q_path& path) {
    std::wstring wide;
    path.fs_object().GetPOSIXPath(wide);
    return std::string(wide.begin(), wide.end());
}

// Points HOME, TMPDIR and the XDG folders at a fresh folder of the test's own.
// Set up in the constructor, so that members of derived fixtures already see it.
class temp_folder_test : public ::testing::Test {
protected:
    temp_folder_test() {
        char pattern[] = "/tmp/quorvel-model-XXXXXX";
        if (mkdtemp(pattern) == nullptr) throw std::runtime_error("no temporary folder");
        root_ = pattern;
        for (const char* name : {"HOME", "TMPDIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            const std::string value = root_ + "/" + name;
            std::filesystem::create_directories(value);
            setenv(name, value.c_str(), 1);
        }
    }

    ~temp_folder_test() override {
        std::error_code ignored;
        std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(root_, ignored);
    }

    // A folder of the test's own for files it names itself.
    std::string folder() {
        const std::string path = root_ + "/files";
        std::filesystem::create_directories(path);
        return path;
    }

private:
    std::string root_;
};

// Records of every kind: three questions (their texts "Question 1" and so on), the second of
// reference 1, and instruction 1 between the second and the third.
inline void fill_every_kind(q6::qf6_File& file) {
    file.InsertReferences(0, 1);
    file.GetReference(1).SetText("{\\rtf1 Shared passage}");
    file.InsertItems(q6::qf6_File::kItemQuestion, 0, 2);
    file.InsertItems(q6::qf6_File::kItemInstruction, 0, 1);
    file.InsertItems(q6::qf6_File::kItemQuestion, 0, 1);
    file.GetInstruction(1).SetText("{\\rtf1 Answer all}");
    for (uint32_t i = 1; i <= 3; ++i)
        file.GetQuestion(i).GetChoice(0).SetText("{\\rtf1 Question " + std::to_string(i) + "}");
    file.GetQuestion(2).SetReference(1);
}

// Where each record list's table offset stands in a question file's header.
constexpr size_t kQuestionTable = 28, kReferenceTable = 36, kInstructionTable = 44;

// The file's 32-bit little-endian word at the offset.
inline size_t word_at_offset(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | uint8_t(bytes.at(at + size_t(i)));
    return size_t(value);
}

// The offset of the body frame of record `index` of the list whose table is named at `table`.
inline size_t body_frame_offset(const std::string& bytes, size_t table, size_t index) {
    const size_t record = word_at_offset(bytes, word_at_offset(bytes, table) + 4 * (index - 1));
    return record + 8 + word_at_offset(bytes, record + 4);  // after the head's frame
}

// Gives the record's body a first text longer than its frame, so that the body cannot be read:
// any kind of record, its head and every table left whole.
inline void damage_record_body(const std::string& path, size_t table, size_t index) {
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // A question's body starts with its choice count, two bytes.
    const size_t text = body_frame_offset(bytes, table, index) + 8 + (table == kQuestionTable ? 2 : 0);
    for (int i = 0; i < 4; ++i) bytes.at(text + size_t(i)) = char(0x7ffffff0u >> (8 * i));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace q6_test
