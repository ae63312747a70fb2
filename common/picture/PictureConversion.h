// The conversions between the renditions of an embedded picture: PICT to PNG at a declared
// resolution, PNG to a recorded PICT, PICT to JPEG and JPEG to a recorded PICT.
#pragma once

#include <string>

namespace q_pict {

// PNG of the picture drawn at its frame size, declaring dpi dots per inch. Throws PngException
// ("CExamGraphic::ConvertPICTToPNG(): insufficient memory" when the picture cannot be drawn).
std::string ConvertPICTToPNGData(const std::string& pict, int dpi);
// A version 2 picture of the PNG's pixels declaring dpi dots per inch. Throws PngException.
std::string ConvertPNGToPICTData(const std::string& png, int dpi);
// JPEG of the picture at high quality; empty when it cannot be made.
std::string ConvertPICTToJPEGData(const std::string& pict);
// A 72 dpi picture of the JPEG's pixels; empty when the JPEG cannot be read.
std::string ConvertJPEGToPICTData(const std::string& jpeg);

}  // namespace q_pict
