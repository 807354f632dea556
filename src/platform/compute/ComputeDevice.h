#pragma once

#include "platform/compute/Buffer.h"
#include "platform/compute/CommandQueue.h"
#include "platform/compute/ComputeError.h"
#include "platform/compute/ComputeProgram.h"
#include "platform/compute/KernelLibrary.h"
#include "platform/compute/Texture.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace framewell::platform {
class PixelBuffer;
}

namespace framewell::platform::compute {

class CommandBuffer;

// A compute device: makes textures, buffers, programs and queues and runs
// the command buffers committed to its queues. One device serves the whole
// application; it is shared by everything that runs kernels.
class ComputeDevice : public std::enable_shared_from_this<ComputeDevice> {
public:
    virtual ~ComputeDevice() = default;
    ComputeDevice(const ComputeDevice&) = delete;
    ComputeDevice& operator=(const ComputeDevice&) = delete;

    std::uint64_t id() const { return id_; }
    // "cpu" or "vulkan".
    virtual std::string backendName() const = 0;
    // Worker threads (CPU) or compute units the device reports.
    virtual int threadCount() const = 0;

    // Nothing when the size is outside 1..8192 or memory runs out.
    virtual std::shared_ptr<Texture> makeTexture(const TextureDescriptor& descriptor) = 0;
    // A texture over one plane of a pixel buffer, `width` × `height` texels
    // of `format` read from the plane's rows; the texture keeps the buffer
    // alive. Zero-copy where the backend can read host memory.
    virtual std::shared_ptr<Texture> wrap(std::shared_ptr<PixelBuffer> buffer, int plane, TextureFormat format,
                                          int width, int height, unsigned usage) = 0;
    virtual std::shared_ptr<Buffer> makeBuffer(std::size_t length) = 0;
    // The pipelines of the named kernels of a library; any name the library
    // lacks fails the whole program.
    virtual std::expected<std::shared_ptr<ComputeProgram>, ComputeError> makeProgram(
        const KernelLibrary& library, std::span<const std::string_view> names) = 0;

    std::shared_ptr<CommandQueue> makeQueue(QueuePriority priority, std::string label);

    // For CommandBuffer::commit.
    virtual void submit(std::shared_ptr<CommandBuffer> commandBuffer) = 0;

protected:
    ComputeDevice();

private:
    std::uint64_t id_;
};

}  // namespace framewell::platform::compute
