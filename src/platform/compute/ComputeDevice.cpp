#include "platform/compute/ComputeDevice.h"

#include <atomic>

namespace framewell::platform::compute {

namespace {
std::atomic<std::uint64_t> nextDeviceId{1};
}

ComputeDevice::ComputeDevice() : id_(nextDeviceId.fetch_add(1)) {}

std::shared_ptr<CommandQueue> ComputeDevice::makeQueue(QueuePriority priority, std::string label) {
    return std::make_shared<CommandQueue>(shared_from_this(), priority, std::move(label));
}

const char* computeErrorName(ComputeError error) {
    switch (error) {
    case ComputeError::alreadyEnqueued: return "already enqueued";
    case ComputeError::otherDevice: return "resource of another device";
    case ComputeError::invalidArgument: return "invalid argument";
    case ComputeError::unknownKernel: return "unknown kernel";
    case ComputeError::resourceCreationFailed: return "resource creation failed";
    case ComputeError::executionFailed: return "execution failed";
    case ComputeError::deviceLost: return "device lost";
    }
    return "unknown";
}

}  // namespace framewell::platform::compute
