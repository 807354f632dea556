#include "enhance/enhancement/EnhancementExtentChain.h"
#include "enhance/enhancement/V21VideoEnhancementController.h"

#include <gtest/gtest.h>

namespace framewell {
namespace {

TEST(EnhancementPanelPresentationTest, ModulesHaveTheirSymbolAndTitleKey) {
    using Controller = V21VideoEnhancementController;
    const struct {
        const char* module;
        const char* symbol;
        const char* titleKey;
    } cases[] = {
        {"frameGen", "forward.frame", "enh_panel.module.frame_gen"},
        {"superResolution", "arrow.up.left.and.arrow.down.right", "enh_panel.module.super_resolution"},
        {"clean", "drop", "enh_panel.module.clean"},
        {"detail", "scope", "enh_panel.module.detail"},
        {"hdr", "sun.max", "enh_panel.module.hdr"},
        {"picture", "slider.horizontal.3", "enh_panel.module.picture"},
        {"exclusion", "shield", "enh_panel.module.exclusion"},
        {"sharpen", "shield", "enh_panel.module.exclusion"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module);
        EXPECT_EQ(Controller::moduleSymbolName(QString::fromLatin1(c.module)), QString::fromLatin1(c.symbol));
        EXPECT_EQ(Controller::moduleTitleKey(QString::fromLatin1(c.module)), QString::fromLatin1(c.titleKey));
    }
    const QColor accent = Controller::accentColor();
    EXPECT_EQ(accent.redF(), 1.0F);
    EXPECT_NEAR(accent.greenF(), 107.0 / 255.0, 1e-4);
    EXPECT_EQ(accent.blueF(), 0.0F);
    EXPECT_EQ(accent.alphaF(), 1.0F);
}

TEST(EnhancementPanelPresentationTest, TheExtentChainNamesEverySize) {
    EnhancementLiveTelemetry telemetry;
    telemetry.sourceExtent = {1920, 1080};
    telemetry.workingExtent = {3840, 2160};
    telemetry.outputExtent = {2560, 1440};
    EXPECT_EQ(extentChainDescription(telemetry),
              QString::fromUtf8("1920\u00D71080 \u2192 3840\u00D72160 \u2192 2560\u00D71440"));
    telemetry.intermediateExtent = SpatialPreviewExtent{2880, 1620};
    EXPECT_EQ(extentChainDescription(telemetry),
              QString::fromUtf8("1920\u00D71080 \u2192 2880\u00D71620 \u2192 3840\u00D72160 \u2192 2560\u00D71440"));
}

}  // namespace
}  // namespace framewell
