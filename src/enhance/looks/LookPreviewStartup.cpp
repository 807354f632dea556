#include "enhance/looks/LookPreviewStartup.h"

#include "capture/preview/SpatialPreviewLayerRenderer.h"
#include "enhance/looks/LUTMetalPreviewRenderer.h"
#include "enhance/looks/LUTPreviewHub.h"
#include "imaging/looks/LUTLiveFaceTracker.h"
#include "platform/compute/ComputeDevice.h"
#include "platform/compute/KernelLibrary.h"

namespace framewell {

LUTPreviewHub& startLookPreview(std::shared_ptr<platform::compute::ComputeDevice> device,
                                platform::UserDefaults& defaults, platform::NotificationCenter& notifications) {
    // The shared tracker lives as long as the process: nothing to own.
    const std::shared_ptr<LUTLiveFaceTracker> tracker(std::shared_ptr<void>(), &LUTLiveFaceTracker::shared());
    const bool hasDevice = device != nullptr;
    LUTPreviewHub& hub = LUTPreviewHub::start({
        .defaults = defaults,
        .notifications = notifications,
        .faceTracker = tracker.get(),
        .kernelAvailable =
            [hasDevice](std::string_view kernel) {
                return hasDevice && platform::compute::KernelLibrary::enhancementImage().find(kernel) != nullptr;
            },
    });
    if (hasDevice) {
        SpatialPreviewLayerRenderer::registerLookRendererFactory(
            [device = std::move(device), tracker](
                const LUTPreviewConfiguration& configuration) -> std::shared_ptr<AppleEffectPreviewRenderer> {
                LUTMetalPreviewRenderer::Services services;
                services.device = device;
                services.faceTracker = tracker;
                return LUTMetalPreviewRenderer::make(configuration, std::move(services));
            });
    }
    return hub;
}

}  // namespace framewell
