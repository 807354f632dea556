// The enhancement kernels against outside references: ffmpeg's YCbCr to
// RGB conversion for the ingest, ImageMagick's Lanczos-2 for the scaler.
#include "PeerPictureCompare.h"
#include "platform/compute/CommandBuffer.h"
#include "platform/compute/CommandQueue.h"
#include "platform/compute/EnhancementKernelRecords.h"
#include "platform/compute/cpu/CpuComputeDevice.h"
#include "platform/media/PixelBuffer.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace framewell {
namespace {

using namespace platform::compute;
using platform::PixelBuffer;
using platform::PixelFormat;

// The device, the program and a queue for running one kernel at a time.
class KernelRunner {
public:
    KernelRunner() : device_(CpuComputeDevice::make()) {
        constexpr std::array<std::string_view, 2> names{"ravikIngestNV12", "ravikLanczosScale"};
        program_ = device_->makeProgram(KernelLibrary::enhancement(), names).value_or(nullptr);
        queue_ = device_->makeQueue(QueuePriority::userInitiated, "peer test");
    }

    ComputeDevice& device() { return *device_; }

    std::shared_ptr<Texture> bgra(int w, int h) {
        return device_->makeTexture({w, h, TextureFormat::bgra8, textureShaderRead | textureShaderWrite});
    }

    bool run(ComputePass pass) {
        auto buffer = queue_->makeCommandBuffer();
        return buffer->encode(pass) && buffer->commit() && buffer->waitCompleted(std::chrono::seconds(10)) &&
               buffer->status() == CommandBufferStatus::completed;
    }

    std::shared_ptr<const ComputePipeline> pipeline(const char* name) const { return program_->pipeline(name); }

private:
    std::shared_ptr<CpuComputeDevice> device_;
    std::shared_ptr<ComputeProgram> program_;
    std::shared_ptr<CommandQueue> queue_;
};

std::vector<std::uint8_t> download(const Texture& texture) {
    std::vector<std::uint8_t> bytes(std::size_t(texture.width() * texture.height()) * 4);
    EXPECT_TRUE(texture.download(reinterpret_cast<std::byte*>(bytes.data()), std::size_t(texture.width()) * 4));
    return bytes;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// An NV12 frame whose chroma is constant over 16 × 16 pixel blocks (so
// ffmpeg's chroma interpolation, four chroma taps wide, agrees with the
// nearest sample in the middle of each block), with luma and chroma
// sweeping the whole code range.
std::shared_ptr<PixelBuffer> blockChromaFrame(int w, int h) {
    auto frame = PixelBuffer::make(PixelFormat::nv12, w, h);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint8_t*>(frame->plane(0).data + std::size_t(y) * frame->plane(0).bytesPerRow);
        for (int x = 0; x < w; ++x) {
            row[x] = std::uint8_t((x * 7 + y * 3) % 256);
        }
    }
    for (int y = 0; y < h / 2; ++y) {
        auto* row = reinterpret_cast<std::uint8_t*>(frame->plane(1).data + std::size_t(y) * frame->plane(1).bytesPerRow);
        for (int x = 0; x < w / 2; ++x) {
            const int block = (x / 8) + (y / 8) * 7;
            row[2 * x] = std::uint8_t((block * 37) % 256);
            row[2 * x + 1] = std::uint8_t((block * 91 + 60) % 256);
        }
    }
    return frame;
}

// Whether the pixel's YCbCr lands inside the RGB cube before clamping.
bool insideRgbCube(const PixelBuffer& frame, int x, int y, bool bt601, bool fullRange) {
    const auto byteAt = [&](int plane, int column, int row) {
        return double(std::uint8_t(frame.plane(plane).data[std::size_t(row) * frame.plane(plane).bytesPerRow + std::size_t(column)]));
    };
    double luma = byteAt(0, x, y) / 255.0;
    double cb = byteAt(1, (x / 2) * 2, y / 2) / 255.0 - 128.0 / 255.0;
    double cr = byteAt(1, (x / 2) * 2 + 1, y / 2) / 255.0 - 128.0 / 255.0;
    if (fullRange) {
        cb += 128.0 / 255.0 - 0.5;
        cr += 128.0 / 255.0 - 0.5;
    } else {
        luma = (luma - 16.0 / 255.0) * 255.0 / 219.0;
        cb *= 255.0 / 224.0;
        cr *= 255.0 / 224.0;
    }
    const double r = luma + (bt601 ? 1.402 : 1.5748) * cr;
    const double g = luma - (bt601 ? 0.344136 * cb + 0.714136 * cr : 0.187324 * cb + 0.468124 * cr);
    const double b = luma + (bt601 ? 1.772 : 1.8556) * cb;
    return std::min({r, g, b}) >= 0.0 && std::max({r, g, b}) <= 1.0;
}

QByteArray rawNv12(const PixelBuffer& frame) {
    QByteArray bytes;
    for (int p = 0; p < 2; ++p) {
        const auto& plane = frame.plane(p);
        for (int y = 0; y < plane.height; ++y) {
            bytes.append(reinterpret_cast<const char*>(plane.data + std::size_t(y) * plane.bytesPerRow),
                         qsizetype(frame.width()));
        }
    }
    return bytes;
}

TEST(EnhancementKernelPeer, IngestMatchesFfmpegsConversionForEachMatrixAndRange) {
    const auto ffmpeg = test::findTool(QStringLiteral("ffmpeg"));
    RAVIK_REQUIRE_PEER_TOOLS(ffmpeg.has_value(), "ffmpeg");
    test::TempDir dir;
    constexpr int w = 256;
    constexpr int h = 128;
    const auto frame = blockChromaFrame(w, h);
    const QString input = dir.path() + QStringLiteral("/in.nv12");
    ASSERT_TRUE(writeAll(input, rawNv12(*frame)));

    KernelRunner runner;
    const struct {
        bool bt601;
        bool fullRange;
        const char* matrix;
        const char* range;
    } cases[] = {{true, false, "bt601", "tv"}, {true, true, "bt601", "pc"}, {false, false, "bt709", "tv"},
                 {false, true, "bt709", "pc"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.matrix) + " " + c.range);
        const QString output = dir.path() + QStringLiteral("/out.bgra");
        const auto converted = test::runTool(
            *ffmpeg, {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                      QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
                      QStringLiteral("-pix_fmt"), QStringLiteral("nv12"), QStringLiteral("-s"),
                      QStringLiteral("%1x%2").arg(w).arg(h), QStringLiteral("-i"), input,
                      QStringLiteral("-vf"),
                      QStringLiteral("scale=in_color_matrix=%1:in_range=%2:out_range=pc:flags=accurate_rnd+full_chroma_int,"
                                     "format=bgra")
                          .arg(QLatin1String(c.matrix), QLatin1String(c.range)),
                      QStringLiteral("-f"), QStringLiteral("rawvideo"), output});
        ASSERT_TRUE(converted.finished && converted.exitCode == 0) << converted.err.toStdString();
        const QByteArray reference = readAll(output);
        ASSERT_EQ(reference.size(), w * h * 4);

        auto luma = runner.device().wrap(frame, 0, TextureFormat::r8, w, h, textureShaderRead);
        auto chroma = runner.device().wrap(frame, 1, TextureFormat::rg8, w / 2, h / 2, textureShaderRead);
        auto out = runner.bgra(w, h);
        const IngestParams params{w, h, w, h, 0, c.fullRange ? 1u : 0u, 0, c.bt601 ? 1u : 0u};
        ASSERT_TRUE(runner.run(ComputePass(runner.pipeline("ravikIngestNV12"))
                                   .bind(0, luma)
                                   .bind(1, chroma)
                                   .bind(2, out)
                                   .setRecord(params)
                                   .dispatch(w, h)));
        const auto ours = download(*out);
        int compared = 0;
        int worst = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // The middle of each chroma block, and only colours inside
                // the RGB cube: outside it each converter clips its own way.
                if (x % 16 < 6 || x % 16 > 9 || y % 16 < 6 || y % 16 > 9 || !insideRgbCube(*frame, x, y, c.bt601, c.fullRange)) {
                    continue;
                }
                for (int ch = 0; ch < 3; ++ch) {
                    const std::size_t i = std::size_t(y * w + x) * 4 + std::size_t(ch);
                    worst = std::max(worst, std::abs(int(ours[i]) - int(std::uint8_t(reference[qsizetype(i)]))));
                }
                ++compared;
            }
        }
        EXPECT_GT(compared, 200);
        EXPECT_LE(worst, 2);
    }
}

// A smooth test picture (no hard edges: Lanczos rings on those, and a
// rounding step there would say nothing about the filter).
QByteArray smoothPicture(int w, int h) {
    QByteArray rgb;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double fx = double(x) / w;
            const double fy = double(y) / h;
            rgb.append(char(std::lround(127.5 + 100 * std::sin(fx * 6.1 + fy * 2.3))));
            rgb.append(char(std::lround(127.5 + 90 * std::cos(fx * 3.7 - fy * 4.9))));
            rgb.append(char(std::lround(40 + 180 * fx * fy)));
        }
    }
    return rgb;
}

TEST(EnhancementKernelPeer, LanczosUpscaleMatchesImageMagicksLanczos2) {
    const auto convert = test::findTool(QStringLiteral("convert"));
    RAVIK_REQUIRE_PEER_TOOLS(convert.has_value(), "ImageMagick (convert)");
    test::TempDir dir;
    constexpr int sw = 61;
    constexpr int sh = 37;
    const QByteArray rgb = smoothPicture(sw, sh);
    const QString input = dir.path() + QStringLiteral("/in.ppm");
    ASSERT_TRUE(writeAll(input, QByteArray("P6\n") + QByteArray::number(sw) + ' ' + QByteArray::number(sh) + "\n255\n" + rgb));

    KernelRunner runner;
    auto source = runner.bgra(sw, sh);
    std::vector<std::uint8_t> bgra(std::size_t(sw * sh) * 4);
    for (int i = 0; i < sw * sh; ++i) {
        bgra[std::size_t(i) * 4 + 0] = std::uint8_t(rgb[i * 3 + 2]);
        bgra[std::size_t(i) * 4 + 1] = std::uint8_t(rgb[i * 3 + 1]);
        bgra[std::size_t(i) * 4 + 2] = std::uint8_t(rgb[i * 3 + 0]);
        bgra[std::size_t(i) * 4 + 3] = 255;
    }
    ASSERT_TRUE(source->upload(reinterpret_cast<const std::byte*>(bgra.data()), std::size_t(sw) * 4));

    // Whole and odd ratios.
    for (const auto& [dw, dh] : {std::pair{122, 74}, std::pair{150, 97}}) {
        SCOPED_TRACE(std::to_string(dw) + "x" + std::to_string(dh));
        const QString output = dir.path() + QStringLiteral("/out.ppm");
        const auto resized = test::runTool(*convert, {input, QStringLiteral("-filter"), QStringLiteral("Lanczos2"),
                                                      QStringLiteral("-resize"), QStringLiteral("%1x%2!").arg(dw).arg(dh),
                                                      QStringLiteral("-depth"), QStringLiteral("8"),
                                                      QStringLiteral("ppm:") + output});
        ASSERT_TRUE(resized.finished && resized.exitCode == 0) << resized.err.toStdString();
        const QByteArray file = readAll(output);
        const QByteArray reference = file.right(dw * dh * 3);
        ASSERT_EQ(reference.size(), dw * dh * 3);

        auto out = runner.bgra(dw, dh);
        ASSERT_TRUE(runner.run(ComputePass(runner.pipeline("ravikLanczosScale")).bind(0, source).bind(1, out).dispatch(dw, dh)));
        // ImageMagick renormalises the taps that fall outside the picture
        // where we repeat the edge: compare away from the border.
        EXPECT_LE(test::worstCodeDifference(reference, download(*out), dw, dh, 4), 2);
    }
}

}  // namespace
}  // namespace framewell
