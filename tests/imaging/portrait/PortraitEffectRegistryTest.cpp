#include "imaging/portrait/PortraitEffectRegistry.h"

#include <gtest/gtest.h>

using namespace framewell;

namespace {

class CountingEffect final : public PortraitEffect {
public:
    explicit CountingEffect(int* made) { ++*made; }
    void setEnabled(const QVariant&) override {}
    std::optional<EnhancementImage> process(const EnhancementImageEncoder&, const QVariantMap&) override {
        return std::nullopt;
    }
};

TEST(PortraitEffectRegistry, MakesANewEffectByItsExactName) {
    PortraitEffectRegistry registry;
    int made = 0;
    registry.registerFactory("StudioMacPortraitEffectBridge", [&] { return std::make_unique<CountingEffect>(&made); });
    EXPECT_TRUE(registry.contains("StudioMacPortraitEffectBridge"));
    const auto first = registry.make("StudioMacPortraitEffectBridge");
    const auto second = registry.make("StudioMacPortraitEffectBridge");
    EXPECT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(made, 2);
    for (const char* other : {"studiomacportraiteffectbridge", "StudioMacPortraitEffect", ""}) {
        EXPECT_FALSE(registry.contains(other)) << other;
        EXPECT_EQ(registry.make(other), nullptr) << other;
    }
    EXPECT_EQ(made, 2);
}

TEST(PortraitEffectRegistry, IgnoresAnEmptyNameOrFactory) {
    PortraitEffectRegistry registry;
    registry.registerFactory("", [] { return std::unique_ptr<PortraitEffect>(); });
    registry.registerFactory("Named", {});
    EXPECT_FALSE(registry.contains(""));
    EXPECT_FALSE(registry.contains("Named"));
}

}  // namespace
