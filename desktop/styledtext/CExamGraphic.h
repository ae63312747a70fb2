// Pictures, equations and foreign objects embedded in styled text. Each keeps its picture in up
// to six renditions (a Windows metafile, a QuickDraw picture, a JPEG and PNGs at 72, 96 and 300
// dots per inch), chooses the one that suits a destination, draws it, writes itself as RTF in the
// internal and the export form, and flattens itself into the 'EXgs' block for the clipboard,
// drags and undo.
#pragma once

#include "common/picture/GWorld.h"
#include "platform/base/MacErrors.h"
#include "platform/base/MacTypes.h"
#include "platform/gui/textengine/TextAttributes.h"

#include <QImage>

#include <functional>
#include <memory>
#include <string>

class LCommander;
class QPainter;
class QRectF;

namespace styledtext {

// Two 16-bit halves, vertical first (a size in pixels or a scale in percent).
struct SizePair {
    SInt16 v = 0;
    SInt16 h = 0;
    bool operator==(const SizePair&) const = default;
};

// A picture that can be drawn: QuickDraw picture bytes with their frame (pixels) and resolution.
class DrawablePicture {
public:
    // Null when the bytes hold no picture frame.
    static std::unique_ptr<DrawablePicture> Make(std::string pict);
    const std::string& Data() const { return mPict; }
    SInt32 Width() const { return mFrame.width(); }
    SInt32 Height() const { return mFrame.height(); }
    // The picture drawn at its frame size, made on first use; null when it cannot be drawn (a
    // frame over the picture size limit is never allocated).
    const QImage& Image() const;

private:
    explicit DrawablePicture(std::string pict, const q_pict::Rect& frame) : mPict(std::move(pict)), mFrame(frame) {}
    std::string mPict;
    q_pict::Rect mFrame;
    mutable QImage mImage;
    mutable bool mDrawn = false;
};

// One rendition of an embedded picture.
class CPicture {
public:
    virtual ~CPicture() = default;
    bool HasData() const { return !data.empty(); }
    void Clear();
    // New data without a picture yet.
    void Assign(std::string bytes, SizePair pixels, SizePair percent);

    std::string data;                          // empty: none
    std::unique_ptr<DrawablePicture> picture;  // none when it cannot be drawn
    SizePair size;                             // its own pixels
    SizePair scale{100, 100};                  // percent
};

// The result of the picture size dialog.
struct PictureSettings {
    UInt8 ok = 0;
    SizePair scale;
    SInt32 mode = 0;  // placement: 0 baseline, 1 centred, 2 top
    textengine::Fixed offset = 0;
};

// Placement modes.
enum : SInt32 { kAlignBaseline = 0, kAlignCentred = 1, kAlignTop = 2 };

class CExamWEObject {
public:
    virtual ~CExamWEObject() = default;
    virtual std::string GetTypeName() const = 0;
    virtual void ApplyPictureSettings(const PictureSettings& settings);
    virtual void GetDefaultSize(SizePair& size) const { size = {150, 150}; }
    virtual void SetNaturalSize(SizePair size) { mNaturalSize = size; }
    virtual void GetNaturalSize(SizePair& size) const;
    // Display size in twips.
    virtual void SetSize(SInt32 height, SInt32 width);
    virtual void GetSize(SInt32& height, SInt32& width) const;
    // Replaces the scale unless the stored one has a higher priority.
    virtual void SetScale(SizePair scale, SInt32 priority);
    virtual void GetScale(SizePair& scale) const;
    virtual void SetAlignment(SInt32 mode) { mAlignment = mode; }
    virtual SInt32 GetAlignment() const { return mAlignment; }
    virtual void SetVerticalOffset(textengine::Fixed offset) { mVerticalOffset = offset; }
    virtual textengine::Fixed GetVerticalOffset() const { return mVerticalOffset; }

protected:
    SizePair mNaturalSize;
    SInt32 mHeight = 0, mWidth = 0;
    SizePair mScale;
    SInt32 mAlignment = 0;
    textengine::Fixed mVerticalOffset = 0;
    SInt32 mScalePriority = 0;
};

class CExamGraphic : public CExamWEObject {
public:
    // A picture pasted or dropped (its QuickDraw bytes), or none for the RTF reader. Throws the
    // error code (SInt32) when the picture has no readable frame.
    CExamGraphic(const std::string* pict, bool layoutOnly);
    // Reads the streamed form; throws the error code (SInt32): -50 for a damaged block, -108
    // when memory is short.
    explicit CExamGraphic(const std::string& streamed);
    ~CExamGraphic() override = default;

    std::string GetTypeName() const override { return "Image"; }
    void GetDefaultSize(SizePair&) const override {}
    void GetNaturalSize(SizePair& size) const override { size = {}; }
    void GetSize(SInt32& height, SInt32& width) const override;

    // Each takes the data and replaces the rendition it had.
    void SetMetafileRendition(std::string data, SizePair size, SizePair scale);
    void SetPICTRendition(std::string data, SizePair size, SizePair scale);
    void SetJPEGRendition(std::string data, SizePair size, SizePair scale);
    void SetPNG72Rendition(std::string data, SizePair size, SizePair scale);
    void SetPNG96Rendition(std::string data, SizePair size, SizePair scale);
    void SetPNG300Rendition(std::string data, SizePair size, SizePair scale);
    virtual void SetObjectType(const std::string& type) { mObjectType = type; }
    virtual void SetIsObject(bool isObject) { mIsObject = isObject; }
    virtual void SetObjectClass(const std::string& objectClass) { mObjectClass = objectClass; }
    virtual void SetObjectData(const void* data, size_t length);
    // The internal form: private picture groups, or the object group.
    virtual void WriteRTF(std::string& out) const;
    // The export form: one plain picture group.
    virtual void WriteRTFAsMacPict(std::string& out);

    // The rendition to draw into `rect` (none: any size); `best` skips the fit tests so that the
    // highest resolution present wins. `resolution` receives 72, 96 or 300.
    const CPicture* ChooseRendition(const QRectF* rect, bool best, SInt16* resolution) const;
    void Draw(QPainter& painter, const QRectF& rect) const;
    // The streamed form ('EXgs').
    OSErr Serialize(std::string& block) const;

    // The conversions between renditions; failures alert as the user must see them.
    std::string ConvertPICTToPNG(const std::string& pict, int dpi, size_t& byteCount);
    std::unique_ptr<DrawablePicture> ConvertPNGToPICT(const std::string& png, int dpi);
    std::string ConvertPICTToJPEG(const std::string& pict, size_t& byteCount);

    const CPicture& Metafile() const { return mMetafile; }
    const CPicture& PICT() const { return mPICT; }
    const CPicture& JPEG() const { return mJPEG; }
    const CPicture& PNG72() const { return mPNG72; }
    const CPicture& PNG96() const { return mPNG96; }
    const CPicture& PNG300() const { return mPNG300; }
    bool IsLayoutOnly() const { return mLayoutOnly; }
    bool ConversionFailed() const { return mConversionFailed; }
    const std::string& ObjectType() const { return mObjectType; }
    bool IsObject() const { return mIsObject; }
    const std::string& ObjectClass() const { return mObjectClass; }
    const std::string& ObjectData() const { return mObjectData; }

    // Thresholds of the rendition policy: a picture this large, or whose 300-dpi PNG is this
    // large, is offered as a JPEG.
    static constexpr size_t kJPEGPictBytes = 76800;
    static constexpr size_t kJPEGPNGBytes = 51200;
    static bool WantsJPEG(size_t pictBytes, size_t png300Bytes);
    // True when the JPEG alone stands for the picture (0 bytes: not made).
    static bool KeepsJPEGOnly(size_t jpegBytes, size_t png300Bytes);

private:
    void SetPNGRendition(CPicture& rendition, std::string data, SizePair size, SizePair scale, int dpi);
    void WritePictureGroup(std::string& out, const CPicture& rendition, const char* kind) const;
    void WritePictureGroups(std::string& out) const;

    CPicture mMetafile, mPICT, mJPEG, mPNG72, mPNG96, mPNG300;
    bool mLayoutOnly = false;
    std::string mObjectType;
    bool mIsObject = false;
    std::string mObjectClass;
    std::string mObjectData;
    bool mConversionFailed = false;
};

class COLEObject : public CExamGraphic {
public:
    explicit COLEObject(bool layoutOnly) : CExamGraphic(nullptr, layoutOnly) {}
    std::string GetTypeName() const override { return "Equation Image"; }
};

class CEquationObject : public CExamGraphic {
public:
    explicit CEquationObject(bool layoutOnly) : CExamGraphic(nullptr, layoutOnly) {}
    std::string GetTypeName() const override { return "Equation Image"; }
};

// The picture shown where a rendition cannot be drawn.
const std::string& PlaceholderPicture();

// The alerts of failed picture conversions: a stop alert with the conversion's message.
void AlertPICTToPNGError(const std::string& message);
void AlertPNGToPICTError(const std::string& message);

// The picture size dialog; the application installs it. Without one the result is not OK.
using PictureSizeDialogProc = std::function<void(PictureSettings&, LCommander*, CExamWEObject&)>;
void SetPictureSizeDialog(PictureSizeDialogProc dialog);
void DoPictureSizeDialog(PictureSettings& result, LCommander* super, CExamWEObject& object);

}  // namespace styledtext
