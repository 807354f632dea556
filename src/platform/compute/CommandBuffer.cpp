#include "platform/compute/CommandBuffer.h"

#include "platform/compute/CommandQueue.h"
#include "platform/compute/ComputeDevice.h"

namespace framewell::platform::compute {

CommandBuffer::CommandBuffer(std::shared_ptr<CommandQueue> queue) : queue_(std::move(queue)) {}

CommandBuffer::~CommandBuffer() = default;

bool CommandBuffer::ownedHere(std::uint64_t deviceId) const { return deviceId == queue_->device()->id(); }

std::expected<void, ComputeError> CommandBuffer::checkRecording() const {
    std::lock_guard lock(mutex_);
    if (status_ != CommandBufferStatus::notEnqueued) {
        return std::unexpected(ComputeError::alreadyEnqueued);
    }
    return {};
}

template <typename Target>
std::expected<void, ComputeError> CommandBuffer::checkCopy(const Texture* from, const Target* to) const {
    if (auto recording = checkRecording(); !recording) {
        return recording;
    }
    if (from == nullptr || to == nullptr) {
        return std::unexpected(ComputeError::invalidArgument);
    }
    if (!ownedHere(from->deviceId()) || !ownedHere(to->deviceId())) {
        return std::unexpected(ComputeError::otherDevice);
    }
    return {};
}

std::expected<void, ComputeError> CommandBuffer::encode(const ComputePass& pass) {
    if (auto recording = checkRecording(); !recording) {
        return recording;
    }
    if (!pass.pipeline()) {
        return std::unexpected(ComputeError::invalidArgument);
    }
    if (!ownedHere(pass.pipeline()->deviceId())) {
        return std::unexpected(ComputeError::otherDevice);
    }
    const KernelDefinition& kernel = pass.pipeline()->kernel();
    for (int slot = 0; slot < ComputePass::maximumTextures; ++slot) {
        const auto& texture = pass.textures()[std::size_t(slot)];
        if (texture && !ownedHere(texture->deviceId())) {
            return std::unexpected(ComputeError::otherDevice);
        }
        if (!texture && slot < kernel.textureCount) {
            return std::unexpected(ComputeError::invalidArgument);
        }
    }
    if (pass.recordSize() != kernel.recordSize || pass.gridWidth() < 1 || pass.gridHeight() < 1) {
        return std::unexpected(ComputeError::invalidArgument);
    }
    commands_.emplace_back(pass);
    return {};
}

std::expected<void, ComputeError> CommandBuffer::copy(std::shared_ptr<Texture> from, std::shared_ptr<Texture> to) {
    if (auto checked = checkCopy(from.get(), to.get()); !checked) {
        return checked;
    }
    if (from->width() != to->width() || from->height() != to->height() ||
        bytesPerTexel(from->format()) != bytesPerTexel(to->format())) {
        return std::unexpected(ComputeError::invalidArgument);
    }
    commands_.emplace_back(TextureCopy{std::move(from), std::move(to)});
    return {};
}

std::expected<void, ComputeError> CommandBuffer::copy(std::shared_ptr<Texture> from, std::shared_ptr<Buffer> to,
                                                      std::size_t offset, std::size_t bytesPerRow) {
    if (auto checked = checkCopy(from.get(), to.get()); !checked) {
        return checked;
    }
    const std::size_t rowBytes = std::size_t(from->width()) * bytesPerTexel(from->format());
    const std::size_t needed = offset + bytesPerRow * std::size_t(from->height() - 1) + rowBytes;
    if (bytesPerRow < rowBytes || needed > to->length() || needed < offset) {
        return std::unexpected(ComputeError::invalidArgument);
    }
    commands_.emplace_back(TextureToBufferCopy{std::move(from), std::move(to), offset, bytesPerRow});
    return {};
}

void CommandBuffer::retain(std::shared_ptr<const void> object) {
    std::lock_guard lock(mutex_);
    if (status_ == CommandBufferStatus::notEnqueued) {
        retained_.push_back(std::move(object));
    }
}

void CommandBuffer::addCompletedHandler(CompletedHandler handler) {
    std::lock_guard lock(mutex_);
    if (status_ == CommandBufferStatus::notEnqueued) {
        handlers_.push_back(std::move(handler));
    }
}

std::expected<void, ComputeError> CommandBuffer::commit() {
    {
        std::lock_guard lock(mutex_);
        if (status_ != CommandBufferStatus::notEnqueued) {
            return std::unexpected(ComputeError::alreadyEnqueued);
        }
        status_ = CommandBufferStatus::committed;
    }
    queue_->device()->submit(shared_from_this());
    return {};
}

CommandBufferStatus CommandBuffer::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

std::optional<ComputeError> CommandBuffer::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

double CommandBuffer::gpuStartTime() const {
    std::lock_guard lock(mutex_);
    return gpuStart_;
}

double CommandBuffer::gpuEndTime() const {
    std::lock_guard lock(mutex_);
    return gpuEnd_;
}

bool CommandBuffer::waitCompleted(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return finished_.wait_for(lock, timeout, [this] {
        return status_ == CommandBufferStatus::completed || status_ == CommandBufferStatus::error;
    });
}

void CommandBuffer::markStarted(double gpuStartSeconds) {
    std::lock_guard lock(mutex_);
    gpuStart_ = gpuStartSeconds;
}

void CommandBuffer::finish(double gpuEndSeconds, std::optional<ComputeError> failure) {
    // The device is done with the pictures: they go back to their owners
    // (or their pool) before anyone waiting learns that the work is over.
    commands_.clear();
    {
        std::lock_guard lock(mutex_);
        gpuEnd_ = gpuEndSeconds;
        if (gpuStart_ == 0.0) {
            gpuStart_ = gpuEndSeconds;
        }
        error_ = failure;
        status_ = failure ? CommandBufferStatus::error : CommandBufferStatus::completed;
    }
    finished_.notify_all();
}

bool CommandBuffer::hasCompletedHandlers() const {
    std::lock_guard lock(mutex_);
    return !handlers_.empty();
}

void CommandBuffer::runCompletedHandlers() {
    // Finished: nothing records into the buffer or adds handlers any more,
    // and the device calls this once, from one thread.
    for (const CompletedHandler& handler : handlers_) {
        handler(*this);
    }
    // The work is over: nothing it used needs to stay alive any more. The
    // lists keep their capacity for the buffer's next use.
    handlers_.clear();
    retained_.clear();
}

// No one else holds the buffer here, so nothing it releases can call back
// into it.
void CommandBuffer::recycle(CommandBuffer& buffer) {
    buffer.handlers_.clear();
    buffer.commands_.clear();
    buffer.retained_.clear();
    buffer.status_ = CommandBufferStatus::notEnqueued;
    buffer.error_.reset();
    buffer.gpuStart_ = 0.0;
    buffer.gpuEnd_ = 0.0;
    buffer.queue_.reset();
}

}  // namespace framewell::platform::compute
