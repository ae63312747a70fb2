/*
 * Implements a question record: header fields, choices, user fields and resources, most of them
 * kept in a body that is loaded on demand. Each setter compares, stores, sets bits in changeFlags
 * and calls MarkChanged, which marks the question and its file modified and empties movablePool.
 * Resource calls go to the body unless the body lacks the name and a reference is set, in which
 * case the reference answers. Changing type reshapes choices and answers through ConvertType, and
 * a record is a header frame followed by the body's own record.
 */
#include "common/model/qf6_Question.h"

#include <algorithm>

#include "common/algorithm/q6_alg_handles.h"
#include "common/core/q_string.h"
#include "common/model/qf6_BasicRecord.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_GradingSettings.h"
#include "common/model/qf6_Name.h"
#include "common/model/qf6_frame.h"

namespace q6 {

const char* const question_type_names[8] = {"",      "Multiple Choice", "True/False", "Fill In The Blank",
                                            "Short Answer", "Essay", "Matching", "Multiple Selection"};

// Types 0 to 7 index the table; anything outside that gives the empty name, as 0 does.
const char* QuestionTypeName(int32_t type) { return type >= 0 && type < 8 ? question_type_names[type] : ""; }

const char* const qf6_Question::kTrueRtf =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}}\\f0\\ZN\\fs24\\ZS0 True}";
const char* const qf6_Question::kFalseRtf =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}}\\f0\\ZN\\fs24\\ZS0 False}";

namespace {

const std::wstring kCrcKey = L"_CRC32";

std::wstring type_key(int32_t type) { return std::to_wstring(type); }


}  // namespace

// The value map and the body report their changes back to this question through these owner
// pointers.
qf6_Question::qf6_Question() {
    values.owner = this;
    body.owner = this;
}

// Any use of operator[], even one that only reads, marks the file's field indexes stale, because
// the returned set can be changed through the reference.
qf6_UserFields::Values& qf6_UserFields::operator[](const std::wstring& name) {
    owner_.FieldsChanged();
    return map_[name];
}

qf6_UserFields::Map::iterator qf6_UserFields::erase(Map::const_iterator at) {
    owner_.FieldsChanged();
    return map_.erase(at);
}

void qf6_UserFields::clear() {
    owner_.FieldsChanged();
    map_.clear();
}

void qf6_Question::FieldsChanged() {
    if (file) file->FieldIndexesStale();
}

void qf6_Question::MarkChanged() {
    modified = true;
    if (file) file->modified = true;
    movablePool.clear();
}

// Reference numbers are 1-based: 0 or below means none, and a number beyond the file's reference
// count gives null rather than indexing past the array. Pending structure is loaded first so that
// count is current.
qf6_Reference* qf6_Question::Reference() {
    if (!file || referenceIndex <= 0) return nullptr;
    if (file->structurePending) file->LoadStructure();
    if (static_cast<uint32_t>(referenceIndex) > file->references.count) return nullptr;
    return &file->references[static_cast<uint32_t>(referenceIndex)];
}

void qf6_Question::OnValueChanged(const std::wstring& key) {
    // A change to the checksum key is not counted as an edit, so storing the checksum never marks
    // the question modified.
    if (key == kCrcKey) return;
    // Settings given here are kept in ASCII: characters beyond it would read as the earlier
    // byte form wherever their codes happen to make UTF-8 ("3.2 Å²" as "3.2 Ų").
    if (IsGradingSettingsKey(key)) {
        std::wstring& stored = values.GetValue(key);
        // Settings in ASCII alone are their stored form already.
        if (std::any_of(stored.begin(), stored.end(), [](wchar_t c) { return static_cast<uint32_t>(c) >= 0x80; }))
            stored = SettingsStoredForm(stored);
    }
    // Bits of changeFlags used in this file: 0x01 choices, 0x02 the answer, 0x03 the type, 0x40
    // the reference, 0x100 values.
    changeFlags |= 0x100;
    MarkChanged();
}

// ---- resources ----

bool qf6_Question::OwnResourcesAnswer(const std::string& name) {
    // The body is loaded before being asked for the name. With no reference set, the body answers
    // even for names it lacks.
    body.EnsureLoaded();
    return body.resources.has_resource(name) || Reference() == nullptr;
}

std::string& qf6_Question::get_data(const std::string& name) {
    if (OwnResourcesAnswer(name)) return body.resources.get_data(name);
    return Reference()->get_data(name);
}

std::string& qf6_Question::get_attribute(const std::string& name, const std::string& attribute) {
    if (OwnResourcesAnswer(name)) return body.resources.get_attribute(name, attribute);
    return Reference()->get_attribute(name, attribute);
}

void qf6_Question::set_attribute(const std::string& name, const std::string& attribute, const std::string& value,
                                 bool quiet) {
    // An attribute of a name only the reference holds is set there, and this question is not
    // marked changed.
    if (!OwnResourcesAnswer(name)) {
        Reference()->set_attribute(name, attribute, value, quiet);
        return;
    }
    body.resources.set_attribute(name, attribute, value, quiet);
    // A quiet set changes the attribute without marking the body or the question modified.
    if (quiet) return;
    body.modified = true;
    MarkChanged();
}

void qf6_Question::list_names(BoundedArray<std::string>& out) {
    body.EnsureLoaded();
    body.resources.list_names(out);
}

void qf6_Question::find_by_attribute(BoundedArray<std::string>& out, const std::string& attribute,
                                     const std::string& value, bool ignoreCase) {
    body.EnsureLoaded();
    body.resources.find_by_attribute(out, attribute, value, ignoreCase);
}

void qf6_Question::set_data(const std::string& name, const std::string& data) {
    // Asking the reference loads its body, which must not unload this one.
    const frame::body_write<qf6_QuestionBody> writing(body);
    if (!OwnResourcesAnswer(name)) {
        qf6_Reference* reference = Reference();
        // Data goes to the reference only for a resource the reference already holds; a name
        // neither holds is added to this question's own body.
        if (reference->HasResource(name)) {
            reference->set_data(name, data);
            return;
        }
    }
    body.resources.set_data(name, data);
    body.modified = true;
    MarkChanged();
}

// ---- fields ----

void qf6_Question::SetDescription(const std::wstring& text) {
    if (text == description) return;
    description = text;
    MarkChanged();
}

void qf6_Question::SetFlag(bool value) {
    if (value == flag) return;
    flag = value;
    MarkChanged();
}

void qf6_Question::SetReference(int32_t reference) {
    if (reference == referenceIndex) return;
    referenceIndex = reference;
    changeFlags |= 0x40;
    MarkChanged();
    UpdateTextCRC32();
    if (file) file->RenumberQuestions();
}

void qf6_Question::SetType(int32_t newType) {
    // Only types 1 to 7 can be set; 0 is refused like any other value outside that range.
    if (newType < 1 || newType > 7) throw q_lib2::q_x_outofbounds();
    if (newType == type) return;
    const int32_t oldType = type;
    // Holds the body loaded while ConvertType reshapes it through several calls.
    const frame::body_write<qf6_QuestionBody> writing(body);
    ConvertType(oldType, newType);
    // Moves this question in the type index from the old type's key to the new one's; each key is
    // the type number as text.
    if (file) file->typeIndex.ReplaceValue(type_key(oldType), type_key(newType), index);
    changeFlags |= 0x03;
    MarkChanged();
    // type is stored last, so ConvertType and the choice calls it makes still see the old type;
    // for example DeleteChoice keeps adjusting the answer of a question that was multiple choice.
    type = newType;
}

void qf6_Question::ConvertType(int32_t from, int32_t to) {
    // Fill in the blank converts as short answer on both sides, so a change between those two only
    // ensures one choice.
    if (from == kFillInTheBlank) from = kShortAnswer;
    if (to == kFillInTheBlank) to = kShortAnswer;
    const auto n = [this] { return body.GetChoiceCount(); };
    const auto swap_first_with_answer = [this, &n] {
        const int32_t c = body.GetCorrectAnswer();
        // Only an answer past position 1 and in range is moved: with answer 3 of 4 choices,
        // elements 1 and 3 swap; an answer of 1 is already first.
        if (1 < c && c <= n()) body.SwapElements(1, static_cast<uint32_t>(c));
    };
    const auto at_least = [this, &n](int32_t k) {
        if (n() < k) SetChoiceCount(k);
    };
    const auto set_answer = [this](int32_t c) {
        body.EnsureLoaded();
        body.correctAnswer = static_cast<int16_t>(c);
        body.modified = true;
    };
    // Pairs with no direct rule go through multiple choice; for example true/false to essay first
    // becomes two choices with the True and False texts, then keeps only choice 1 after swapping
    // the answer there.
    const auto via_multiple_choice = [this, from, to] {
        ConvertType(from, kMultipleChoice);
        ConvertType(kMultipleChoice, to);
    };
    // True/false needs two choices afterwards, every other target at least one.
    const auto min_after_via = [](int32_t target) { return target == kTrueFalse ? 2 : 1; };

    switch (from) {
        case kMultipleChoice:
            if (to == kMultipleSelection) {
                const int32_t c = body.GetCorrectAnswer();
                // Multiple selection keeps one correct flag, on the old answer when it was in
                // range; answer 0 leaves no choice flagged.
                for (int32_t i = 1; i <= n(); ++i) body.SetCorrect(static_cast<uint32_t>(i), false);
                if (c >= 1 && c <= n()) body.SetCorrect(static_cast<uint32_t>(c), true);
            } else if (to == kTrueFalse) {
                // The answer is reset to none before the deletions, so DeleteChoice has nothing to
                // shift; two new choices follow.
                set_answer(0);
                SetChoiceCount(0);
                SetChoiceCount(2);
            } else if (to == kShortAnswer || to == kEssay) {
                swap_first_with_answer();
                // Only the old answer, now in position 1, survives; at_least covers a question
                // that had no choices.
                if (n() != 1) SetChoiceCount(1);
                at_least(1);
            } else if (to == kMatching) {
                swap_first_with_answer();
                at_least(1);
            }
            break;
        case kMultipleSelection:
            if (to == kMultipleChoice) {
                for (int32_t i = 1; i <= n(); ++i)
                    if (body.correctFlags[static_cast<uint32_t>(i)]) {
                        // The first flagged choice becomes the answer; with none flagged the
                        // answer stays as it was.
                        set_answer(i);
                        break;
                    }
            } else if (to == kShortAnswer) {
                // Flagged choices are packed to the front in order: with flags on 2 and 4 of 5,
                // element 2 swaps to 1 and 4 swaps to 2, then the count drops to the 2 kept.
                int32_t k = 0;
                for (int32_t i = 1; i <= n(); ++i)
                    if (body.correctFlags[static_cast<uint32_t>(i)] && ++k != i)
                        body.SwapElements(static_cast<uint32_t>(k), static_cast<uint32_t>(i));
                SetChoiceCount(k);
                at_least(1);
            } else if (to == kTrueFalse || to == kEssay || to == kMatching) {
                via_multiple_choice();
                at_least(min_after_via(to));
            }
            break;
        case kTrueFalse:
            if (to == kMultipleChoice) {
                // Old choices are dropped and two are made with the True and False texts; since
                // type is still true/false here, the deletions leave the answer number as it was.
                SetChoiceCount(0);
                SetChoiceCount(2);
                body.SetElementText(1, kTrueRtf);
                body.SetElementText(2, kFalseRtf);
            } else if (to == kMultipleSelection) {
                via_multiple_choice();
            } else if (to == kShortAnswer || to == kEssay || to == kMatching) {
                via_multiple_choice();
                at_least(1);
            }
            break;
        case kShortAnswer:
            if (to == kMultipleChoice) {
                swap_first_with_answer();
            } else if (to == kMultipleSelection) {
                // Every choice of a short answer counts as correct, so all are flagged.
                for (int32_t i = 1; i <= n(); ++i) body.SetCorrect(static_cast<uint32_t>(i), true);
            } else if (to == kShortAnswer) {
                at_least(1);
            } else if (to == kTrueFalse || to == kEssay || to == kMatching) {
                via_multiple_choice();
                at_least(min_after_via(to));
            }
            break;
        case kEssay:
            if (to == kMultipleChoice) {
                swap_first_with_answer();
            } else if (to == kMatching) {
                at_least(1);
            } else if (to == kMultipleSelection || to == kTrueFalse || to == kShortAnswer) {
                via_multiple_choice();
                if (to != kMultipleSelection) at_least(min_after_via(to));
            }
            break;
        case kMatching:
            if (to == kMultipleChoice) {
                const int32_t c = body.GetCorrectAnswer();
                // An answer past 1 and in range is swapped to the front; otherwise choice 1 is
                // taken as the answer.
                if (1 < c && c <= n())
                    body.SwapElements(1, static_cast<uint32_t>(c));
                else
                    set_answer(1);
            } else if (to == kEssay) {
                at_least(1);
            } else if (to == kMultipleSelection || to == kTrueFalse || to == kShortAnswer) {
                via_multiple_choice();
                if (to != kMultipleSelection) at_least(min_after_via(to));
            }
            break;
        default:
            break;  // a stored type outside the table converts nothing
    }
}

void qf6_Question::ReleaseAlgorithmContext() { algorithmContext = q6_alg::context_release(algorithmContext); }

// ---- user fields ----

bool qf6_Question::HasField(const std::wstring& name) const { return userFields.count(name) != 0; }

void qf6_Question::GetFieldNames(std::vector<std::wstring>& out) const {
    out.clear();
    for (const auto& [name, values_of] : userFields) out.push_back(name);
}

// A name whose stored form is empty adds nothing and is returned empty.
std::wstring qf6_Question::AddField(const std::wstring& typed) {
    const std::wstring name = StoredName(typed);
    // operator[] makes an empty value set and marks the field indexes stale.
    if (!name.empty()) userFields[name];
    return name;
}

void qf6_Question::GetFieldValues(const std::wstring& name, std::vector<std::wstring>& out) {
    out.clear();
    // Reading leaves the indexes current; only a missing entry is made, empty.
    const auto it = userFields.find(name);
    if (it == userFields.end()) {
        userFields[name];
        return;
    }
    for (const std::wstring& v : *it->second) out.push_back(v);
}

// ---- choices ----

qf6_Choice& qf6_Question::GetChoice(uint32_t i) {
    body.EnsureLoaded();
    return choices[i];
}

void qf6_Question::RebuildChoices() {
    // choices holds slots 0 to n, and the loop fills every one of them, slot 0 included, with its
    // number and this question. The first build sizes the array fresh; later builds keep the
    // entries already there.
    const uint32_t n = static_cast<uint32_t>(body.GetChoiceCount());
    if (choices.count == 0)
        choices.resize(0, n);
    else
        choices.resize_keep(0, n);
    for (uint32_t i = 0; i <= n; ++i) {
        choices[i].index = static_cast<int32_t>(i);
        choices[i].question = this;
    }
}

void qf6_Question::InsertChoice(uint32_t position) {
    const uint32_t n = static_cast<uint32_t>(body.GetChoiceCount());
    // Position 0 or anything past one beyond the end appends: with 3 choices, 0 or 9 both become
    // 4.
    if (position == 0 || position > n + 1) position = n + 1;
    body.InsertElement(position);
    RebuildChoices();
    // A multiple-choice answer at or after the insert moves down one so it names the same choice:
    // answer 2 with an insert at 2 becomes 3.
    if (type == kMultipleChoice && body.correctAnswer > 0 && position <= static_cast<uint32_t>(body.correctAnswer)) {
        ++body.correctAnswer;
        body.modified = true;
    }
    // Inserting into a true/false question does not set changeFlags or mark the question changed.
    if (type != kTrueFalse) {
        changeFlags |= 0x01;
        MarkChanged();
    }
}

void qf6_Question::DeleteChoice(int32_t i) {
    if (i < 1 || i > body.GetChoiceCount()) return;
    body.RemoveElement(static_cast<uint32_t>(i));
    RebuildChoices();
    if (type == kMultipleChoice) {
        // Deleting the answer leaves none (0); deleting a choice before it shifts it up one, so
        // answer 4 becomes 3 when choice 2 goes.
        if (body.correctAnswer == i) {
            body.correctAnswer = 0;
            body.modified = true;
        } else if (body.correctAnswer > i) {
            --body.correctAnswer;
            body.modified = true;
        }
    }
    changeFlags |= 0x01;
    MarkChanged();
}

int32_t qf6_Question::SetChoiceCount(int32_t count) {
    while (body.GetChoiceCount() > count) DeleteChoice(body.GetChoiceCount());
    while (body.GetChoiceCount() < count) InsertChoice(static_cast<uint32_t>(body.GetChoiceCount()) + 2);
    return count;
}

void qf6_Question::SetCorrectAnswer(int32_t answer) {
    // Only multiple choice (0 to the choice count) and true/false (0 to 2) accept an answer; for
    // other types highest stays -1, so every answer is refused.
    int32_t highest = -1;
    if (type == kMultipleChoice) highest = body.GetChoiceCount();
    if (type == kTrueFalse) highest = 2;
    if (answer < 0 || answer > highest) return;
    if (body.GetCorrectAnswer() == answer) return;
    body.correctAnswer = static_cast<int16_t>(answer);
    body.modified = true;
    changeFlags |= 0x02;
    MarkChanged();
}

// Letters repeat past 26: 1 is A, 26 is Z, 27 is AA, 28 is BB, 53 is AAA.
std::string qf6_Question::GetChoiceLetter(int32_t n, bool upperCase) {
    if (n < 1) return std::string();
    const int32_t m = n - 1;
    return std::string(static_cast<size_t>(m / 26 + 1), static_cast<char>((upperCase ? 'A' : 'a') + m % 26));
}

// ---- records ----

void qf6_Question::WriteRecord(q_lib2::q_stream& out, bool forClipboard) {
    WriteHeaderFrame(out, forClipboard);
    body.WriteRecord(out);
}

void qf6_Question::WriteHeaderFrame(q_lib2::q_stream& out, bool forClipboard) {
    // Fields with no values or only empty ones are dropped before writing; erasing through
    // userFields marks the field indexes stale.
    for (auto it = userFields.begin(); it != userFields.end();) {
        bool blank = true;
        for (const std::wstring& v : *it->second) blank = blank && v.empty();
        it = blank ? userFields.erase(it) : std::next(it);
    }
    q_lib2::q_stream h;
    h.open_memory(std::string());
    h.reserve(1024);
    // The order of fields here must match ReadRecord exactly.
    h.write_int32(type);
    h.write_wstring(description);
    h.write_wstring(title);
    h.write_int32(referenceIndex);
    h.write_int8(flag ? 1 : 0);
    h.write_int32(static_cast<int32_t>(userFields.size()));
    for (const auto& [name, set] : userFields) {
        h.write_wstring(name);
        h.write_int32(static_cast<int32_t>(set->size()));
        for (const std::wstring& v : *set) h.write_wstring(v);
    }
    h.write_wstring(originId);
    h.write_wstring(originFileName);
    h.write_wstring(originNumber);
    h.write_int32(changeFlags);
    // The second argument is true only for a modified question written outside the clipboard.
    values.Write(h, modified && !forClipboard);
    frame::write_frame(out, 1, h);
}

void qf6_Question::ReadRecord(q_lib2::q_stream& in, bool fromMemory) {
    if (!fromMemory) {
        // The file's read stream and this record's start are kept only when reading from the file,
        // not from memory.
        if (file) stream = file->readStream;
        recordOffset = static_cast<int32_t>(in.position);
    }
    q_lib2::q_stream h;
    frame::read_frame(in, h);  // the header version is not tested
    type = h.read_int32();
    // Negative stored types and references are clamped to 0, meaning none.
    if (type < 0) type = 0;
    description = h.read_wstring();
    title = h.read_wstring();
    referenceIndex = h.read_int32();
    if (referenceIndex < 0) referenceIndex = 0;
    flag = h.read_int8() != 0;
    int32_t fieldCount = h.read_int32();
    if (fieldCount < 0) fieldCount = 0;
    // The field count is checked against the bytes left at 8 bytes per field, so a damaged count
    // fails here instead of looping.
    frame::require_bytes(h, fieldCount, 8);
    userFields.clear();
    for (int32_t f = 0; f < fieldCount; ++f) {
        std::set<std::wstring>& set = *userFields[h.read_wstring()];
        const int32_t valueCount = h.read_int32();
        frame::require_bytes(h, valueCount, 4);
        for (int32_t v = 0; v < valueCount; ++v) set.insert(h.read_wstring());
    }
    originId = h.read_wstring();
    originFileName = h.read_wstring();
    originNumber = h.read_wstring();
    changeFlags = h.read_int32();
    values.Read(h);
    // The body follows the header in the same stream.
    body.Attach(in, fromMemory);
}

// Reopens out as an empty memory stream and writes a clipboard record into it.
void qf6_Question::WriteToStream(q_lib2::q_stream& out) {
    out.open_memory(std::string());
    WriteRecord(out, true);
}

// The old field values and type come out of the file's indexes before reading and the new ones go
// in afterwards, so every index matches the new record.
void qf6_Question::Assign(q_lib2::q_stream& in, int32_t reference) {
    if (file) {
        for (const auto& [name, set] : userFields)
            for (const std::wstring& v : *set) file->GetFieldIndex(name).RemoveValue(v, index);
        file->typeIndex.RemoveValue(type_key(type), index);
    }
    body.EnsureLoaded();
    ReadRecord(in, true);
    // -1 keeps the reference read from the record; any other value replaces it.
    if (reference != -1) referenceIndex = reference;
    if (file) {
        for (const auto& [name, set] : userFields)
            for (const std::wstring& v : *set) file->GetFieldIndex(name).AddValue(v, index);
        file->typeIndex.AddValue(type_key(type), index);
    }
    // A question of a file parks its new body in the file's store; one on its own keeps it.
    if (file) {
        body.Unload();
        file->RenumberQuestions();
    }
}

}  // namespace q6
