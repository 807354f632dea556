// What the capture callback pays per sample to keep the diagnostic counts:
// CaptureDiagnosticRecorder::observeVideoSample / observeAudioSample (try-lock,
// identity check, a few stores) against the floor of the same stores under a
// plain mutex. Also the cost when a snapshot holds the lock and the sample is
// dropped instead of waiting.
#include "app/FileLogger.h"
#include "app/diagnostics/CaptureDiagnosticRecorder.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

using namespace framewell;

namespace {

constexpr std::uint32_t k420v = 875704438;

struct RecorderFixture {
    QTemporaryDir dir;
    FileLogger logger{dir.filePath(QStringLiteral("bench.log"))};
    CaptureDiagnosticRecorder recorder{logger};
    const int videoOutput = 0;
    const int audioOutput = 0;

    RecorderFixture() {
        recorder.reset(QStringLiteral("1920x1080"));
        recorder.bindVideoSource(&videoOutput);
        recorder.bindAudioSource(&audioOutput);
    }
};

void BM_ObserveVideoSample(benchmark::State& state) {
    RecorderFixture f;
    double t = 0;
    for (auto _ : state) {
        f.recorder.observeVideoSample(&f.videoOutput, t, 1920, 1080, k420v);
        t += 1.0 / 60;
    }
    benchmark::DoNotOptimize(f.recorder.snapshotJSON(QStringLiteral("macos"), QStringLiteral("running"),
                                                     std::nullopt, QStringLiteral("unknown"), t));
}
BENCHMARK(BM_ObserveVideoSample);

void BM_ObserveAudioSample(benchmark::State& state) {
    RecorderFixture f;
    const std::optional<CaptureDiagnosticRecorder::AudioFormat> format{{48000, 2}};
    double t = 0;
    for (auto _ : state) {
        f.recorder.observeAudioSample(&f.audioOutput, t, format);
        t += 1024.0 / 48000;
    }
}
BENCHMARK(BM_ObserveAudioSample);

// A sample from an output that is not the bound one (a stale graph's output).
void BM_ObserveVideoSampleOtherOutput(benchmark::State& state) {
    RecorderFixture f;
    const int other = 0;
    double t = 0;
    for (auto _ : state) {
        f.recorder.observeVideoSample(&other, t, 1920, 1080, k420v);
        t += 1.0 / 60;
    }
}
BENCHMARK(BM_ObserveVideoSampleOtherOutput);

// The per-sample call while another thread keeps taking snapshots: the call
// must stay short (it gives up on a busy lock rather than wait).
void BM_ObserveVideoSampleDuringSnapshots(benchmark::State& state) {
    RecorderFixture f;
    std::atomic<bool> stop{false};
    std::thread snapshotter([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            benchmark::DoNotOptimize(f.recorder.snapshotJSON(QStringLiteral("macos"), QStringLiteral("running"),
                                                             std::nullopt, QStringLiteral("unknown"), 0));
        }
    });
    double t = 0;
    for (auto _ : state) {
        f.recorder.observeVideoSample(&f.videoOutput, t, 1920, 1080, k420v);
        t += 1.0 / 60;
    }
    stop = true;
    snapshotter.join();
}
BENCHMARK(BM_ObserveVideoSampleDuringSnapshots)->UseRealTime();

// Reference: the same stores under an uncontended std::mutex, nothing else.
void BM_MutexGuardedStoresReference(benchmark::State& state) {
    std::mutex mutex;
    std::int64_t count = 0;
    std::optional<double> last;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t subtype = 0;
    double t = 0;
    for (auto _ : state) {
        {
            const std::lock_guard lock(mutex);
            ++count;
            last = t;
            width = 1920;
            height = 1080;
            subtype = k420v;
        }
        benchmark::DoNotOptimize(count);
        benchmark::DoNotOptimize(last);
        t += 1.0 / 60;
    }
    benchmark::DoNotOptimize(width + height + static_cast<std::int32_t>(subtype));
}
BENCHMARK(BM_MutexGuardedStoresReference);

}  // namespace
