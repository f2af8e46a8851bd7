// A stand-in for the vendor's NImgConv that records its calls like the fake NBioBSP.

#include "biometric/NBioAPI_Type.h"

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" __attribute__((visibility("default"))) NBioAPI_RETURN NBioAPI_ImgConvRawToBmpBuf(
    const std::uint8_t*, std::uint32_t width, std::uint32_t height, std::uint8_t*, std::uint32_t* length)
{
    *length = 0;
    if (const char* path = std::getenv("FAKE_VENDOR_LOG")) {
        if (std::FILE* log = std::fopen(path, "a")) {
            std::fprintf(log, "NBioAPI_ImgConvRawToBmpBuf width=%u height=%u\n", width, height);
            std::fclose(log);
        }
    }
    return 0;
}
