#include "SpatialPreviewEnhancementRendererFixture.h"

#include "imaging/looks/LUTCoreImageEffect.h"

#include "support/CanonicalLooks.h"

namespace framewell::test {
namespace {

TEST_F(SpatialPreviewEnhancementRendererTest, OnlyAnEnhancementOnlyConfigurationOnASupportedDeviceMakesARenderer) {
    struct Case {
        const char* name;
        bool enabled;
        float cas;
        bool fxaa;
        bool device;
        bool upscalerSupported;
        bool made;
    };
    for (const Case& c : {Case{"enhancement", true, 0.0F, false, true, true, true},
                          Case{"disabled profile", false, 0.0F, false, true, true, false},
                          Case{"preview sharpening", true, 0.4F, false, true, true, false},
                          Case{"preview anti-aliasing", true, 0.0F, true, true, true, false},
                          Case{"no device", true, 0.0F, false, false, true, false},
                          Case{"no spatial upscaler", true, 0.0F, false, true, false, false}}) {
        SCOPED_TRACE(c.name);
        EnhancementProfile profile = sharpeningProfile();
        if (!c.enabled) {
            profile = EnhancementProfile::defaultProfile();
        }
        LUTPreviewConfiguration configuration = configurationOf(profile);
        configuration.cas = c.cas;
        configuration.fxaa = c.fxaa;
        Renderer::Services custom = services();
        if (!c.device) {
            custom.device = nullptr;
        }
        custom.upscalerDeviceSupported = c.upscalerSupported;
        const auto made = Renderer::make(configuration, true, std::move(custom));
        EXPECT_EQ(made != nullptr, c.made);
        if (made) {
            EXPECT_TRUE(made->isSpatialEnhancer());
            made->stop();
            idle();
        }
    }
}

TEST_F(SpatialPreviewEnhancementRendererTest, AspectFillResetsOnlyWhenItChanges) {
    ASSERT_NE(make(sharpeningProfile()), nullptr);
    const std::uint64_t epoch = renderer->counters().epoch;
    renderer->setAspectFill(false);
    runMain();
    EXPECT_EQ(renderer->counters().epoch, epoch);
    EXPECT_TRUE(reporter.statuses().empty());

    renderer->setAspectFill(true);
    runMain();
    EXPECT_EQ(renderer->counters().epoch, epoch + 1);
    EXPECT_EQ(reporter.statuses(), onlyBypass(SpatialPreviewBypass::sourceChanged));
    EXPECT_EQ(nativeFallbacks, 1);
}

TEST_F(SpatialPreviewEnhancementRendererTest, DisablingPresentationIsSilentAndEnablingReportsSourceChanged) {
    ASSERT_NE(make(sharpeningProfile()), nullptr);
    feed(0.0);
    reporter.clear();
    const std::uint64_t epoch = renderer->counters().epoch;
    renderer->setPresentationEnabled(false);
    runMain();
    EXPECT_EQ(renderer->counters().epoch, epoch + 1);
    EXPECT_TRUE(reporter.statuses().empty());
    feed(0.03);
    EXPECT_EQ(renderer->counters().receivedFrames, 0U) << "frames are ignored while hidden";
    EXPECT_EQ(presented(), 1U);

    renderer->setPresentationEnabled(true);
    runMain();
    EXPECT_EQ(reporter.statuses(), onlyBypass(SpatialPreviewBypass::sourceChanged));
    feed(0.03);
    EXPECT_EQ(presented(), 2U);
    EXPECT_EQ(firstFrames, 2) << "the first frame after the reset counts as first again";
}

TEST_F(SpatialPreviewEnhancementRendererTest, AStrengthOnlyChangeKeepsTheEpochAndPostsTheStatusAgain) {
    LUTPreviewConfiguration configuration = configurationOf(sharpeningProfile());
    configuration.effect = std::make_shared<const LUTCoreImageEffect>(liftedLook(0.2F));
    configuration.strength = 0.5F;
    ASSERT_NE(makeWith(configuration, QSize(128, 72), true), nullptr);
    feed(0.0);
    ASSERT_EQ(reporter.statuses(), std::vector<EnhancementRendererStatus>{EnhancementRendererStatus::active()});
    EXPECT_TRUE(reporter.stages().back().contains(QStringLiteral("LUT/Style")));

    const std::uint64_t epoch = renderer->counters().epoch;
    configuration.strength = 0.8F;
    EXPECT_FALSE(renderer->requiresPipelineRebuild(configuration));
    renderer->update(configuration);
    EXPECT_EQ(renderer->counters().epoch, epoch);
    EXPECT_EQ(reporter.statuses(), (std::vector<EnhancementRendererStatus>{EnhancementRendererStatus::active(),
                                                                           EnhancementRendererStatus::active()}));
    // The compare view runs on the same chain: it is announced as comparing.
    configuration.enhancementProfile.compareMode = EnhancementCompareMode::splitVertical;
    renderer->update(configuration);
    EXPECT_EQ(renderer->counters().epoch, epoch);
    EXPECT_EQ(reporter.statuses().back(), EnhancementRendererStatus::comparing());

    // A different chain starts over.
    EnhancementProfile rebuilt = frameGenProfile();
    LUTPreviewConfiguration other = configurationOf(rebuilt);
    EXPECT_TRUE(renderer->requiresPipelineRebuild(other));
    renderer->update(other);
    runMain();
    EXPECT_EQ(renderer->counters().epoch, epoch + 1);
    EXPECT_EQ(reporter.statuses().back(), EnhancementRendererStatus::bypass(SpatialPreviewBypass::sourceChanged));
}

TEST_F(SpatialPreviewEnhancementRendererTest, AfterStopNothingComesBack) {
    ASSERT_NE(make(sharpeningProfile()), nullptr);
    feed(0.0);
    ASSERT_EQ(outputStates.size(), 1U);
    reporter.clear();
    renderer->stop();
    idle();
    ASSERT_EQ(outputStates.size(), 2U);
    EXPECT_EQ(outputStates.back(), std::nullopt) << "a stopped renderer puts nothing out";

    renderer->resetForNewSession();
    renderer->setAspectFill(true);
    feed(0.03);
    EXPECT_EQ(renderer->counters().receivedFrames, 0U);
    EXPECT_EQ(presented(), 1U);
    EXPECT_TRUE(reporter.statuses().empty());
    EXPECT_TRUE(mainJobs.empty());
}

TEST_F(SpatialPreviewEnhancementRendererTest, TheOutputIsReportedWhenItChanges) {
    ASSERT_NE(make(sharpeningProfile(), QSize(128, 72)), nullptr);
    feed(0.0);
    feed(0.03);
    feed(0.03);
    ASSERT_EQ(outputStates.size(), 1U);
    ASSERT_TRUE(outputStates[0].has_value());
    EXPECT_EQ(outputStates[0]->sourceExtent, (SpatialPreviewExtent{64, 36}));
    EXPECT_EQ(outputStates[0]->outputExtent, (SpatialPreviewExtent{128, 72}));
    EXPECT_FALSE(outputStates[0]->frameGenerationBlends);

    renderer->setDrawableSize(QSize(256, 144));
    feed(0.03);
    ASSERT_EQ(outputStates.size(), 2U);
    EXPECT_EQ(outputStates[1]->outputExtent, (SpatialPreviewExtent{256, 144}));

    feed(0.03, 120, 128, 72);
    ASSERT_EQ(outputStates.size(), 3U);
    EXPECT_EQ(outputStates[2]->sourceExtent, (SpatialPreviewExtent{128, 72}));
    EXPECT_EQ(outputStates[2]->outputExtent, (SpatialPreviewExtent{256, 144}));
}

TEST_F(SpatialPreviewEnhancementRendererTest, ASecondaryPreviewReportsNothingToTheController) {
    ASSERT_NE(make(sharpeningProfile(), QSize(128, 72), false), nullptr);
    feed(0.0);
    EXPECT_EQ(presented(), 1U);
    EXPECT_EQ(firstFrames, 1);
    EXPECT_TRUE(reporter.statuses().empty());
    EXPECT_TRUE(outputStates.empty());
}

}  // namespace
}  // namespace framewell::test
