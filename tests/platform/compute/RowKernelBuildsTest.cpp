#include "platform/compute/EnhancementKernelRecords.h"
#include "platform/compute/KernelLibrary.h"

#include "KernelTestImage.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <utility>

namespace framewell::platform::compute::baseline {
std::span<const KernelDefinition> enhancementKernels();
}  // namespace framewell::platform::compute::baseline

using namespace framewell::platform::compute;
using framewell::platform::compute::test::imagesNear;
using framewell::platform::compute::test::KernelTestImage;
using framewell::platform::compute::test::runKernel;

// The ingest, clean and Lanczos kernels work eight pixels at a time with
// vector code that the baseline build runs as two halves: both builds must
// make the same pictures, at sizes around their lane groups and column blocks.
namespace {

const KernelLibrary& baselineLibrary() {
    static const KernelLibrary library("baseline", baseline::enhancementKernels());
    return library;
}

struct Size {
    int width;
    int height;
};

// Runs `name` from both libraries into fresh outputs of `out` and compares them.
::testing::AssertionResult buildsAgree(const char* name, KernelTestImage* in0, KernelTestImage* in1, Size out,
                                       const void* record, std::size_t recordSize) {
    KernelTestImage running(out.width, out.height);
    KernelTestImage base(out.width, out.height);
    const std::pair<const KernelLibrary*, KernelTestImage*> runs[] = {{&KernelLibrary::enhancement(), &running},
                                                                       {&baselineLibrary(), &base}};
    for (auto [library, image] : runs) {
        std::array<KernelTexture*, 3> textures{&in0->texture(), nullptr, nullptr};
        if (in1 != nullptr) {
            textures[1] = &in1->texture();
            textures[2] = &image->texture();
        } else {
            textures[1] = &image->texture();
        }
        runKernel(*library, name, textures, record, recordSize, out.width, out.height);
    }
    return imagesNear(running, base);
}

}  // namespace

TEST(RowKernelBuilds, IngestAgrees) {
    const Size sizes[] = {{1, 1}, {3, 2}, {17, 13}, {531, 3}};
    for (const Size s : sizes) {
        for (const std::uint32_t turns : {0u, 1u, 2u, 3u}) {
            SCOPED_TRACE(::testing::Message() << s.width << "x" << s.height << " turns " << turns);
            const bool exchanged = (turns & 1u) != 0;
            const Size out = exchanged ? Size{s.height, s.width} : s;
            IngestParams p{std::uint32_t(s.width), std::uint32_t(s.height), std::uint32_t(out.width),
                           std::uint32_t(out.height), turns, 0, 0, 1};
            KernelTestImage luma(s.width, s.height, TextureFormat::r8);
            KernelTestImage chroma((s.width + 1) / 2, (s.height + 1) / 2, TextureFormat::rg8);
            luma.fillRandom(1);
            chroma.fillRandom(2);
            EXPECT_TRUE(buildsAgree("ravikIngestNV12", &luma, &chroma, out, &p, sizeof p));
            KernelTestImage packed((s.width + 1) / 2, s.height, TextureFormat::rgba8);
            packed.fillRandom(3);
            EXPECT_TRUE(buildsAgree("ravikIngestPacked422", &packed, nullptr, out, &p, sizeof p));
            KernelTestImage bgra(s.width, s.height);
            bgra.fillRandom(4);
            EXPECT_TRUE(buildsAgree("ravikIngestBGRA", &bgra, nullptr, out, &p, sizeof p));
        }
    }
}

TEST(RowKernelBuilds, CleanAgrees) {
    const Size sizes[] = {{1, 1}, {3, 2}, {17, 13}, {301, 5}};
    const CleanParams settings[] = {{0.4f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.7f, 1.0f, 0.0f}, {0.8f, 0.6f, 0.0f, 0.9f}};
    for (const Size s : sizes) {
        KernelTestImage in(s.width, s.height);
        in.fillPattern(5);
        for (const CleanParams& p : settings) {
            SCOPED_TRACE(::testing::Message() << s.width << "x" << s.height << " denoise " << p.denoise);
            EXPECT_TRUE(buildsAgree("ravikCleanDenoiseDeband", &in, nullptr, s, &p, sizeof p));
        }
    }
}

TEST(RowKernelBuilds, LanczosAgrees) {
    struct Ratio {
        Size in;
        Size out;
    };
    const Ratio ratios[] = {{{17, 13}, {40, 31}}, {{300, 7}, {131, 9}}, {{9, 5}, {531, 4}}, {{2100, 3}, {7, 2}}};
    for (const Ratio& r : ratios) {
        SCOPED_TRACE(::testing::Message() << r.in.width << "x" << r.in.height << " -> " << r.out.width << "x"
                                          << r.out.height);
        KernelTestImage in(r.in.width, r.in.height);
        in.fillRandom(6);
        EXPECT_TRUE(buildsAgree("ravikLanczosScale", &in, nullptr, r.out, nullptr, 0));
    }
}

// Frame generation blends whole blocks of eight pixels, and compose copies
// rows when the enhancement fills the viewport at its own size.
TEST(RowKernelBuilds, FrameGenerationAndComposeAgree) {
    const Size sizes[] = {{1, 1}, {3, 2}, {17, 13}, {301, 5}};
    for (const Size s : sizes) {
        SCOPED_TRACE(::testing::Message() << s.width << "x" << s.height);
        KernelTestImage current(s.width, s.height);
        KernelTestImage previous(s.width, s.height);
        current.fillPattern(7);
        previous.fillRandom(8);
        for (const std::uint32_t flags : {frameGenHaloGuard | frameGenAutoHudLock, 0u}) {
            const FrameGenParams blend{0.5f, 0.55f, 0.5f, flags};
            EXPECT_TRUE(buildsAgree("ravikFrameGenBlend", &current, &previous, s, &blend, sizeof blend));
        }
        const ComposeParams plain{0, 0, float(s.width), float(s.height), 0, 0, 0, 0, 0, 0, 0.5f, 1.0f};
        const ComposeParams zoned{0, 0, float(s.width), float(s.height), 1, 1, 9, 4, 0, 1, 0.5f, 2.0f};
        for (const ComposeParams& p : {plain, zoned}) {
            EXPECT_TRUE(buildsAgree("ravikComposeViewport", &current, &previous, s, &p, sizeof p));
        }
    }
}
