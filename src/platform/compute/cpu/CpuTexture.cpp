#include "platform/compute/cpu/CpuTexture.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace framewell::platform::compute {

namespace {
bool sideFits(int side) { return side >= 1 && side <= maximumTextureSide; }
}  // namespace

void CpuTexture::FreeAligned::operator()(std::byte* p) const { std::free(p); }

CpuTexture::CpuTexture(std::uint64_t deviceId, int width, int height, TextureFormat format, unsigned usage)
    : Texture(deviceId, width, height, format, usage) {
    view_.width = width;
    view_.height = height;
    view_.format = format;
}

std::shared_ptr<CpuTexture> CpuTexture::make(std::uint64_t deviceId, const TextureDescriptor& descriptor) {
    if (!sideFits(descriptor.width) || !sideFits(descriptor.height)) {
        return nullptr;
    }
    const std::size_t rowBytes = std::size_t(descriptor.width) * bytesPerTexel(descriptor.format);
    const std::size_t bytesPerRow = (rowBytes + 63) / 64 * 64;
    auto* memory = static_cast<std::byte*>(std::aligned_alloc(64, bytesPerRow * std::size_t(descriptor.height)));
    if (memory == nullptr) {
        return nullptr;
    }
    std::memset(memory, 0, bytesPerRow * std::size_t(descriptor.height));
    auto texture = std::make_shared<CpuTexture>(deviceId, descriptor.width, descriptor.height, descriptor.format,
                                                descriptor.usage);
    texture->storage_.reset(memory);
    texture->view_.data = memory;
    texture->view_.bytesPerRow = bytesPerRow;
    return texture;
}

std::shared_ptr<CpuTexture> CpuTexture::wrap(std::uint64_t deviceId, std::shared_ptr<const void> owner,
                                             std::byte* data, std::size_t bytesPerRow, int width, int height,
                                             TextureFormat format, unsigned usage) {
    if (data == nullptr || !sideFits(width) || !sideFits(height) ||
        bytesPerRow < std::size_t(width) * bytesPerTexel(format)) {
        return nullptr;
    }
    auto texture = std::make_shared<CpuTexture>(deviceId, width, height, format, usage);
    texture->owner_ = std::move(owner);
    texture->view_.data = data;
    texture->view_.bytesPerRow = bytesPerRow;
    return texture;
}

bool CpuTexture::upload(const std::byte* bytes, std::size_t bytesPerRow) {
    const std::size_t rowBytes = std::size_t(width()) * bytesPerTexel(format());
    if (bytes == nullptr || bytesPerRow < rowBytes) {
        return false;
    }
    for (int y = 0; y < height(); ++y) {
        std::memcpy(view_.row(y), bytes + std::size_t(y) * bytesPerRow, rowBytes);
    }
    return true;
}

bool CpuTexture::download(std::byte* bytes, std::size_t bytesPerRow) const {
    const std::size_t rowBytes = std::size_t(width()) * bytesPerTexel(format());
    if (bytes == nullptr || bytesPerRow < rowBytes) {
        return false;
    }
    for (int y = 0; y < height(); ++y) {
        std::memcpy(bytes + std::size_t(y) * bytesPerRow, view_.row(y), rowBytes);
    }
    return true;
}

}  // namespace framewell::platform::compute
