/*
 * Copies the selected rows of a question file to the clipboard in the program's own binary item
 * format, and pastes that format into a file. WriteRows walks the selection, and RecordWriter
 * appends one record per question, reference or instruction, each with a tag, flag byte, checksum,
 * three origin texts, reference link, body length and body, with every integer in little-endian
 * order. ItemDataReader reads the same layout back with bounds checks. A reference is always
 * written before its questions, so PasteData can link each question to the reference it found or
 * inserted most recently. PasteData reads all records, asks its questions, indexes the target's
 * checksums to skip duplicates, and inserts everything inside one Batch.
 */
#include "desktop/app/CExamScrap.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <unordered_map>

#include "common/core/q_stream.h"
#include "common/model/qf6_BasicRecord.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_Question.h"
#include "desktop/app/CQuorvel.h"
#include "desktop/app/DialogWarnings.h"
#include "desktop/items/CItemRowList.h"
#include "platform/gui/controls/UDragData.h"

namespace {

// Low byte first: 0x01020304 is written as 04 03 02 01.
void PutUInt32(std::string& out, UInt32 value) {
    const char bytes[4] = {char(value & 0xFF), char((value >> 8) & 0xFF), char((value >> 16) & 0xFF),
                           char((value >> 24) & 0xFF)};
    out.append(bytes, 4);
}

// A count followed by one 32-bit value per character, so L"A" becomes 01 00 00 00 41 00 00 00.
// Longer texts are cut to kMaxOriginLength, which is the most the reader accepts.
void PutWide(std::string& out, const std::wstring& text) {
    const size_t count = std::min<size_t>(text.size(), CExamScrap::kMaxOriginLength);
    PutUInt32(out, UInt32(count));
    for (size_t i = 0; i < count; ++i) PutUInt32(out, UInt32(text[i]));
}

// The record's body as the model writes it for the clipboard.
template <typename Record>
std::string BodyOf(Record& record) {
    q_lib2::q_stream stream;
    record.WriteToStream(stream);
    std::string bytes(stream.size(), '\0');
    if (!bytes.empty()) stream.read_all(bytes.data());
    return bytes;
}

// Writes the records of one file as item data. A record is appended whole, or not at all when
// it cannot be written (its body cannot be read): it is then listed as left out.
class RecordWriter {
public:
    RecordWriter(q6::qf6_File& file, std::string& out) : mFile(file), mOut(out) {}

    // The question's flag and reference index travel with it, so a paste can leave flagged
    // questions out and relink the question.
    void Question(UInt32 index) {
        q6::qf6_Question& question = mFile.GetQuestion(index);
        Write(q6::qf6_File::kRecordQuestion, index, CExamScrap::kQuestionTag, question.flag, question,
              question.referenceIndex, [&question] { return question.GetTextCRC32(true); });
    }
    // False when the reference is left out: its questions then stay out with it.
    Boolean Reference(UInt32 index) {
        q6::qf6_Reference& reference = mFile.GetReference(index);
        return Write(q6::qf6_File::kRecordReference, index, CExamScrap::kReferenceTag, false, reference, 0,
                     [&reference] { return reference.GetTextCRC32(); });
    }
    void Instruction(UInt32 index) {
        q6::qf6_Instruction& instruction = mFile.GetInstruction(index);
        Write(q6::qf6_File::kRecordInstruction, index, CExamScrap::kInstructionTag, false, instruction, 0,
              [&instruction] { return instruction.GetTextCRC32(); });
    }
    // Every question of the reference, in record order, flagged ones included.
    void ReferenceQuestions(SInt32 reference) {
        for (UInt32 i = 1; i <= mFile.GetQuestionCount(); ++i)
            if (mFile.GetQuestion(i).referenceIndex == reference) Question(i);
    }

    std::vector<q6::DamagedBody> leftOut;

private:
    template <typename Record, typename Checksum>
    Boolean Write(int32_t kind, UInt32 index, OSType tag, Boolean flag, Record& record, SInt32 referenceLink,
                  Checksum checksum) {
        // The size before the record, so a throw cuts the output back to exactly this point.
        const size_t before = mOut.size();
        try {
            // The checksum may read the body too: asked inside, so a body that cannot be read
            // costs this record alone.
            const UInt32 crc = checksum();
            // The body is serialized before any byte is appended.
            const std::string body = BodyOf(record);
            // The field order must match ItemDataReader::Next.
            PutUInt32(mOut, tag);
            mOut.push_back(char(flag ? 1 : 0));
            PutUInt32(mOut, crc);
            PutWide(mOut, record.originId);
            PutWide(mOut, record.originFileName);
            PutWide(mOut, record.originNumber);
            // 0 for references and instructions; a paste only tests whether it is nonzero.
            PutUInt32(mOut, UInt32(referenceLink));
            PutUInt32(mOut, UInt32(body.size()));
            mOut += body;
            return true;
        } catch (...) {
            mOut.resize(before);
            // Records the record kind and index, for the caller's list of records left out.
            leftOut.push_back({kind, index});
            return false;
        }
    }

    q6::qf6_File& mFile;
    std::string& mOut;
};

// Reads item data front to back; every read checks the bytes left first.
class ItemDataReader {
public:
    explicit ItemDataReader(const std::string& data) : mData(data) {}

    Boolean AtEnd() const { return mPosition >= mData.size(); }

    // A record with empty texts and an empty body takes 4+1+4+3×4+4+4 = 29 bytes. On false, the
    // position and out may be partly advanced. out.body points into the data string and is valid
    // only while that string lives unchanged.
    Boolean Next(SItemRecord& out) {
        UInt32 tag = 0, checksum = 0, link = 0;
        UInt8 flag = 0;
        if (!GetUInt32(tag) || !GetByte(flag) || !GetUInt32(checksum) || !GetWide(out.originId) ||
            !GetWide(out.originFileName) || !GetWide(out.originNumber) || !GetUInt32(link) ||
            !GetUInt32(out.bodyLength) || out.bodyLength > Left())
            return false;
        out.tag = tag;
        out.flagged = flag != 0;
        out.checksum = checksum;
        out.referenceLink = SInt32(link);
        out.body = mData.data() + mPosition;
        mPosition += out.bodyLength;
        return true;
    }

private:
    // Never underflows: the position moves only by amounts that were checked against Left().
    size_t Left() const { return mData.size() - mPosition; }

    Boolean GetByte(UInt8& out) {
        if (Left() < 1) return false;
        out = UInt8(mData[mPosition++]);
        return true;
    }

    Boolean GetUInt32(UInt32& out) {
        if (Left() < 4) return false;
        const auto* bytes = reinterpret_cast<const unsigned char*>(mData.data() + mPosition);
        out = UInt32(bytes[0]) | UInt32(bytes[1]) << 8 | UInt32(bytes[2]) << 16 | UInt32(bytes[3]) << 24;
        mPosition += 4;
        return true;
    }

    // The count must not exceed kMaxOriginLength and count×4 bytes must remain, so the inner reads
    // cannot fail. The size_t cast keeps the multiplication from overflowing 32 bits.
    Boolean GetWide(std::wstring& out) {
        UInt32 count = 0;
        if (!GetUInt32(count) || count > CExamScrap::kMaxOriginLength || size_t(count) * 4 > Left()) return false;
        out.assign(count, L'\0');
        for (UInt32 i = 0; i < count; ++i) {
            UInt32 c = 0;
            GetUInt32(c);
            // Only Unicode scalar values: the rest of the program converts these texts.
            if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
            out[i] = wchar_t(c);
        }
        return true;
    }

    const std::string& mData;
    size_t mPosition = 0;
};

// The first record of each text checksum among the target's records of one kind. 0 is no
// checksum and never matches.
class ChecksumIndex {
public:
    // emplace keeps the first index for a repeated checksum: questions 3 and 7 with equal
    // checksums make Find return 3.
    void Add(UInt32 checksum, SInt32 index) {
        if (checksum != 0) mFirst.emplace(checksum, index);
    }
    SInt32 Find(UInt32 checksum) const {
        if (checksum == 0) return 0;
        auto it = mFirst.find(checksum);
        return it == mFirst.end() ? 0 : it->second;
    }

private:
    std::unordered_map<UInt32, SInt32> mFirst;
};

}  // namespace

// Appends the tag alone, with no record fields after it.
void CExamScrap::WriteChapterTag() { PutUInt32(mData, kChapterTag); }

// The selection is a set, so rows are visited in ascending order, each once, and rows out of range
// are skipped. lastReference holds only the most recent reference, so a reference met again after
// a different one is written again.
void CExamScrap::WriteRows(q6::qf6_File& file, const CItemRowList& rows, const std::set<SInt32>& selection,
                           std::string& outData, std::vector<q6::DamagedBody>* outLeftOut) {
    outData.clear();
    file.LoadStructure();
    RecordWriter writer(file, outData);
    SInt32 lastReference = -1;
    Boolean lastReferenceWritten = false;
    for (SInt32 row : selection) {
        CQuorvelItem* item = row >= 0 && row < rows.GetCount() ? rows.GetItem(row) : nullptr;
        if (item == nullptr) continue;
        const SInt32 index = item->GetRecordIndex();
        try {
            switch (item->GetKind()) {
                case CQuorvelItem::kQuestion: {
                    q6::qf6_Question& question = file.GetQuestion(UInt32(index));
                    // A flagged question picked row by row is skipped, but ReferenceQuestions
                    // writes flagged ones as part of a group.
                    if (question.flag) break;
                    q6::qf6_Reference* reference = question.Reference();
                    if (reference == nullptr) {
                        writer.Question(UInt32(index));
                    } else if (question.referenceIndex != lastReference) {
                        lastReference = question.referenceIndex;
                        lastReferenceWritten = writer.Reference(UInt32(lastReference));
                        // When the reference was left out, lastReferenceWritten stays false, so
                        // later rows of the same reference write nothing either.
                        if (!lastReferenceWritten) break;
                        if (reference->separateGroup)
                            writer.ReferenceQuestions(lastReference);
                        else
                            writer.Question(UInt32(index));
                    } else if (lastReferenceWritten && !reference->separateGroup) {
                        writer.Question(UInt32(index));
                    }
                    break;
                }
                case CQuorvelItem::kInstruction: writer.Instruction(UInt32(index)); break;
                case CQuorvelItem::kReference: {
                    // A reference row whose reference was just written for a question adds
                    // nothing.
                    if (index == lastReference) break;
                    lastReference = index;
                    lastReferenceWritten = writer.Reference(UInt32(index));
                    if (lastReferenceWritten && file.GetReference(UInt32(index)).separateGroup)
                        writer.ReferenceQuestions(index);
                    break;
                }
                default: break;
            }
        } catch (...) {
            // A row whose record cannot be reached contributes nothing.
        }
    }
    if (outLeftOut != nullptr) *outLeftOut = std::move(writer.leftOut);
}

// The data is built in mData, placed on the clipboard with the plain text when any is given, and
// then released.
void CExamScrap::CopyToScrap(q6::qf6_File& file, const CItemRowList& rows, const std::set<SInt32>& selection,
                             const std::wstring& text, std::vector<q6::DamagedBody>* outLeftOut) {
    WriteRows(file, rows, selection, mData, outLeftOut);
    PutItemsOnScrap(mData, text);
    ReleaseData();
}

// The same as CopyToScrap, except that the caller receives a copy of the data instead of the
// clipboard.
void CExamScrap::CopyToData(q6::qf6_File& file, const CItemRowList& rows, const std::set<SInt32>& selection,
                            std::string& outData, std::vector<q6::DamagedBody>* outLeftOut) {
    WriteRows(file, rows, selection, mData, outLeftOut);
    outData = mData;
    ReleaseData();
}

// The clipboard takes ownership of the QMimeData.
void CExamScrap::PutItemsOnScrap(const std::string& data, const std::wstring& text) {
    auto* mime = new QMimeData;
    mime->setData(UDragData::MimeTypeOf(kItemFlavor), QByteArray(data.data(), qsizetype(data.size())));
    if (!text.empty()) mime->setText(QString::fromStdWString(text));
    QGuiApplication::clipboard()->setMimeData(mime);
}

Boolean CExamScrap::ScrapHasItems() {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    return mime != nullptr && mime->hasFormat(UDragData::MimeTypeOf(kItemFlavor));
}

Boolean CExamScrap::GetScrapItems(std::string& outData) {
    outData.clear();
    if (!ScrapHasItems()) return false;
    const QByteArray bytes = QGuiApplication::clipboard()->mimeData()->data(UDragData::MimeTypeOf(kItemFlavor));
    outData.assign(bytes.constData(), size_t(bytes.size()));
    return true;
}

// Empty data gives true with no records. Reading stops at the first record that does not read
// whole and returns false, keeping the records read before it.
Boolean CExamScrap::ReadRecords(const std::string& data, std::vector<SItemRecord>& outRecords) {
    outRecords.clear();
    ItemDataReader reader(data);
    while (!reader.AtEnd()) {
        SItemRecord record;
        if (!reader.Next(record)) return false;
        outRecords.push_back(std::move(record));
    }
    return true;
}

// Returns -1 when the user declines the add warning (asked first, only when addWarning is given)
// or the flagged question; otherwise it returns 0. For AskIncludeFlagged, 0 cancels, 1 leaves
// flagged questions out, and any other answer includes them.
SInt32 CExamScrap::PasteData(const std::string& data, q6::qf6_File& target, SInt32 position,
                             Boolean allowDuplicates, SItemsWarningState* addWarning, LCommander* super) {
    // First pass: the records that hold together, and whether any question is flagged.
    std::vector<SItemRecord> records;
    // The result is not tested, so the records read before a malformed one are still pasted.
    ReadRecords(data, records);
    Boolean anyFlagged = false;
    for (const SItemRecord& record : records)
        if (record.tag == kQuestionTag && record.flagged) anyFlagged = true;

    if (addWarning != nullptr && AskItemsWarning(*addWarning, kItemsWarningAdd) == 0) return -1;
    Boolean leaveOutFlagged = false;
    if (anyFlagged && gQuorvelApp != nullptr) {
        SInt32 answer = gQuorvelApp->AskIncludeFlagged(super);
        if (answer == 0) return -1;
        leaveOutFlagged = answer == 1;
    }

    // The target's checksums, once: questions recomputed (their reference may have changed).
    target.LoadStructure();
    ChecksumIndex questions, references, instructions;
    for (UInt32 i = 1; i <= target.GetQuestionCount(); ++i)
        questions.Add(target.GetQuestion(i).GetTextCRC32(false), SInt32(i));
    for (UInt32 i = 1; i <= target.GetReferenceCount(); ++i)
        references.Add(target.GetReference(i).GetTextCRC32(), SInt32(i));
    for (UInt32 i = 1; i <= target.GetInstructionCount(); ++i)
        instructions.Add(target.GetInstruction(i).GetTextCRC32(), SInt32(i));

    // Second pass. A body the model cannot read takes its record out again and ends the paste.
    // The target is renumbered and indexed once, after the last record.
    Boolean duplicatesSkipped = false;
    {
        q6::qf6_File::Batch batch(target);
        SInt32 currentReference = 0;
        // Items go in at the position, or at 0 when it is not positive. insertAt moves past each
        // inserted item, so from position 4 three items land at 4, 5 and 6 in record order.
        UInt32 insertAt = position > 0 ? UInt32(position) : 0;
        for (const SItemRecord& record : records) {
            q_lib2::q_stream body;
            body.open_memory_from(record.body, record.bodyLength);
            if (record.tag == kReferenceTag) {
                // A reference with the same text is reused: currentReference points to it, so the
                // questions that follow link to the existing reference.
                currentReference = references.Find(record.checksum);
                if (currentReference != 0) continue;
                const UInt32 index = target.InsertReferences(0, 1);
                try {
                    q6::qf6_Reference& reference = target.GetReference(index);
                    reference.ReadFromStream(body);
                    references.Add(reference.GetTextCRC32(), SInt32(index));
                } catch (...) {
                    // The half-made reference is removed, and the break drops every record after
                    // it.
                    target.DeleteReferences(index, 1);
                    break;
                }
                currentReference = SInt32(index);
            } else if (record.tag == kQuestionTag) {
                // The duplicate check comes before the flagged check. Any skipped question sets
                // the flag for a single message after the batch.
                if (!allowDuplicates && questions.Find(record.checksum) != 0) {
                    duplicatesSkipped = true;
                    continue;
                }
                if (record.flagged && leaveOutFlagged) continue;
                const UInt32 at = target.InsertItems(q6::qf6_File::kItemQuestion, insertAt, 1);
                try {
                    const UInt32 index = UInt32(target.GetItem(at).index);
                    q6::qf6_Question& question = target.GetQuestion(index);
                    // A question of no reference gets none here, whatever its body says.
                    question.Assign(body, record.referenceLink != 0 ? currentReference : 0);
                    questions.Add(question.GetTextCRC32(false), SInt32(index));
                } catch (...) {
                    target.DeleteItems(at, 1);
                    break;
                }
                insertAt = at + 1;
            } else if (record.tag == kInstructionTag) {
                // Duplicate instructions are skipped without any message.
                if (!allowDuplicates && instructions.Find(record.checksum) != 0) continue;
                const UInt32 at = target.InsertItems(q6::qf6_File::kItemInstruction, insertAt, 1);
                try {
                    const UInt32 index = UInt32(target.GetItem(at).index);
                    q6::qf6_Instruction& instruction = target.GetInstruction(index);
                    instruction.ReadFromStream(body);
                    instructions.Add(instruction.GetTextCRC32(), SInt32(index));
                } catch (...) {
                    target.DeleteItems(at, 1);
                    break;
                }
                insertAt = at + 1;
            }
        }
    }  // the batch ends before the message, whose event loop may draw the file
    if (duplicatesSkipped && gQuorvelApp != nullptr)
        gQuorvelApp->ShowMessage(super, QString::fromUtf8(kDuplicatesMessage).toStdWString());
    return 0;
}

// Returns -102 when the clipboard holds no item data; otherwise it returns PasteData's result.
SInt32 CExamScrap::PasteFromScrap(q6::qf6_File& target, SInt32 position, Boolean allowDuplicates,
                                  SItemsWarningState* addWarning, LCommander* super) {
    std::string data;
    if (!GetScrapItems(data)) return -102;
    return PasteData(data, target, position, allowDuplicates, addWarning, super);
}
