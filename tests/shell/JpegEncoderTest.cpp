/*
 * Encodes small drawn pictures as JPEG and decodes them again with Qt to compare format, size and
 * colour. JPEG is lossy, so pixels are compared within a tolerance.
 */
#include "shell/JpegEncoder.h"

#include <QBuffer>
#include <QImageReader>
#include <gtest/gtest.h>

using ridgemark::shell::encodeJpeg;

namespace {

QImage decode(const std::string& bytes, QByteArray* format = nullptr)
{
    QByteArray data = QByteArray::fromStdString(bytes);
    QBuffer buffer(&data);
    QImageReader reader(&buffer);
    // Asked before read(), because afterwards QImageReader may no longer be able to tell the
    // format.
    if (format)
        *format = reader.format();
    return reader.read();
}

QImage greyRamp(int width, int height)
{
    QImage picture(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.scanLine(y)[x] = static_cast<uchar>((x * 255) / width);
    return picture;
}

}  // namespace

TEST(JpegEncoder, AGreyFingerImageStaysGreyAndKeepsItsSize)
{
    QByteArray format;
    const QImage decoded = decode(encodeJpeg(greyRamp(248, 292), 90), &format);
    EXPECT_EQ(format, "jpeg");
    EXPECT_EQ(decoded.size(), QSize(248, 292));
    EXPECT_TRUE(decoded.isGrayscale());
    // Column 200 of 248 is drawn as 200 * 255 / 248 = 205 in whole numbers, within the 6 allowed
    // around 204.
    EXPECT_NEAR(qGray(decoded.pixel(200, 10)), 204, 6);
}

TEST(JpegEncoder, HigherQualityCostsMoreBytesAndColourIsKept)
{
    const QImage ramp = greyRamp(120, 80);
    EXPECT_GT(encodeJpeg(ramp, 90).size(), encodeJpeg(ramp, 20).size());
    QImage colour(40, 30, QImage::Format_RGB32);
    colour.fill(QColor(200, 30, 40));
    const QImage decoded = decode(encodeJpeg(colour));
    EXPECT_FALSE(decoded.isGrayscale());
    EXPECT_NEAR(qRed(decoded.pixel(20, 15)), 200, 8);
}

TEST(JpegEncoder, NoPictureIsAnError) { EXPECT_THROW(encodeJpeg(QImage()), std::runtime_error); }
