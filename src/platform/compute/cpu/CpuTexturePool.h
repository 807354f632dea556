#pragma once

#include "platform/compute/RecyclingPool.h"
#include "platform/compute/Texture.h"
#include "platform/compute/cpu/CpuTexture.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace framewell::platform::compute {

// The CPU device's textures, recycled: a texture whose last owner let go
// waits here, rows and all, for the next request of its size, format and
// usage, so a frame that asks for what the last one did allocates nothing.
// A recycled texture is handed out zeroed, as a new one is. Views of
// pixel-buffer planes are recycled too, re-pointed at the new rows; a view
// lets go of its pixel buffer the moment its last owner does.
class CpuTexturePool {
public:
    explicit CpuTexturePool(std::uint64_t deviceId);

    // Nothing when the size is outside 1..8192 or memory runs out.
    std::shared_ptr<Texture> make(const TextureDescriptor& descriptor);
    // A view of rows of `bytesPerRow` bytes at `data`, which `owner` keeps
    // alive; nothing when they cannot hold the picture.
    std::shared_ptr<Texture> wrap(std::shared_ptr<const void> owner, std::byte* data, std::size_t bytesPerRow,
                                  const TextureDescriptor& descriptor);

private:
    std::uint64_t deviceId_;
    RecyclingPool<CpuTexture> owned_;
    RecyclingPool<CpuTexture> views_;
};

}  // namespace framewell::platform::compute
