#include "capture/preview/SpatialPreviewLayerRenderer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace framewell {
namespace {

class StubRenderer final : public AppleEffectPreviewRenderer {
public:
    explicit StubRenderer(bool spatial = false) : spatial_(spatial) {}
    bool isSpatialEnhancer() const override { return spatial_; }
    void onFirstFrame(std::function<void()>) override {}
    void onNativeFallback(std::function<void()>) override {}
    bool requiresPipelineRebuild(const LUTPreviewConfiguration&) const override { return false; }
    void update(const LUTPreviewConfiguration&) override {}
    void setAspectFill(bool) override {}
    void setPresentationEnabled(bool) override {}
    void setPrimaryProducer(bool) override {}
    void resetForNewSession() override {}
    void stop() override {}
    void enqueue(const platform::SampleBuffer&) override {}

private:
    bool spatial_;
};

LUTPreviewConfiguration configurationWith(bool enhancement, float cas, bool fxaa) {
    LUTPreviewConfiguration configuration;
    if (enhancement) {
        configuration.enhancementProfile = EnhancementProfile::forPreset(EnhancementPreset::consoleCrisp);
    }
    configuration.cas = cas;
    configuration.fxaa = fxaa;
    return configuration;
}

TEST(SpatialPreviewLayerRenderer, TheLookBranchUsesTheRegisteredFactoryAndEnhancementAloneMakesNone) {
    std::vector<float> asked;
    SpatialPreviewLayerRenderer::registerLookRendererFactory([&asked](const LUTPreviewConfiguration& configuration) {
        asked.push_back(configuration.cas);
        return std::make_shared<StubRenderer>();
    });
    EnhancementProfile invalid = EnhancementProfile::forPreset(EnhancementPreset::consoleCrisp);
    invalid.rotationQuarterTurns = 4;
    LUTPreviewConfiguration invalidProfile;
    invalidProfile.enhancementProfile = invalid;
    const struct {
        const char* name;
        LUTPreviewConfiguration configuration;
        bool look;
    } cases[] = {
        {"enhancement alone", configurationWith(true, 0, false), false},
        {"enhancement with sharpening", configurationWith(true, 0.25F, false), true},
        {"enhancement with anti-aliasing", configurationWith(true, 0, true), true},
        {"disabled profile", configurationWith(false, 0.5F, false), true},
        {"invalid profile", invalidProfile, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        asked.clear();
        const auto made = SpatialPreviewLayerRenderer::makeRenderer(c.configuration, true);
        EXPECT_EQ(SpatialPreviewLayerRenderer::choosesSpatialEnhancer(c.configuration), !c.look);
        EXPECT_EQ(made != nullptr, c.look);
        EXPECT_EQ(asked, c.look ? std::vector<float>{c.configuration.cas} : std::vector<float>{});
    }

    SpatialPreviewLayerRenderer::registerLookRendererFactory({});
    EXPECT_EQ(SpatialPreviewLayerRenderer::makeRenderer(configurationWith(false, 0.5F, false), true), nullptr);
}

TEST(SpatialPreviewLayerRenderer, TheEnhancementBranchUsesItsRegisteredFactoryWithTheProducerRole) {
    std::vector<bool> asked;
    SpatialPreviewLayerRenderer::registerEnhancementRendererFactory(
        [&asked](const LUTPreviewConfiguration&, bool primary) {
            asked.push_back(primary);
            return std::make_shared<StubRenderer>(true);
        });
    for (const bool primary : {true, false}) {
        const auto made = SpatialPreviewLayerRenderer::makeRenderer(configurationWith(true, 0, false), primary);
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(made->isSpatialEnhancer());
    }
    // Preview sharpening belongs to the look renderer (none registered here).
    EXPECT_EQ(SpatialPreviewLayerRenderer::makeRenderer(configurationWith(true, 0.3F, false), true), nullptr);
    EXPECT_EQ(asked, (std::vector<bool>{true, false}));

    // A factory that cannot build its renderer leaves none: no second choice.
    SpatialPreviewLayerRenderer::registerEnhancementRendererFactory(
        [](const LUTPreviewConfiguration&, bool) -> std::shared_ptr<AppleEffectPreviewRenderer> { return nullptr; });
    EXPECT_EQ(SpatialPreviewLayerRenderer::makeRenderer(configurationWith(true, 0, false), true), nullptr);
    SpatialPreviewLayerRenderer::registerEnhancementRendererFactory({});
    EXPECT_EQ(SpatialPreviewLayerRenderer::makeRenderer(configurationWith(true, 0, false), true), nullptr);
}

}  // namespace
}  // namespace framewell
