// libNImgConv.so: the simulated reader's stand-in for the vendor's image conversion
// library.

#include "Bmp.h"
#include "ReaderErrors.h"

#include "biometric/NBioAPI_Type.h"

using namespace ridgemark::readersim;

// Writes the BMP file of a raw 8-bit grey image into the caller's buffer, which the caller
// does not size: images whose BMP would exceed kLargestBmpBytes (73,494 bytes, the reader's
// own 248 x 292 image) are refused.
extern "C" __attribute__((visibility("default"))) NBioAPI_RETURN NBioAPI_ImgConvRawToBmpBuf(
    const std::uint8_t* rawImage, std::uint32_t width, std::uint32_t height, std::uint8_t* bmpBuffer,
    std::uint32_t* bmpLength)
{
    if (!rawImage || !bmpBuffer || !bmpLength)
        return kInvalidPointer;
    if (width == 0 || height == 0 || bmpSize(width, height) > kLargestBmpBytes)
        return kImageTooLarge;
    writeBmp(rawImage, width, height, bmpBuffer);
    *bmpLength = static_cast<std::uint32_t>(bmpSize(width, height));
    return kOk;
}
