// The live enhancement renderer on the CPU compute backend, fed like the
// preview: NV12 frames handed to enqueue at 60 a second in real time, drawn
// into a drawable of the view's size, with or without a recording consumer
// on a processed-frame bus of the benchmark's own. Reported per case: the
// mean GPU time of a frame (the device's own start-to-end, bus copies
// included), the degradation-ladder level the renderer settles at, frames
// shown and received, and, from the same run, the ffmpeg command line doing
// the comparable filter chain on the same frames (ratio = ours / ffmpeg ms,
// lower is better).
//
//   source      drawable     ffmpeg chain
//   1080p NV12  1920×1080    hqdn3d,deband,cas,vibrance,format=bgra
//   1080p NV12  3840×2160    the same with a Lanczos 2× scale
//   720p NV12   1920×1080    the same with a Lanczos 1.5× scale
//   720p NV12   3840×2160    the same with a Lanczos 3× scale
//
// Goal on 8 processors: 1080p60 into 1920×1080 with one consumer stays at
// "full" with at least 95 % of the frames shown.
#include "EnhancementFootage.h"
#include "RecordingBenchSupport.h"

#include "app/diagnostics/CaptureDiagnosticRecorder.h"
#include "capture/preview/EnhancementStatusReporter.h"
#include "capture/recording/ProcessedFrameBus.h"
#include "enhance/enhancement/SpatialPreviewEnhancementRenderer.h"
#include "imaging/enhancement/EnhancementProfile.h"
#include "imaging/looks/LUTPreviewConfiguration.h"
#include "platform/Clock.h"
#include "platform/SerialQueueScheduler.h"
#include "platform/compute/cpu/CpuComputeDevice.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

using namespace framewell;

namespace {

constexpr int kRate = 60;
constexpr int kFedFrames = 360;  // six seconds of preview
constexpr int kFootageFrames = 120;
constexpr int kFilterThreads = 8;

double mediaNow() { return CaptureDiagnosticRecorder::mediaSeconds(platform::Clock::system().monotonicNow()); }

// Keeps the renderer's latest telemetry.
class TelemetryKeeper final : public EnhancementStatusReporter {
public:
    void postRendererStatus(const EnhancementRendererStatus&) override {}
    void postActiveStages(const QStringList&) override {}
    void postTelemetry(const std::optional<EnhancementLiveTelemetry>& telemetry) override {
        if (telemetry) {
            const std::lock_guard guard(lock_);
            latest_ = telemetry;
        }
    }
    std::optional<EnhancementLiveTelemetry> latest() const {
        const std::lock_guard guard(lock_);
        return latest_;
    }

private:
    mutable std::mutex lock_;
    std::optional<EnhancementLiveTelemetry> latest_;
};

struct RendererRun {
    double gpuMeanMs = 0;
    int level = 0;
    std::uint64_t shown = 0;
    std::uint64_t received = 0;
    std::uint64_t published = 0;
};

const char* levelName(int level) {
    static const char* const names[] = {"full", "single_pass_sr", "native_resolution", "frame_gen_off", "paused"};
    return level >= 0 && level < 5 ? names[level] : "?";
}

std::optional<RendererRun> runRenderer(const bench::EnhancementFootage& footage, int drawableWidth,
                                       int drawableHeight, bool consumer, QString& error) {
    ProcessedFrameBus bus(mediaNow, {});
    std::uint64_t published = 0;
    std::mutex publishedLock;
    if (consumer) {
        bus.registerTap({ProcessedFrameConsumer::recording, 0, 0, 0, false}, [&](const ProcessedFrame&) {
            const std::lock_guard guard(publishedLock);
            ++published;
        });
    }
    TelemetryKeeper telemetry;
    LUTPreviewConfiguration configuration;
    configuration.enhancementProfile = EnhancementProfile::forPreset(EnhancementPreset::consoleCrisp);
    configuration.enhancementProfile.enabled = true;
    SpatialPreviewEnhancementRenderer::Services services;
    services.device = platform::compute::CpuComputeDevice::make();
    services.renderQueue = std::make_shared<platform::SerialQueueScheduler>(QStringLiteral("ravik.v21.spatial-preview"));
    services.publishQueue =
        std::make_shared<platform::SerialQueueScheduler>(QStringLiteral("com.ravik.processed-frame-bus.publish"));
    services.postToMain = [](std::function<void()> job) { job(); };
    services.now = mediaNow;
    services.bus = &bus;
    services.reporter = &telemetry;
    services.log = [](const QString&, const QString&, const QString&) {};
    const auto renderer = SpatialPreviewEnhancementRenderer::make(configuration, true, services);
    if (!renderer) {
        error = QStringLiteral("the renderer could not be made");
        return std::nullopt;
    }
    renderer->setDrawableSize({drawableWidth, drawableHeight});

    const auto start = std::chrono::steady_clock::now();
    const auto period = std::chrono::nanoseconds(1'000'000'000 / kRate);
    for (int i = 0; i < kFedFrames; ++i) {
        std::this_thread::sleep_until(start + period * i);
        const auto sample = makeReadySampleBuffer(footage.frames[std::size_t(i) % footage.frames.size()],
                                                  platform::MediaTime::fromSeconds(mediaNow(), 1'000'000'000),
                                                  platform::MediaTime{1, kRate});
        renderer->enqueue(*sample);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Read before stopping: a stop resets the counters with the pipeline.
    const auto counters = renderer->counters();
    RendererRun run;
    run.received = counters.receivedFrames;
    run.shown = renderer->surface().presentedCount();
    run.level = int(renderer->degradationLevel());
    renderer->stop();
    if (const auto latest = telemetry.latest(); latest && latest->gpuMeanMilliseconds) {
        run.gpuMeanMs = *latest->gpuMeanMilliseconds;
    }
    {
        const std::lock_guard guard(publishedLock);
        run.published = published;
    }
    return run;
}

QString ffmpegChain(int sourceWidth, int drawableWidth, int drawableHeight) {
    const QString scale = drawableWidth == sourceWidth
                              ? QString()
                              : QStringLiteral("scale=%1:%2:flags=lanczos:param0=2,").arg(drawableWidth).arg(drawableHeight);
    return QStringLiteral("hqdn3d,deband,") + scale + QStringLiteral("cas=0.34,vibrance,format=bgra");
}

void BM_EnhancementRenderer(benchmark::State& state, int sourceWidth, int sourceHeight, int drawableWidth,
                            int drawableHeight, bool consumer) {
    const QString ffmpeg = bench::ffmpegPath();
    if (ffmpeg.isEmpty()) {
        state.SkipWithError("ffmpeg is not installed");
        return;
    }
    QString error;
    bench::EnhancementFootage* footage =
        bench::enhancementFootage(sourceWidth, sourceHeight, kRate, kFootageFrames, error);
    if (footage == nullptr) {
        state.SkipWithError(("making the frames failed: " + error).toStdString().c_str());
        return;
    }
    std::optional<RendererRun> ours;
    double ffmpegMs = 0;
    for (auto _ : state) {
        ours = runRenderer(*footage, drawableWidth, drawableHeight, consumer, error);
        if (!ours) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        state.PauseTiming();
        const auto reference = bench::runReferenceToolOverPlain(
            ffmpeg, bench::ffmpegFilterRun(*footage, ffmpegChain(sourceWidth, drawableWidth, drawableHeight), kFilterThreads),
            bench::ffmpegFilterRun(*footage, QStringLiteral("null"), kFilterThreads), footage->log, error);
        state.ResumeTiming();
        if (!reference) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        ffmpegMs = reference->wallSeconds * 1000.0 / kFootageFrames;
        state.SetIterationTime(ours->gpuMeanMs / 1000.0);
    }
    const double shownShare = ours->received > 0 ? double(ours->shown) / double(ours->received) : 0;
    const double ratio = ffmpegMs > 0 ? ours->gpuMeanMs / ffmpegMs : 0;
    state.counters["gpu_ms_per_frame"] = ours->gpuMeanMs;
    state.counters["ffmpeg_ms_per_frame"] = ffmpegMs;
    state.counters["ratio"] = ratio;
    state.counters["ladder_level"] = ours->level;
    state.counters["shown"] = double(ours->shown);
    state.counters["received"] = double(ours->received);
    state.counters["published"] = double(ours->published);
    std::printf("%dx%d -> %dx%d %s: gpu %.2f ms/frame | ffmpeg %s %.2f ms/frame | ratio %.2f | ladder %s | "
                "shown %llu of %llu (%.1f %%) | bus %llu\n",
                sourceWidth, sourceHeight, drawableWidth, drawableHeight, consumer ? "with consumer" : "no consumer",
                ours->gpuMeanMs, ffmpegChain(sourceWidth, drawableWidth, drawableHeight).toUtf8().constData(),
                ffmpegMs, ratio, levelName(ours->level), static_cast<unsigned long long>(ours->shown),
                static_cast<unsigned long long>(ours->received), shownShare * 100.0,
                static_cast<unsigned long long>(ours->published));
    if (sourceWidth == 1920 && drawableWidth == 1920 && consumer) {
        std::printf("goal (stays at full, >= 95 %% shown): %s\n",
                    ours->level == 0 && shownShare >= 0.95 ? "met" : "missed");
    }
}

#define RAVIK_RENDERER_BENCH(label, sw, sh, dw, dh, consumer)                                           \
    BENCHMARK_CAPTURE(BM_EnhancementRenderer, label, sw, sh, dw, dh, consumer)                          \
        ->Iterations(1)                                                                                 \
        ->UseManualTime()                                                                               \
        ->Unit(benchmark::kMillisecond)

RAVIK_RENDERER_BENCH(1080p60_to_1080p_consumer, 1920, 1080, 1920, 1080, true);
RAVIK_RENDERER_BENCH(1080p60_to_1080p, 1920, 1080, 1920, 1080, false);
RAVIK_RENDERER_BENCH(1080p60_to_2160p_consumer, 1920, 1080, 3840, 2160, true);
RAVIK_RENDERER_BENCH(1080p60_to_2160p, 1920, 1080, 3840, 2160, false);
RAVIK_RENDERER_BENCH(720p60_to_1080p_consumer, 1280, 720, 1920, 1080, true);
RAVIK_RENDERER_BENCH(720p60_to_1080p, 1280, 720, 1920, 1080, false);
RAVIK_RENDERER_BENCH(720p60_to_2160p_consumer, 1280, 720, 3840, 2160, true);
RAVIK_RENDERER_BENCH(720p60_to_2160p, 1280, 720, 3840, 2160, false);

}  // namespace
