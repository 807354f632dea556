// The replay ring under real load: a synthetic 1080p30 capture card with
// embedded sound feeds the ring (ReplayRing with MovieReplayRingWriter
// segments, as the engine sets it up for a 1080p card: H.264 at the
// engine's 8 Mbit/s, segments in this run's folder inside the cache's "Replay" folder)
// through a capture session's data outputs, for RAVIK_BENCH_SECONDS (60 by
// default). Segments rotate as the engine rotates them (a new writer made
// on a worker queue and swapped in under the replay lock, the old one
// finished and removed there), here every half run so that one rotation
// falls inside it. The engine itself is not driven; its ring is.
//
// Measured: this process's resident memory (VmRSS) when the ring starts,
// at its end and its peak (sampled every 250 ms); the space used under
// $XDG_RUNTIME_DIR before, during (peak) and after the run, and in the
// ring's own folder. Goals, reported, not asserted: no runtime-folder space
// used, resident memory growing by less than 64 MiB over the run.
// scripts/bench-pipeline points XDG_RUNTIME_DIR and XDG_CACHE_HOME at
// fresh folders, so the figures are the ring's own.
#include "RecordingBenchSupport.h"

#include "capture/engine/ReplayRingWriter.h"
#include "capture/recording/MovieReplayRingWriter.h"
#include "capture/recording/ReplayRing.h"
#include "platform/AppFolders.h"
#include "platform/RunFolder.h"
#include "platform/SerialQueue.h"

#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>

using namespace framewell;
using namespace framewell::bench;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrameRate = 30;
constexpr int kRingBitRate = 8'000'000;  // the engine's ring at 1080p
constexpr double kMiB = 1024.0 * 1024.0;

// The ring's segments and how they rotate, as the engine runs them.
class RingRig {
public:
    explicit RingRig(QString folder)
        : folder_(std::move(folder)), ring_(lock_, sources()), utility_(QStringLiteral("ravik.capture.utility")) {}
    ~RingRig() {
        std::unique_ptr<ReplaySegmentWriter> last;
        {
            std::lock_guard guard(lock_);
            last = ring_.resetLocked();
        }
        dispose(std::move(last));
        utility_.sync([] {});
    }
    RingRig(const RingRig&) = delete;
    RingRig& operator=(const RingRig&) = delete;

    void append(const platform::SampleBuffer& sample, bool isVideo) {
        ring_.append(sample, isVideo, std::nullopt, std::nullopt);
    }

    // Makes a segment writer on the worker queue and swaps it in; the one
    // it replaces is finished and removed there. Waits for it.
    std::optional<QString> rotate() {
        std::optional<QString> failure;
        utility_.sync([&] {
            ReplayWriterStart request;
            request.generation = 1;
            request.workingFolder = folder_;
            request.segmentPath = folder_ + QStringLiteral("/segment-") +
                                  QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".mov");
            request.codec = ReplayCodec::h264;  // HEVC only for a verified 4K card
            request.width = kWidth;
            request.height = kHeight;
            request.bitRate = kRingBitRate;
            auto made = writers_.makeSegmentWriter(request);
            if (!made) {
                failure = made.error().description;
                return;
            }
            std::unique_ptr<ReplaySegmentWriter> previous;
            {
                std::lock_guard guard(lock_);
                finished_ = sum(finished_, ring_.countersLocked());
                previous = ring_.installLocked(std::move(*made), {});
            }
            dispose(std::move(previous));
        });
        return failure;
    }

    // The counts of every segment so far (the ring counts per segment).
    ReplayRing::Counters counters() {
        std::lock_guard guard(lock_);
        return sum(finished_, ring_.countersLocked());
    }

private:
    static ReplayRing::Sources sources() {
        ReplayRing::Sources sources;
        sources.latestProcessedFrame = [] { return std::optional<ProcessedFrame>(); };
        const auto origin = std::chrono::steady_clock::now();
        sources.now = [origin] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count();
        };
        sources.lookSelection = [] { return std::optional<LUTOutputSelection>(); };
        sources.audioSettings = [] { return AudioDSPSnapshot{}; };
        sources.firstFrameWritten = [] {};
        sources.logError = [](const QString& message) { std::fprintf(stderr, "%s\n", qPrintable(message)); };
        return sources;
    }

    static ReplayRing::Counters sum(const ReplayRing::Counters& a, const ReplayRing::Counters& b) {
        return {a.videoAccepted + b.videoAccepted, a.audioAccepted + b.audioAccepted, a.videoDropped + b.videoDropped,
                a.audioDropped + b.audioDropped};
    }

    void dispose(std::unique_ptr<ReplaySegmentWriter> writer) {
        if (!writer) return;
        std::shared_ptr<ReplaySegmentWriter> shared(std::move(writer));
        utility_.async([shared] {
            shared->finish();
            QFile::remove(shared->path());
        });
    }

    QString folder_;
    std::mutex lock_;  // the engine's replay lock
    ReplayRing ring_;
    ReplayRing::Counters finished_;  // under lock_
    MovieReplayRingWriter writers_;
    platform::SerialQueue utility_;
};

struct Sampled {
    std::int64_t peakResident = 0;
    std::int64_t peakRuntimeBytes = 0;
    std::int64_t peakRingBytes = 0;
};

void BM_ReplayRingOnDisk(benchmark::State& state) {
    ensureMainThreadApplication();
    const int seconds = benchSeconds(60);
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const auto runtimeBytes = [&runtime] { return runtime.isEmpty() ? std::int64_t(0) : folderBytes(runtime); };
    for (auto _ : state) {
        auto run = platform::RunFolder::create(platform::AppFolders::current().cache() + QStringLiteral("/Replay"));
        if (!run) {
            state.SkipWithError(("no replay folder: " + run.error().describe()).toStdString().c_str());
            return;
        }
        const QString folder = (*run)->path();
        const std::int64_t runtimeBefore = runtimeBytes();
        const std::int64_t residentBefore = residentBytes().value_or(0);
        Sampled sampled;
        std::int64_t residentWarm = 0;  // a second in: the encoder is open, frames flow
        std::int64_t residentEnd = 0;
        std::optional<QString> failure;
        ReplayRing::Counters counters;
        const CostMeter meter;
        {
            RingRig ring(folder);
            failure = ring.rotate();
            CaptureRig capture(
                makeSyntheticCard(kWidth, kHeight, kFrameRate, platform::SyntheticDeliveryMode::realTime),
                [&ring](const platform::SampleBuffer& sample) { ring.append(sample, true); },
                [&ring](const platform::SampleBuffer& sample) { ring.append(sample, false); });

            QEventLoop loop;
            QTimer sampler;
            QObject::connect(&sampler, &QTimer::timeout, [&] {
                sampled.peakResident = std::max(sampled.peakResident, residentBytes().value_or(0));
                sampled.peakRuntimeBytes = std::max(sampled.peakRuntimeBytes, runtimeBytes());
                sampled.peakRingBytes = std::max(sampled.peakRingBytes, folderBytes(folder));
            });
            sampler.start(250);
            QTimer::singleShot(std::chrono::seconds(1), &loop, [&] { residentWarm = residentBytes().value_or(0); });
            QTimer::singleShot(std::chrono::milliseconds(seconds * 500), &loop, [&] {
                if (!failure) failure = ring.rotate();
            });
            QTimer::singleShot(std::chrono::seconds(seconds), &loop, &QEventLoop::quit);
            if (!failure && capture.isRunning()) loop.exec();
            residentEnd = residentBytes().value_or(0);
            counters = ring.counters();
        }
        state.SetIterationTime(meter.elapsed().wallSeconds);
        (*run)->removeIfEmpty();
        if (failure) {
            state.SkipWithError(("the ring did not start: " + *failure).toStdString().c_str());
            return;
        }
        const std::int64_t runtimeAfter = runtimeBytes();
        const double growth = double(residentEnd - residentBefore) / kMiB;
        const double runningGrowth = double(residentEnd - residentWarm) / kMiB;
        const double peakGrowth = double(sampled.peakResident - residentBefore) / kMiB;
        state.counters["rss_growth_MiB"] = growth;
        state.counters["rss_running_growth_MiB"] = runningGrowth;
        state.counters["rss_peak_growth_MiB"] = peakGrowth;
        state.counters["runtime_dir_peak_bytes"] = double(sampled.peakRuntimeBytes - runtimeBefore);
        state.counters["runtime_dir_after_bytes"] = double(runtimeAfter - runtimeBefore);
        state.counters["ring_folder_peak_MB"] = double(sampled.peakRingBytes) / 1e6;
        state.counters["video_accepted"] = counters.videoAccepted;
        state.counters["video_dropped"] = counters.videoDropped;
        state.counters["audio_dropped"] = counters.audioDropped;
        std::printf(
            "replay ring %dx%d@%d %ds: resident %.1f MiB before the ring, %.1f MiB "
            "1 s in, %.1f MiB at"
            " the end (growth %.1f MiB from before the ring, %.1f MiB while "
            "running, peak growth %.1f MiB;"
            " goal < 64) | $XDG_RUNTIME_DIR%s: %lld bytes before, peak +%lld, "
            "after +%lld (goal 0) | ring"
            " folder peak %.1f MB | video accepted %d dropped %d, audio accepted "
            "%d dropped %d\n",
            kWidth, kHeight, kFrameRate, seconds, double(residentBefore) / kMiB, double(residentWarm) / kMiB,
            double(residentEnd) / kMiB, growth, runningGrowth, peakGrowth, runtime.isEmpty() ? " (unset)" : "",
            static_cast<long long>(runtimeBefore), static_cast<long long>(sampled.peakRuntimeBytes - runtimeBefore),
            static_cast<long long>(runtimeAfter - runtimeBefore), double(sampled.peakRingBytes) / 1e6,
            counters.videoAccepted, counters.videoDropped, counters.audioAccepted, counters.audioDropped);
        std::fflush(stdout);
    }
}
BENCHMARK(BM_ReplayRingOnDisk)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
