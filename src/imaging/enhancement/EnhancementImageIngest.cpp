#include "imaging/enhancement/EnhancementImageIngest.h"

#include "imaging/enhancement/SpatialPreviewPassRecords.h"
#include "platform/compute/EnhancementImageKernelRecords.h"
#include "platform/compute/EnhancementKernelRecords.h"

#include <algorithm>

namespace framewell {

namespace compute = platform::compute;
using platform::Colorimetry;
using platform::PixelFormat;

namespace {

constexpr auto workingFormat = compute::TextureFormat::rgba16f;
constexpr unsigned readOnly = compute::textureShaderRead;

bool isHdr(const platform::PixelBuffer& frame) {
    const auto transfer = frame.colorimetry().transfer;
    return frame.format() == PixelFormat::p010 &&
           (transfer == Colorimetry::Transfer::pq || transfer == Colorimetry::Transfer::hlg);
}

std::shared_ptr<compute::Texture> wrapPlane(const EnhancementImageEncoder& encoder,
                                            const std::shared_ptr<platform::PixelBuffer>& frame, int plane,
                                            compute::TextureFormat format, int width) {
    const int height = frame->plane(plane).height;
    return encoder.device->wrap(frame, plane, format, std::max(width, 1), std::max(height, 1), readOnly);
}

}  // namespace

std::optional<EnhancementImage> enhancementImageFromPixelBuffer(const EnhancementImageEncoder& encoder,
                                                                std::shared_ptr<platform::PixelBuffer> frame,
                                                                EnhancementHdrEncoding hdrEncoding) {
    if (!frame || !encoder.device) {
        return std::nullopt;
    }
    const int width = frame->width();
    const int height = frame->height();
    auto out = encoder.makeTexture(width, height, workingFormat);
    if (!out) {
        return std::nullopt;
    }
    std::shared_ptr<const compute::ComputePipeline> pipeline;
    std::shared_ptr<compute::Texture> first;
    std::shared_ptr<compute::Texture> second;
    if (isHdr(*frame)) {
        pipeline = encoder.imagePipeline("ravikHdrDecodeP010");
        first = wrapPlane(encoder, frame, 0, compute::TextureFormat::r16, width);
        second = wrapPlane(encoder, frame, 1, compute::TextureFormat::rg16, frame->plane(1).width);
        compute::ImageHdrDecodeParams p;
        p.transfer = frame->colorimetry().transfer == Colorimetry::Transfer::hlg ? compute::imageTransferHlg
                                                                                 : compute::imageTransferPq;
        p.isFullRange = frame->colorimetry().fullRange ? 1u : 0u;
        p.linearOutput = hdrEncoding == EnhancementHdrEncoding::linear ? 1u : 0u;
        if (!pipeline || !first || !second) {
            return std::nullopt;
        }
        compute::ComputePass pass(pipeline);
        pass.bind(0, first).bind(1, second).bind(2, out).setRecord(p).dispatch(width, height);
        if (!encoder.encode(pass)) {
            return std::nullopt;
        }
        return EnhancementImage::atOrigin(std::move(out));
    }

    const compute::IngestParams p = ingestParams(*frame, 0);
    compute::ComputePass pass(nullptr);
    switch (frame->format()) {
    case PixelFormat::nv12:
    case PixelFormat::p010: {
        const bool tenBit = frame->format() == PixelFormat::p010;
        pipeline = encoder.ingestPipeline(tenBit ? "ravikIngestP010" : "ravikIngestNV12");
        first = wrapPlane(encoder, frame, 0, tenBit ? compute::TextureFormat::r16 : compute::TextureFormat::r8, width);
        second = wrapPlane(encoder, frame, 1, tenBit ? compute::TextureFormat::rg16 : compute::TextureFormat::rg8,
                           frame->plane(1).width);
        if (!pipeline || !first || !second) {
            return std::nullopt;
        }
        pass = compute::ComputePass(pipeline);
        pass.bind(0, first).bind(1, second).bind(2, out);
        break;
    }
    case PixelFormat::yuy2:
    case PixelFormat::uyvy:
    case PixelFormat::bgra: {
        const bool packed = frame->format() != PixelFormat::bgra;
        pipeline = encoder.ingestPipeline(packed ? "ravikIngestPacked422" : "ravikIngestBGRA");
        // One RGBA texel per horizontal pixel pair of packed 4:2:2.
        first = packed ? wrapPlane(encoder, frame, 0, compute::TextureFormat::rgba8, width / 2)
                       : wrapPlane(encoder, frame, 0, compute::TextureFormat::bgra8, width);
        if (!pipeline || !first) {
            return std::nullopt;
        }
        pass = compute::ComputePass(pipeline);
        pass.bind(0, first).bind(1, out);
        break;
    }
    }
    pass.setRecord(p).dispatch(width, height);
    if (!encoder.encode(pass)) {
        return std::nullopt;
    }
    return EnhancementImage::atOrigin(std::move(out));
}

bool enhancementRenderImage(const EnhancementImageEncoder& encoder, const EnhancementImage& image,
                            const std::shared_ptr<compute::Texture>& destination) {
    const auto pipeline = encoder.imagePipeline("ravikComposite");
    if (!pipeline || !image.texture() || !destination || image.extent().isInfinite()) {
        return false;
    }
    compute::ImageCompositeParams p;
    p.srcOriginX = float(image.extent().x);
    p.srcOriginY = float(image.extent().y);
    compute::ComputePass pass(pipeline);
    pass.bind(0, image.texture()).bind(1, destination).setRecord(p).dispatch(destination->width(),
                                                                               destination->height());
    return encoder.encode(pass);
}

}  // namespace framewell
