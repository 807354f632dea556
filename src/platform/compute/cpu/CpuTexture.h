#pragma once

#include "platform/compute/Texture.h"
#include "platform/compute/kernels/KernelTexture.h"

#include <memory>

namespace framewell::platform::compute {

// A texture in host memory: its own 64-byte aligned rows, or the rows of a
// wrapped pixel-buffer plane (kept alive by `owner`).
class CpuTexture final : public Texture {
public:
    // Nothing when the size is outside 1..8192 or memory runs out.
    static std::shared_ptr<CpuTexture> make(std::uint64_t deviceId, const TextureDescriptor& descriptor);
    static std::shared_ptr<CpuTexture> wrap(std::uint64_t deviceId, std::shared_ptr<const void> owner,
                                            std::byte* data, std::size_t bytesPerRow, int width, int height,
                                            TextureFormat format, unsigned usage);

    KernelTexture kernelView() const { return view_; }

    bool upload(const std::byte* bytes, std::size_t bytesPerRow) override;
    bool download(std::byte* bytes, std::size_t bytesPerRow) const override;

    CpuTexture(std::uint64_t deviceId, int width, int height, TextureFormat format, unsigned usage);

private:
    struct FreeAligned {
        void operator()(std::byte* p) const;
    };
    std::unique_ptr<std::byte, FreeAligned> storage_;
    std::shared_ptr<const void> owner_;
    KernelTexture view_;
};

}  // namespace framewell::platform::compute
