// The RTF reader's and writer's side of tables in styled text: the reader's table words build a
// table of cells into a host view, the writer reads a table's rows and cells back. Pictures and
// other objects go on to the hooks that handle them.
#pragma once

#include "desktop/styledtext/RTFObjectHooks.h"

#include <memory>
#include <string>

class CWasteView;
class CWasteTable;
struct CWasteTableRow;

namespace styledtext {

class TableRTFHooks : public RTFObjectHooks {
public:
    // At most this many cells in a row and in a table; further cells keep their text in the host.
    static constexpr SInt32 kMaxCellsPerRow = 256;
    static constexpr SInt32 kMaxCells = 16384;
    static constexpr SInt32 kMaxRows = 16384;

    // `host` receives the tables read; null or a table cell reads table words as text. `next` handles pictures
    // and objects; without one, the hooks of pictures, equations and foreign objects do.
    explicit TableRTFHooks(CWasteView* host, RTFObjectHooks* next = nullptr);
    ~TableRTFHooks() override;

    bool PictureBytes(textengine::TextObject& o, std::string& out) override;
    void WriteGraphic(textengine::TextObject& o, bool exportForm, std::string& out) override;
    bool Table(textengine::TextObject& o, RTFTable& out) override;
    void BeginGraphic() override;
    void Picture(RTFPictureSite site, SInt16 resolution, RTFPicture& picture) override;
    void BeginObject(const std::string& className, const std::string& type) override;
    void ObjectData(std::string& data) override;
    void EndGraphic(textengine::TextEngine& target, SInt32 alignment) override;
    bool TableWord(RTFTableWord word, SInt32 parameter, textengine::TextEngine*& target) override;
    void InsertPendingTable(textengine::TextEngine& main) override;

private:
    void NewRow();
    void CopyLastRow();
    void StartCell(textengine::TextEngine*& target);
    void EndCellTarget(textengine::TextEngine*& target);
    SInt32 CountCells() const;

    CWasteView* mHost;
    RTFObjectHooks* mNext;
    std::unique_ptr<RTFObjectHooks> mOwnNext;

    SInt32 mVerticalAlignment = 0;
    bool mTablePending = false;
    bool mRowOpen = false;
    int mLastSide = -1;
    bool mBorderMark[4] = {};
    SInt32 mBorderWidth[4] = {20, 20, 20, 20};
    SInt32 mColumn = 0;
    SInt32 mCellsDefined = 0;
    SInt32 mCellsFilled = 0;
    std::unique_ptr<CWasteTable> mTable;
    std::unique_ptr<CWasteTableRow> mRow;
    bool mInTablePara = false;
    bool mMergeFirst = false;
    bool mMerged = false;
    // Rows of tables inside a cell: their words are read as text of the cell.
    SInt32 mNested = 0;
};

}  // namespace styledtext
