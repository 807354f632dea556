// How fast looks render on the CPU compute backend, against the ffmpeg
// command line on the same 1080p BGRA frames (a moving test pattern made
// by ffmpeg), and how fast canonical look data decodes.
//
//   look_1080p  LUTCoreImageEffect at strength 1 with a graded 33-point
//               cube (the same .cube file for both) vs lut3d=interp=trilinear
//   cas_1080p   the preview's sharpening at 0.5 vs cas=0.5
//   canonical_decode_64  LUTCanonical decoding 64³ data, ns per decode
//   hub_submit  LUTPreviewHub::submit of 1080p NV12 frames with the look
//               active, three preview renderers on their render threads
//               drawing to a slow display and a face tracker whose
//               detection is slow: ns per submit on the capture path
//
// Each comparison runs once, alternating (ours, ffmpeg, ffmpeg, ours) on 8
// threads on both sides. ffmpeg's cost is the run with the filter minus a
// `-vf null` run (reading the frames); ours is the look or filter on frames
// already in textures, one command buffer per frame, until the last
// completes. Goal: ratio (our time / ffmpeg's) at most 1.0 for both.
#include "RecordingBenchSupport.h"

#include "enhance/looks/LUTMetalPreviewRenderer.h"
#include "enhance/looks/LUTPreviewDrawableSurface.h"
#include "enhance/looks/LUTPreviewHub.h"

#include "imaging/enhancement/EnhancementImage.h"
#include "imaging/enhancement/EnhancementImageEncoder.h"
#include "imaging/looks/LUTCanonical.h"
#include "imaging/looks/LUTCoreImageEffect.h"
#include "imaging/looks/LUTCubeParser.h"
#include "imaging/looks/LUTLiveFaceTracker.h"
#include "imaging/looks/LUTPreviewFilters.h"
#include "platform/compute/CommandBuffer.h"
#include "platform/compute/CommandQueue.h"
#include "platform/compute/cpu/CpuComputeDevice.h"
#include "platform/NotificationCenter.h"
#include "platform/SerialQueue.h"
#include "platform/UserDefaults.h"
#include "platform/media/PixelBuffer.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using namespace framewell;
using namespace framewell::platform::compute;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 60;
constexpr int kThreads = 8;
constexpr int kLookSize = 33;
constexpr float kCasAmount = 0.5f;

enum class Filter { look, cas };

// A warm, contrasty grade with channel crosstalk, as a .cube file.
QByteArray gradedCube(int n) {
    QByteArray text = "TITLE \"bench grade\"\nLUT_3D_SIZE " + QByteArray::number(n) + '\n';
    const float last = float(n - 1);
    const auto curve = [](float v) { return v * v * (3.0f - 2.0f * v) * 1.06f - 0.02f; };
    for (int b = 0; b < n; ++b) {
        for (int g = 0; g < n; ++g) {
            for (int r = 0; r < n; ++r) {
                const float rf = float(r) / last;
                const float gf = float(g) / last;
                const float bf = float(b) / last;
                const float luma = 0.2126f * rf + 0.7152f * gf + 0.0722f * bf;
                const auto saturate = [&](float v) { return luma + (v - luma) * 1.25f; };
                const float out[3] = {curve(saturate(0.9f * rf + 0.1f * gf) * 1.04f),
                                      curve(saturate(gf) * 0.98f + 0.01f) + 0.02f * std::sin(5.0f * rf),
                                      curve(saturate(0.92f * bf + 0.08f * rf) * 0.9f)};
                text += QByteArray::number(out[0], 'f', 6) + ' ' + QByteArray::number(out[1], 'f', 6) + ' ' +
                        QByteArray::number(out[2], 'f', 6) + '\n';
            }
        }
    }
    return text;
}

// The frames as a raw BGRA file (ffmpeg) and in textures (ours), and the
// look as a .cube file (both) and decoded (ours).
struct Footage {
    QTemporaryDir dir;
    QString rawFile;
    QString cubeFile;
    QString log;
    std::shared_ptr<CpuComputeDevice> device;
    std::vector<EnhancementImage> frames;
    std::optional<LUTCanonical> look;
};

Footage* footage(QString& error) {
    static std::unique_ptr<Footage> made;
    if (made) {
        return made.get();
    }
    auto f = std::make_unique<Footage>();
    f->rawFile = f->dir.filePath(QStringLiteral("frames.bgra"));
    f->cubeFile = f->dir.filePath(QStringLiteral("look.cube"));
    f->log = f->dir.filePath(QStringLiteral("ffmpeg.log"));
    if (!bench::runReferenceTool(
            bench::ffmpegPath(),
            {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-f"),
             QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("testsrc2=size=%1x%2:rate=30").arg(kWidth).arg(kHeight), QStringLiteral("-frames:v"),
             QString::number(kFrames), QStringLiteral("-pix_fmt"), QStringLiteral("bgra"), QStringLiteral("-f"),
             QStringLiteral("rawvideo"), f->rawFile},
            f->log, error)) {
        return nullptr;
    }
    const QByteArray cube = gradedCube(kLookSize);
    QFile cubeOut(f->cubeFile);
    if (!cubeOut.open(QIODevice::WriteOnly) || cubeOut.write(cube) != cube.size()) {
        error = QStringLiteral("cannot write the look");
        return nullptr;
    }
    cubeOut.close();
    const auto parsed = LUTCubeParser::parse(cube);
    if (!parsed) {
        error = QStringLiteral("the look was refused: ") + parsed.error().category;
        return nullptr;
    }
    const auto look = LUTCanonical::decode(parsed->canonicalData);
    if (!look) {
        error = QStringLiteral("the look did not decode");
        return nullptr;
    }
    f->look = *look;

    f->device = CpuComputeDevice::make(CpuComputeDevice::Options{kThreads, nullptr});
    QFile file(f->rawFile);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read the frames");
        return nullptr;
    }
    const std::size_t rowBytes = std::size_t(kWidth) * 4;
    for (int i = 0; i < kFrames; ++i) {
        const QByteArray bytes = file.read(qint64(rowBytes) * kHeight);
        auto texture = f->device->makeTexture({kWidth, kHeight, TextureFormat::bgra8, textureShaderRead});
        if (bytes.size() != qsizetype(rowBytes) * kHeight || !texture ||
            !texture->upload(reinterpret_cast<const std::byte*>(bytes.constData()), rowBytes)) {
            error = QStringLiteral("the frames file is short");
            return nullptr;
        }
        f->frames.emplace_back(std::move(texture), EnhancementRect{0.0, 0.0, double(kWidth), double(kHeight)});
    }
    made = std::move(f);
    return made.get();
}

// Our side: each frame through the look or the sharpening, one command
// buffer per frame as the preview renders them.
class OurLooks {
public:
    explicit OurLooks(const Footage& f) : footage_(f), effect_(*f.look) {
        encoder_.device = f.device;
        encoder_.imageProgram = EnhancementImageEncoder::compileImageProgram(*f.device);
        queue_ = f.device->makeQueue(QueuePriority::interactive, "looks bench");
    }

    bool isValid() const { return encoder_.imageProgram != nullptr; }

    std::optional<bench::Cost> run(Filter filter, QString& error) {
        const bench::CostMeter meter;
        std::shared_ptr<CommandBuffer> last;
        for (const EnhancementImage& frame : footage_.frames) {
            encoder_.commandBuffer = queue_->makeCommandBuffer();
            const auto out = filter == Filter::look ? effect_.apply(encoder_, frame, {}, 1.0f)
                                                    : applyPreviewCAS(encoder_, frame, kCasAmount);
            if (!out) {
                error = QStringLiteral("encoding a frame failed");
                return std::nullopt;
            }
            (void)encoder_.commandBuffer->commit();
            last = std::move(encoder_.commandBuffer);
        }
        if (!last->waitCompleted(std::chrono::minutes(5)) || last->status() != CommandBufferStatus::completed) {
            error = QStringLiteral("the device did not finish");
            return std::nullopt;
        }
        return meter.elapsed();
    }

private:
    const Footage& footage_;
    LUTCoreImageEffect effect_;
    EnhancementImageEncoder encoder_;
    std::shared_ptr<CommandQueue> queue_;
};

QStringList ffmpegRun(const Footage& f, const QString& filter) {
    return {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-nostats"),
            QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("bgra"),
            QStringLiteral("-s"), QStringLiteral("%1x%2").arg(kWidth).arg(kHeight), QStringLiteral("-r"),
            QStringLiteral("30"), QStringLiteral("-i"), f.rawFile, QStringLiteral("-filter_threads"),
            QString::number(kThreads), QStringLiteral("-vf"), filter, QStringLiteral("-f"), QStringLiteral("null"),
            QStringLiteral("-")};
}

// The filter as the report names it.
const char* ffmpegLabel(Filter filter) { return filter == Filter::look ? "lut3d (trilinear)" : "cas=0.5"; }

QString ffmpegFilter(const Footage& f, Filter filter) {
    return filter == Filter::look ? QStringLiteral("lut3d=file=%1:interp=trilinear").arg(f.cubeFile)
                                  : QStringLiteral("cas=%1").arg(double(kCasAmount));
}

void BM_LooksAgainstFfmpeg(benchmark::State& state, Filter filter, const char* name) {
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
    OurLooks ours(*f);
    if (!ours.isValid()) {
        state.SkipWithError("the kernels did not build");
        return;
    }
    const QString reference = ffmpegFilter(*f, filter);
    double oursMs = 0.0;
    double ffmpegMs = 0.0;
    for (auto _ : state) {
        const auto ourCost = [&](QString& failure) { return ours.run(filter, failure); };
        const auto referenceCost = [&](QString& failure) {
            return bench::runReferenceToolOverPlain(ffmpeg, ffmpegRun(*f, reference),
                                                    ffmpegRun(*f, QStringLiteral("null")), f->log, failure);
        };
        const auto costs = bench::alternateRuns(state, ourCost, referenceCost, error);
        if (!costs) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        oursMs = costs->ours.wallSeconds * 1000.0 / kFrames;
        ffmpegMs = costs->reference.wallSeconds * 1000.0 / kFrames;
        state.SetIterationTime(costs->ours.wallSeconds);
    }
    const double ratio = ffmpegMs > 0 ? oursMs / ffmpegMs : 0.0;
    state.counters["ours_ms_per_frame"] = oursMs;
    state.counters["ffmpeg_ms_per_frame"] = ffmpegMs;
    state.counters["ratio"] = ratio;
    state.counters["threads"] = kThreads;
    std::printf("%s: ours %.2f ms/frame | ffmpeg %s %.2f ms/frame | ratio %.2f (goal <= 1.0 %s)\n", name, oursMs,
                ffmpegLabel(filter), ffmpegMs, ratio, ratio <= 1.0 ? "met" : "missed");
}

BENCHMARK_CAPTURE(BM_LooksAgainstFfmpeg, look_1080p, Filter::look, "look_1080p")
    ->Iterations(1)
    ->UseManualTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LooksAgainstFfmpeg, cas_1080p, Filter::cas, "cas_1080p")
    ->Iterations(1)
    ->UseManualTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// Decoding the largest canonical look: every byte checked, the table built.
void BM_LooksCanonicalDecode64(benchmark::State& state) {
    constexpr int n = 64;
    QByteArray bytes = LUTCanonical::encodedHeader(n, {0, 0, 0}, {1, 1, 1});
    const float last = float(n - 1);
    for (int b = 0; b < n; ++b) {
        for (int g = 0; g < n; ++g) {
            for (int r = 0; r < n; ++r) {
                LUTCanonical::appendEntry(bytes, {float(r) / last, 0.9f * float(g) / last, float(b) / last});
            }
        }
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto look = LUTCanonical::decode(bytes);
        benchmark::DoNotOptimize(look);
        if (!look) {
            state.SkipWithError("the canonical data was refused");
            return;
        }
    }
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    const double nsPerDecode = elapsed.count() / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["ns_per_decode"] = nsPerDecode;
}
BENCHMARK(BM_LooksCanonicalDecode64)->Name("BM_LooksCanonicalDecode64/canonical_decode_64")->Unit(benchmark::kMicrosecond);

// A display that takes its time: every present holds the render thread.
class SlowDisplay final : public LUTPreviewDrawableSurface {
public:
    QSize drawableSize(QSize source) override { return source; }
    std::shared_ptr<platform::PixelBuffer> nextDrawable(QSize size) override {
        if (!drawable_ || drawable_->width() != size.width() || drawable_->height() != size.height()) {
            drawable_ = platform::PixelBuffer::make(platform::PixelFormat::bgra, size.width(), size.height());
        }
        return drawable_;
    }
    void present(const std::shared_ptr<platform::PixelBuffer>&) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::shared_ptr<platform::SampleBufferDisplayLayer> displayLayer() const override { return nullptr; }

private:
    std::shared_ptr<platform::PixelBuffer> drawable_;  // the render thread's alone
};

// A preview surface as the preview view is one: frames go to its renderer.
class RendererTarget final : public LUTPreviewTarget {
public:
    explicit RendererTarget(std::shared_ptr<LUTMetalPreviewRenderer> renderer) : renderer_(std::move(renderer)) {}
    void apply(const std::optional<LUTPreviewConfiguration>& configuration, std::uint64_t) override {
        if (configuration) {
            renderer_->update(*configuration);
        }
    }
    void enqueuePreviewSample(const platform::SampleBuffer& sample) override { renderer_->enqueue(sample); }

private:
    std::shared_ptr<LUTMetalPreviewRenderer> renderer_;
};

// A face tracker whose detection takes 80 ms, on a queue of its own. It
// lives until the process ends, as the preview's does: a render thread
// still finishing a frame may ask it for faces after the benchmark.
LUTLiveFaceTracker& slowTracker() {
    static auto* queue = new platform::SerialQueue(QStringLiteral("bench.face"));
    static auto* tracker = new LUTLiveFaceTracker(
        [](LUTLiveFaceTracker::Job job) { queue->async(std::move(job)); },
        [start = std::chrono::steady_clock::now()] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        },
        [](const platform::PixelBuffer&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(80));
            return std::vector<LUTFaceRegion>{{QRectF(0.3, 0.3, 0.3, 0.4), QRectF(0.36, 0.55, 0.06, 0.04),
                                               QRectF(0.5, 0.55, 0.06, 0.04), QRectF(0.4, 0.38, 0.1, 0.04)}};
        });
    return *tracker;
}

// The capture path's cost while everything behind it is slower than the
// frames come: submit must hand each frame on without waiting.
void BM_LooksHubSubmit(benchmark::State& state) {
    QString error;
    Footage* f = footage(error);
    if (f == nullptr) {
        state.SkipWithError(("making the look failed: " + error).toStdString().c_str());
        return;
    }
    // No colour-style notice to anyone.
    qputenv(LUTPreviewHub::killSwitchVariable, "0");
    {
        LUTLiveFaceTracker& tracker = slowTracker();
        tracker.setEnabled(true);
        platform::UserDefaults defaults;
        platform::NotificationCenter notifications;
        LUTPreviewHub hub({.defaults = defaults, .notifications = notifications, .faceTracker = &tracker,
                           .kernelAvailable = {}});
        hub.setLUT(*f->look, 1.0F);
        std::vector<std::shared_ptr<LUTMetalPreviewRenderer>> renderers;
        std::vector<std::shared_ptr<RendererTarget>> targets;
        for (int i = 0; i < 3; ++i) {
            LUTMetalPreviewRenderer::Services services;
            services.device = f->device;
            services.surface = std::make_shared<SlowDisplay>();
            services.faceTracker = std::shared_ptr<LUTLiveFaceTracker>(std::shared_ptr<void>(), &tracker);  // immortal
            services.postToMain = [](std::function<void()>) {};
            renderers.push_back(LUTMetalPreviewRenderer::make(*hub.activeConfiguration(), std::move(services)));
            if (!renderers.back()) {
                state.SkipWithError("the preview renderer did not start");
                return;
            }
            targets.push_back(std::make_shared<RendererTarget>(renderers.back()));
            hub.registerTarget(targets.back());
        }
        std::array<platform::SampleBuffer, 4> samples;
        for (platform::SampleBuffer& sample : samples) {
            sample.pixelBuffer = platform::PixelBuffer::make(platform::PixelFormat::nv12, kWidth, kHeight);
        }
        std::size_t frame = 0;
        const auto begin = std::chrono::steady_clock::now();
        for (auto _ : state) {
            hub.submit(samples[frame++ % samples.size()]);
        }
        const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - begin;
        state.counters["ns_per_submit"] =
            elapsed.count() / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
        state.counters["targets"] = double(targets.size());
        // What happened behind submit, to show the slow paths were busy.
        std::uint64_t presented = 0;
        std::uint64_t paced = 0;
        for (const auto& renderer : renderers) {
            const LUTMetalPreviewRenderer::Counters counters = renderer->counters();
            presented += counters.presented;
            paced += counters.paced;
        }
        state.counters["presented"] = double(presented);
        state.counters["paced"] = double(paced);
        for (auto& target : targets) {
            hub.unregisterTarget(target.get());
        }
        tracker.setEnabled(false);
        targets.clear();
        renderers.clear();
        // The render threads end by themselves once their renderer is gone:
        // give the frame each may be drawing time to finish.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    qunsetenv(LUTPreviewHub::killSwitchVariable);
}
BENCHMARK(BM_LooksHubSubmit)->Name("BM_LooksHubSubmit/hub_submit")->Unit(benchmark::kNanosecond)->MinTime(2.0);

}  // namespace
