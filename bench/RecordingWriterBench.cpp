// What recording costs through platform::MovieWriter against the ffmpeg
// command line encoding the same raw frames with the same encoder settings:
// 10 s of 1080p60 NV12 with moving content plus 48 kHz stereo audio, written
// as a recording is (H.264 at the medium bit rate, key frames every 2 s,
// AAC 192 kb/s, QuickTime movie in 2 s fragments). The writer's processor
// time is this process's (all threads) around the appends and the finish;
// ffmpeg's is the child's own accounting from the kernel. Each side runs
// twice per iteration and its costs are averaged. The goal is a writer that
// costs at most 1.1x what ffmpeg does.
//
// Counters: cpu_ratio and wall_ratio (writer / ffmpeg), the four costs in
// seconds, ffmpeg's start-up cost alone (a run of -version) and both file
// sizes (equal sizes are a check that the settings match).
#include "RecordingBenchSupport.h"

#include "platform/ChildProcessUsage.h"
#include "platform/codec/MovieWriter.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <expected>
#include <memory>
#include <numbers>
#include <optional>
#include <thread>
#include <vector>

using namespace framewell;
using platform::MediaTime;
using platform::MovieWriter;
using platform::PixelBuffer;
using platform::PixelFormat;
using platform::SampleBuffer;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrameRate = 60;
constexpr int kFrames = 600;  // 10 s
constexpr int kSampleRate = 48'000;
constexpr int kChannels = 2;
constexpr int kAudioFramesPerVideoFrame = kSampleRate / kFrameRate;
// A recording's settings for 1080p60 H.264: medium bit rate (0.15 bits per
// pixel per frame), variable rate control (a key frame at least every two
// seconds' worth of frames), AAC at 192 kb/s, fragments every 2 s.
constexpr std::int64_t kVideoBitRate = std::int64_t(0.15 * kWidth * kHeight * kFrameRate);
constexpr int kKeyFrameInterval = 2 * kFrameRate;
constexpr std::int64_t kAudioBitRate = 192'000;
// Source clock of the frames: an arbitrary host time, as capture delivers.
constexpr std::int64_t kFirstFrame = 1000 * kFrameRate;

// A smooth, detailed picture larger than the frame (sides powers of two, so
// a window wraps by masking): value noise at two scales, like a textured
// scene. Frames are windows into it moving a few pixels each frame (a pan),
// with a second texture moving the other way inside a box (an object).
struct Texture {
    int width = 0;
    int height = 0;
    int bytesPerPixel = 1;
    std::vector<std::uint8_t> pixels;

    std::uint8_t* row(int y) {
        return pixels.data() + std::size_t(y & (height - 1)) * std::size_t(width * bytesPerPixel);
    }
};

std::uint32_t hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
    std::uint32_t h = x * 0x8da6b343U ^ y * 0xd8163841U ^ seed * 0xcb1ab31fU;
    h ^= h >> 13;
    h *= 0x5bd1e995U;
    h ^= h >> 15;
    return h;
}

// Bilinear value noise with lattice `cell` pixels apart, in 0...1.
double valueNoise(int x, int y, int cell, std::uint32_t seed) {
    const int cx = x / cell;
    const int cy = y / cell;
    const double fx = double(x % cell) / cell;
    const double fy = double(y % cell) / cell;
    const auto at = [&](int i, int j) { return double(hash(std::uint32_t(i), std::uint32_t(j), seed) & 0xff) / 255.0; };
    const double top = at(cx, cy) * (1 - fx) + at(cx + 1, cy) * fx;
    const double bottom = at(cx, cy + 1) * (1 - fx) + at(cx + 1, cy + 1) * fx;
    return top * (1 - fy) + bottom * fy;
}

Texture makeTexture(int width, int height, int bytesPerPixel, std::uint32_t seed) {
    Texture t{width, height, bytesPerPixel, std::vector<std::uint8_t>(std::size_t(width * height * bytesPerPixel))};
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = t.row(y);
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < bytesPerPixel; ++c) {
                const std::uint32_t s = seed + std::uint32_t(c) * 7919U;
                const double v = 0.6 * valueNoise(x, y, 48, s) + 0.3 * valueNoise(x, y, 6, s + 1) +
                                 0.1 * valueNoise(x, y, 2, s + 2);
                // Video range: luma 16...235, chroma around 128.
                row[x * bytesPerPixel + c] =
                    std::uint8_t(bytesPerPixel == 1 ? 16 + v * 219 : 128 + (v - 0.5) * 160);
            }
        }
    }
    return t;
}

// Copies `bytes` of a wrapping texture row from byte `offset` on.
void copyWrapped(std::uint8_t* out, const std::uint8_t* row, int rowBytes, int offset, int bytes) {
    offset %= rowBytes;
    const int first = std::min(bytes, rowBytes - offset);
    std::memcpy(out, row + offset, std::size_t(first));
    if (first < bytes) std::memcpy(out + first, row, std::size_t(bytes - first));
}

struct Media {
    std::vector<std::shared_ptr<PixelBuffer>> frames;
    QByteArray audio;  // interleaved float32, kFrames × kAudioFramesPerVideoFrame frames
};

const Media& media() {
    static const Media made = [] {
        Media m;
        Texture luma = makeTexture(4096, 2048, 1, 1);
        Texture chroma = makeTexture(2048, 1024, 2, 2);
        Texture objectLuma = makeTexture(512, 512, 1, 3);
        Texture objectChroma = makeTexture(256, 256, 2, 4);
        constexpr int kBoxWidth = 320;
        constexpr int kBoxHeight = 240;
        m.frames.reserve(kFrames);
        for (int f = 0; f < kFrames; ++f) {
            auto frame = PixelBuffer::make(PixelFormat::nv12, kWidth, kHeight);
            const int panX = 4 * f;  // luma pixels per frame; even, so chroma moves whole samples
            const int panY = 2 * f;
            const double phase = 2 * std::numbers::pi * f;
            const int boxX = ((kWidth - kBoxWidth) / 2 + int(700 * std::sin(phase / 150))) & ~1;
            const int boxY = ((kHeight - kBoxHeight) / 2 + int(380 * std::cos(phase / 110))) & ~1;
            PixelBuffer::Plane& y = frame->plane(0);
            PixelBuffer::Plane& uv = frame->plane(1);
            for (int row = 0; row < kHeight; ++row) {
                auto* out = reinterpret_cast<std::uint8_t*>(y.data + std::size_t(row) * y.bytesPerRow);
                copyWrapped(out, luma.row(row + panY), luma.width, panX, kWidth);
                if (row >= boxY && row < boxY + kBoxHeight) {
                    copyWrapped(out + boxX, objectLuma.row(row - boxY - 3 * f), objectLuma.width,
                                objectLuma.width * 64 - 6 * f, kBoxWidth);
                }
            }
            for (int row = 0; row < kHeight / 2; ++row) {
                auto* out = reinterpret_cast<std::uint8_t*>(uv.data + std::size_t(row) * uv.bytesPerRow);
                copyWrapped(out, chroma.row(row + panY / 2), chroma.width * 2, panX, kWidth);
                if (row >= boxY / 2 && row < (boxY + kBoxHeight) / 2) {
                    copyWrapped(out + boxX, objectChroma.row(row - boxY / 2 - 3 * f / 2), objectChroma.width * 2,
                                objectChroma.width * 2 * 64 - 6 * f, kBoxWidth);
                }
            }
            m.frames.push_back(std::move(frame));
        }

        // Two tones and a little noise, so the audio encoder has work too.
        const int audioFrames = kFrames * kAudioFramesPerVideoFrame;
        m.audio.resize(qsizetype(audioFrames) * kChannels * qsizetype(sizeof(float)));
        auto* samples = reinterpret_cast<float*>(m.audio.data());
        std::uint32_t noise = 12345;
        for (int i = 0; i < audioFrames; ++i) {
            const double t = double(i) / kSampleRate;
            for (int c = 0; c < kChannels; ++c) {
                noise = noise * 1664525U + 1013904223U;
                const double tone = 0.25 * std::sin(2 * std::numbers::pi * (c == 0 ? 440.0 : 660.0) * t) +
                                    0.1 * std::sin(2 * std::numbers::pi * 97.0 * t * (1 + 0.1 * c));
                samples[i * kChannels + c] = float(tone + 0.02 * (double(noise >> 8) / double(1 << 24) - 0.5));
            }
        }
        return m;
    }();
    return made;
}

bool writeRawFiles(const Media& m, const QString& videoPath, const QString& audioPath) {
    QFile video(videoPath);
    if (!video.open(QIODevice::WriteOnly)) return false;
    for (const auto& frame : m.frames) {
        if (!bench::writeNv12Frame(video, *frame)) return false;
    }
    QFile audio(audioPath);
    return audio.open(QIODevice::WriteOnly) && audio.write(m.audio) == m.audio.size();
}

MovieWriter::Settings recordingSettings() {
    MovieWriter::Settings settings;
    settings.container = platform::MovieContainer::mov;
    settings.videoCodec = platform::MovieVideoCodec::h264;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.averageBitRate = kVideoBitRate;
    settings.keyFrameInterval = kKeyFrameInterval;
    settings.expectedFrameRate = kFrameRate;
    settings.realTime = true;
    settings.audio = MovieWriter::AudioSettings{platform::MovieAudioCodec::aac, kAudioBitRate, kSampleRate, kChannels};
    settings.movieFragmentInterval = MediaTime{1200, 600};
    return settings;
}

// An append that waits while the writer's queue for the medium is full: the
// benchmark hands over frames as fast as the writer takes them.
template <typename Append>
std::expected<void, platform::MovieWriterError> appendWhenReady(const Append& append) {
    for (;;) {
        auto appended = append();
        if (appended || appended.error() != platform::MovieWriterError::notReady) return appended;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

std::optional<bench::Cost> recordWithMovieWriter(const Media& m, const QString& path, QString& error) {
    // The samples are made before the clock starts: only the writer is measured.
    std::vector<SampleBuffer> video(kFrames);
    std::vector<SampleBuffer> audio(kFrames);
    const auto audioFormat =
        platform::FormatDescription::audioPCM({kSampleRate, kChannels, platform::AudioSampleFormat::float32, true});
    const qsizetype audioBytes = qsizetype(kAudioFramesPerVideoFrame) * kChannels * qsizetype(sizeof(float));
    for (int f = 0; f < kFrames; ++f) {
        video[std::size_t(f)].format = platform::FormatDescription::video(PixelFormat::nv12, kWidth, kHeight);
        video[std::size_t(f)].presentationTime = MediaTime{kFirstFrame + f, kFrameRate};
        video[std::size_t(f)].duration = MediaTime{1, kFrameRate};
        video[std::size_t(f)].pixelBuffer = m.frames[std::size_t(f)];
        audio[std::size_t(f)].format = audioFormat;
        audio[std::size_t(f)].presentationTime = MediaTime{kFirstFrame + f, kFrameRate};
        audio[std::size_t(f)].duration = MediaTime{1, kFrameRate};
        audio[std::size_t(f)].audioData = QByteArray::fromRawData(m.audio.constData() + f * audioBytes, audioBytes);
    }

    const bench::CostMeter meter;
    MovieWriter writer(path, recordingSettings());
    const auto failed = [&] {
        error = QStringLiteral("MovieWriter: ") + writer.errorDescription();
        return std::nullopt;
    };
    if (!writer.startWriting() || !writer.startSession(video[0].presentationTime)) return failed();
    for (int f = 0; f < kFrames; ++f) {
        const SampleBuffer& frame = video[std::size_t(f)];
        const SampleBuffer& sound = audio[std::size_t(f)];
        if (!appendWhenReady([&] { return writer.appendVideo(frame); }) ||
            !appendWhenReady([&] { return writer.appendAudio(sound); })) {
            return failed();
        }
    }
    if (!writer.finishWriting()) return failed();
    return meter.elapsed();
}

void BM_RecordingWriterAgainstFfmpeg(benchmark::State& state) {
    const QString ffmpeg = bench::ffmpegPath();
    if (ffmpeg.isEmpty()) {
        state.SkipWithError("ffmpeg is not installed");
        return;
    }
    QTemporaryDir dir;
    const QString videoIn = dir.filePath(QStringLiteral("frames.yuv"));
    const QString audioIn = dir.filePath(QStringLiteral("audio.pcm"));
    const QString writerOut = dir.filePath(QStringLiteral("writer.mov"));
    const QString ffmpegOut = dir.filePath(QStringLiteral("ffmpeg.mov"));
    const QString ffmpegLog = dir.filePath(QStringLiteral("ffmpeg.log"));
    const Media& m = media();
    if (!dir.isValid() || !writeRawFiles(m, videoIn, audioIn)) {
        state.SkipWithError("cannot write the raw frames");
        return;
    }
    const auto startup = platform::ChildProcessUsage::run(ffmpeg, {QStringLiteral("-version")});

    bench::Cost writer;
    bench::Cost reference;
    for (auto _ : state) {
        QString error;
        const auto costs = bench::alternateRuns(
            state, [&](QString& failure) { return recordWithMovieWriter(m, writerOut, failure); },
            [&](QString& failure) {
                const bench::ReferenceEncoding encoding = bench::referenceFor(recordingSettings());
                return bench::runReferenceTool(
                    ffmpeg, bench::ffmpegArguments(encoding, videoIn, audioIn, ffmpegOut), ffmpegLog, failure);
            },
            error);
        if (!costs) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        writer = costs->ours;
        reference = costs->reference;
        state.SetIterationTime(writer.wallSeconds);
    }

    const double cpuRatio = writer.cpuSeconds / reference.cpuSeconds;
    const double wallRatio = writer.wallSeconds / reference.wallSeconds;
    state.counters["cpu_ratio"] = cpuRatio;
    state.counters["wall_ratio"] = wallRatio;
    state.counters["writer_cpu_s"] = writer.cpuSeconds;
    state.counters["writer_wall_s"] = writer.wallSeconds;
    state.counters["ffmpeg_cpu_s"] = reference.cpuSeconds;
    state.counters["ffmpeg_wall_s"] = reference.wallSeconds;
    state.counters["ffmpeg_startup_cpu_s"] = startup ? startup->cpuSeconds() : 0;
    state.counters["writer_MB"] = double(QFileInfo(writerOut).size()) / 1e6;
    state.counters["ffmpeg_MB"] = double(QFileInfo(ffmpegOut).size()) / 1e6;
    std::printf("recording %d frames %dx%d@%d: MovieWriter cpu %.2f s wall %.2f s (%lld bytes) | ffmpeg cpu %.2f s"
                " wall %.2f s (%lld bytes; start-up %.2f s cpu) | ratio cpu %.3f wall %.3f (goal <= 1.1)\n",
                kFrames, kWidth, kHeight, kFrameRate, writer.cpuSeconds, writer.wallSeconds,
                static_cast<long long>(QFileInfo(writerOut).size()), reference.cpuSeconds, reference.wallSeconds,
                static_cast<long long>(QFileInfo(ffmpegOut).size()), startup ? startup->cpuSeconds() : 0.0, cpuRatio,
                wallRatio);
}
// Time: the writer's wall time per run; CPU: this process's over both of the
// writer's runs (all its threads).
BENCHMARK(BM_RecordingWriterAgainstFfmpeg)
    ->Iterations(1)
    ->UseManualTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kSecond);

}  // namespace
