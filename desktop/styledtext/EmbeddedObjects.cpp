/*
 * Embeds pictures and foreign objects in the text engine. The data handle of a graphic character
 * holds only the address of a CExamWEObject. NewObjectHandle writes that address and ObjectOf
 * reads it back, and the handlers installed for the three picture types turn raw picture or stream
 * bytes into such a graphic when an object is created, then draw, stream and free it. Dropped
 * files and clipboard images are converted to QuickDraw picture bytes before they become graphics.
 * While RTF is read, GraphicObjectHooks gathers pictures into one pending object and inserts it at
 * EndGraphic with a baseline shift set from its alignment; the view's own methods insert, resize
 * and re-align graphics the same way.
 */
#include "desktop/styledtext/EmbeddedObjects.h"

#include "common/picture/BMPReader.h"
#include "common/picture/JPEGCodec.h"
#include "common/picture/PICTReader.h"
#include "common/picture/PNGUtils.h"
#include "desktop/styledtext/CWasteView.h"
#include "platform/base/MacMemory.h"
#include "platform/gui/textengine/TextEngine.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

#include <cmath>
#include <cstring>

using namespace textengine;

namespace styledtext {

namespace {

constexpr OSErr kErrNotHandled = -1708;
constexpr OSErr kErrNoObjectHere = -1;

// A null or purged handle gives an empty string; otherwise the whole handle is copied.
std::string HandleBytes(Handle h)
{
    if (!h || !*h)
        return {};
    return std::string(*h, size_t(GetHandleSize(h)));
}

CExamGraphic* GraphicOf(const TextObject& object) { return dynamic_cast<CExamGraphic*>(ObjectOf(object)); }

// Twips divided by 20 give points, which are scaled by percent, rounded half up and clamped to
// 0..32767; for example, 1450 twips at 50% gives 36.25, which is stored as 36.
SInt16 Points(double twips, SInt16 percent)
{
    return SInt16(std::clamp(std::trunc(twips / 20 * percent / 100 + 0.5), 0.0, 32767.0));
}

// A picture file keeps its QuickDraw bytes, without the 512-byte header of a picture file.
bool LooksLikePict(const UInt8* p, size_t n)
{
    if (n < 12)
        return false;
    // The version bytes are checked at offsets 10 to 13, and ReadPictFrame must also accept the
    // bytes.
    const bool version1 = p[10] == 0x11 && p[11] == 0x01;
    const bool version2 = n >= 14 && p[10] == 0x00 && p[11] == 0x11 && p[12] == 0x02 && p[13] == 0xFF;
    q_pict::Rect frame;
    return (version1 || version2) && q_pict::ReadPictFrame(p, n, frame);
}

bool ReadPictureFile(const QString& path, std::string& bytes)
{
    QFile file(path);
    // Files that can't be opened, are empty or exceed kMaxPictureFileBytes are refused, and so is
    // a short read.
    if (!file.open(QIODevice::ReadOnly) || file.size() <= 0 || size_t(file.size()) > kMaxPictureFileBytes)
        return false;
    bytes.resize(size_t(file.size()));
    return file.read(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

}  // namespace

// The handle holds the pointer's bytes, not the object; callers keep ownership of the object until
// an insertion succeeds, and a null handle means allocation failed.
Handle NewObjectHandle(CExamWEObject* object)
{
    Handle h = NewHandle(sizeof object);
    if (h)
        std::memcpy(*h, &object, sizeof object);
    return h;
}

CExamWEObject* ObjectOf(const TextObject& object)
{
    const Handle h = object.Data();
    // Only a graphic-type character whose handle is exactly one pointer long is taken to hold an
    // address; any other character gives null.
    if (object.Type() != kObjectGraphic || !h || !*h || GetHandleSize(h) != Size(sizeof(CExamWEObject*)))
        return nullptr;
    CExamWEObject* o = nullptr;
    std::memcpy(&o, *h, sizeof o);
    return o;
}

// The size is kept in twips and the scale in percent per axis; Points turns each into a display
// size.
ObjectSize DisplaySize(const CExamWEObject& object)
{
    SInt32 height = 0, width = 0;
    object.GetSize(height, width);
    SizePair scale;
    object.GetScale(scale);
    return {Points(height, scale.v), Points(width, scale.h)};
}

// --- Handlers

OSErr PictureObjectNew(TextObject& object, ObjectSize& defaultSize)
{
    // Picture and stream characters are rebuilt as graphic characters holding a new object; a
    // graphic character is used as it is, and any other type fails.
    const OSType type = object.Type();
    if (type == kObjectGraphicStream || type == kObjectPicture) {
        // A non-empty streamed form is preferred over the handle's bytes.
        const std::string bytes = object.StreamedForm().empty() ? HandleBytes(object.Data()) : object.StreamedForm();
        std::unique_ptr<CExamGraphic> made;
        try {
            made = type == kObjectGraphicStream ? std::make_unique<CExamGraphic>(bytes)
                                                : std::make_unique<CExamGraphic>(&bytes, false);
        } catch (...) {
            return memFullErr;
        }
        Handle h = NewObjectHandle(made.get());
        if (!h)
            return memFullErr;
        const Handle old = object.Data();
        object.SetType(kObjectGraphic);
        object.SetData(h);
        // Ownership passes to the character only after its data is set, and the old handle is
        // disposed last.
        made.release();
        if (old)
            DisposeHandle(old);
    } else if (type != kObjectGraphic) {
        return memFullErr;
    }
    const CExamWEObject* o = ObjectOf(object);
    // A graphic character with no readable address gives kErrNoObjectHere.
    if (!o)
        return kErrNoObjectHere;
    defaultSize = DisplaySize(*o);
    return noErr;
}

OSErr PictureObjectDraw(TextObject& object, QPainter& painter, const QRectF& rect)
{
    // Characters holding no graphic draw nothing and still report success.
    if (const CExamGraphic* g = GraphicOf(object))
        g->Draw(painter, rect);
    return noErr;
}

bool PictureObjectClick(TextObject&, const QPointF&, UInt32, int) { return true; }

void PictureObjectFree(TextObject& object)
{
    // Only an 'EXgi' character's block holds an address; any other holds picture bytes.
    delete ObjectOf(object);
    if (object.Data())
        DisposeHandle(object.Data());
    // The data is cleared, so a second free neither deletes nor disposes again.
    object.SetData(nullptr);
}

OSErr PictureObjectStream(TextObject& object, OSType& flavor, std::string& out)
{
    // The flavour is set to the stream type even when no graphic is there and kErrNotHandled is
    // returned.
    flavor = kObjectGraphicStream;
    const CExamGraphic* g = GraphicOf(object);
    if (!g)
        return kErrNotHandled;
    return g->Serialize(out);
}

void InstallPictureHandlers(TextEngine& engine)
{
    ObjectHandlers handlers;
    handlers.newSize = PictureObjectNew;
    handlers.draw = PictureObjectDraw;
    handlers.click = PictureObjectClick;
    handlers.free = PictureObjectFree;
    handlers.stream = PictureObjectStream;
    // The same handlers serve all three types, so newSize can turn picture and stream characters
    // into graphics.
    for (OSType type : {kObjectPicture, kObjectGraphicStream, kObjectGraphic})
        engine.SetObjectHandlers(type, handlers);
}

// --- Files

std::string ImportPicture(const std::string& bytes)
{
    const auto* p = reinterpret_cast<const UInt8*>(bytes.data());
    const size_t n = bytes.size();
    constexpr SInt32 k72dpi = 72 << 16;
    // The leading bytes pick the reader: PNG keeps its own resolution when it has one, and JPEG
    // and BMP are recorded at 72 dpi.
    if (n >= 8 && std::memcmp(p, "\x89PNG\r\n\x1A\n", 8) == 0) {
        try {
            SInt32 resolution = 0;
            const auto world = ReadPNGIntoGWorld(p, n, &resolution);
            return q_pict::RecordPictFromGWorld(*world, resolution > 0 ? resolution : k72dpi);
        } catch (const PngException&) {
            // A PNG that fails to read gives nothing, and the other forms are not tried.
            return {};
        }
    }
    std::unique_ptr<q_pict::GWorld> world;
    if (n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF)
        world = q_pict::ReadJPEGIntoGWorld(p, n);
    else if (n >= 2 && p[0] == 'B' && p[1] == 'M')
        world = q_pict::ReadBMPIntoGWorld(p, n);
    if (world)
        return q_pict::RecordPictFromGWorld(*world, k72dpi);
    // Bytes that already form a picture pass unchanged; otherwise a file header of
    // kPictFileHeaderSize bytes is skipped and the rest is tried.
    if (LooksLikePict(p, n))
        return bytes;
    if (n > q_pict::kPictFileHeaderSize &&
        LooksLikePict(p + q_pict::kPictFileHeaderSize, n - q_pict::kPictFileHeaderSize))
        return bytes.substr(q_pict::kPictFileHeaderSize);
    return {};
}

std::string PictureOfImage(const QImage& image)
{
    // Null images, and sizes that PictureSizeAllowed rejects, give an empty string.
    if (image.isNull() || !q_pict::PictureSizeAllowed(image.width(), image.height()))
        return {};
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    auto world = q_pict::GWorld::Create({0, 0, rgb.height(), rgb.width()});
    if (rgb.isNull() || !world)
        return {};
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            world->set_pixel(x, y, {UInt8(qRed(line[x])), UInt8(qGreen(line[x])), UInt8(qBlue(line[x]))});
    }
    // Dots per metre times 0.0254 gives dpi: 2835 gives 72.009, rounded to 72; values outside
    // 1..29999 fall back to 72.
    const int dpi = int(std::lround(image.dotsPerMeterX() * 0.0254));
    return q_pict::RecordPictFromGWorld(*world, SInt32(dpi > 0 && dpi < 30000 ? dpi : 72) << 16);
}

OSErr TranslateFileDrop(const QMimeData& data, SInt32 offset, TextEngine& engine)
{
    // Each accepted picture goes in one character after the last one, so two pictures dropped at 5
    // end up selected as 5..7.
    SInt32 at = offset;
    for (const QUrl& url : data.urls()) {
        std::string bytes;
        // Non-local URLs, and files that can't be read or aren't pictures, are skipped rather than
        // treated as errors.
        if (!url.isLocalFile() || !ReadPictureFile(url.toLocalFile(), bytes))
            continue;
        const std::string pict = ImportPicture(bytes);
        if (pict.empty())
            continue;
        std::unique_ptr<CExamGraphic> graphic;
        try {
            graphic = std::make_unique<CExamGraphic>(&pict, false);
        } catch (const SInt32&) {
            continue;
        }
        Handle h = NewObjectHandle(graphic.get());
        if (!h)
            return memFullErr;
        engine.SetSelection(at, at);
        // A failed insertion disposes the handle, and the unique_ptr still frees the graphic on
        // return.
        if (OSErr err = engine.InsertObject(kObjectGraphic, h)) {
            DisposeHandle(h);
            return err;
        }
        graphic.release();
        ++at;
    }
    if (at == offset)
        return kErrNotAccepted;
    engine.SetSelection(offset, at);
    return noErr;
}

// --- RTF

GraphicObjectHooks::~GraphicObjectHooks() = default;

bool GraphicObjectHooks::PictureBytes(TextObject& object, std::string& out)
{
    // Only picture-type characters give bytes, and an empty handle counts as none.
    if (object.Type() != kObjectPicture)
        return false;
    out = HandleBytes(object.Data());
    return !out.empty();
}

void GraphicObjectHooks::WriteGraphic(TextObject& object, bool exportForm, std::string& out)
{
    CExamGraphic* g = GraphicOf(object);
    if (!g)
        return;
    // The export form writes the graphic as a Mac picture; the other form uses the graphic's own
    // RTF.
    if (exportForm)
        g->WriteRTFAsMacPict(out);
    else
        g->WriteRTF(out);
}

void GraphicObjectHooks::BeginGraphic()
{
    // An object begun by BeginObject stays pending, so its pictures land in it rather than in a
    // new graphic.
    if (!mPending)
        mPending = std::make_unique<CExamGraphic>(nullptr, mLayoutOnly);
}

void GraphicObjectHooks::BeginObject(const std::string& className, const std::string& type)
{
    // Any type but DSMTEF becomes a COLEObject, and a new object always replaces whatever was
    // pending.
    if (type == "DSMTEF")
        mPending = std::make_unique<CEquationObject>(mLayoutOnly);
    else
        mPending = std::make_unique<COLEObject>(mLayoutOnly);
    mPending->SetObjectType(type);
    mPending->SetIsObject(true);
    mPending->SetObjectClass(className);
}

void GraphicObjectHooks::ObjectData(std::string& data)
{
    if (mPending)
        mPending->SetObjectData(data.data(), data.size());
}

void GraphicObjectHooks::Picture(RTFPictureSite site, SInt16 resolution, RTFPicture& picture)
{
    // Pictures that arrive with no pending object are ignored.
    if (!mPending)
        return;
    CExamGraphic& g = *mPending;
    const SizePair size{picture.height, picture.width}, scale{picture.scaleY, picture.scaleX};
    std::string data = std::move(picture.data);
    switch (site) {
    case RTFPictureSite::Rendition:
        // A rendition at 96, 300 or 72 dpi fills the matching PNG slot and sets the scale and
        // size; any other resolution only sets the vertical offset.
        if (resolution == 96 || resolution == 300 || resolution == 72) {
            if (resolution == 96)
                g.SetPNG96Rendition(std::move(data), size, scale);
            else if (resolution == 300)
                g.SetPNG300Rendition(std::move(data), size, scale);
            else
                g.SetPNG72Rendition(std::move(data), size, scale);
            g.SetScale(scale, resolution == 96 ? 3 : resolution == 300 ? 1 : 2);
            g.SetSize(picture.goalHeight, picture.goalWidth);
        }
        g.SetVerticalOffset(picture.baselineShift);
        break;
    case RTFPictureSite::JPEG:
        g.SetJPEGRendition(std::move(data), size, scale);
        g.SetScale(scale, 1);
        g.SetSize(picture.goalHeight, picture.goalWidth);
        g.SetVerticalOffset(picture.baselineShift);
        break;
    case RTFPictureSite::Result:
    case RTFPictureSite::BodyText:
        // A QuickDraw picture or metafile standing in body text (as the export form writes
        // them) is kept like a result, so that it is not lost.
        switch (picture.kind) {
        case kPictQuickDraw:
            g.SetPICTRendition(std::move(data), size, scale);
            g.SetScale(scale, 1);
            g.SetVerticalOffset(picture.baselineShift);
            break;
        case kPictWindowsMetafile:
        case kPictEnhancedMetafile:
            g.SetMetafileRendition(std::move(data), size, scale);
            g.SetScale(scale, 3);
            break;
        case kPictPNG:
            g.SetPNG72Rendition(std::move(data), size, scale);
            g.SetScale(scale, 2);
            g.SetVerticalOffset(picture.baselineShift);
            break;
        // Unknown kinds store nothing, but the goal size is still set.
        default: break;
        }
        g.SetSize(picture.goalHeight, picture.goalWidth);
        break;
    }
}

void GraphicObjectHooks::EndGraphic(TextEngine& target, SInt32 alignment)
{
    if (!mPending)
        return;
    // Moving the pending object out first keeps a failed insertion from carrying it into the next
    // graphic.
    std::unique_ptr<CExamGraphic> graphic = std::move(mPending);
    graphic->SetAlignment(alignment);
    SInt32 heightTwips = 0, widthTwips = 0;
    graphic->GetSize(heightTwips, widthTwips);
    SizePair scale;
    graphic->GetScale(scale);
    // The display height is in points: 720 twips at 100% gives 36, so a centred graphic shifts by
    // -18 and a top-aligned one by the typing size less 36.
    const SInt32 height = SInt32(std::floor(heightTwips / 20.0 * scale.v / 100.0 + 0.5));
    Fixed shift = 0;
    switch (graphic->GetAlignment()) {
    case kAlignCentred: shift = FixedFromInt(-height / 2); break;
    case kAlignTop: {
        TextAttributes typing;
        if (target.GetStyle(kTypingStyleOffset, typing) == noErr)
            shift = typing.chars.size - FixedFromInt(height);
        break;
    }
    case kAlignBaseline: shift = graphic->GetVerticalOffset(); break;
    default: break;
    }
    auto setShift = [&target](Fixed value) {
        TextAttributes a;
        a.chars.shift = value;
        target.SetStyle(kSelectionBound, kSelectionBound, TagSet{kTagShift}, a);
    };
    // Handlers are installed first, so the graphic type has them when the character is inserted.
    InstallPictureHandlers(target);
    Handle h = NewObjectHandle(graphic.get());
    // If no handle can be made, the graphic is freed and nothing is inserted.
    if (!h)
        return;
    // The shift is set before the insertion and reset to 0 after it, which keeps it off the text
    // that follows.
    setShift(shift);
    // Ownership moves to the character only on success; otherwise the handle is disposed and the
    // graphic freed.
    if (target.InsertObject(kObjectGraphic, h) == noErr)
        graphic.release();
    else
        DisposeHandle(h);
    setShift(0);
}

}  // namespace styledtext

// --- The view's object operations

void CWasteView::InstallObjectHooks()
{
    styledtext::InstallPictureHandlers(*mWasteRef);
    mWasteRef->SetInfo(kInfoDropHook, DropHook(styledtext::TranslateFileDrop));
    // The erase hook finds the view through kInfoRefCon and paints white only when the view draws
    // a background; otherwise what lies underneath shows.
    mWasteRef->SetInfo(kInfoEraseHook, EraseHook([](QPainter& painter, const QRectF& rect, TextEngine& engine) {
        auto* view = static_cast<CWasteView*>(engine.Info<void*>(kInfoRefCon));
        if (view && view->mDrawsBackground)
            painter.fillRect(rect, Qt::white);
    }));
}

bool CWasteView::ClipboardPicture(std::string* pict) const
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasImage())
        return false;
    // A null pict only asks whether an image is there, without converting it.
    if (!pict)
        return true;
    *pict = styledtext::PictureOfImage(qvariant_cast<QImage>(data->imageData()));
    // An image that can't be converted counts as no picture.
    return !pict->empty();
}

void CWasteView::InsertPicture(const std::string& pict)
{
    // Runs inside RunEdit; a failed allocation or insertion throws, and the graphic is freed by
    // its unique_ptr.
    RunEdit([&] {
        auto graphic = std::make_unique<styledtext::CExamGraphic>(&pict, false);
        Handle h = styledtext::NewObjectHandle(graphic.get());
        if (!h)
            Throw_(memFullErr, "The picture could not be inserted.");
        if (OSErr err = mWasteRef->InsertObject(styledtext::kObjectGraphic, h)) {
            DisposeHandle(h);
            Throw_(err, "The picture could not be inserted.");
        }
        graphic.release();
    });
}

void CWasteView::ResizeObject(styledtext::CExamWEObject* object, const ObjectSize* size, Boolean markModified)
{
    WithSwitchesOff(true, [&] {
        std::shared_ptr<TextObject> found;
        // Objects are walked from offset 0 and matched by address; the first match is resized and
        // the walk stops, while no match changes nothing.
        for (SInt32 at = mWasteRef->FindNextObject(0, &found); at >= 0;
             at = mWasteRef->FindNextObject(at + 1, &found)) {
            if (styledtext::ObjectOf(*found) != object)
                continue;
            found->SetSize(*size);
            AdjustImageToText();
            if (markModified)
                SetModified(true, false);
            return;
        }
    });
}

void CWasteView::DoPictureSize()
{
    // Only a selected graphic can be sized, and a cancelled dialog changes nothing.
    std::shared_ptr<TextObject> selected = mWasteRef->GetSelectedObject();
    styledtext::CExamWEObject* object = selected ? styledtext::ObjectOf(*selected) : nullptr;
    if (!object)
        return;
    styledtext::PictureSettings settings;
    styledtext::DoPictureSizeDialog(settings, LCommander::GetTopCommander(), *object);
    if (!settings.ok)
        return;
    object->ApplyPictureSettings(settings);
    const ObjectSize size = styledtext::DisplaySize(*object);
    // The shift follows the rules of EndGraphic, except that a top-aligned picture measures
    // against the style at the selection start and the centred case halves the Fixed value.
    Fixed shift = 0;
    switch (object->GetAlignment()) {
    case styledtext::kAlignCentred: shift = -FixedFromInt(size.height) / 2; break;
    case styledtext::kAlignTop: {
        SInt32 start, end;
        mWasteRef->GetSelection(start, end);
        TextAttributes at;
        if (mWasteRef->GetStyle(start, at) == noErr)
            shift = at.chars.size - FixedFromInt(size.height);
        break;
    }
    case styledtext::kAlignBaseline: shift = object->GetVerticalOffset(); break;
    default: break;
    }
    TextAttributes a;
    a.chars.shift = shift;
    // The shift is set at the selection before the object is resized and the view is marked
    // modified.
    mWasteRef->SetStyle(kSelectionBound, kSelectionBound, TagSet{kTagShift}, a);
    ResizeObject(object, &size, true);
}
