// Where the enhancement renderer draws: drawables of the view's pixel size
// from a ring of three on a real CPU compute device, shown on the
// renderer's display layer.
#include "enhance/enhancement/SpatialPreviewDrawableSurface.h"

#include "platform/compute/ComputeDevice.h"
#include "platform/compute/Texture.h"
#include "platform/compute/cpu/CpuComputeDevice.h"
#include "platform/media/PixelBuffer.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace framewell {
namespace {

using Surface = SpatialPreviewDrawableSurface;
using namespace platform::compute;

class SpatialPreviewDrawableSurfaceTest : public ::testing::Test {
protected:
    std::shared_ptr<CpuComputeDevice> device = CpuComputeDevice::make({1, nullptr});
    Surface surface{device};
};

TEST_F(SpatialPreviewDrawableSurfaceTest, NoDrawableUntilTheViewHasASize) {
    const QSize sizes[] = {QSize(), QSize(0, 0), QSize(640, 0), QSize(0, 360), QSize(8193, 16)};
    for (const QSize size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        surface.setDrawableSize(size);
        EXPECT_FALSE(surface.nextDrawable().has_value());
    }
    EXPECT_EQ(surface.drawableSize(), QSize(8193, 16)) << "the view's size is kept as handed over";
    surface.setDrawableSize(QSize(0, 0));
    EXPECT_TRUE(surface.drawableSize().isEmpty());
}

TEST_F(SpatialPreviewDrawableSurfaceTest, AtMostThreeDrawablesAreOutAndADroppedOneGoesBackToTheRing) {
    surface.setDrawableSize(QSize(64, 36));
    std::vector<Surface::Drawable> out;
    for (int i = 0; i < Surface::drawableCount; ++i) {
        std::optional<Surface::Drawable> drawable = surface.nextDrawable();
        ASSERT_TRUE(drawable.has_value()) << i;
        EXPECT_EQ(drawable->width, 64);
        EXPECT_EQ(drawable->height, 36);
        EXPECT_EQ(drawable->buffer->size(), QSize(64, 36));
        EXPECT_EQ(drawable->buffer->format(), platform::PixelFormat::bgra);
        ASSERT_TRUE(drawable->texture);
        EXPECT_EQ(drawable->texture->format(), TextureFormat::bgra8);
        EXPECT_EQ(drawable->texture->width(), 64);
        EXPECT_NE(drawable->texture->usage() & textureShaderWrite, 0U);
        EXPECT_NE(drawable->texture->usage() & textureShaderRead, 0U);
        out.push_back(*drawable);
    }
    EXPECT_FALSE(surface.nextDrawable().has_value()) << "a fourth is refused, never waited for";

    const platform::PixelBuffer* dropped = out[1].buffer.get();
    out.erase(out.begin() + 1);
    const std::optional<Surface::Drawable> again = surface.nextDrawable();
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->buffer.get(), dropped) << "the same buffer, recycled";
}

TEST_F(SpatialPreviewDrawableSurfaceTest, ASizeChangeGivesDrawablesOfTheNewSize) {
    surface.setDrawableSize(QSize(64, 36));
    std::vector<Surface::Drawable> out;
    for (int i = 0; i < Surface::drawableCount; ++i) {
        out.push_back(*surface.nextDrawable());
    }
    surface.setDrawableSize(QSize(64, 36));
    EXPECT_FALSE(surface.nextDrawable().has_value()) << "the same size keeps the ring";

    surface.setDrawableSize(QSize(1281, 721));
    EXPECT_EQ(surface.drawableSize(), QSize(1281, 721));
    const std::optional<Surface::Drawable> resized = surface.nextDrawable();
    ASSERT_TRUE(resized.has_value()) << "drawables of the old size do not count against the new ring";
    EXPECT_EQ(resized->buffer->size(), QSize(1281, 721));
    EXPECT_EQ(resized->texture->width(), 1281);
    EXPECT_EQ(resized->texture->height(), 721);
    EXPECT_EQ(resized->width, 1281);
    EXPECT_EQ(resized->height, 721);
}

TEST_F(SpatialPreviewDrawableSurfaceTest, APresentedDrawableShowsOnTheDisplayLayerAtOnce) {
    const std::shared_ptr<platform::SampleBufferDisplayLayer> layer = surface.displayLayer();
    ASSERT_TRUE(layer);
    EXPECT_EQ(surface.displayLayer(), layer) << "one layer for the surface's life";
    surface.setDrawableSize(QSize(32, 18));
    const std::optional<Surface::Drawable> drawable = surface.nextDrawable();
    ASSERT_TRUE(drawable.has_value());
    std::byte* const first = drawable->buffer->plane(0).data;
    first[0] = std::byte{0x12};

    surface.present(*drawable);
    EXPECT_EQ(surface.presentedCount(), 1U);
    const std::shared_ptr<platform::PixelBuffer> shown = layer->currentFrame();
    EXPECT_EQ(shown, drawable->buffer) << "drawn 1:1, no copy";
    EXPECT_EQ(shown->plane(0).data[0], std::byte{0x12});

    layer->flushAndRemoveImage();
    const std::optional<Surface::Drawable> second = surface.nextDrawable();
    ASSERT_TRUE(second.has_value());
    surface.present(*second);
    EXPECT_EQ(layer->currentFrame(), second->buffer);
    EXPECT_EQ(surface.presentedCount(), 2U);
}

}  // namespace
}  // namespace framewell
