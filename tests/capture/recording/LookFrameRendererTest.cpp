#include "capture/recording/LookFrameRenderer.h"

#include "platform/compute/cpu/CpuComputeDevice.h"
#include "platform/face/FakeFaceLandmarkDetector.h"
#include "platform/media/PixelBuffer.h"
#include "support/CanonicalLooks.h"
#include "support/SolidFrames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace framewell {
namespace {

using platform::Colorimetry;
using platform::PixelBuffer;
using platform::PixelFormat;

LUTCanonical identityLook(std::optional<QStringView> lookID = std::nullopt) {
    return test::canonicalLook(17, [](float r, float g, float b) { return LUTCanonical::Color{r, g, b}; }, lookID);
}

// An affine look, which trilinear interpolation reproduces exactly.
LUTCanonical affineLook() {
    return test::canonicalLook(17, [](float r, float g, float b) { return LUTCanonical::Color{1 - r, 0.5F * g + 0.25F, b}; });
}

using test::bgraFrame;
using test::nv12Frame;

// The sample at (x, y) of plane `index` (byte `component` of a pair).
int sampleAt(const PixelBuffer& frame, int index, int x, int y, int component = 0) {
    const PixelBuffer::Plane& plane = frame.plane(index);
    const auto* row = reinterpret_cast<const std::uint8_t*>(plane.data + std::size_t(y) * plane.bytesPerRow);
    return index == 0 ? row[x] : row[2 * x + component];
}

class LookFrameRendererTest : public ::testing::Test {
protected:
    LookFrameRenderer renderer{{platform::compute::CpuComputeDevice::make(), nullptr, nullptr}};
};

// Read with the frame's matrix and range and written back with the same,
// the identity look leaves an NV12 frame as it was.
TEST_F(LookFrameRendererTest, IdentityLookKeepsNV12FramesOfEachMatrixAndRange) {
    Colorimetry full;
    full.fullRange = true;
    Colorimetry declared601;
    declared601.matrix = Colorimetry::Matrix::bt601;
    const struct {
        const char* name;
        int width;
        int height;
        Colorimetry colorimetry;
    } cases[] = {
        {"SD, guessed BT.601", 64, 48, {}},
        {"HD, guessed BT.709", 1280, 720, {}},
        {"HD, declared BT.601", 1280, 720, declared601},
        {"SD, full range", 64, 48, full},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto frame = nv12Frame(c.width, c.height, 140, 100, 170, c.colorimetry);
        ASSERT_TRUE(renderer.renderInPlace(*frame, LUTOutputSelection{identityLook(), 1.0F}));
        EXPECT_NEAR(sampleAt(*frame, 0, c.width / 2, c.height / 2), 140, 1);
        EXPECT_NEAR(sampleAt(*frame, 1, c.width / 4, c.height / 4, 0), 100, 1);
        EXPECT_NEAR(sampleAt(*frame, 1, c.width / 4, c.height / 4, 1), 170, 1);
    }
}

TEST_F(LookFrameRendererTest, RendersTheLookAtItsStrength) {
    const QRgb colour = qRgb(51, 102, 204);
    const struct {
        float strength;
        QRgb expected;  // affine(colour) mixed over colour
    } cases[] = {
        {1.0F, qRgb(204, 115, 204)},
        {0.5F, qRgb(128, 108, 204)},
        {0.0F, colour},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strength);
        const std::optional<QImage> image = renderer.render(*bgraFrame(16, 8, colour), {affineLook(), c.strength});
        ASSERT_TRUE(image.has_value());
        ASSERT_EQ(image->size(), QSize(16, 8));
        const QRgb got = image->pixel(7, 3);
        EXPECT_NEAR(qRed(got), qRed(c.expected), 1);
        EXPECT_NEAR(qGreen(got), qGreen(c.expected), 1);
        EXPECT_NEAR(qBlue(got), qBlue(c.expected), 1);
    }
}

TEST_F(LookFrameRendererTest, FacesAreLookedForOnlyWhenTheLookSmoothsSkin) {
    platform::FakeFaceLandmarkDetector detector;
    platform::DetectedFace face;
    face.box = QRectF(0.3, 0.3, 0.4, 0.4);
    face.confidence = 0.9F;
    detector.faces = {face};
    LookFrameRenderer withFaces{{platform::compute::CpuComputeDevice::make(), nullptr, &detector}};
    const struct {
        const char* name;
        LUTOutputSelection look;
        int detections;
    } cases[] = {
        {"no skin smoothing", {identityLook(), 1.0F}, 0},
        {"skin smoothing", {identityLook(u"live.beauty-soft"), 1.0F}, 1},
        {"skin smoothing at strength 0", {identityLook(u"live.beauty-soft"), 0.0F}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        detector.detectCount = 0;
        EXPECT_TRUE(withFaces.render(*nv12Frame(64, 48, 140, 110, 150), c.look).has_value());
        EXPECT_EQ(detector.detectCount, c.detections);
    }
}

TEST_F(LookFrameRendererTest, WithoutADeviceOrForAnotherFormatNothingIsRendered) {
    const LookFrameRenderer none{{nullptr, nullptr, nullptr}};
    EXPECT_FALSE(none.isAvailable());
    EXPECT_FALSE(none.render(*bgraFrame(8, 8, qRgb(1, 2, 3)), {affineLook(), 1.0F}).has_value());
    const auto nv12 = nv12Frame(8, 8, 50, 128, 128);
    EXPECT_FALSE(none.renderInPlace(*nv12, {affineLook(), 1.0F}));
    EXPECT_EQ(sampleAt(*nv12, 0, 4, 4), 50);

    EXPECT_TRUE(renderer.isAvailable());
    const auto bgra = bgraFrame(8, 8, qRgb(1, 2, 3));
    EXPECT_FALSE(renderer.renderInPlace(*bgra, {affineLook(), 1.0F}));
    EXPECT_EQ(sampleAt(*bgra, 0, 0, 0), 3) << "the frame is left untouched";
}

}  // namespace
}  // namespace framewell
