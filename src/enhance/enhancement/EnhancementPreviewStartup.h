#pragma once

#include "enhance/enhancement/SpatialPreviewEnhancementRenderer.h"

#include <memory>

namespace framewell {

namespace platform::compute {
class ComputeDevice;
}

// Registers the GPU enhancement renderer, drawing on `device`, as the
// preview views' enhancement renderer. The renderers share one render
// queue ("ravik.v21.spatial-preview"), one publish queue
// ("com.ravik.processed-frame-bus.publish") and the process's face tracker,
// bus and status reporter; `outputState` hears what the primary renderer
// puts out (from the render queue). Without a device nothing is registered
// and enhancement configurations get no renderer. Main thread, once at
// start, before any preview view exists.
void startEnhancementPreview(std::shared_ptr<platform::compute::ComputeDevice> device,
                             SpatialPreviewEnhancementRenderer::OutputStateSink outputState);

}  // namespace framewell
