// One question file (a chapter of a bank, an exam or the exam template) in memory.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/core/BoundedArray.h"
#include "common/core/CountedPtr.h"
#include "common/core/q_stream.h"
#include "common/model/qf6_BasicRecord.h"
#include "common/model/qf6_FieldIndex.h"
#include "common/model/qf6_FileHeader.h"
#include "common/model/qf6_FileInfo.h"
#include "common/model/qf6_KeyValueMap.h"
#include "common/model/qf6_PagedStore.h"
#include "common/model/qf6_PrintSettings.h"
#include "common/model/qf6_Question.h"
#include "desktop/files/CFSObject.h"

namespace q_lib2 {
class q_errlog;
}

namespace q6 {

// One entry of the item order: kind 1 names question `index`, kind 2 instruction `index`.
struct FileStructureEntry {
    int32_t kind = 0;
    int32_t index = 0;

    bool operator==(const FileStructureEntry&) const = default;
};

class qf6_File {
public:
    // Item kinds of the item order.
    static constexpr int32_t kItemQuestion = 1;
    static constexpr int32_t kItemInstruction = 2;
    // Record kinds of loaded bodies and store names.
    static constexpr int32_t kRecordQuestion = 1;
    static constexpr int32_t kRecordReference = 2;
    static constexpr int32_t kRecordInstruction = 3;

    qf6_File();
    ~qf6_File();
    qf6_File(const qf6_File&) = delete;
    qf6_File& operator=(const qf6_File&) = delete;

    // Open, load and save.
    void Clear();
    void Open(const CFSObject& file);
    void LoadStructure();
    void Save(const CFSObject& target, bool noReopen);
    static bool PeekFileInfo(const CFSObject& file, std::wstring& title, std::wstring& identifier);
    bool IsFileOpen() const;
    int32_t GetAlgorithmContext(q_lib2::q_errlog* log, bool quiet);
    void ReleaseAlgorithmContexts();

    // Items and order.
    uint32_t GetItemCount();
    FileStructureEntry& GetItem(uint32_t position);
    FileStructureEntry& MoveItem(uint32_t newPosition, uint32_t oldPosition);
    void GetNumbering(int32_t& start, bool& restart) const;
    void SaveItemOrder();
    qf6_FieldIndex& GetFieldIndex(const std::wstring& name);
    void GetFieldNames(std::vector<std::wstring>& names) const;

    // What the records reach through their file.
    void NotifyBodyLoaded(int32_t kind, uint32_t index);
    void RenumberQuestions();
    static std::wstring FormatNumberLabel(int32_t number, int32_t subNumber, int32_t style);
    static std::wstring FormatSubNumberLabel(int32_t subNumber, int32_t style);

    bool modified = false;
    int32_t startNumber = 1;
    bool restartAtInstructions = false;
    int32_t algorithmContext = 0;
    BoundedArray<FileStructureEntry> savedItemOrder;
    CountedPtr<qf6_PagedStore> swapStore;
    std::deque<std::pair<int32_t, int32_t>> loadedBodies;
    uint32_t loadedBodyLimit = 3;
    BoundedArray<FileStructureEntry> itemOrder;
    BoundedArray<qf6_Question> questions;
    BoundedArray<qf6_Reference> references;
    BoundedArray<qf6_Instruction> instructions;
    std::map<std::wstring, CountedPtr<qf6_FieldIndex>> fieldIndexes;
    qf6_FieldIndex typeIndex;
    qf6_KeyValueMap attributes;
    qf6_FileInfo fileInfo;
    qf6_PrintSettings printSettings;
    CFSObject fileSpec;
    qf6_FileHeader header;
    CountedPtr<q_lib2::q_stream> readStream;
    CountedPtr<q_lib2::q_stream> writeStream;
    bool readOnly = false;
    bool structurePending = false;

private:
    void EnsureStructure();
    void ReadItemOrder(q_lib2::q_stream& in);
    void ReadFieldIndexes(q_lib2::q_stream& in);
    void WriteContainer(q_lib2::q_stream& out);
};

}  // namespace q6
