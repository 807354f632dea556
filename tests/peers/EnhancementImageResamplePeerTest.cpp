// The whole-image downscale against ImageMagick's Lanczos-2 resize, which
// also widens the filter by the shrink factor.
#include "imaging/enhancement/EnhancementImageFunctions.h"
#include "imaging/enhancement/EnhancementImageIngest.h"
#include "platform/compute/CommandQueue.h"
#include "platform/compute/cpu/CpuComputeDevice.h"
#include "PeerPictureCompare.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

namespace framewell {
namespace {

using namespace platform::compute;

// Waves in each channel, one of them finer than any of the shrunk
// pictures can hold (a filter that is not widened aliases it), and no
// edges a filter would ring on.
std::vector<std::uint8_t> wavePicture(int w, int h) {
    std::vector<std::uint8_t> rgb;
    rgb.reserve(std::size_t(w * h) * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            rgb.push_back(std::uint8_t(std::lround(128.0 + 60.0 * std::sin(x * 0.21 + y * 0.05) + 40.0 * std::sin(x * 2.3 + y * 2.1))));
            rgb.push_back(std::uint8_t(std::lround(128.0 + 80.0 * std::cos(y * 0.17 - x * 0.03))));
            rgb.push_back(std::uint8_t(std::lround(128.0 + 60.0 * std::sin((x + y) * 0.11))));
        }
    }
    return rgb;
}

TEST(EnhancementImageResamplePeer, DownscaleMatchesImageMagicksLanczos2) {
    const auto convert = test::findTool(QStringLiteral("convert"));
    RAVIK_REQUIRE_PEER_TOOLS(convert.has_value(), "ImageMagick (convert)");
    test::TempDir dir;
    constexpr int sw = 160;
    constexpr int sh = 96;
    const auto rgb = wavePicture(sw, sh);
    const QString input = dir.file(QStringLiteral("in.ppm"));
    {
        QFile file(input);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("P6\n") + QByteArray::number(sw) + ' ' + QByteArray::number(sh) + "\n255\n");
        file.write(reinterpret_cast<const char*>(rgb.data()), qsizetype(rgb.size()));
    }

    auto device = CpuComputeDevice::make();
    auto queue = device->makeQueue(QueuePriority::userInitiated, "resample peer test");
    EnhancementImageEncoder encoder;
    encoder.device = device;
    encoder.imageProgram = EnhancementImageEncoder::compileImageProgram(*device);
    auto source = device->makeTexture({sw, sh, TextureFormat::bgra8, textureShaderRead | textureShaderWrite});
    std::vector<std::uint8_t> bgra(std::size_t(sw * sh) * 4);
    for (std::size_t i = 0; i < std::size_t(sw * sh); ++i) {
        bgra[i * 4 + 0] = rgb[i * 3 + 2];
        bgra[i * 4 + 1] = rgb[i * 3 + 1];
        bgra[i * 4 + 2] = rgb[i * 3 + 0];
        bgra[i * 4 + 3] = 255;
    }
    ASSERT_TRUE(source->upload(reinterpret_cast<const std::byte*>(bgra.data()), std::size_t(sw) * 4));
    const EnhancementImage image = EnhancementImage::atOrigin(source);

    // Half, an odd shrink, and one axis only.
    for (const auto& [dw, dh] : {std::pair{80, 48}, std::pair{59, 37}, std::pair{160, 40}}) {
        SCOPED_TRACE(std::to_string(dw) + "x" + std::to_string(dh));
        const QString output = dir.file(QStringLiteral("out.ppm"));
        const auto resized = test::runTool(*convert, {input, QStringLiteral("-filter"), QStringLiteral("Lanczos2"),
                                                      QStringLiteral("-resize"), QStringLiteral("%1x%2!").arg(dw).arg(dh),
                                                      QStringLiteral("-depth"), QStringLiteral("8"),
                                                      QStringLiteral("ppm:") + output});
        ASSERT_TRUE(resized.finished && resized.exitCode == 0) << resized.err.toStdString();
        QFile file(output);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray reference = file.readAll().right(dw * dh * 3);
        ASSERT_EQ(reference.size(), dw * dh * 3);

        encoder.commandBuffer = queue->makeCommandBuffer();
        const auto scaled = enhancementResample(encoder, image, {0, 0, double(dw), double(dh)});
        ASSERT_TRUE(scaled);
        auto out = device->makeTexture({dw, dh, TextureFormat::bgra8, textureShaderRead | textureShaderWrite});
        ASSERT_TRUE(enhancementRenderImage(encoder, *scaled, out));
        ASSERT_TRUE(encoder.commandBuffer->commit());
        ASSERT_TRUE(encoder.commandBuffer->waitCompleted(std::chrono::seconds(20)));
        std::vector<std::uint8_t> ours(std::size_t(dw * dh) * 4);
        ASSERT_TRUE(out->download(reinterpret_cast<std::byte*>(ours.data()), std::size_t(dw) * 4));

        // ImageMagick renormalises the taps beyond the picture where we
        // repeat the edge: compare away from the border.
        const int worst = test::worstCodeDifference(reference, ours, dw, dh, 3);
        EXPECT_LE(worst, 2);
    }
}

}  // namespace
}  // namespace framewell
