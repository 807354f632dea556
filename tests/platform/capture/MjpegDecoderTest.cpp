#include "platform/codec/MjpegDecoder.h"

#include "support/ToolRunner.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QImageWriter>

#include <gtest/gtest.h>

#include <cmath>
#include <span>

using namespace framewell::platform;

namespace {

QByteArray jpegOf(const QColor& colour, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setQuality(100);
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return bytes;
}

std::span<const std::byte> bytesOf(const QByteArray& data) {
    return {reinterpret_cast<const std::byte*>(data.constData()), std::size_t(data.size())};
}

struct Ycc {
    double y, cb, cr;
};

// BT.601 video range, as the decoder writes NV12.
Ycc expectedYcc(const QColor& c) {
    const double r = c.redF(), g = c.greenF(), b = c.blueF();
    return {16 + 65.481 * r + 128.553 * g + 24.966 * b, 128 - 37.797 * r - 74.203 * g + 112.0 * b,
            128 + 112.0 * r - 93.786 * g - 18.214 * b};
}

Ycc centreOf(const PixelBuffer& buffer) {
    const auto& luma = buffer.plane(0);
    const auto& chroma = buffer.plane(1);
    const int x = buffer.width() / 2;
    const int y = buffer.height() / 2;
    const auto* yRow = reinterpret_cast<const std::uint8_t*>(luma.data + std::size_t(y) * luma.bytesPerRow);
    const auto* cRow = reinterpret_cast<const std::uint8_t*>(chroma.data + std::size_t(y / 2) * chroma.bytesPerRow);
    return {double(yRow[x]), double(cRow[(x / 2) * 2]), double(cRow[(x / 2) * 2 + 1])};
}

void expectColour(const PixelBuffer& buffer, const QColor& colour) {
    const Ycc want = expectedYcc(colour);
    const Ycc got = centreOf(buffer);
    constexpr double tolerance = 8;
    EXPECT_NEAR(got.y, want.y, tolerance) << colour.name().toStdString();
    EXPECT_NEAR(got.cb, want.cb, tolerance) << colour.name().toStdString();
    EXPECT_NEAR(got.cr, want.cr, tolerance) << colour.name().toStdString();
}

TEST(MjpegDecoderTest, DecodesPicturesIntoVideoRangeNv12OfTheBufferSize) {
    struct Case {
        QColor colour;
        QSize picture;
        QSize buffer;  // smaller than the picture: scaled down
    };
    const Case cases[] = {
        {QColor(255, 0, 0), {64, 48}, {64, 48}}, {QColor(0, 255, 0), {64, 48}, {64, 48}},
        {QColor(0, 0, 255), {64, 48}, {64, 48}}, {QColor(255, 255, 255), {64, 48}, {64, 48}},
        {QColor(0, 0, 0), {64, 48}, {64, 48}},   {QColor(200, 120, 40), {96, 54}, {48, 28}},
    };
    MjpegDecoder decoder;
    ASSERT_TRUE(decoder.isValid());
    for (const Case& c : cases) {
        const QByteArray jpeg = jpegOf(c.colour, c.picture);
        auto buffer = PixelBuffer::make(PixelFormat::nv12, c.buffer.width(), c.buffer.height());
        const std::optional<QSize> decoded = decoder.decode(bytesOf(jpeg), *buffer);
        ASSERT_TRUE(decoded.has_value()) << c.colour.name().toStdString();
        EXPECT_EQ(*decoded, c.picture);
        expectColour(*buffer, c.colour);
    }
}

TEST(MjpegDecoderTest, DecodesTheFourTwoTwoPicturesCamerasSend) {
    const auto ffmpeg = framewell::test::findTool(QStringLiteral("ffmpeg"));
    if (!ffmpeg) GTEST_SKIP() << "ffmpeg is not installed";
    const framewell::test::ToolRun run = framewell::test::runTool(
        *ffmpeg,
        {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("color=c=0x3070C0:s=80x60"),
         QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-pix_fmt"), QStringLiteral("yuvj422p"),
         QStringLiteral("-f"), QStringLiteral("mjpeg"), QStringLiteral("pipe:1")});
    ASSERT_TRUE(run.finished && run.exitCode == 0) << run.err.toStdString();

    MjpegDecoder decoder;
    auto buffer = PixelBuffer::make(PixelFormat::nv12, 80, 60);
    // Twice: the second picture goes through the reused decoder and scaler.
    for (int i = 0; i < 2; ++i) {
        const auto decoded = decoder.decode(bytesOf(run.out), *buffer);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, QSize(80, 60));
        expectColour(*buffer, QColor(0x30, 0x70, 0xC0));
    }
}

TEST(MjpegDecoderTest, RefusesDataThatIsNoPictureAndBuffersThatAreNotNv12) {
    MjpegDecoder decoder;
    const QByteArray good = jpegOf(Qt::red, {32, 32});
    auto nv12 = PixelBuffer::make(PixelFormat::nv12, 32, 32);
    auto packed = PixelBuffer::make(PixelFormat::yuy2, 32, 32);
    EXPECT_FALSE(decoder.decode(bytesOf(QByteArray(4096, '\x5a')), *nv12).has_value());
    EXPECT_FALSE(decoder.decode({}, *nv12).has_value());
    EXPECT_FALSE(decoder.decode(bytesOf(good), *packed).has_value());
    // Still decodes after refusing.
    EXPECT_TRUE(decoder.decode(bytesOf(good), *nv12).has_value());
}

}  // namespace
