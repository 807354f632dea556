#include "platform/codec/MovieWriter.h"
#include "support/TempDir.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace framewell;
using platform::MediaTime;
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
    EXPECT_FALSE(writer.isReadyForMoreMediaData());
    EXPECT_EQ(writer.appendVideo(videoAt(0)).error(), MovieWriterError::notReady);
    EXPECT_EQ(writer.startWriting().error(), MovieWriterError::notWriting);

    ASSERT_TRUE(writer.startSession(videoAt(0).presentationTime).has_value());
    EXPECT_TRUE(writer.isReadyForMoreMediaData());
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
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MovieWriter::Settings settings = smallH264();
        c.change(settings);
        MovieWriter writer(dir.file(QStringLiteral("bad.mp4")), settings);
        EXPECT_EQ(writer.startWriting().error(), MovieWriterError::invalidSettings);
        EXPECT_EQ(writer.status(), MovieWriterStatus::failed);
        EXPECT_EQ(writer.error(), MovieWriterError::invalidSettings);
        EXPECT_FALSE(QFile::exists(writer.path()));
    }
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

}  // namespace
