#pragma once

#include "platform/compute/RecyclingPool.h"

#include <memory>
#include <string>

namespace framewell::platform::compute {

class CommandBuffer;
class ComputeDevice;

// Interactive queues (the live preview) run before the others whenever
// both have work waiting.
enum class QueuePriority { interactive, userInitiated, utility };

// An ordered stream of command buffers on one device.
class CommandQueue : public std::enable_shared_from_this<CommandQueue> {
public:
    CommandQueue(std::shared_ptr<ComputeDevice> device, QueuePriority priority, std::string label);
    ~CommandQueue();
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    // A new, empty buffer; one a finished frame let go of when one waits.
    std::shared_ptr<CommandBuffer> makeCommandBuffer();

    const std::shared_ptr<ComputeDevice>& device() const { return device_; }
    QueuePriority priority() const { return priority_; }
    const std::string& label() const { return label_; }

private:
    std::shared_ptr<ComputeDevice> device_;
    QueuePriority priority_;
    std::string label_;
    // Buffers that rest here hold no queue, so the pool never keeps its
    // queue alive.
    RecyclingPool<CommandBuffer> buffers_;
};

}  // namespace framewell::platform::compute
