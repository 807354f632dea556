#include "imaging/enhancement/SpatialPreviewPassEncoder.h"

#include "imaging/enhancement/EnhancementImageFunctions.h"
#include "imaging/enhancement/EnhancementImageIngest.h"
#include "imaging/enhancement/EnhancementProfile.h"
#include "imaging/enhancement/SpatialIngestPlan.h"
#include "imaging/enhancement/SpatialPreviewPassRecords.h"
#include "imaging/enhancement/Wave2EnhancementSettings.h"
#include "platform/compute/KernelLibrary.h"
#include "platform/media/PixelBuffer.h"

#include <algorithm>

namespace framewell {

using namespace platform::compute;

namespace {

constexpr int largestThreadgroupSide = 16;

bool sameSize(const Texture& a, const Texture& b) { return a.width() == b.width() && a.height() == b.height(); }

}  // namespace

const std::array<std::string_view, 10>& SpatialPreviewPassEncoder::kernelNames() {
    // In the order of Kernel.
    static constexpr std::array<std::string_view, 10> names{
        "ravikIngestNV12", "ravikIngestPacked422", "ravikIngestBGRA",        "ravikIngestP010",
        "ravikCleanDenoiseDeband", "ravikLanczosScale", "ravikFxaa",        "ravikPostDetailPicture",
        "ravikFrameGenBlend", "ravikComposeViewport",
    };
    return names;
}

std::expected<std::unique_ptr<SpatialPreviewPassEncoder>, ComputeError> SpatialPreviewPassEncoder::make(
    std::shared_ptr<ComputeDevice> device) {
    if (!device) {
        return std::unexpected(ComputeError::invalidArgument);
    }
    auto program = device->makeProgram(KernelLibrary::enhancement(), kernelNames());
    if (!program) {
        return std::unexpected(program.error());
    }
    for (const std::string_view name : kernelNames()) {
        if (!(*program)->pipeline(name)) {
            return std::unexpected(ComputeError::unknownKernel);
        }
    }
    return std::make_unique<SpatialPreviewPassEncoder>(std::move(device), std::move(*program));
}

SpatialPreviewPassEncoder::SpatialPreviewPassEncoder(std::shared_ptr<ComputeDevice> device,
                                                     std::shared_ptr<const ComputeProgram> program)
    : device_(std::move(device)), program_(std::move(program)) {
    for (std::size_t i = 0; i < kernelNames().size(); ++i) {
        pipelines_[i] = program_ ? program_->pipeline(kernelNames()[i]) : nullptr;
    }
}

ThreadgroupSize SpatialPreviewPassEncoder::threadgroupSize(const ComputePipeline& pipeline) {
    const int width = std::clamp(pipeline.threadExecutionWidth(), 1, largestThreadgroupSide);
    const int height = std::clamp(pipeline.maxTotalThreadsPerThreadgroup() / width, 1, largestThreadgroupSide);
    return {width, height};
}

std::shared_ptr<Texture> SpatialPreviewPassEncoder::texture(SpatialPreviewTextureSlot which) const {
    return textures_[std::size_t(which)];
}

std::shared_ptr<Texture> SpatialPreviewPassEncoder::ensureTexture(SpatialPreviewTextureSlot which, int width,
                                                                  int height, unsigned usage) {
    std::shared_ptr<Texture>& held = slot(which);
    if (held && held->width() == width && held->height() == height) {
        return held;
    }
    held.reset();
    if (which == SpatialPreviewTextureSlot::aaTemporalHistory) {
        aaTemporalHistoryValid_ = false;
    } else if (which == SpatialPreviewTextureSlot::frameGenHistory) {
        frameGenHistoryValid_ = false;
    }
    TextureDescriptor descriptor;
    descriptor.width = width;
    descriptor.height = height;
    descriptor.format = TextureFormat::bgra8;
    descriptor.usage = usage;
    held = device_->makeTexture(descriptor);
    return held;
}

void SpatialPreviewPassEncoder::dropTextures() {
    for (auto& held : textures_) {
        held.reset();
    }
    aaTemporalHistoryValid_ = false;
    frameGenHistoryValid_ = false;
}

bool SpatialPreviewPassEncoder::dispatchGrid(CommandBuffer& commandBuffer, ComputePass pass, int width,
                                             int height) const {
    if (!pass.pipeline()) {
        return false;
    }
    pass.dispatch(width, height, threadgroupSize(*pass.pipeline()));
    return commandBuffer.encode(pass).has_value();
}

SpatialIngestResult SpatialPreviewPassEncoder::ingest(const std::shared_ptr<platform::PixelBuffer>& frame,
                                                      SpatialSourceClass sourceClass, int quarterTurns,
                                                      const std::shared_ptr<Texture>& destination,
                                                      CommandBuffer& commandBuffer, EnhancementHDRMode hdrMode,
                                                      float peakHeadroom, float gamutCompression) {
    if (!frame || !destination) {
        return {};
    }
    switch (sourceClass) {
    case SpatialSourceClass::unsupported: return {};
    case SpatialSourceClass::hdr:
        if (hdrMode != EnhancementHDRMode::toneMapProxy) {
            return {};
        }
        return renderThroughImage(frame, true, quarterTurns, destination, commandBuffer, peakHeadroom,
                                  gamutCompression);
    case SpatialSourceClass::sdr:
        if (encodeNativeIngest(frame, quarterTurns, destination, commandBuffer)) {
            return {true, false};
        }
        // A plane the device cannot wrap still ingests, as a whole image.
        return renderThroughImage(frame, false, quarterTurns, destination, commandBuffer, peakHeadroom,
                                  gamutCompression);
    }
    return {};
}

bool SpatialPreviewPassEncoder::encodeNativeIngest(const std::shared_ptr<platform::PixelBuffer>& frame,
                                                   int quarterTurns, const std::shared_ptr<Texture>& destination,
                                                   CommandBuffer& commandBuffer) {
    const std::optional<SpatialIngestPlan> plan = nativeIngestPlan(*frame);
    if (!plan) {
        return false;
    }
    const auto found = std::find(kernelNames().begin(), kernelNames().end(), plan->kernel);
    if (found == kernelNames().end()) {
        return false;
    }
    ComputePass pass(pipeline(Kernel(found - kernelNames().begin())));
    for (int i = 0; i < plan->planeCount; ++i) {
        const SpatialIngestPlane& plane = plan->planes[std::size_t(i)];
        auto wrapped = device_->wrap(frame, plane.plane, plane.format, plane.width, plane.height, textureShaderRead);
        if (!wrapped) {
            return false;
        }
        pass.bind(i, std::move(wrapped));
    }
    pass.bind(plan->planeCount, destination);
    const IngestParams params = ingestParams(*frame, quarterTurns);
    pass.setRecord(params);
    return dispatchGrid(commandBuffer, std::move(pass), int(params.dstWidth), int(params.dstHeight));
}

SpatialIngestResult SpatialPreviewPassEncoder::renderThroughImage(const std::shared_ptr<platform::PixelBuffer>& frame,
                                                                  bool toneMap, int quarterTurns,
                                                                  const std::shared_ptr<Texture>& destination,
                                                                  CommandBuffer& commandBuffer, float peakHeadroom,
                                                                  float gamutCompression) {
    if (!frame || !destination) {
        return {};
    }
    if (!imageProgramTried_) {
        imageProgramTried_ = true;
        imageProgram_ = EnhancementImageEncoder::compileImageProgram(*device_);
    }
    if (!imageProgram_) {
        return {};
    }
    const EnhancementImageEncoder encoder{device_, imageProgram_, program_, commandBuffer.shared_from_this()};
    std::optional<EnhancementImage> image = enhancementImageFromPixelBuffer(encoder, frame);
    if (image && toneMap) {
        image = enhancementToneMapHDRProxy(encoder, *image, peakHeadroom, gamutCompression);
    }
    if (image) {
        image = enhancementOrient(encoder, *image, normalizedQuarterTurns(quarterTurns));
    }
    if (!image || !enhancementRenderImage(encoder, *image, destination)) {
        return {};
    }
    return {true, toneMap};
}

std::shared_ptr<Texture> SpatialPreviewPassEncoder::encodeClean(const std::shared_ptr<Texture>& input,
                                                                const QList<EnhancementCleanLayerSettings>& layers,
                                                                std::uint64_t frameSequence,
                                                                CommandBuffer& commandBuffer) {
    if (!input) {
        return nullptr;
    }
    std::shared_ptr<Texture> current = input;
    bool writeA = true;
    for (qsizetype index = 0; index < layers.size(); ++index) {
        const EnhancementCleanLayerSettings& layer = layers[index];
        if (!cleanLayerRuns(layer)) {
            continue;
        }
        auto output = ensureTexture(writeA ? SpatialPreviewTextureSlot::cleanA : SpatialPreviewTextureSlot::cleanB,
                                    input->width(), input->height());
        if (!output) {
            return nullptr;
        }
        ComputePass pass(pipeline(clean));
        pass.bind(0, current).bind(1, output).setRecord(cleanParams(layer, std::size_t(index), frameSequence));
        if (!dispatchGrid(commandBuffer, std::move(pass), output->width(), output->height())) {
            return nullptr;
        }
        current = std::move(output);
        writeA = !writeA;
    }
    return current;
}

std::shared_ptr<Texture> SpatialPreviewPassEncoder::encodeAntiAliasing(const std::shared_ptr<Texture>& input,
                                                                       SpatialPreviewTextureSlot outputSlot,
                                                                       bool mayUpdateHistory,
                                                                       CommandBuffer& commandBuffer,
                                                                       const Wave2EnhancementSettings& wave2) {
    if (!input) {
        return nullptr;
    }
    auto output = ensureTexture(outputSlot, input->width(), input->height());
    if (!output) {
        return nullptr;
    }
    const bool temporal = wave2.aaTemporalMode != Wave2TemporalAAMode::off;
    const std::shared_ptr<Texture>& history = texture(SpatialPreviewTextureSlot::aaTemporalHistory);
    const bool bindHistory = temporal && aaTemporalHistoryValid_ && history && sameSize(*history, *input);
    ComputePass pass(pipeline(fxaa));
    pass.bind(0, input).bind(1, bindHistory ? history : input).bind(2, output).setRecord(fxaaParams(wave2, bindHistory));
    if (!dispatchGrid(commandBuffer, std::move(pass), output->width(), output->height())) {
        return nullptr;
    }
    if (mayUpdateHistory && temporal) {
        auto kept = ensureTexture(SpatialPreviewTextureSlot::aaTemporalHistory, output->width(), output->height());
        if (!kept || !commandBuffer.copy(output, kept)) {
            aaTemporalHistoryValid_ = false;
            return nullptr;
        }
        aaTemporalHistoryValid_ = true;
    }
    return output;
}

std::shared_ptr<Texture> SpatialPreviewPassEncoder::encodeLanczos(const std::shared_ptr<Texture>& input,
                                                                  SpatialPreviewTextureSlot outputSlot, int width,
                                                                  int height, CommandBuffer& commandBuffer) {
    if (!input) {
        return nullptr;
    }
    auto output = ensureTexture(outputSlot, width, height);
    if (!output) {
        return nullptr;
    }
    ComputePass pass(pipeline(lanczos));
    pass.bind(0, input).bind(1, output);
    if (!dispatchGrid(commandBuffer, std::move(pass), width, height)) {
        return nullptr;
    }
    return output;
}

std::shared_ptr<Texture> SpatialPreviewPassEncoder::encodePost(const std::shared_ptr<Texture>& current,
                                                               const std::shared_ptr<Texture>& base, int width,
                                                               int height, const PostParams& params,
                                                               CommandBuffer& commandBuffer) {
    if (!current || !base) {
        return nullptr;
    }
    auto output = ensureTexture(SpatialPreviewTextureSlot::cleanOutput, width, height);
    if (!output) {
        return nullptr;
    }
    ComputePass pass(pipeline(post));
    pass.bind(0, current).bind(1, base).bind(2, output).setRecord(params);
    if (!dispatchGrid(commandBuffer, std::move(pass), width, height)) {
        return nullptr;
    }
    return output;
}

std::shared_ptr<Texture> SpatialPreviewPassEncoder::encodeFrameGeneration(const std::shared_ptr<Texture>& current,
                                                                          const EnhancementProfile& profile,
                                                                          CommandBuffer& commandBuffer) {
    if (!current) {
        return nullptr;
    }
    auto history = ensureTexture(SpatialPreviewTextureSlot::frameGenHistory, current->width(), current->height());
    if (!history) {
        return nullptr;
    }
    std::shared_ptr<Texture> generated;
    const FrameGenParams params = frameGenParams(profile);
    if (frameGenHistoryValid_ && params.baseAlpha > EnhancementProfile::activityThreshold) {
        auto output = ensureTexture(SpatialPreviewTextureSlot::frameGenOutput, current->width(), current->height());
        if (output) {
            ComputePass pass(pipeline(frameGen));
            pass.bind(0, current).bind(1, history).bind(2, output).setRecord(params);
            if (dispatchGrid(commandBuffer, std::move(pass), output->width(), output->height())) {
                generated = std::move(output);
            }
        }
    }
    // The real frame becomes the history of the next one, blended or not.
    frameGenHistoryValid_ = commandBuffer.copy(current, history).has_value();
    return generated;
}

std::shared_ptr<Texture> SpatialPreviewPassEncoder::encodeCompose(const std::shared_ptr<Texture>& composed,
                                                                  const std::shared_ptr<Texture>& compareSource,
                                                                  const std::shared_ptr<Texture>& target,
                                                                  const ComposeParams& params,
                                                                  CommandBuffer& commandBuffer) {
    if (!composed || !compareSource || !target) {
        return nullptr;
    }
    ComputePass pass(pipeline(compose));
    pass.bind(0, composed).bind(1, compareSource).bind(2, target).setRecord(params);
    if (!dispatchGrid(commandBuffer, std::move(pass), target->width(), target->height())) {
        return nullptr;
    }
    return target;
}

}  // namespace framewell
