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
    // Entries of other kinds are left alone; entries of the same kind above index drop by `by`.
    // With by 0, as DeleteReferences passes, only the matching entries go and the caller shifts
    // the rest. Example: (k,2) and (k,5) with index 2 and by 1 leave only (k,4).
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

// Returns null instead of throwing when the entry is of another kind or its index lies outside
// 1..high, so callers can walk items that name no record; the index < 1 test runs first, so a
// negative index never reaches the unsigned cast.
qf6_Question* qf6_File::QuestionOf(const FileStructureEntry& entry) {
    if (entry.kind != kItemQuestion || entry.index < 1 || uint32_t(entry.index) > questions.high) return nullptr;
    return &questions[uint32_t(entry.index)];
}

// Same checks as QuestionOf, made against the instruction list.
qf6_Instruction* qf6_File::InstructionOf(const FileStructureEntry& entry) {
    if (entry.kind != kItemInstruction || entry.index < 1 || uint32_t(entry.index) > instructions.high)
        return nullptr;
    return &instructions[uint32_t(entry.index)];
}

// Each accessor here calls EnsureStructure before it reads a list; a count is the list's high
// bound, because every list is walked as 1..high.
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

// Positions start at 1; the tests expect q_x_outofbounds past the end and q_x_arraynotsized on an
// empty list. The result refers into itemOrder, so assigning to it changes the item itself, as one
// test does to name a record twice.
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

// The full recompute: Reindex runs first so every record holds its index and position before
// numbering and the field indexes are derived, and then the file is marked changed.
void qf6_File::AfterItemChange() {
    Reindex();
    RenumberQuestions();
    RebuildFieldIndexes();
    modified = true;
}

// Position 0 or any position past the end appends; the position used is returned, or 0 when count
// is 0, in which case nothing changes. Example: with 6 items, position 99 and count 2 put the new
// items at 7 and 8 and return 7.
uint32_t qf6_File::InsertItems(int32_t kind, uint32_t position, uint32_t count) {
    EnsureStructure();
    const uint32_t items = itemOrder.high;
    if (position == 0 || position > items + 1) position = items + 1;
    if (count == 0) return 0;
    // Opens count entries at position and shifts later items up by count; the loop below fills
    // them in.
    itemOrder.insert_at(position, count);
    // New records go to the end of their list, in one step for all of them.
    const bool question = kind == kItemQuestion, instruction = kind == kItemInstruction;
    // Appending records instead of inserting them leaves every existing record index, and so every
    // other item entry and loaded-body entry, unchanged.
    const uint32_t firstQuestion = questions.high + 1, firstInstruction = instructions.high + 1;
    if (question) questions.insert_at(firstQuestion, count);
    if (instruction) instructions.insert_at(firstInstruction, count);
    // Each new item names its new record, and that record gets its position, index and owner at
    // once; for a kind that is neither question nor instruction the opened entries stay as
    // insert_at made them.
    for (uint32_t k = 0; k < count; ++k) {
        FileStructureEntry& entry = itemOrder[position + k];
        if (question) {
            qf6_Question& q = questions[firstQuestion + k];
            q.orderPosition = int32_t(position + k);
            q.index = int32_t(firstQuestion + k);
            q.file = this;
            entry = {kind, q.index};
        } else if (instruction) {
            qf6_Instruction& r = instructions[firstInstruction + k];
            r.position = int32_t(position + k);
            r.index = int32_t(firstInstruction + k);
            r.owner = this;
            entry = {kind, r.index};
        }
    }

    // Reindexing, renumbering and rebuilding the indexes, limited to what the insert changed
    // when the rest is known to be current; the result is the same as doing all of it.
    // Inside a batch, what takes the whole file waits for the batch's end.
    if (batchDepth > 0 && (!positionsCurrent || position + count <= itemOrder.high)) {
        // Inside a batch the shortcut is taken only for an append to a file whose positions are
        // current; anything else marks positions stale and leaves the Reindex to EndBatch.
        positionsCurrent = false;
        batchReindex = true;
    } else if (positionsCurrent) {
        // Only the items after the inserted block moved, each by count; the new items got their
        // positions in the fill loop and earlier items are unchanged. For an append the loop runs
        // zero times: 6 items plus 2 at 7 start p at 9, above the high of 8.
        for (uint32_t p = position + count; p <= itemOrder.high; ++p) {
            if (qf6_Question* q = QuestionOf(itemOrder[p])) q->orderPosition = int32_t(p);
            if (qf6_Instruction* r = InstructionOf(itemOrder[p])) r->position = int32_t(p);
        }
    } else {
        // Positions were already stale, for instance after MoveItem, so every record is placed
        // again.
        Reindex();
    }
    // Only an append can keep the earlier labels: when NumberingContinues() holds, just the new
    // items are numbered, starting from numberedState; otherwise every question is renumbered.
    if (position == items + 1 && NumberingContinues())
        NumberItems(position, numberedState);
    else
        RenumberQuestions();
    // With current indexes only the new questions are added; for any other kind the start is
    // questions.high + 1, so no question is added, yet IndexNewQuestions still sets its modified
    // marks.
    if (indexesCurrent)
        IndexNewQuestions(question ? firstQuestion : questions.high + 1);
    else if (batchDepth > 0)
        batchRebuildIndexes = true;
    else
        RebuildFieldIndexes();
    modified = true;
    return position;
}

// Removes the records that the items first..first+count-1 name and gives every item and
// loaded-body entry the new index of its record, in one pass. Returns false, changing nothing,
// when a record is named by more than one item: then the records go one at a time as before.
bool qf6_File::DeleteRecordsOfItems(uint32_t first, uint32_t count) {
    // One flag per record index, slot 0 unused, marking the records named by the items being
    // deleted; an entry that names no valid record marks nothing.
    std::vector<uint8_t> goneQuestions(size_t(questions.high) + 1), goneInstructions(size_t(instructions.high) + 1);
    for (uint32_t p = first; p < first + count; ++p) {
        const FileStructureEntry& entry = itemOrder[p];
        if (QuestionOf(entry)) goneQuestions[size_t(entry.index)] = 1;
        if (InstructionOf(entry)) goneInstructions[size_t(entry.index)] = 1;
    }
    // Each record that goes must be named by exactly one item.
    std::vector<uint32_t> namedQuestions(goneQuestions.size()), namedInstructions(goneInstructions.size());
    // Counts how many items in the whole order name each record, so a record also named by a kept
    // item, or twice among the deleted ones, makes the function return before anything is changed.
    for (uint32_t p = 1; p <= itemOrder.high; ++p) {
        const FileStructureEntry& entry = itemOrder[p];
        if (QuestionOf(entry)) ++namedQuestions[size_t(entry.index)];
        if (InstructionOf(entry)) ++namedInstructions[size_t(entry.index)];
    }
    for (size_t i = 1; i < goneQuestions.size(); ++i)
        if (goneQuestions[i] && namedQuestions[i] != 1) return false;
    for (size_t i = 1; i < goneInstructions.size(); ++i)
        if (goneInstructions[i] && namedInstructions[i] != 1) return false;

    // below[i]: how many records that go have an index below i; an index past the list counts all.
    auto counts_below = [](const std::vector<uint8_t>& gone) {
        // Prefix sums with one extra slot, so below[i] exists for every i up to gone.size().
        // Example: with 5 records and 2 and 3 gone, below is 0 0 0 1 2 2 2, so index 4 becomes 2,
        // index 5 becomes 3 and index 9, past the list, becomes 7.
        std::vector<int32_t> below(gone.size() + 1);
        for (size_t i = 1; i < gone.size(); ++i) below[i + 1] = below[i] + gone[i];
        return below;
    };
    const std::vector<int32_t> belowQuestions = counts_below(goneQuestions);
    const std::vector<int32_t> belowInstructions = counts_below(goneInstructions);
    auto new_index = [](const std::vector<int32_t>& below, int32_t index) {
        // Zero and negative indexes pass unchanged; a larger index is capped to the last slot,
        // which counts every gone record.
        if (index < 1) return index;
        return index - below[std::min(size_t(index), below.size() - 1)];
    };
    auto remove_gone = [](auto& list, const std::vector<uint8_t>& gone) {
        // Walks from the top, so removing a run never shifts an index still to be visited, and
        // each run of consecutive gone indexes goes in one remove_at. Example: 2 and 3 gone of 5
        // gives remove_at(2, 2); i then drops to 2 and the loop goes on at 1.
        for (uint32_t i = list.high; i >= 1; --i) {
            if (!gone[i]) continue;
            uint32_t run = 1;
            while (i - run >= 1 && gone[i - run]) ++run;
            list.remove_at(i - run + 1, run);
            i -= run - 1;
        }
    };
    remove_gone(questions, goneQuestions);
    remove_gone(instructions, goneInstructions);
    // The deleted items go by position; the items left still hold the old record indexes, which
    // the loop below maps through the prefix counts.
    itemOrder.remove_at(first, count);
    for (uint32_t p = 1; p <= itemOrder.high; ++p) {
        FileStructureEntry& entry = itemOrder[p];
        if (entry.kind == kItemQuestion) entry.index = new_index(belowQuestions, entry.index);
        if (entry.kind == kItemInstruction) entry.index = new_index(belowInstructions, entry.index);
    }
    // Loaded-body entries of question and instruction records follow the same mapping, and those
    // of deleted records are erased; entries of any other kind are left as they are.
    for (auto it = loadedBodies.begin(); it != loadedBodies.end();) {
        const bool isQuestion = it->first == kRecordQuestion, isInstruction = it->first == kRecordInstruction;
        const std::vector<uint8_t>& gone = isQuestion ? goneQuestions : goneInstructions;
        if ((isQuestion || isInstruction) && it->second >= 1 && size_t(it->second) < gone.size() && gone[size_t(it->second)]) {
            it = loadedBodies.erase(it);
            continue;
        }
        if (isQuestion) it->second = new_index(belowQuestions, it->second);
        if (isInstruction) it->second = new_index(belowInstructions, it->second);
        ++it;
    }
    return true;
}

// Count 0 returns before the bounds check, and the 64-bit sum keeps first + count from wrapping.
// Example: with 9 items, DeleteItems(9, 2) reaches item 10 and throws without changing anything.
void qf6_File::DeleteItems(uint32_t first, uint32_t count) {
    EnsureStructure();
    if (count == 0) return;
    if (first == 0 || uint64_t(first) + count - 1 > itemOrder.high) throw q_lib2::q_x_outofbounds();
    if (!DeleteRecordsOfItems(first, count)) {
        // Items go from last to first so earlier positions stay valid; each valid record is
        // removed on its own, and the later indexes of its kind in every item and loaded entry
        // drop by one. So every deleted item that still names a valid record takes one, as the
        // test with a record named twice expects.
        for (uint32_t p = first + count - 1; p >= first; --p) {
            // A copy, since remove_at below changes the slot it was read from.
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
    }
    // Both paths end in the full recompute; deletes take no shortcut.
    AfterItemChange();
}

// Calls no EnsureStructure and leaves modified as it was. Any newPosition outside 1..count moves
// the item to the end; the item is removed first, so inserting at the target leaves it exactly
// there. Example: with 6 items, MoveItem(99, 2) takes item 2 to position 6.
FileStructureEntry& qf6_File::MoveItem(uint32_t newPosition, uint32_t oldPosition) {
    const uint32_t count = itemOrder.high;
    if (oldPosition < 1 || oldPosition > count) throw q_lib2::q_x_outofbounds();
    const FileStructureEntry moved = itemOrder[oldPosition];
    itemOrder.remove_at(oldPosition);
    const uint32_t at = newPosition >= 1 && newPosition <= count ? newPosition : count;
    itemOrder.insert_at(at);
    itemOrder[at] = moved;
    // Positions and labels stay as they were until the next reindexing and renumbering.
    positionsCurrent = false;
    numberingCurrent = false;
    return itemOrder[at];
}

uint32_t qf6_File::InsertReferences(uint32_t index, uint32_t count) {
    EnsureStructure();
    // Same clamping as InsertItems: index 0 or one past the end appends.
    if (index == 0 || index > references.high + 1) index = references.high + 1;
    if (count == 0) return 0;
    for (uint32_t i = 0; i < count; ++i) references.insert_at(index);
    // Reference numbers at or above index move up by count; 0, meaning none, never moves because
    // index is at least 1. Example: references 1 0 2 with two inserted at 1 become 3 0 4.
    for (uint32_t i = 1; i <= questions.high; ++i)
        if (questions[i].referenceIndex >= int32_t(index)) questions[i].referenceIndex += int32_t(count);
    // Loaded reference bodies shift the same way, so each entry keeps naming the same reference.
    for (auto& loaded : loadedBodies)
        if (loaded.first == kRecordReference && loaded.second >= int32_t(index)) loaded.second += int32_t(count);
    // The field indexes are not rebuilt, since no question's fields or type changed here.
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
    // Removed from high to low so each r is still the index of the reference meant; forget_loaded
    // with by 0 only drops that reference's entries, and the shift for the whole range happens
    // once below.
    for (int32_t r = high; r >= low; --r) {
        references.remove_at(uint32_t(r));
        forget_loaded(loadedBodies, kRecordReference, r, 0);
    }
    // A question pointing into the removed range loses its reference and gets 0; later ones drop
    // by count. Example: references 1 2 3 2 0 with 2 deleted become 1 0 2 0 0.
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

// A destructor must not let an exception escape, so a failure in EndBatch is swallowed here.
qf6_File::Batch::~Batch() {
    try {
        file_.EndBatch();
    } catch (...) {
        // The file stays as the batch left it; the next insert or renumbering catches up.
    }
}

void qf6_File::EndBatch() {
    // Nested batches only count down; the outermost end does the deferred work in the same order
    // as AfterItemChange, and skips the index rebuild when indexesCurrent is already set.
    if (--batchDepth > 0) return;
    if (batchReindex) Reindex();
    if (batchRenumber) RenumberQuestions();
    if (batchRebuildIndexes && !indexesCurrent) RebuildFieldIndexes();
    batchReindex = batchRenumber = batchRebuildIndexes = false;
}

void qf6_File::Reindex() {
    // Records that no item names keep whatever position they had; every record of every list gets
    // its list index and owner, so this also repairs both after any removal.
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
    positionsCurrent = true;
}

// Only stores the settings and renumbers; the tests expect modified to stay false.
void qf6_File::SetNumbering(int32_t start, bool restart) {
    startNumber = start;
    restartAtInstructions = restart;
    RenumberQuestions();
}

void qf6_File::GetNumbering(int32_t& start, bool& restart) const {
    start = startNumber;
    restart = restartAtInstructions;
}

// perm[p] is the old position of the item that ends at position p, with slot 0 unused. Items
// outside first..last and every non-question keep their positions, since only runs of questions
// are permuted.
std::vector<uint32_t> qf6_File::ComputeScrambleOrder(uint32_t first, uint32_t last) {
    EnsureStructure();
    const uint32_t count = itemOrder.high;
    std::vector<uint32_t> perm(count + 1);
    for (uint32_t p = 0; p <= count; ++p) perm[p] = p;
    // Clamps the range to existing items; an empty file gives last 0, so the run loop never
    // starts.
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

    // Splits first..last into runs of consecutive questions, ended by a non-question or where the
    // reference changes and either side is a separate group. Example: Q, Q1, Q1 with reference 1
    // separate gives runs {1} and {2,3}.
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
        // A run of one question, or a run that is a separate group with fixed order, is left as it
        // is.
        if (b > a && !(separate(s) && fixed(s))) {
            // Fisher–Yates shuffle of the run using rand(), so srand fixes the result; each
            // reference's questions are then pulled back together.
            for (uint32_t i = a + 1; i <= b; ++i) std::swap(perm[i], perm[a + uint32_t(rand()) % (i - a + 1)]);
            std::set<int32_t> groups;
            for (uint32_t i = a; i <= b; ++i)
                if (reference_of(question(i)) > 0) groups.insert(reference_of(question(i)));
            for (int32_t r : groups) {
                std::vector<uint32_t> members;
                for (uint32_t i = a; i <= b; ++i)
                    if (reference_of(question(i)) == r) members.push_back(i);
                // A randomly chosen member stays put as the anchor; members before it are packed,
                // nearest first, into the slots just before it, and members after it into the
                // slots just after.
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
    // A copy is taken first because perm names the old positions.
    const BoundedArray<FileStructureEntry> old = itemOrder;
    for (uint32_t p = 1; p < perm.size(); ++p) itemOrder[p] = old[perm[p]];
    Reindex();
    RenumberQuestions();
    RebuildFieldIndexes();
}

void qf6_File::ScrambleItems() { ScrambleItemRange(1, GetItemCount()); }

// Only the item order is saved; the records themselves are not.
void qf6_File::SaveItemOrder() {
    EnsureStructure();
    savedItemOrder = itemOrder;
}

void qf6_File::RestoreItemOrder() {
    EnsureStructure();
    // The saved order is put back and everything derived from it is recomputed.
    itemOrder = savedItemOrder;
    Reindex();
    RenumberQuestions();
    RebuildFieldIndexes();
}

qf6_FieldIndex& qf6_File::GetFieldIndex(const std::wstring& name) {
    // Looked up by name in fieldIndexes; the name is set only while the index has no owner, so the
    // first time this file hands it out, and the owner on every call.
    qf6_FieldIndex& index = *fieldIndexes[name];
    if (index.owner == nullptr) index.name = name;
    index.owner = this;
    return index;
}

void qf6_File::GetFieldNames(std::vector<std::wstring>& names) const {
    // Clears first so no old names remain; names follow the map's order, sorted in the tests.
    names.clear();
    for (const auto& entry : fieldIndexes) names.push_back(entry.first);
}

void qf6_File::RebuildFieldIndexes() {
    EnsureStructure();
    // Clears each entry's users but keeps the values, so a value that no question has any more
    // remains with no users, as the test with Old expects.
    auto empty_users = [](qf6_FieldIndex& index) {
        for (uint32_t e = 1; e <= index.Count(); ++e) index.entries[e].users.clear();
    };
    for (auto& entry : fieldIndexes) empty_users(*entry.second);
    typeIndex.owner = this;
    empty_users(typeIndex);
    for (uint32_t i = 1; i <= questions.high; ++i) IndexQuestion(i);
    indexesCurrent = true;
}

// Adds question i under each value of its user fields and under its type.
void qf6_File::IndexQuestion(uint32_t i) {
    qf6_Question& q = questions[i];
    for (const auto& [name, values] : q.userFields) {
        // A field with no values, or with only empty ones, is skipped before GetFieldIndex, so no
        // index is created for it.
        if (std::all_of(values->begin(), values->end(), [](const std::wstring& v) { return v.empty(); }))
            continue;
        qf6_FieldIndex& index = GetFieldIndex(name);
        for (const std::wstring& value : *values)
            if (!value.empty()) index.AddValue(value, int32_t(i));
    }
    // The type index is keyed by the type number written as decimal text.
    typeIndex.AddValue(q_lib2::int_to_string<std::wstring>(q.type), int32_t(i));
}

// What a rebuild does to indexes that match the questions, when questions first..count are
// new: every index that lists a question is marked as re-filled, and the new questions are added.
void qf6_File::IndexNewQuestions(uint32_t first) {
    typeIndex.owner = this;
    // Indexes already marked modified and owned by this file are skipped; any other that lists a
    // user is marked through GetFieldIndex, which also takes ownership of it.
    for (auto& [name, index] : fieldIndexes) {
        if (index->modified && index->owner == this) continue;
        for (uint32_t e = 1; e <= index->Count(); ++e) {
            if (index->entries[e].users.empty()) continue;
            GetFieldIndex(name).SetModified();
            break;
        }
    }
    // first > 1 means questions existed before the insert, so the type index already lists users
    // and is marked.
    if (first > 1) typeIndex.SetModified();
    for (uint32_t i = first; i <= questions.high; ++i) IndexQuestion(i);
}

void qf6_File::SetSource(const std::wstring& source) {
    EnsureStructure();
    fileInfo.SetIdentifier(source);
    // Only the name part of fileSpec is stamped, for example Chapter 2.qf.
    const std::wstring name = q_lib2::q_path(fileSpec).name();
    for (uint32_t i = 1; i <= questions.high; ++i) {
        qf6_Question& q = questions[i];
        q.originId = source;
        q.originFileName = name;
        // Questions keep their current label as origin number, for example 3a under sub-numbering;
        // references and instructions get their list index instead.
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
