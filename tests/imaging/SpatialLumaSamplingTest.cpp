// The 8 × 8 luma signature read from camera frames on the CPU.
#include "imaging/enhancement/SpatialLumaSampling.h"
#include "platform/media/PixelBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>

using namespace framewell;
using platform::Colorimetry;
using platform::PixelBuffer;
using platform::PixelFormat;

namespace {

std::uint8_t lumaAt(int x, int y) { return std::uint8_t((x * 11 + y * 29) % 256); }

void put(PixelBuffer::Plane& plane, int row, int offset, int value) {
    plane.data[std::size_t(row) * plane.bytesPerRow + std::size_t(offset)] = std::byte(std::uint8_t(value));
}

// A frame whose pixel (x, y) has luma lumaAt(x, y) and neutral chroma; BGRA
// pixels are grey, whose weighted luma is the grey value itself.
std::shared_ptr<PixelBuffer> patterned(PixelFormat format, int width, int height) {
    auto buffer = PixelBuffer::make(format, width, height);
    PixelBuffer::Plane& plane = buffer->plane(0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int v = lumaAt(x, y);
            switch (format) {
            case PixelFormat::nv12: put(plane, y, x, v); break;
            case PixelFormat::yuy2:
                put(plane, y, 2 * x, v);
                put(plane, y, 2 * x + 1, 128);
                break;
            case PixelFormat::uyvy:
                put(plane, y, 2 * x, 128);
                put(plane, y, 2 * x + 1, v);
                break;
            case PixelFormat::bgra:
                for (int c = 0; c < 3; ++c) put(plane, y, 4 * x + c, v);
                put(plane, y, 4 * x + 3, 255);
                break;
            case PixelFormat::p010: break;
            }
        }
    }
    return buffer;
}

}  // namespace

TEST(SpatialLumaSampling, ReadsTheCellCentresOfEachEightBitLayout) {
    const struct {
        PixelFormat format;
        bool fullRange;
        const char* name;
    } cases[] = {{PixelFormat::nv12, false, "420v"}, {PixelFormat::nv12, true, "420f"},
                 {PixelFormat::uyvy, false, "2vuy"}, {PixelFormat::yuy2, false, "yuvs"},
                 {PixelFormat::bgra, false, "BGRA"}};
    constexpr int width = 21;
    constexpr int height = 13;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto buffer = patterned(c.format, width, height);
        Colorimetry colorimetry;
        colorimetry.fullRange = c.fullRange;
        buffer->setColorimetry(colorimetry);
        ASSERT_STREQ(platform::fourCCName(*buffer), c.name);
        const auto signature = lumaSignature(*buffer);
        ASSERT_TRUE(signature.has_value());
        std::array<float, 16> histogram{};
        for (int i = 0; i < 8; ++i) {
            for (int j = 0; j < 8; ++j) {
                const std::uint8_t expected = lumaAt((width * j + width / 2) / 8, (height * i + height / 2) / 8);
                EXPECT_EQ(signature->grid[std::size_t(i * 8 + j)], expected) << i << "," << j;
                histogram[expected / 16] += 1.0F / 64.0F;
            }
        }
        for (std::size_t bin = 0; bin < histogram.size(); ++bin) {
            EXPECT_FLOAT_EQ(signature->histogram[bin], histogram[bin]) << bin;
        }
        EXPECT_NEAR(std::accumulate(signature->histogram.begin(), signature->histogram.end(), 0.0F), 1.0F, 1e-5F);
    }
}

TEST(SpatialLumaSampling, BgraBinIsTheWeightedSumOver4096) {
    // 19·B + 183·G + 54·R = 4095 (bin 0) and 4114 (bin 1).
    const struct {
        int b;
        int g;
        int r;
        std::uint8_t luma;
        std::size_t bin;
    } cases[] = {{3, 20, 7, 15, 0}, {4, 20, 7, 16, 1}, {255, 255, 255, 255, 15}, {0, 0, 0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.b << " " << c.g << " " << c.r);
        auto buffer = PixelBuffer::make(PixelFormat::bgra, 8, 8);
        PixelBuffer::Plane& plane = buffer->plane(0);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                put(plane, y, 4 * x, c.b);
                put(plane, y, 4 * x + 1, c.g);
                put(plane, y, 4 * x + 2, c.r);
            }
        }
        const auto signature = lumaSignature(*buffer);
        ASSERT_TRUE(signature.has_value());
        EXPECT_EQ(signature->grid[0], c.luma);
        EXPECT_FLOAT_EQ(signature->histogram[c.bin], 1.0F);
    }
}

TEST(SpatialLumaSampling, SmallFramesAndTenBitFramesHaveNone) {
    EXPECT_FALSE(lumaSignature(*patterned(PixelFormat::nv12, 7, 8)).has_value());
    EXPECT_FALSE(lumaSignature(*patterned(PixelFormat::bgra, 8, 7)).has_value());
    EXPECT_TRUE(lumaSignature(*patterned(PixelFormat::yuy2, 8, 8)).has_value());
    EXPECT_FALSE(lumaSignature(*PixelBuffer::make(PixelFormat::p010, 64, 64)).has_value());
}
