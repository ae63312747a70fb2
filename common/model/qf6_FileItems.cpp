// The item operations of a question file: items by position, moving, numbering and order.
#include "common/core/q_exception.h"
#include "common/model/qf6_File.h"

namespace q6 {

uint32_t qf6_File::GetItemCount() {
    EnsureStructure();
    return itemOrder.high;
}

FileStructureEntry& qf6_File::GetItem(uint32_t position) {
    EnsureStructure();
    return itemOrder[position];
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

void qf6_File::GetNumbering(int32_t& start, bool& restart) const {
    start = startNumber;
    restart = restartAtInstructions;
}

void qf6_File::SaveItemOrder() {
    EnsureStructure();
    savedItemOrder = itemOrder;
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

}  // namespace q6
