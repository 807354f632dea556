#pragma once

#include "platform/compute/ComputeDevice.h"
#include "platform/compute/cpu/CpuExecutionScript.h"
#include "platform/compute/cpu/CpuTexturePool.h"

#include <memory>

namespace framewell::platform::compute {

// The compute device that runs kernels on the processor: one execution
// thread takes committed command buffers (interactive queues first, each
// queue in commit order) and spreads every pass over a pool of
// hardware-thread count in row bands; a completion thread runs the
// completed handlers in the order the buffers finished. Textures and
// command buffers are recycled, so steady per-frame work allocates nothing.
class CpuComputeDevice final : public ComputeDevice {
public:
    struct Options {
        int threads = 0;  // 0: the hardware thread count
        std::shared_ptr<CpuExecutionScript> script;
    };

    static std::shared_ptr<CpuComputeDevice> make(Options options);
    static std::shared_ptr<CpuComputeDevice> make() { return make(Options{}); }
    ~CpuComputeDevice() override;

    std::string backendName() const override { return "cpu"; }
    int threadCount() const override;

    std::shared_ptr<Texture> makeTexture(const TextureDescriptor& descriptor) override;
    std::shared_ptr<Texture> wrap(std::shared_ptr<PixelBuffer> buffer, int plane, TextureFormat format, int width,
                                  int height, unsigned usage) override;
    std::shared_ptr<Buffer> makeBuffer(std::size_t length) override;
    std::expected<std::shared_ptr<ComputeProgram>, ComputeError> makeProgram(
        const KernelLibrary& library, std::span<const std::string_view> names) override;

    void submit(std::shared_ptr<CommandBuffer> commandBuffer) override;

    class Engine;
    explicit CpuComputeDevice(std::shared_ptr<Engine> engine);

private:
    std::shared_ptr<Engine> engine_;
    CpuTexturePool textures_;
};

}  // namespace framewell::platform::compute
