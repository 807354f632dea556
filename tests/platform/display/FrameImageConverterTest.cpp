#include "platform/display/FrameImageConverter.h"

#include <QColor>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace framewell::platform;

namespace {

// Fills every row of plane `index` with `pattern` repeated.
void fillPlane(PixelBuffer& frame, int index, const std::vector<std::uint8_t>& pattern) {
    const auto& plane = frame.plane(index);
    for (int row = 0; row < plane.height; ++row) {
        auto* bytes = reinterpret_cast<std::uint8_t*>(plane.data + std::size_t(row) * plane.bytesPerRow);
        for (std::size_t i = 0; i < plane.bytesPerRow; ++i) {
            bytes[i] = pattern[i % pattern.size()];
        }
    }
}

std::vector<std::uint8_t> littleEndian10Bit(std::initializer_list<int> codes) {
    std::vector<std::uint8_t> bytes;
    for (const int code : codes) {
        const int word = code << 6;  // ten bits at the top of a 16-bit word
        bytes.push_back(std::uint8_t(word & 0xff));
        bytes.push_back(std::uint8_t(word >> 8));
    }
    return bytes;
}

bool near(QColor actual, QColor expected) {
    return std::abs(actual.red() - expected.red()) <= 12 && std::abs(actual.green() - expected.green()) <= 12 &&
           std::abs(actual.blue() - expected.blue()) <= 12;
}

}  // namespace

TEST(FrameImageConverter, ConvertsEveryFrameFormatToTheSameColour) {
    struct Case {
        const char* name;
        PixelFormat format;
        std::function<void(PixelBuffer&)> fill;
    };
    // Red in video-range BT.601 (Y 81, Cb 90, Cr 240) or as BGRA.
    const Case cases[] = {
        {"nv12", PixelFormat::nv12,
         [](PixelBuffer& f) {
             fillPlane(f, 0, {81});
             fillPlane(f, 1, {90, 240});
         }},
        {"p010", PixelFormat::p010,
         [](PixelBuffer& f) {
             fillPlane(f, 0, littleEndian10Bit({324}));
             fillPlane(f, 1, littleEndian10Bit({360, 960}));
         }},
        {"yuy2", PixelFormat::yuy2, [](PixelBuffer& f) { fillPlane(f, 0, {81, 90, 81, 240}); }},
        {"uyvy", PixelFormat::uyvy, [](PixelBuffer& f) { fillPlane(f, 0, {90, 81, 240, 81}); }},
        {"bgra", PixelFormat::bgra, [](PixelBuffer& f) { fillPlane(f, 0, {0, 0, 255, 255}); }},
    };
    FrameImageConverter converter;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto frame = PixelBuffer::make(test.format, 32, 16);
        test.fill(*frame);
        for (const QSize size : {QSize(), QSize(20, 10)}) {
            const QImage image = converter.convert(*frame, size);
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image.size(), size.isEmpty() ? QSize(32, 16) : size);
            EXPECT_TRUE(near(image.pixelColor(image.width() / 2, image.height() / 2), Qt::red))
                << image.pixelColor(image.width() / 2, image.height() / 2).name().toStdString();
        }
    }
}

TEST(FrameImageConverter, TheDirectNv12PathMatchesTheScaler) {
    auto frame = PixelBuffer::make(PixelFormat::nv12, 1280, 720);  // HD: the BT.709 matrix
    fillPlane(*frame, 0, {63});
    fillPlane(*frame, 1, {102, 240});
    FrameImageConverter converter;
    const QImage scaled = converter.convert(*frame);
    const QImage direct = FrameImageConverter::convertNv12Direct(*frame);
    ASSERT_FALSE(direct.isNull());
    EXPECT_TRUE(near(scaled.pixelColor(640, 360), Qt::red)) << scaled.pixelColor(640, 360).name().toStdString();
    EXPECT_TRUE(near(direct.pixelColor(640, 360), scaled.pixelColor(640, 360)))
        << direct.pixelColor(640, 360).name().toStdString();
}

TEST(FrameImageConverter, RefusesFramesWithoutAUsablePicture) {
    FrameImageConverter converter;
    const auto empty = PixelBuffer::make(PixelFormat::nv12, 0, 0);
    EXPECT_FALSE(FrameImageConverter::canConvert(*empty));
    EXPECT_TRUE(converter.convert(*empty).isNull());
    const auto fine = PixelBuffer::make(PixelFormat::bgra, 4, 4);
    EXPECT_TRUE(converter.convert(*fine, QSize(20000, 10)).isNull());
    EXPECT_TRUE(FrameImageConverter::convertNv12Direct(*fine).isNull());  // not NV12
}

TEST(FrameImageConverter, ConvertsIntoAKeptImageWithoutReplacingItsPixels) {
    FrameImageConverter converter;
    auto nv12 = PixelBuffer::make(PixelFormat::nv12, 32, 16);
    fillPlane(*nv12, 0, {81});
    fillPlane(*nv12, 1, {90, 240});
    QImage target(QSize(16, 8), FrameImageConverter::imageFormat(*nv12));
    const uchar* pixels = target.constBits();
    ASSERT_TRUE(converter.convertInto(*nv12, target));
    EXPECT_EQ(target.constBits(), pixels);
    EXPECT_TRUE(near(target.pixelColor(8, 4), Qt::red));

    // A frame needing another image format gets a new image of the same size.
    auto bgra = PixelBuffer::make(PixelFormat::bgra, 32, 16);
    fillPlane(*bgra, 0, {255, 0, 0, 255});
    ASSERT_TRUE(converter.convertInto(*bgra, target));
    EXPECT_EQ(target.format(), QImage::Format_ARGB32);
    EXPECT_EQ(target.size(), QSize(16, 8));
    EXPECT_TRUE(near(target.pixelColor(8, 4), Qt::blue));

    QImage empty;
    EXPECT_FALSE(converter.convertInto(*nv12, empty));
}
