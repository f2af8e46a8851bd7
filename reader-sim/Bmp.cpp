/*
 * Turns an 8-bit grey image into the bytes of a Windows BMP file. writeBmp fills a buffer that the
 * caller has sized with bmpSize; bmpFile allocates such a buffer itself and has it filled. The put
 * helpers take the output pointer by reference and move it on, so the order of their calls is the
 * layout of the file.
 */
#include "Bmp.h"

#include "ReaderErrors.h"

#include <cstring>

namespace ridgemark::readersim {

namespace {

// Rounds up to a multiple of four: a width of 5 gives (5 + 3) & ~3 = 8, and 8 stays 8.
std::uint32_t rowBytes(std::uint32_t width) { return (width + 3) & ~3u; }

void put16(std::uint8_t*& out, std::uint32_t value)
{
    *out++ = static_cast<std::uint8_t>(value);
    *out++ = static_cast<std::uint8_t>(value >> 8);
}

void put32(std::uint8_t*& out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

}  // namespace

std::uint64_t bmpSize(std::uint32_t width, std::uint32_t height)
{
    // The product is taken in 64 bits, as 32 could overflow for a large image.
    return kBmpHeaderBytes + std::uint64_t(rowBytes(width)) * height;
}

void writeBmp(const std::uint8_t* raw, std::uint32_t width, std::uint32_t height, std::uint8_t* out)
{
    const auto size = static_cast<std::uint32_t>(bmpSize(width, height));
    const std::uint32_t stride = rowBytes(width);
    // 500 dpi gives 5,000,000 / 254 = 19685 in whole numbers.
    const std::uint32_t pixelsPerMetre = static_cast<std::uint32_t>(kImageDpi * 10000 / 254);
    *out++ = 'B';
    *out++ = 'M';
    put32(out, size);
    put32(out, 0);                 // reserved
    put32(out, kBmpHeaderBytes);   // offset of the pixels
    put32(out, 40);                // BITMAPINFOHEADER
    put32(out, width);
    put32(out, height);            // positive: bottom-up rows
    put16(out, 1);                 // planes
    put16(out, 8);                 // bits per pixel
    put32(out, 0);                 // no compression
    put32(out, stride * height);
    put32(out, pixelsPerMetre);
    put32(out, pixelsPerMetre);
    put32(out, 256);               // palette entries used
    put32(out, 256);               // all important
    for (std::uint32_t grey = 0; grey < 256; ++grey) {
        *out++ = static_cast<std::uint8_t>(grey);  // blue, green, red, reserved
        *out++ = static_cast<std::uint8_t>(grey);
        *out++ = static_cast<std::uint8_t>(grey);
        *out++ = 0;
    }
    for (std::uint32_t row = 0; row < height; ++row) {
        // The first row stored is the last of raw, whose rows have no padding between them.
        std::memcpy(out, raw + std::size_t(height - 1 - row) * width, width);
        // The caller's buffer may hold anything, so the zero to three padding bytes are set too.
        std::memset(out + width, 0, stride - width);
        out += stride;
    }
}

std::vector<std::uint8_t> bmpFile(const std::uint8_t* raw, std::uint32_t width, std::uint32_t height)
{
    std::vector<std::uint8_t> file(bmpSize(width, height));
    writeBmp(raw, width, height, file.data());
    return file;
}

}  // namespace ridgemark::readersim
