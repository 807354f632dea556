// Where the enhancement chain's time goes: each of the row-band kernels
// (ingest, clean, Lanczos, anti-aliasing, detail and picture, frame
// generation, compose) on its own, called straight on one thread and on
// eight through the CPU device's thread pool, split the way the device
// splits a dispatch (four bands a thread), without the command queue around
// it. The side-by-side with ffmpeg is EnhancementChainBench.cpp.
//
//   build/release/bench/ravik_bench --benchmark_filter=BM_EnhancementKernel
//
// The argument is the thread count; times are wall-clock ms per frame.
#include "platform/compute/EnhancementKernelRecords.h"
#include "platform/compute/KernelLibrary.h"
#include "platform/compute/cpu/CpuTexture.h"
#include "platform/compute/cpu/CpuThreadPool.h"
#include "platform/compute/kernels/KernelDispatch.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using namespace framewell::platform::compute;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A picture in texture memory as the CPU device allocates it, holding
// smooth gradients with a little noise.
class Picture {
public:
    Picture(int width, int height, TextureFormat format, std::uint32_t seed = 12345)
        : texture_(CpuTexture::make(0, {width, height, format, textureShaderRead | textureShaderWrite})) {
        KernelTexture view = texture_->kernelView();
        std::uint32_t noise = seed;
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<std::uint8_t*>(view.row(y));
            for (std::size_t i = 0; i < std::size_t(width) * bytesPerTexel(format); ++i) {
                noise = noise * 1664525u + 1013904223u;
                row[i] = std::uint8_t((i / 7 + std::size_t(y) / 3 + (noise >> 29)) & 0xff);
            }
        }
    }

    KernelTexture texture() const { return texture_->kernelView(); }

private:
    std::shared_ptr<CpuTexture> texture_;
};

enum class Kernel {
    ingestNV12,
    denoise,
    deband,
    denoiseDeband,
    cleanAllStages,
    lanczos2x,
    lanczos720To1080,
    fxaa,
    fxaaTemporal,
    fxaaEdge,
    fxaaMorphological,
    detailSharpen,
    detailPicture,
    detailAll,
    detailAll2160p,
    detailAllTo900p,
    frameGen,
    compose,
};

struct Band {
    KernelFunction function;
    const KernelDispatch* dispatch;
};

void runBand(void* context, int rowBegin, int rowEnd) {
    const auto* band = static_cast<const Band*>(context);
    band->function(*band->dispatch, rowBegin, rowEnd);
}

void BM_EnhancementKernel(benchmark::State& state, Kernel kernel) {
    const int threads = int(state.range(0));
    const Picture luma(kWidth, kHeight, TextureFormat::r8);
    const Picture chroma(kWidth / 2, kHeight / 2, TextureFormat::rg8);
    const Picture picture(kWidth, kHeight, TextureFormat::bgra8);
    const Picture small(1280, 720, TextureFormat::bgra8);
    const bool doubled = kernel == Kernel::lanczos2x || kernel == Kernel::detailAll2160p;
    // A drawable smaller than the picture: the detail pass resamples the
    // working picture and the baseline to it.
    const bool to900p = kernel == Kernel::detailAllTo900p;
    const Picture out(doubled ? 2 * kWidth : (to900p ? 1600 : kWidth), doubled ? 2 * kHeight : (to900p ? 900 : kHeight),
                      TextureFormat::bgra8);
    // The 2160p working picture of the detail pass after the upscale (a
    // single texel for the other kernels).
    const bool big2160p = kernel == Kernel::detailAll2160p;
    const Picture big(big2160p ? 2 * kWidth : 1, big2160p ? 2 * kHeight : 1, TextureFormat::bgra8, 4242);

    IngestParams ingest{kWidth, kHeight, kWidth, kHeight, 0, 0, 0, 0};
    CleanParams clean{};
    FxaaParams fxaa{0, 2, 0, 0};
    PostParams post{};
    FrameGenParams frameGen{0.5f, 0.55f, 0.18f, frameGenHaloGuard | frameGenAutoHudLock | frameGenSceneCutGuard};
    ComposeParams compose{0, 0, float(kWidth), float(kHeight), 0, 0, 0, 0, 0, 0, 0.5f, 1.0f};
    // The previous frame, history or original: the same gradients, other noise.
    const Picture other(kWidth, kHeight, TextureFormat::bgra8, 777);
    KernelDispatch d;
    const char* name = "ravikCleanDenoiseDeband";
    switch (kernel) {
    case Kernel::ingestNV12:
        name = "ravikIngestNV12";
        d.textures = {luma.texture(), chroma.texture(), out.texture()};
        d.record = reinterpret_cast<const std::byte*>(&ingest);
        d.recordSize = sizeof ingest;
        break;
    case Kernel::denoise: clean = {0.38f, 0.0f, 0.0f, 0.0f}; break;
    case Kernel::deband: clean = {0.0f, 0.45f, 0.0f, 0.0f}; break;
    case Kernel::denoiseDeband: clean = {0.38f, 0.45f, 0.0f, 0.0f}; break;
    case Kernel::cleanAllStages: clean = {0.38f, 0.45f, 1.0f, 0.5f}; break;
    case Kernel::lanczos2x:
    case Kernel::lanczos720To1080:
        name = "ravikLanczosScale";
        d.textures = {kernel == Kernel::lanczos2x ? picture.texture() : small.texture(), out.texture(), {}};
        break;
    case Kernel::fxaa:
    case Kernel::fxaaTemporal:
    case Kernel::fxaaEdge:
    case Kernel::fxaaMorphological:
        name = "ravikFxaa";
        fxaa.algo = kernel == Kernel::fxaaEdge ? 1 : (kernel == Kernel::fxaaMorphological ? 2 : 0);
        if (kernel == Kernel::fxaaTemporal) {
            fxaa = {3, 2, 2, 1};
        }
        d.textures = {picture.texture(), other.texture(), out.texture()};
        d.record = reinterpret_cast<const std::byte*>(&fxaa);
        d.recordSize = sizeof fxaa;
        break;
    case Kernel::detailSharpen:
    case Kernel::detailPicture:
    case Kernel::detailAll:
    case Kernel::detailAll2160p:
    case Kernel::detailAllTo900p:
        name = "ravikPostDetailPicture";
        post.strengthMix = 1.0f;
        if (kernel != Kernel::detailPicture) {
            post.sharpness = 0.34f;
            post.antiRinging = 0.75f;
            post.hudProtect = 0.55f;
            post.skinProtect = 0.4f;
            post.runCas = 1;
        }
        if (kernel != Kernel::detailSharpen) {
            post.shadowLift = 0.2f;
            post.highlightProtect = 0.3f;
            post.clarity = 0.25f;
            post.vibrance = 0.2f;
            post.chromaKeep = 0.9f;
            post.hueShift = 0.02f;
            post.neutralBalance = 0.3f;
            post.lumaKeep = 0.8f;
            post.localCompression = 0.3f;
            post.temporalStability = 0.5f;
            post.pictureEnabled = 1.0f;
            post.runPicture = 1;
        }
        d.textures = {picture.texture(), other.texture(), out.texture()};
        if (kernel == Kernel::detailAll2160p) {
            // As after the 2x upscale: a 2160p working picture against the
            // 1080p baseline.
            d.textures = {big.texture(), other.texture(), out.texture()};
        }
        d.record = reinterpret_cast<const std::byte*>(&post);
        d.recordSize = sizeof post;
        break;
    case Kernel::frameGen:
        name = "ravikFrameGenBlend";
        d.textures = {picture.texture(), other.texture(), out.texture()};
        d.record = reinterpret_cast<const std::byte*>(&frameGen);
        d.recordSize = sizeof frameGen;
        break;
    case Kernel::compose:
        name = "ravikComposeViewport";
        d.textures = {picture.texture(), other.texture(), out.texture()};
        d.record = reinterpret_cast<const std::byte*>(&compose);
        d.recordSize = sizeof compose;
        break;
    }
    if (std::string_view(name) == "ravikCleanDenoiseDeband") {
        d.textures = {picture.texture(), out.texture(), {}};
        d.record = reinterpret_cast<const std::byte*>(&clean);
        d.recordSize = sizeof clean;
    }
    d.gridWidth = out.texture().width;
    d.gridHeight = out.texture().height;
    const KernelDefinition* definition = KernelLibrary::enhancement().find(name);
    if (definition == nullptr) {
        state.SkipWithError("the kernel is missing");
        return;
    }
    Band band{definition->cpu, &d};
    const int bandRows = std::max(1, d.gridHeight / (8 * 4));
    CpuThreadPool pool(threads);
    for (auto _ : state) {
        pool.run(d.gridHeight, bandRows, &runBand, &band);
    }
    state.SetLabel(std::string(KernelLibrary::instructionSet()));
}

#define RAVIK_KERNEL_BENCH(label, kernel)                                                          \
    BENCHMARK_CAPTURE(BM_EnhancementKernel, label, kernel)->Arg(1)->Arg(8)->UseRealTime()->Unit(    \
        benchmark::kMillisecond)

RAVIK_KERNEL_BENCH(ingest_nv12_1080p, Kernel::ingestNV12);
RAVIK_KERNEL_BENCH(clean_denoise_1080p, Kernel::denoise);
RAVIK_KERNEL_BENCH(clean_deband_1080p, Kernel::deband);
RAVIK_KERNEL_BENCH(clean_denoise_deband_1080p, Kernel::denoiseDeband);
RAVIK_KERNEL_BENCH(clean_all_stages_1080p, Kernel::cleanAllStages);
RAVIK_KERNEL_BENCH(lanczos_1080p_to_2160p, Kernel::lanczos2x);
RAVIK_KERNEL_BENCH(lanczos_720p_to_1080p, Kernel::lanczos720To1080);
RAVIK_KERNEL_BENCH(fxaa_1080p, Kernel::fxaa);
RAVIK_KERNEL_BENCH(fxaa_t4x_history_1080p, Kernel::fxaaTemporal);
RAVIK_KERNEL_BENCH(fxaa_edge_1080p, Kernel::fxaaEdge);
RAVIK_KERNEL_BENCH(fxaa_morphological_1080p, Kernel::fxaaMorphological);
RAVIK_KERNEL_BENCH(detail_sharpen_1080p, Kernel::detailSharpen);
RAVIK_KERNEL_BENCH(detail_picture_1080p, Kernel::detailPicture);
RAVIK_KERNEL_BENCH(detail_all_1080p, Kernel::detailAll);
RAVIK_KERNEL_BENCH(detail_all_2160p, Kernel::detailAll2160p);
RAVIK_KERNEL_BENCH(detail_all_1080p_to_900p, Kernel::detailAllTo900p);
RAVIK_KERNEL_BENCH(frame_gen_blend_1080p, Kernel::frameGen);
RAVIK_KERNEL_BENCH(compose_1080p, Kernel::compose);

}  // namespace
