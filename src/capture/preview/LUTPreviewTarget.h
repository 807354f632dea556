#pragma once

#include "imaging/looks/LUTPreviewConfiguration.h"
#include "platform/media/SampleBuffer.h"

#include <cstdint>
#include <optional>

namespace framewell {

// A preview surface that follows the live preview configuration.
class LUTPreviewTarget {
public:
    virtual ~LUTPreviewTarget() = default;

    // A new configuration (none: no processing), from any thread.
    // Publications are numbered in the order the hub made them; they may
    // arrive out of that order when they race, so a surface ignores one
    // older than the newest it has applied.
    virtual void apply(const std::optional<LUTPreviewConfiguration>& configuration, std::uint64_t publication) = 0;
    // One captured frame for the surface's current renderer, if it has one.
    // Called on the capture path; returns at once.
    virtual void enqueuePreviewSample(const platform::SampleBuffer& sample) = 0;
};

}  // namespace framewell
