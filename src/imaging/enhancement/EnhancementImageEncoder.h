#pragma once

#include "platform/compute/CommandBuffer.h"
#include "platform/compute/ComputeDevice.h"
#include "platform/compute/ComputePass.h"
#include "platform/compute/ComputeProgram.h"
#include "platform/compute/Texture.h"

#include <memory>
#include <string_view>

namespace framewell {

// Where the whole-image functions record their work: the device that makes
// their output textures, the compiled whole-image program, the preview's
// program for its ingest kernels (only needed to make images from pixel
// buffers) and the command buffer the passes are encoded into. The caller
// commits the buffer; an image a function returns is ready once it has
// completed. Programs are compiled once per device and shared.
struct EnhancementImageEncoder {
    std::shared_ptr<platform::compute::ComputeDevice> device;
    std::shared_ptr<const platform::compute::ComputeProgram> imageProgram;
    std::shared_ptr<const platform::compute::ComputeProgram> ingestProgram;
    std::shared_ptr<platform::compute::CommandBuffer> commandBuffer;

    // Every kernel of KernelLibrary::enhancementImage(); nothing when the
    // device cannot compile them.
    static std::shared_ptr<const platform::compute::ComputeProgram> compileImageProgram(
        platform::compute::ComputeDevice& device);
    // The four ingest kernels of KernelLibrary::enhancement().
    static std::shared_ptr<const platform::compute::ComputeProgram> compileIngestProgram(
        platform::compute::ComputeDevice& device);

    // The named whole-image kernel, or nothing when the program lacks it.
    std::shared_ptr<const platform::compute::ComputePipeline> imagePipeline(std::string_view name) const;
    std::shared_ptr<const platform::compute::ComputePipeline> ingestPipeline(std::string_view name) const;
    // A new texture from the device; nothing without a device or when the
    // size is outside the device's range.
    std::shared_ptr<platform::compute::Texture> makeTexture(int width, int height,
                                                            platform::compute::TextureFormat format) const;
    // Records the pass; false without a command buffer or when it refuses.
    bool encode(const platform::compute::ComputePass& pass) const;
};

}  // namespace framewell
