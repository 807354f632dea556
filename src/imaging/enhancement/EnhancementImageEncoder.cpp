#include "imaging/enhancement/EnhancementImageEncoder.h"

#include "platform/compute/KernelLibrary.h"

#include <array>

namespace framewell {

namespace compute = platform::compute;

namespace {

std::shared_ptr<const compute::ComputeProgram> compile(compute::ComputeDevice& device,
                                                       const compute::KernelLibrary& library,
                                                       std::span<const std::string_view> names) {
    auto program = device.makeProgram(library, names);
    if (!program) {
        return nullptr;
    }
    return *program;
}

}  // namespace

std::shared_ptr<const compute::ComputeProgram> EnhancementImageEncoder::compileImageProgram(
    compute::ComputeDevice& device) {
    const compute::KernelLibrary& library = compute::KernelLibrary::enhancementImage();
    std::vector<std::string_view> names;
    names.reserve(library.kernels().size());
    for (const compute::KernelDefinition& kernel : library.kernels()) {
        names.push_back(kernel.name);
    }
    return compile(device, library, names);
}

std::shared_ptr<const compute::ComputeProgram> EnhancementImageEncoder::compileIngestProgram(
    compute::ComputeDevice& device) {
    static constexpr std::array<std::string_view, 4> names{"ravikIngestNV12", "ravikIngestPacked422",
                                                           "ravikIngestBGRA", "ravikIngestP010"};
    return compile(device, compute::KernelLibrary::enhancement(), names);
}

std::shared_ptr<const compute::ComputePipeline> EnhancementImageEncoder::imagePipeline(std::string_view name) const {
    return imageProgram ? imageProgram->pipeline(name) : nullptr;
}

std::shared_ptr<const compute::ComputePipeline> EnhancementImageEncoder::ingestPipeline(std::string_view name) const {
    return ingestProgram ? ingestProgram->pipeline(name) : nullptr;
}

std::shared_ptr<compute::Texture> EnhancementImageEncoder::makeTexture(int width, int height,
                                                                       compute::TextureFormat format) const {
    if (!device || width < 1 || height < 1 || width > compute::maximumTextureSide ||
        height > compute::maximumTextureSide) {
        return nullptr;
    }
    return device->makeTexture({width, height, format, compute::textureShaderRead | compute::textureShaderWrite});
}

bool EnhancementImageEncoder::encode(const compute::ComputePass& pass) const {
    return commandBuffer && commandBuffer->encode(pass).has_value();
}

}  // namespace framewell
