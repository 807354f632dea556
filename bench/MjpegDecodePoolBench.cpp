// How fast platform::MjpegDecodePool turns a 4K Motion-JPEG stream into the
// NV12 frames capture delivers, against the ffmpeg command line decoding the
// same file to NV12 with the same number of threads. The pictures are what a
// 4K capture card sends: 3840x2160 4:2:2 JPEG at a middling quality, made by
// ffmpeg from a moving test pattern. Each side runs twice per iteration
// (pool, ffmpeg, ffmpeg, pool) and its costs are averaged.
//
// The goal: at least 45 frames per second on 8 processors, and a decode time
// at most 1.2x ffmpeg's.
//
// Counters: pool_fps and ffmpeg_fps, time_ratio and cpu_ratio (pool /
// ffmpeg), the four costs in seconds, ffmpeg's start-up cost alone (a run of
// -version), the workers and the pictures the pool dropped or failed (both 0
// when the run is valid).
#include "RecordingBenchSupport.h"

#include "platform/ChildProcessUsage.h"
#include "platform/codec/MjpegDecodePool.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/SampleBuffer.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

using namespace framewell;
using platform::MjpegDecodePool;
using platform::PixelBufferPool;
using platform::PixelFormat;
using platform::SampleBuffer;

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;
constexpr int kFrames = 150;
constexpr double kGoalFps = 45;
constexpr double kGoalTimeRatio = 1.2;

// The pictures of a Motion-JPEG stream file, each from its start-of-image
// marker to its end-of-image marker. Entropy-coded data never holds an
// unescaped 0xFF 0xD9, so the first end marker ends the picture.
std::vector<QByteArray> splitPictures(const QByteArray& stream) {
    static const QByteArray start("\xFF\xD8", 2);
    static const QByteArray end("\xFF\xD9", 2);
    std::vector<QByteArray> pictures;
    qsizetype from = stream.indexOf(start);
    while (from >= 0) {
        const qsizetype last = stream.indexOf(end, from + 2);
        if (last < 0) break;
        pictures.push_back(stream.mid(from, last + 2 - from));
        from = stream.indexOf(start, last + 2);
    }
    return pictures;
}

struct PoolRun {
    bench::Cost cost;
    std::uint64_t delivered = 0;
    std::uint64_t dropped = 0;
    std::uint64_t failed = 0;
};

// Decodes every picture once through a pool of `workers`, handing the next
// picture over as soon as a slot is free (a camera faster than the decoders,
// without the drops), into pooled NV12 buffers as capture does.
std::optional<PoolRun> decodeWithPool(const std::vector<QByteArray>& pictures, int workers, QString& error) {
    const int slotCount = workers + 2;
    auto buffers = PixelBufferPool::make(PixelFormat::nv12, kWidth, kHeight, slotCount + 2);
    std::mutex lock;
    std::condition_variable changed;
    std::uint64_t delivered = 0;

    PoolRun run;
    const bench::CostMeter meter;
    {
        MjpegDecodePool pool(workers, slotCount, [&](const SampleBuffer&) {
            const std::lock_guard guard(lock);
            ++delivered;
            changed.notify_all();
        });
        if (!pool.isValid()) {
            error = QStringLiteral("no Motion-JPEG decoder");
            return std::nullopt;
        }
        std::uint64_t submitted = 0;
        for (const QByteArray& picture : pictures) {
            {
                // Pictures that fail are not delivered: the wait looks again now and then.
                std::unique_lock guard(lock);
                while (submitted - delivered - pool.failedToDecode() >= std::uint64_t(slotCount)) {
                    changed.wait_for(guard, std::chrono::milliseconds(20));
                }
            }
            SampleBuffer sample;
            sample.format = platform::FormatDescription::video(PixelFormat::nv12, kWidth, kHeight);
            sample.presentationTime = {std::int64_t(submitted), 30};
            sample.pixelBuffer = buffers->acquire();
            if (!sample.pixelBuffer) {
                error = QStringLiteral("the pixel buffer pool ran dry");
                return std::nullopt;
            }
            pool.submit({reinterpret_cast<const std::byte*>(picture.constData()), std::size_t(picture.size())},
                        std::move(sample));
            ++submitted;
        }
        std::unique_lock guard(lock);
        while (delivered + pool.failedToDecode() + pool.droppedWhileFull() < submitted) {
            changed.wait_for(guard, std::chrono::milliseconds(20));
        }
        run.dropped = pool.droppedWhileFull();
        run.failed = pool.failedToDecode();
        run.delivered = delivered;
    }
    run.cost = meter.elapsed();
    return run;
}

void BM_MjpegDecodePoolAgainstFfmpeg(benchmark::State& state) {
    const QString ffmpeg = bench::ffmpegPath();
    if (ffmpeg.isEmpty()) {
        state.SkipWithError("ffmpeg is not installed");
        return;
    }
    const int workers = MjpegDecodePool::defaultWorkerCount();
    QTemporaryDir dir;
    const QString stream = dir.filePath(QStringLiteral("card.mjpeg"));
    const QString ffmpegLog = dir.filePath(QStringLiteral("ffmpeg.log"));
    QString error;
    const auto made = bench::runReferenceTool(
        ffmpeg,
        {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=%1x%2:rate=30").arg(kWidth).arg(kHeight), QStringLiteral("-frames:v"),
         QString::number(kFrames), QStringLiteral("-pix_fmt"), QStringLiteral("yuvj422p"), QStringLiteral("-c:v"),
         QStringLiteral("mjpeg"), QStringLiteral("-q:v"), QStringLiteral("5"), QStringLiteral("-f"),
         QStringLiteral("mjpeg"), stream},
        ffmpegLog, error);
    if (!dir.isValid() || !made) {
        state.SkipWithError(("making the stream failed: " + error).toStdString().c_str());
        return;
    }
    QFile file(stream);
    if (!file.open(QIODevice::ReadOnly)) {
        state.SkipWithError("cannot read the stream");
        return;
    }
    const std::vector<QByteArray> pictures = splitPictures(file.readAll());
    if (pictures.size() != std::size_t(kFrames)) {
        state.SkipWithError("the stream does not hold the pictures asked for");
        return;
    }
    const QStringList ffmpegDecode = {
        QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-threads"),
        QString::number(workers),       QStringLiteral("-c:v"),     QStringLiteral("mjpeg"),
        QStringLiteral("-i"),           stream,                     QStringLiteral("-pix_fmt"),
        QStringLiteral("nv12"),         QStringLiteral("-f"),       QStringLiteral("null"),
        QStringLiteral("-")};
    const auto startup = platform::ChildProcessUsage::run(ffmpeg, {QStringLiteral("-version")});

    bench::Cost pool;
    bench::Cost reference;
    PoolRun last;
    for (auto _ : state) {
        const auto costs = bench::alternateRuns(
            state,
            [&](QString& failure) -> std::optional<bench::Cost> {
                const auto decoded = decodeWithPool(pictures, workers, failure);
                if (!decoded) return std::nullopt;
                last = *decoded;
                return decoded->cost;
            },
            [&](QString& failure) { return bench::runReferenceTool(ffmpeg, ffmpegDecode, ffmpegLog, failure); }, error);
        if (!costs) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        pool = costs->ours;
        reference = costs->reference;
        state.SetIterationTime(pool.wallSeconds);
    }

    const double poolFps = kFrames / pool.wallSeconds;
    const double ffmpegFps = kFrames / reference.wallSeconds;
    const double timeRatio = pool.wallSeconds / reference.wallSeconds;
    const double cpuRatio = pool.cpuSeconds / reference.cpuSeconds;
    state.counters["pool_fps"] = poolFps;
    state.counters["ffmpeg_fps"] = ffmpegFps;
    state.counters["time_ratio"] = timeRatio;
    state.counters["cpu_ratio"] = cpuRatio;
    state.counters["pool_wall_s"] = pool.wallSeconds;
    state.counters["pool_cpu_s"] = pool.cpuSeconds;
    state.counters["ffmpeg_wall_s"] = reference.wallSeconds;
    state.counters["ffmpeg_cpu_s"] = reference.cpuSeconds;
    state.counters["ffmpeg_startup_cpu_s"] = startup ? startup->cpuSeconds() : 0;
    state.counters["workers"] = workers;
    state.counters["dropped"] = double(last.dropped);
    state.counters["failed"] = double(last.failed);
    if (last.dropped != 0 || last.failed != 0 || last.delivered != std::uint64_t(kFrames)) {
        state.SkipWithError("the pool lost pictures: the figures do not count");
    }
    std::printf("MJPEG %dx%d 4:2:2, %d pictures to NV12, %d threads: MjpegDecodePool %.1f fps (wall %.2f s, cpu %.2f s)"
                " | ffmpeg %.1f fps (wall %.2f s, cpu %.2f s; start-up %.2f s cpu) | time ratio %.3f (goal <= %.1f),"
                " cpu ratio %.3f, pool fps goal >= %.0f: %s\n",
                kWidth, kHeight, kFrames, workers, poolFps, pool.wallSeconds, pool.cpuSeconds, ffmpegFps,
                reference.wallSeconds, reference.cpuSeconds, startup ? startup->cpuSeconds() : 0.0, timeRatio,
                kGoalTimeRatio, cpuRatio, kGoalFps,
                poolFps >= kGoalFps && timeRatio <= kGoalTimeRatio ? "met" : "missed");
}
// Time: the pool's wall time per run; CPU: this process's over both of the
// pool's runs (all its threads).
BENCHMARK(BM_MjpegDecodePoolAgainstFfmpeg)
    ->Iterations(1)
    ->UseManualTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kSecond);

}  // namespace
