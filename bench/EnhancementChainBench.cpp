// How fast the enhancement chain runs on the CPU compute backend, against
// the ffmpeg command line doing comparable filtering on the same 120 1080p
// NV12 frames (made by ffmpeg from a moving test pattern). Each side runs
// twice per iteration, alternating (ours, ffmpeg, ffmpeg, ours).
//
// A stage's cost is isolated on both sides the same way: ours is the run
// with the stage minus a run that only ingests each frame; ffmpeg's is the
// run with the filter minus a `-vf null` run (reading the frames). The
// chains are measured whole.
//
//   ingest      NV12 → BGRA              vs format=bgra
//   denoise     clean, denoise 0.38      vs hqdn3d
//   deband      clean, deband 0.45       vs deband
//   lanczos2x   Lanczos 1080p → 2160p    vs scale=3840:2160:flags=lanczos:param0=2
//   sharpen     detail pass, CAS 0.34    vs cas=0.34 and unsharp
//   blend       frame-generation blend   vs tmix=frames=2
//   1080p_chain     ingest, clean 0.38/0.45, anti-aliasing, detail with CAS 0.34 and automatic
//                   picture control, compose 1920×1080 and one frame-bus compose
//                   vs hqdn3d,deband,cas=0.34,vibrance,format=bgra
//   1080p_to_2160p  the same with Lanczos 2× and detail and compose at 3840×2160
//                   (ffmpeg adds the Lanczos scale)
//
// Goals on 8 processors: speedup (ffmpeg ms / ours ms) at least 2 for both
// chains; 1080p_chain at most 11.5 ms a frame (the preview's frame budget);
// 1080p_to_2160p is reported against 15 ms.
#include "EnhancementFootage.h"
#include "RecordingBenchSupport.h"

#include "imaging/enhancement/EnhancementPictureControl.h"
#include "platform/compute/CommandBuffer.h"
#include "platform/compute/CommandQueue.h"
#include "platform/compute/EnhancementKernelRecords.h"
#include "platform/compute/cpu/CpuComputeDevice.h"
#include "platform/media/PixelBuffer.h"


#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

using namespace framewell;
using namespace framewell::platform::compute;
using platform::PixelBuffer;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 120;
constexpr int kFilterThreads = 8;

enum class Stage { ingest, denoise, deband, lanczos2x, sharpen, blend, chain1080, chain2160 };

using Footage = bench::EnhancementFootage;

Footage* footage(QString& error) { return bench::enhancementFootage(kWidth, kHeight, 30, kFrames, error); }

// Our side: the kernels chained on the CPU device the way the preview
// renderer chains them, one command buffer per frame.
class OurChain {
public:
    OurChain() : device_(CpuComputeDevice::make()) {
        std::vector<std::string_view> names;
        for (const KernelDefinition& kernel : KernelLibrary::enhancement().kernels()) {
            names.push_back(kernel.name);
        }
        program_ = device_->makeProgram(KernelLibrary::enhancement(), names).value_or(nullptr);
        queue_ = device_->makeQueue(QueuePriority::interactive, "bench");
        picture_.automatic = true;
        picture_.enabled = true;
    }

    bool isValid() const { return program_ != nullptr; }
    int threads() const { return device_->threadCount(); }

    std::optional<bench::Cost> run(const std::vector<std::shared_ptr<PixelBuffer>>& frames, Stage stage,
                                   bool withStage, QString& error) {
        const bench::CostMeter meter;
        std::shared_ptr<CommandBuffer> last;
        for (const auto& frame : frames) {
            auto buffer = queue_->makeCommandBuffer();
            if (!encodeFrame(*buffer, frame, stage, withStage)) {
                error = QStringLiteral("encoding a frame failed");
                return std::nullopt;
            }
            (void)buffer->commit();
            last = std::move(buffer);
        }
        if (!last->waitCompleted(std::chrono::minutes(5)) || last->status() != CommandBufferStatus::completed) {
            error = QStringLiteral("the device did not finish");
            return std::nullopt;
        }
        return meter.elapsed();
    }

private:
    std::shared_ptr<Texture> texture(std::shared_ptr<Texture>& slot, int w, int h) {
        if (!slot || slot->width() != w || slot->height() != h) {
            slot = device_->makeTexture({w, h, TextureFormat::bgra8, textureShaderRead | textureShaderWrite});
        }
        return slot;
    }

    bool pass(CommandBuffer& buffer, const char* kernel, std::initializer_list<std::shared_ptr<Texture>> textures,
              const void* record, std::size_t recordSize, int w, int h) {
        ComputePass p(program_->pipeline(kernel));
        int slot = 0;
        for (const auto& t : textures) {
            p.bind(slot++, t);
        }
        p.setRecordBytes(record, recordSize).dispatch(w, h);
        return buffer.encode(p).has_value();
    }
    template <typename Record>
    bool pass(CommandBuffer& buffer, const char* kernel, std::initializer_list<std::shared_ptr<Texture>> textures,
              const Record& record, int w, int h) {
        return pass(buffer, kernel, textures, &record, sizeof record, w, h);
    }

    PostParams postParams(bool picture) const {
        PostParams p;
        p.sharpness = 0.34f;
        p.antiRinging = 0.75f;
        p.hudProtect = 0.55f;
        p.skinProtect = 0.4f;
        p.strengthMix = 1.0f;
        p.runCas = 1;
        if (picture) {
            const ResolvedPictureParameters r = picture_.resolvedParameters(EnhancementPreset::custom);
            p.shadowLift = r.shadowLift;
            p.highlightProtect = r.highlightProtect;
            p.clarity = r.clarity;
            p.vibrance = r.vibrance;
            p.chromaKeep = r.chromaKeep;
            p.hueShift = r.hueShift;
            p.neutralBalance = r.neutralBalance;
            p.lumaKeep = r.lumaKeep;
            p.localCompression = r.localCompression;
            p.temporalStability = r.temporalStability;
            p.pictureEnabled = 1.0f;
            p.runPicture = 1;
        }
        return p;
    }

    bool encodeFrame(CommandBuffer& b, const std::shared_ptr<PixelBuffer>& frame, Stage stage, bool withStage) {
        auto luma = device_->wrap(frame, 0, TextureFormat::r8, kWidth, kHeight, textureShaderRead);
        auto chroma = device_->wrap(frame, 1, TextureFormat::rg8, kWidth / 2, kHeight / 2, textureShaderRead);
        auto ingested = texture(ingested_, kWidth, kHeight);
        IngestParams ingest{kWidth, kHeight, kWidth, kHeight, 0, 0, 0, 0};
        if (!pass(b, "ravikIngestNV12", {luma, chroma, ingested}, ingest, kWidth, kHeight)) {
            return false;
        }
        if (!withStage || stage == Stage::ingest) {
            return true;
        }
        auto a = texture(a_, kWidth, kHeight);
        auto c = texture(b_, kWidth, kHeight);
        switch (stage) {
        case Stage::ingest: return true;
        case Stage::denoise: return pass(b, "ravikCleanDenoiseDeband", {ingested, a}, CleanParams{0.38f, 0, 0, 0}, kWidth, kHeight);
        case Stage::deband: return pass(b, "ravikCleanDenoiseDeband", {ingested, a}, CleanParams{0, 0.45f, 0, 0}, kWidth, kHeight);
        case Stage::lanczos2x: {
            auto big = texture(big_, kWidth * 2, kHeight * 2);
            return pass(b, "ravikLanczosScale", {ingested, big}, nullptr, 0, kWidth * 2, kHeight * 2);
        }
        case Stage::sharpen: return pass(b, "ravikPostDetailPicture", {ingested, ingested, a}, postParams(false), kWidth, kHeight);
        case Stage::blend: {
            auto previous = texture(previous_, kWidth, kHeight);
            FrameGenParams fg{0.5f, 0.55f, 0.18f, frameGenHaloGuard | frameGenAutoHudLock | frameGenSceneCutGuard};
            return pass(b, "ravikFrameGenBlend", {ingested, previous, a}, fg, kWidth, kHeight) &&
                   b.copy(ingested, previous).has_value();
        }
        case Stage::chain1080:
        case Stage::chain2160: {
            const bool up = stage == Stage::chain2160;
            const int ow = up ? kWidth * 2 : kWidth;
            const int oh = up ? kHeight * 2 : kHeight;
            FxaaParams aa{0, 2, 0, 0};
            if (!pass(b, "ravikCleanDenoiseDeband", {ingested, a}, CleanParams{0.38f, 0.45f, 0, 0}, kWidth, kHeight) ||
                !pass(b, "ravikFxaa", {a, a, c}, aa, kWidth, kHeight)) {
                return false;
            }
            std::shared_ptr<Texture> working = c;
            if (up) {
                working = texture(big_, ow, oh);
                if (!pass(b, "ravikLanczosScale", {c, working}, nullptr, 0, ow, oh)) {
                    return false;
                }
            }
            auto post = texture(post_, ow, oh);
            auto view = texture(view_, ow, oh);
            auto bus = texture(bus_, ow, oh);
            ComposeParams compose{0, 0, float(ow), float(oh), 0, 0, 0, 0, 0, 0, 0.5f, 1.0f};
            return pass(b, "ravikPostDetailPicture", {working, ingested, post}, postParams(true), ow, oh) &&
                   pass(b, "ravikComposeViewport", {post, ingested, view}, compose, ow, oh) &&
                   pass(b, "ravikComposeViewport", {post, ingested, bus}, compose, ow, oh);
        }
        }
        return false;
    }

    std::shared_ptr<CpuComputeDevice> device_;
    std::shared_ptr<ComputeProgram> program_;
    std::shared_ptr<CommandQueue> queue_;
    EnhancementPictureControl picture_;
    std::shared_ptr<Texture> ingested_, a_, b_, big_, previous_, post_, view_, bus_;
};

QStringList ffmpegRun(const Footage& f, const QString& filter) {
    return bench::ffmpegFilterRun(f, filter, kFilterThreads);
}

QStringList ffmpegFilters(Stage stage) {
    switch (stage) {
    case Stage::ingest: return {QStringLiteral("format=bgra")};
    case Stage::denoise: return {QStringLiteral("hqdn3d")};
    case Stage::deband: return {QStringLiteral("deband")};
    case Stage::lanczos2x: return {QStringLiteral("scale=3840:2160:flags=lanczos:param0=2")};
    case Stage::sharpen: return {QStringLiteral("cas=0.34"), QStringLiteral("unsharp")};
    case Stage::blend: return {QStringLiteral("tmix=frames=2")};
    case Stage::chain1080: return {QStringLiteral("hqdn3d,deband,cas=0.34,vibrance,format=bgra")};
    case Stage::chain2160:
        return {QStringLiteral("hqdn3d,deband,scale=3840:2160:flags=lanczos:param0=2,cas=0.34,vibrance,format=bgra")};
    }
    return {};
}

bool isChain(Stage stage) { return stage == Stage::chain1080 || stage == Stage::chain2160; }

void BM_EnhancementChainAgainstFfmpeg(benchmark::State& state, Stage stage, const char* name) {
    const QString ffmpeg = bench::ffmpegPath();
    if (ffmpeg.isEmpty()) {
        state.SkipWithError("ffmpeg is not installed");
        return;
    }
    QString error;
    Footage* f = footage(error);
    if (f == nullptr) {
        state.SkipWithError(("making the frames failed: " + error).toStdString().c_str());
        return;
    }
    OurChain ours;
    if (!ours.isValid()) {
        state.SkipWithError("the kernels did not build");
        return;
    }
    const QStringList filters = ffmpegFilters(stage);
    std::vector<double> ffmpegMs(std::size_t(filters.size()), 0.0);
    double oursMs = 0.0;
    for (auto _ : state) {
        // Ours: with the stage, and (for a single stage) the ingest alone.
        const auto ourCost = [&](QString& failure) -> std::optional<bench::Cost> {
            const auto with = ours.run(f->frames, stage, true, failure);
            if (!with || isChain(stage) || stage == Stage::ingest) {
                return with;
            }
            const auto without = ours.run(f->frames, stage, false, failure);
            if (!without) {
                return std::nullopt;
            }
            return bench::Cost{with->cpuSeconds - without->cpuSeconds, with->wallSeconds - without->wallSeconds};
        };
        for (qsizetype i = 0; i < filters.size(); ++i) {
            const auto referenceCost = [&](QString& failure) -> std::optional<bench::Cost> {
                const auto with = bench::runReferenceTool(ffmpeg, ffmpegRun(*f, filters[i]), f->log, failure);
                const auto plain = bench::runReferenceTool(ffmpeg, ffmpegRun(*f, QStringLiteral("null")), f->log, failure);
                if (!with || !plain) {
                    return std::nullopt;
                }
                return bench::Cost{with->cpuSeconds - plain->cpuSeconds, with->wallSeconds - plain->wallSeconds};
            };
            const auto costs = bench::alternateRuns(state, ourCost, referenceCost, error);
            if (!costs) {
                state.SkipWithError(error.toStdString().c_str());
                return;
            }
            oursMs = costs->ours.wallSeconds * 1000.0 / kFrames;
            ffmpegMs[std::size_t(i)] = costs->reference.wallSeconds * 1000.0 / kFrames;
        }
        state.SetIterationTime(oursMs / 1000.0 * kFrames);
    }
    state.counters["ours_ms_per_frame"] = oursMs;
    state.counters["ffmpeg_ms_per_frame"] = ffmpegMs[0];
    state.counters["speedup"] = oursMs > 0 ? ffmpegMs[0] / oursMs : 0.0;
    state.counters["threads"] = ours.threads();
    for (qsizetype i = 0; i < filters.size(); ++i) {
        std::printf("%s: ours %.2f ms/frame | ffmpeg %s %.2f ms/frame | speedup %.2f\n", name, oursMs,
                    filters[i].toUtf8().constData(), ffmpegMs[std::size_t(i)],
                    oursMs > 0 ? ffmpegMs[std::size_t(i)] / oursMs : 0.0);
    }
    if (stage == Stage::chain1080) {
        const double speedup = oursMs > 0 ? ffmpegMs[0] / oursMs : 0.0;
        std::printf("%s goals: speedup >= 2 %s, <= 11.5 ms %s\n", name, speedup >= 2 ? "met" : "missed",
                    oursMs <= 11.5 ? "met" : "missed");
    } else if (stage == Stage::chain2160) {
        const double speedup = oursMs > 0 ? ffmpegMs[0] / oursMs : 0.0;
        std::printf("%s goals: speedup >= 2 %s; %.2f ms against 15 ms\n", name, speedup >= 2 ? "met" : "missed",
                    oursMs);
    }
}

#define RAVIK_ENHANCEMENT_BENCH(label, stage)                                                      \
    BENCHMARK_CAPTURE(BM_EnhancementChainAgainstFfmpeg, label, stage, #label)                      \
        ->Iterations(1)                                                                            \
        ->UseManualTime()                                                                          \
        ->MeasureProcessCPUTime()                                                                  \
        ->Unit(benchmark::kMillisecond)

RAVIK_ENHANCEMENT_BENCH(ingest, Stage::ingest);
RAVIK_ENHANCEMENT_BENCH(denoise, Stage::denoise);
RAVIK_ENHANCEMENT_BENCH(deband, Stage::deband);
RAVIK_ENHANCEMENT_BENCH(lanczos2x, Stage::lanczos2x);
RAVIK_ENHANCEMENT_BENCH(sharpen, Stage::sharpen);
RAVIK_ENHANCEMENT_BENCH(blend, Stage::blend);
RAVIK_ENHANCEMENT_BENCH(1080p_chain, Stage::chain1080);
RAVIK_ENHANCEMENT_BENCH(1080p_to_2160p, Stage::chain2160);

}  // namespace
