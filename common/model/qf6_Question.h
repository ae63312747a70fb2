// One question of a question file: the record kept in memory while the file is open, and its
// body read on demand.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/core/BoundedArray.h"
#include "common/core/CountedPtr.h"
#include "common/core/q_res.h"
#include "common/core/q_stream.h"
#include "common/model/qf6_KeyValueMap.h"
#include "common/model/qf6_QuestionBody.h"

namespace q_lib2 {
class q_errlog;
}

namespace q6 {

class qf6_File;
class qf6_Reference;

// Names of the question types, indexed by type code 0..7.
extern const char* const question_type_names[8];
// The name of a type code; the empty name for codes outside the table.
const char* QuestionTypeName(int32_t type);

class qf6_Question;

// A question's user fields: field name to its set of values, in name order. Reading is free;
// whatever may change them (operator[], erase, clear) tells the question, so that its file no
// longer counts its field indexes as current and rebuilds them on the next insert.
class qf6_UserFields {
public:
    using Values = CountedPtr<std::set<std::wstring>>;
    using Map = std::map<std::wstring, Values>;

    explicit qf6_UserFields(qf6_Question& owner) : owner_(owner) {}
    qf6_UserFields(const qf6_UserFields&) = delete;
    qf6_UserFields& operator=(const qf6_UserFields&) = delete;

    Map::const_iterator begin() const { return map_.begin(); }
    Map::const_iterator end() const { return map_.end(); }
    Map::const_iterator find(const std::wstring& name) const { return map_.find(name); }
    size_t count(const std::wstring& name) const { return map_.count(name); }
    size_t size() const { return map_.size(); }
    bool empty() const { return map_.empty(); }

    Values& operator[](const std::wstring& name);
    Map::iterator erase(Map::const_iterator at);
    void clear();

private:
    qf6_Question& owner_;
    Map map_;
};

class qf6_Question final : public qf6_KeyValueContainer, public q_lib2::q_res_resolver {
public:
    enum {
        kMultipleChoice = 1,
        kTrueFalse = 2,
        kFillInTheBlank = 3,
        kShortAnswer = 4,
        kEssay = 5,
        kMatching = 6,
        kMultipleSelection = 7
    };
    static const char* const kTrueRtf;
    static const char* const kFalseRtf;

    qf6_Question();
    qf6_Question(const qf6_Question&) = delete;
    qf6_Question& operator=(const qf6_Question&) = delete;

    void OnValueChanged(const std::wstring& key) override;

    std::string& get_data(const std::string& name) override;
    std::string& get_attribute(const std::string& name, const std::string& attribute) override;
    void set_attribute(const std::string& name, const std::string& attribute, const std::string& value,
                       bool quiet) override;
    void list_names(BoundedArray<std::string>& out) override;
    void find_by_attribute(BoundedArray<std::string>& out, const std::string& attribute, const std::string& value,
                           bool ignoreCase) override;
    void set_data(const std::string& name, const std::string& data) override;

    std::wstring& GetDescription() { return description; }
    void SetDescription(const std::wstring& text);
    std::wstring& GetTitle() { return title; }
    void SetFlag(bool value);
    void SetReference(int32_t reference);
    void SetType(int32_t newType);
    void ReleaseAlgorithmContext();

    bool HasField(const std::wstring& name) const;
    void GetFieldNames(std::vector<std::wstring>& out) const;
    // Adds the field under its stored name (StoredName), which it returns; nothing when empty.
    std::wstring AddField(const std::wstring& name);
    void GetFieldValues(const std::wstring& name, std::vector<std::wstring>& out);

    qf6_Choice& GetChoice(uint32_t i);
    void InsertChoice(uint32_t position);
    void DeleteChoice(int32_t i);
    int32_t SetChoiceCount(int32_t count);
    void SetCorrectAnswer(int32_t answer);
    static std::string GetChoiceLetter(int32_t n, bool upperCase);
    void RebuildChoices();

    void WriteToStream(q_lib2::q_stream& out);
    void Assign(q_lib2::q_stream& in, int32_t reference);
    void WriteRecord(q_lib2::q_stream& out, bool forClipboard);
    // The header frame alone: a file saved with a body that cannot be read copies that body's
    // frame as the file holds it.
    void WriteHeaderFrame(q_lib2::q_stream& out, bool forClipboard);
    void ReadRecord(q_lib2::q_stream& in, bool fromMemory);

    // Text services run when a text or the reference changes.
    void UpdateTitle();
    uint32_t UpdateTextCRC32();
    // The stored checksum, or a new one when none is stored or the reference may have changed.
    uint32_t GetTextCRC32(bool allowStored);

    // Choices that may move when choices are scrambled: entries 0..n, lock codes first.
    void GetMovableChoices(std::vector<bool>& out, bool ignoreLocks);
    // The text analysis alone: "-" and every movable choice number followed by "-".
    std::string FindMovableByText();
    // A new choice order (entries 0..n) from the movable choices; the body is not reordered.
    void ScrambleChoices(std::vector<int32_t>& out);
    // Creates the question's context when it has none; saved values may restore the choice
    // order and renew the context.
    int32_t GetAlgorithmContext(q_lib2::q_errlog* log, bool quiet, const std::string& savedValues);

    // Marks the question, and through it the file, as changed; drops the movable pool.
    void MarkChanged();
    // The user fields may have changed: the file's field indexes may no longer match them.
    void FieldsChanged();
    // The file's reference named by referenceIndex, or null.
    qf6_Reference* Reference();

    int32_t type = kMultipleChoice;
    std::wstring description;
    std::wstring title;
    int32_t referenceIndex = 0;
    bool flag = false;
    qf6_UserFields userFields{*this};
    std::wstring originId;
    std::wstring originFileName;
    std::wstring originNumber;
    int32_t changeFlags = -1;
    qf6_KeyValueMap values;
    BoundedArray<qf6_Choice> choices;  // 0..n
    qf6_QuestionBody body;
    int32_t orderPosition = 0;
    int32_t index = 0;
    std::wstring numberLabel;
    std::wstring mainNumberLabel;
    std::wstring subNumberLabel;
    bool modified = false;
    int32_t algorithmContext = 0;
    qf6_File* file = nullptr;
    std::vector<int32_t> choiceOrder;
    CountedPtr<q_lib2::q_stream> stream;
    int32_t recordOffset = 0;
    std::vector<int32_t> movablePool;
    bool printMark = false;

private:
    // Fixes the choices that choice j names by letter around the word ("A AND B", "(A) OR (C)",
    // "A, B, AND C" fixes all).
    static void PinLetterPair(const std::string& text, int32_t j, int32_t n, const std::string& word,
                              std::vector<bool>& movable);
    void RestoreChoiceOrder(const std::string& savedValues);
    void ConvertType(int32_t from, int32_t to);
    // The own resources answer when they hold the name or there is no reference.
    bool OwnResourcesAnswer(const std::string& name);
};

}  // namespace q6
