#include "imaging/enhancement/Wave2EnhancementSettings.h"

#include <gtest/gtest.h>

namespace framewell {
namespace {

TEST(Wave2EnhancementSettingsTest, NormalisesTheMultiplierOnly) {
    struct Case {
        std::int64_t multiplier;
        std::int64_t expected;
    };
    const Case cases[] = {{2, 2}, {3, 3}, {4, 4}, {6, 6}, {0, 2}, {1, 2}, {5, 2}, {8, 2}, {-2, 2}};
    for (const Case& c : cases) {
        Wave2EnhancementSettings settings;
        settings.aaAlgorithm = Wave2AntiAliasingAlgorithm::smaa;
        settings.fgLowLatency = true;
        settings.fgDupRemovalMode = Wave2DupRemovalMode::lock60To30;
        settings.fgMultiplier = c.multiplier;
        Wave2EnhancementSettings expected = settings;
        expected.fgMultiplier = c.expected;
        EXPECT_EQ(settings.normalized(), expected) << c.multiplier;
    }
}

TEST(Wave2EnhancementSettingsTest, BuildsTheFrameGenerationFlags) {
    Wave2EnhancementSettings settings;
    EXPECT_EQ(settings.frameGenFlags(), 7U);
    settings.fgAutoHudLock = false;
    EXPECT_EQ(settings.frameGenFlags(), 5U);
    settings.fgHaloGuard = false;
    settings.fgSceneCutGuard = false;
    EXPECT_EQ(settings.frameGenFlags(), 0U);
}

TEST(Wave2EnhancementSettingsTest, TargetExtent) {
    struct Case {
        std::int64_t width;
        std::int64_t height;
        Wave2SRTargetTier tier;
        std::int64_t maximum;
        PixelExtent expected;
    };
    using Tier = Wave2SRTargetTier;
    const Case cases[] = {
        {1920, 1080, Tier::t4k, 8192, {3840, 2160}}, {1920, 1080, Tier::t2k, 8192, {2560, 1440}},
        {1280, 720, Tier::t6k, 8192, {6144, 3456}},  {1080, 1920, Tier::t4k, 8192, {2160, 3840}},
        {3840, 2160, Tier::t2k, 8192, {3840, 2160}}, {1920, 1080, Tier::automatic, 8192, {1920, 1080}},
        {0, 1080, Tier::t4k, 8192, {0, 1080}},       {1440, 1080, Tier::t4k, 8192, {2880, 2160}},
        {8193, 1080, Tier::t4k, 8192, {8193, 1080}}, {1920, 1080, Tier::t6k, 100, {2048, 1152}},
        {1000, 1000, Tier::t4k, 8192, {2160, 2160}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(targetExtent(c.width, c.height, c.tier, c.maximum), c.expected)
            << c.width << "x" << c.height << " " << rawValue(c.tier).toStdString();
    }
}

TEST(Wave2EnhancementSettingsTest, FittedExtent) {
    struct Case {
        std::int64_t width;
        std::int64_t height;
        std::int64_t viewportWidth;
        std::int64_t viewportHeight;
        Wave2DownscaleBackTarget target;
        PixelExtent expected;
    };
    using Target = Wave2DownscaleBackTarget;
    const Case cases[] = {
        {3840, 2160, 1280, 720, Target::t1080p, {1920, 1080}},
        {3840, 2160, 1280, 720, Target::t4k, {3840, 2160}},
        {2560, 1440, 1280, 720, Target::viewport, {1280, 720}},
        {2560, 1440, 720, 1280, Target::viewport, {1280, 720}},
        {2560, 1440, 0, 720, Target::viewport, {2560, 1440}},
        {1922, 1081, 0, 0, Target::t1080p, {1920, 1080}},
        {1921, 1080, 0, 0, Target::t1080p, {1921, 1080}},
        {2160, 3840, 0, 0, Target::t1080p, {1080, 1920}},
        {3840, 2160, 0, 0, Target::none, {3840, 2160}},
        {8192, 8, 10, 10, Target::viewport, {16, 16}},
        {0, 2160, 0, 0, Target::t1080p, {0, 2160}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fittedExtent(c.width, c.height, c.viewportWidth, c.viewportHeight, c.target), c.expected)
            << c.width << "x" << c.height << " " << rawValue(c.target).toStdString();
    }
}

TEST(Wave2EnhancementSettingsTest, RawValuesOfAutomaticCases) {
    EXPECT_EQ(rawValue(Wave2SRTargetTier::automatic), QStringLiteral("auto"));
    EXPECT_EQ(fromRawValue<Wave2DupRemovalMode>(u"auto"), Wave2DupRemovalMode::automatic);
    EXPECT_EQ(fromRawValue<Wave2DupRemovalMode>(u"automatic"), std::nullopt);
}

}  // namespace
}  // namespace framewell
