// The recording path under real load: a synthetic capture card (colour bars
// and a tone, delivered in real time at its frame rate) feeds a capture
// session whose video and audio data outputs hand samples, each on its own
// serial queue, to the recording writer (FourKRecordingWriter), as the
// engine wires them. The main thread starts and stops the writer as the
// engine does (the file and encoders open and finish on the writer's finish
// queue) and runs an event loop with the engine's one-second recording
// timer (which reads the writer's figures) and a 5 ms probe timer that
// counts main-thread stalls. The engine itself (PreviewSessionStore) is not
// driven: its headless set-up needs test fakes; this is its capture-to-writer
// path with the same objects.
//
// Then ffmpeg encodes the same frames (the device's pattern, made by the
// same device class, streamed through a named pipe) and the same tone with
// the same encoder settings, and the costs are compared.
//
// Configurations: 1080p60 and 2160p30, H.264 and HEVC, medium bit rate,
// RAVIK_BENCH_SECONDS each (30 by default). Goals, reported, not asserted:
// no dropped frame at 1080p60 H.264 on 8 cores, encoder processor time at
// most 1.1x ffmpeg's, no main-thread stall over 16 ms.
//
// Counters: frames delivered (to the writer while it recorded), written
// (accepted by the writer), dropped (refused for lack of queue room plus
// frames missing from the delivered timeline: late frames the capture
// output discarded and frames the device could not deliver for want of a
// free buffer), the writer's processor time (the recording run's process
// time minus what capture alone costs over the same wall time), ffmpeg's,
// their ratio, ffmpeg's own frame rate (below the card's, the machine
// cannot encode in real time at the moment either), the main-thread
// stalls with the longest call the recording made there (a stall much
// longer than that call is the machine's scheduling) and the stalls while
// capture alone ran.
#include "RecordingBenchSupport.h"

#include "capture/recording/FourKRecordingWriter.h"
#include "platform/ChildProcessUsage.h"
#include "platform/Scheduler.h"
#include "platform/SerialQueue.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

using namespace framewell;
using platform::MediaTime;
using platform::SampleBuffer;
using namespace framewell::bench;

namespace {

using Clock = std::chrono::steady_clock;

struct Configuration {
    int width;
    int height;
    int frameRate;
    RecordingCodec codec;
};

// How long capture alone is measured for the processor-time baseline.
constexpr int kBaselineSeconds = 5;
constexpr auto kProbeInterval = std::chrono::milliseconds(5);
constexpr double kStallSeconds = 0.016;

// What the delegates saw; each field is written by one queue only.
struct DeliveryTally {
    std::atomic<std::int64_t> videoDelivered{0};  // handed to a running writer
    std::atomic<std::int64_t> videoMissing{0};    // gaps in the delivered timeline
    std::atomic<std::int64_t> audioDelivered{0};
    MediaTime lastVideo = MediaTime::invalid();  // video queue only
};

// The video delegate: hands the frame to the writer and counts the frames
// missing between the ones it handed over.
CaptureRig::Handler videoHandler(FourKRecordingWriter& writer, DeliveryTally& tally, const Configuration& c) {
    const double frameSeconds = 1.0 / c.frameRate;
    return [&writer, &tally, frameSeconds](const SampleBuffer& sample) {
        if (writer.append(sample, true, std::nullopt) != FourKRecordingWriter::AppendResult::handled) {
            tally.lastVideo = MediaTime::invalid();
            return;
        }
        tally.videoDelivered.fetch_add(1, std::memory_order_relaxed);
        if (tally.lastVideo.isValid() && sample.presentationTime.isValid()) {
            const double steps = (sample.presentationTime - tally.lastVideo).seconds() / frameSeconds;
            tally.videoMissing.fetch_add(std::max<std::int64_t>(0, std::llround(steps) - 1), std::memory_order_relaxed);
        }
        tally.lastVideo = sample.presentationTime;
    };
}

// Lateness of a repeating main-thread timer beyond its interval.
class StallProbe {
public:
    StallProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(kProbeInterval);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            const double late = std::chrono::duration<double>(now - last_ - kProbeInterval).count();
            last_ = now;
            worst_ = std::max(worst_, late);
            stalls_ += late > kStallSeconds ? 1 : 0;
        });
        last_ = Clock::now();
        timer_.start();
    }
    int stalls() const { return stalls_; }
    double worstMilliseconds() const { return 1000 * worst_; }

private:
    QTimer timer_;
    Clock::time_point last_;
    int stalls_ = 0;
    double worst_ = 0;
};

struct RecordingRun {
    FourKRecordingFinish finish;
    std::int64_t delivered = 0;
    std::int64_t missing = 0;        // gaps in the delivered timeline
    std::int64_t lateDiscarded = 0;  // of those, what the capture output discarded
    std::int64_t audioDelivered = 0;
    Cost cost;      // from the start request to the finished file
    Cost baseline;  // capture alone
    int stalls = 0;
    double worstStallMs = 0;
    double longestMainCallMs = 0;  // start, the recording timer, finish
    int idleStalls = 0;            // while capture alone ran
    double idleWorstStallMs = 0;
    std::int64_t fileBytes = 0;
};

FourKRecordingPlan recordingPlan(const Configuration& c) {
    FourKRecordingPlanInputs inputs;
    inputs.sourceSize = QSize(c.width, c.height);
    inputs.codec = c.codec;
    inputs.bitrate = RecordingBitrate::medium;
    inputs.container = ContainerFormat::mov;
    inputs.measuredFPS = c.frameRate;
    inputs.hardwareEncoder = false;  // the software encoder, as ffmpeg's
    return FourKRecordingPlan::make(inputs);
}

std::optional<RecordingRun> recordThroughCapture(const Configuration& c, const FourKRecordingPlan& plan, int seconds,
                                                 const QString& path, QString& error) {
    ensureMainThreadApplication();
    auto finishQueue = std::make_shared<platform::SerialQueue>(QStringLiteral("ravik.capture.recording-finish"));
    const auto origin = Clock::now();
    FourKRecordingWriter::Services services;
    services.now = [origin] { return std::chrono::duration<double>(Clock::now() - origin).count(); };
    services.finishQueue = finishQueue;
    FourKRecordingWriter writer(services);
    DeliveryTally tally;
    RecordingRun run;

    CaptureRig rig(makeSyntheticCard(c.width, c.height, c.frameRate, platform::SyntheticDeliveryMode::realTime),
                   videoHandler(writer, tally, c), [&writer, &tally](const SampleBuffer& sample) {
                       if (writer.append(sample, false, std::nullopt) == FourKRecordingWriter::AppendResult::handled) {
                           tally.audioDelivered.fetch_add(1, std::memory_order_relaxed);
                       }
                   });
    if (!rig.isRunning()) {
        error = QStringLiteral("the capture session did not start");
        return std::nullopt;
    }
    {
        // Capture alone: what the recording's cost is measured above, and
        // the main thread's lateness when nothing records (the machine's).
        const CostMeter meter;
        const StallProbe idle;
        QEventLoop loop;
        QTimer::singleShot(std::chrono::seconds(kBaselineSeconds), &loop, &QEventLoop::quit);
        loop.exec();
        run.baseline = meter.elapsed();
        run.idleStalls = idle.stalls();
        run.idleWorstStallMs = idle.worstMilliseconds();
    }

    QEventLoop loop;
    platform::Scheduler& main = platform::Scheduler::main();
    const StallProbe probe;
    // Started from the main thread as the engine starts it: the file and
    // its encoders open on the finish queue.
    const std::uint64_t lateBefore = rig.lateVideoFramesDiscarded();
    const CostMeter meter;
    const auto openFailed = [&](FourKRecordingFinish finish) {
        main.post([&, finish] {
            error = QStringLiteral("the writer did not open: ") +
                    (finish.error ? finish.error->description : QStringLiteral("unknown"));
            loop.quit();
        });
    };
    // How long the recording's own calls keep the main thread: a stall
    // longer than the longest of them is the machine's scheduling, not a
    // wait in the recording path.
    const auto onMain = [&run](const auto& call) {
        const auto begin = Clock::now();
        call();
        run.longestMainCallMs =
            std::max(run.longestMainCallMs, std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
    };
    std::expected<void, RecordingWriterError> started;
    onMain([&] { started = writer.start(path, plan, openFailed); });
    if (!started) {
        error = QStringLiteral("the writer did not start: ") + started.error().description;
        return std::nullopt;
    }
    // The engine's one-second recording timer reads the writer's lock-free
    // figures.
    const platform::WorkItem recordingTimer = main.repeat(std::chrono::seconds(1), [&] {
        onMain([&] {
            benchmark::DoNotOptimize(writer.bytesWritten());
            benchmark::DoNotOptimize(writer.isReadyForMoreMediaData(true));
        });
    });
    const platform::WorkItem stop = main.postAfter(std::chrono::seconds(seconds), [&] {
        onMain([&] {
            writer.finish([&](FourKRecordingFinish finish) {
                run.cost = meter.elapsed();
                main.post([&, finish] {
                    run.finish = finish;
                    loop.quit();
                });
            });
        });
    });
    loop.exec();
    recordingTimer.cancel();
    stop.cancel();
    finishQueue->sync([] {});
    if (!error.isEmpty()) return std::nullopt;

    run.delivered = tally.videoDelivered.load();
    run.missing = tally.videoMissing.load();
    run.lateDiscarded = std::int64_t(rig.lateVideoFramesDiscarded() - lateBefore);
    run.audioDelivered = tally.audioDelivered.load();
    run.stalls = probe.stalls();
    run.worstStallMs = probe.worstMilliseconds();
    run.fileBytes = QFileInfo(path).size();
    if (!run.finish.completed) {
        error = QStringLiteral("the writer failed: ") +
                (run.finish.error ? run.finish.error->description : QStringLiteral("unknown"));
        return std::nullopt;
    }
    return run;
}

// The card's tone for `frames` video frames' time, as raw float32 PCM.
bool writeTone(const Configuration& c, int frames, const QString& path) {
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return false;
    auto card = makeSyntheticCard(c.width, c.height, c.frameRate, platform::SyntheticDeliveryMode::manual);
    bool written = true;
    auto stream = card->openStream({[&](const SampleBuffer& sample) {
                                        if (sample.isAudio()) {
                                            written = written && out.write(sample.audioData) == sample.audioData.size();
                                        }
                                    },
                                    {}});
    if (!stream) return false;
    constexpr int kBuffersPerSecond = 100;  // 10 ms buffers
    card->emitAudioBuffers(int(std::lround(double(frames) * kBuffersPerSecond / c.frameRate)));
    (*stream)->stop();
    return written;
}

// ffmpeg encoding `frames` of the card's pattern, streamed through a named
// pipe from the same device class in manual delivery.
std::optional<platform::ChildProcessUsage> encodeWithFfmpeg(const Configuration& c, const FourKRecordingPlan& plan,
                                                            int frames, const QTemporaryDir& dir, QString& error) {
    const QString ffmpeg = ffmpegPath();
    const QString mkfifo = QStandardPaths::findExecutable(QStringLiteral("mkfifo"));
    const QString pipe = dir.filePath(QStringLiteral("frames.nv12"));
    const QString tone = dir.filePath(QStringLiteral("tone.f32"));
    const QString log = dir.filePath(QStringLiteral("ffmpeg.log"));
    QFile::remove(pipe);
    const auto made = mkfifo.isEmpty() ? std::nullopt : platform::ChildProcessUsage::run(mkfifo, {pipe});
    if (!made || made->exitCode != 0 || !writeTone(c, frames, tone)) {
        error = QStringLiteral("cannot make the raw inputs");
        return std::nullopt;
    }

    // A reader that goes away makes writes fail instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::atomic<bool> opened{false};
    std::thread feeder([&] {
        QFile out(pipe);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return;
        opened = true;
        auto card = makeSyntheticCard(c.width, c.height, c.frameRate, platform::SyntheticDeliveryMode::manual);
        bool ok = true;
        auto stream = card->openStream({[&](const SampleBuffer& sample) {
                                            if (ok && sample.isVideo() && sample.pixelBuffer) {
                                                ok = writeNv12Frame(out, *sample.pixelBuffer);
                                            }
                                        },
                                        {}});
        if (!stream) return;
        for (int f = 0; f < frames && ok; ++f) card->emitVideoFrames(1);
        (*stream)->stop();
    });

    ReferenceEncoding encoding;
    encoding.width = plan.outputSize.width();
    encoding.height = plan.outputSize.height();
    encoding.frameRate = plan.recordedFPS;
    encoding.codec = c.codec == RecordingCodec::hevc ? ReferenceCodec::hevc : ReferenceCodec::h264;
    encoding.videoBitRate = plan.averageBitRate;
    encoding.keyFrameInterval = plan.maxKeyFrameInterval;
    encoding.audioBitRate = plan.audioBitRate;
    auto encoded = platform::ChildProcessUsage::run(
        ffmpeg, ffmpegArguments(encoding, pipe, tone, dir.filePath(QStringLiteral("ffmpeg.mov"))), log);
    if (!opened) {
        // ffmpeg never opened the pipe: let the feeder's open return.
        QFile unblock(pipe);
        if (unblock.open(QIODevice::ReadOnly)) unblock.close();
    }
    feeder.join();
    if (!encoded || encoded->exitCode != 0) {
        error = QStringLiteral("ffmpeg failed: ") + fileTail(log);
        return std::nullopt;
    }
    return encoded;
}

const char* codecName(RecordingCodec codec) { return codec == RecordingCodec::hevc ? "hevc" : "h264"; }

void BM_RecordingPipeline(benchmark::State& state, Configuration c) {
    if (ffmpegPath().isEmpty()) {
        state.SkipWithError("ffmpeg is not installed");
        return;
    }
    const int seconds = benchSeconds(30);
    const FourKRecordingPlan plan = recordingPlan(c);
    QTemporaryDir dir;
    for (auto _ : state) {
        QString error;
        const auto run = recordThroughCapture(c, plan, seconds, dir.filePath(QStringLiteral("writer.mov")), error);
        if (!run) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        state.SetIterationTime(run->cost.wallSeconds);
        QFile::remove(dir.filePath(QStringLiteral("writer.mov")));
        const auto reference = encodeWithFfmpeg(c, plan, run->finish.videoAccepted, dir, error);
        if (!reference) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }

        const double captureRate = run->baseline.cpuSeconds / run->baseline.wallSeconds;
        const double writerCpu = run->cost.cpuSeconds - captureRate * run->cost.wallSeconds;
        const std::int64_t dropped = run->finish.videoBackpressureDrops + run->missing;
        state.counters["delivered"] = double(run->delivered);
        state.counters["written"] = run->finish.videoAccepted;
        state.counters["dropped"] = double(dropped);
        state.counters["dropped_backpressure"] = run->finish.videoBackpressureDrops;
        state.counters["dropped_before_writer"] = double(run->missing);
        state.counters["late_discards"] = double(run->lateDiscarded);
        state.counters["audio_dropped"] = run->finish.audioBackpressureDrops;
        state.counters["writer_cpu_s"] = writerCpu;
        state.counters["capture_cpu_s"] = captureRate * run->cost.wallSeconds;
        state.counters["ffmpeg_cpu_s"] = reference->cpuSeconds();
        state.counters["cpu_ratio"] = writerCpu / reference->cpuSeconds();
        state.counters["main_stalls_16ms"] = run->stalls;
        state.counters["main_worst_ms"] = run->worstStallMs;
        state.counters["idle_main_stalls_16ms"] = run->idleStalls;
        // Frames the writer left out uncounted: those before its file was open.
        const std::int64_t leftOut = run->delivered - run->finish.videoAccepted - run->finish.videoBackpressureDrops;
        // Whether ffmpeg alone keeps up with the frame rate on this machine now.
        const double ffmpegFrameRate = run->finish.videoAccepted / reference->wallSeconds;
        state.counters["main_longest_call_ms"] = run->longestMainCallMs;
        state.counters["ffmpeg_fps"] = ffmpegFrameRate;
        std::printf(
            "pipeline %dx%d@%d %s %ds: frames delivered %lld, written %lld, dropped %lld (back-pressure %d; missing"
            " from the delivered timeline %lld, of which %lld late discards), left out before the file opened %lld"
            " | audio buffers delivered %lld, accepted %d, dropped %d | writer cpu %.2f s (process %.2f s - capture"
            " %.2f s) | ffmpeg cpu %.2f s, wall %.2f s (%.1f frames/s) | cpu ratio %.3f (goal <= 1.1) |"
            " main-thread stalls over 16 ms: %d (worst lateness %.1f ms; longest call of the recording on the main"
            " thread %.2f ms; capture alone: %d stalls, worst %.1f ms) | files: writer %lld bytes, ffmpeg %lld"
            " bytes\n",
            c.width, c.height, c.frameRate, codecName(c.codec), seconds, static_cast<long long>(run->delivered),
            static_cast<long long>(run->finish.videoAccepted), static_cast<long long>(dropped),
            run->finish.videoBackpressureDrops, static_cast<long long>(run->missing),
            static_cast<long long>(run->lateDiscarded), static_cast<long long>(leftOut),
            static_cast<long long>(run->audioDelivered), run->finish.audioAccepted, run->finish.audioBackpressureDrops,
            writerCpu, run->cost.cpuSeconds, captureRate * run->cost.wallSeconds, reference->cpuSeconds(),
            reference->wallSeconds, ffmpegFrameRate, writerCpu / reference->cpuSeconds(), run->stalls,
            run->worstStallMs, run->longestMainCallMs, run->idleStalls, run->idleWorstStallMs,
            static_cast<long long>(run->fileBytes),
            static_cast<long long>(QFileInfo(dir.filePath(QStringLiteral("ffmpeg.mov"))).size()));
        std::fflush(stdout);
    }
}

const bool registered = [] {
    const struct {
        const char* name;
        Configuration configuration;
    } configurations[] = {
        {"BM_RecordingPipeline/1080p60_h264", {1920, 1080, 60, RecordingCodec::h264}},
        {"BM_RecordingPipeline/1080p60_hevc", {1920, 1080, 60, RecordingCodec::hevc}},
        {"BM_RecordingPipeline/2160p30_h264", {3840, 2160, 30, RecordingCodec::h264}},
        {"BM_RecordingPipeline/2160p30_hevc", {3840, 2160, 30, RecordingCodec::hevc}},
    };
    for (const auto& [name, configuration] : configurations) {
        benchmark::RegisterBenchmark(name, BM_RecordingPipeline, configuration)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    }
    return true;
}();

}  // namespace
