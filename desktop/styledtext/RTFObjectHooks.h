// Where the RTF writer and reader meet the objects embedded in styled text (pictures, equations,
// foreign objects, tables). The objects' own code implements these; without them pictures and
// objects are neither written nor read back, and table cells read as tab-separated text.
#pragma once

#include "platform/base/MacTypes.h"
#include "platform/gui/textengine/TextAttributes.h"

#include <string>
#include <vector>

namespace textengine {
class TextEngine;
class TextObject;
}

namespace styledtext {

// One cell of a table object as the writer needs it.
struct RTFTableCell {
    textengine::TextEngine* engine = nullptr;
    SInt32 left = 0;   // frame left, pixels
    SInt32 width = 0;  // pixels
    bool mergeFirst = false;  // heads a vertical merge
    bool covered = false;     // merged into the cell above
    SInt16 verticalAlignment = 0;  // 0 top, 1 bottom, 2 centre
    bool border[4] = {};           // left, top, right, bottom
    SInt32 borderWidth[4] = {};
};

struct RTFTable {
    SInt32 frameLeft = 0;      // pixels
    bool hasView = false;      // an enclosing view
    SInt32 viewFrameLeft = 0;  // its frame left
    SInt16 alignment = 0;      // 0 centre, 1 left, 2 right
    std::vector<std::vector<RTFTableCell>> rows;
};

// Picture kinds as the reader's kind words set them.
enum RTFPictureKind : SInt32 {
    kPictNone = 0,
    kPictPNG = 1,
    kPictJPEG = 2,
    kPictWindowsMetafile = 3,
    kPictNoPicture = 4,
    kPictEnhancedMetafile = 5,
    kPictQuickDraw = 6,
    kPictBitmap = 7,
};

// A picture body as read.
struct RTFPicture {
    SInt32 kind = kPictNone;
    std::string data;
    SInt16 width = 0, height = 0;          // pixels
    SInt32 goalWidth = 0, goalHeight = 0;  // twips
    SInt16 scaleX = 100, scaleY = 100;     // percent
    SInt32 alignment = 0;                  // 0 baseline, 1 centred, 2 top
    textengine::Fixed baselineShift = 0;
};

// Where a picture body stood.
enum class RTFPictureSite {
    Rendition,  // "QHPNG" N: resolution holds N
    JPEG,       // a JPEG body in body text
    Result,     // "QHRESULT"
    BodyText,   // a body of another kind standing in body text
};

// Table words the reader hands on.
enum class RTFTableWord {
    RowDefaults, LeftEdge, AlignLeft, AlignCentre, AlignRight, BorderLeft, BorderTop, BorderRight,
    BorderBottom, BorderWidth, MergeFirst, Merged, VAlignTop, VAlignCentre, VAlignBottom, CellEdge,
    InTable, Cell, Row,
};

class RTFObjectHooks {
public:
    virtual ~RTFObjectHooks() = default;

    // --- Writing
    // The QuickDraw bytes of a plain picture object ('PICT'); false when it has none.
    virtual bool PictureBytes(textengine::TextObject&, std::string&) { return false; }
    // A picture, equation or foreign object ('EXgi') writes its own group.
    virtual void WriteGraphic(textengine::TextObject&, bool /*exportForm*/, std::string&) {}
    // The rows and cells of a table object ('STBL'); false when it is not one.
    virtual bool Table(textengine::TextObject&, RTFTable&) { return false; }

    // --- Reading
    // A graphic object group starts (also for a picture body in body text).
    virtual void BeginGraphic() {}
    // A picture body ended; `resolution` for renditions. The hook may take the data.
    virtual void Picture(RTFPictureSite, SInt16 /*resolution*/, RTFPicture&) {}
    // A foreign object's type group ended inside its object group.
    virtual void BeginObject(const std::string& /*className*/, const std::string& /*type*/) {}
    virtual void ObjectData(std::string&) {}
    // The graphic group ended: insert the pending object at the target's selection.
    virtual void EndGraphic(textengine::TextEngine&, SInt32 /*alignment*/) {}
    // A table word; true when the hook builds tables. `target` is where text goes next (null:
    // the main text).
    virtual bool TableWord(RTFTableWord, SInt32, textengine::TextEngine*&) { return false; }
    // Before body text and at the end: insert a finished table at the target's selection.
    virtual void InsertPendingTable(textengine::TextEngine&) {}
};

}  // namespace styledtext
