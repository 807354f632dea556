#include "platform/compute/CommandQueue.h"

#include "platform/compute/CommandBuffer.h"

#include <limits>

namespace framewell::platform::compute {

namespace {
// Enough for the frames a queue has in flight at once. An empty buffer is
// small, so an idle one stays however long it waits: dropping it would
// only mean making it again the next time two frames overlap.
constexpr std::size_t idleBuffers = 16;
constexpr std::uint64_t neverStale = std::numeric_limits<std::uint64_t>::max();
}  // namespace

CommandQueue::CommandQueue(std::shared_ptr<ComputeDevice> device, QueuePriority priority, std::string label)
    : device_(std::move(device)),
      priority_(priority),
      label_(std::move(label)),
      buffers_(&CommandBuffer::recycle, idleBuffers, neverStale) {
    // Two from the start: a frame usually begins while the device's
    // completion thread still holds the one before, so steady work takes
    // turns between two buffers that both reach their full size at once.
    for (int i = 0; i < 2; ++i) {
        buffers_.addIdle(std::make_unique<CommandBuffer>(nullptr));
    }
}

CommandQueue::~CommandQueue() = default;

std::shared_ptr<CommandBuffer> CommandQueue::makeCommandBuffer() {
    if (auto buffer = buffers_.take([](const CommandBuffer&) { return true; })) {
        buffer->queue_ = shared_from_this();
        return buffer;
    }
    return buffers_.adopt(std::make_unique<CommandBuffer>(shared_from_this()));
}

}  // namespace framewell::platform::compute
