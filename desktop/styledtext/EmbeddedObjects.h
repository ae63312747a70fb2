// Pictures, equations and foreign objects as object characters of the text engine: the
// handlers that make, draw, stream and free them, the file-drop translator, and the RTF object
// hooks that read and write them.
#pragma once

#include "desktop/styledtext/CExamGraphic.h"
#include "desktop/styledtext/RTFObjectHooks.h"
#include "platform/base/FourCharCode.h"
#include "platform/gui/textengine/TextObject.h"

#include <memory>
#include <string>

class QImage;
class QMimeData;

namespace styledtext {

constexpr OSType kObjectGraphic = MakeOSType("EXgi");        // a live CExamWEObject
constexpr OSType kObjectGraphicStream = MakeOSType("EXgs");  // its streamed form
constexpr OSType kObjectPicture = MakeOSType("PICT");        // a plain QuickDraw picture

// A new handle holding the object's address; null when memory is short.
Handle NewObjectHandle(CExamWEObject* object);
// The object an 'EXgi' character holds, or null.
CExamWEObject* ObjectOf(const textengine::TextObject& object);
// The size in points an object is shown at: its twips at its scale.
textengine::ObjectSize DisplaySize(const CExamWEObject& object);

// The engine's handlers. 'PICT' and 'EXgs' objects become 'EXgi' objects in PictureObjectNew.
OSErr PictureObjectNew(textengine::TextObject& object, textengine::ObjectSize& defaultSize);
OSErr PictureObjectDraw(textengine::TextObject& object, QPainter& painter, const QRectF& rect);
bool PictureObjectClick(textengine::TextObject& object, const QPointF& point, UInt32 modifiers, int clickCount);
void PictureObjectFree(textengine::TextObject& object);
OSErr PictureObjectStream(textengine::TextObject& object, OSType& flavor, std::string& out);
// Installs them for 'PICT', 'EXgs' and 'EXgi' (a pasted object keeps its flavour's handlers,
// so each type gets the whole set).
void InstallPictureHandlers(textengine::TextEngine& engine);

// The QuickDraw picture of an image file's bytes (PNG, JPEG, BMP or PICT); empty when none of
// them reads it.
std::string ImportPicture(const std::string& bytes);
// The QuickDraw picture of an image of another program (the clipboard's); empty when it is over
// the picture size limit.
std::string PictureOfImage(const QImage& image);
// Files larger than this are not read as pictures.
constexpr size_t kMaxPictureFileBytes = 64 * 1024 * 1024;
// The drop hook: image files dropped at `offset` become picture objects; -1857 when none is one.
OSErr TranslateFileDrop(const QMimeData& data, SInt32 offset, textengine::TextEngine& engine);

// Reads and writes pictures, equations and foreign objects for the RTF reader and writer.
class GraphicObjectHooks : public RTFObjectHooks {
public:
    explicit GraphicObjectHooks(bool layoutOnly = false) : mLayoutOnly(layoutOnly) {}
    ~GraphicObjectHooks() override;

    bool PictureBytes(textengine::TextObject& object, std::string& out) override;
    void WriteGraphic(textengine::TextObject& object, bool exportForm, std::string& out) override;

    void BeginGraphic() override;
    void Picture(RTFPictureSite site, SInt16 resolution, RTFPicture& picture) override;
    void BeginObject(const std::string& className, const std::string& type) override;
    void ObjectData(std::string& data) override;
    void EndGraphic(textengine::TextEngine& target, SInt32 alignment) override;

private:
    bool mLayoutOnly;
    std::unique_ptr<CExamGraphic> mPending;
};

}  // namespace styledtext
