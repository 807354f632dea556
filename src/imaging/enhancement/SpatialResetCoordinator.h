#pragma once

#include "imaging/enhancement/SpatialResetReason.h"

#include <array>
#include <cstdint>

namespace framewell {

// Numbers the renderer's pipeline resets. Frames and temporal resources are
// tagged with the epoch in force; a tag that differs from the current epoch
// marks stale work. The epoch only rises.
class SpatialResetCoordinator {
public:
    explicit SpatialResetCoordinator(std::uint64_t epoch = 1) : epoch_(epoch) {}

    std::uint64_t epoch() const { return epoch_; }
    SpatialResetReason lastReason() const { return lastReason_; }
    std::uint64_t lastResetSequence() const { return lastResetSequence_; }
    // How many resets had this reason.
    std::uint64_t count(SpatialResetReason reason) const { return counts_[static_cast<std::size_t>(reason)]; }

    // Starts a new epoch for any reason but `none`; returns the epoch in force.
    std::uint64_t reset(SpatialResetReason reason, std::uint64_t sequence) {
        if (reason == SpatialResetReason::none) {
            return epoch_;
        }
        ++epoch_;
        lastReason_ = reason;
        lastResetSequence_ = sequence;
        ++counts_[static_cast<std::size_t>(reason)];
        return epoch_;
    }

    friend bool operator==(const SpatialResetCoordinator&, const SpatialResetCoordinator&) = default;

private:
    std::uint64_t epoch_;
    SpatialResetReason lastReason_ = SpatialResetReason::none;
    std::uint64_t lastResetSequence_ = 0;
    std::array<std::uint64_t, spatialResetReasonCount> counts_{};
};

}  // namespace framewell
