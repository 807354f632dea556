// The HDR frame decode against ffmpeg's zscale: a 10-bit PQ and an HLG
// frame taken to linear light with BT.709 primaries, 203 cd/m² as 1.0.
#include "imaging/enhancement/EnhancementImageEncoder.h"
#include "imaging/enhancement/EnhancementImageIngest.h"
#include "platform/compute/CommandQueue.h"
#include "platform/compute/cpu/CpuComputeDevice.h"
#include "platform/media/PixelBuffer.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace framewell {
namespace {

using namespace platform::compute;
using platform::Colorimetry;
using platform::PixelBuffer;
using platform::PixelFormat;

constexpr int frameWidth = 128;
constexpr int frameHeight = 64;
constexpr int block = 16;

// Chroma codes of each 16 × 16 block: neutral, and moderate colours that
// stay inside the signal range over the whole luma sweep.
constexpr int chromaCodes[][2] = {{512, 512}, {440, 590}, {600, 470}, {470, 430}, {560, 560}, {512, 600}};

// Which chroma codes the 16 × 16 block of pixel (x, y) has; block kind 0 is
// neutral.
int blockIndex(int x, int y) { return (x / block + y / block) % int(std::size(chromaCodes)); }
bool isNeutralBlock(int x, int y) { return blockIndex(x, y) == 0; }

// A P010 frame: luma sweeping from code 80 to 800 across the width, chroma
// constant over 16 × 16 blocks (so zscale's chroma interpolation agrees
// with the nearest sample in each block's middle).
std::shared_ptr<PixelBuffer> sweepFrame(Colorimetry::Transfer transfer) {
    auto frame = PixelBuffer::make(PixelFormat::p010, frameWidth, frameHeight);
    for (int y = 0; y < frameHeight; ++y) {
        auto* row = reinterpret_cast<std::uint16_t*>(frame->plane(0).data + std::size_t(y) * frame->plane(0).bytesPerRow);
        for (int x = 0; x < frameWidth; ++x) {
            const int code = 80 + (720 * x) / (frameWidth - 1) + (y % 3);
            row[x] = std::uint16_t(code << 6);
        }
    }
    for (int y = 0; y < frameHeight / 2; ++y) {
        auto* row = reinterpret_cast<std::uint16_t*>(frame->plane(1).data + std::size_t(y) * frame->plane(1).bytesPerRow);
        for (int x = 0; x < frameWidth / 2; ++x) {
            const int index = blockIndex(x * 2, y * 2);
            row[x * 2] = std::uint16_t(chromaCodes[index][0] << 6);
            row[x * 2 + 1] = std::uint16_t(chromaCodes[index][1] << 6);
        }
    }
    Colorimetry colour;
    colour.transfer = transfer;
    colour.matrix = Colorimetry::Matrix::bt2020;
    colour.primaries = Colorimetry::Primaries::bt2020;
    frame->setColorimetry(colour);
    return frame;
}

// Whether the pixel's non-linear R'G'B' lies inside 0..1: outside it the
// decoders may clip differently, and for HLG a clipped channel changes the
// luminance that scales every channel.
bool insideSignalRange(const PixelBuffer& frame, int x, int y) {
    const auto word = [&](int plane, int column, int row) {
        const auto& p = frame.plane(plane);
        return reinterpret_cast<const std::uint16_t*>(p.data + std::size_t(row) * p.bytesPerRow)[column] >> 6;
    };
    const double luma = (word(0, x, y) - 64.0) / 876.0;
    const double cb = (word(1, (x / 2) * 2, y / 2) - 512.0) / 896.0;
    const double cr = (word(1, (x / 2) * 2 + 1, y / 2) - 512.0) / 896.0;
    const double r = luma + 1.4746 * cr;
    const double g = luma - 0.164553 * cb - 0.571353 * cr;
    const double b = luma + 1.8814 * cb;
    return std::min({r, g, b}) >= 0.0 && std::max({r, g, b}) <= 1.0;
}

QByteArray rawP010(const PixelBuffer& frame) {
    QByteArray bytes;
    for (int p = 0; p < 2; ++p) {
        const auto& plane = frame.plane(p);
        for (int y = 0; y < plane.height; ++y) {
            bytes.append(reinterpret_cast<const char*>(plane.data + std::size_t(y) * plane.bytesPerRow),
                         qsizetype(frame.width()) * 2);
        }
    }
    return bytes;
}

bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Our decode in linear light, as floats (r, g, b) per pixel.
std::vector<float> decodeOurs(const std::shared_ptr<PixelBuffer>& frame) {
    auto device = CpuComputeDevice::make();
    auto queue = device->makeQueue(QueuePriority::userInitiated, "hdr peer test");
    EnhancementImageEncoder encoder;
    encoder.device = device;
    encoder.imageProgram = EnhancementImageEncoder::compileImageProgram(*device);
    encoder.commandBuffer = queue->makeCommandBuffer();
    const auto image = enhancementImageFromPixelBuffer(encoder, frame, EnhancementHdrEncoding::linear);
    EXPECT_TRUE(image.has_value());
    if (!image || !encoder.commandBuffer->commit() ||
        !encoder.commandBuffer->waitCompleted(std::chrono::seconds(20))) {
        return {};
    }
    std::vector<_Float16> halves(std::size_t(frameWidth * frameHeight) * 4);
    EXPECT_TRUE(image->texture()->download(reinterpret_cast<std::byte*>(halves.data()), std::size_t(frameWidth) * 8));
    std::vector<float> rgb(std::size_t(frameWidth * frameHeight) * 3);
    for (std::size_t i = 0; i < std::size_t(frameWidth * frameHeight); ++i) {
        for (std::size_t c = 0; c < 3; ++c) {
            rgb[i * 3 + c] = float(halves[i * 4 + c]);
        }
    }
    return rgb;
}

TEST(HdrDecodePeer, LinearLightMatchesZscaleForPqAndHlg) {
    const auto ffmpeg = test::findTool(QStringLiteral("ffmpeg"));
    RAVIK_REQUIRE_PEER_TOOLS(ffmpeg.has_value(), "ffmpeg");
    test::TempDir dir;
    // zscale applies the HLG system gamma to each channel, where the
    // reference display scales every channel by a power of the luminance
    // (what the decode does); the two agree on neutral colours only, so HLG
    // is compared on the neutral blocks.
    const struct {
        Colorimetry::Transfer transfer;
        const char* zscaleTransfer;
        bool neutralOnly;
    } cases[] = {{Colorimetry::Transfer::pq, "smpte2084", false}, {Colorimetry::Transfer::hlg, "arib-std-b67", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zscaleTransfer);
        const auto frame = sweepFrame(c.transfer);
        const QString input = dir.file(QStringLiteral("in.p010"));
        const QString output = dir.file(QStringLiteral("out.gbrpf32"));
        ASSERT_TRUE(writeAll(input, rawP010(*frame)));
        const auto converted = test::runTool(
            *ffmpeg,
            {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
             QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("p010le"),
             QStringLiteral("-s"), QStringLiteral("%1x%2").arg(frameWidth).arg(frameHeight), QStringLiteral("-i"), input,
             QStringLiteral("-vf"),
             QStringLiteral("zscale=tin=%1:min=2020_ncl:pin=2020:rin=limited:t=linear:npl=203:p=709,format=gbrpf32le")
                 .arg(QLatin1String(c.zscaleTransfer)),
             QStringLiteral("-f"), QStringLiteral("rawvideo"), output});
        ASSERT_TRUE(converted.finished && converted.exitCode == 0) << converted.err.toStdString();
        const QByteArray reference = readAll(output);
        const std::size_t planeSize = std::size_t(frameWidth * frameHeight);
        ASSERT_EQ(std::size_t(reference.size()), planeSize * 3 * sizeof(float));
        std::vector<float> planes(planeSize * 3);
        std::memcpy(planes.data(), reference.constData(), std::size_t(reference.size()));

        const auto ours = decodeOurs(frame);
        ASSERT_EQ(ours.size(), planeSize * 3);
        // gbrp: the planes are G, B, R.
        constexpr std::size_t planeOf[3] = {2, 0, 1};
        int compared = 0;
        double worst = 0.0;
        for (int y = 0; y < frameHeight; ++y) {
            for (int x = 0; x < frameWidth; ++x) {
                if (x % block < 4 || x % block > 11 || y % block < 4 || y % block > 11 ||
                    !insideSignalRange(*frame, x, y) || (c.neutralOnly && !isNeutralBlock(x, y))) {
                    continue;
                }
                const std::size_t i = std::size_t(y * frameWidth + x);
                for (std::size_t ch = 0; ch < 3; ++ch) {
                    const double expected = planes[planeOf[ch] * planeSize + i];
                    const double got = ours[i * 3 + ch];
                    // 1 % of the value, and of a hundredth of reference
                    // white near black.
                    const double error = std::fabs(got - expected) / std::max(std::fabs(expected), 0.01);
                    worst = std::max(worst, error);
                    EXPECT_LE(error, 0.01) << x << "," << y << " channel " << ch << ": ours " << got << " zscale "
                                           << expected;
                }
                ++compared;
            }
        }
        EXPECT_GT(compared, c.neutralOnly ? 150 : 1000);
        RecordProperty(std::string("worstRelativeError_") + c.zscaleTransfer, std::to_string(worst));
    }
}

}  // namespace
}  // namespace framewell
