/*
 * Decodes a JPEG completely in memory to find out whether it is sound, and makes small grey
 * pictures. libjpeg reports errors through callbacks that must not return, so jpegFault jumps back
 * out of the library with longjmp and returns the message; an empty result means no fault.
 */
#include "Jpeg.h"

#include <cstdio>
#include <cstdlib>
#include <csetjmp>
#include <vector>

#include <jpeglib.h>

namespace ridgemark::soak {

namespace {

struct ErrorManager {
    // Must stay the first member: the library knows only this part, and onError casts its address
    // back to the whole structure.
    jpeg_error_mgr standard;
    std::jmp_buf escape;
    char message[JMSG_LENGTH_MAX];
};

void onError(j_common_ptr info)
{
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->escape, 1);
}

// A warning (a damaged stream the library would still show) is a fault here too.
void onWarning(j_common_ptr info, int level)
{
    // Warnings have level -1; zero and above are trace messages, which are ignored.
    if (level < 0)
        onError(info);
}

}  // namespace

std::string jpegFault(const std::string& bytes)
{
    if (bytes.empty())
        return "no bytes";
    jpeg_decompress_struct decoder{};
    ErrorManager errors{};
    decoder.err = jpeg_std_error(&errors.standard);
    errors.standard.error_exit = onError;
    errors.standard.emit_message = onWarning;
    // Declared before the jump point, so that a jump back leaves it whole.
    std::vector<unsigned char> line;
    // An error in a later library call lands here with a non-zero result. The decoder was zeroed
    // at the start, so destroying it works even if creation failed.
    if (setjmp(errors.escape)) {
        jpeg_destroy_decompress(&decoder);
        return errors.message;
    }
    jpeg_create_decompress(&decoder);
    jpeg_mem_src(&decoder, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    jpeg_read_header(&decoder, TRUE);
    jpeg_start_decompress(&decoder);
    // The output size is known only after jpeg_start_decompress.
    line.resize(static_cast<std::size_t>(decoder.output_width) * static_cast<std::size_t>(decoder.output_components));
    while (decoder.output_scanline < decoder.output_height) {
        unsigned char* rows[] = {line.data()};
        jpeg_read_scanlines(&decoder, rows, 1);
    }
    const bool empty = decoder.output_width == 0 || decoder.output_height == 0;
    jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
    return empty ? "an image of no pixels" : "";
}

std::string grayJpeg(unsigned seed)
{
    constexpr int kSide = 64;
    jpeg_compress_struct encoder{};
    jpeg_error_mgr errors{};
    encoder.err = jpeg_std_error(&errors);
    jpeg_create_compress(&encoder);
    // Given a null buffer, jpeg_mem_dest allocates one with malloc and leaves it to the caller,
    // hence the free below.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&encoder, &buffer, &size);
    encoder.image_width = kSide;
    encoder.image_height = kSide;
    encoder.input_components = 1;
    encoder.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&encoder);
    jpeg_set_quality(&encoder, 90, TRUE);
    jpeg_start_compress(&encoder, TRUE);
    std::vector<unsigned char> line(kSide);
    while (encoder.next_scanline < kSide) {
        // A slanted gradient that wraps at 256: x 10, row 5 and seed 7 give 30 + 10 + 7 = 47.
        // Seeds 256 apart give the same picture.
        for (int x = 0; x < kSide; ++x)
            line[static_cast<std::size_t>(x)] =
                static_cast<unsigned char>((x * 3 + static_cast<int>(encoder.next_scanline) * 2 + static_cast<int>(seed)) & 0xFF);
        unsigned char* rows[] = {line.data()};
        jpeg_write_scanlines(&encoder, rows, 1);
    }
    jpeg_finish_compress(&encoder);
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&encoder);
    std::free(buffer);
    return bytes;
}

}  // namespace ridgemark::soak
