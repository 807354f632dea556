#pragma once

#include "platform/compute/ComputeError.h"

#include <optional>

namespace framewell::platform::compute {

class CommandBuffer;

// Hooks into the CPU device's execution, for tests that need GPU timings,
// failures or a completion at a moment of their choosing. Called on the
// device's execution thread, one command buffer at a time.
class CpuExecutionScript {
public:
    virtual ~CpuExecutionScript() = default;
    // An error fails the buffer without running it.
    virtual std::optional<ComputeError> failure(const CommandBuffer&) { return std::nullopt; }
    // Replaces the measured time between GPU start and end.
    virtual std::optional<double> gpuMilliseconds(const CommandBuffer&) { return std::nullopt; }
    // Runs before the buffer is marked done; may block to hold it (and the
    // buffers after it) back.
    virtual void beforeCompletion(const CommandBuffer&) {}
};

}  // namespace framewell::platform::compute
