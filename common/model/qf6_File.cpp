#include "common/model/qf6_File.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "common/algorithm/q6_alg_handles.h"
#include "common/core/q_exception.h"
#include "common/core/q_path.h"
#include "common/model/qf6_frame.h"
#include "common/model/qf6_replace_file.h"
#include "platform/base/MacErrors.h"

namespace q6 {

namespace {

using q_lib2::q_stream;

// Positions the stream at a section, checked against the file's size first.
void seek_to(q_stream& in, int32_t offset, uint32_t size) {
    if (offset <= 0 || uint32_t(offset) >= size) throw q_lib2::q_io_endoffile();
    in.position = uint32_t(offset);
}

void seek_to(q_stream& in, int32_t offset) { seek_to(in, offset, in.size()); }

// The number of entries of a list whose table (or body) holds `width` bytes per entry behind
// the offset and whose records take at least `least` bytes each. A list without a section
// still gets its (empty) entries, but never more than the file could hold: a damaged count
// fails here instead of asking for endless records.
uint32_t list_count(q_stream& in, int32_t count, int32_t offset, uint32_t width, uint32_t least) {
    if (count <= 0) return 0;
    const uint64_t size = in.size();
    uint64_t room = size / least;
    if (offset > 0) {
        if (uint64_t(offset) > size) throw q_lib2::q_io_endoffile();
        room = std::min(room, (size - uint64_t(offset)) / width);
    }
    if (uint64_t(count) > room) throw q_lib2::q_io_endoffile();
    return uint32_t(count);
}

// The smallest records: two frames for a question, reference or instruction, one for an index.
constexpr uint32_t kLeastRecord = 16;
constexpr uint32_t kLeastIndex = 8;

// The little-endian word at p.
int32_t le32(const unsigned char* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// An offset table of count entries.
std::vector<int32_t> read_table(q_stream& in, uint32_t count, int32_t offset) {
    seek_to(in, offset);
    // One read, decoded in place: a read per entry costs more than the entry.
    std::string bytes;
    std::vector<int32_t> offsets;
    try {
        bytes.resize(size_t(count) * 4);
        offsets.resize(count);
    } catch (const std::bad_alloc&) {
        throw q_lib2::q_io_cannotread();
    }
    in.read(count * 4, bytes.data());
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    for (uint32_t i = 0; i < count; ++i, data += 4)
        offsets[i] = le32(data);
    return offsets;
}

// Appends a placeholder table of count zero words; the offset of the table.
int32_t start_table(q_stream& out, uint32_t count) {
    const int32_t at = int32_t(out.size());
    out.position = uint32_t(at);
    const std::string zeros(size_t(count) * 4, '\0');
    out.write(uint32_t(zeros.size()), zeros.data());
    return at;
}

void finish_table(q_stream& out, int32_t at, const std::vector<int32_t>& offsets) {
    q_stream table;
    table.open_memory(std::string());
    table.reserve(uint32_t(offsets.size() * 4));
    for (int32_t offset : offsets) table.write_int32(offset);
    out.position = uint32_t(at);
    out.write_from(table, table.size());
    out.position = out.size();
}

int32_t append_position(q_stream& out) {
    out.position = out.size();
    return int32_t(out.position);
}

// Calls read_one(i) with the stream at each record of a list, after its table.
template <typename ReadOne>
void visit_list(q_stream& in, uint32_t n, int32_t offset, ReadOne read_one) {
    if (n == 0 || offset <= 0) return;
    const std::vector<int32_t> offsets = read_table(in, n, offset);
    const uint32_t size = in.size();
    for (uint32_t i = 1; i <= n; ++i) {
        seek_to(in, offsets[i - 1], size);
        read_one(i);
    }
}

// Sizes a record list from the header and reads each record with its own reader.
template <typename Record, typename ReadOne>
void read_list(q_stream& in, BoundedArray<Record>& list, int32_t count, int32_t offset, ReadOne read_one) {
    const uint32_t n = list_count(in, count, offset, 4, kLeastRecord);
    list.resize(1, n);
    visit_list(in, n, offset, [&](uint32_t i) { read_one(list[i]); });
}

// Checks each record of a list as read_list would read it (check_one fails where its reader
// would), and that the body frame behind each head lies within the file.
template <typename CheckOne>
void check_list(q_stream& in, int32_t count, int32_t offset, CheckOne check_one) {
    const uint32_t n = list_count(in, count, offset, 4, kLeastRecord);
    const uint32_t size = in.size();
    visit_list(in, n, offset, [&](uint32_t) {
        check_one(size);
        in.read_int32();  // the body's version
        if (frame::read_length(in) > size - in.position) throw q_lib2::q_io_endoffile();
    });
}

// Walks a question's head frame, failing exactly where qf6_Question::ReadRecord fails on it,
// without making any of its texts; the stream ends up after the frame. Thousands of questions
// are checked at each bank opening: the file's size is asked once for them all (asking costs a
// system call), and each frame comes in one read into `bytes`, kept from one question to the next.
void check_question_head(q_stream& in, uint32_t size, std::string& bytes) {
    in.read_int32();  // the version
    const uint32_t length = frame::read_length(in);
    if (length > size - in.position) throw q_lib2::q_io_endoffile();
    bytes.resize(length);
    in.read(length, bytes.data());
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    uint32_t at = 0;
    const auto need = [&](uint32_t count) {
        if (count > length - at) throw q_lib2::q_io_endoffile();
    };
    const auto word = [&] {
        need(4);
        const int32_t value = le32(data + at);
        at += 4;
        return value;
    };
    const auto text = [&] {
        const uint32_t count = uint32_t(word());
        need(count);
        at += count;
    };
    // A count of items of at least `each` bytes that must fit in what is left.
    const auto fits = [&](int32_t count, uint32_t each) {
        if (count > 0 && uint32_t(count) > (length - at) / each) throw q_lib2::q_io_endoffile();
    };
    word();  // type
    text();  // description
    text();  // title
    word();  // reference
    need(1);
    ++at;  // flag
    const int32_t fields = word();
    fits(fields, 8);
    for (int32_t f = 0; f < fields; ++f) {
        text();
        const int32_t values = word();
        fits(values, 4);
        for (int32_t v = 0; v < values; ++v) text();
    }
    for (int t = 0; t < 3; ++t) text();  // origin identifier, file name and number
    word();  // change flags
    const int32_t pairs = word();
    for (int32_t p = 0; p < pairs; ++p) {
        text();
        text();
    }
}

// Appends a list as its offset table and its records in index order. Each record is laid out
// in memory first and reaches the file in one write.
template <typename Record, typename WriteOne>
void write_list(q_stream& out, BoundedArray<Record>& list, int32_t& count, int32_t& tableOffset,
                WriteOne write_one) {
    count = int32_t(list.high);
    if (count == 0) return;
    tableOffset = start_table(out, list.high);
    std::vector<int32_t> offsets;
    offsets.reserve(list.high);
    // Records are appended one after the other: each starts where the one before ended.
    for (uint32_t i = 1; i <= list.high; ++i) {
        offsets.push_back(int32_t(out.position));
        q_stream record;
        record.open_memory(std::string());
        try {
            write_one(list[i], record, i);
        } catch (const q_lib2::q_io_cannotwrite&) {
            throw;
        } catch (const q_lib2::q_io_exception&) {
            // The record's body could not be read back from its file: the source is damaged,
            // which is no failure to write.
            throw q_lib2::q_io_cannotloadsrc();
        } catch (const q_lib2::q_x_exception&) {
            throw q_lib2::q_io_cannotloadsrc();
        }
        out.write_from(record, record.size());
    }
    finish_table(out, tableOffset, offsets);
}

// Whether a body comes into memory; false when what its file holds cannot be read.
template <typename Body>
bool loads(Body& body) {
    try {
        body.EnsureLoaded();
        return true;
    } catch (const q_lib2::q_io_exception&) {
    } catch (const q_lib2::q_x_exception&) {
    }
    return false;
}

// Copies a body's frame as its file holds it. A length that runs past the file's end keeps no
// bytes: the copy stays a body that cannot be read and never takes in what follows it.
void copy_body_frame(q_stream& file, int32_t offset, q_stream& out) {
    seek_to(file, offset);
    const int32_t version = file.read_int32();
    const int32_t length = file.read_int32();
    out.write_int32(version);
    if (length <= 0 || uint32_t(length) > file.size() - file.position) {
        out.write_int32(length < 0 ? length : 0);
        return;
    }
    out.write_int32(length);
    q_stream payload;
    file.read_substream(uint32_t(length), payload);
    out.write_from(payload, payload.size());
}

}  // namespace

qf6_File::qf6_File() { Clear(); }

qf6_File::~qf6_File() {
    // The engine would otherwise keep the records' contexts, with user data pointing at
    // records that are gone.
    ReleaseAlgorithmContexts();
    readStream->close();
    writeStream->close();
}

void qf6_File::Clear() {
    ReleaseAlgorithmContexts();
    structurePending = false;
    itemOrder.resize(1, 0);
    savedItemOrder.resize(1, 0);
    questions.resize(1, 0);
    references.resize(1, 0);
    instructions.resize(1, 0);
    fieldIndexes.clear();
    // The type index lives as long as the file: it is emptied in place.
    typeIndex.name.clear();
    typeIndex.valueKind = qf6_FieldIndex::kText;
    typeIndex.entries.resize(1, 0);
    typeIndex.lookupCache.clear();
    typeIndex.attributes.Clear();
    typeIndex.modified = false;
    typeIndex.owner = this;
    attributes.Clear();
    fileInfo.Reset();
    printSettings.Reset();
    fileInfo.owner = this;
    printSettings.ownerDirty = &modified;
    fileSpec = CFSObject();
    header.Zero();
    readStream->close();
    writeStream->close();
    readOnly = false;
    modified = false;
    startNumber = 1;
    restartAtInstructions = false;
    loadedBodies.clear();
    loadedBodyLimit = 3;
    // An empty file: nothing to reindex or rebuild; the first insert numbers from the start.
    positionsCurrent = true;
    numberingCurrent = false;
    indexesCurrent = true;
    swapStore->Open(q_lib2::q_path(), true);
}

void qf6_File::Open(const CFSObject& file) {
    Clear();
    fileSpec = file;
    q_stream& in = *readStream;
    try {
        in.open(file, q_stream::access_read_write, q_stream::open_existing);
    } catch (const q_lib2::q_io_exception&) {
        // Read-only files are opened for reading below.
    }
    if (!in.is_open()) {
        try {
            in.open(file, q_stream::access_read, q_stream::open_existing);
        } catch (const q_lib2::q_io_exception&) {
            throw q_lib2::q_io_exception();
        }
        readOnly = true;
    }
    // Nothing writes to the file while it is open here: its records are read through a window.
    in.read_through_window(true);
    header.Read(in);
    if (!header.HasMagic()) throw q_lib2::q_io_exception();
    structurePending = true;
    ReadFieldIndexes(in);
    if (header.typeIndexOffset > 0) {
        seek_to(in, header.typeIndexOffset);
        typeIndex.owner = this;
        typeIndex.Read(in);
    }
    if (header.attributesOffset > 0) {
        seek_to(in, header.attributesOffset);
        q_stream body;
        frame::read_frame(in, body);
        attributes.Read(body);
    }
    if (header.fileInfoOffset > 0) {
        seek_to(in, header.fileInfoOffset);
        fileInfo.owner = this;
        fileInfo.Read(in);
    }
    // The indexes are as the file holds them; the first item change rebuilds them in full.
    indexesCurrent = false;
    modified = false;
}

void qf6_File::LoadStructure() {
    if (!structurePending) return;
    q_stream& in = *readStream;
    ReadItemOrder(in);
    read_list(in, questions, header.questionCount, header.questionTableOffset, [&](qf6_Question& q) {
        q.file = this;
        q.ReadRecord(in, false);
    });
    read_list(in, references, header.referenceCount, header.referenceTableOffset, [&](qf6_Reference& r) {
        r.owner = this;
        r.Read(in, false);
    });
    read_list(in, instructions, header.instructionCount, header.instructionTableOffset, [&](qf6_Instruction& r) {
        r.owner = this;
        r.Read(in, false);
    });
    if (header.printSettingsOffset > 0) {
        seek_to(in, header.printSettingsOffset);
        printSettings.ownerDirty = &modified;
        printSettings.Read(in);
    }
    structurePending = false;
    Reindex();
    RenumberQuestions();
    savedItemOrder = itemOrder;
}

void qf6_File::CheckStructure() {
    if (!structurePending) return;
    q_stream& in = *readStream;
    {
        // The item order as ReadItemOrder reads it: its frame must hold five bytes an entry.
        const uint32_t count = list_count(in, header.itemCount, header.itemsOffset, 5, 5);
        if (count > 0 && header.itemsOffset > 0) {
            seek_to(in, header.itemsOffset);
            in.read_int32();  // the version
            const uint32_t length = frame::read_length(in);
            if (length > in.size() - in.position || length / 5 < count) throw q_lib2::q_io_endoffile();
        }
    }
    std::string bytes;
    check_list(in, header.questionCount, header.questionTableOffset,
               [&](uint32_t size) { check_question_head(in, size, bytes); });
    // References and instructions are few: read into one scratch record each.
    qf6_Reference reference;
    reference.owner = this;
    check_list(in, header.referenceCount, header.referenceTableOffset, [&](uint32_t) { reference.Read(in, false); });
    qf6_Instruction instruction;
    instruction.owner = this;
    check_list(in, header.instructionCount, header.instructionTableOffset, [&](uint32_t) { instruction.Read(in, false); });
    if (header.printSettingsOffset > 0) {
        seek_to(in, header.printSettingsOffset);
        qf6_PrintSettings settings;
        bool dirty = false;
        settings.ownerDirty = &dirty;
        settings.Read(in);
    }
}

void qf6_File::EnsureStructure() {
    if (structurePending) LoadStructure();
}

void qf6_File::ReadItemOrder(q_stream& in) {
    const uint32_t count = list_count(in, header.itemCount, header.itemsOffset, 5, 5);
    itemOrder.resize(1, count);
    if (count == 0 || header.itemsOffset <= 0) return;
    seek_to(in, header.itemsOffset);
    q_stream body;
    frame::read_frame(in, body);
    for (uint32_t p = 1; p <= count; ++p) {
        FileStructureEntry& entry = itemOrder[p];
        entry.kind = body.read_int8();
        const int32_t index = body.read_int32();
        entry.index = index < 0 ? 0 : index;
    }
}

void qf6_File::ReadFieldIndexes(q_stream& in) {
    if (header.fieldCount <= 0 || header.fieldTableOffset <= 0) return;
    const uint32_t count = list_count(in, header.fieldCount, header.fieldTableOffset, 4, kLeastIndex);
    for (int32_t offset : read_table(in, count, header.fieldTableOffset)) {
        seek_to(in, offset);
        q_stream body;
        frame::read_frame(in, body);
        const std::wstring name = body.read_wstring();
        in.position = uint32_t(offset);
        GetFieldIndex(name).Read(in);
    }
}

void qf6_File::WriteContainer(q_stream& out, std::vector<DamagedBody>* keptDamaged) {
    header.Start();
    header.Write(out);

    header.itemCount = int32_t(itemOrder.high);
    if (header.itemCount > 0) {
        q_stream body;
        body.open_memory(std::string());
        body.reserve(5 * itemOrder.high);
        for (uint32_t p = 1; p <= itemOrder.high; ++p) {
            body.write_int8(int8_t(itemOrder[p].kind));
            body.write_int32(itemOrder[p].index);
        }
        header.itemsOffset = append_position(out);
        frame::write_frame(out, 1, body);
    }

    // A body read from the file that cannot be read now is kept as the file holds it, when the
    // caller asked for that; otherwise the save fails on it.
    const auto kept = [&](auto& body, bool inMemory, int32_t kind, uint32_t index) {
        if (keptDamaged == nullptr || inMemory || loads(body)) return false;
        keptDamaged->push_back({kind, index});
        return true;
    };
    write_list(out, questions, header.questionCount, header.questionTableOffset,
               [&](qf6_Question& q, q_stream& record, uint32_t i) {
                   if (!kept(q.body, q.body.loaded || q.body.inStore, kRecordQuestion, i)) {
                       q.WriteRecord(record, false);
                       return;
                   }
                   q.WriteHeaderFrame(record, false);
                   copy_body_frame(*q.body.fileStream, q.body.recordOffset, record);
               });
    const auto write_basic = [&](int32_t kind) {
        return [&, kind](qf6_BasicRecord& r, q_stream& record, uint32_t i) {
            if (!kept(r.body, r.body.loaded || r.body.parked, kind, i)) {
                r.Write(record, false);
                return;
            }
            r.WriteHeaderFrame(record, false);
            copy_body_frame(*r.body.fileStream, r.body.offset, record);
        };
    };
    write_list(out, references, header.referenceCount, header.referenceTableOffset, write_basic(kRecordReference));
    write_list(out, instructions, header.instructionCount, header.instructionTableOffset,
               write_basic(kRecordInstruction));

    header.fieldCount = int32_t(fieldIndexes.size());
    if (header.fieldCount > 0) {
        header.fieldTableOffset = start_table(out, uint32_t(header.fieldCount));
        std::vector<int32_t> offsets;
        for (auto& [name, index] : fieldIndexes) {
            offsets.push_back(append_position(out));
            index->owner = this;
            index->name = name;
            index->Write(out);
        }
        finish_table(out, header.fieldTableOffset, offsets);
    }

    header.typeIndexOffset = append_position(out);
    typeIndex.owner = this;
    typeIndex.Write(out);

    header.attributesOffset = append_position(out);
    {
        q_stream body;
        body.open_memory(std::string());
        attributes.Write(body, attributes.modified);
        frame::write_frame(out, 1, body);
    }
    header.fileInfoOffset = append_position(out);
    fileInfo.Write(out);
    header.printSettingsOffset = append_position(out);
    printSettings.Write(out);

    out.position = 0;
    header.Write(out);
}

void qf6_File::Save(const CFSObject& target, bool noReopen, ReplaceMode mode) {
    SaveContainer(target, noReopen, nullptr, mode);
}

void qf6_File::Save(const CFSObject& target, bool noReopen, std::vector<DamagedBody>& keptDamaged, ReplaceMode mode) {
    keptDamaged.clear();
    SaveContainer(target, noReopen, &keptDamaged, mode);
}

std::vector<DamagedBody> qf6_File::FindDamagedBodies() {
    EnsureStructure();
    std::vector<DamagedBody> found;
    for (const auto& [kind, count] : {std::pair{kRecordQuestion, questions.high},
                                      std::pair{kRecordReference, references.high},
                                      std::pair{kRecordInstruction, instructions.high}})
        for (uint32_t i = 1; i <= count; ++i)
            if (!CanReadBody({kind, i})) found.push_back({kind, i});
    return found;
}

bool qf6_File::CanReadBody(const DamagedBody& record) {
    EnsureStructure();
    const uint32_t i = record.index;
    switch (record.kind) {
        case kRecordQuestion: return i >= 1 && i <= questions.high && loads(questions[i].body);
        case kRecordReference: return i >= 1 && i <= references.high && loads(references[i].body);
        case kRecordInstruction: return i >= 1 && i <= instructions.high && loads(instructions[i].body);
        default: return false;
    }
}

void qf6_File::SaveContainer(const CFSObject& target, bool noReopen, std::vector<DamagedBody>* keptDamaged,
                             ReplaceMode mode) {
    if (structurePending) {
        try {
            LoadStructure();
        } catch (const q_lib2::q_io_exception&) {
            throw q_lib2::q_io_exception();
        } catch (...) {
            throw q_lib2::q_io_cannotloadsrc();
        }
    }
    const q_lib2::q_path temp = q_lib2::q_path::make_temp_default(L"qf");
    if (temp.is_empty()) throw q_lib2::q_io_cannotopenfile();
    header.Zero();
    // Writing an index stamps it as sorted, which is no change of the document.
    const bool wasModified = modified;
    try {
        writeStream->open(temp, q_stream::access_read_write, q_stream::open_or_create);
        WriteContainer(*writeStream, keptDamaged);
        if (const OSErr err = writeStream->close(); err != noErr) throw q_lib2::q_io_cannotwrite(ErrnoFromOSErr(err));
    } catch (...) {
        modified = wasModified;
        writeStream->close();
        temp.remove();
        throw;
    }
    modified = wasModified;
    // The file on disk stays open for reading until the new one is in place, so a failed
    // replace leaves the document able to read the bodies it never loaded.
    const int placed = replace_file_safely(temp, target, mode);
    temp.remove();
    if (placed == EEXIST && mode == ReplaceMode::kNewOnly) throw q_lib2::q_io_nametaken();
    if (placed != 0) throw q_lib2::q_io_cannotreplace(placed);
    if (!noReopen) {
        Open(target);
    }
    fileInfo.titleOverride.clear();
}

bool qf6_File::PeekFileInfo(const CFSObject& file, std::wstring& title, std::wstring& identifier) {
    try {
        q_stream in;
        in.open(file, q_stream::access_read, q_stream::open_existing);
        qf6_FileHeader peeked;
        peeked.Read(in);
        if (!peeked.HasMagic()) return false;
        seek_to(in, peeked.fileInfoOffset);
        q_stream body;
        const int32_t version = frame::read_frame(in, body);
        identifier = body.read_wstring();
        if (version <= 1) {
            title = q_lib2::q_path(file).base_name();
        } else {
            body.read_wstring();
            body.read_wstring();
            qf6_KeyValueMap skipped;
            skipped.Read(body);
            title = body.read_wstring();
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool qf6_File::IsFileOpen() const { return readStream->is_open(); }

int32_t qf6_File::GetAlgorithmContext(q_lib2::q_errlog* log, bool quiet) {
    if (algorithmContext != 0) return algorithmContext;
    if (fileInfo.algorithmDefinition.empty()) return 0;
    algorithmContext = -1;
    try {
        algorithmContext = q6_alg::context_create(0, fileInfo.algorithmDefinition, log, std::string());
    } catch (...) {
        if (quiet) return -1;
        throw;
    }
    return algorithmContext;
}

void qf6_File::ReleaseAlgorithmContexts() {
    if (!structurePending) {
        for (uint32_t i = 1; i <= questions.high; ++i) questions[i].ReleaseAlgorithmContext();
        for (uint32_t i = 1; i <= references.high; ++i) references[i].ReleaseAlgorithmContext();
        for (uint32_t i = 1; i <= instructions.high; ++i) instructions[i].ReleaseAlgorithmContext();
    }
    algorithmContext = q6_alg::context_release(algorithmContext);
}

}  // namespace q6
