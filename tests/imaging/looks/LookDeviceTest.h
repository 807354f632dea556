#pragma once

#include "imaging/enhancement/EnhancementImage.h"
#include "imaging/enhancement/EnhancementImageEncoder.h"

#include "platform/compute/CommandQueue.h"
#include "platform/compute/cpu/CpuComputeDevice.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace framewell::test {

// Look image functions on a real CPU device: half-float pictures in, the
// recorded passes run and the output's texels read back.
class LookDeviceTest : public ::testing::Test {
protected:
    using Rgba = std::array<float, 4>;

    LookDeviceTest() {
        encoder.device = device;
        encoder.imageProgram = EnhancementImageEncoder::compileImageProgram(*device);
        encoder.commandBuffer = queue->makeCommandBuffer();
    }

    // A half-float picture of `pixel(x, y)` on `extent` (default: its size
    // at the origin).
    EnhancementImage picture(int w, int h, const std::function<Rgba(int, int)>& pixel, EnhancementRect extent = {}) {
        std::vector<_Float16> halves;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                for (const float c : pixel(x, y)) {
                    halves.push_back(_Float16(c));
                }
            }
        }
        auto texture = device->makeTexture({w, h, platform::compute::TextureFormat::rgba16f,
                                            platform::compute::textureShaderRead | platform::compute::textureShaderWrite});
        EXPECT_TRUE(texture->upload(reinterpret_cast<const std::byte*>(halves.data()), std::size_t(w) * 8));
        if (extent.width == 0.0) {
            extent = {0.0, 0.0, double(w), double(h)};
        }
        return {texture, extent};
    }

    // Runs what was recorded (starting a new command buffer) and returns
    // the image's texels.
    std::vector<Rgba> pixelsOf(const EnhancementImage& image) {
        auto buffer = encoder.commandBuffer;
        encoder.commandBuffer = queue->makeCommandBuffer();
        EXPECT_TRUE(buffer->commit() && buffer->waitCompleted(std::chrono::seconds(20)) &&
                    buffer->status() == platform::compute::CommandBufferStatus::completed);
        const platform::compute::Texture& t = *image.texture();
        EXPECT_EQ(t.format(), platform::compute::TextureFormat::rgba16f);
        std::vector<_Float16> halves(std::size_t(t.width() * t.height()) * 4);
        EXPECT_TRUE(t.download(reinterpret_cast<std::byte*>(halves.data()), std::size_t(t.width()) * 8));
        std::vector<Rgba> out;
        for (std::size_t i = 0; i < halves.size(); i += 4) {
            out.push_back({float(halves[i]), float(halves[i + 1]), float(halves[i + 2]), float(halves[i + 3])});
        }
        return out;
    }

    std::size_t passCount() const { return encoder.commandBuffer->commands().size(); }

    std::shared_ptr<platform::compute::CpuComputeDevice> device = platform::compute::CpuComputeDevice::make();
    std::shared_ptr<platform::compute::CommandQueue> queue =
        device->makeQueue(platform::compute::QueuePriority::userInitiated, "look device test");
    EnhancementImageEncoder encoder;
};

}  // namespace framewell::test
