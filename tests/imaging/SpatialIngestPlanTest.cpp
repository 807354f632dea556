// How each camera layout is wrapped for the native ingest kernels.
#include "imaging/enhancement/SpatialIngestPlan.h"
#include "platform/media/PixelBuffer.h"

#include <gtest/gtest.h>

using namespace framewell;
using platform::PixelBuffer;
using platform::PixelFormat;
using platform::compute::TextureFormat;

TEST(SpatialIngestPlan, EachLayoutHasItsKernelAndPlaneTextures) {
    const struct {
        PixelFormat format;
        const char* kernel;
        int planeCount;
        SpatialIngestPlane first;
        SpatialIngestPlane second;
    } cases[] = {
        {PixelFormat::nv12, "ravikIngestNV12", 2, {0, TextureFormat::r8, 101, 51}, {1, TextureFormat::rg8, 51, 26}},
        {PixelFormat::p010, "ravikIngestP010", 2, {0, TextureFormat::r16, 101, 51}, {1, TextureFormat::rg16, 51, 26}},
        {PixelFormat::yuy2, "ravikIngestPacked422", 1, {0, TextureFormat::rgba8, 50, 51}, {}},
        {PixelFormat::uyvy, "ravikIngestPacked422", 1, {0, TextureFormat::rgba8, 50, 51}, {}},
        {PixelFormat::bgra, "ravikIngestBGRA", 1, {0, TextureFormat::bgra8, 101, 51}, {}},
    };
    for (const auto& c : cases) {
        const auto buffer = PixelBuffer::make(c.format, 101, 51);
        SCOPED_TRACE(platform::fourCCName(c.format));
        const auto plan = nativeIngestPlan(*buffer);
        ASSERT_TRUE(plan.has_value());
        EXPECT_EQ(plan->kernel, c.kernel);
        ASSERT_EQ(plan->planeCount, c.planeCount);
        EXPECT_EQ(plan->planes[0], c.first);
        if (c.planeCount == 2) {
            EXPECT_EQ(plan->planes[1], c.second);
        }
    }
    EXPECT_FALSE(nativeIngestPlan(*PixelBuffer::make(PixelFormat::nv12, 0, 0)).has_value());
}

TEST(SpatialIngestPlan, PackedTextureHasOneTexelPerPairAndAtLeastOne) {
    const struct {
        int width;
        int texels;
    } cases[] = {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {1920, 960}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(packedIngestTextureWidth(c.width), c.texels);
        const auto plan = nativeIngestPlan(*PixelBuffer::make(PixelFormat::yuy2, c.width, 2));
        ASSERT_TRUE(plan.has_value());
        EXPECT_EQ(plan->planes[0].width, c.texels);
    }
}

TEST(SpatialIngestPlan, OddQuarterTurnsExchangeTheSides) {
    const struct {
        int turns;
        QSize oriented;
        int normalized;
    } cases[] = {{0, {1920, 1080}, 0}, {1, {1080, 1920}, 1}, {2, {1920, 1080}, 2}, {3, {1080, 1920}, 3},
                 {4, {1920, 1080}, 0}, {-1, {1080, 1920}, 3}, {-2, {1920, 1080}, 2}, {7, {1080, 1920}, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.turns);
        EXPECT_EQ(orientedSourceSize({1920, 1080}, c.turns), c.oriented);
        EXPECT_EQ(normalizedQuarterTurns(c.turns), c.normalized);
    }
}
