// Movies written by MovieWriter, read back by the ffprobe command-line tool.
#include "platform/codec/MovieWriter.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

using namespace framewell;
using platform::MediaTime;
using platform::MovieAudioCodec;
using platform::MovieContainer;
using platform::MovieVideoCodec;
using platform::MovieWriter;
using platform::SampleBuffer;

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFps = 30;
constexpr int kFrames = 60;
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

// The 440 Hz tone that plays during frame `index`, float32 stereo.
SampleBuffer tone(int index) {
    SampleBuffer sample;
    sample.format = platform::FormatDescription::audioPCM({kRate, 2, platform::AudioSampleFormat::float32, true});
    sample.presentationTime = MediaTime{kHostStart + std::int64_t(index) * kAudioPerFrame, kRate};
    sample.duration = MediaTime{kAudioPerFrame, kRate};
    sample.audioData.resize(qsizetype(kAudioPerFrame) * 2 * qsizetype(sizeof(float)));
    auto* samples = reinterpret_cast<float*>(sample.audioData.data());
    for (int i = 0; i < kAudioPerFrame; ++i) {
        const double t = double(index * kAudioPerFrame + i) / kRate;
        samples[2 * i] = samples[2 * i + 1] = float(0.25 * std::sin(2 * std::numbers::pi * 440 * t));
    }
    return sample;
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
            ASSERT_TRUE(writer.appendVideo(frame(i)).has_value()) << writer.errorDescription().toStdString();
            ASSERT_TRUE(writer.appendAudio(tone(i)).has_value()) << writer.errorDescription().toStdString();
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
        // The recording ends without being finished, as when the process dies.
        writer.reset();

        const QJsonObject video = stream(probe(file), "video");
        if (fragmented) {
            const int frames = video.value(QStringLiteral("nb_read_frames")).toString().toInt();
            EXPECT_GE(frames, kFrames / 2);
            EXPECT_LE(frames, kFrames);
        } else {
            EXPECT_TRUE(video.isEmpty());
        }
    }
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
            ASSERT_TRUE(writer.appendVideo(greyFrame(c.format, size, i)).has_value());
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
        ASSERT_TRUE(writer.appendVideo(frame(i)).has_value());
        SampleBuffer mono = tone(i);  // the left channel of the stereo tone
        mono.format.audio.channels = 1;
        auto* samples = reinterpret_cast<float*>(mono.audioData.data());
        for (int s = 0; s < kAudioPerFrame; ++s) {
            samples[s] = samples[2 * s];
        }
        mono.audioData.resize(qsizetype(kAudioPerFrame) * qsizetype(sizeof(float)));
        ASSERT_TRUE(writer.appendAudio(mono).has_value());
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
