/*
 * Keeps one exam picture in up to six renditions: metafile, PICT, JPEG, and PNG at 72, 96 and 300
 * dpi. Each rendition holds its bytes, a size, a scale and a drawable picture made from the bytes.
 * A graphic is built either from PICT bytes, converted to JPEG and/or PNGs by size rules, or from
 * the block Serialize writes: a 116-byte little-endian header followed by nine sections.
 * ChooseRendition picks what GetSize, Draw and WriteRTFAsMacPict use. WritePictureGroups writes
 * the stored renditions as RTF groups. A failed PNG conversion marks the graphic and leaves a
 * placeholder picture in place.
 */
#include "desktop/styledtext/CExamGraphic.h"

#include "common/picture/PICTReader.h"
#include "common/picture/PNGUtils.h"
#include "common/picture/PictureConversion.h"
#include "platform/gui/UModalAlerts.h"

#include <QPainter>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace styledtext {

namespace {

// Header layout: version at 0, layout-only byte at 4, height 8, width 12, scale 16, alignment 20,
// vertical offset 24. Section offsets are at 28 to 52, 60 and 64, the is-object byte at 56, and
// six size/scale pairs from 68. So 68 + 6 × 8 = 116.
constexpr size_t kHeaderSize = 116;
constexpr SInt32 kStreamVersion = 1;
constexpr OSErr kDamaged = paramErr;

// Clamping before the cast keeps out-of-range values at the ends; 40000.0 becomes 32767.
SInt16 ClampShort(double v) { return SInt16(std::clamp(v, -32768.0, 32767.0)); }
SInt32 ClampLong(double v) { return SInt32(std::clamp(v, -2147483648.0, 2147483647.0)); }

// The streamed block's integers are little-endian, the byte order of every machine we build for.
void Put32(std::string& b, size_t at, UInt32 v)
{
    // Low byte first: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}
UInt32 Get32(const std::string& b, size_t at)
{
    UInt32 v = 0;
    for (int i = 0; i < 4; ++i)
        v |= UInt32(UInt8(b[at + size_t(i)])) << (8 * i);
    return v;
}
void PutPair(std::string& b, size_t at, SizePair p)
{
    // Four bytes: v, then h, each a little-endian 16-bit value, as GetPair reads them back.
    b[at] = char(UInt16(p.v) & 0xFF);
    b[at + 1] = char(UInt16(p.v) >> 8);
    b[at + 2] = char(UInt16(p.h) & 0xFF);
    b[at + 3] = char(UInt16(p.h) >> 8);
}
SizePair GetPair(const std::string& b, size_t at)
{
    auto half = [&](size_t i) { return SInt16(UInt16(UInt8(b[i]) | (UInt8(b[i + 1]) << 8))); };
    return {half(at), half(at + 2)};
}

std::string Number(SInt64 n) { return std::to_string(n); }

bool IsEnhancedMetafile(const std::string& data)
{
    // Looks for the text " EMF" at byte 40. Metafile data shorter than 44 bytes is always written
    // as \wmetafile8.
    return data.size() >= 44 && std::memcmp(data.data() + 40, " EMF", 4) == 0;
}

// Alert details are cut to their first 255 characters.
std::string Truncated(const std::string& message) { return message.substr(0, 255); }

PictureSizeDialogProc& Dialog()
{
    // Empty until SetPictureSizeDialog installs a dialog.
    static PictureSizeDialogProc dialog;
    return dialog;
}

}  // namespace

// --- DrawablePicture

std::unique_ptr<DrawablePicture> DrawablePicture::Make(std::string pict)
{
    q_pict::Rect frame;
    // Returns null when the PICT frame cannot be read, so callers must test the result.
    if (!q_pict::ReadPictFrame(pict.data(), pict.size(), frame))
        return nullptr;
    return std::unique_ptr<DrawablePicture>(new DrawablePicture(std::move(pict), frame));
}

const QImage& DrawablePicture::Image() const
{
    // Drawn at most once. mDrawn is set before drawing, so a failed draw is not retried and the
    // empty image is returned from then on.
    if (mDrawn)
        return mImage;
    mDrawn = true;
    const std::unique_ptr<q_pict::GWorld> world = q_pict::DrawPictAtFrame(mPict.data(), mPict.size());
    if (!world)
        return mImage;
    QImage image(world->width(), world->height(), QImage::Format_RGB32);
    if (image.isNull())
        return mImage;
    for (int32_t y = 0; y < world->height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int32_t x = 0; x < world->width(); ++x) {
            // Copies pixel by pixel into an opaque RGB32 image.
            const q_pict::RGB8 c = world->pixel(x, y);
            line[x] = qRgb(c.r, c.g, c.b);
        }
    }
    mImage = std::move(image);
    return mImage;
}

// --- CPicture

void CPicture::Clear()
{
    data.clear();
    // Asks for the byte buffer's memory back, drops the picture, and resets the size to zero and
    // the scale to 100 %.
    data.shrink_to_fit();
    picture.reset();
    size = {};
    scale = {100, 100};
}

void CPicture::Assign(std::string bytes, SizePair pixels, SizePair percent)
{
    // Clears first, so the old drawable picture goes. The caller's setter then makes a new one for
    // the new bytes.
    Clear();
    data = std::move(bytes);
    size = pixels;
    scale = percent;
}

// --- CExamWEObject

void CExamWEObject::ApplyPictureSettings(const PictureSettings& settings)
{
    // When settings.ok is false, nothing changes. The scale goes in at priority 3, the same
    // priority the block constructor uses.
    if (!settings.ok)
        return;
    SetScale(settings.scale, 3);
    SetAlignment(settings.mode);
    SetVerticalOffset(settings.offset);
}

void CExamWEObject::GetNaturalSize(SizePair& size) const
{
    size = mNaturalSize;
    // A zero on either side falls back to the default size.
    if (size.v == 0 || size.h == 0)
        GetDefaultSize(size);
}

void CExamWEObject::SetSize(SInt32 height, SInt32 width)
{
    mHeight = height;
    mWidth = width;
}

void CExamWEObject::GetSize(SInt32& height, SInt32& width) const
{
    height = mHeight;
    width = mWidth;
    // With no stored size, the natural size × 20 is used, so a natural 100 × 50 gives 2000 × 1000.
    if (height == 0 || width == 0) {
        SizePair natural;
        GetNaturalSize(natural);
        height = SInt32(natural.v) * 20;
        width = SInt32(natural.h) * 20;
    }
}

void CExamWEObject::SetScale(SizePair scale, SInt32 priority)
{
    // A lower priority than the stored one is ignored; an equal or higher one replaces it. After
    // priority 3, a call at 2 does nothing.
    if (mScalePriority > priority)
        return;
    mScale = scale;
    mScalePriority = priority;
}

void CExamWEObject::GetScale(SizePair& scale) const
{
    scale = mScale;
    if (scale.v == 0 || scale.h == 0)
        scale = {100, 100};
}

// --- CExamGraphic: construction

bool CExamGraphic::WantsJPEG(size_t pictBytes, size_t png300Bytes)
{
    // A JPEG is wanted when the PICT or its 300-dpi PNG reaches its size threshold.
    return pictBytes >= kJPEGPictBytes || png300Bytes >= kJPEGPNGBytes;
}

bool CExamGraphic::KeepsJPEGOnly(size_t jpegBytes, size_t png300Bytes)
{
    // The JPEG alone is kept when one was made and either no 300-dpi PNG exists or the JPEG is no
    // larger.
    return jpegBytes > 0 && (png300Bytes == 0 || jpegBytes <= png300Bytes);
}

CExamGraphic::CExamGraphic(const std::string* pict, bool layoutOnly) : mLayoutOnly(layoutOnly)
{
    // A null PICT leaves an empty graphic.
    if (!pict)
        return;
    q_pict::Rect frame;
    SInt32 hRes = 0, vRes = 0;
    if (!q_pict::ReadPictFrame(pict->data(), pict->size(), frame, &hRes, &vRes))
        throw SInt32(kDamaged);
    // Resolutions are 16.16 fixed values, and 0 means 72 dpi. Take a 144-dpi PICT 288 points wide:
    // the scale is trunc(72 / 144 × 100 + 0.5) = 50, and the width in twips is 288 × 72 / 144 × 20
    // = 2880.
    const double hDpi = hRes > 0 ? hRes / 65536.0 : 72.0, vDpi = vRes > 0 ? vRes / 65536.0 : 72.0;
    const SizePair size{ClampShort(frame.height()), ClampShort(frame.width())};
    const SizePair scale{ClampShort(std::trunc(72 / vDpi * 100 + 0.5)), ClampShort(std::trunc(72 / hDpi * 100 + 0.5))};
    const SInt32 heightTwips = ClampLong(std::trunc(frame.height() * 72 / vDpi * 20 + 0.5));
    const SInt32 widthTwips = ClampLong(std::trunc(frame.width() * 72 / hDpi * 20 + 0.5));

    std::string png96, png300, jpeg;
    size_t png96Bytes = 0, png300Bytes = 0, jpegBytes = 0;
    // Large PICTs skip the PNGs at first. png300Bytes then stays 0, so WantsJPEG depends on the
    // PICT size alone and any non-empty JPEG is kept.
    const bool pngsMade = pict->size() < kJPEGPictBytes;
    if (pngsMade) {
        png96 = ConvertPICTToPNG(*pict, 96, png96Bytes);
        png300 = ConvertPICTToPNG(*pict, 300, png300Bytes);
    }
    if (WantsJPEG(pict->size(), png300Bytes))
        jpeg = ConvertPICTToJPEG(*pict, jpegBytes);
    if (KeepsJPEGOnly(jpegBytes, png300Bytes)) {
        SetJPEGRendition(std::move(jpeg), size, scale);
    } else {
        // When the JPEG is not kept, the PNGs skipped above are made now.
        if (!pngsMade) {
            png96 = ConvertPICTToPNG(*pict, 96, png96Bytes);
            png300 = ConvertPICTToPNG(*pict, 300, png300Bytes);
        }
        SetPICTRendition(*pict, size, scale);
        // The PNG renditions carry no size or scale of their own.
        SetPNG96Rendition(std::move(png96), {}, {});
        SetPNG300Rendition(std::move(png300), {}, {});
    }
    SetSize(heightTwips, widthTwips);
}

CExamGraphic::CExamGraphic(const std::string& b)
{
    // Every offset lies inside the block and none goes back, so no section reaches past it.
    static constexpr size_t kOffsets[9] = {28, 32, 36, 40, 44, 48, 52, 60, 64};
    // The block must hold the whole header and start with version 1, or construction throws
    // paramErr.
    if (b.size() < kHeaderSize || Get32(b, 0) != UInt32(kStreamVersion))
        throw SInt32(kDamaged);
    size_t at[10];
    size_t previous = kHeaderSize;
    // Offsets must not decrease and must not pass the end of the block; the first may not fall
    // inside the header. at[9] is the block size, so the last section runs to the end. With a
    // 116-byte block and every offset 116, all nine sections are empty.
    for (int i = 0; i < 9; ++i) {
        const size_t offset = Get32(b, kOffsets[i]);
        if (offset < previous || offset > b.size())
            throw SInt32(kDamaged);
        at[i] = previous = offset;
    }
    at[9] = b.size();
    std::string sections[9];
    try {
        for (int i = 0; i < 9; ++i)
            sections[i] = b.substr(at[i], at[i + 1] - at[i]);
    } catch (const std::bad_alloc&) {
        // A failed copy becomes memFullErr, the same code Serialize returns.
        throw SInt32(memFullErr);
    }
    mLayoutOnly = b[4] != 0;
    SetSize(SInt32(Get32(b, 8)), SInt32(Get32(b, 12)));
    SetScale(GetPair(b, 16), 3);
    SetAlignment(SInt32(Get32(b, 20)));
    SetVerticalOffset(textengine::Fixed(Get32(b, 24)));
    // Rendition i has its size at 68 + 8i and its scale 4 bytes later.
    auto size = [&](int i) { return GetPair(b, 68 + size_t(i) * 8); };
    auto scale = [&](int i) { return GetPair(b, 68 + size_t(i) * 8 + 4); };
    // Empty sections leave their renditions unset.
    if (!sections[0].empty())
        SetMetafileRendition(std::move(sections[0]), size(0), scale(0));
    if (!sections[1].empty())
        SetPICTRendition(std::move(sections[1]), size(1), scale(1));
    if (!sections[2].empty())
        SetJPEGRendition(std::move(sections[2]), size(2), scale(2));
    if (!sections[3].empty())
        SetPNG72Rendition(std::move(sections[3]), size(3), scale(3));
    if (!sections[4].empty())
        SetPNG96Rendition(std::move(sections[4]), size(4), scale(4));
    if (!sections[5].empty())
        SetPNG300Rendition(std::move(sections[5]), size(5), scale(5));
    // The object type and class are set even when empty.
    SetObjectType(sections[6]);
    SetIsObject(b[56] != 0);
    SetObjectClass(sections[7]);
    if (!sections[8].empty())
        SetObjectData(sections[8].data(), sections[8].size());
}

// --- Renditions

void CExamGraphic::SetMetafileRendition(std::string data, SizePair size, SizePair scale)
{
    // No drawable picture is made, and ChooseRendition never picks this rendition.
    mMetafile.Assign(std::move(data), size, scale);
}

void CExamGraphic::SetPICTRendition(std::string data, SizePair size, SizePair scale)
{
    mPICT.Assign(std::move(data), size, scale);
    if (mPICT.HasData()) {
        mPICT.picture = DrawablePicture::Make(mPICT.data);
        // A PICT whose frame cannot be read still draws, as the placeholder.
        if (!mPICT.picture)
            mPICT.picture = DrawablePicture::Make(PlaceholderPicture());
    }
}

void CExamGraphic::SetJPEGRendition(std::string data, SizePair size, SizePair scale)
{
    mJPEG.Assign(std::move(data), size, scale);
    if (mJPEG.HasData()) {
        std::string pict = q_pict::ConvertJPEGToPICTData(mJPEG.data);
        // If the JPEG cannot be turned into PICT data, it gets no picture, and ChooseRendition
        // passes over it.
        if (!pict.empty())
            mJPEG.picture = DrawablePicture::Make(std::move(pict));
    }
}

void CExamGraphic::SetPNGRendition(CPicture& rendition, std::string data, SizePair size, SizePair scale, int dpi)
{
    rendition.Assign(std::move(data), size, scale);
    if (rendition.HasData())
        rendition.picture = ConvertPNGToPICT(rendition.data, dpi);
    // Once any PNG of this graphic has failed to convert, a vertical scale outside 10 to 500 takes
    // the horizontal one, or both become 100 if that is out of range too. For example, {0, 80}
    // becomes {80, 80} and {600, 700} becomes {100, 100}.
    if (mConversionFailed) {
        auto bad = [](SInt16 v) { return v < 10 || v > 500; };
        if (bad(rendition.scale.v)) {
            if (bad(rendition.scale.h))
                rendition.scale = {100, 100};
            else
                rendition.scale.v = rendition.scale.h;
        }
    }
}

void CExamGraphic::SetPNG72Rendition(std::string data, SizePair size, SizePair scale)
{
    SetPNGRendition(mPNG72, std::move(data), size, scale, 72);
}

void CExamGraphic::SetPNG96Rendition(std::string data, SizePair size, SizePair scale)
{
    SetPNGRendition(mPNG96, std::move(data), size, scale, 96);
}

void CExamGraphic::SetPNG300Rendition(std::string data, SizePair size, SizePair scale)
{
    SetPNGRendition(mPNG300, std::move(data), size, scale, 300);
}

void CExamGraphic::SetObjectData(const void* data, size_t length)
{
    mObjectData.assign(static_cast<const char*>(data), length);
}

// --- Conversions

std::string CExamGraphic::ConvertPICTToPNG(const std::string& pict, int dpi, size_t& byteCount)
{
    // On a PngException, the user gets an alert and the result is empty with byteCount 0. Other
    // exceptions pass on to the caller.
    byteCount = 0;
    try {
        std::string png = q_pict::ConvertPICTToPNGData(pict, dpi);
        byteCount = png.size();
        return png;
    } catch (const PngException& e) {
        AlertPICTToPNGError(e.what());
        return {};
    }
}

std::unique_ptr<DrawablePicture> CExamGraphic::ConvertPNGToPICT(const std::string& png, int dpi)
{
    try {
        // A picture that cannot be made is turned into a PngException, so both failures share one
        // handler.
        if (auto picture = DrawablePicture::Make(q_pict::ConvertPNGToPICTData(png, dpi)))
            return picture;
        throw PngException("ConvertPNGToPICT: could open a picture");
    } catch (const PngException& e) {
        // A user hears of an object's broken picture once, and never from a printout.
        if (!mLayoutOnly && !mConversionFailed)
            AlertPNGToPICTError(e.what());
        // Set after the check, so only the first failure alerts, and never in layout-only mode.
        mConversionFailed = true;
        return DrawablePicture::Make(PlaceholderPicture());
    }
}

std::string CExamGraphic::ConvertPICTToJPEG(const std::string& pict, size_t& byteCount)
{
    // byteCount is the JPEG's size, 0 when nothing was made.
    std::string jpeg = q_pict::ConvertPICTToJPEGData(pict);
    byteCount = jpeg.size();
    return jpeg;
}

// --- Choosing, measuring, drawing

const CPicture* CExamGraphic::ChooseRendition(const QRectF* rect, bool best, SInt16* resolution) const
{
    // 72 unless a 96- or 300-dpi PNG is returned. JPEG and then PICT win outright whenever they
    // have a picture.
    if (resolution)
        *resolution = 72;
    if (mJPEG.picture)
        return &mJPEG;
    if (mPICT.picture)
        return &mPICT;
    SizePair scale;
    GetScale(scale);
    // With no rect every PNG fits. With a rect, a PNG does not fit if the graphic is scaled above
    // 100 % in a direction where the PNG is smaller than the rect.
    auto fits = [&](const CPicture& c) {
        if (!rect)
            return true;
        return !((scale.h > 100 && c.picture->Width() < rect->width()) ||
                 (scale.v > 100 && c.picture->Height() < rect->height()));
    };
    // With best false, a fitting 72-dpi PNG comes before the 96-dpi one.
    if (mPNG72.picture && !best && fits(mPNG72))
        return &mPNG72;
    const CPicture* candidate = nullptr;
    if (mPNG96.picture) {
        candidate = &mPNG96;
        if (resolution)
            *resolution = 96;
    } else if (mPNG72.picture) {
        candidate = &mPNG72;
    }
    // When best is true, or the candidate does not fit, the 300-dpi PNG is used if present,
    // otherwise the candidate. Example: at 150 % wide, a 200-pixel PNG96 drawn into a 300-wide
    // rect does not fit, so PNG300 is chosen.
    if (candidate && !best && fits(*candidate))
        return candidate;
    if (mPNG300.picture) {
        if (resolution)
            *resolution = 300;
        return &mPNG300;
    }
    return candidate;
}

void CExamGraphic::GetSize(SInt32& height, SInt32& width) const
{
    if (mHeight != 0 && mWidth != 0) {
        height = mHeight;
        width = mWidth;
        return;
    }
    // Pixels become twips by resolution: a 192-pixel PNG96 gives 192 / 96 × 72 × 20 = 2880.
    SInt16 resolution = 72;
    if (const CPicture* chosen = ChooseRendition(nullptr, false, &resolution)) {
        width = ClampLong(std::trunc(double(chosen->picture->Width()) / resolution * 72 * 20 + 0.5));
        height = ClampLong(std::trunc(double(chosen->picture->Height()) / resolution * 72 * 20 + 0.5));
        return;
    }
    CExamWEObject::GetSize(height, width);
}

void CExamGraphic::Draw(QPainter& painter, const QRectF& rect) const
{
    // Layout-only graphics always ask for the best rendition.
    const CPicture* chosen = ChooseRendition(&rect, mLayoutOnly, nullptr);
    if (!chosen)
        return;
    const QImage& image = chosen->picture->Image();
    if (image.isNull())
        return;
    SizePair scale;
    GetScale(scale);
    QRectF target = rect;
    // At 100 % a picture smaller than its place is centred there, not stretched.
    const SInt32 frameWidth = chosen->picture->Width(), frameHeight = chosen->picture->Height();
    // Example: a 200-wide picture in a 300-wide rect is drawn 200 wide, starting 50 from the left.
    if (scale.h == 100 && rect.width() > frameWidth) {
        target.moveLeft(rect.left() + ((SInt32(rect.width()) - frameWidth) >> 1));
        target.setWidth(frameWidth);
    }
    if (scale.v == 100 && rect.height() > frameHeight) {
        target.moveTop(rect.top() + ((SInt32(rect.height()) - frameHeight) >> 1));
        target.setHeight(frameHeight);
    }
    // Saved and restored so the caller's painter state returns unchanged.
    painter.save();
    painter.setBackground(QColor(0xFF, 0xFF, 0xFF));
    painter.setPen(Qt::black);
    painter.drawImage(target, image);
    painter.restore();
}

// --- RTF

void CExamGraphic::WritePictureGroup(std::string& out, const CPicture& rendition, const char* kind) const
{
    const textengine::Fixed offset = GetVerticalOffset();
    if (offset != 0) {
        const SInt32 halfPoints = offset / 32768;
        out += halfPoints > 0 ? "{\\up" : "{\\dn";
        out += Number(std::abs(SInt64(halfPoints)));
    }
    out += "{\\pict";
    out += kind;
    out += "\\sspicalign" + Number(GetAlignment()) + " ";
    // Each size word is written only when both its sides are positive.
    if (rendition.size.h > 0 && rendition.size.v > 0)
        out += "\\picw" + Number(rendition.size.h) + "\\pich" + Number(rendition.size.v) + " ";
    SInt32 height = 0, width = 0;
    GetSize(height, width);
    if (width > 0 && height > 0)
        out += "\\picwgoal" + Number(width) + "\\pichgoal" + Number(height) + " ";
    SizePair scale;
    GetScale(scale);
    if (scale.h > 0 && scale.v > 0)
        out += "\\picscalex" + Number(scale.h) + "\\picscaley" + Number(scale.v) + " ";
    // \bin is followed by the exact byte count and then the raw bytes.
    out += "\\bin" + Number(SInt64(rendition.data.size())) + " ";
    out += rendition.data;
    out += "}";
    // Closes the raise or lower group and resets the offset.
    if (offset != 0)
        out += "}\\dn0";
}

void CExamGraphic::WritePictureGroups(std::string& out) const
{
    // Renditions without data are left out. The \* destinations are ones RTF readers may skip if
    // they do not know them.
    auto destination = [&](const char* word, const CPicture& rendition, const char* kind) {
        if (!rendition.HasData())
            return;
        out += "{";
        out += word;
        WritePictureGroup(out, rendition, kind);
        out += "}";
    };
    // Only one branch is taken. A metafile outranks PICT, PICT outranks JPEG, and the first PNG
    // among 300, 96 and 72 is used last.
    if (mMetafile.HasData()) {
        out += "{\\QHWMF";
        destination("\\*\\QHPNG300", mPNG300, "\\pngblip");
        destination("\\*\\QHPNG72", mPNG72, "\\pngblip");
        destination("\\QHRESULT", mMetafile, IsEnhancedMetafile(mMetafile.data) ? "\\emfblip" : "\\wmetafile8");
        out += "}";
    } else if (mPICT.HasData()) {
        out += "{\\QHMACPICT";
        destination("\\*\\QHPNG300", mPNG300, "\\pngblip");
        destination("\\*\\QHPNG96", mPNG96, "\\pngblip");
        destination("\\QHRESULT", mPICT, "\\macpict");
        out += "}";
    } else if (mJPEG.HasData()) {
        WritePictureGroup(out, mJPEG, "\\jpegblip");
    } else {
        for (const CPicture* png : {&mPNG300, &mPNG96, &mPNG72})
            if (png->HasData()) {
                WritePictureGroup(out, *png, "\\pngblip");
                break;
            }
    }
}

void CExamGraphic::WriteRTF(std::string& out) const
{
    // A plain picture is only its groups. An object adds its class, its type, its data as hex, and
    // the pictures as the result.
    if (!mIsObject) {
        WritePictureGroups(out);
        return;
    }
    static const char kHex[] = "0123456789ABCDEF";
    out += "{\\QHOBJECT ";
    out += mObjectClass;
    out += "{\\QHOBJTYPE " + mObjectType + "}";
    out += "{\\QHOBJDATA ";
    out.reserve(out.size() + mObjectData.size() * 2 + 64);
    for (unsigned char b : mObjectData) {
        // Two uppercase hex digits per byte: 0x3C becomes "3C".
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    out += "}{\\QHRESULT";
    WritePictureGroups(out);
    out += "}}";
}

void CExamGraphic::WriteRTFAsMacPict(std::string& out)
{
    // PICT data is written as stored, else JPEG. Otherwise the best rendition's picture bytes
    // stand in as PICT for one write.
    if (mPICT.HasData()) {
        WritePictureGroup(out, mPICT, "\\macpict");
        return;
    }
    if (mJPEG.HasData()) {
        WritePictureGroup(out, mJPEG, "\\jpegblip");
        return;
    }
    const CPicture* chosen = ChooseRendition(nullptr, true, nullptr);
    if (!chosen)
        return;
    // A temporary QuickDraw rendition, empty again once written.
    mPICT.data = chosen->picture->Data();
    // Clamped to 16 bits. Clear afterwards leaves the PICT rendition empty, with a scale of 100 %.
    mPICT.size = {ClampShort(chosen->picture->Height()), ClampShort(chosen->picture->Width())};
    WritePictureGroup(out, mPICT, "\\macpict");
    mPICT.Clear();
}

OSErr CExamGraphic::Serialize(std::string& block) const
{
    const std::string* sections[9] = {&mMetafile.data, &mPICT.data, &mJPEG.data,  &mPNG72.data,   &mPNG96.data,
                                      &mPNG300.data,   &mObjectType, &mObjectClass, &mObjectData};
    static constexpr size_t kOffsets[9] = {28, 32, 36, 40, 44, 48, 52, 60, 64};
    size_t total = kHeaderSize;
    for (const std::string* s : sections)
        total += s->size();
    // Offsets are 32-bit, so a block past 4 GiB is refused with memFullErr.
    if (total > 0xFFFFFFFFu)
        return memFullErr;
    try {
        // Zero-filled, so bytes 5 to 7 and 57 to 59 stay zero.
        block.assign(total, '\0');
    } catch (const std::bad_alloc&) {
        return memFullErr;
    }
    Put32(block, 0, UInt32(kStreamVersion));
    block[4] = char(mLayoutOnly ? 1 : 0);
    SInt32 height = 0, width = 0;
    // The size written is the one GetSize computes, so a graphic with no stored size saves its
    // derived twips.
    GetSize(height, width);
    Put32(block, 8, UInt32(height));
    Put32(block, 12, UInt32(width));
    SizePair scale;
    // GetScale turns zero sides into 100, so the saved scale is never zero.
    GetScale(scale);
    PutPair(block, 16, scale);
    Put32(block, 20, UInt32(GetAlignment()));
    Put32(block, 24, UInt32(GetVerticalOffset()));
    block[56] = char(mIsObject ? 1 : 0);
    const CPicture* renditions[6] = {&mMetafile, &mPICT, &mJPEG, &mPNG72, &mPNG96, &mPNG300};
    for (int i = 0; i < 6; ++i) {
        PutPair(block, 68 + size_t(i) * 8, renditions[i]->size);
        PutPair(block, 68 + size_t(i) * 8 + 4, renditions[i]->scale);
    }
    size_t at = kHeaderSize;
    // Sections follow each other from byte 116 in the order the block constructor reads them, so
    // their offsets never decrease.
    for (int i = 0; i < 9; ++i) {
        Put32(block, kOffsets[i], UInt32(at));
        std::copy(sections[i]->begin(), sections[i]->end(), block.begin() + std::ptrdiff_t(at));
        at += sections[i]->size();
    }
    return noErr;
}

// --- The placeholder, alerts and the dialog

const std::string& PlaceholderPicture()
{
    // Made once: a 32 × 32 light-grey square with a grey border and both diagonals, recorded as
    // PICT at 72 dpi (72 << 16). It is an empty string if no drawing world can be created.
    static const std::string picture = [] {
        constexpr int32_t kSide = 32;
        auto world = q_pict::GWorld::Create({0, 0, kSide, kSide});
        if (!world)
            return std::string();
        world->fill({0xE0, 0xE0, 0xE0});
        for (int32_t i = 0; i < kSide; ++i) {
            for (const auto& [x, y] : {std::pair{i, 0}, {i, kSide - 1}, {0, i}, {kSide - 1, i}, {i, i},
                                       {kSide - 1 - i, i}})
                world->set_pixel(x, y, {0x80, 0x80, 0x80});
        }
        return q_pict::RecordPictFromGWorld(*world, 72 << 16);
    }();
    return picture;
}

void AlertPICTToPNGError(const std::string& message)
{
    UModalAlerts::StopAlert("The picture could not be converted to PNG.", Truncated(message));
}

void AlertPNGToPICTError(const std::string& message)
{
    UModalAlerts::StopAlert("A PNG picture could not be shown; a placeholder stands in for it.", Truncated(message));
}

void SetPictureSizeDialog(PictureSizeDialogProc dialog) { Dialog() = std::move(dialog); }

void DoPictureSizeDialog(PictureSettings& result, LCommander* super, CExamWEObject& object)
{
    // The result is reset first, so without an installed dialog the caller gets default settings.
    result = PictureSettings{};
    if (Dialog())
        Dialog()(result, super, object);
}

}  // namespace styledtext
