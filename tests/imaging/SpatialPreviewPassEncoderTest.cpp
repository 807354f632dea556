// The GPU passes of the enhancement preview on a real CPU compute device:
// texture slots, the threadgroup rule, ingest of each camera layout, and
// the bindings and records of the clean, anti-aliasing, scaling, post,
// frame-generation and compose passes.
#include "imaging/enhancement/EnhancementProfile.h"
#include "imaging/enhancement/SpatialPreviewPassEncoder.h"
#include "imaging/enhancement/SpatialPreviewPassRecords.h"
#include "platform/compute/CommandQueue.h"
#include "platform/compute/KernelLibrary.h"
#include "platform/compute/cpu/CpuComputeDevice.h"
#include "platform/media/PixelBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace framewell;
using namespace framewell::platform::compute;
using platform::Colorimetry;
using platform::PixelBuffer;
using platform::PixelFormat;
using Slot = SpatialPreviewTextureSlot;

namespace {

struct Rgb {
    int r;
    int g;
    int b;
};

// A picture's pixels read back as 8-bit RGB.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgra;

    Rgb at(int x, int y) const {
        const std::uint8_t* p = &bgra[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
        return {p[2], p[1], p[0]};
    }
};

Picture read(const Texture& texture) {
    Picture picture{texture.width(), texture.height(), {}};
    picture.bgra.resize(std::size_t(picture.width) * std::size_t(picture.height) * 4);
    EXPECT_TRUE(texture.download(reinterpret_cast<std::byte*>(picture.bgra.data()), std::size_t(picture.width) * 4));
    return picture;
}

::testing::AssertionResult near(Rgb actual, Rgb expected, int tolerance = 4) {
    if (std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
        std::abs(actual.b - expected.b) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << actual.r << ", " << actual.g << ", " << actual.b << ") instead of ("
                                         << expected.r << ", " << expected.g << ", " << expected.b << ")";
}

// A YCbCr triple of 8-bit samples.
struct YCbCr {
    int y;
    int cb;
    int cr;
};

enum class Encoding { bt709Video, bt601Video, bt709Full };

// `rgb` as a camera encodes it (the standard coefficients), rounded to
// 8-bit samples.
YCbCr encode(Rgb rgb, Encoding encoding) {
    const bool bt601 = encoding == Encoding::bt601Video;
    const double kr = bt601 ? 0.299 : 0.2126;
    const double kb = bt601 ? 0.114 : 0.0722;
    const double r = rgb.r / 255.0;
    const double g = rgb.g / 255.0;
    const double b = rgb.b / 255.0;
    const double y = kr * r + (1.0 - kr - kb) * g + kb * b;
    const double cb = (b - y) / (2.0 * (1.0 - kb));
    const double cr = (r - y) / (2.0 * (1.0 - kr));
    const auto round = [](double v) { return int(std::lround(std::clamp(v, 0.0, 255.0))); };
    if (encoding == Encoding::bt709Full) {
        return {round(255.0 * y), round(127.5 + 255.0 * cb), round(127.5 + 255.0 * cr)};
    }
    return {round(16.0 + 219.0 * y), round(128.0 + 224.0 * cb), round(128.0 + 224.0 * cr)};
}

// Unsaturated colours, so that a wrong range or matrix shows.
constexpr Rgb leftColour{200, 60, 40};
constexpr Rgb rightColour{40, 120, 200};

void put8(PixelBuffer::Plane& plane, int row, int offset, int value) {
    plane.data[std::size_t(row) * plane.bytesPerRow + std::size_t(offset)] = std::byte(std::uint8_t(value));
}

void put16(PixelBuffer::Plane& plane, int row, int offset, int value8) {
    // A 10-bit sample (the 8-bit value × 4) in the high bits of its word.
    const std::uint16_t word = std::uint16_t(value8 << 8);
    std::memcpy(plane.data + std::size_t(row) * plane.bytesPerRow + std::size_t(offset) * 2, &word, 2);
}

// A frame whose left half is leftColour and right half rightColour, in
// `format` with the samples of `encoding`.
std::shared_ptr<PixelBuffer> halves(PixelFormat format, int width, int height, Encoding encoding,
                                    Colorimetry colorimetry) {
    auto buffer = PixelBuffer::make(format, width, height);
    buffer->setColorimetry(colorimetry);
    const YCbCr left = encode(leftColour, encoding);
    const YCbCr right = encode(rightColour, encoding);
    const auto side = [&](int x) { return x < width / 2 ? left : right; };
    PixelBuffer::Plane& plane0 = buffer->plane(0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const YCbCr c = side(x);
            switch (format) {
            case PixelFormat::nv12: put8(plane0, y, x, c.y); break;
            case PixelFormat::p010: put16(plane0, y, x, c.y); break;
            case PixelFormat::yuy2:
                put8(plane0, y, 2 * x, c.y);
                put8(plane0, y, (x / 2) * 4 + 1, c.cb);
                put8(plane0, y, (x / 2) * 4 + 3, c.cr);
                break;
            case PixelFormat::uyvy:
                put8(plane0, y, 2 * x + 1, c.y);
                put8(plane0, y, (x / 2) * 4, c.cb);
                put8(plane0, y, (x / 2) * 4 + 2, c.cr);
                break;
            case PixelFormat::bgra: {
                const Rgb rgb = x < width / 2 ? leftColour : rightColour;
                put8(plane0, y, 4 * x, rgb.b);
                put8(plane0, y, 4 * x + 1, rgb.g);
                put8(plane0, y, 4 * x + 2, rgb.r);
                put8(plane0, y, 4 * x + 3, 255);
                break;
            }
            }
        }
    }
    if (buffer->planeCount() == 2) {
        PixelBuffer::Plane& chroma = buffer->plane(1);
        for (int y = 0; y < chroma.height; ++y) {
            for (int i = 0; i < chroma.width; ++i) {
                const YCbCr c = side(2 * i);
                if (format == PixelFormat::p010) {
                    put16(chroma, y, 2 * i, c.cb);
                    put16(chroma, y, 2 * i + 1, c.cr);
                } else {
                    put8(chroma, y, 2 * i, c.cb);
                    put8(chroma, y, 2 * i + 1, c.cr);
                }
            }
        }
    }
    return buffer;
}

Colorimetry colour(Colorimetry::Matrix matrix, bool fullRange = false,
                   Colorimetry::Transfer transfer = Colorimetry::Transfer::unspecified) {
    Colorimetry c;
    c.matrix = matrix;
    c.fullRange = fullRange;
    c.transfer = transfer;
    return c;
}

// Where destination pixel (x, y) of a frame `width` × `height` turned
// clockwise by `turns` quarter turns comes from: its source column.
int sourceColumn(int x, int y, int width, int turns) {
    switch (turns) {
    case 1: return y;
    case 2: return width - 1 - x;
    case 3: return width - 1 - y;
    default: return x;
    }
}

std::vector<const ComputePass*> passesOf(const CommandBuffer& buffer) {
    std::vector<const ComputePass*> passes;
    for (const Command& command : buffer.commands()) {
        if (const auto* pass = std::get_if<ComputePass>(&command)) {
            passes.push_back(pass);
        }
    }
    return passes;
}

std::vector<const TextureCopy*> copiesOf(const CommandBuffer& buffer) {
    std::vector<const TextureCopy*> copies;
    for (const Command& command : buffer.commands()) {
        if (const auto* copy = std::get_if<TextureCopy>(&command)) {
            copies.push_back(copy);
        }
    }
    return copies;
}

template <typename Record>
Record recordOf(const ComputePass& pass) {
    Record record{};
    EXPECT_EQ(pass.recordSize(), sizeof record);
    std::memcpy(&record, pass.record(), sizeof record);
    return record;
}

class SpatialPreviewPassEncoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = CpuComputeDevice::make({2, nullptr});
        queue_ = device_->makeQueue(QueuePriority::interactive, "preview test");
        auto made = SpatialPreviewPassEncoder::make(device_);
        ASSERT_TRUE(made.has_value());
        encoder_ = std::move(*made);
    }

    std::shared_ptr<CommandBuffer> commandBuffer() { return queue_->makeCommandBuffer(); }

    static void run(CommandBuffer& buffer) {
        ASSERT_TRUE(buffer.commit().has_value());
        ASSERT_TRUE(buffer.waitCompleted(std::chrono::seconds(30)));
        ASSERT_EQ(buffer.status(), CommandBufferStatus::completed);
    }

    std::shared_ptr<Texture> input(int width, int height) {
        TextureDescriptor descriptor;
        descriptor.width = width;
        descriptor.height = height;
        return device_->makeTexture(descriptor);
    }

    std::shared_ptr<CpuComputeDevice> device_;
    std::shared_ptr<CommandQueue> queue_;
    std::unique_ptr<SpatialPreviewPassEncoder> encoder_;
};

}  // namespace

TEST_F(SpatialPreviewPassEncoderTest, CompilesTheTenKernelsOfThePreviewProgram) {
    ASSERT_TRUE(encoder_->program());
    ASSERT_EQ(encoder_->program()->pipelines().size(), 10U);
    for (const std::string_view name : SpatialPreviewPassEncoder::kernelNames()) {
        EXPECT_TRUE(encoder_->program()->pipeline(name)) << name;
    }
    EXPECT_FALSE(SpatialPreviewPassEncoder::make(nullptr).has_value());
}

TEST_F(SpatialPreviewPassEncoderTest, ThreadgroupsFollowTheExecutionWidthAndStayWithin16By16) {
    const KernelDefinition& kernel = *KernelLibrary::enhancement().find("ravikFxaa");
    const struct {
        int executionWidth;
        int maximumThreads;
        int width;
        int height;
    } cases[] = {{16, 256, 16, 16}, {32, 1024, 16, 16}, {8, 64, 8, 8},   {0, 0, 1, 1},
                 {4, 1000, 4, 16},  {64, 8, 16, 1},     {1, 1, 1, 1},    {12, 60, 12, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.executionWidth << " " << c.maximumThreads);
        const ComputePipeline pipeline(device_->id(), kernel, c.executionWidth, c.maximumThreads);
        const ThreadgroupSize group = SpatialPreviewPassEncoder::threadgroupSize(pipeline);
        EXPECT_EQ(group.width, c.width);
        EXPECT_EQ(group.height, c.height);
    }
    // A dispatched pass carries the rule's group and one thread per pixel.
    auto buffer = commandBuffer();
    auto out = encoder_->encodeLanczos(input(40, 30), Slot::srLanczos, 80, 60, *buffer);
    ASSERT_TRUE(out);
    const auto passes = passesOf(*buffer);
    ASSERT_EQ(passes.size(), 1U);
    EXPECT_EQ(passes[0]->gridWidth(), 80);
    EXPECT_EQ(passes[0]->gridHeight(), 60);
    EXPECT_EQ(passes[0]->threadgroup().width, 16);
    EXPECT_EQ(passes[0]->threadgroup().height, 16);
}

TEST_F(SpatialPreviewPassEncoderTest, SlotsAreReusedAtTheSameSizeAndReplacedOnAChange) {
    auto first = encoder_->ensureTexture(Slot::cleanOutput, 64, 32);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->format(), TextureFormat::bgra8);
    EXPECT_EQ(first->usage(), SpatialPreviewPassEncoder::defaultUsage);
    EXPECT_EQ(encoder_->ensureTexture(Slot::cleanOutput, 64, 32), first);
    EXPECT_EQ(encoder_->texture(Slot::cleanOutput), first);
    auto resized = encoder_->ensureTexture(Slot::cleanOutput, 32, 64);
    ASSERT_TRUE(resized);
    EXPECT_NE(resized, first);
    EXPECT_EQ(resized->width(), 32);
    // A size the device cannot make leaves the slot empty.
    EXPECT_FALSE(encoder_->ensureTexture(Slot::cleanOutput, 0, 10));
    EXPECT_FALSE(encoder_->texture(Slot::cleanOutput));
    EXPECT_FALSE(encoder_->ensureTexture(Slot::rawCompare, maximumTextureSide + 1, 8));
    EXPECT_TRUE(encoder_->ensureTexture(Slot::rawCompare, 8, 8));
    encoder_->dropTextures();
    EXPECT_FALSE(encoder_->texture(Slot::rawCompare));
}

TEST_F(SpatialPreviewPassEncoderTest, IngestGivesTheFramePictureTurnedForEveryLayout) {
    using M = Colorimetry::Matrix;
    const struct {
        const char* name;
        PixelFormat format;
        Encoding encoding;
        Colorimetry colorimetry;
        const char* kernel;
    } cases[] = {
        {"420v BT.709", PixelFormat::nv12, Encoding::bt709Video, colour(M::bt709), "ravikIngestNV12"},
        {"420v without matrix, standard definition", PixelFormat::nv12, Encoding::bt601Video, colour(M::unspecified),
         "ravikIngestNV12"},
        {"420f", PixelFormat::nv12, Encoding::bt709Full, colour(M::bt709, true), "ravikIngestNV12"},
        {"yuvs", PixelFormat::yuy2, Encoding::bt709Video, colour(M::bt709), "ravikIngestPacked422"},
        {"2vuy BT.601", PixelFormat::uyvy, Encoding::bt601Video, colour(M::bt601), "ravikIngestPacked422"},
        {"BGRA", PixelFormat::bgra, Encoding::bt709Video, colour(M::unspecified), "ravikIngestBGRA"},
        {"x420", PixelFormat::p010, Encoding::bt709Video, colour(M::bt709), "ravikIngestP010"},
        {"xf20", PixelFormat::p010, Encoding::bt709Full, colour(M::bt709, true), "ravikIngestP010"},
    };
    constexpr int width = 8;
    constexpr int height = 4;
    for (const auto& c : cases) {
        for (int turns = 0; turns < 4; ++turns) {
            SCOPED_TRACE(testing::Message() << c.name << ", turns " << turns);
            const auto frame = halves(c.format, width, height, c.encoding, c.colorimetry);
            ASSERT_EQ(classifySource(*frame), SpatialSourceClass::sdr);
            const QSize oriented = turns % 2 == 1 ? QSize(height, width) : QSize(width, height);
            auto destination = encoder_->ensureTexture(Slot::unenhanced, oriented.width(), oriented.height());
            ASSERT_TRUE(destination);
            auto buffer = commandBuffer();
            const SpatialIngestResult result = encoder_->ingest(frame, SpatialSourceClass::sdr, turns, destination,
                                                                *buffer, EnhancementHDRMode::bypass, 4.0F, 0.5F);
            EXPECT_TRUE(result.succeeded);
            EXPECT_FALSE(result.toneMapped);
            const auto passes = passesOf(*buffer);
            ASSERT_EQ(passes.size(), 1U);
            EXPECT_EQ(passes[0]->pipeline()->name(), c.kernel);
            const auto params = recordOf<IngestParams>(*passes[0]);
            EXPECT_EQ(params.dstWidth, std::uint32_t(oriented.width()));
            EXPECT_EQ(params.dstHeight, std::uint32_t(oriented.height()));
            EXPECT_EQ(params.quarterTurns, std::uint32_t(turns));
            run(*buffer);
            const Picture picture = read(*destination);
            for (int y = 0; y < picture.height; ++y) {
                for (int x = 0; x < picture.width; ++x) {
                    const bool left = sourceColumn(x, y, width, turns) < width / 2;
                    EXPECT_TRUE(near(picture.at(x, y), left ? leftColour : rightColour)) << x << "," << y;
                }
            }
        }
    }
}

TEST_F(SpatialPreviewPassEncoderTest, UnsupportedAndUntoneMappedHdrFramesDoNotIngest) {
    const auto frame = halves(PixelFormat::p010, 8, 4, Encoding::bt709Video,
                              colour(Colorimetry::Matrix::bt2020, false, Colorimetry::Transfer::pq));
    ASSERT_EQ(classifySource(*frame), SpatialSourceClass::hdr);
    auto destination = encoder_->ensureTexture(Slot::unenhanced, 8, 4);
    auto buffer = commandBuffer();
    EXPECT_FALSE(encoder_->ingest(frame, SpatialSourceClass::hdr, 0, destination, *buffer, EnhancementHDRMode::bypass,
                                  4.0F, 0.5F)
                     .succeeded);
    EXPECT_FALSE(encoder_->ingest(frame, SpatialSourceClass::unsupported, 0, destination, *buffer,
                                  EnhancementHDRMode::toneMapProxy, 4.0F, 0.5F)
                     .succeeded);
    EXPECT_TRUE(buffer->commands().empty());
}

TEST_F(SpatialPreviewPassEncoderTest, CleanPassesAlternateFromAWithTheDitherPhaseOfTheLayerIndex) {
    const EnhancementCleanLayerSettings runs{0.4F, 0.2F, 1.0F, 0.1F};
    const EnhancementCleanLayerSettings skipped{0.0F, 0.0F, 1.0F, 0.0F};
    const struct {
        QList<EnhancementCleanLayerSettings> layers;
        std::uint64_t sequence;
        std::vector<float> parities;
        std::vector<Slot> outputs;
    } cases[] = {
        {{runs, skipped, runs}, 0, {0.0F, 0.0F}, {Slot::cleanA, Slot::cleanB}},
        {{runs, skipped, runs}, 1, {1.0F, 1.0F}, {Slot::cleanA, Slot::cleanB}},
        {{skipped, runs}, 0, {1.0F}, {Slot::cleanA}},
        {{runs, runs, runs}, 6, {0.0F, 1.0F, 0.0F}, {Slot::cleanA, Slot::cleanB, Slot::cleanA}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.layers.size() << " layers, sequence " << c.sequence);
        auto source = input(24, 16);
        auto buffer = commandBuffer();
        const auto result = encoder_->encodeClean(source, c.layers, c.sequence, *buffer);
        ASSERT_TRUE(result);
        const auto passes = passesOf(*buffer);
        ASSERT_EQ(passes.size(), c.parities.size());
        auto reads = source;
        for (std::size_t i = 0; i < passes.size(); ++i) {
            const auto writes = encoder_->texture(c.outputs[i]);
            EXPECT_EQ(passes[i]->textures()[0], reads) << i;
            EXPECT_EQ(passes[i]->textures()[1], writes) << i;
            EXPECT_NE(reads, writes);
            EXPECT_EQ(writes->width(), 24);
            EXPECT_EQ(writes->height(), 16);
            const auto params = recordOf<CleanParams>(*passes[i]);
            EXPECT_EQ(params.parity, c.parities[i]) << i;
            EXPECT_FLOAT_EQ(params.denoise, 0.4F);
            reads = writes;
        }
        EXPECT_EQ(result, reads);
        run(*buffer);
    }
    // Nothing to run: the input comes back and nothing is encoded.
    auto source = input(8, 8);
    auto buffer = commandBuffer();
    EXPECT_EQ(encoder_->encodeClean(source, {skipped}, 3, *buffer), source);
    EXPECT_TRUE(buffer->commands().empty());
}

TEST_F(SpatialPreviewPassEncoderTest, TemporalAntiAliasingFillsTheHistoryFirstAndBindsItNext) {
    Wave2EnhancementSettings wave2;
    wave2.aaAlgorithm = Wave2AntiAliasingAlgorithm::dlaaTemporal;
    wave2.aaQuality = Wave2QualityTier::high;
    wave2.aaTemporalMode = Wave2TemporalAAMode::t2x;
    auto source = input(32, 18);

    // First frame after a reset: no history, and the output fills it.
    auto first = commandBuffer();
    const auto out1 = encoder_->encodeAntiAliasing(source, Slot::preFxaa, true, *first, wave2);
    ASSERT_TRUE(out1);
    EXPECT_EQ(out1, encoder_->texture(Slot::preFxaa));
    auto passes = passesOf(*first);
    ASSERT_EQ(passes.size(), 1U);
    EXPECT_EQ(passes[0]->textures()[0], source);
    EXPECT_EQ(passes[0]->textures()[1], source);
    EXPECT_EQ(passes[0]->textures()[2], out1);
    EXPECT_EQ(recordOf<FxaaParams>(*passes[0]).hasHistory, 0U);
    EXPECT_EQ(recordOf<FxaaParams>(*passes[0]).algo, 3U);
    auto copies = copiesOf(*first);
    ASSERT_EQ(copies.size(), 1U);
    const auto history = encoder_->texture(Slot::aaTemporalHistory);
    ASSERT_TRUE(history);
    EXPECT_EQ(copies[0]->from, out1);
    EXPECT_EQ(copies[0]->to, history);
    EXPECT_TRUE(encoder_->aaTemporalHistoryValid());
    run(*first);

    // The next frame of the same size binds it.
    auto second = commandBuffer();
    ASSERT_TRUE(encoder_->encodeAntiAliasing(input(32, 18), Slot::preFxaa, true, *second, wave2));
    passes = passesOf(*second);
    ASSERT_EQ(passes.size(), 1U);
    EXPECT_EQ(passes[0]->textures()[1], history);
    EXPECT_EQ(recordOf<FxaaParams>(*passes[0]).hasHistory, 1U);
    run(*second);

    // Another size does not bind it; without updates it is left alone.
    auto resized = commandBuffer();
    auto other = input(16, 9);
    ASSERT_TRUE(encoder_->encodeAntiAliasing(other, Slot::postFxaa, false, *resized, wave2));
    passes = passesOf(*resized);
    ASSERT_EQ(passes.size(), 1U);
    EXPECT_EQ(passes[0]->textures()[1], other);
    EXPECT_EQ(recordOf<FxaaParams>(*passes[0]).hasHistory, 0U);
    EXPECT_TRUE(copiesOf(*resized).empty());
    EXPECT_EQ(encoder_->texture(Slot::aaTemporalHistory), history);
    run(*resized);

    // Without a temporal mode the history is neither bound nor updated.
    wave2.aaTemporalMode = Wave2TemporalAAMode::off;
    auto spatial = commandBuffer();
    ASSERT_TRUE(encoder_->encodeAntiAliasing(source, Slot::preFxaa, true, *spatial, wave2));
    EXPECT_EQ(passesOf(*spatial)[0]->textures()[1], source);
    EXPECT_TRUE(copiesOf(*spatial).empty());
    run(*spatial);

    // Dropping the textures starts over.
    wave2.aaTemporalMode = Wave2TemporalAAMode::t4x;
    encoder_->dropTextures();
    EXPECT_FALSE(encoder_->aaTemporalHistoryValid());
    auto reset = commandBuffer();
    ASSERT_TRUE(encoder_->encodeAntiAliasing(source, Slot::preFxaa, true, *reset, wave2));
    EXPECT_EQ(recordOf<FxaaParams>(*passesOf(*reset)[0]).hasHistory, 0U);
    EXPECT_EQ(recordOf<FxaaParams>(*passesOf(*reset)[0]).temporalMode, 2U);
    run(*reset);
}

TEST_F(SpatialPreviewPassEncoderTest, ScalingAndPostWriteTheirSlotsAtTheAskedSize) {
    auto current = input(40, 20);
    auto base = input(40, 20);
    auto buffer = commandBuffer();
    const auto up = encoder_->encodeLanczos(current, Slot::srLanczos, 80, 40, *buffer);
    ASSERT_TRUE(up);
    const auto back = encoder_->encodeLanczos(up, Slot::downscaleSr, 60, 30, *buffer);
    ASSERT_TRUE(back);
    EnhancementProfile profile = EnhancementProfile::forPreset(EnhancementPreset::consoleCrisp);
    const PostParams params = postParams(profile, {0.5F, 0.75F});
    const auto post = encoder_->encodePost(back, base, 60, 30, params, *buffer);
    ASSERT_TRUE(post);
    EXPECT_EQ(post, encoder_->texture(Slot::cleanOutput));
    const auto passes = passesOf(*buffer);
    ASSERT_EQ(passes.size(), 3U);
    EXPECT_EQ(passes[0]->textures()[0], current);
    EXPECT_EQ(passes[0]->textures()[1], encoder_->texture(Slot::srLanczos));
    EXPECT_EQ(passes[0]->recordSize(), 0U);
    EXPECT_EQ(passes[1]->textures()[1], encoder_->texture(Slot::downscaleSr));
    EXPECT_EQ(back->width(), 60);
    EXPECT_EQ(passes[2]->textures()[0], back);
    EXPECT_EQ(passes[2]->textures()[1], base);
    EXPECT_EQ(passes[2]->textures()[2], post);
    EXPECT_EQ(std::memcmp(passes[2]->record(), &params, sizeof params), 0);
    EXPECT_EQ(passes[2]->gridWidth(), 60);
    run(*buffer);
    // A size the device cannot make fails the pass.
    auto failing = commandBuffer();
    EXPECT_FALSE(encoder_->encodeLanczos(current, Slot::srLanczos, 0, 40, *failing));
}

TEST_F(SpatialPreviewPassEncoderTest, FrameGenerationBlendsWithTheLastRealFrameAndKeepsTheNewOne) {
    EnhancementProfile profile = EnhancementProfile::forPreset(EnhancementPreset::streamClean);
    profile.frameGenTuning = {1.0F, 0.2F};
    auto firstFrame = input(20, 10);

    // No history yet: nothing generated, the real frame is kept.
    auto first = commandBuffer();
    EXPECT_FALSE(encoder_->encodeFrameGeneration(firstFrame, profile, *first));
    EXPECT_TRUE(passesOf(*first).empty());
    const auto history = encoder_->texture(Slot::frameGenHistory);
    ASSERT_TRUE(history);
    ASSERT_EQ(copiesOf(*first).size(), 1U);
    EXPECT_EQ(copiesOf(*first)[0]->from, firstFrame);
    EXPECT_EQ(copiesOf(*first)[0]->to, history);
    EXPECT_TRUE(encoder_->frameGenHistoryValid());
    run(*first);

    auto secondFrame = input(20, 10);
    auto second = commandBuffer();
    const auto generated = encoder_->encodeFrameGeneration(secondFrame, profile, *second);
    ASSERT_TRUE(generated);
    EXPECT_EQ(generated, encoder_->texture(Slot::frameGenOutput));
    const auto passes = passesOf(*second);
    ASSERT_EQ(passes.size(), 1U);
    EXPECT_EQ(passes[0]->textures()[0], secondFrame);
    EXPECT_EQ(passes[0]->textures()[1], history);
    EXPECT_EQ(passes[0]->textures()[2], generated);
    const auto params = recordOf<FrameGenParams>(*passes[0]);
    EXPECT_FLOAT_EQ(params.baseAlpha, 0.5F);
    EXPECT_FLOAT_EQ(params.motionTolerance, 0.2F);
    ASSERT_EQ(copiesOf(*second).size(), 1U);
    EXPECT_EQ(copiesOf(*second)[0]->from, secondFrame);
    run(*second);

    // A weight that does not count only keeps the frame; so does an
    // invalidated history.
    profile.frameGenTuning.blendStrength = 0.0F;
    auto third = commandBuffer();
    EXPECT_FALSE(encoder_->encodeFrameGeneration(secondFrame, profile, *third));
    EXPECT_TRUE(passesOf(*third).empty());
    EXPECT_EQ(copiesOf(*third).size(), 1U);
    profile.frameGenTuning.blendStrength = 1.0F;
    encoder_->invalidateFrameGenHistory();
    auto fourth = commandBuffer();
    EXPECT_FALSE(encoder_->encodeFrameGeneration(secondFrame, profile, *fourth));
    EXPECT_TRUE(passesOf(*fourth).empty());
    EXPECT_TRUE(encoder_->frameGenHistoryValid());
}

TEST_F(SpatialPreviewPassEncoderTest, ComposeDrawsIntoTheTargetOverItsWholeSize) {
    auto composed = input(32, 18);
    auto compare = input(32, 18);
    auto target = input(64, 64);
    const ComposeParams params = composeParameters(32, 18, 64, 64, false, EnhancementCompareMode::splitVertical,
                                                   0.5F, 0.012F, std::nullopt, false);
    auto buffer = commandBuffer();
    EXPECT_EQ(encoder_->encodeCompose(composed, compare, target, params, *buffer), target);
    const auto passes = passesOf(*buffer);
    ASSERT_EQ(passes.size(), 1U);
    EXPECT_EQ(passes[0]->pipeline()->name(), "ravikComposeViewport");
    EXPECT_EQ(passes[0]->textures()[0], composed);
    EXPECT_EQ(passes[0]->textures()[1], compare);
    EXPECT_EQ(passes[0]->textures()[2], target);
    EXPECT_EQ(passes[0]->gridWidth(), 64);
    EXPECT_EQ(passes[0]->gridHeight(), 64);
    EXPECT_EQ(std::memcmp(passes[0]->record(), &params, sizeof params), 0);
    run(*buffer);
    EXPECT_FALSE(encoder_->encodeCompose(composed, nullptr, target, params, *commandBuffer()));
}

TEST_F(SpatialPreviewPassEncoderTest, WholeImageRouteAndNativeIngestAgreeForEveryTurn) {
    const struct {
        const char* name;
        PixelFormat format;
        Encoding encoding;
        Colorimetry colorimetry;
    } cases[] = {
        {"420v", PixelFormat::nv12, Encoding::bt709Video, colour(Colorimetry::Matrix::bt709)},
        {"yuvs", PixelFormat::yuy2, Encoding::bt601Video, colour(Colorimetry::Matrix::unspecified)},
        {"BGRA", PixelFormat::bgra, Encoding::bt709Video, colour(Colorimetry::Matrix::unspecified)},
        {"xf20", PixelFormat::p010, Encoding::bt709Full, colour(Colorimetry::Matrix::bt709, true)},
    };
    constexpr int width = 10;
    constexpr int height = 6;
    for (const auto& c : cases) {
        for (int turns = 0; turns < 4; ++turns) {
            SCOPED_TRACE(testing::Message() << c.name << ", turns " << turns);
            const auto frame = halves(c.format, width, height, c.encoding, c.colorimetry);
            const QSize oriented = turns % 2 == 1 ? QSize(height, width) : QSize(width, height);
            auto native = input(oriented.width(), oriented.height());
            auto image = input(oriented.width(), oriented.height());
            auto buffer = commandBuffer();
            ASSERT_TRUE(encoder_->ingest(frame, SpatialSourceClass::sdr, turns, native, *buffer,
                                         EnhancementHDRMode::bypass, 4.0F, 0.5F)
                            .succeeded);
            const SpatialIngestResult throughImage =
                encoder_->renderThroughImage(frame, false, turns, image, *buffer, 4.0F, 0.5F);
            EXPECT_TRUE(throughImage.succeeded);
            EXPECT_FALSE(throughImage.toneMapped);
            run(*buffer);
            const Picture a = read(*native);
            const Picture b = read(*image);
            for (int y = 0; y < a.height; ++y) {
                for (int x = 0; x < a.width; ++x) {
                    EXPECT_TRUE(near(b.at(x, y), a.at(x, y), 1)) << x << "," << y;
                }
            }
        }
    }
}

TEST_F(SpatialPreviewPassEncoderTest, HdrFramesIngestThroughTheToneMap) {
    // A PQ frame: the left half near reference white, the right half black.
    auto frame = PixelBuffer::make(PixelFormat::p010, 8, 4);
    frame->setColorimetry(colour(Colorimetry::Matrix::bt2020, false, Colorimetry::Transfer::pq));
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            put16(frame->plane(0), y, x, x < 4 ? 150 : 16);
        }
    }
    for (int y = 0; y < 2; ++y) {
        for (int i = 0; i < 4; ++i) {
            put16(frame->plane(1), y, 2 * i, 128);
            put16(frame->plane(1), y, 2 * i + 1, 128);
        }
    }
    ASSERT_EQ(classifySource(*frame), SpatialSourceClass::hdr);
    for (int turns = 0; turns < 4; ++turns) {
        SCOPED_TRACE(turns);
        const QSize oriented = turns % 2 == 1 ? QSize(4, 8) : QSize(8, 4);
        auto destination = input(oriented.width(), oriented.height());
        auto buffer = commandBuffer();
        const SpatialIngestResult result = encoder_->ingest(frame, SpatialSourceClass::hdr, turns, destination,
                                                            *buffer, EnhancementHDRMode::toneMapProxy, 4.0F, 0.5F);
        EXPECT_TRUE(result.succeeded);
        EXPECT_TRUE(result.toneMapped);
        run(*buffer);
        const Picture picture = read(*destination);
        for (int y = 0; y < picture.height; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                const Rgb p = picture.at(x, y);
                if (sourceColumn(x, y, 8, turns) < 4) {
                    EXPECT_GT(p.g, 60) << x << "," << y;
                } else {
                    EXPECT_LT(p.g, 8) << x << "," << y;
                }
                // Neutral stays neutral.
                EXPECT_NEAR(p.r, p.g, 3);
                EXPECT_NEAR(p.b, p.g, 3);
            }
        }
    }
}
