#include "platform/codec/MjpegDecoder.h"

#include "MjpegTestSupport.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

#include <QColor>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using namespace framewell::platform;
using namespace framewell::platform::testing;

namespace {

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
        {QColor(40, 160, 220), {75, 43}, {75, 43}},  // odd sides: a chroma sample covers a lone last column and row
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

// Pictures as cameras and cards send them (4:2:2 mostly, 4:2:0 from some),
// sizes off the 16-pixel blocks included, decoded to NV12 by ffmpeg's own
// converter and by the decoder: the same samples within rounding.
TEST(MjpegDecoderTest, WritesTheSameNv12AsFfmpegForTheCameraLayouts) {
    const auto ffmpeg = framewell::test::findTool(QStringLiteral("ffmpeg"));
    RAVIK_REQUIRE_PEER_TOOLS(ffmpeg.has_value(), "ffmpeg");
    struct Case {
        const char* layout;
        int width;
        int height;
    };
    const Case cases[] = {
        {"yuvj422p", 320, 240}, {"yuvj420p", 320, 240}, {"yuvj422p", 78, 46}, {"yuvj420p", 78, 46},
    };
    const framewell::test::TempDir dir;
    MjpegDecoder decoder;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        const QString picture = dir.file(QStringLiteral("picture.jpg"));
        const framewell::test::ToolRun made = framewell::test::runTool(
            *ffmpeg, {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                      QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("testsrc2=s=%1x%2").arg(c.width).arg(c.height), QStringLiteral("-frames:v"),
                      QStringLiteral("1"), QStringLiteral("-pix_fmt"), QString::fromLatin1(c.layout),
                      QStringLiteral("-q:v"), QStringLiteral("3"), QStringLiteral("-f"), QStringLiteral("mjpeg"),
                      picture});
        ASSERT_TRUE(made.finished && made.exitCode == 0) << made.err.toStdString();
        const framewell::test::ToolRun reference = framewell::test::runTool(
            *ffmpeg, {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                      QStringLiteral("-i"), picture, QStringLiteral("-sws_flags"), QStringLiteral("area"),
                      QStringLiteral("-pix_fmt"), QStringLiteral("nv12"),
                      QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("pipe:1")});
        ASSERT_TRUE(reference.finished && reference.exitCode == 0) << reference.err.toStdString();
        const int chromaWidth = (c.width + 1) / 2;
        const int chromaRows = (c.height + 1) / 2;
        ASSERT_EQ(reference.out.size(), qsizetype(c.width) * c.height + qsizetype(2 * chromaWidth) * chromaRows);

        QFile file(picture);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray jpeg = file.readAll();
        auto buffer = PixelBuffer::make(PixelFormat::nv12, c.width, c.height);
        // Twice: the second picture goes through the reused decoder.
        for (int pass = 0; pass < 2; ++pass) {
            ASSERT_EQ(decoder.decode(bytesOf(jpeg), *buffer), QSize(c.width, c.height));
        }

        // ffmpeg's area filter halves 4:2:2 chroma vertically as the
        // decoder does, averaging each pair of rows: the same to rounding.
        const auto* expected = reinterpret_cast<const std::uint8_t*>(reference.out.constData());
        const struct {
            int plane, rowBytes, rows, maximumDifference;
        } planes[] = {{0, c.width, c.height, 1}, {1, 2 * chromaWidth, chromaRows, 1}};
        for (const auto& p : planes) {
            int worst = 0;
            const PixelBuffer::Plane& plane = buffer->plane(p.plane);
            for (int y = 0; y < p.rows; ++y) {
                const auto* row =
                    reinterpret_cast<const std::uint8_t*>(plane.data + std::size_t(y) * plane.bytesPerRow);
                for (int x = 0; x < p.rowBytes; ++x) {
                    const int difference = std::abs(int(row[x]) - int(expected[x]));
                    worst = std::max(worst, difference);
                }
                expected += p.rowBytes;
            }
            EXPECT_LE(worst, p.maximumDifference) << "plane " << p.plane;
        }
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
