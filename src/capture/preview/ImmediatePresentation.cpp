#include "capture/preview/ImmediatePresentation.h"

#include "capture/recording/ProcessedFrameBus.h"

#include <chrono>
#include <cstdint>

namespace framewell {

namespace {
constexpr std::int32_t hostTimescale = 1'000'000'000;
}  // namespace

bool presentImmediately(platform::SampleBufferDisplayLayer& layer, const std::shared_ptr<platform::PixelBuffer>& picture,
                        const platform::Clock& clock) {
    const double now = std::chrono::duration<double>(clock.monotonicNow().time_since_epoch()).count();
    std::optional<platform::SampleBuffer> sample =
        makeReadySampleBuffer(picture, platform::MediaTime::fromSeconds(now, hostTimescale),
                              platform::MediaTime::fromSeconds(1.0 / 30.0, hostTimescale));
    if (!sample) {
        return false;
    }
    sample->displayImmediately = true;
    if (layer.status() == platform::SampleBufferDisplayLayer::Status::failed ||
        layer.requiresFlushToResumeDecoding()) {
        layer.flush();
    }
    if (!layer.isReadyForMoreMediaData()) {
        return false;
    }
    layer.enqueue(*sample);
    return true;
}

}  // namespace framewell
