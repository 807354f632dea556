#include "imaging/enhancement/EnhancementImageFunctions.h"
#include "imaging/enhancement/EnhancementImageIngest.h"
#include "imaging/enhancement/SpatialPreviewPassRecords.h"
#include "platform/compute/CommandQueue.h"
#include "platform/compute/EnhancementImageKernelRecords.h"
#include "platform/compute/cpu/CpuComputeDevice.h"
#include "platform/media/PixelBuffer.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace framewell {
namespace {

using namespace platform::compute;
using platform::Colorimetry;
using platform::PixelBuffer;
using platform::PixelFormat;
using Rgba = std::array<float, 4>;

float srgbEncode(float l) { return l <= 0.0031308f ? 12.92f * l : 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f; }
float srgbDecode(float e) { return e < 0.04045f ? e / 12.92f : std::pow((e + 0.055f) / 1.055f, 2.4f); }

// The whole-image functions on a real CPU device: each test records into
// one command buffer, runs it and reads the textures back.
class EnhancementImageFunctionsTest : public ::testing::Test {
protected:
    EnhancementImageFunctionsTest() {
        encoder.device = device;
        encoder.imageProgram = EnhancementImageEncoder::compileImageProgram(*device);
        encoder.ingestProgram = EnhancementImageEncoder::compileIngestProgram(*device);
        encoder.commandBuffer = queue->makeCommandBuffer();
    }

    // Runs what was recorded and starts a new command buffer.
    bool run() {
        auto buffer = encoder.commandBuffer;
        encoder.commandBuffer = queue->makeCommandBuffer();
        return buffer->commit() && buffer->waitCompleted(std::chrono::seconds(20)) &&
               buffer->status() == CommandBufferStatus::completed;
    }

    EnhancementImage image(int w, int h, const std::function<Rgba(int, int)>& pixel, double x = 0.0, double y = 0.0) {
        auto texture = device->makeTexture({w, h, TextureFormat::rgba16f, textureShaderRead | textureShaderWrite});
        std::vector<_Float16> bytes(std::size_t(w * h) * 4);
        for (int j = 0; j < h; ++j) {
            for (int i = 0; i < w; ++i) {
                const Rgba c = pixel(i, j);
                for (int k = 0; k < 4; ++k) {
                    bytes[std::size_t((j * w + i) * 4 + k)] = _Float16(c[std::size_t(k)]);
                }
            }
        }
        EXPECT_TRUE(texture->upload(reinterpret_cast<const std::byte*>(bytes.data()), std::size_t(w) * 8));
        return {texture, {x, y, double(w), double(h)}};
    }

    EnhancementImage grey(int w, int h, float v) {
        return image(w, h, [v](int, int) { return Rgba{v, v, v, 1.0f}; });
    }

    // Texels as floats (half-float and 8-bit BGRA textures).
    static std::vector<Rgba> pixels(const Texture& texture) {
        const std::size_t count = std::size_t(texture.width() * texture.height());
        std::vector<Rgba> out(count);
        if (texture.format() == TextureFormat::rgba16f) {
            std::vector<_Float16> bytes(count * 4);
            EXPECT_TRUE(texture.download(reinterpret_cast<std::byte*>(bytes.data()), std::size_t(texture.width()) * 8));
            for (std::size_t i = 0; i < count; ++i) {
                out[i] = {float(bytes[i * 4]), float(bytes[i * 4 + 1]), float(bytes[i * 4 + 2]), float(bytes[i * 4 + 3])};
            }
        } else {
            std::vector<std::uint8_t> bytes(count * 4);
            EXPECT_TRUE(texture.download(reinterpret_cast<std::byte*>(bytes.data()), std::size_t(texture.width()) * 4));
            for (std::size_t i = 0; i < count; ++i) {
                out[i] = {bytes[i * 4 + 2] / 255.0f, bytes[i * 4 + 1] / 255.0f, bytes[i * 4] / 255.0f,
                          bytes[i * 4 + 3] / 255.0f};
            }
        }
        return out;
    }

    // The kernels recorded so far, in order.
    std::vector<std::string> passes() const {
        std::vector<std::string> names;
        for (const Command& command : encoder.commandBuffer->commands()) {
            if (const auto* pass = std::get_if<ComputePass>(&command)) {
                names.emplace_back(pass->pipeline()->name());
            }
        }
        return names;
    }

    template <typename Record>
    Record record(std::size_t index) const {
        const auto& pass = std::get<ComputePass>(encoder.commandBuffer->commands().at(index));
        Record r;
        EXPECT_EQ(pass.recordSize(), sizeof r);
        std::memcpy(&r, pass.record(), sizeof r);
        return r;
    }

    std::shared_ptr<CpuComputeDevice> device = CpuComputeDevice::make();
    std::shared_ptr<CommandQueue> queue = device->makeQueue(QueuePriority::userInitiated, "image functions test");
    EnhancementImageEncoder encoder;
};

TEST_F(EnhancementImageFunctionsTest, RefusesUnusableExtents) {
    const EnhancementImage good = grey(4, 4, 0.5f);
    const EnhancementRect bad[] = {EnhancementRect::infinite(), {0, 0, 0, 4}, {0, 0, 4, 0.5},
                                   {0, 0, std::numeric_limits<double>::quiet_NaN(), 4}};
    for (const EnhancementRect& rect : bad) {
        const EnhancementImage broken(good.texture(), rect);
        EXPECT_FALSE(enhancementApplyFXAA(encoder, broken));
        EXPECT_FALSE(enhancementApplyCAS(encoder, broken, 0.5f, 0.5f, 0.0f, 0.0f));
        EXPECT_FALSE(enhancementToneMapHDRProxy(encoder, broken, 4.0, 0.5));
        EXPECT_FALSE(enhancementCropToBounds(encoder, good, rect));
        EXPECT_FALSE(enhancementResample(encoder, good, rect));
        EXPECT_FALSE(enhancementApplyClean(encoder, broken, EnhancementProfile::defaultProfile(), 0));
    }
    EXPECT_TRUE(passes().empty());
    // Without the kernels there is no image.
    EnhancementImageEncoder bare = encoder;
    bare.imageProgram = nullptr;
    EXPECT_FALSE(enhancementApplyFXAA(bare, good));
}

TEST_F(EnhancementImageFunctionsTest, CleanRunsEachActiveLayerWithAlternatingParity) {
    struct Case {
        const char* name;
        QList<EnhancementCleanLayerSettings> layers;
        std::uint32_t parity;
        std::vector<std::string> kernels;
        std::vector<ImageCleanParams> records;
    };
    const std::vector<Case> cases{
        {"weight 0 skipped", {{0.9F, 0.0F, 0.0F, 0.0F}}, 0, {}, {}},
        {"chroma only", {{0.0F, 0.0F, 0.5F, 0.8F}}, 1, {"ravikCleanDenoiseDebandChroma"}, {{0.0f, 0.0f, 1.0f, 0.4f}}},
        {"two layers",
         {{0.4F, 0.2F, 1.0F, 0.0F}, {0.0F, 0.6F, 0.5F, 0.0F}},
         0,
         {"ravikCleanDenoiseDeband", "ravikCleanDenoiseDeband"},
         {{0.4f, 0.2f, 0.0f, 0.0f}, {0.0f, 0.3f, 1.0f, 0.0f}}},
        {"odd frame, zero-weight layer between",
         {{0.4F, 0.0F, 1.0F, 0.0F}, {1.0F, 1.0F, 0.0F, 1.0F}, {0.0F, 0.5F, 1.0F, 0.3F}},
         1,
         {"ravikCleanDenoiseDeband", "ravikCleanDenoiseDebandChroma"},
         {{0.4f, 0.0f, 1.0f, 0.0f}, {0.0f, 0.5f, 0.0f, 0.3f}}},
    };
    const EnhancementImage input = image(9, 7, [](int x, int y) { return Rgba{x / 9.0f, y / 7.0f, 0.4f, 1.0f}; });
    for (const Case& c : cases) {
        EnhancementProfile profile = EnhancementProfile::defaultProfile();
        profile.cleanLayers = c.layers;
        ASSERT_TRUE(profile.isValid()) << c.name;
        const auto result = enhancementApplyClean(encoder, input, profile, c.parity);
        ASSERT_TRUE(result) << c.name;
        ASSERT_EQ(passes(), c.kernels) << c.name;
        for (std::size_t i = 0; i < c.records.size(); ++i) {
            const auto r = record<ImageCleanParams>(i);
            EXPECT_FLOAT_EQ(r.denoise, c.records[i].denoise) << c.name;
            EXPECT_FLOAT_EQ(r.deband, c.records[i].deband) << c.name;
            EXPECT_FLOAT_EQ(r.parity, c.records[i].parity) << c.name;
            EXPECT_FLOAT_EQ(r.chroma, c.records[i].chroma) << c.name;
        }
        if (c.kernels.empty()) {
            EXPECT_EQ(result->texture(), input.texture()) << c.name;
        }
        EXPECT_EQ(result->extent(), input.extent());
        ASSERT_TRUE(run());
    }
}

TEST_F(EnhancementImageFunctionsTest, CleanEndsWithAntiAliasingAndRefusesInvalidProfiles) {
    EnhancementProfile profile = EnhancementProfile::defaultProfile();
    profile.clean.fxaa = true;
    const EnhancementImage input = grey(5, 5, 0.3f);
    ASSERT_TRUE(enhancementApplyClean(encoder, input, profile, 0));
    EXPECT_EQ(passes(), std::vector<std::string>{"ravikEnhancementFXAA"});
    profile.clean.denoise = 1.5F;
    EXPECT_FALSE(enhancementApplyClean(encoder, input, profile, 0));
}

TEST_F(EnhancementImageFunctionsTest, CasSkipsZeroAndRefusesOutOfRange) {
    const EnhancementImage input = image(6, 6, [](int x, int y) { return Rgba{(x + y) % 2 * 0.6f + 0.2f, 0.4f, 0.4f, 1}; });
    const auto same = enhancementApplyCAS(encoder, input, 0.0f, 0.5f, 0.0f, 0.0f);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->texture(), input.texture());
    EXPECT_FALSE(enhancementApplyCAS(encoder, input, 0.5f, 1.5f, 0.0f, 0.0f));
    EXPECT_FALSE(enhancementApplyCAS(encoder, input, 0.5f, 0.5f, -0.1f, 0.0f));
    EXPECT_FALSE(enhancementApplyCAS(encoder, input, 0.5f, 0.5f, 0.0f, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_TRUE(passes().empty());
    const auto sharpened = enhancementApplyCAS(encoder, input, 1.0f, 0.0f, 0.0f, 0.0f);
    ASSERT_TRUE(sharpened);
    ASSERT_TRUE(run());
    // Sharpening widens the checkerboard's swing.
    const auto out = pixels(*sharpened->texture());
    EXPECT_GT(out[std::size_t(2 * 6 + 3)][0] - out[std::size_t(2 * 6 + 2)][0], 0.6f - 1e-3f);
}

TEST_F(EnhancementImageFunctionsTest, ResampleKeepsSameRectAndFiltersDownscales) {
    // Columns alternating 0 and 1: a third of the size through a
    // widened Lanczos averages them; plain interpolation would not.
    const EnhancementImage stripes = image(30, 6, [](int x, int) {
        const float v = float(x % 2);
        return Rgba{v, v, v, 1.0f};
    });
    const auto same = enhancementResample(encoder, stripes, stripes.extent());
    ASSERT_TRUE(same);
    EXPECT_EQ(same->texture(), stripes.texture());
    EXPECT_TRUE(passes().empty());

    const auto third = enhancementResample(encoder, stripes, {0, 0, 10, 2});
    ASSERT_TRUE(third);
    ASSERT_EQ(passes().size(), 2u);
    EXPECT_EQ(record<ImageResampleParams>(0).lanczos, 1u);
    EXPECT_EQ(record<ImageResampleParams>(1).lanczos, 1u);
    const auto up = enhancementResample(encoder, stripes, {5, 5, 60, 12});
    ASSERT_TRUE(up);
    EXPECT_EQ(record<ImageResampleParams>(2).lanczos, 0u);
    ASSERT_TRUE(run());
    EXPECT_EQ(third->extent(), (EnhancementRect{0, 0, 10, 2}));
    EXPECT_EQ(third->texture()->width(), 10);
    const auto thirdPixels = pixels(*third->texture());
    for (std::size_t i = 0; i < thirdPixels.size(); ++i) {
        // The edge pixels see the repeated edge column, so lean a little.
        const bool edge = i % 10 == 0 || i % 10 == 9;
        EXPECT_NEAR(thirdPixels[i][0], 0.5f, edge ? 0.1f : 0.03f) << i;
    }
    EXPECT_EQ(up->extent(), (EnhancementRect{5, 5, 60, 12}));
    const auto upPixels = pixels(*up->texture());
    // Doubling puts output pixel 2 (centre 2.5) at input 0.75: a quarter of
    // column 0 and three quarters of column 1.
    EXPECT_NEAR(upPixels[2][0], 0.75f, 2e-3f);
}

TEST_F(EnhancementImageFunctionsTest, PictureControlPassesAndShortcuts) {
    const EnhancementImage enhanced = grey(8, 4, 0.6f);
    const EnhancementImage baseline = image(16, 8, [](int x, int) { return Rgba{x < 8 ? 0.2f : 0.4f, 0.3f, 0.3f, 1}; });
    EnhancementPictureControl picture;
    picture.enabled = false;
    picture.strengthMix = 1.0F;
    ASSERT_FALSE(picture.isActive());
    const auto inactive = enhancementApplyPictureControl(encoder, enhanced, baseline, picture, EnhancementPreset::off);
    ASSERT_TRUE(inactive);
    EXPECT_EQ(inactive->texture(), enhanced.texture());

    picture.strengthMix = 0.0F;
    ASSERT_TRUE(picture.isActive());
    const auto base = enhancementApplyPictureControl(encoder, enhanced, baseline, picture, EnhancementPreset::off);
    ASSERT_TRUE(base);
    EXPECT_EQ(passes(), (std::vector<std::string>{"ravikResampleAxis", "ravikResampleAxis"}));
    EXPECT_EQ(base->extent(), enhanced.extent());

    picture.strengthMix = 3.0F;
    EXPECT_FALSE(enhancementApplyPictureControl(encoder, enhanced, baseline, picture, EnhancementPreset::off));

    picture.enabled = true;
    picture.automatic = false;
    picture.strengthMix = 0.5F;
    picture.highlightProtect = 0.2F;
    const auto mixed = enhancementApplyPictureControl(encoder, enhanced, baseline, picture, EnhancementPreset::off);
    ASSERT_TRUE(mixed);
    ASSERT_EQ(passes().size(), 5u);
    EXPECT_EQ(passes()[4], "ravikPictureControl");
    const auto r = record<ImagePictureParams>(4);
    EXPECT_FLOAT_EQ(r.p0[1], 0.2f);
    EXPECT_FLOAT_EQ(r.p1[1], 0.5f);
    EXPECT_FLOAT_EQ(r.p1[2], 1.0f);
    EXPECT_FLOAT_EQ(r.p2[3], picture.temporalStability);
    ASSERT_TRUE(run());
    // Strength 0: the baseline on the enhanced extent.
    const auto b = pixels(*base->texture());
    EXPECT_EQ(base->texture()->width(), 8);
    EXPECT_NEAR(b[0][0], 0.2f, 2e-3f);
    EXPECT_NEAR(b[7][0], 0.4f, 2e-3f);
}

TEST_F(EnhancementImageFunctionsTest, SplitCompareBlendsTheZoneInImagePixels) {
    const EnhancementImage enhanced = image(30, 10, [](int, int) { return Rgba{1, 1, 1, 1}; }, 100.0, 50.0);
    const EnhancementImage original = image(30, 10, [](int, int) { return Rgba{0, 0, 0, 1}; }, 100.0, 50.0);
    EnhancementSplitCompare compare;
    compare.feather = 4.0f;
    compare.zone = {100.0, 50.0, 5.0, 10.0};
    const auto out = enhancementApplySplitCompare(encoder, enhanced, original, compare);
    ASSERT_TRUE(out);
    ASSERT_TRUE(run());
    const auto p = pixels(*out->texture());
    EXPECT_NEAR(p[2][0], 0.0f, 1e-3f);
    EXPECT_NEAR(p[20][0], 1.0f, 1e-3f);
}

TEST_F(EnhancementImageFunctionsTest, HdrProxyKnownGreysAndHeadroomRules) {
    const float e4 = srgbEncode(4.0f / 2.03f);
    const EnhancementImage greys = image(3, 1, [&](int x, int) {
        const float v = x == 0 ? 1.0f : (x == 1 ? e4 : 0.5f);
        return Rgba{v, v, v, 1.0f};
    });
    const auto mapped = enhancementToneMapHDRProxy(encoder, greys, 4.0, 0.5);
    ASSERT_TRUE(mapped);
    struct Case {
        double headroom;
        double gamut;
        float expectedHeadroom;
        float expectedGamut;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {{0.5, 0.2, 1.25f, 0.2f}, {inf, std::nan(""), 4.0f, 0.5f}, {20.0, -1.0, 8.0f, 0.0f}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        ASSERT_TRUE(enhancementToneMapHDRProxy(encoder, greys, cases[i].headroom, cases[i].gamut));
        const auto r = record<ImageHdrToneMapParams>(i + 1);
        EXPECT_FLOAT_EQ(r.headroom, cases[i].expectedHeadroom);
        EXPECT_FLOAT_EQ(r.gamutCompression, cases[i].expectedGamut);
    }
    ASSERT_TRUE(run());
    const auto p = pixels(*mapped->texture());
    EXPECT_NEAR(srgbDecode(p[0][0]), 0.9307f, 3e-3f);
    EXPECT_NEAR(p[1][0], 1.0f, 1e-3f);
    EXPECT_NEAR(p[2][0], 0.690f, 2e-3f);
}

TEST_F(EnhancementImageFunctionsTest, OrientTurnsClockwiseToTheOrigin) {
    const EnhancementImage input = image(3, 2, [](int x, int y) { return Rgba{float(x), float(y), 2.0f, 1}; }, 7, 9);
    const auto same = enhancementOrient(encoder, input, 4);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->texture(), input.texture());
    const auto right = enhancementOrient(encoder, input, 1);
    const auto left = enhancementOrient(encoder, input, -1);
    ASSERT_TRUE(right && left);
    EXPECT_EQ(right->extent(), (EnhancementRect{0, 0, 2, 3}));
    ASSERT_TRUE(run());
    const auto r = pixels(*right->texture());
    const auto l = pixels(*left->texture());
    // Clockwise: the bottom-left pixel comes to the top left.
    EXPECT_EQ(r[0][0], 0.0f);
    EXPECT_EQ(r[0][1], 1.0f);
    EXPECT_EQ(r[0][2], 2.0f);
    // Anticlockwise: the top-right pixel does.
    EXPECT_EQ(l[0][0], 2.0f);
    EXPECT_EQ(l[0][1], 0.0f);
}

TEST_F(EnhancementImageFunctionsTest, CropAndRenderPlacePixels) {
    const EnhancementImage input = image(4, 4, [](int x, int y) { return Rgba{x * 0.25f, y * 0.25f, 1.5f, 1}; }, 2, 1);
    const auto crop = enhancementCropToBounds(encoder, input, {4, 2, 4, 2});
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->extent(), (EnhancementRect{4, 2, 4, 2}));
    auto destination = device->makeTexture({6, 4, TextureFormat::bgra8, textureShaderRead | textureShaderWrite});
    ASSERT_TRUE(enhancementRenderImage(encoder, input, destination));
    ASSERT_TRUE(run());
    const auto c = pixels(*crop->texture());
    // Image pixel (4, 2) is texel (2, 1); (6, 2) lies beyond the image.
    EXPECT_NEAR(c[0][0], 0.5f, 1e-3f);
    EXPECT_NEAR(c[0][1], 0.25f, 1e-3f);
    EXPECT_NEAR(c[0][2], 1.0f, 1e-3f);
    EXPECT_EQ(c[2], (Rgba{0, 0, 0, 1}));
    const auto d = pixels(*destination);
    EXPECT_EQ(d[0], (Rgba{0, 0, 0, 1}));
    EXPECT_NEAR(d[std::size_t(1 * 6 + 3)][0], 0.25f, 1.0f / 255.0f);
    EXPECT_EQ(d[std::size_t(1 * 6 + 3)][2], 1.0f);
}

// 10-bit codes into a P010 frame of one colour.
std::shared_ptr<PixelBuffer> p010Frame(int w, int h, int yCode, Colorimetry::Transfer transfer) {
    auto frame = PixelBuffer::make(PixelFormat::p010, w, h);
    for (int y = 0; y < h; ++y) {
        auto* luma = reinterpret_cast<std::uint16_t*>(frame->plane(0).data + std::size_t(y) * frame->plane(0).bytesPerRow);
        for (int x = 0; x < w; ++x) {
            luma[x] = std::uint16_t(yCode << 6);
        }
    }
    for (int y = 0; y < frame->plane(1).height; ++y) {
        auto* chroma =
            reinterpret_cast<std::uint16_t*>(frame->plane(1).data + std::size_t(y) * frame->plane(1).bytesPerRow);
        for (int x = 0; x < frame->plane(1).width * 2; ++x) {
            chroma[x] = std::uint16_t(512 << 6);
        }
    }
    Colorimetry colour;
    colour.transfer = transfer;
    colour.primaries = Colorimetry::Primaries::bt2020;
    colour.matrix = Colorimetry::Matrix::bt2020;
    frame->setColorimetry(colour);
    return frame;
}

TEST_F(EnhancementImageFunctionsTest, HdrDecodeKnownValues) {
    // PQ: 203 cd/m² is signal 0.58069, video-range code 64 + 0.58069 × 876
    // ≈ 572.7; code 573 is 203.7 cd/m², 1.0035 after the division. HLG:
    // 75 % (code 721) is scene light 0.26496, shown at 1000 × 0.26496^1.2
    // = 203.2 cd/m², 1.0007 after the division.
    struct Case {
        const char* name;
        int code;
        Colorimetry::Transfer transfer;
        float linear;
    };
    for (const Case c : {Case{"PQ 203", 573, Colorimetry::Transfer::pq, 1.0035f},
                         Case{"HLG 75%", 721, Colorimetry::Transfer::hlg, 1.0007f},
                         Case{"PQ black", 64, Colorimetry::Transfer::pq, 0.0f}}) {
        const auto frame = p010Frame(6, 4, c.code, c.transfer);
        const auto encoded = enhancementImageFromPixelBuffer(encoder, frame);
        const auto linear = enhancementImageFromPixelBuffer(encoder, frame, EnhancementHdrEncoding::linear);
        ASSERT_TRUE(encoded && linear) << c.name;
        ASSERT_TRUE(run());
        const Rgba e = pixels(*encoded->texture())[5];
        const Rgba l = pixels(*linear->texture())[5];
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(l[std::size_t(k)], c.linear, 3e-3f) << c.name;
            EXPECT_NEAR(e[std::size_t(k)], srgbEncode(c.linear), 3e-3f) << c.name;
        }
    }
}

TEST_F(EnhancementImageFunctionsTest, StandardRangeFramesUseTheIngest) {
    auto frame = PixelBuffer::make(PixelFormat::bgra, 4, 2);
    for (int y = 0; y < 2; ++y) {
        auto* row = reinterpret_cast<std::uint8_t*>(frame->plane(0).data + std::size_t(y) * frame->plane(0).bytesPerRow);
        for (int x = 0; x < 4; ++x) {
            row[x * 4 + 0] = 10;   // B
            row[x * 4 + 1] = 128;  // G
            row[x * 4 + 2] = std::uint8_t(x * 60);
            row[x * 4 + 3] = 255;
        }
    }
    const auto bgra = enhancementImageFromPixelBuffer(encoder, frame);
    auto nv12 = PixelBuffer::make(PixelFormat::nv12, 4, 2);
    std::memset(nv12->plane(0).data, 235, nv12->plane(0).bytesPerRow * 2);
    std::memset(nv12->plane(1).data, 128, nv12->plane(1).bytesPerRow);
    const auto video = enhancementImageFromPixelBuffer(encoder, nv12);
    ASSERT_TRUE(bgra && video);
    EXPECT_EQ(passes(), (std::vector<std::string>{"ravikIngestBGRA", "ravikIngestNV12"}));
    ASSERT_TRUE(run());
    const auto p = pixels(*bgra->texture());
    EXPECT_NEAR(p[3][0], 180.0f / 255.0f, 1e-3f);
    EXPECT_NEAR(p[3][2], 10.0f / 255.0f, 1e-3f);
    EXPECT_NEAR(pixels(*video->texture())[0][1], 1.0f, 1e-3f);
}

// Ingesting unturned and orienting afterwards gives what the ingest's own
// rotation gives, for every quarter turn.
TEST_F(EnhancementImageFunctionsTest, ImageRouteAgreesWithTurnedIngest) {
    auto frame = PixelBuffer::make(PixelFormat::nv12, 6, 4);
    for (int y = 0; y < 4; ++y) {
        auto* row = reinterpret_cast<std::uint8_t*>(frame->plane(0).data + std::size_t(y) * frame->plane(0).bytesPerRow);
        for (int x = 0; x < 6; ++x) {
            row[x] = std::uint8_t(20 + x * 30 + y * 7);
        }
    }
    for (int y = 0; y < 2; ++y) {
        auto* row = reinterpret_cast<std::uint8_t*>(frame->plane(1).data + std::size_t(y) * frame->plane(1).bytesPerRow);
        for (int x = 0; x < 6; ++x) {
            row[x] = std::uint8_t(90 + x * 20 + y * 30);
        }
    }
    const auto upright = enhancementImageFromPixelBuffer(encoder, frame);
    ASSERT_TRUE(upright);
    for (int turns = 0; turns < 4; ++turns) {
        const auto oriented = enhancementOrient(encoder, *upright, turns);
        ASSERT_TRUE(oriented);
        const bool swap = turns % 2 != 0;
        auto native = device->makeTexture(
            {swap ? 4 : 6, swap ? 6 : 4, TextureFormat::rgba16f, textureShaderRead | textureShaderWrite});
        auto luma = device->wrap(frame, 0, TextureFormat::r8, 6, 4, textureShaderRead);
        auto chroma = device->wrap(frame, 1, TextureFormat::rg8, 3, 2, textureShaderRead);
        ComputePass pass(encoder.ingestPipeline("ravikIngestNV12"));
        pass.bind(0, luma).bind(1, chroma).bind(2, native).setRecord(ingestParams(*frame, turns)).dispatch(
            native->width(), native->height());
        ASSERT_TRUE(encoder.encode(pass));
        ASSERT_TRUE(run());
        EXPECT_EQ(oriented->texture()->width(), native->width());
        EXPECT_EQ(pixels(*oriented->texture()), pixels(*native)) << "turns " << turns;
    }
}

}  // namespace
}  // namespace framewell
