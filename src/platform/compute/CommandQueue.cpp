#include "platform/compute/CommandQueue.h"

#include "platform/compute/CommandBuffer.h"

namespace framewell::platform::compute {

std::shared_ptr<CommandBuffer> CommandQueue::makeCommandBuffer() {
    return std::make_shared<CommandBuffer>(shared_from_this());
}

}  // namespace framewell::platform::compute
