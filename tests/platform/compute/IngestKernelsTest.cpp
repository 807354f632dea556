#include "platform/compute/EnhancementKernelRecords.h"
#include "platform/compute/KernelLibrary.h"
#include "platform/compute/kernels/KernelMath.h"

#include "KernelTestImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>

using namespace framewell::platform::compute;
using framewell::platform::compute::test::imagesNear;
using framewell::platform::compute::test::KernelTestImage;
using framewell::platform::compute::test::runKernel;

namespace {

enum class Layout { nv12, p010, packedYuvs, packed2vuy, bgra };

const char* entryPoint(Layout layout) {
    switch (layout) {
    case Layout::nv12: return "ravikIngestNV12";
    case Layout::p010: return "ravikIngestP010";
    case Layout::packedYuvs:
    case Layout::packed2vuy: return "ravikIngestPacked422";
    case Layout::bgra: return "ravikIngestBGRA";
    }
    return "";
}

const char* nameOf(Layout layout) {
    switch (layout) {
    case Layout::nv12: return "nv12";
    case Layout::p010: return "p010";
    case Layout::packedYuvs: return "yuvs";
    case Layout::packed2vuy: return "2vuy";
    case Layout::bgra: return "bgra";
    }
    return "";
}

bool isBiPlanar(Layout layout) { return layout == Layout::nv12 || layout == Layout::p010; }

// A captured frame of `width` × `height` pixels in one of the layouts, its
// planes filled with random samples (10-bit ones in the high bits of a
// 16-bit word for P010).
struct Frame {
    Layout layout;
    int width;
    int height;
    std::unique_ptr<KernelTestImage> plane0;
    std::unique_ptr<KernelTestImage> plane1;

    Frame(Layout l, int w, int h, std::uint32_t seed) : layout(l), width(w), height(h) {
        const int halfW = (w + 1) / 2;
        const int halfH = (h + 1) / 2;
        switch (l) {
        case Layout::nv12:
            plane0 = std::make_unique<KernelTestImage>(w, h, TextureFormat::r8);
            plane1 = std::make_unique<KernelTestImage>(halfW, halfH, TextureFormat::rg8);
            plane0->fillRandom(seed);
            plane1->fillRandom(seed + 1);
            break;
        case Layout::p010: {
            plane0 = std::make_unique<KernelTestImage>(w, h, TextureFormat::r16);
            plane1 = std::make_unique<KernelTestImage>(halfW, halfH, TextureFormat::rg16);
            std::mt19937 random(seed);
            const auto sample = [&] { return float((random() & 0x3ffu) << 6) / 65535.0f; };
            for (KernelTestImage* plane : {plane0.get(), plane1.get()}) {
                for (int y = 0; y < plane->height(); ++y) {
                    for (int x = 0; x < plane->width(); ++x) {
                        plane->set(x, y, Float4{sample(), sample(), 0.0f, 1.0f});
                    }
                }
            }
            break;
        }
        case Layout::packedYuvs:
        case Layout::packed2vuy:
            plane0 = std::make_unique<KernelTestImage>(halfW, h, TextureFormat::rgba8);
            plane0->fillRandom(seed);
            break;
        case Layout::bgra:
            plane0 = std::make_unique<KernelTestImage>(w, h, TextureFormat::bgra8);
            plane0->fillRandom(seed);
            break;
        }
    }
};

// The ingest steps written out per output pixel.
Float4 referencePixel(const Frame& frame, const IngestParams& p, std::uint32_t x, std::uint32_t y) {
    const kmath::SourceCoord sc = kmath::rotatedSourceCoord(x, y, p.srcWidth, p.srcHeight, p.quarterTurns);
    const int sx = int(sc.x);
    const int sy = int(sc.y);
    const bool full = p.isFullRange != 0;
    const bool bt601 = p.isBt601 != 0;
    if (isBiPlanar(frame.layout)) {
        const float luma = frame.plane0->texture().read(sx, sy)[0];
        const Float4 chroma = frame.plane1->texture().read(sx / 2, sy / 2);
        return kmath::ycbcrToRgb(luma, chroma[0], chroma[1], full, bt601);
    }
    if (frame.layout == Layout::bgra) {
        const Float4 c = frame.plane0->texture().read(sx, sy);
        return Float4{kmath::clampf(c[0], 0.0f, 1.0f), kmath::clampf(c[1], 0.0f, 1.0f),
                      kmath::clampf(c[2], 0.0f, 1.0f), 1.0f};
    }
    const KernelTexture& packed = frame.plane0->texture();
    const Float4 t = packed.read(std::min(sx / 2, packed.width - 1), sy);
    const bool odd = sx % 2 == 1;
    if (p.isYuvs != 0) {
        return kmath::ycbcrToRgb(odd ? t[2] : t[0], t[1], t[3], full, bt601);
    }
    return kmath::ycbcrToRgb(odd ? t[3] : t[1], t[0], t[2], full, bt601);
}

KernelTestImage referenceIngest(const Frame& frame, const IngestParams& p) {
    KernelTestImage out(int(p.dstWidth), int(p.dstHeight));
    for (std::uint32_t y = 0; y < p.dstHeight; ++y) {
        for (std::uint32_t x = 0; x < p.dstWidth; ++x) {
            out.set(int(x), int(y), referencePixel(frame, p, x, y));
        }
    }
    return out;
}

IngestParams paramsFor(const Frame& frame, std::uint32_t turns, bool full, bool bt601) {
    IngestParams p;
    p.srcWidth = std::uint32_t(frame.width);
    p.srcHeight = std::uint32_t(frame.height);
    const bool exchanged = (turns & 1u) != 0;
    p.dstWidth = std::uint32_t(exchanged ? frame.height : frame.width);
    p.dstHeight = std::uint32_t(exchanged ? frame.width : frame.height);
    p.quarterTurns = turns;
    p.isFullRange = full ? 1 : 0;
    p.isYuvs = frame.layout == Layout::packedYuvs ? 1 : 0;
    p.isBt601 = bt601 ? 1 : 0;
    return p;
}

// Runs the frame's ingest kernel into a fresh output of dstWidth × dstHeight,
// over a grid rounded up to whole 8 × 8 groups as a GPU dispatch would be.
KernelTestImage runIngest(Frame& frame, const IngestParams& p) {
    KernelTestImage out(int(p.dstWidth), int(p.dstHeight));
    std::array<KernelTexture*, 3> textures{};
    textures[0] = &frame.plane0->texture();
    if (isBiPlanar(frame.layout)) {
        textures[1] = &frame.plane1->texture();
        textures[2] = &out.texture();
    } else {
        textures[1] = &out.texture();
    }
    const int gridW = (int(p.dstWidth) + 7) / 8 * 8;
    const int gridH = (int(p.dstHeight) + 7) / 8 * 8;
    runKernel(KernelLibrary::enhancement(), entryPoint(frame.layout), textures, &p, sizeof p, gridW, gridH);
    return out;
}

constexpr Layout allLayouts[] = {Layout::nv12, Layout::p010, Layout::packedYuvs, Layout::packed2vuy, Layout::bgra};

struct Size {
    int width;
    int height;
};
constexpr Size oddSizes[] = {{17, 13}, {1, 1}, {3, 2}};

}  // namespace

TEST(IngestKernels, MatchTheReferenceForEveryLayoutRangeMatrixAndTurn) {
    std::uint32_t seed = 1;
    for (const Layout layout : allLayouts) {
        for (const Size size : oddSizes) {
            Frame frame(layout, size.width, size.height, seed++);
            for (const bool bt601 : {true, false}) {
                for (const bool full : {false, true}) {
                    for (const std::uint32_t turns : {0u, 1u, 2u, 3u, 5u}) {
                        SCOPED_TRACE(::testing::Message() << nameOf(layout) << " " << size.width << "x" << size.height
                                                          << (bt601 ? " bt601" : " bt709")
                                                          << (full ? " full" : " video") << " turns " << turns);
                        const IngestParams p = paramsFor(frame, turns, full, bt601);
                        EXPECT_TRUE(imagesNear(referenceIngest(frame, p), runIngest(frame, p)));
                    }
                }
            }
        }
    }
}

TEST(IngestKernels, WideFramesMatchTheReference) {
    // Rows wider than the kernels' column chunks, odd widths included.
    const Size sizes[] = {{531, 3}, {1030, 2}};
    std::uint32_t seed = 70;
    for (const Layout layout : allLayouts) {
        for (const Size size : sizes) {
            Frame frame(layout, size.width, size.height, seed++);
            for (const std::uint32_t turns : {0u, 1u, 2u}) {
                SCOPED_TRACE(::testing::Message() << nameOf(layout) << " " << size.width << "x" << size.height
                                                  << " turns " << turns);
                const IngestParams p = paramsFor(frame, turns, false, false);
                EXPECT_TRUE(imagesNear(referenceIngest(frame, p), runIngest(frame, p)));
            }
        }
    }
}

TEST(IngestKernels, FiveQuarterTurnsBehaveAsOne) {
    for (const Layout layout : allLayouts) {
        SCOPED_TRACE(nameOf(layout));
        Frame frame(layout, 17, 13, 40);
        const KernelTestImage one = runIngest(frame, paramsFor(frame, 1, false, false));
        const KernelTestImage five = runIngest(frame, paramsFor(frame, 5, false, false));
        EXPECT_TRUE(imagesNear(one, five, 0.0f));
        // A quarter turn clockwise brings the bottom-left source pixel to the
        // top left and the top-right one to the bottom right.
        const KernelTestImage upright = runIngest(frame, paramsFor(frame, 0, false, false));
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(one.at(0, 0)[c], upright.at(0, 12)[c]);
            EXPECT_EQ(one.at(12, 16)[c], upright.at(16, 0)[c]);
        }
    }
}

TEST(IngestKernels, LargerOutputRepeatsTheLastRowAndColumn) {
    for (const Layout layout : allLayouts) {
        for (const std::uint32_t turns : {0u, 1u, 2u, 3u}) {
            SCOPED_TRACE(::testing::Message() << nameOf(layout) << " turns " << turns);
            Frame frame(layout, 17, 13, 50);
            const IngestParams fitting = paramsFor(frame, turns, true, true);
            IngestParams larger = fitting;
            larger.dstWidth += 4;
            larger.dstHeight += 3;
            const KernelTestImage fitted = runIngest(frame, fitting);
            const KernelTestImage grown = runIngest(frame, larger);
            EXPECT_TRUE(imagesNear(referenceIngest(frame, larger), grown));
            const int w = fitted.width();
            const int h = fitted.height();
            for (int y = 0; y < grown.height(); ++y) {
                for (int x = 0; x < grown.width(); ++x) {
                    const Float4 expected = fitted.at(std::min(x, w - 1), std::min(y, h - 1));
                    const Float4 actual = grown.at(x, y);
                    for (int c = 0; c < 4; ++c) {
                        ASSERT_EQ(actual[c], expected[c]) << x << "," << y;
                    }
                }
            }
        }
    }
}

TEST(IngestKernels, KnownColours) {
    // Video-range BT.709 white and black in every YCbCr layout, BGRA passing through.
    struct Case {
        Layout layout;
        float luma;
        float expected;
    };
    const Case cases[] = {
        {Layout::nv12, 235.0f / 255.0f, 1.0f},
        {Layout::nv12, 16.0f / 255.0f, 0.0f},
        {Layout::packedYuvs, 235.0f / 255.0f, 1.0f},
        {Layout::packed2vuy, 16.0f / 255.0f, 0.0f},
        // 10-bit 940 in the high bits reads as 60160/65535, just under 8-bit white.
        {Layout::p010, float(940 << 6) / 65535.0f, (float(940 << 6) / 65535.0f - 16.0f / 255.0f) * 255.0f / 219.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(nameOf(c.layout));
        Frame frame(c.layout, 3, 2, 60);
        // 128/255 is also exact in 16 bits: the 10-bit sample 514 in the high bits.
        const float neutral = 128.0f / 255.0f;
        for (int y = 0; y < frame.plane0->height(); ++y) {
            for (int x = 0; x < frame.plane0->width(); ++x) {
                if (isBiPlanar(c.layout)) {
                    frame.plane0->set(x, y, splat(c.luma));
                } else if (c.layout == Layout::packedYuvs) {
                    frame.plane0->set(x, y, Float4{c.luma, neutral, c.luma, neutral});
                } else {
                    frame.plane0->set(x, y, Float4{neutral, c.luma, neutral, c.luma});
                }
            }
        }
        if (frame.plane1) {
            for (int y = 0; y < frame.plane1->height(); ++y) {
                for (int x = 0; x < frame.plane1->width(); ++x) {
                    frame.plane1->set(x, y, splat(neutral));
                }
            }
        }
        const KernelTestImage out = runIngest(frame, paramsFor(frame, 0, false, false));
        const float tolerance = 0.5f / 255.0f + 1e-6f;
        for (int y = 0; y < out.height(); ++y) {
            for (int x = 0; x < out.width(); ++x) {
                const Float4 px = out.at(x, y);
                EXPECT_NEAR(px[0], c.expected, tolerance);
                EXPECT_NEAR(px[1], c.expected, tolerance);
                EXPECT_NEAR(px[2], c.expected, tolerance);
                EXPECT_EQ(px[3], 1.0f);
            }
        }
    }

    Frame bgra(Layout::bgra, 3, 2, 61);
    bgra.plane0->set(1, 1, Float4{0.2f, 0.4f, 0.6f, 0.0f});
    const KernelTestImage out = runIngest(bgra, paramsFor(bgra, 0, true, true));
    const Float4 px = out.at(1, 1);
    EXPECT_EQ(px[0], bgra.plane0->at(1, 1)[0]);
    EXPECT_EQ(px[1], bgra.plane0->at(1, 1)[1]);
    EXPECT_EQ(px[2], bgra.plane0->at(1, 1)[2]);
    EXPECT_EQ(px[3], 1.0f);
}
