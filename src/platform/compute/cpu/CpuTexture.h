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

    // For the device's texture pool: a texture of its own zeroed rows, and
    // one that shows rows of others once pointed at them.
    static std::unique_ptr<CpuTexture> makeOwned(std::uint64_t deviceId, const TextureDescriptor& descriptor);
    static std::unique_ptr<CpuTexture> makeView(std::uint64_t deviceId, const TextureDescriptor& descriptor);
    // Whether rows of `bytesPerRow` bytes at `data` can hold the picture.
    static bool viewFits(const std::byte* data, std::size_t bytesPerRow, const TextureDescriptor& descriptor);
    bool ownsPixels() const { return storage_ != nullptr; }
    bool matches(const TextureDescriptor& descriptor) const;
    // An owned texture as new: every byte 0.
    void clearPixels();
    // A view shows other rows (kept alive by `owner`), or none.
    void point(std::shared_ptr<const void> owner, std::byte* data, std::size_t bytesPerRow);
    void dropView() { point(nullptr, nullptr, 0); }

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
