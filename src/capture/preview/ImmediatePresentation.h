#pragma once

#include "platform/Clock.h"
#include "platform/display/SampleBufferDisplayLayer.h"
#include "platform/media/PixelBuffer.h"

#include <memory>

namespace framewell {

// Shows a finished preview picture on a renderer's display layer at once,
// stamped with the host clock's time now. A failed layer is flushed first;
// a layer that is full drops the picture (the next one follows within a
// frame). True when the layer took the picture.
bool presentImmediately(platform::SampleBufferDisplayLayer& layer, const std::shared_ptr<platform::PixelBuffer>& picture,
                        const platform::Clock& clock);

}  // namespace framewell
