#include "shell/JpegEncoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <stdexcept>

namespace ridgemark::shell {

namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return: jump back
// to the encoder with the library's message.
struct ErrorManager {
    jpeg_error_mgr library;
    std::jmp_buf escape;
    char message[JMSG_LENGTH_MAX];
};

void escapeOnError(j_common_ptr codec)
{
    auto* errors = reinterpret_cast<ErrorManager*>(codec->err);
    (*codec->err->format_message)(codec, errors->message);
    std::longjmp(errors->escape, 1);
}

bool isGrey(const QImage& picture) { return picture.isGrayscale(); }

}  // namespace

std::string encodeJpeg(const QImage& picture, std::optional<int> quality)
{
    if (picture.isNull())
        throw std::runtime_error("There is no picture to encode as JPEG.");
    const bool grey = isGrey(picture);
    const QImage pixels = picture.convertToFormat(grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);

    jpeg_compress_struct codec{};
    ErrorManager errors{};
    unsigned char* output = nullptr;
    unsigned long outputSize = 0;
    codec.err = jpeg_std_error(&errors.library);
    errors.library.error_exit = escapeOnError;
    if (setjmp(errors.escape)) {
        jpeg_destroy_compress(&codec);
        std::free(output);
        throw std::runtime_error(std::string("JPEG encoding failed: ") + errors.message);
    }
    jpeg_create_compress(&codec);
    jpeg_mem_dest(&codec, &output, &outputSize);
    codec.image_width = static_cast<JDIMENSION>(pixels.width());
    codec.image_height = static_cast<JDIMENSION>(pixels.height());
    codec.input_components = grey ? 1 : 3;
    codec.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&codec);
    if (quality)
        jpeg_set_quality(&codec, *quality, TRUE);
    jpeg_start_compress(&codec, TRUE);
    while (codec.next_scanline < codec.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.constScanLine(static_cast<int>(codec.next_scanline)));
        jpeg_write_scanlines(&codec, &row, 1);
    }
    jpeg_finish_compress(&codec);
    jpeg_destroy_compress(&codec);
    std::string bytes(reinterpret_cast<const char*>(output), outputSize);
    std::free(output);
    return bytes;
}

}  // namespace ridgemark::shell
