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
#include "common/model/qf6_replace_file.h"
#include "common/files/CFSObject.h"

namespace q_lib2 {
class q_errlog;
}

namespace q6 {

// One entry of the item order: kind 1 names question `index`, kind 2 instruction `index`.
// A record whose body the file cannot give: kind as the record kinds of qf6_File, index from 1.
struct DamagedBody {
    int32_t kind = 0;
    uint32_t index = 0;

    bool operator==(const DamagedBody&) const = default;
};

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
    // Reads the pending structure as LoadStructure would, failing as it would, and keeps none
    // of it: damage is found now while the records are read only when first needed.
    void CheckStructure();
    // mode kNewOnly: the target is a file made new, never put in place of another item
    // (q_io_nametaken where the disk says its name is taken).
    void Save(const CFSObject& target, bool noReopen, ReplaceMode mode = ReplaceMode::kReplace);
    // As Save, but a body that cannot be read from the file fails nothing: its frame is copied
    // as the file holds it, and the record is listed in keptDamaged.
    void Save(const CFSObject& target, bool noReopen, std::vector<DamagedBody>& keptDamaged,
              ReplaceMode mode = ReplaceMode::kReplace);
    // The records whose bodies cannot be read: each body not in memory is read to find out.
    std::vector<DamagedBody> FindDamagedBodies();
    // Whether the record's body can be read; it is read to find out. False for no such record.
    bool CanReadBody(const DamagedBody& record);
    static bool PeekFileInfo(const CFSObject& file, std::wstring& title, std::wstring& identifier);
    bool IsFileOpen() const;
    int32_t GetAlgorithmContext(q_lib2::q_errlog* log, bool quiet);
    void ReleaseAlgorithmContexts();

    // Items and records by number (positions and indexes from 1).
    uint32_t GetItemCount();
    uint32_t GetQuestionCount();
    uint32_t GetReferenceCount();
    uint32_t GetInstructionCount();
    FileStructureEntry& GetItem(uint32_t position);
    qf6_Question& GetQuestion(uint32_t index);
    qf6_Reference& GetReference(uint32_t index);
    qf6_Instruction& GetInstruction(uint32_t index);

    // Inserting, deleting and moving items and references.
    uint32_t InsertItems(int32_t kind, uint32_t position, uint32_t count);
    void DeleteItems(uint32_t first, uint32_t count);
    FileStructureEntry& MoveItem(uint32_t newPosition, uint32_t oldPosition);
    uint32_t InsertReferences(uint32_t index, uint32_t count);
    void DeleteReferences(uint32_t first, uint32_t count);
    void Reindex();

    // Numbering, order and indexes.
    void SetNumbering(int32_t start, bool restart);
    void GetNumbering(int32_t& start, bool& restart) const;
    void ScrambleItemRange(uint32_t first, uint32_t last);
    void ScrambleItems();
    // perm[p] is the position whose item comes to position p; perm[0] is unused.
    std::vector<uint32_t> ComputeScrambleOrder(uint32_t first, uint32_t last);
    void SaveItemOrder();
    void RestoreItemOrder();
    qf6_FieldIndex& GetFieldIndex(const std::wstring& name);
    void GetFieldNames(std::vector<std::wstring>& names) const;
    void RebuildFieldIndexes();
    // A question's user fields may have changed: the next insert rebuilds the indexes in full.
    void FieldIndexesStale() { indexesCurrent = false; }
    // Many inserts and assignments in a row (a paste): positions, numbering and field indexes
    // are brought up to date once, when the outermost batch ends, as each insert would have.
    class Batch {
    public:
        explicit Batch(qf6_File& file) : file_(file) { ++file_.batchDepth; }
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        qf6_File& file_;
    };
    void SetSource(const std::wstring& source);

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
    // The running state of the numbering after some item.
    struct NumberingState {
        int32_t number = 0;
        int32_t subNumber = 0;
        int32_t style = 1;
        bool previousSubNumbered = false;
        int32_t currentReference = 0;
    };

    void EnsureStructure();
    void NumberItems(uint32_t first, NumberingState& state);
    bool NumberingContinues() const;
    void IndexQuestion(uint32_t i);
    void IndexNewQuestions(uint32_t first);
    bool DeleteRecordsOfItems(uint32_t first, uint32_t count);
    void ReadItemOrder(q_lib2::q_stream& in);
    void ReadFieldIndexes(q_lib2::q_stream& in);
    // The question or instruction an item names; null for other items and damaged indexes.
    qf6_Question* QuestionOf(const FileStructureEntry& entry);
    qf6_Instruction* InstructionOf(const FileStructureEntry& entry);
    void AfterItemChange();
    void WriteContainer(q_lib2::q_stream& out, std::vector<DamagedBody>* keptDamaged);
    void SaveContainer(const CFSObject& target, bool noReopen, std::vector<DamagedBody>* keptDamaged,
                       ReplaceMode mode);

    // What lets an insert at the end update only the new items: the numbering state after the
    // last item and the inputs it was made with, and whether positions, labels and indexes are
    // exactly what reindexing, renumbering and rebuilding would make of the file as it is.
    NumberingState numberedState;
    int32_t numberedStart = 0;
    bool numberedRestart = false;
    uint32_t numberedReferences = 0;
    bool numberingCurrent = false;
    bool positionsCurrent = false;
    bool indexesCurrent = false;
    // Open batches, and what their end still has to do.
    int32_t batchDepth = 0;
    bool batchReindex = false;
    bool batchRenumber = false;
    bool batchRebuildIndexes = false;
    void EndBatch();
};

}  // namespace q6
