#include "enhance/enhancement/EnhancementPreviewStartup.h"

#include "capture/preview/SpatialPreviewLayerRenderer.h"
#include "imaging/looks/LUTLiveFaceTracker.h"
#include "platform/SerialQueueScheduler.h"
#include "platform/compute/ComputeDevice.h"

#include <utility>

namespace framewell {

namespace {

// Lives as long as the process: completions on the device's threads may
// still post to it while the process exits.
std::shared_ptr<platform::Scheduler> processQueue(const char* label) {
    auto* queue = new platform::SerialQueueScheduler(QString::fromLatin1(label));
    return std::shared_ptr<platform::Scheduler>(std::shared_ptr<void>(), queue);
}

}  // namespace

void startEnhancementPreview(std::shared_ptr<platform::compute::ComputeDevice> device,
                             SpatialPreviewEnhancementRenderer::OutputStateSink outputState) {
    if (!device) {
        return;
    }
    SpatialPreviewEnhancementRenderer::Services services;
    services.device = std::move(device);
    services.renderQueue = processQueue("ravik.v21.spatial-preview");
    services.publishQueue = processQueue("com.ravik.processed-frame-bus.publish");
    // The shared tracker lives as long as the process: nothing to own.
    services.faceTracker = std::shared_ptr<LUTLiveFaceTracker>(std::shared_ptr<void>(), &LUTLiveFaceTracker::shared());
    services.outputState = std::move(outputState);
    SpatialPreviewLayerRenderer::registerEnhancementRendererFactory(
        [services = std::move(services)](const LUTPreviewConfiguration& configuration,
                                         bool primaryProducer) -> std::shared_ptr<AppleEffectPreviewRenderer> {
            return SpatialPreviewEnhancementRenderer::make(configuration, primaryProducer, services);
        });
}

}  // namespace framewell
