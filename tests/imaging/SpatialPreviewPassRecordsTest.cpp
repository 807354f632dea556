// The parameter records of the preview passes, built from the enhancement
// model.
#include "imaging/enhancement/EnhancementProfile.h"
#include "imaging/enhancement/SpatialPreviewPassRecords.h"
#include "platform/media/PixelBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace framewell;
using namespace framewell::platform::compute;
using platform::Colorimetry;
using platform::PixelBuffer;
using platform::PixelFormat;

namespace {

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

template <typename Record>
bool sameBytes(const Record& a, const Record& b) {
    return std::memcmp(&a, &b, sizeof(Record)) == 0;
}

}  // namespace

TEST(SpatialPreviewPassRecords, IngestRecordTurnsTheDestinationAndReadsTheFrameColour) {
    const struct {
        PixelFormat format;
        int width;
        int height;
        Colorimetry::Matrix matrix;
        bool fullRange;
        int turns;
        IngestParams expected;
    } cases[] = {
        {PixelFormat::nv12, 1280, 720, Colorimetry::Matrix::unspecified, false, 0, {1280, 720, 1280, 720, 0, 0, 0, 0}},
        {PixelFormat::nv12, 720, 576, Colorimetry::Matrix::unspecified, true, 1, {720, 576, 576, 720, 1, 1, 0, 1}},
        {PixelFormat::yuy2, 640, 480, Colorimetry::Matrix::bt709, false, 2, {640, 480, 640, 480, 2, 0, 1, 0}},
        {PixelFormat::uyvy, 1920, 1080, Colorimetry::Matrix::bt601, false, 3, {1920, 1080, 1080, 1920, 3, 0, 0, 1}},
        {PixelFormat::p010, 3840, 2160, Colorimetry::Matrix::bt2020, true, -1, {3840, 2160, 2160, 3840, 3, 1, 0, 0}},
        {PixelFormat::bgra, 8, 4, Colorimetry::Matrix::unspecified, false, 5, {8, 4, 4, 8, 1, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << platform::fourCCName(c.format) << " turns " << c.turns);
        auto buffer = PixelBuffer::make(c.format, c.width, c.height);
        Colorimetry colorimetry;
        colorimetry.matrix = c.matrix;
        colorimetry.fullRange = c.fullRange;
        buffer->setColorimetry(colorimetry);
        EXPECT_TRUE(sameBytes(ingestParams(*buffer, c.turns), c.expected));
    }
}

TEST(SpatialPreviewPassRecords, CleanRecordWeighsTheLayerAndAlternatesTheDitherPhase) {
    const struct {
        EnhancementCleanLayerSettings layer;
        std::size_t index;
        std::uint64_t sequence;
        bool runs;
        CleanParams expected;
    } cases[] = {
        {{0.5F, 0.25F, 0.5F, 1.0F}, 0, 0, true, {0.25F, 0.125F, 0.0F, 0.5F}},
        {{0.5F, 0.25F, 0.5F, 1.0F}, 0, 1, true, {0.25F, 0.125F, 1.0F, 0.5F}},
        {{0.2F, 0.0F, 1.0F, 0.0F}, 2, 7, true, {0.2F, 0.0F, 1.0F, 0.0F}},
        {{0.2F, 0.0F, 1.0F, 0.0F}, 3, 7, true, {0.2F, 0.0F, 0.0F, 0.0F}},
        {{0.0F, 0.0F, 1.0F, 0.001F}, 1, 0, true, {0.0F, 0.0F, 1.0F, 0.001F}},
        {{1.0F, 1.0F, 0.0001F, 1.0F}, 1, 1, false, {0.0001F, 0.0001F, 0.0F, 0.0001F}},
        {{0.0F, 0.0F, 1.0F, 0.0F}, 0, 0, false, {0.0F, 0.0F, 0.0F, 0.0F}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " sequence " << c.sequence);
        EXPECT_EQ(cleanLayerRuns(c.layer), c.runs);
        const CleanParams p = cleanParams(c.layer, c.index, c.sequence);
        EXPECT_FLOAT_EQ(p.denoise, c.expected.denoise);
        EXPECT_FLOAT_EQ(p.deband, c.expected.deband);
        EXPECT_EQ(p.parity, c.expected.parity);
        EXPECT_FLOAT_EQ(p.chromaDenoise, c.expected.chromaDenoise);
    }
}

TEST(SpatialPreviewPassRecords, AntiAliasingRecordUsesDeclarationOrder) {
    const struct {
        Wave2AntiAliasingAlgorithm algorithm;
        Wave2QualityTier quality;
        Wave2TemporalAAMode temporal;
        bool history;
        FxaaParams expected;
    } cases[] = {
        {Wave2AntiAliasingAlgorithm::fxaa, Wave2QualityTier::low, Wave2TemporalAAMode::off, false, {0, 0, 0, 0}},
        {Wave2AntiAliasingAlgorithm::smaa, Wave2QualityTier::medium, Wave2TemporalAAMode::t2x, true, {1, 1, 1, 1}},
        {Wave2AntiAliasingAlgorithm::mlaa, Wave2QualityTier::high, Wave2TemporalAAMode::t4x, false, {2, 2, 2, 0}},
        {Wave2AntiAliasingAlgorithm::dlaaTemporal, Wave2QualityTier::ultra, Wave2TemporalAAMode::t2x, true,
         {3, 3, 1, 1}},
    };
    for (const auto& c : cases) {
        Wave2EnhancementSettings wave2;
        wave2.aaAlgorithm = c.algorithm;
        wave2.aaQuality = c.quality;
        wave2.aaTemporalMode = c.temporal;
        EXPECT_TRUE(sameBytes(fxaaParams(wave2, c.history), c.expected)) << int(c.algorithm);
    }
}

TEST(SpatialPreviewPassRecords, PostRecordTakesDetailProtectionAndResolvedPicture) {
    EnhancementProfile manual = EnhancementProfile::forPreset(EnhancementPreset::consoleCrisp);
    manual.protection = {0.3F, 0.6F};
    manual.picture.enabled = true;
    manual.picture.automatic = false;
    manual.picture.shadowLift = -0.1F;
    manual.picture.highlightProtect = 0.2F;
    manual.picture.clarity = 0.3F;
    manual.picture.vibrance = 0.4F;
    manual.picture.chromaKeep = 0.5F;
    manual.picture.strengthMix = 1.5F;
    manual.picture.hueShift = 0.05F;
    manual.picture.neutralBalance = 0.6F;
    manual.picture.lumaKeep = 0.7F;
    manual.picture.localCompression = 0.8F;
    manual.picture.temporalStability = 0.9F;

    EnhancementProfile pictureOff = EnhancementProfile::forPreset(EnhancementPreset::streamClean);
    pictureOff.picture.enabled = false;
    pictureOff.picture.strengthMix = 1.0F;

    EnhancementProfile automatic = EnhancementProfile::forPreset(EnhancementPreset::supersampleAA);
    automatic.picture.enabled = true;
    automatic.picture.automatic = true;
    automatic.picture.autoAmount = 0.5F;

    const struct {
        const char* name;
        const EnhancementProfile& profile;
        EnhancementDetailSettings detail;
        float sharpness;
        std::uint32_t runCas;
    } cases[] = {
        {"manual", manual, {1.4F, 0.6F}, 1.0F, 1},
        {"picture off", pictureOff, {0.0001F, 0.2F}, 0.0001F, 0},
        {"automatic", automatic, {0.35F, 0.75F}, 0.35F, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PostParams p = postParams(c.profile, c.detail);
        const ResolvedPictureParameters r = c.profile.picture.resolvedParameters(c.profile.preset);
        EXPECT_FLOAT_EQ(p.sharpness, c.sharpness);
        EXPECT_FLOAT_EQ(p.antiRinging, c.detail.antiRinging);
        EXPECT_EQ(p.runCas, c.runCas);
        EXPECT_FLOAT_EQ(p.hudProtect, c.profile.protection.hudTextProtection);
        EXPECT_FLOAT_EQ(p.skinProtect, c.profile.protection.skinProtection);
        EXPECT_TRUE(sameBytes(ResolvedPictureParameters{p.shadowLift, p.highlightProtect, p.clarity, p.vibrance,
                                                        p.chromaKeep, p.hueShift, p.neutralBalance, p.lumaKeep,
                                                        p.localCompression, p.temporalStability},
                              r));
        EXPECT_FLOAT_EQ(p.strengthMix, c.profile.picture.strengthMix);
        EXPECT_EQ(p.pictureEnabled, c.profile.picture.enabled ? 1.0F : 0.0F);
        EXPECT_EQ(p.runPicture, c.profile.picture.isActive() ? 1U : 0U);
        EXPECT_EQ(p._pad0, 0U);
        EXPECT_EQ(p._pad1, 0U);
    }
    // The manual values go through as they are.
    const PostParams p = postParams(manual, {});
    EXPECT_FLOAT_EQ(p.shadowLift, -0.1F);
    EXPECT_FLOAT_EQ(p.temporalStability, 0.9F);
    EXPECT_FLOAT_EQ(p.hueShift, 0.05F);
    EXPECT_EQ(p.runPicture, 1U);
    EXPECT_EQ(postParams(pictureOff, {}).runPicture, 0U);
}

TEST(SpatialPreviewPassRecords, PreviewDetailPicksTheOverrideAndSharpensAfterSoftUpscalers) {
    EnhancementProfile profile = EnhancementProfile::forPreset(EnhancementPreset::consoleCrisp);
    profile.detail = {0.3F, 0.5F};
    profile.secondPassDetail = {true, {0.6F, 0.9F}};
    EnhancementProfile flat = profile;
    flat.detail = {0.0F, 0.5F};
    flat.secondPassDetail.enabled = false;
    const struct {
        const EnhancementProfile& profile;
        std::int64_t passes;
        std::optional<Wave2AppleSRAlgorithm> upscaler;
        EnhancementDetailSettings expected;
    } cases[] = {
        {profile, 1, std::nullopt, {0.3F, 0.5F}},
        {profile, 2, std::nullopt, {0.6F, 0.9F}},
        {profile, 1, Wave2AppleSRAlgorithm::metalFXSpatial, {0.3F, 0.5F}},
        {profile, 1, Wave2AppleSRAlgorithm::metalFXHighQuality, {0.42F, 0.5F}},
        {profile, 2, Wave2AppleSRAlgorithm::lanczos2CAS, {0.72F, 0.9F}},
        {flat, 2, Wave2AppleSRAlgorithm::lanczos2CAS, {0.0F, 0.5F}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.passes << " " << (c.upscaler ? int(*c.upscaler) : -1));
        const EnhancementDetailSettings d = previewDetail(c.profile, c.passes, c.upscaler);
        EXPECT_FLOAT_EQ(d.sharpness, c.expected.sharpness);
        EXPECT_FLOAT_EQ(d.antiRinging, c.expected.antiRinging);
    }
}

TEST(SpatialPreviewPassRecords, FrameGenerationRecordFromTuningAndGuards) {
    const struct {
        float blend;
        float tolerance;
        bool halo;
        bool hud;
        bool sceneCut;
        FrameGenParams expected;
    } cases[] = {
        {1.0F, 0.18F, true, true, true, {0.5F, 0.55F, 0.18F, 7}},
        {0.4F, 0.05F, true, false, false, {0.2F, 0.55F, 0.1F, 1}},
        {2.0F, 0.9F, false, true, false, {0.5F, 0.55F, 0.5F, 2}},
        {notANumber, notANumber, false, false, true, {0.0F, 0.55F, 0.18F, 4}},
        {-1.0F, 0.3F, false, false, false, {0.0F, 0.55F, 0.3F, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.blend << " " << c.tolerance);
        EnhancementProfile profile = EnhancementProfile::forPreset(EnhancementPreset::streamClean);
        profile.protection.hudTextProtection = 0.55F;
        profile.frameGenTuning = {c.blend, c.tolerance};
        profile.wave2.fgHaloGuard = c.halo;
        profile.wave2.fgAutoHudLock = c.hud;
        profile.wave2.fgSceneCutGuard = c.sceneCut;
        const FrameGenParams p = frameGenParams(profile);
        EXPECT_FLOAT_EQ(p.baseAlpha, c.expected.baseAlpha);
        EXPECT_FLOAT_EQ(p.hudProtect, c.expected.hudProtect);
        EXPECT_FLOAT_EQ(p.motionTolerance, c.expected.motionTolerance);
        EXPECT_EQ(p.flags, c.expected.flags);
    }
}

TEST(SpatialPreviewPassRecords, ComposeFitsOrFillsAndMapsTheZoneOntoThePicture) {
    const NormalizedRect zone{0.25, 0.5, 0.5, 0.25};
    const struct {
        const char* name;
        double cw, ch, dw, dh;
        bool fill;
        std::optional<NormalizedRect> zone;
        float feather;
        ComposeParams expected;
    } cases[] = {
        {"fit with bars", 1920, 1080, 1000, 1000, false, std::nullopt, 0.012F,
         {0.0F, 218.75F, 1000.0F, 562.5F, 0, 0, 0, 0, 2, 1, 0.25F, 6.75F}},
        {"fill crops", 1920, 1080, 1000, 1000, true, zone, 0.08F,
         {-388.8889F, 0.0F, 1777.7778F, 1000.0F, 55.5556F, 500.0F, 944.4445F, 750.0F, 2, 1, 0.25F, 80.0F}},
        {"feather 0 is one pixel", 100, 100, 100, 100, false, zone, 0.0F,
         {0, 0, 100, 100, 25, 50, 75, 75, 2, 1, 0.25F, 1.0F}},
        {"feather 0.5 counts as 0.08", 100, 100, 200, 200, false, std::nullopt, 0.5F,
         {0, 0, 200, 200, 0, 0, 0, 0, 2, 1, 0.25F, 16.0F}},
        {"feather not finite is 0.012", 1000, 1000, 1000, 1000, false, std::nullopt, notANumber,
         {0, 0, 1000, 1000, 0, 0, 0, 0, 2, 1, 0.25F, 12.0F}},
        {"sizes below one count as one", 0, -5, 10, 20, false, std::nullopt, 0.012F,
         {0, 5, 10, 10, 0, 0, 0, 0, 2, 1, 0.25F, 1.0F}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ComposeParams p = composeParameters(c.cw, c.ch, c.dw, c.dh, c.fill, EnhancementCompareMode::splitVertical,
                                                  0.25F, c.feather, c.zone, true);
        EXPECT_NEAR(p.contentOriginX, c.expected.contentOriginX, 1e-3);
        EXPECT_NEAR(p.contentOriginY, c.expected.contentOriginY, 1e-3);
        EXPECT_NEAR(p.contentSizeW, c.expected.contentSizeW, 1e-3);
        EXPECT_NEAR(p.contentSizeH, c.expected.contentSizeH, 1e-3);
        EXPECT_NEAR(p.zoneX0, c.expected.zoneX0, 1e-3);
        EXPECT_NEAR(p.zoneY0, c.expected.zoneY0, 1e-3);
        EXPECT_NEAR(p.zoneX1, c.expected.zoneX1, 1e-3);
        EXPECT_NEAR(p.zoneY1, c.expected.zoneY1, 1e-3);
        EXPECT_EQ(p.compareMode, c.expected.compareMode);
        EXPECT_EQ(p.showOutline, c.expected.showOutline);
        EXPECT_FLOAT_EQ(p.splitPosition, c.expected.splitPosition);
        EXPECT_NEAR(p.featherPx, c.expected.featherPx, 1e-3);
    }
    const ComposeParams off = composeParameters(10, 10, 10, 10, false, EnhancementCompareMode::residualHeat, 0.5F,
                                                0.01F, std::nullopt, false);
    EXPECT_EQ(off.compareMode, 4U);
    EXPECT_EQ(off.showOutline, 0U);
}
