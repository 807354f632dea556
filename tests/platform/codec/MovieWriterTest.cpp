#include "platform/codec/MovieWriter.h"
#include "platform/codec/VideoEncoderChoice.h"
#include "support/TempDir.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <random>
#include <thread>

using namespace framewell;
using platform::MediaTime;
using platform::MediaType;
using platform::MovieContainer;
using platform::MovieVideoCodec;
using platform::MovieWriter;
using platform::MovieWriterError;
using platform::MovieWriterStatus;
using platform::SampleBuffer;

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

MovieWriter::Settings smallH264() {
    MovieWriter::Settings settings;
    settings.container = MovieContainer::mp4;
    settings.videoCodec = MovieVideoCodec::h264;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.averageBitRate = 200'000;
    settings.keyFrameInterval = 30;
    settings.expectedFrameRate = 30;
    settings.audio = MovieWriter::AudioSettings{};
    // Room for every sample a test appends, so no append waits for the encoder.
    settings.videoQueueFrames = 64;
    settings.audioQueueDuration = MediaTime{10, 1};
    return settings;
}

SampleBuffer videoAt(std::int64_t frame) {
    SampleBuffer sample;
    sample.format = platform::FormatDescription::video(platform::PixelFormat::nv12, kWidth, kHeight);
    sample.presentationTime = MediaTime{1000 + frame, 30};
    sample.duration = MediaTime{1, 30};
    sample.pixelBuffer = platform::PixelBuffer::make(platform::PixelFormat::nv12, kWidth, kHeight);
    return sample;
}

SampleBuffer audioAt(MediaTime time, int frames) {
    SampleBuffer sample;
    sample.format = platform::FormatDescription::audioPCM({48'000, 2, platform::AudioSampleFormat::float32, true});
    sample.presentationTime = time;
    sample.duration = MediaTime{frames, 48'000};
    sample.audioData = QByteArray(frames * 8, '\0');
    return sample;
}

TEST(MovieWriter, AppendsAreRefusedUntilWritingAndTheSessionStart) {
    test::TempDir dir;
    MovieWriter writer(dir.file(QStringLiteral("a.mp4")), smallH264());

    EXPECT_EQ(writer.appendVideo(videoAt(0)).error(), MovieWriterError::notWriting);
    EXPECT_EQ(writer.appendAudio(audioAt(videoAt(0).presentationTime, 480)).error(), MovieWriterError::notWriting);
    EXPECT_EQ(writer.startSession(videoAt(0).presentationTime).error(), MovieWriterError::notWriting);
    EXPECT_EQ(writer.finishWriting().error(), MovieWriterError::notWriting);
    EXPECT_EQ(writer.status(), MovieWriterStatus::unknown);
    EXPECT_FALSE(QFile::exists(writer.path()));

    ASSERT_TRUE(writer.startWriting().has_value()) << writer.errorDescription().toStdString();
    EXPECT_EQ(writer.status(), MovieWriterStatus::writing);
    EXPECT_FALSE(writer.isReadyForMoreMediaData(MediaType::video));
    EXPECT_FALSE(writer.isReadyForMoreMediaData(MediaType::audio));
    EXPECT_EQ(writer.appendVideo(videoAt(0)).error(), MovieWriterError::notReady);
    EXPECT_EQ(writer.startWriting().error(), MovieWriterError::notWriting);

    ASSERT_TRUE(writer.startSession(videoAt(0).presentationTime).has_value());
    EXPECT_TRUE(writer.isReadyForMoreMediaData(MediaType::video));
    EXPECT_TRUE(writer.isReadyForMoreMediaData(MediaType::audio));
    EXPECT_EQ(writer.startSession(videoAt(0).presentationTime).error(), MovieWriterError::notWriting);
    // Refusals of single samples leave the writer writing.
    EXPECT_EQ(writer.status(), MovieWriterStatus::writing);
    EXPECT_FALSE(writer.error().has_value());
}

TEST(MovieWriter, SamplesThatCannotBeWrittenAreRefusedOneByOne) {
    test::TempDir dir;
    MovieWriter writer(dir.file(QStringLiteral("a.mp4")), smallH264());
    ASSERT_TRUE(writer.startWriting().has_value());
    ASSERT_TRUE(writer.startSession(videoAt(0).presentationTime).has_value());

    ASSERT_TRUE(writer.appendVideo(videoAt(0)).has_value());
    ASSERT_TRUE(writer.appendVideo(videoAt(2)).has_value());
    EXPECT_EQ(writer.appendVideo(videoAt(2)).error(), MovieWriterError::outOfOrder);
    EXPECT_EQ(writer.appendVideo(videoAt(1)).error(), MovieWriterError::outOfOrder);
    // Before the session start: left out, not an error.
    EXPECT_TRUE(writer.appendVideo(videoAt(-5)).has_value());

    SampleBuffer noPixels = videoAt(3);
    noPixels.pixelBuffer.reset();
    SampleBuffer noTime = videoAt(4);
    noTime.presentationTime = MediaTime::invalid();
    for (const SampleBuffer& bad : {noPixels, noTime, audioAt(videoAt(5).presentationTime, 480)}) {
        EXPECT_EQ(writer.appendVideo(bad).error(), MovieWriterError::unsupportedSample);
    }
    EXPECT_EQ(writer.appendAudio(videoAt(5)).error(), MovieWriterError::unsupportedSample);

    ASSERT_TRUE(writer.appendAudio(audioAt(videoAt(0).presentationTime, 480)).has_value());
    SampleBuffer mono = audioAt(videoAt(1).presentationTime, 480);
    mono.format.audio.channels = 1;
    EXPECT_EQ(writer.appendAudio(mono).error(), MovieWriterError::unsupportedSample);

    EXPECT_EQ(writer.status(), MovieWriterStatus::writing);
    EXPECT_TRUE(writer.finishWriting().has_value());
}

TEST(MovieWriter, SettingsThatCannotBeWrittenFailAtStart) {
    const struct {
        const char* name;
        void (*change)(MovieWriter::Settings&);
    } cases[] = {
        {"no width", [](MovieWriter::Settings& s) { s.width = 0; }},
        {"odd height", [](MovieWriter::Settings& s) { s.height = 47; }},
        {"no frame rate", [](MovieWriter::Settings& s) { s.expectedFrameRate = 0; }},
        {"no key frames", [](MovieWriter::Settings& s) { s.keyFrameInterval = 0; }},
        {"no bit rate", [](MovieWriter::Settings& s) { s.averageBitRate = 0; }},
        {"ProRes in mp4", [](MovieWriter::Settings& s) { s.videoCodec = MovieVideoCodec::proRes; }},
        {"PCM in mp4", [](MovieWriter::Settings& s) { s.audio->codec = platform::MovieAudioCodec::linearPCM; }},
        {"no audio channels", [](MovieWriter::Settings& s) { s.audio->channels = 0; }},
        {"no video queue", [](MovieWriter::Settings& s) { s.videoQueueFrames = 0; }},
        {"no audio queue", [](MovieWriter::Settings& s) { s.audioQueueDuration = MediaTime::zero(); }},
        {"no sync interval", [](MovieWriter::Settings& s) { s.syncInterval = MediaTime::invalid(); }},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MovieWriter::Settings settings = smallH264();
        c.change(settings);
        EXPECT_FALSE(MovieWriter::isValid(settings));
        MovieWriter writer(dir.file(QStringLiteral("bad.mp4")), settings);
        EXPECT_EQ(writer.startWriting().error(), MovieWriterError::invalidSettings);
        EXPECT_EQ(writer.status(), MovieWriterStatus::failed);
        EXPECT_EQ(writer.error(), MovieWriterError::invalidSettings);
        EXPECT_FALSE(QFile::exists(writer.path()));
    }
}

TEST(MovieWriter, DefaultQueueSettingsAreValid) {
    MovieWriter::Settings settings = smallH264();
    const MovieWriter::Settings defaults;
    settings.videoQueueFrames = defaults.videoQueueFrames;
    settings.audioQueueDuration = defaults.audioQueueDuration;
    EXPECT_TRUE(MovieWriter::isValid(settings));
}

TEST(MovieWriter, PathsThatCannotBeCreatedFailAtStart) {
    test::TempDir dir;
    test::TempDir other;
    const QString cases[] = {
        dir.file(QStringLiteral("missing-folder/a.mp4")),
        dir.path(),  // a folder
        QString(),
        // Looks like a URL but is only ever a file name: its folder is missing.
        QStringLiteral("http://127.0.0.1:9/a.mp4"),
    };
    for (const QString& path : cases) {
        SCOPED_TRACE(path.toStdString());
        MovieWriter writer(path, smallH264());
        EXPECT_EQ(writer.startWriting().error(), MovieWriterError::cannotCreateFile);
        EXPECT_EQ(writer.status(), MovieWriterStatus::failed);
        EXPECT_EQ(writer.error(), MovieWriterError::cannotCreateFile);
        EXPECT_FALSE(writer.errorDescription().isEmpty());
    }
    EXPECT_TRUE(QFileInfo(dir.path()).isDir());
}

TEST(MovieWriter, FinishCompletesAndCancelRemovesTheFile) {
    test::TempDir dir;
    for (const bool finish : {true, false}) {
        SCOPED_TRACE(finish);
        MovieWriter writer(dir.file(finish ? QStringLiteral("kept.mp4") : QStringLiteral("dropped.mp4")), smallH264());
        ASSERT_TRUE(writer.startWriting().has_value());
        ASSERT_TRUE(writer.startSession(videoAt(0).presentationTime).has_value());
        for (int frame = 0; frame < 10; ++frame) {
            ASSERT_TRUE(writer.appendVideo(videoAt(frame)).has_value());
        }
        EXPECT_TRUE(QFile::exists(writer.path()));
        if (finish) {
            ASSERT_TRUE(writer.finishWriting().has_value()) << writer.errorDescription().toStdString();
            EXPECT_EQ(writer.status(), MovieWriterStatus::completed);
            EXPECT_GT(QFileInfo(writer.path()).size(), 0);
            writer.cancelWriting();  // too late: the movie stays
            EXPECT_EQ(writer.status(), MovieWriterStatus::completed);
            EXPECT_TRUE(QFile::exists(writer.path()));
        } else {
            writer.cancelWriting();
            EXPECT_EQ(writer.status(), MovieWriterStatus::cancelled);
            EXPECT_FALSE(QFile::exists(writer.path()));
            EXPECT_EQ(writer.finishWriting().error(), MovieWriterError::notWriting);
        }
        EXPECT_EQ(writer.appendVideo(videoAt(20)).error(), MovieWriterError::notWriting);
        EXPECT_FALSE(writer.error().has_value());
    }
}

// Holds the encode thread in front of its next video frame until opened.
class EncoderGate {
public:
    void pass() {
        std::unique_lock lock(mutex_);
        ++arrived_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    void waitForArrivals(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return arrived_ >= count; });
    }
    void open() {
        const std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int arrived_ = 0;
    bool open_ = false;
};

TEST(MovieWriter, FullQueuesRefuseSamplesUntilTheEncoderCatchesUp) {
    test::TempDir dir;
    EncoderGate gate;
    MovieWriter::Settings settings = smallH264();
    settings.videoQueueFrames = 2;
    settings.audioQueueDuration = MediaTime{100, 1000};
    settings.beforeVideoEncode = [&gate] { gate.pass(); };
    MovieWriter writer(dir.file(QStringLiteral("a.mp4")), settings);
    ASSERT_TRUE(writer.startWriting().has_value());
    ASSERT_TRUE(writer.startSession(videoAt(0).presentationTime).has_value());

    // The first frame goes to the encoder, which stalls on it.
    ASSERT_TRUE(writer.appendVideo(videoAt(0)).has_value());
    gate.waitForArrivals(1);
    ASSERT_TRUE(writer.appendVideo(videoAt(1)).has_value());
    EXPECT_TRUE(writer.isReadyForMoreMediaData(MediaType::video));
    ASSERT_TRUE(writer.appendVideo(videoAt(2)).has_value());
    EXPECT_FALSE(writer.isReadyForMoreMediaData(MediaType::video));
    EXPECT_EQ(writer.appendVideo(videoAt(3)).error(), MovieWriterError::notReady);

    // Audio has its own queue: 100 ms of it, in 10 ms buffers.
    int audioAccepted = 0;
    for (int i = 0; i < 20; ++i) {
        const MediaTime at = videoAt(0).presentationTime + MediaTime{480 * i, 48'000};
        if (writer.appendAudio(audioAt(at, 480)).has_value()) ++audioAccepted;
    }
    EXPECT_EQ(audioAccepted, 10);
    EXPECT_FALSE(writer.isReadyForMoreMediaData(MediaType::audio));

    platform::MovieWriter::Statistics statistics = writer.statistics();
    EXPECT_EQ(statistics.videoFramesQueued, 3);
    EXPECT_EQ(statistics.videoFramesEncoded, 0);
    EXPECT_EQ(statistics.audioBuffersQueued, 10);
    EXPECT_EQ(writer.status(), MovieWriterStatus::writing);

    gate.open();
    ASSERT_TRUE(writer.finishWriting().has_value()) << writer.errorDescription().toStdString();
    statistics = writer.statistics();
    EXPECT_EQ(statistics.videoFramesEncoded, 3);
    EXPECT_EQ(statistics.audioFramesWritten, 10 * 480);
    EXPECT_GT(statistics.bytesWritten, 0);
}

TEST(MovieWriter, AudioIsPlacedByTimeAndEveryFrameIsAccountedFor) {
    test::TempDir dir;
    MovieWriter writer(dir.file(QStringLiteral("a.mp4")), smallH264());
    ASSERT_TRUE(writer.startWriting().has_value());
    const MediaTime zero = videoAt(0).presentationTime;
    ASSERT_TRUE(writer.startSession(zero).has_value());
    const auto at = [&](std::int64_t frame) { return zero + MediaTime{frame, 48'000}; };

    ASSERT_TRUE(writer.appendAudio(audioAt(at(-480), 480)).has_value());        // wholly before zero
    ASSERT_TRUE(writer.appendAudio(audioAt(at(0), 480)).has_value());           // [0, 480)
    ASSERT_TRUE(writer.appendAudio(audioAt(at(480 + 4800), 480)).has_value());  // 100 ms gap
    ASSERT_TRUE(writer.appendAudio(audioAt(at(5760 - 2000), 4800)).has_value());  // overlaps 2000
    ASSERT_TRUE(writer.appendAudio(audioAt(at(8560 + 100), 480)).has_value());  // jitter: back to back
    ASSERT_TRUE(writer.appendVideo(videoAt(0)).has_value());
    ASSERT_TRUE(writer.finishWriting().has_value()) << writer.errorDescription().toStdString();

    const MovieWriter::Statistics statistics = writer.statistics();
    EXPECT_EQ(statistics.audioBuffersQueued, 5);
    EXPECT_EQ(statistics.silenceFramesInserted, 4800);
    EXPECT_EQ(statistics.audioFramesTrimmed, 480 + 2000);
    EXPECT_EQ(statistics.audioFramesWritten, 480 + 4800 + 480 + 2800 + 480);
    EXPECT_EQ(statistics.videoFramesEncoded, 1);
}

TEST(MovieWriter, SoundThatStopsEarlyIsCarriedOnAsSilenceToThePicturesEnd) {
    test::TempDir dir;
    MovieWriter writer(dir.file(QStringLiteral("a.mp4")), smallH264());
    ASSERT_TRUE(writer.startWriting().has_value());
    const MediaTime zero = videoAt(0).presentationTime;
    ASSERT_TRUE(writer.startSession(zero).has_value());
    for (int frame = 0; frame < 30; ++frame) {  // one second of picture
        ASSERT_TRUE(writer.appendVideo(videoAt(frame)).has_value());
    }
    ASSERT_TRUE(writer.appendAudio(audioAt(zero, 24'000)).has_value());  // half a second of sound
    ASSERT_TRUE(writer.finishWriting().has_value()) << writer.errorDescription().toStdString();

    const MovieWriter::Statistics statistics = writer.statistics();
    EXPECT_EQ(statistics.silenceFramesInserted, 24'000);
    EXPECT_EQ(statistics.audioFramesWritten, 48'000);
}

TEST(MovieWriter, AHardwareEncoderThatDoesNotOpenFallsBackToSoftware) {
    // A probe that claims VA-API encoders on a node that cannot be opened.
    platform::setHardwareEncoderProbe([] {
        return platform::HardwareEncoderSupport{QStringLiteral("/nonexistent/renderD999"), true, true};
    });
    test::TempDir dir;
    for (const bool prefer : {true, false}) {
        SCOPED_TRACE(prefer);
        MovieWriter::Settings settings = smallH264();
        settings.preferHardwareEncoder = prefer;
        MovieWriter writer(dir.file(QStringLiteral("a.mp4")), settings);
        EXPECT_TRUE(writer.startWriting().has_value()) << writer.errorDescription().toStdString();
        EXPECT_EQ(writer.statistics().videoEncoderName, QStringLiteral("libx264"));
        EXPECT_TRUE(writer.startSession(videoAt(0).presentationTime).has_value());
        EXPECT_TRUE(writer.appendVideo(videoAt(0)).has_value());
        EXPECT_TRUE(writer.finishWriting().has_value()) << writer.errorDescription().toStdString();
        EXPECT_EQ(writer.statistics().videoFramesEncoded, 1);
    }
    platform::setHardwareEncoderProbe({});
}

// Files of this process may grow to `bytes` while it lives; a write beyond
// fails (EFBIG) instead of raising a signal.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

TEST(MovieWriter, AWriteFailureOnTheEncodeThreadStopsTheWriterAndSaysWhy) {
    test::TempDir dir;
    MovieWriter::Settings settings = smallH264();
    settings.averageBitRate = 4'000'000;  // noise at a high rate: the file grows fast
    MovieWriter writer(dir.file(QStringLiteral("a.mp4")), settings);
    ASSERT_TRUE(writer.startWriting().has_value());
    ASSERT_TRUE(writer.startSession(videoAt(0).presentationTime).has_value());
    {
        const FileSizeLimit limit(16 * 1024);
        std::minstd_rand random(7);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        const auto writing = [&] {
            return writer.status() == MovieWriterStatus::writing && std::chrono::steady_clock::now() < deadline;
        };
        for (int frame = 0; writing(); ++frame) {
            SampleBuffer sample = videoAt(frame);
            for (int p = 0; p < sample.pixelBuffer->planeCount(); ++p) {
                const platform::PixelBuffer::Plane& plane = sample.pixelBuffer->plane(p);
                for (std::size_t i = 0; i < plane.bytesPerRow * std::size_t(plane.height); ++i) {
                    plane.data[i] = std::byte(random());
                }
            }
            if (!writer.appendVideo(sample)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(writer.status(), MovieWriterStatus::failed);
    }
    EXPECT_EQ(writer.error(), MovieWriterError::writeFailed);
    EXPECT_FALSE(writer.errorDescription().isEmpty());
    EXPECT_FALSE(writer.isReadyForMoreMediaData(MediaType::video));
    EXPECT_EQ(writer.appendVideo(videoAt(100'000)).error(), MovieWriterError::notWriting);
    EXPECT_EQ(writer.appendAudio(audioAt(videoAt(100'000).presentationTime, 480)).error(),
              MovieWriterError::notWriting);
    EXPECT_EQ(writer.finishWriting().error(), MovieWriterError::writeFailed);
    EXPECT_EQ(writer.status(), MovieWriterStatus::failed);
}

}  // namespace
