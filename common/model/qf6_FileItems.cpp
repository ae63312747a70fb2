// The item operations of a question file: items and records by number, insertion, deletion
// and moves, reindexing, numbering, scrambling, the saved order, the field indexes and the
// source stamp.
#include <algorithm>
#include <set>

#include "common/algorithm/q6_alg_numeric.h"
#include "common/core/q_exception.h"
#include "common/core/q_number.h"
#include "common/core/q_path.h"
#include "common/model/qf6_File.h"

namespace q6 {

namespace {

// Removes the loaded-body entries of one record and moves those of later records down.
void forget_loaded(std::deque<std::pair<int32_t, int32_t>>& loaded, int32_t kind, int32_t index, int32_t by) {
    for (auto it = loaded.begin(); it != loaded.end();) {
        if (it->first == kind && it->second == index) {
            it = loaded.erase(it);
            continue;
        }
        if (it->first == kind && it->second > index) it->second -= by;
        ++it;
    }
}

}  // namespace

qf6_Question* qf6_File::QuestionOf(const FileStructureEntry& entry) {
    if (entry.kind != kItemQuestion || entry.index < 1 || uint32_t(entry.index) > questions.high) return nullptr;
    return &questions[uint32_t(entry.index)];
}

qf6_Instruction* qf6_File::InstructionOf(const FileStructureEntry& entry) {
    if (entry.kind != kItemInstruction || entry.index < 1 || uint32_t(entry.index) > instructions.high)
        return nullptr;
    return &instructions[uint32_t(entry.index)];
}

uint32_t qf6_File::GetItemCount() {
    EnsureStructure();
    return itemOrder.high;
}

uint32_t qf6_File::GetQuestionCount() {
    EnsureStructure();
    return questions.high;
}

uint32_t qf6_File::GetReferenceCount() {
    EnsureStructure();
    return references.high;
}

uint32_t qf6_File::GetInstructionCount() {
    EnsureStructure();
    return instructions.high;
}

FileStructureEntry& qf6_File::GetItem(uint32_t position) {
    EnsureStructure();
    return itemOrder[position];
}

qf6_Question& qf6_File::GetQuestion(uint32_t index) {
    EnsureStructure();
    return questions[index];
}

qf6_Reference& qf6_File::GetReference(uint32_t index) {
    EnsureStructure();
    return references[index];
}

qf6_Instruction& qf6_File::GetInstruction(uint32_t index) {
    EnsureStructure();
    return instructions[index];
}

void qf6_File::AfterItemChange() {
    Reindex();
    RenumberQuestions();
    RebuildFieldIndexes();
    modified = true;
}

uint32_t qf6_File::InsertItems(int32_t kind, uint32_t position, uint32_t count) {
    EnsureStructure();
    if (position == 0 || position > itemOrder.high + 1) position = itemOrder.high + 1;
    if (count == 0) return 0;
    for (uint32_t i = 0; i < count; ++i) itemOrder.insert_at(position);
    for (uint32_t p = position; p < position + count; ++p) {
        FileStructureEntry& entry = itemOrder[p];
        if (kind == kItemQuestion) {
            questions.insert_at(questions.high + 1);
            qf6_Question& q = questions.last();
            q.orderPosition = int32_t(p);
            q.index = int32_t(questions.high);
            q.file = this;
            entry = {kind, q.index};
        } else if (kind == kItemInstruction) {
            instructions.insert_at(instructions.high + 1);
            qf6_Instruction& r = instructions.last();
            r.position = int32_t(p);
            r.index = int32_t(instructions.high);
            r.owner = this;
            entry = {kind, r.index};
        }
    }
    AfterItemChange();
    return position;
}

void qf6_File::DeleteItems(uint32_t first, uint32_t count) {
    EnsureStructure();
    if (count == 0) return;
    if (first == 0 || uint64_t(first) + count - 1 > itemOrder.high) throw q_lib2::q_x_outofbounds();
    for (uint32_t p = first + count - 1; p >= first; --p) {
        const FileStructureEntry entry = itemOrder[p];
        const bool question = QuestionOf(entry) != nullptr;
        if (question || InstructionOf(entry) != nullptr) {
            if (question)
                questions.remove_at(uint32_t(entry.index));
            else
                instructions.remove_at(uint32_t(entry.index));
            for (uint32_t i = 1; i <= itemOrder.high; ++i)
                if (itemOrder[i].kind == entry.kind && itemOrder[i].index > entry.index) --itemOrder[i].index;
            forget_loaded(loadedBodies, question ? kRecordQuestion : kRecordInstruction, entry.index, 1);
        }
        itemOrder.remove_at(p);
    }
    AfterItemChange();
}

FileStructureEntry& qf6_File::MoveItem(uint32_t newPosition, uint32_t oldPosition) {
    const uint32_t count = itemOrder.high;
    if (oldPosition < 1 || oldPosition > count) throw q_lib2::q_x_outofbounds();
    const FileStructureEntry moved = itemOrder[oldPosition];
    itemOrder.remove_at(oldPosition);
    const uint32_t at = newPosition >= 1 && newPosition <= count ? newPosition : count;
    itemOrder.insert_at(at);
    itemOrder[at] = moved;
    return itemOrder[at];
}

uint32_t qf6_File::InsertReferences(uint32_t index, uint32_t count) {
    EnsureStructure();
    if (index == 0 || index > references.high + 1) index = references.high + 1;
    if (count == 0) return 0;
    for (uint32_t i = 0; i < count; ++i) references.insert_at(index);
    for (uint32_t i = 1; i <= questions.high; ++i)
        if (questions[i].referenceIndex >= int32_t(index)) questions[i].referenceIndex += int32_t(count);
    for (auto& loaded : loadedBodies)
        if (loaded.first == kRecordReference && loaded.second >= int32_t(index)) loaded.second += int32_t(count);
    Reindex();
    RenumberQuestions();
    modified = true;
    return index;
}

void qf6_File::DeleteReferences(uint32_t first, uint32_t count) {
    EnsureStructure();
    if (count == 0) return;
    if (first == 0 || uint64_t(first) + count - 1 > references.high) throw q_lib2::q_x_outofbounds();
    const int32_t low = int32_t(first), high = int32_t(first + count - 1);
    for (int32_t r = high; r >= low; --r) {
        references.remove_at(uint32_t(r));
        forget_loaded(loadedBodies, kRecordReference, r, 0);
    }
    for (uint32_t i = 1; i <= questions.high; ++i) {
        int32_t& r = questions[i].referenceIndex;
        if (r >= low && r <= high)
            r = 0;
        else if (r > high)
            r -= int32_t(count);
    }
    for (auto& loaded : loadedBodies)
        if (loaded.first == kRecordReference && loaded.second > high) loaded.second -= int32_t(count);
    Reindex();
    RenumberQuestions();
    modified = true;
}

void qf6_File::Reindex() {
    for (uint32_t p = 1; p <= itemOrder.high; ++p) {
        if (qf6_Question* q = QuestionOf(itemOrder[p])) q->orderPosition = int32_t(p);
        if (qf6_Instruction* r = InstructionOf(itemOrder[p])) r->position = int32_t(p);
    }
    for (uint32_t i = 1; i <= questions.high; ++i) {
        questions[i].index = int32_t(i);
        questions[i].file = this;
    }
    for (uint32_t i = 1; i <= references.high; ++i) {
        references[i].index = int32_t(i);
        references[i].owner = this;
    }
    for (uint32_t i = 1; i <= instructions.high; ++i) {
        instructions[i].index = int32_t(i);
        instructions[i].owner = this;
    }
}

void qf6_File::SetNumbering(int32_t start, bool restart) {
    startNumber = start;
    restartAtInstructions = restart;
    RenumberQuestions();
}

void qf6_File::GetNumbering(int32_t& start, bool& restart) const {
    start = startNumber;
    restart = restartAtInstructions;
}

std::vector<uint32_t> qf6_File::ComputeScrambleOrder(uint32_t first, uint32_t last) {
    EnsureStructure();
    const uint32_t count = itemOrder.high;
    std::vector<uint32_t> perm(count + 1);
    for (uint32_t p = 0; p <= count; ++p) perm[p] = p;
    first = std::max(first, 1u);
    last = std::min(last, count);

    // The question now at position p, and its reference (0 for none).
    auto question = [&](uint32_t p) { return QuestionOf(itemOrder[perm[p]]); };
    auto reference_of = [&](const qf6_Question* q) { return q->referenceIndex; };
    auto separate = [&](int32_t r) {
        return r >= 1 && uint32_t(r) <= references.high && references[uint32_t(r)].separateGroup;
    };
    auto fixed = [&](int32_t r) {
        return r >= 1 && uint32_t(r) <= references.high && references[uint32_t(r)].fixedOrder;
    };
    auto has_reference = [&](uint32_t p) { return reference_of(question(p)) > 0; };
    // Brings the question at i to dest: a rotation when dest holds a question of a reference,
    // so that other groups keep their order, else a swap.
    auto bring = [&](uint32_t i, uint32_t dest) {
        if (!has_reference(dest)) {
            std::swap(perm[i], perm[dest]);
        } else if (dest > i) {
            std::rotate(perm.begin() + i, perm.begin() + i + 1, perm.begin() + dest + 1);
        } else {
            std::rotate(perm.begin() + dest, perm.begin() + i, perm.begin() + i + 1);
        }
    };

    for (uint32_t a = first; a <= last;) {
        const qf6_Question* start = question(a);
        if (start == nullptr) {
            ++a;
            continue;
        }
        const int32_t s = reference_of(start);
        uint32_t b = a;
        while (b < last) {
            const qf6_Question* next = question(b + 1);
            if (next == nullptr) break;
            const int32_t r = reference_of(next);
            if (r != s && (separate(s) || separate(r))) break;
            ++b;
        }
        if (b > a && !(separate(s) && fixed(s))) {
            for (uint32_t i = a + 1; i <= b; ++i) std::swap(perm[i], perm[a + uint32_t(rand()) % (i - a + 1)]);
            std::set<int32_t> groups;
            for (uint32_t i = a; i <= b; ++i)
                if (reference_of(question(i)) > 0) groups.insert(reference_of(question(i)));
            for (int32_t r : groups) {
                std::vector<uint32_t> members;
                for (uint32_t i = a; i <= b; ++i)
                    if (reference_of(question(i)) == r) members.push_back(i);
                const uint32_t anchor = members[size_t(q6_alg::random_int(0, int32_t(members.size()) - 1))];
                uint32_t dest = anchor - 1;
                for (uint32_t i = anchor - 1; i >= a && i < anchor; --i) {
                    if (reference_of(question(i)) != r) continue;
                    if (dest > i) bring(i, dest);
                    --dest;
                }
                dest = anchor + 1;
                for (uint32_t i = anchor + 1; i <= b; ++i) {
                    if (reference_of(question(i)) != r) continue;
                    if (dest < i) bring(i, dest);
                    ++dest;
                }
            }
        }
        a = b + 1;
    }
    return perm;
}

void qf6_File::ScrambleItemRange(uint32_t first, uint32_t last) {
    const std::vector<uint32_t> perm = ComputeScrambleOrder(first, last);
    const BoundedArray<FileStructureEntry> old = itemOrder;
    for (uint32_t p = 1; p < perm.size(); ++p) itemOrder[p] = old[perm[p]];
    Reindex();
    RenumberQuestions();
    RebuildFieldIndexes();
}

void qf6_File::ScrambleItems() { ScrambleItemRange(1, GetItemCount()); }

void qf6_File::SaveItemOrder() {
    EnsureStructure();
    savedItemOrder = itemOrder;
}

void qf6_File::RestoreItemOrder() {
    EnsureStructure();
    itemOrder = savedItemOrder;
    Reindex();
    RenumberQuestions();
    RebuildFieldIndexes();
}

qf6_FieldIndex& qf6_File::GetFieldIndex(const std::wstring& name) {
    qf6_FieldIndex& index = *fieldIndexes[name];
    if (index.owner == nullptr) index.name = name;
    index.owner = this;
    return index;
}

void qf6_File::GetFieldNames(std::vector<std::wstring>& names) const {
    names.clear();
    for (const auto& entry : fieldIndexes) names.push_back(entry.first);
}

void qf6_File::RebuildFieldIndexes() {
    EnsureStructure();
    auto empty_users = [](qf6_FieldIndex& index) {
        for (uint32_t e = 1; e <= index.Count(); ++e) index.entries[e].users.clear();
    };
    for (auto& entry : fieldIndexes) empty_users(*entry.second);
    typeIndex.owner = this;
    empty_users(typeIndex);
    for (uint32_t i = 1; i <= questions.high; ++i) {
        qf6_Question& q = questions[i];
        for (const auto& [name, values] : q.userFields) {
            if (std::all_of(values->begin(), values->end(), [](const std::wstring& v) { return v.empty(); }))
                continue;
            qf6_FieldIndex& index = GetFieldIndex(name);
            for (const std::wstring& value : *values)
                if (!value.empty()) index.AddValue(value, int32_t(i));
        }
        typeIndex.AddValue(q_lib2::int_to_string<std::wstring>(q.type), int32_t(i));
    }
}

void qf6_File::SetSource(const std::wstring& source) {
    EnsureStructure();
    fileInfo.SetIdentifier(source);
    const std::wstring name = q_lib2::q_path(fileSpec).name();
    for (uint32_t i = 1; i <= questions.high; ++i) {
        qf6_Question& q = questions[i];
        q.originId = source;
        q.originFileName = name;
        q.originNumber = q.numberLabel;
        q.changeFlags = 0;
    }
    auto stamp = [&](qf6_BasicRecord& r) {
        r.originId = source;
        r.originFileName = name;
        r.originNumber = q_lib2::int_to_string<std::wstring>(r.index);
        r.changeMask = 0;
    };
    for (uint32_t i = 1; i <= references.high; ++i) stamp(references[i]);
    for (uint32_t i = 1; i <= instructions.high; ++i) stamp(instructions[i]);
    modified = true;
}

}  // namespace q6
