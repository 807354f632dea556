#include "enhance/effects/StudioMacPortraitEffectBridge.h"

#include "imaging/looks/LookDeviceTest.h"
#include "imaging/portrait/PortraitEffectRegistry.h"

#include <gtest/gtest.h>

#include <QUuid>

#include <cmath>
#include <limits>

using namespace framewell;

namespace {

constexpr int W = 64;
constexpr int H = 16;

// Face k of a row of four across a W × H picture (lower-left origin), with
// eyes and mouth of no size in a corner.
LUTFaceRegion faceAt(int k) {
    LUTFaceRegion r;
    r.face = QRectF(0.25 * k + 0.03, 0.1, 0.19, 0.8);
    return r;
}

class StudioMacPortraitEffectBridgeTest : public test::LookDeviceTest {
protected:
    // A skin-coloured opaque picture.
    EnhancementImage skin() {
        return picture(W, H, [](int, int) { return Rgba{0.8f, 0.6f, 0.5f, 1.0f}; });
    }

    // A bridge over a cache whose detector finds `detected` and whose
    // detections run at once, at a fixed time.
    std::unique_ptr<StudioMacPortraitEffectBridge> bridge(std::vector<LUTFaceRegion> detected) {
        auto faces = std::make_unique<StudioMacPictureFaceRegions>(
            std::make_shared<std::mutex>(), [] { return 10.0; },
            [detected](const EnhancementImage&) { return detected; },
            [](StudioMacPictureFaceRegions::Job job) { job(); }, detectionSlots);
        return std::make_unique<StudioMacPortraitEffectBridge>(std::move(faces));
    }

    QVariantMap request(const EnhancementImage& image) {
        return {{"image", QVariant::fromValue(image)},
                {"enabled", true},
                {"smoothing", 0.0},
                {"slimming", 0.0},
                {"eyeEnhancement", 0.0},
                {"brightening", 0.0},
                {"rosiness", 0.8},
                {"sourceID", QVariant::fromValue(source)},
                {"epoch", QVariant::fromValue(quint64(3))}};
    }

    StudioMacPictureFaceRegions::DetectionSlots detectionSlots{2};
    QUuid source = QUuid::createUuid();
};

TEST_F(StudioMacPortraitEffectBridgeTest, UnreadableOrSwitchedOffRequestsGiveNothing) {
    const auto effect = bridge({faceAt(0)});
    effect->setEnabled(true);
    const EnhancementImage image = skin();
    const auto without = [&](const char* key) {
        QVariantMap r = request(image);
        r.remove(key);
        return r;
    };
    const auto with = [&](const char* key, QVariant value) {
        QVariantMap r = request(image);
        r[key] = std::move(value);
        return r;
    };
    const std::vector<std::pair<const char*, QVariantMap>> cases{
        {"no epoch", without("epoch")},
        {"no image", without("image")},
        {"no source", without("sourceID")},
        {"no rosiness", without("rosiness")},
        {"image of another type", with("image", QStringLiteral("picture"))},
        {"source as text", with("sourceID", source.toString())},
        {"epoch as text", with("epoch", QStringLiteral("3"))},
        {"portrait off", with("enabled", false)},
        {"all strengths 0", with("rosiness", 0.0)},
        {"rosiness not a number", with("rosiness", std::numeric_limits<double>::quiet_NaN())},
    };
    for (const auto& [name, r] : cases) {
        EXPECT_FALSE(effect->process(encoder, r)) << name;
    }
    EXPECT_EQ(passCount(), 0u);
}

TEST_F(StudioMacPortraitEffectBridgeTest, WithoutKnownFacesTheInputComesBack) {
    const auto effect = bridge({faceAt(0)});
    const EnhancementImage image = skin();
    // Switched off: no faces are ever known.
    auto result = effect->process(encoder, request(image));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->texture(), image.texture());
    // Switched on: the first frame starts the detection, the next one uses it.
    effect->setEnabled(true);
    result = effect->process(encoder, request(image));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->texture(), image.texture());
    result = effect->process(encoder, request(image));
    ASSERT_TRUE(result);
    EXPECT_NE(result->texture(), image.texture());
    const auto pixels = pixelsOf(*result);
    const std::size_t centre = std::size_t(H / 2) * W + 7;
    EXPECT_GT(pixels[centre][0], 0.8f + 0.005f);
}

struct StepCase {
    const char* name;
    StudioMacPortraitSettings settings;
    std::size_t passes;
};

class PortraitSteps : public StudioMacPortraitEffectBridgeTest, public ::testing::WithParamInterface<StepCase> {};

// One face: the mask is one pass, the blur two, the warp one per face plus
// the alpha pass.
TEST_P(PortraitSteps, RunOnlyTheStepsAskedFor) {
    const std::vector<LUTFaceRegion> faces{faceAt(0)};
    const EnhancementImage image = skin();
    const auto result = StudioMacPortraitEffectBridge::renderPortrait(encoder, image, GetParam().settings, faces);
    ASSERT_TRUE(result);
    EXPECT_EQ(passCount(), GetParam().passes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortraitSteps,
    ::testing::Values(StepCase{"rosinessOnly", {true, 0, 0, 0, 0, 0.5}, 2},
                      StepCase{"brighteningOnly", {true, 0, 0, 0, 0.5, 0}, 2},
                      StepCase{"smoothingOnly", {true, 0.5, 0, 0, 0, 0}, 4},
                      StepCase{"eyesOnly", {true, 0, 0, 0.5, 0, 0}, 2},
                      StepCase{"everything", {true, 0.5, 0.5, 0.5, 0.5, 0.5}, 8},
                      StepCase{"nothing", {true, 0, 0, 0, 0, 0}, 0}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(StudioMacPortraitEffectBridgeTest, OnlyTheFirstThreeFacesAreRetouched) {
    const std::vector<LUTFaceRegion> faces{faceAt(0), faceAt(1), faceAt(2), faceAt(3)};
    const auto result = StudioMacPortraitEffectBridge::renderPortrait(
        encoder, skin(), StudioMacPortraitSettings{true, 0, 0, 0, 1.0, 0}, faces);
    ASSERT_TRUE(result);
    const auto pixels = pixelsOf(*result);
    for (int k = 0; k < 4; ++k) {
        const int x = int((0.25 * k + 0.03 + 0.095) * W);
        const float red = pixels[std::size_t(H / 2) * W + std::size_t(x)][0];
        if (k < 3) {
            EXPECT_GT(red, 0.8f + 0.01f) << "face " << k;
        } else {
            EXPECT_NEAR(red, 0.8f, 0.002f) << "face " << k;
        }
    }
}

TEST_F(StudioMacPortraitEffectBridgeTest, AMissingKernelGivesNothing) {
    // A program holding only the mask and the complexion kernels.
    const std::array<std::string_view, 2> names{"faceMask", "studioPortraitComplexion"};
    encoder.imageProgram = *device->makeProgram(platform::compute::KernelLibrary::enhancementImage(), names);
    const std::vector<LUTFaceRegion> faces{faceAt(0)};
    EXPECT_TRUE(StudioMacPortraitEffectBridge::renderPortrait(encoder, skin(), {true, 0, 0, 0, 0, 0.5}, faces));
    EXPECT_FALSE(StudioMacPortraitEffectBridge::renderPortrait(encoder, skin(), {true, 0.5, 0, 0, 0, 0}, faces));
    EXPECT_FALSE(StudioMacPortraitEffectBridge::renderPortrait(encoder, skin(), {true, 0, 0.5, 0, 0, 0}, faces));
}

struct RadiusCase {
    double faceWidthPixels;
    float radius;
};

class PortraitBlurRadius : public ::testing::TestWithParam<RadiusCase> {};

TEST_P(PortraitBlurRadius, FollowsTheWidestFaceWithinOneToFive) {
    LUTFaceRegion face;
    face.face = QRectF(0.1, 0.1, GetParam().faceWidthPixels / 1920.0, 0.3);
    LUTFaceRegion small;
    small.face = QRectF(0.6, 0.1, 10.0 / 1920.0, 0.1);
    LUTFaceRegion huge;
    huge.face = QRectF(0.0, 0.0, 1.0, 1.0);
    // The widest of the first three faces counts; a fourth does not.
    const std::vector<LUTFaceRegion> faces{small, face, small, huge};
    EXPECT_FLOAT_EQ(StudioMacPortraitEffectBridge::blurRadius(1920.0, faces), GetParam().radius);
}

INSTANTIATE_TEST_SUITE_P(Cases, PortraitBlurRadius,
                         ::testing::Values(RadiusCase{400.0, 5.0f}, RadiusCase{20.0, 1.0f},
                                           RadiusCase{100.0, 2.5f}, RadiusCase{160.0, 4.0f}));

TEST_F(StudioMacPortraitEffectBridgeTest, AnEyeOfNoWidthIsNotEnlarged) {
    // A striped picture, so that any warp shows.
    const EnhancementImage image =
        picture(W, H, [](int x, int y) { return Rgba{float((x + y) % 4) / 4.0f, 0.5f, 0.25f, 1.0f}; });
    LUTFaceRegion face = faceAt(1);
    face.leftEye = QRectF(0.33, 0.5, 0.0, 0.2);
    face.rightEye = QRectF(0.38, 0.5, 0.0, 0.2);
    const std::vector<LUTFaceRegion> faces{face};
    const StudioMacPortraitSettings eyes{true, 0, 0, 1.0, 0, 0};
    const auto kept = StudioMacPortraitEffectBridge::renderPortrait(encoder, image, eyes, faces);
    ASSERT_TRUE(kept);
    const auto before = pixelsOf(image);
    const auto after = pixelsOf(*kept);
    for (std::size_t i = 0; i < before.size(); ++i) {
        ASSERT_NEAR(after[i][0], before[i][0], 0.002f) << i;
    }
    // The same eyes with a width are enlarged.
    face.leftEye.setWidth(0.04);
    face.rightEye.setWidth(0.04);
    const std::vector<LUTFaceRegion> wide{face};
    const auto enlarged = StudioMacPortraitEffectBridge::renderPortrait(encoder, image, eyes, wide);
    ASSERT_TRUE(enlarged);
    const auto changed = pixelsOf(*enlarged);
    int differing = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        differing += std::fabs(changed[i][0] - before[i][0]) > 0.01f ? 1 : 0;
    }
    EXPECT_GT(differing, 0);
}

TEST_F(StudioMacPortraitEffectBridgeTest, ShapeBoxesArePixelsFromTheLowerLeftCorner) {
    LUTFaceRegion face;
    face.face = QRectF(0.25, 0.5, 0.5, 0.25);
    face.leftEye = QRectF(0.3, 0.6, 0.1, 0.05);
    const auto p = StudioMacPortraitEffectBridge::shapeParams(face, {0.0, 0.0, 200.0, 100.0},
                                                              {true, 0, 0.25, 0.5, 0, 0});
    EXPECT_FLOAT_EQ(p.face[0], 50.0f);
    EXPECT_FLOAT_EQ(p.face[1], 50.0f);
    EXPECT_FLOAT_EQ(p.face[2], 100.0f);
    EXPECT_FLOAT_EQ(p.face[3], 25.0f);
    EXPECT_FLOAT_EQ(p.leftEye[1], 60.0f);
    EXPECT_FLOAT_EQ(p.slim, 0.25f);
    EXPECT_FLOAT_EQ(p.eyes, 0.5f);
}

TEST(StudioMacPortraitEffectBridgeRegistration, IsFoundByItsExactName) {
    StudioMacPortraitEffectBridge::registerWithSystemServices();
    EXPECT_TRUE(PortraitEffectRegistry::shared().contains("StudioMacPortraitEffectBridge"));
    const auto effect = PortraitEffectRegistry::shared().make("StudioMacPortraitEffectBridge");
    EXPECT_NE(dynamic_cast<StudioMacPortraitEffectBridge*>(effect.get()), nullptr);
}

}  // namespace
