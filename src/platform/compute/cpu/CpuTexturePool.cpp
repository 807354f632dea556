#include "platform/compute/cpu/CpuTexturePool.h"

namespace framewell::platform::compute {

namespace {

// A few frames' worth of working pictures; one not asked for again within
// this many requests (about a second of preview) gives its memory back.
constexpr std::size_t idleTextures = 48;
constexpr std::uint64_t staleAfterTakes = 256;

void keepRows(CpuTexture&) {}
void releaseRows(CpuTexture& view) { view.dropView(); }

}  // namespace

CpuTexturePool::CpuTexturePool(std::uint64_t deviceId)
    : deviceId_(deviceId),
      owned_(&keepRows, idleTextures, staleAfterTakes),
      views_(&releaseRows, idleTextures, staleAfterTakes) {}

std::shared_ptr<Texture> CpuTexturePool::make(const TextureDescriptor& descriptor) {
    if (auto texture = owned_.take([&](const CpuTexture& t) { return t.matches(descriptor); })) {
        texture->clearPixels();
        return texture;
    }
    return owned_.adopt(CpuTexture::makeOwned(deviceId_, descriptor));
}

std::shared_ptr<Texture> CpuTexturePool::wrap(std::shared_ptr<const void> owner, std::byte* data,
                                              std::size_t bytesPerRow, const TextureDescriptor& descriptor) {
    if (!CpuTexture::viewFits(data, bytesPerRow, descriptor)) {
        return nullptr;
    }
    std::shared_ptr<CpuTexture> view = views_.take([&](const CpuTexture& t) { return t.matches(descriptor); });
    if (!view) {
        view = views_.adopt(CpuTexture::makeView(deviceId_, descriptor));
    }
    view->point(std::move(owner), data, bytesPerRow);
    return view;
}

}  // namespace framewell::platform::compute
