// Movies written by MovieWriter, read back by the ffprobe command-line tool.
#include "platform/codec/MovieWriter.h"
#include "support/RealTimeFeed.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <set>
#include <thread>

using namespace framewell;
using platform::MediaTime;
using platform::MediaType;
using platform::MovieAudioCodec;
using platform::MovieContainer;
using platform::MovieVideoCodec;
using platform::MovieWriter;
using platform::MovieWriterError;
using platform::SampleBuffer;

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFps = 30;
constexpr int kFrames = 60;
constexpr int kChildFrames = 5 * kFps;
constexpr int kRate = 48'000;
constexpr int kAudioPerFrame = kRate / kFps;
// Host clock times: the movie starts at the first frame, far from zero.
constexpr std::int64_t kHostStart = std::int64_t(12'345) * kRate;

SampleBuffer frame(int index) {
    SampleBuffer sample;
    sample.format = platform::FormatDescription::video(platform::PixelFormat::nv12, kWidth, kHeight);
    sample.presentationTime = MediaTime{kHostStart + std::int64_t(index) * kAudioPerFrame, kRate};
    sample.duration = MediaTime{kAudioPerFrame, kRate};
    sample.pixelBuffer = platform::PixelBuffer::make(platform::PixelFormat::nv12, kWidth, kHeight);
    // A diagonal ramp that moves every frame, with neutral chroma.
    platform::PixelBuffer::Plane& luma = sample.pixelBuffer->plane(0);
    for (int y = 0; y < luma.height; ++y) {
        auto* row = reinterpret_cast<unsigned char*>(luma.data + std::size_t(y) * luma.bytesPerRow);
        for (int x = 0; x < luma.width; ++x) {
            row[x] = static_cast<unsigned char>(16 + (x + y + index * 8) % 220);
        }
    }
    platform::PixelBuffer::Plane& chroma = sample.pixelBuffer->plane(1);
    for (int y = 0; y < chroma.height; ++y) {
        std::memset(chroma.data + std::size_t(y) * chroma.bytesPerRow, 128, std::size_t(chroma.width) * 2);
    }
    return sample;
}

// `frames` of a 440 Hz tone, float32 stereo, from `first` frames after the
// movie's start.
SampleBuffer toneAt(std::int64_t first, int frames) { return test::toneBuffer(kHostStart, first, frames, kRate); }

SampleBuffer tone(int index) { return toneAt(std::int64_t(index) * kAudioPerFrame, kAudioPerFrame); }

// Appends as a capture queue that may wait would: a sample the writer has
// no room for yet is offered again until its encoder catches up.
testing::AssertionResult appendWhenReady(MovieWriter& writer, const SampleBuffer& sample) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        const auto appended = sample.isVideo() ? writer.appendVideo(sample) : writer.appendAudio(sample);
        if (appended) return testing::AssertionSuccess();
        if (appended.error() != MovieWriterError::notReady || std::chrono::steady_clock::now() > deadline) {
            return testing::AssertionFailure() << "append refused (" << int(appended.error())
                                               << "): " << writer.errorDescription().toStdString();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Waits (bounded) until the encode thread has taken everything queued.
testing::AssertionResult waitUntilEncoded(const MovieWriter& writer) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        const MovieWriter::Statistics statistics = writer.statistics();
        if (statistics.videoFramesEncoded == statistics.videoFramesQueued &&
            statistics.audioBuffersPlaced == statistics.audioBuffersQueued) {
            return testing::AssertionSuccess();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return testing::AssertionFailure() << "the encoder did not catch up";
}

struct Movie {
    const char* file;
    MovieContainer container;
    MovieVideoCodec video;
    MovieAudioCodec audio;
    const char* videoName;  // as ffprobe names the codecs
    const char* audioName;
};

const Movie kMovies[] = {
    {"h264-aac.mp4", MovieContainer::mp4, MovieVideoCodec::h264, MovieAudioCodec::aac, "h264", "aac"},
    {"hevc-aac.mov", MovieContainer::mov, MovieVideoCodec::hevc, MovieAudioCodec::aac, "hevc", "aac"},
    {"prores-pcm.mov", MovieContainer::mov, MovieVideoCodec::proRes, MovieAudioCodec::linearPCM, "prores",
     "pcm_s16le"},
};

MovieWriter::Settings settingsFor(const Movie& movie) {
    MovieWriter::Settings settings;
    settings.container = movie.container;
    settings.videoCodec = movie.video;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.averageBitRate = 4'000'000;
    settings.keyFrameInterval = 2 * kFps;
    settings.expectedFrameRate = kFps;
    settings.realTime = true;
    settings.audio = MovieWriter::AudioSettings{movie.audio, 192'000, kRate, 2};
    settings.movieFragmentInterval = MediaTime{1200, 600};
    return settings;
}

class MovieWriterPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ffprobe_ = test::findTool(QStringLiteral("ffprobe"));
        if (!ffprobe_) {
            GTEST_SKIP() << "ffprobe is not installed; install the ffmpeg package to run this check";
        }
    }

    // Appends frames [0, frames) with their sound, the way capture delivers
    // them: each frame, then the audio that plays while it is shown.
    static void feed(MovieWriter& writer, int frames) {
        ASSERT_TRUE(writer.startSession(frame(0).presentationTime).has_value());
        for (int i = 0; i < frames; ++i) {
            ASSERT_TRUE(appendWhenReady(writer, frame(i)));
            ASSERT_TRUE(appendWhenReady(writer, tone(i)));
        }
    }

    // ffprobe's account of the file, or an empty object when it cannot read it.
    QJsonObject probe(const QString& file) const {
        const test::ToolRun run = test::runTool(
            *ffprobe_, {"-v", "error", "-show_streams", "-show_format", "-count_frames", "-of", "json", file}, {},
            10'000, 120'000);
        EXPECT_TRUE(run.finished) << run.err.toStdString();
        if (run.exitCode != 0) {
            return {};
        }
        return QJsonDocument::fromJson(run.out).object();
    }

    int frameCount(const QString& file) const {
        return stream(probe(file), "video").value(QStringLiteral("nb_read_frames")).toString().toInt();
    }

    // How far each stream's packets reach, in seconds from the movie's zero.
    struct Coverage {
        double videoStart = 1e9;
        double videoEnd = 0;
        double audioStart = 1e9;
        double audioEnd = 0;
        int videoPackets = 0;
    };
    Coverage coverage(const QString& file) const {
        const test::ToolRun run = test::runTool(
            *ffprobe_,
            {"-v", "error", "-show_entries", "packet=codec_type,pts_time,duration_time", "-of", "json", file}, {},
            10'000, 120'000);
        EXPECT_TRUE(run.finished) << run.err.toStdString();
        Coverage covered;
        for (const QJsonValue& packet : QJsonDocument::fromJson(run.out)[QStringLiteral("packets")].toArray()) {
            const double start = packet[QStringLiteral("pts_time")].toString().toDouble();
            const double end = start + packet[QStringLiteral("duration_time")].toString().toDouble();
            if (packet[QStringLiteral("codec_type")].toString() == QLatin1String("video")) {
                covered.videoStart = std::min(covered.videoStart, start);
                covered.videoEnd = std::max(covered.videoEnd, end);
                ++covered.videoPackets;
            } else {
                covered.audioStart = std::min(covered.audioStart, start);
                covered.audioEnd = std::max(covered.audioEnd, end);
            }
        }
        return covered;
    }

    static QJsonObject stream(const QJsonObject& probed, const char* type) {
        for (const QJsonValue& value : probed.value(QStringLiteral("streams")).toArray()) {
            if (value[QStringLiteral("codec_type")].toString() == QLatin1String(type)) {
                return value.toObject();
            }
        }
        return {};
    }

    static double number(const QJsonObject& object, const char* key) {
        return object.value(QLatin1String(key)).toString().toDouble();
    }

    std::optional<QString> ffprobe_;
};

// One frame of a flat picture, light grey (luma 200 of 16...235), in `format`.
SampleBuffer greyFrame(platform::PixelFormat format, QSize size, int index) {
    SampleBuffer sample;
    sample.format = platform::FormatDescription::video(format, size.width(), size.height());
    sample.presentationTime = MediaTime{kHostStart + std::int64_t(index) * kAudioPerFrame, kRate};
    sample.pixelBuffer = platform::PixelBuffer::make(format, size.width(), size.height());
    platform::PixelBuffer& pixels = *sample.pixelBuffer;
    for (int p = 0; p < pixels.planeCount(); ++p) {
        const platform::PixelBuffer::Plane& plane = pixels.plane(p);
        for (int y = 0; y < plane.height; ++y) {
            auto* row = reinterpret_cast<unsigned char*>(plane.data + std::size_t(y) * plane.bytesPerRow);
            for (std::size_t x = 0; x < plane.bytesPerRow; ++x) {
                switch (format) {
                case platform::PixelFormat::nv12: row[x] = p == 0 ? 200 : 128; break;
                case platform::PixelFormat::p010:  // little-endian words, value in the top 10 bits
                    row[x] = x % 2 == 0 ? 0 : (p == 0 ? 200 : 128);
                    break;
                case platform::PixelFormat::yuy2: row[x] = x % 2 == 0 ? 200 : 128; break;
                case platform::PixelFormat::uyvy: row[x] = x % 2 == 0 ? 128 : 200; break;
                case platform::PixelFormat::bgra: row[x] = x % 4 == 3 ? 255 : 219; break;
                }
            }
        }
    }
    return sample;
}

TEST_F(MovieWriterPeerTest, FinishedMoviesHoldEveryFrameAndTheSound) {
    test::TempDir dir;
    for (const Movie& movie : kMovies) {
        SCOPED_TRACE(movie.file);
        MovieWriter writer(dir.file(QLatin1String(movie.file)), settingsFor(movie));
        ASSERT_TRUE(writer.startWriting().has_value()) << writer.errorDescription().toStdString();
        feed(writer, kFrames);
        ASSERT_TRUE(writer.finishWriting().has_value()) << writer.errorDescription().toStdString();

        const QJsonObject probed = probe(writer.path());
        const QJsonObject video = stream(probed, "video");
        const QJsonObject audio = stream(probed, "audio");
        EXPECT_EQ(video.value(QStringLiteral("codec_name")).toString().toStdString(), movie.videoName);
        EXPECT_EQ(video.value(QStringLiteral("width")).toInt(), kWidth);
        EXPECT_EQ(video.value(QStringLiteral("height")).toInt(), kHeight);
        EXPECT_EQ(video.value(QStringLiteral("nb_read_frames")).toString(), QStringLiteral("60"));
        EXPECT_NEAR(number(video, "start_time"), 0.0, 0.001);

        EXPECT_EQ(audio.value(QStringLiteral("codec_name")).toString().toStdString(), movie.audioName);
        EXPECT_EQ(audio.value(QStringLiteral("sample_rate")).toString(), QStringLiteral("48000"));
        EXPECT_EQ(audio.value(QStringLiteral("channels")).toInt(), 2);
        // AAC's encoder delay may show as a start a frame (21 ms) early.
        EXPECT_NEAR(number(audio, "start_time"), 0.0, 0.025);
        EXPECT_NEAR(number(probed.value(QStringLiteral("format")).toObject(), "duration"), 2.0, 0.05);
    }
}

TEST_F(MovieWriterPeerTest, CutShortRecordingStaysReadableOnlyWhenFragmented) {
    test::TempDir dir;
    for (const bool fragmented : {true, false}) {
        SCOPED_TRACE(fragmented);
        MovieWriter::Settings settings = settingsFor(kMovies[0]);
        settings.keyFrameInterval = kFps / 2;
        settings.movieFragmentInterval = fragmented ? MediaTime{300, 600} : MediaTime::invalid();
        auto writer = std::make_unique<MovieWriter>(
            dir.file(fragmented ? QStringLiteral("fragments.mp4") : QStringLiteral("plain.mp4")), settings);
        const QString file = writer->path();
        ASSERT_TRUE(writer->startWriting().has_value()) << writer->errorDescription().toStdString();
        feed(*writer, kFrames);
        ASSERT_TRUE(waitUntilEncoded(*writer));

        // Read while the writer still lives, as another process would see
        // the file of a recording that is about to be killed: every finished
        // fragment is in it (the last half second may still be in the muxer).
        const int whileWriting = frameCount(file);
        // The recording ends without being finished, as when the process dies.
        writer.reset();
        const int afterwards = frameCount(file);
        if (fragmented) {
            EXPECT_GE(whileWriting, kFrames - kFps / 2 - 1);
            EXPECT_GE(afterwards, whileWriting);
            EXPECT_LE(afterwards, kFrames);
        } else {
            EXPECT_EQ(whileWriting, 0);
            EXPECT_EQ(afterwards, 0);
        }
    }
}

// Run only as the child of the test below (which names it explicitly):
// records a fragmented movie, then waits to be killed.
TEST_F(MovieWriterPeerTest, DISABLED_ChildRecordsUntilKilled) {
    const QString file = qEnvironmentVariable("RAVIK_MOVIE_WRITER_CHILD_FILE");
    ASSERT_FALSE(file.isEmpty());
    MovieWriter::Settings settings = settingsFor(kMovies[0]);
    settings.keyFrameInterval = kFps;
    settings.movieFragmentInterval = MediaTime{1, 1};
    MovieWriter writer(file, settings);
    ASSERT_TRUE(writer.startWriting().has_value()) << writer.errorDescription().toStdString();
    feed(writer, kChildFrames);
    ASSERT_TRUE(waitUntilEncoded(writer));
    std::printf("encoded\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(60));
}

TEST_F(MovieWriterPeerTest, AKilledRecordingKeepsAllButItsLastFragment) {
    test::TempDir dir;
    const QString file = dir.file(QStringLiteral("killed.mp4"));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("RAVIK_MOVIE_WRITER_CHILD_FILE"), file);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=MovieWriterPeerTest.DISABLED_ChildRecordsUntilKilled")});
    ASSERT_TRUE(child.waitForStarted(10'000));
    QByteArray output;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!output.contains("encoded\n") && child.state() == QProcess::Running &&
           std::chrono::steady_clock::now() < deadline) {
        child.waitForReadyRead(200);
        output += child.readAllStandardOutput();
    }
    child.kill();  // SIGKILL: nothing of the writer runs after this
    child.waitForFinished(10'000);
    ASSERT_TRUE(output.contains("encoded\n")) << output.toStdString();

    // Five seconds were encoded in fragments of one second: only the last
    // fragment, still being built in the muxer, may be lost; sound and
    // picture alike.
    const Coverage covered = coverage(file);
    const double fed = double(kChildFrames) / kFps;
    const double fragment = 1.0;
    EXPECT_GE(covered.videoEnd, fed - fragment - 0.1);
    EXPECT_GE(covered.audioEnd, fed - fragment - 0.1);
    EXPECT_NEAR(covered.videoStart, 0.0, 0.001);
    EXPECT_NEAR(covered.audioStart, 0.0, 0.025);  // AAC's priming may show as 21 ms early
}

}  // namespace

namespace {

TEST_F(MovieWriterPeerTest, EveryCaptureLayoutKeepsItsBrightness) {
    const std::optional<QString> ffmpeg = test::findTool(QStringLiteral("ffmpeg"));
    if (!ffmpeg) {
        GTEST_SKIP() << "ffmpeg is not installed; install the ffmpeg package to run this check";
    }
    const QSize size(320, 180);
    const struct {
        platform::PixelFormat format;
        double luma;  // expected mean luma of the decoded picture
    } cases[] = {
        {platform::PixelFormat::nv12, 200},
        {platform::PixelFormat::p010, 200},
        {platform::PixelFormat::yuy2, 200},
        {platform::PixelFormat::uyvy, 200},
        {platform::PixelFormat::bgra, 204},  // 16 + 219 * 219 / 255
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::fourCCName(c.format));
        MovieWriter::Settings settings = settingsFor(kMovies[0]);
        settings.width = size.width();
        settings.height = size.height();
        settings.audio.reset();
        MovieWriter writer(dir.file(QStringLiteral("%1.mp4").arg(int(c.format))), settings);
        ASSERT_TRUE(writer.startWriting().has_value()) << writer.errorDescription().toStdString();
        ASSERT_TRUE(writer.startSession(greyFrame(c.format, size, 0).presentationTime).has_value());
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(appendWhenReady(writer, greyFrame(c.format, size, i)));
        }
        ASSERT_TRUE(writer.finishWriting().has_value()) << writer.errorDescription().toStdString();

        const test::ToolRun run = test::runTool(*ffmpeg,
                                                {"-v", "error", "-i", writer.path(), "-frames:v", "1", "-f", "rawvideo",
                                                 "-pix_fmt", "yuv420p", "-"},
                                                {}, 10'000, 120'000);
        ASSERT_TRUE(run.finished && run.exitCode == 0) << run.err.toStdString();
        const qsizetype lumaBytes = qsizetype(size.width()) * size.height();
        ASSERT_GE(run.out.size(), lumaBytes);
        double total = 0;
        for (qsizetype i = 0; i < lumaBytes; ++i) {
            total += static_cast<unsigned char>(run.out[i]);
        }
        EXPECT_NEAR(total / double(lumaBytes), c.luma, 3.0);
    }
}

}  // namespace

namespace {

TEST_F(MovieWriterPeerTest, MonoSoundFillsBothChannelsAtFullLevel) {
    const std::optional<QString> ffmpeg = test::findTool(QStringLiteral("ffmpeg"));
    if (!ffmpeg) {
        GTEST_SKIP() << "ffmpeg is not installed; install the ffmpeg package to run this check";
    }
    test::TempDir dir;
    MovieWriter writer(dir.file(QStringLiteral("mono.mov")), settingsFor(kMovies[2]));
    ASSERT_TRUE(writer.startWriting().has_value()) << writer.errorDescription().toStdString();
    ASSERT_TRUE(writer.startSession(frame(0).presentationTime).has_value());
    for (int i = 0; i < kFps / 2; ++i) {
        ASSERT_TRUE(appendWhenReady(writer, frame(i)));
        SampleBuffer mono = tone(i);  // the left channel of the stereo tone
        mono.format.audio.channels = 1;
        auto* samples = reinterpret_cast<float*>(mono.audioData.data());
        for (int s = 0; s < kAudioPerFrame; ++s) {
            samples[s] = samples[2 * s];
        }
        mono.audioData.resize(qsizetype(kAudioPerFrame) * qsizetype(sizeof(float)));
        ASSERT_TRUE(appendWhenReady(writer, mono));
    }
    ASSERT_TRUE(writer.finishWriting().has_value()) << writer.errorDescription().toStdString();

    const test::ToolRun run = test::runTool(
        *ffmpeg, {"-v", "error", "-i", writer.path(), "-map", "0:a", "-f", "f32le", "-c:a", "pcm_f32le", "-"}, {},
        10'000, 120'000);
    ASSERT_TRUE(run.finished && run.exitCode == 0) << run.err.toStdString();
    const auto* decoded = reinterpret_cast<const float*>(run.out.constData());
    const qsizetype count = run.out.size() / qsizetype(sizeof(float));
    ASSERT_GT(count, kRate / 4);
    float peak[2] = {0, 0};
    for (qsizetype i = 0; i < count; ++i) {
        peak[i % 2] = std::max(peak[i % 2], std::abs(decoded[i]));
    }
    EXPECT_NEAR(peak[0], 0.25, 0.01);
    EXPECT_NEAR(peak[1], 0.25, 0.01);
}

}  // namespace

namespace {

// Capture as it runs: video at 30 fps and audio in 10 ms buffers, each on
// its own thread at its real rate, with buffers missing from the sound and
// an encoder that falls behind for a while.
TEST_F(MovieWriterPeerTest, TwoThreadsAtRealRatesStayInSync) {
    constexpr int kVideoFrames = 90;            // 3 s
    constexpr int kBufferFrames = kRate / 100;  // 10 ms
    constexpr int kAudioBuffers = 300;          // 3 s
    // Missing sound: the first 50 ms, 300 ms in the middle, one lone buffer.
    const auto missing = [](int buffer) { return buffer < 5 || (buffer >= 100 && buffer < 130) || buffer == 200; };
    const QSize size(640, 360);

    std::atomic<int> encodeCalls = 0;
    MovieWriter::Settings settings = settingsFor(kMovies[0]);
    settings.width = size.width();
    settings.height = size.height();
    settings.movieFragmentInterval = MediaTime::invalid();
    // Frames 15 to 35 take twice the frame interval: the queue fills.
    settings.beforeVideoEncode = [&encodeCalls] {
        const int call = encodeCalls++;
        if (call >= 15 && call < 35) std::this_thread::sleep_for(std::chrono::milliseconds(66));
    };
    test::TempDir dir;
    MovieWriter writer(dir.file(QStringLiteral("two-threads.mp4")), settings);
    ASSERT_TRUE(writer.startWriting().has_value()) << writer.errorDescription().toStdString();
    ASSERT_TRUE(writer.startSession(MediaTime{kHostStart, kRate}).has_value());

    // A few distinct pictures, reused: pixel buffers are shared, never copied.
    std::vector<SampleBuffer> pictures;
    for (int i = 0; i < 4; ++i) pictures.push_back(greyFrame(platform::PixelFormat::nv12, size, i));

    // Capture drops what the writer has no room for, and counts it.
    const auto count = [](const std::expected<void, MovieWriterError>& appended, int& accepted, int& refused) {
        if (appended) {
            ++accepted;
        } else {
            EXPECT_EQ(appended.error(), MovieWriterError::notReady);
            ++refused;
        }
    };
    const auto begin = std::chrono::steady_clock::now();
    int videoAccepted = 0;
    int videoRefused = 0;
    std::thread video([&] {
        for (int i = 0; i < kVideoFrames; ++i) {
            std::this_thread::sleep_until(begin + std::chrono::microseconds(i * 1'000'000 / kFps));
            SampleBuffer sample = pictures[std::size_t(i) % pictures.size()];
            sample.presentationTime = MediaTime{kHostStart + std::int64_t(i) * kAudioPerFrame, kRate};
            sample.duration = MediaTime{kAudioPerFrame, kRate};
            count(writer.appendVideo(sample), videoAccepted, videoRefused);
        }
    });
    int audioAccepted = 0;
    int audioRefused = 0;
    std::thread sound([&] {
        for (int b = 0; b < kAudioBuffers; ++b) {
            std::this_thread::sleep_until(begin + std::chrono::milliseconds(b * 10));
            if (missing(b)) continue;
            const SampleBuffer sample = toneAt(std::int64_t(b) * kBufferFrames, kBufferFrames);
            count(writer.appendAudio(sample), audioAccepted, audioRefused);
        }
    });
    video.join();
    sound.join();
    ASSERT_TRUE(writer.finishWriting().has_value()) << writer.errorDescription().toStdString();

    // The slow stretch cost frames, and each refusal was counted.
    EXPECT_GT(videoRefused, 0);
    EXPECT_EQ(videoAccepted + videoRefused, kVideoFrames);
    const MovieWriter::Statistics statistics = writer.statistics();
    EXPECT_EQ(statistics.videoFramesQueued, videoAccepted);
    EXPECT_EQ(statistics.videoFramesEncoded, videoAccepted);
    EXPECT_EQ(statistics.audioBuffersQueued, audioAccepted);
    EXPECT_EQ(statistics.audioBuffersPlaced, audioAccepted);
    // The missing 50 ms and 300 ms (and any refused buffer) became silence;
    // the lone 10 ms buffer is within the tolerance and closes up.
    EXPECT_GE(statistics.silenceFramesInserted, (35 + audioRefused) * kBufferFrames - kBufferFrames);

    const QJsonObject probed = probe(writer.path());
    const QJsonObject videoStream = stream(probed, "video");
    const QJsonObject audioStream = stream(probed, "audio");
    EXPECT_EQ(videoStream.value(QStringLiteral("nb_read_frames")).toString().toInt(), videoAccepted);
    const double frameTime = 1.0 / kFps;
    EXPECT_NEAR(number(audioStream, "start_time"), number(videoStream, "start_time"), frameTime);
    EXPECT_NEAR(number(audioStream, "duration"), number(videoStream, "duration"), frameTime);
    EXPECT_NEAR(number(videoStream, "duration"), 3.0, frameTime);
}

}  // namespace
