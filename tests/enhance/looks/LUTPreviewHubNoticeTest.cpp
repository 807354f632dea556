#include "enhance/EnhancementControllerFixture.h"
#include "enhance/looks/LUTPreviewHub.h"

#include "support/ScopedEnv.h"

namespace framewell {
namespace {

using Status = V21VideoEnhancementController::Status;

// The hub's colour-style notice reaches the enhancement controller, which
// shows enhancement as bypassed while the preview filters run.
class LUTPreviewHubNoticeTest : public test::EnhancementControllerFixture {
protected:
    LUTPreviewHub makeHub() {
        return LUTPreviewHub({.defaults = defaults, .notifications = notifications, .faceTracker = nullptr,
                              .kernelAvailable = {}});
    }
};

TEST_F(LUTPreviewHubNoticeTest, PreviewSharpeningBypassesRunningEnhancementForIncompatibleEffects) {
    const test::ScopedEnv on(LUTPreviewHub::killSwitchVariable);
    V21VideoEnhancementController& controller = makeRunning();
    LUTPreviewHub previewHub = makeHub();
    ASSERT_EQ(controller.status(), Status::active());
    ASSERT_TRUE(previewHub.setCASStrength(0.5F));
    scheduler.runPending();
    EXPECT_EQ(controller.status(), Status::bypass(SpatialPreviewBypass::incompatibleEffects));
    EXPECT_TRUE(enhancementLogLines().last().contains(QStringLiteral("state=bypass(incompatibleEffects)")));
}

TEST_F(LUTPreviewHubNoticeTest, WithEnhancementSwitchedOffForTheProcessNothingIsReported) {
    V21VideoEnhancementController& controller = makeRunning();
    LUTPreviewHub previewHub = makeHub();
    const test::ScopedEnv off(LUTPreviewHub::killSwitchVariable, "0");
    ASSERT_TRUE(previewHub.setFXAAEnabled(true));
    scheduler.runPending();
    EXPECT_EQ(controller.status(), Status::active());
}

}  // namespace
}  // namespace framewell
