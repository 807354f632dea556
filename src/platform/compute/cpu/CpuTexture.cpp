#include "platform/compute/cpu/CpuTexture.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace framewell::platform::compute {

namespace {
bool sideFits(int side) { return side >= 1 && side <= maximumTextureSide; }

// Pictures of a few megabytes and more sit on 2 MiB pages where the system
// grants them: the kernels walk a column chunk down a row band, a new
// 4 KiB page every row in every texture they touch, and the address
// translation misses of that cost them more than the reads themselves.
constexpr std::size_t hugePage = std::size_t(2) << 20;

std::byte* allocatePixels(std::size_t bytes) {
    if (bytes < hugePage) {
        return static_cast<std::byte*>(std::aligned_alloc(64, bytes));
    }
    const std::size_t rounded = (bytes + hugePage - 1) / hugePage * hugePage;
    auto* memory = static_cast<std::byte*>(std::aligned_alloc(hugePage, rounded));
    if (memory != nullptr) {
        // Advice only: without huge pages the memory works the same.
        (void)::madvise(memory, rounded, MADV_HUGEPAGE);
    }
    return memory;
}
}  // namespace

void CpuTexture::FreeAligned::operator()(std::byte* p) const { std::free(p); }

CpuTexture::CpuTexture(std::uint64_t deviceId, int width, int height, TextureFormat format, unsigned usage)
    : Texture(deviceId, width, height, format, usage) {
    view_.width = width;
    view_.height = height;
    view_.format = format;
}

std::unique_ptr<CpuTexture> CpuTexture::makeOwned(std::uint64_t deviceId, const TextureDescriptor& descriptor) {
    if (!sideFits(descriptor.width) || !sideFits(descriptor.height)) {
        return nullptr;
    }
    const std::size_t rowBytes = std::size_t(descriptor.width) * bytesPerTexel(descriptor.format);
    const std::size_t bytesPerRow = (rowBytes + 63) / 64 * 64;
    std::byte* memory = allocatePixels(bytesPerRow * std::size_t(descriptor.height));
    if (memory == nullptr) {
        return nullptr;
    }
    std::memset(memory, 0, bytesPerRow * std::size_t(descriptor.height));
    auto texture = std::make_unique<CpuTexture>(deviceId, descriptor.width, descriptor.height, descriptor.format,
                                                descriptor.usage);
    texture->storage_.reset(memory);
    texture->view_.data = memory;
    texture->view_.bytesPerRow = bytesPerRow;
    return texture;
}

std::shared_ptr<CpuTexture> CpuTexture::make(std::uint64_t deviceId, const TextureDescriptor& descriptor) {
    return makeOwned(deviceId, descriptor);
}

std::unique_ptr<CpuTexture> CpuTexture::makeView(std::uint64_t deviceId, const TextureDescriptor& descriptor) {
    if (!sideFits(descriptor.width) || !sideFits(descriptor.height)) {
        return nullptr;
    }
    return std::make_unique<CpuTexture>(deviceId, descriptor.width, descriptor.height, descriptor.format,
                                        descriptor.usage);
}

bool CpuTexture::viewFits(const std::byte* data, std::size_t bytesPerRow, const TextureDescriptor& descriptor) {
    return data != nullptr && sideFits(descriptor.width) && sideFits(descriptor.height) &&
           bytesPerRow >= std::size_t(descriptor.width) * bytesPerTexel(descriptor.format);
}

std::shared_ptr<CpuTexture> CpuTexture::wrap(std::uint64_t deviceId, std::shared_ptr<const void> owner,
                                             std::byte* data, std::size_t bytesPerRow, int width, int height,
                                             TextureFormat format, unsigned usage) {
    const TextureDescriptor descriptor{width, height, format, usage};
    if (!viewFits(data, bytesPerRow, descriptor)) {
        return nullptr;
    }
    std::shared_ptr<CpuTexture> texture = makeView(deviceId, descriptor);
    texture->point(std::move(owner), data, bytesPerRow);
    return texture;
}

bool CpuTexture::matches(const TextureDescriptor& descriptor) const {
    return width() == descriptor.width && height() == descriptor.height && format() == descriptor.format &&
           usage() == descriptor.usage;
}

void CpuTexture::clearPixels() {
    if (storage_) {
        std::memset(storage_.get(), 0, view_.bytesPerRow * std::size_t(height()));
    }
}

void CpuTexture::point(std::shared_ptr<const void> owner, std::byte* data, std::size_t bytesPerRow) {
    owner_ = std::move(owner);
    view_.data = data;
    view_.bytesPerRow = bytesPerRow;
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
