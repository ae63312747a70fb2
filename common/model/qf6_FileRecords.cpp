// The services of a question file that its records call: loaded-body bookkeeping and question
// numbering.
#include <cstddef>

#include "common/core/q_number.h"
#include "common/core/q_string.h"
#include "common/core/q_textutil.h"
#include "common/model/qf6_File.h"

namespace q6 {

namespace {

// Calls f with the body that an entry of the loaded bodies names; false when it names none.
template <typename F>
bool visit_body(qf6_File& file, const std::pair<int32_t, int32_t>& entry, F f) {
    if (entry.second < 1) return false;
    const uint32_t i = static_cast<uint32_t>(entry.second);
    if (entry.first == qf6_File::kRecordQuestion && i <= file.questions.count) {
        f(file.questions[i].body);
    } else if (entry.first == qf6_File::kRecordReference && i <= file.references.count) {
        f(file.references[i].body);
    } else if (entry.first == qf6_File::kRecordInstruction && i <= file.instructions.count) {
        f(file.instructions[i].body);
    } else {
        return false;
    }
    return true;
}

}  // namespace

void qf6_File::NotifyBodyLoaded(int32_t kind, uint32_t index) {
    const std::pair<int32_t, int32_t> loaded(kind, static_cast<int32_t>(index));
    loadedBodies.push_back(loaded);
    // The oldest bodies go first, but never the one just loaded nor one being written: their
    // entries stay, and a later load unloads them once they are free.
    size_t at = 0;
    while (loadedBodies.size() > loadedBodyLimit && at + 1 < loadedBodies.size()) {
        const std::pair<int32_t, int32_t> oldest = loadedBodies[at];
        bool busy = false;
        if (oldest != loaded) visit_body(*this, oldest, [&busy](auto& body) { busy = body.writers > 0; });
        if (busy) {
            ++at;
            continue;
        }
        loadedBodies.erase(loadedBodies.begin() + std::ptrdiff_t(at));
        if (oldest == loaded) continue;
        try {
            visit_body(*this, oldest, [](auto& body) { body.Unload(); });
        } catch (...) {
            // The body stays in memory; nothing is lost.
        }
    }
}

std::wstring qf6_File::FormatSubNumberLabel(int32_t subNumber, int32_t style) {
    if (style == 2) return q_lib2::to_lower(q_lib2::roman_numeral<std::wstring>(subNumber, true));
    return std::wstring(1, static_cast<wchar_t>(96 + subNumber));
}

std::wstring qf6_File::FormatNumberLabel(int32_t number, int32_t subNumber, int32_t style) {
    std::wstring label = q_lib2::int_to_string<std::wstring>(number);
    if (subNumber != 0) label += FormatSubNumberLabel(subNumber, style);
    return label;
}

void qf6_File::RenumberQuestions() {
    if (batchDepth > 0) {
        numberingCurrent = false;
        batchRenumber = true;
        return;
    }
    EnsureStructure();
    NumberingState state;
    state.number = startNumber - 1;
    NumberItems(1, state);
}

bool qf6_File::NumberingContinues() const {
    return numberingCurrent && numberedStart == startNumber && numberedRestart == restartAtInstructions &&
           numberedReferences == references.count;
}

// Labels the questions from item first on, going on from the state after the item before it,
// and keeps the state after the last item for the next insert at the end.
void qf6_File::NumberItems(uint32_t first, NumberingState& state) {
    int32_t& number = state.number;
    int32_t& subNumber = state.subNumber;
    int32_t& style = state.style;
    bool& previousSubNumbered = state.previousSubNumbered;
    int32_t& currentReference = state.currentReference;
    for (uint32_t p = first; p <= itemOrder.count; ++p) {
        const FileStructureEntry& entry = itemOrder[p];
        if (entry.kind == kItemInstruction) {
            if (restartAtInstructions) number = 0;
            continue;
        }
        if (entry.kind != kItemQuestion || entry.index < 1 || static_cast<uint32_t>(entry.index) > questions.count)
            continue;
        qf6_Question& q = questions[static_cast<uint32_t>(entry.index)];
        const int32_t r = q.referenceIndex;
        bool withSub = false;
        if (r < 0 || r > static_cast<int32_t>(references.count)) {
            q.referenceIndex = 0;
            currentReference = 0;
        } else if (r == 0) {
            currentReference = 0;
        } else if (r != currentReference) {
            currentReference = r;
            const qf6_Reference& ref = references[static_cast<uint32_t>(r)];
            if (ref.subNumbering) {
                style = ref.subNumberStyle;
                ++number;
                subNumber = 1;
                withSub = true;
            }
        } else if (previousSubNumbered) {
            ++subNumber;
            withSub = true;
        }
        if (withSub) {
            q.numberLabel = FormatNumberLabel(number, subNumber, style);
            q.mainNumberLabel = FormatNumberLabel(number, 0, style);
            q.subNumberLabel = FormatSubNumberLabel(subNumber, style);
        } else {
            ++number;
            q.numberLabel = FormatNumberLabel(number, 0, style);
            q.mainNumberLabel.clear();
            q.subNumberLabel.clear();
        }
        previousSubNumbered = withSub;
    }
    numberedState = state;
    numberedStart = startNumber;
    numberedRestart = restartAtInstructions;
    numberedReferences = references.count;
    numberingCurrent = true;
}

}  // namespace q6
