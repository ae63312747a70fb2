/*
 * Converts pictures between PICT, PNG and JPEG through a GWorld: the source is drawn or decoded
 * into one, and that GWorld is then encoded in the target format. PICTs are always drawn at 72
 * dpi, so the pixels follow the frame and dpi only sets the declared resolution.
 */
#include "common/picture/PictureConversion.h"

#include <sstream>

#include "common/picture/JPEGCodec.h"
#include "common/picture/PICTReader.h"
#include "common/picture/PNGUtils.h"

namespace q_pict {

namespace {
constexpr SInt32 k72dpi = 72 << 16;
}

std::string ConvertPICTToPNGData(const std::string& pict, int dpi) {
    // The pixels are the picture at its own frame size, whatever resolution is declared.
    std::unique_ptr<GWorld> world = DrawPICTIntoGWorld(pict, k72dpi, k72dpi);
    if (!world) throw PngException("CExamGraphic::ConvertPICTToPNG(): insufficient memory");
    std::stringbuf sink;
    WriteFullcolorPNGFromGWorld(*world, sink, SInt32(dpi) << 16);
    return sink.str();
}

std::string ConvertPNGToPICTData(const std::string& png, int dpi) {
    // The PNG's own pHYs is ignored; the resulting PICT declares the caller's dpi.
    std::unique_ptr<GWorld> world = ReadPNGIntoGWorld(png.data(), png.size(), nullptr);
    if (!world->LockPixels()) throw PngException("ConvertPNGToPICT: could not lock pixels");
    std::string pict = RecordPictFromGWorld(*world, SInt32(dpi) << 16);
    world->UnlockPixels();
    if (pict.empty()) throw PngException("ConvertPNGToPICT: could open a picture");
    return pict;
}

std::string ConvertPICTToJPEGData(const std::string& pict) {
    std::unique_ptr<GWorld> world = DrawPICTIntoGWorld(pict, k72dpi, k72dpi);
    // The JPEG conversions return an empty string on failure instead of throwing.
    return world ? WriteJPEGFromGWorld(*world, kJpegQualityHigh) : std::string();
}

std::string ConvertJPEGToPICTData(const std::string& jpeg) {
    std::unique_ptr<GWorld> world = ReadJPEGIntoGWorld(jpeg.data(), jpeg.size());
    return world ? RecordPictFromGWorld(*world, k72dpi) : std::string();
}

}  // namespace q_pict
