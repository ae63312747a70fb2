// Item data: how questions, references and instructions leave one document and enter another,
// by copy and paste, by drag and drop and by the copy commands. The data is a run of item
// records with no header; every number is a 32-bit little-endian integer, whatever the machine,
// so that the data means the same on every machine it reaches:
//
//   kind tag ('IQue', 'IRef', 'IIns'), header flag (1 byte), text checksum, origin identifier,
//   origin file name, origin number (each: character count, then that many UTF-32 characters),
//   reference link (a question's reference index in its own file, else 0), body length, body
//   (the record as the model writes it for the clipboard).
//
// Item data may come from any program on the desktop, so the reader checks every count and
// length against the bytes left before it reads or allocates, stops at the first record that
// does not hold together, and pastes nothing of such a record.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/base/FourCharCode.h"
#include "platform/base/MacTypes.h"

namespace q6 {
class qf6_File;
struct DamagedBody;
}
class CItemRowList;
class LCommander;
struct SItemsWarningState;

// One record of item data as read; the body points into the data it was read from.
struct SItemRecord {
    OSType tag = 0;
    Boolean flagged = false;
    UInt32 checksum = 0;
    std::wstring originId;
    std::wstring originFileName;
    std::wstring originNumber;
    SInt32 referenceLink = 0;
    const char* body = nullptr;
    UInt32 bodyLength = 0;
};

class CExamScrap {
public:
    static constexpr OSType kItemFlavor = MakeOSType("FItm");
    static constexpr OSType kChapterFlavor = MakeOSType("FChp");
    static constexpr OSType kQuestionTag = MakeOSType("IQue");
    static constexpr OSType kReferenceTag = MakeOSType("IRef");
    static constexpr OSType kInstructionTag = MakeOSType("IIns");
    static constexpr OSType kChapterTag = MakeOSType("CChp");
    // The longest origin text the reader takes, in characters; the writer cuts longer ones.
    static constexpr UInt32 kMaxOriginLength = 32767;
    static constexpr const char* kDuplicatesMessage = "One or more questions are duplicates and will not be added.";

    CExamScrap() = default;
    CExamScrap(const CExamScrap&) = delete;
    CExamScrap& operator=(const CExamScrap&) = delete;

    const std::string& GetData() const { return mData; }
    void ResetData() { mData.clear(); }
    void SetData(const std::string& data) { mData = data; }
    void ReleaseData() { std::string().swap(mData); }
    // The data of one dragged chapter.
    void WriteChapterTag();

    // Writes the rows (0-based, ascending) of the file's row list as item data: a question
    // brings its reference, a grouped reference all its questions, a flagged question alone
    // nothing. A record that cannot be written (its body cannot be read) is left out whole and
    // listed in outLeftOut; the questions of a reference left out stay out with it.
    static void WriteRows(q6::qf6_File& file, const CItemRowList& rows, const std::set<SInt32>& selection,
                          std::string& outData, std::vector<q6::DamagedBody>* outLeftOut = nullptr);
    // Writes the rows and puts the data on the clipboard, with the text beside it as plain
    // text for other programs.
    void CopyToScrap(q6::qf6_File& file, const CItemRowList& rows, const std::set<SInt32>& selection,
                     const std::wstring& text, std::vector<q6::DamagedBody>* outLeftOut = nullptr);
    // The written rows in outData; the internal data is released.
    void CopyToData(q6::qf6_File& file, const CItemRowList& rows, const std::set<SInt32>& selection,
                    std::string& outData, std::vector<q6::DamagedBody>* outLeftOut = nullptr);
    static void PutItemsOnScrap(const std::string& data, const std::wstring& text);
    static Boolean ScrapHasItems();
    // The item data of the clipboard; false when it holds none.
    static Boolean GetScrapItems(std::string& outData);

    // Reads the records of the data up to the first damaged one; false when the data is
    // damaged (the records before the damage are still handed out).
    static Boolean ReadRecords(const std::string& data, std::vector<SItemRecord>& outRecords);

    // Pastes the records into the target at the 1-based order position (0 or past the end
    // appends). Duplicates of the target's questions are skipped and reported once; flagged
    // questions are asked about. With a warning state (a bank window's) the add-items warning
    // is asked first. 0 when done, -1 when the user cancelled (nothing is added then).
    SInt32 PasteData(const std::string& data, q6::qf6_File& target, SInt32 position, Boolean allowDuplicates,
                     SItemsWarningState* addWarning, LCommander* super);
    // The clipboard's item data pasted as above; -102 (no such type) when it holds none.
    SInt32 PasteFromScrap(q6::qf6_File& target, SInt32 position, Boolean allowDuplicates,
                          SItemsWarningState* addWarning, LCommander* super);

private:
    std::string mData;
};
