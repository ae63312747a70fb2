#include "desktop/app/CExamSorter.h"

#include <algorithm>
#include <numeric>

#include "common/core/q_exception.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_Question.h"

namespace {

// Writes a new item order over the old one (same length) and renews positions and numbers:
// one pass, where moving entry by entry would shift the order once per entry.
void ReplaceItemOrder(q6::qf6_File& file, const std::vector<q6::FileStructureEntry>& order) {
    for (size_t p = 0; p < order.size(); ++p) file.GetItem(UInt32(p + 1)) = order[p];
    file.Reindex();
    file.RenumberQuestions();
}

}  // namespace

SInt32 CExamSorter::TypeAt(SInt32 position) const {
    mFile->LoadStructure();
    return mFile->GetQuestion(UInt32(mFile->GetItem(UInt32(position)).index)).type;
}

SInt32 CExamSorter::CompareTypes(SInt32 positionOne, SInt32 positionTwo) const {
    return TypeAt(positionOne) - TypeAt(positionTwo);
}

void CExamSorter::SortRun(const std::vector<SInt32>& positions) {
    if (mFile == nullptr || positions.size() < 2) return;
    std::vector<SInt32> types(positions.size());
    for (size_t i = 0; i < positions.size(); ++i) types[i] = TypeAt(positions[i]);
    std::vector<size_t> sorted(positions.size());
    std::iota(sorted.begin(), sorted.end(), size_t(0));
    std::stable_sort(sorted.begin(), sorted.end(), [&](size_t a, size_t b) { return types[a] < types[b]; });
    std::vector<q6::FileStructureEntry> entries(positions.size());
    for (size_t i = 0; i < positions.size(); ++i) entries[i] = mFile->GetItem(UInt32(positions[sorted[i]]));
    for (size_t i = 0; i < positions.size(); ++i) mFile->GetItem(UInt32(positions[i])) = entries[i];
}

void CExamSorter::Sort() {
    if (mFile == nullptr) return;
    mFile->LoadStructure();
    // The order is walked as the item rows list it (a reference row before each stretch of its
    // questions), without making the rows: each row object costs allocations.
    const SInt32 references = SInt32(mFile->GetReferenceCount());
    std::vector<SInt32> run;
    SInt32 group = 0;   // the reference of the run's questions; 0 while none
    SInt32 listed = 0;  // the reference whose row heads the rows above; 0 for none
    auto flush = [&] {
        SortRun(run);
        run.clear();
    };
    for (UInt32 p = 1, count = mFile->GetItemCount(); p <= count; ++p) {
        const q6::FileStructureEntry entry = mFile->GetItem(p);
        if (entry.kind != q6::qf6_File::kItemQuestion) {
            if (entry.kind != q6::qf6_File::kItemInstruction) break;
            listed = 0;
            flush();
            continue;
        }
        const SInt32 reference = mFile->GetQuestion(UInt32(entry.index)).referenceIndex;
        const SInt32 heading = reference < 0 || reference > references ? 0 : reference;
        if (heading != 0 && heading != listed) {
            // A reference row: the run ends, and its group begins.
            flush();
            group = heading;
        }
        listed = heading;
        if (group != 0 && reference != group) {
            // A question of another group starts the next run.
            group = 0;
            flush();
        }
        run.push_back(SInt32(p));
    }
    flush();
    mFile->Reindex();
    mFile->RenumberQuestions();
}

void MoveFileRecords(q6::qf6_File* file, const std::vector<SInt32>& positions, SInt32 target) {
    if (file == nullptr) return;
    file->LoadStructure();
    const SInt32 count = SInt32(file->GetItemCount());
    if (target < 1 || target > count + 1) return;
    std::vector<bool> chosen(size_t(count) + 2, false);
    for (SInt32 p : positions) {
        if (p < 1 || p > count) throw q_lib2::q_x_outofbounds();
        chosen[size_t(p)] = true;
    }
    std::vector<q6::FileStructureEntry> rest, moved;
    SInt32 before = 0;  // entries that stay and lie before the target
    for (SInt32 p = 1; p <= count; ++p) {
        if (chosen[size_t(p)]) {
            moved.push_back(file->GetItem(UInt32(p)));
        } else {
            rest.push_back(file->GetItem(UInt32(p)));
            if (p < target) ++before;
        }
    }
    // Items coming from above the target go after the item at the target.
    const bool fromAbove = !positions.empty() && *std::min_element(positions.begin(), positions.end()) < target;
    if (fromAbove && target <= count && !chosen[size_t(target)]) ++before;
    rest.insert(rest.begin() + before, moved.begin(), moved.end());
    ReplaceItemOrder(*file, rest);
}
