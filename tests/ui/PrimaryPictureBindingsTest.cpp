#include "platform/UserDefaults.h"
#include "ui/main-window/MainWindowSettings.h"
#include "ui/main-window/PrimaryPictureBindings.h"

#include <gtest/gtest.h>

#include <vector>

namespace framewell::test {
namespace {

// The director's primary layer as plain values; every write is kept.
class FakePrimaryLayer final : public PrimaryLayerPort {
public:
    bool isDirectorWorkspace() const override { return director; }
    std::optional<StudioMacPrimaryAdjustments> primaryAdjustments() const override { return adjustments; }
    void setPrimaryAdjustments(const StudioMacPrimaryAdjustments& value) override {
        writes.push_back(value);
        adjustments = value;
    }
    bool isPrimaryMirrored() const override { return mirrored; }
    void setPrimaryMirrored(bool value) override { mirrored = value; }

    bool director = true;
    std::optional<StudioMacPrimaryAdjustments> adjustments;
    std::vector<StudioMacPrimaryAdjustments> writes;
    bool mirrored = false;
};

TEST(PrimaryPictureBindingsTest, ALayerWithoutAdjustmentsReadsTheDefaultsAndOneWriteStoresAllThree) {
    FakePrimaryLayer layer;
    double singleContrast = 0.5;
    const ValueBinding<double> fallback{[&] { return singleContrast; }, [&](double v) { singleContrast = v; }};
    const auto contrast = PrimaryPictureBindings::adjustment(layer, &StudioMacPrimaryAdjustments::contrast, fallback);
    const auto saturation =
        PrimaryPictureBindings::adjustment(layer, &StudioMacPrimaryAdjustments::saturation, fallback);
    EXPECT_DOUBLE_EQ(contrast.get(), 1);
    EXPECT_DOUBLE_EQ(saturation.get(), 1);

    contrast.set(1.4);
    ASSERT_EQ(layer.writes.size(), 1u);
    EXPECT_EQ(layer.writes[0], (StudioMacPrimaryAdjustments{0, 1.4, 1}));
    EXPECT_DOUBLE_EQ(singleContrast, 0.5);

    // The next read after a workspace switch comes from the other side.
    layer.director = false;
    EXPECT_DOUBLE_EQ(contrast.get(), 0.5);
    contrast.set(0.7);
    EXPECT_DOUBLE_EQ(singleContrast, 0.7);
    EXPECT_EQ(layer.writes.size(), 1u);
}

TEST(PrimaryPictureBindingsTest, TheMirrorFollowsTheWorkspace) {
    FakePrimaryLayer layer;
    platform::UserDefaults defaults;
    MainWindowSettings settings(defaults);
    const ValueBinding<bool> mirror = PrimaryPictureBindings::mirror(layer, settings);
    mirror.set(true);
    EXPECT_TRUE(layer.mirrored);
    EXPECT_FALSE(settings.read(MainWindowSettings::isMirrorEnabled));
    layer.director = false;
    EXPECT_FALSE(mirror.get());
    mirror.set(true);
    EXPECT_EQ(defaults.boolValue(QStringLiteral("isMirrorEnabled")), true);
}

}  // namespace
}  // namespace framewell::test
