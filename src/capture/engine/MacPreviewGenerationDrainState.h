#pragma once

#include <cstdint>
#include <optional>

namespace framewell {

// The presentation generation for which a mailbox drain is already queued
// (absent when none), so that a burst of frames queues one drain.
struct MacPreviewGenerationDrainState {
    std::optional<std::uint64_t> scheduledGeneration;
};

}  // namespace framewell
