#include "capture/recording/LookFrameRenderer.h"

#include "imaging/enhancement/EnhancementImageEncoder.h"
#include "imaging/enhancement/EnhancementImageIngest.h"
#include "imaging/enhancement/SpatialSourceClass.h"
#include "imaging/looks/LUTCoreImageEffect.h"
#include "imaging/looks/LUTFaceDetection.h"
#include "platform/compute/CommandBuffer.h"
#include "platform/compute/CommandQueue.h"
#include "platform/compute/ComputeDevice.h"
#include "platform/media/PixelBuffer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace framewell {

namespace compute = platform::compute;

namespace {

// A frame the device cannot finish in this time counts as failed (its
// inputs stay alive with the command buffer, so nothing dangles).
constexpr std::chrono::seconds renderTimeout{60};

// A private copy of the frame for the device to read: the caller's frame is
// shared with others or changed in place afterwards.
std::shared_ptr<platform::PixelBuffer> copyOf(const platform::PixelBuffer& frame) {
    auto copy = platform::PixelBuffer::make(frame.format(), frame.width(), frame.height());
    if (!copy || copy->planeCount() != frame.planeCount()) {
        return nullptr;
    }
    for (int index = 0; index < frame.planeCount(); ++index) {
        const platform::PixelBuffer::Plane& from = frame.plane(index);
        platform::PixelBuffer::Plane& to = copy->plane(index);
        const std::size_t rowBytes = std::min(from.bytesPerRow, to.bytesPerRow);
        for (int row = 0; row < std::min(from.height, to.height); ++row) {
            std::memcpy(to.data + std::size_t(row) * to.bytesPerRow, from.data + std::size_t(row) * from.bytesPerRow,
                        rowBytes);
        }
    }
    copy->setColorimetry(frame.colorimetry());
    return copy;
}

std::uint8_t clampByte(float value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// Writes the BGRA picture into the NV12 frame with the frame's own matrix
// (BT.601 or BT.709) and range: each pixel's luma, each 2×2 block's mean
// chroma.
void writeNV12(const QImage& picture, platform::PixelBuffer& frame) {
    const bool bt601 = usesBT601Matrix(frame);
    const float kr = bt601 ? 0.299F : 0.2126F;
    const float kb = bt601 ? 0.114F : 0.0722F;
    const float kg = 1.0F - kr - kb;
    const bool full = frame.colorimetry().fullRange;
    const float lumaScale = full ? 1.0F : 219.0F / 255.0F;
    const float lumaOffset = full ? 0.0F : 16.0F;
    const float chromaScale = full ? 1.0F : 224.0F / 255.0F;
    const auto lumaOf = [&](QRgb p) { return kr * float(qRed(p)) + kg * float(qGreen(p)) + kb * float(qBlue(p)); };

    platform::PixelBuffer::Plane& luma = frame.plane(0);
    for (int y = 0; y < frame.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        auto* out = reinterpret_cast<std::uint8_t*>(luma.data + std::size_t(y) * luma.bytesPerRow);
        for (int x = 0; x < frame.width(); ++x) {
            out[x] = clampByte(lumaOffset + lumaOf(in[x]) * lumaScale);
        }
    }
    platform::PixelBuffer::Plane& chroma = frame.plane(1);
    for (int cy = 0; cy < chroma.height; ++cy) {
        auto* out = reinterpret_cast<std::uint8_t*>(chroma.data + std::size_t(cy) * chroma.bytesPerRow);
        for (int cx = 0; cx < chroma.width; ++cx) {
            float cb = 0;
            float cr = 0;
            int count = 0;
            for (int y = 2 * cy; y < std::min(2 * cy + 2, frame.height()); ++y) {
                const auto* in = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
                for (int x = 2 * cx; x < std::min(2 * cx + 2, frame.width()); ++x) {
                    const float yValue = lumaOf(in[x]);
                    cb += (float(qBlue(in[x])) - yValue) / (2.0F * (1.0F - kb));
                    cr += (float(qRed(in[x])) - yValue) / (2.0F * (1.0F - kr));
                    ++count;
                }
            }
            out[2 * cx] = clampByte(128.0F + cb / float(std::max(count, 1)) * chromaScale);
            out[2 * cx + 1] = clampByte(128.0F + cr / float(std::max(count, 1)) * chromaScale);
        }
    }
}

}  // namespace

struct LookFrameRenderer::Programs {
    std::shared_ptr<const compute::ComputeProgram> image;
    std::shared_ptr<const compute::ComputeProgram> ingest;
};

LookFrameRenderer::LookFrameRenderer(Services services) : services_(std::move(services)) {
    if (!services_.effects) {
        services_.effects = std::make_shared<LUTOutputEffectCache>();
    }
    if (services_.device) {
        queue_ = services_.device->makeQueue(compute::QueuePriority::utility, "ravik.output.look");
    }
}

LookFrameRenderer::~LookFrameRenderer() = default;

bool LookFrameRenderer::isAvailable() const {
    return queue_ != nullptr && programs() != nullptr;
}

const LookFrameRenderer::Programs* LookFrameRenderer::programs() const {
    std::call_once(programsOnce_, [this] {
        if (!services_.device) {
            return;
        }
        auto image = EnhancementImageEncoder::compileImageProgram(*services_.device);
        auto ingest = EnhancementImageEncoder::compileIngestProgram(*services_.device);
        if (image && ingest) {
            programs_ = std::make_unique<Programs>(Programs{std::move(image), std::move(ingest)});
        }
    });
    return programs_.get();
}

std::optional<QImage> LookFrameRenderer::render(const platform::PixelBuffer& frame,
                                                const LUTOutputSelection& look) const {
    const Programs* compiled = programs();
    if (!queue_ || compiled == nullptr || frame.width() < 1 || frame.height() < 1) {
        return std::nullopt;
    }
    std::shared_ptr<platform::PixelBuffer> input = copyOf(frame);
    if (!input) {
        return std::nullopt;
    }
    // Faces only for a look that smooths skin: detection is slow.
    std::vector<LUTFaceRegion> faces;
    if (look.appliesLook() && look.canonical.skinSmoothingAmount() > 0.0F && services_.faceDetector != nullptr) {
        faces = detectFaceRegions(*services_.faceDetector, *input);
    }

    const EnhancementImageEncoder encoder{services_.device, compiled->image, compiled->ingest,
                                          queue_->makeCommandBuffer()};
    const std::optional<EnhancementImage> image = enhancementImageFromPixelBuffer(encoder, input);
    if (!image) {
        return std::nullopt;
    }
    const std::shared_ptr<const LUTCoreImageEffect> effect = services_.effects->effect(look.canonical);
    const std::optional<EnhancementImage> looked = effect->apply(encoder, *image, faces, look.strength);
    auto destination = encoder.makeTexture(frame.width(), frame.height(), compute::TextureFormat::bgra8);
    if (!looked || !destination || !enhancementRenderImage(encoder, *looked, destination)) {
        return std::nullopt;
    }
    if (!encoder.commandBuffer->commit() || !encoder.commandBuffer->waitCompleted(renderTimeout) ||
        encoder.commandBuffer->status() != compute::CommandBufferStatus::completed) {
        return std::nullopt;
    }
    // BGRA bytes are ARGB32 words on a little-endian machine; the render
    // made every pixel opaque.
    QImage picture(frame.width(), frame.height(), QImage::Format_RGB32);
    if (picture.isNull() ||
        !destination->download(reinterpret_cast<std::byte*>(picture.bits()), std::size_t(picture.bytesPerLine()))) {
        return std::nullopt;
    }
    return picture;
}

bool LookFrameRenderer::renderInPlace(platform::PixelBuffer& frame, const LUTOutputSelection& look) const {
    if (frame.format() != platform::PixelFormat::nv12) {
        return false;
    }
    const std::optional<QImage> picture = render(frame, look);
    if (!picture) {
        return false;
    }
    writeNV12(*picture, frame);
    return true;
}

}  // namespace framewell
