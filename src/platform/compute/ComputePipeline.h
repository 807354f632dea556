#pragma once

#include "platform/compute/KernelLibrary.h"

#include <cstdint>
#include <string_view>

namespace framewell::platform::compute {

// One kernel of a compiled program, ready to dispatch on its device.
class ComputePipeline {
public:
    ComputePipeline(std::uint64_t deviceId, const KernelDefinition& kernel, int threadExecutionWidth,
                    int maxTotalThreadsPerThreadgroup)
        : deviceId_(deviceId),
          kernel_(&kernel),
          threadExecutionWidth_(threadExecutionWidth),
          maxTotalThreadsPerThreadgroup_(maxTotalThreadsPerThreadgroup) {}

    std::uint64_t deviceId() const { return deviceId_; }
    std::string_view name() const { return kernel_->name; }
    const KernelDefinition& kernel() const { return *kernel_; }
    int threadExecutionWidth() const { return threadExecutionWidth_; }
    int maxTotalThreadsPerThreadgroup() const { return maxTotalThreadsPerThreadgroup_; }

private:
    std::uint64_t deviceId_;
    const KernelDefinition* kernel_;
    int threadExecutionWidth_;
    int maxTotalThreadsPerThreadgroup_;
};

}  // namespace framewell::platform::compute
