#pragma once

#include "platform/compute/Buffer.h"
#include "platform/compute/CompletedHandler.h"
#include "platform/compute/ComputeError.h"
#include "platform/compute/ComputePass.h"
#include "platform/compute/Texture.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace framewell::platform::compute {

class CommandQueue;

enum class CommandBufferStatus { notEnqueued, committed, completed, error };

struct TextureCopy {
    std::shared_ptr<Texture> from;
    std::shared_ptr<Texture> to;
};

struct TextureToBufferCopy {
    std::shared_ptr<Texture> from;
    std::shared_ptr<Buffer> to;
    std::size_t offset = 0;
    std::size_t bytesPerRow = 0;
};

using Command = std::variant<ComputePass, TextureCopy, TextureToBufferCopy>;

// A list of passes and copies that runs as one unit on its queue, after
// every command buffer committed to that queue before it. Commands see the
// writes of earlier commands. The buffer owns every texture, buffer and
// retained object it references until it has completed or failed, so a
// caller that stops waiting never frees memory still in use.
//
// Buffers a queue makes are recycled: once the last owner lets go, the
// queue keeps the (emptied) buffer with its lists' capacity and hands it
// out again, so recording a frame like the last allocates nothing.
class CommandBuffer : public std::enable_shared_from_this<CommandBuffer> {
public:
    using CompletedHandler = ::framewell::platform::compute::CompletedHandler;

    explicit CommandBuffer(std::shared_ptr<CommandQueue> queue);
    ~CommandBuffer();
    CommandBuffer(const CommandBuffer&) = delete;
    CommandBuffer& operator=(const CommandBuffer&) = delete;

    // Recording; each fails with alreadyEnqueued after commit, otherDevice
    // for a resource of another device and invalidArgument for a pass or
    // copy its kernel or resources cannot take.
    std::expected<void, ComputeError> encode(const ComputePass& pass);
    std::expected<void, ComputeError> copy(std::shared_ptr<Texture> from, std::shared_ptr<Texture> to);
    std::expected<void, ComputeError> copy(std::shared_ptr<Texture> from, std::shared_ptr<Buffer> to,
                                           std::size_t offset, std::size_t bytesPerRow);
    // Keeps any object alive until the buffer has completed or failed.
    void retain(std::shared_ptr<const void> object);
    // Runs on the device's completion thread once the buffer has completed
    // or failed, handlers of one queue in commit order.
    void addCompletedHandler(CompletedHandler handler);

    std::expected<void, ComputeError> commit();

    CommandBufferStatus status() const;
    std::optional<ComputeError> error() const;
    // Seconds on the monotonic clock when the device started and finished
    // the buffer; 0 until then.
    double gpuStartTime() const;
    double gpuEndTime() const;
    // True once the buffer has completed or failed within `timeout`.
    bool waitCompleted(std::chrono::milliseconds timeout) const;

    const std::shared_ptr<CommandQueue>& queue() const { return queue_; }

    // For backends: the recorded commands and the outcome.
    const std::vector<Command>& commands() const { return commands_; }
    void markStarted(double gpuStartSeconds);
    // Drops the commands (and the textures and buffers they hold), then
    // wakes those waiting.
    void finish(double gpuEndSeconds, std::optional<ComputeError> failure);
    bool hasCompletedHandlers() const;
    // Runs the handlers, then drops them and the retained objects.
    void runCompletedHandlers();

private:
    friend class CommandQueue;
    // Back to a new, empty buffer of no queue, keeping list capacity.
    static void recycle(CommandBuffer& buffer);

    std::expected<void, ComputeError> checkRecording() const;
    // Recording still open, both ends present and of this device.
    template <typename Target>
    std::expected<void, ComputeError> checkCopy(const Texture* from, const Target* to) const;
    bool ownedHere(std::uint64_t deviceId) const;

    std::shared_ptr<CommandQueue> queue_;
    std::vector<Command> commands_;
    std::vector<std::shared_ptr<const void>> retained_;
    std::vector<CompletedHandler> handlers_;
    mutable std::mutex mutex_;
    mutable std::condition_variable finished_;
    CommandBufferStatus status_ = CommandBufferStatus::notEnqueued;
    std::optional<ComputeError> error_;
    double gpuStart_ = 0.0;
    double gpuEnd_ = 0.0;
};

}  // namespace framewell::platform::compute
