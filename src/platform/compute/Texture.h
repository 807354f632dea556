#pragma once

#include "platform/compute/TextureFormat.h"

#include <cstddef>
#include <cstdint>

namespace framewell::platform::compute {

enum TextureUsage : unsigned {
    textureShaderRead = 1u,
    textureShaderWrite = 2u,
    textureRenderTarget = 4u,
};

struct TextureDescriptor {
    int width = 1;
    int height = 1;
    TextureFormat format = TextureFormat::bgra8;
    unsigned usage = textureShaderRead | textureShaderWrite;
};

// A 2-D picture on a compute device, 1 to 8192 texels per side. Textures
// are shared: a command buffer keeps every texture it uses alive until it
// has completed or failed.
class Texture {
public:
    virtual ~Texture() = default;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    TextureFormat format() const { return format_; }
    unsigned usage() const { return usage_; }
    std::uint64_t deviceId() const { return deviceId_; }

    // Copies rows in from or out to host memory (`bytesPerRow` at least
    // width × texel size). Only while no committed command buffer uses the
    // texture; for setting up and inspecting pictures.
    virtual bool upload(const std::byte* bytes, std::size_t bytesPerRow) = 0;
    virtual bool download(std::byte* bytes, std::size_t bytesPerRow) const = 0;

protected:
    Texture(std::uint64_t deviceId, int width, int height, TextureFormat format, unsigned usage)
        : deviceId_(deviceId), width_(width), height_(height), format_(format), usage_(usage) {}

private:
    std::uint64_t deviceId_;
    int width_;
    int height_;
    TextureFormat format_;
    unsigned usage_;
};

}  // namespace framewell::platform::compute
