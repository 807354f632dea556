#pragma once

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
    CommandQueue(std::shared_ptr<ComputeDevice> device, QueuePriority priority, std::string label)
        : device_(std::move(device)), priority_(priority), label_(std::move(label)) {}

    std::shared_ptr<CommandBuffer> makeCommandBuffer();

    const std::shared_ptr<ComputeDevice>& device() const { return device_; }
    QueuePriority priority() const { return priority_; }
    const std::string& label() const { return label_; }

private:
    std::shared_ptr<ComputeDevice> device_;
    QueuePriority priority_;
    std::string label_;
};

}  // namespace framewell::platform::compute
