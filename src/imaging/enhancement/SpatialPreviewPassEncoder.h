#pragma once

#include "imaging/enhancement/EnhancementEnums.h"
#include "imaging/enhancement/EnhancementSettings.h"
#include "imaging/enhancement/SpatialPreviewTextureSlot.h"
#include "imaging/enhancement/SpatialSourceClass.h"
#include "platform/compute/CommandBuffer.h"
#include "platform/compute/ComputeDevice.h"
#include "platform/compute/ComputeError.h"
#include "platform/compute/ComputePass.h"
#include "platform/compute/ComputeProgram.h"
#include "platform/compute/EnhancementKernelRecords.h"
#include "platform/compute/Texture.h"

#include <QList>

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>

namespace framewell {

namespace platform {
class PixelBuffer;
}

struct EnhancementProfile;
struct Wave2EnhancementSettings;

// What ingesting a frame did: whether the destination now holds the
// picture, and whether an HDR frame was tone-mapped on the way.
struct SpatialIngestResult {
    bool succeeded = false;
    bool toneMapped = false;
};

// The GPU passes of the enhancement preview, as the frame path chains them:
// it owns the compiled preview program and the intermediate textures, and
// encodes each pass into the frame's command buffer (which keeps every
// texture of an encoded pass, camera planes included, alive until the GPU
// is done). Each encoder returns its output texture, or nothing when a
// texture cannot be made or the pass is refused. Not thread-safe: one
// renderer queue drives it.
class SpatialPreviewPassEncoder {
public:
    // Every texture the encoder makes is read, written and rendered to.
    static constexpr unsigned defaultUsage = platform::compute::textureShaderRead |
                                             platform::compute::textureShaderWrite |
                                             platform::compute::textureRenderTarget;

    // The ten kernels of the preview program, in compile order.
    static const std::array<std::string_view, 10>& kernelNames();

    // Compiles the preview program on `device`; any kernel that fails
    // fails the whole encoder.
    static std::expected<std::unique_ptr<SpatialPreviewPassEncoder>, platform::compute::ComputeError> make(
        std::shared_ptr<platform::compute::ComputeDevice> device);

    // One thread per pixel in threadgroups of the pipeline's execution width
    // (1..16) by as many rows as its group limit allows (1..16).
    static platform::compute::ThreadgroupSize threadgroupSize(const platform::compute::ComputePipeline& pipeline);

    const std::shared_ptr<platform::compute::ComputeDevice>& device() const { return device_; }
    const std::shared_ptr<const platform::compute::ComputeProgram>& program() const { return program_; }

    // The slot's texture, if any.
    std::shared_ptr<platform::compute::Texture> texture(SpatialPreviewTextureSlot slot) const;
    // The slot's texture when it has this size, else a new BGRA8 texture
    // stored in the slot in place of the old one. Nothing (and an empty
    // slot) when the device cannot make it.
    std::shared_ptr<platform::compute::Texture> ensureTexture(SpatialPreviewTextureSlot slot, int width, int height,
                                                              unsigned usage = defaultUsage);
    // Drops every intermediate texture; both histories become invalid.
    void dropTextures();

    bool aaTemporalHistoryValid() const { return aaTemporalHistoryValid_; }
    bool frameGenHistoryValid() const { return frameGenHistoryValid_; }
    // After a cut, a discontinuity or a refused blend the previous real
    // frame no longer belongs to this one.
    void invalidateFrameGenHistory() { frameGenHistoryValid_ = false; }

    // Dispatches `pass` (its textures and record bound) over width × height
    // with the threadgroup rule above. False when the buffer refuses it.
    bool dispatchGrid(platform::compute::CommandBuffer& commandBuffer, platform::compute::ComputePass pass, int width,
                      int height) const;

    // The frame turned by `quarterTurns` into `destination` (sized to the
    // turned frame). SDR frames go through the native kernels, or through
    // the whole-image route when a plane cannot be wrapped; HDR frames only
    // through the whole-image tone map, and only with `hdrMode`
    // toneMapProxy. Unsupported frames fail.
    SpatialIngestResult ingest(const std::shared_ptr<platform::PixelBuffer>& frame, SpatialSourceClass sourceClass,
                               int quarterTurns, const std::shared_ptr<platform::compute::Texture>& destination,
                               platform::compute::CommandBuffer& commandBuffer, EnhancementHDRMode hdrMode,
                               float peakHeadroom, float gamutCompression);

    // The whole-image route: the frame as an image (HDR frames in extended
    // range), tone-mapped when `toneMap`, turned by `quarterTurns` and drawn
    // over opaque black into `destination`, cut to its size. The fallback of
    // ingest, and the untouched compare picture of an HDR frame. Fails only
    // when the device cannot run the whole-image kernels.
    SpatialIngestResult renderThroughImage(const std::shared_ptr<platform::PixelBuffer>& frame, bool toneMap,
                                           int quarterTurns,
                                           const std::shared_ptr<platform::compute::Texture>& destination,
                                           platform::compute::CommandBuffer& commandBuffer, float peakHeadroom,
                                           float gamutCompression);

    // One clean pass per running layer of `layers` (the profile's effective
    // clean layers), alternately into cleanA and cleanB (starting with A)
    // at the input's size, each reading the previous output. The dither
    // phase uses the layer's index in `layers`, skipped layers counted.
    // Returns the last output, or `input` itself when no layer runs.
    std::shared_ptr<platform::compute::Texture> encodeClean(
        const std::shared_ptr<platform::compute::Texture>& input, const QList<EnhancementCleanLayerSettings>& layers,
        std::uint64_t frameSequence, platform::compute::CommandBuffer& commandBuffer);

    // Anti-aliasing of `input` into `output` (preFxaa or postFxaa) at the
    // input's size. With a temporal mode, the previous output is bound as
    // history when it is valid and of the same size; when `mayUpdateHistory`
    // the new output is copied into the history afterwards.
    std::shared_ptr<platform::compute::Texture> encodeAntiAliasing(
        const std::shared_ptr<platform::compute::Texture>& input, SpatialPreviewTextureSlot output,
        bool mayUpdateHistory, platform::compute::CommandBuffer& commandBuffer, const Wave2EnhancementSettings& wave2);

    // Lanczos scaling of `input` into `output` (srLanczos for the upscale,
    // downscaleSr for the way back) at width × height.
    std::shared_ptr<platform::compute::Texture> encodeLanczos(const std::shared_ptr<platform::compute::Texture>& input,
                                                              SpatialPreviewTextureSlot output, int width, int height,
                                                              platform::compute::CommandBuffer& commandBuffer);

    // Detail and picture control of `current` against the frame's `base`
    // into cleanOutput at width × height.
    std::shared_ptr<platform::compute::Texture> encodePost(const std::shared_ptr<platform::compute::Texture>& current,
                                                           const std::shared_ptr<platform::compute::Texture>& base,
                                                           int width, int height,
                                                           const platform::compute::PostParams& params,
                                                           platform::compute::CommandBuffer& commandBuffer);

    // Frame generation for a frame the cadence gate lets blend: when the
    // previous real frame is valid and the profile's blend weight counts,
    // the in-between frame of `current` and the history goes into
    // frameGenOutput and is returned; in every case `current` is then
    // copied into the history, which becomes valid. Nothing when no frame
    // was generated.
    std::shared_ptr<platform::compute::Texture> encodeFrameGeneration(
        const std::shared_ptr<platform::compute::Texture>& current, const EnhancementProfile& profile,
        platform::compute::CommandBuffer& commandBuffer);

    // The composed picture with its compare source into `target` (the
    // drawable), over the target's whole size. Returns `target`.
    std::shared_ptr<platform::compute::Texture> encodeCompose(
        const std::shared_ptr<platform::compute::Texture>& composed,
        const std::shared_ptr<platform::compute::Texture>& compareSource,
        const std::shared_ptr<platform::compute::Texture>& target, const platform::compute::ComposeParams& params,
        platform::compute::CommandBuffer& commandBuffer);

    SpatialPreviewPassEncoder(std::shared_ptr<platform::compute::ComputeDevice> device,
                              std::shared_ptr<const platform::compute::ComputeProgram> program);

private:
    enum Kernel : std::size_t {
        ingestNV12,
        ingestPacked422,
        ingestBGRA,
        ingestP010,
        clean,
        lanczos,
        fxaa,
        post,
        frameGen,
        compose,
    };

    const std::shared_ptr<const platform::compute::ComputePipeline>& pipeline(Kernel kernel) const {
        return pipelines_[kernel];
    }
    std::shared_ptr<platform::compute::Texture>& slot(SpatialPreviewTextureSlot slot) {
        return textures_[std::size_t(slot)];
    }
    // Wraps the frame's planes and encodes its ingest kernel; false when a
    // plane cannot be wrapped or the pass is refused.
    bool encodeNativeIngest(const std::shared_ptr<platform::PixelBuffer>& frame, int quarterTurns,
                            const std::shared_ptr<platform::compute::Texture>& destination,
                            platform::compute::CommandBuffer& commandBuffer);

    std::shared_ptr<platform::compute::ComputeDevice> device_;
    std::shared_ptr<const platform::compute::ComputeProgram> program_;
    std::array<std::shared_ptr<const platform::compute::ComputePipeline>, 10> pipelines_{};
    // The whole-image program, compiled on first use (HDR or fallback).
    std::shared_ptr<const platform::compute::ComputeProgram> imageProgram_;
    bool imageProgramTried_ = false;
    std::array<std::shared_ptr<platform::compute::Texture>, spatialPreviewTextureSlotCount> textures_{};
    bool aaTemporalHistoryValid_ = false;
    bool frameGenHistoryValid_ = false;
};

}  // namespace framewell
