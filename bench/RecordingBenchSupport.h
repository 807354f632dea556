#pragma once

// What the recording benchmarks share: the ffmpeg command line that encodes
// raw frames the way platform::MovieWriter does, raw NV12 output, the
// benchmark's length from the environment, a Qt application for the
// benchmarks that run a main thread, a synthetic card delivering through a
// capture session, and readings of this process's costs, memory and folders.
// The side-by-side runs against an outside tool serve the other benchmarks
// that compare with ffmpeg too.

#include "platform/capture/SyntheticCaptureDevice.h"
#include "platform/codec/MovieWriter.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/SampleBuffer.h"

#include <QIODevice>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace benchmark {
class State;
}  // namespace benchmark

namespace framewell::platform {
class CaptureOutput;
class CaptureSession;
class SerialQueue;
}  // namespace framewell::platform

namespace framewell::bench {

enum class ReferenceCodec { h264, hevc };

// One recording's encoder settings, as MovieWriter is given them for a
// real-time recording: H.264 (libx264 veryfast) or HEVC (libx265
// ultrafast), both tuned for zero latency without B-frames, AAC audio, a
// QuickTime movie in fragments.
struct ReferenceEncoding {
    int width = 0;
    int height = 0;
    int frameRate = 0;
    ReferenceCodec codec = ReferenceCodec::h264;
    std::int64_t videoBitRate = 0;
    int keyFrameInterval = 0;
    int sampleRate = 48'000;
    int channels = 2;
    std::int64_t audioBitRate = 192'000;
    std::int64_t fragmentMicroseconds = 2'000'000;
};

// The reference encoding of a movie writer's H.264 or HEVC settings.
ReferenceEncoding referenceFor(const platform::MovieWriter::Settings& settings);

// The ffmpeg arguments that encode raw NV12 frames at `videoIn` (a file or
// a named pipe) and interleaved float32 PCM at `audioIn` into `out`, option
// for option with what MovieWriter sets: the encoder's preset and tuning,
// the average bit rate, the key-frame interval, no B-frames, the encoder's
// own thread count, 4:2:0 BT.709 video range, a 1/90000 time base with
// every frame passed on at its own time; the native AAC encoder; the mov
// muxer with an empty header and fragments.
QStringList ffmpegArguments(const ReferenceEncoding& encoding, const QString& videoIn, const QString& audioIn,
                            const QString& out);

// ffmpeg's absolute path, or empty when it is not installed.
QString ffmpegPath();

// The last `bytes` of a text file (an ffmpeg log), for an error message.
QString fileTail(const QString& path, int bytes = 600);

// Writes an NV12 frame as raw video: each plane's rows without padding.
bool writeNv12Frame(QIODevice& out, const platform::PixelBuffer& frame);

// Seconds each real-time benchmark runs: RAVIK_BENCH_SECONDS when it holds
// a positive number, else `fallback`.
int benchSeconds(int fallback);

// A Qt application on the calling thread (made once), with the platform's
// main scheduler on its event loop: for benchmarks whose code posts to the
// main thread.
void ensureMainThreadApplication();

// Processor time (this process, all threads) and wall time between two
// moments.
struct Cost {
    double cpuSeconds = 0;
    double wallSeconds = 0;
};

class CostMeter {
public:
    CostMeter();
    Cost elapsed() const;

private:
    double cpuStart_;
    std::chrono::steady_clock::time_point wallStart_;
};

// A side-by-side comparison's costs per run: ours and the outside tool's.
struct SideBySide {
    Cost ours;
    Cost reference;
};

// Runs an outside tool (ffmpeg) with its output into `logPath`: the cost
// the kernel accounted to it, or none with `error` set (the log's tail) when
// it did not start or did not exit with 0.
std::optional<Cost> runReferenceTool(const QString& program, const QStringList& arguments, const QString& logPath,
                                     QString& error);

// What a filter adds to a run of the tool: the cost of the run with
// `filterArguments` minus that of the run with `plainArguments` (the same
// run with a filter that does nothing, so that reading the input cancels
// out); none, with `error` set, when either run fails.
std::optional<Cost> runReferenceToolOverPlain(const QString& program, const QStringList& filterArguments,
                                              const QStringList& plainArguments, const QString& logPath,
                                              QString& error);

// One run of a side: its cost, or none with `error` set.
using MeasuredRun = std::function<std::optional<Cost>(QString& error)>;

// Runs ours, the reference, the reference, ours (a load that drifts during
// the run, the machine being shared, weighs on both sides alike) and gives
// each side's mean cost; none, with `error` set, once a run fails. The
// reference runs with `state`'s timing paused, so that the benchmark's CPU
// column stays ours.
std::optional<SideBySide> alternateRuns(benchmark::State& state, const MeasuredRun& ours,
                                        const MeasuredRun& reference, QString& error);

// This process's resident memory in bytes (VmRSS in /proc/self/status);
// none when it cannot be read.
std::optional<std::int64_t> residentBytes();

// A USB capture card with embedded sound offering one NV12 format at one
// rate: colour bars moving sideways and a 1 kHz tone, in real time or on
// demand.
std::shared_ptr<platform::SyntheticCaptureDevice> makeSyntheticCard(int width, int height, int frameRate,
                                                                    platform::SyntheticDeliveryMode mode);

// A running capture session on a card with the engine's two data outputs:
// video (late frames discarded) and audio, each handing its samples to its
// handler on a serial queue of its own. Stops on destruction.
class CaptureRig {
public:
    using Handler = std::function<void(const platform::SampleBuffer&)>;

    CaptureRig(std::shared_ptr<platform::SyntheticCaptureDevice> card, Handler video, Handler audio);
    ~CaptureRig();
    CaptureRig(const CaptureRig&) = delete;
    CaptureRig& operator=(const CaptureRig&) = delete;

    bool isRunning() const;
    // Video frames the output discarded because its delegate was still busy.
    std::uint64_t lateVideoFramesDiscarded() const;

private:
    // An output with its delegate queue and handler.
    struct DataOutput {
        DataOutput(std::shared_ptr<platform::CaptureOutput> made, const QString& label, Handler handler);
        void detach() const;

        std::shared_ptr<platform::CaptureOutput> output;
        std::shared_ptr<platform::SerialQueue> queue;
    };

    std::shared_ptr<platform::SyntheticCaptureDevice> card_;
    std::shared_ptr<platform::CaptureSession> session_;
    DataOutput video_;
    DataOutput audio_;
};

// Bytes of the regular files below `folder` (recursively).
std::int64_t folderBytes(const QString& folder);

}  // namespace framewell::bench
