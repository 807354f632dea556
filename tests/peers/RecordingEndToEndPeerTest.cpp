// A recording made through the capture engine on the synthetic backend: the
// engine starts the sample-buffer writer, takes samples, finishes it on
// stop and publishes the file; ffprobe reads the published file back.
#include "../capture/engine/EngineTestFixture.h"
#include "../capture/engine/RecordingWriterTestAccess.h"

#include "capture/engine/StandInRecordingPaths.h"
#include "platform/RunFolder.h"
#include "platform/capture/SyntheticCaptureDevice.h"
#include "platform/capture/SyntheticCaptureDevices.h"
#include "support/MovieProbe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

namespace framewell::test {
namespace {

using namespace std::chrono_literals;
using platform::MediaTime;
using platform::SampleBuffer;

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kFPS = 30;
constexpr std::int32_t kVideoScale = 90'000;
constexpr int kRate = 48'000;
const QString plainCardModel = QStringLiteral("UVC Camera VendorID_4660 ProductID_22136");

SampleBuffer videoFrame(int index) {
    SampleBuffer sample;
    sample.format = platform::FormatDescription::video(platform::PixelFormat::nv12, kWidth, kHeight);
    sample.presentationTime = MediaTime{std::int64_t(500) * kVideoScale + std::int64_t(index) * (kVideoScale / kFPS),
                                        kVideoScale};
    sample.duration = MediaTime{kVideoScale / kFPS, kVideoScale};
    sample.pixelBuffer = platform::PixelBuffer::make(platform::PixelFormat::nv12, kWidth, kHeight);
    const platform::PixelBuffer::Plane& y = sample.pixelBuffer->plane(0);
    std::memset(y.data, 16 + (index * 7) % 200, std::size_t(y.bytesPerRow) * std::size_t(y.height));
    const platform::PixelBuffer::Plane& uv = sample.pixelBuffer->plane(1);
    std::memset(uv.data, 128, std::size_t(uv.bytesPerRow) * std::size_t(uv.height));
    return sample;
}

// The audio that plays during video frame `index`: a 440 Hz tone.
SampleBuffer audioChunk(int index) {
    constexpr int frames = kRate / kFPS;
    SampleBuffer sample;
    sample.format = platform::FormatDescription::audioPCM({kRate, 2, platform::AudioSampleFormat::float32, true});
    sample.presentationTime = MediaTime{std::int64_t(500) * kRate + std::int64_t(index) * frames, kRate};
    sample.duration = MediaTime{frames, kRate};
    sample.audioData.resize(frames * 2 * int(sizeof(float)));
    auto* data = reinterpret_cast<float*>(sample.audioData.data());
    for (int i = 0; i < frames; ++i) {
        const float value = 0.3F * float(std::sin(2.0 * M_PI * 440.0 * double(index * frames + i) / kRate));
        data[2 * i] = value;
        data[2 * i + 1] = value;
    }
    return sample;
}

class RecordingEndToEndPeerTest : public EngineTestFixture {
protected:
    void SetUp() override {
        if (!MovieProbe::available()) {
            GTEST_SKIP() << "ffprobe is not installed";
        }
        clock.advance(100s);
        defaults.set(QString::fromLatin1(outputFrameSourceKey), QStringLiteral("raw"));
        makeStore();
        paths = std::make_shared<StandInRecordingPaths>(QStringLiteral("no picture"));
        store->setRecordingPaths(paths);
        card = harness.addCard(QStringLiteral("0x14200000abcd1234"),
                               {platform::SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("420v"), kWidth,
                                                                                   kHeight, {30.0})},
                               false, QStringLiteral("USB Capture HDMI"), plainCardModel);
        ASSERT_TRUE(harness.startRunning(*store, card));
    }
    void TearDown() override {
        harness.openRecordingFinish();
        if (card) {
            card->releaseHeldOpen();
        }
        drain();
    }

    // Frames [from, to) with their audio, as the sample path hands them
    // over, each once the writer's queues have room for it.
    void feed(int from, int to) {
        for (int index = from; index < to; ++index) {
            EXPECT_TRUE(RecordingWriterTestAccess::waitForRoom(*store)) << "the writer's queues stay full";
            store->appendFourKRecordingSample(videoFrame(index), true, std::nullopt);
            store->appendFourKRecordingSample(audioChunk(index), false, std::nullopt);
        }
    }
    QString movFolder() const { return temp.path() + QStringLiteral("/Movies/RavikFramewell/MOV"); }

    std::shared_ptr<StandInRecordingPaths> paths;
    std::shared_ptr<platform::SyntheticCaptureDevice> card;
};

TEST_F(RecordingEndToEndPeerTest, RecordedSamplesArePublishedInTheRecordingFolder) {
    const auto started = harness.startRecording(*store, card);
    ASSERT_TRUE(started.has_value()) << started.error().localizedDescription.toStdString();
    EXPECT_EQ(QFileInfo(*started).absolutePath(), movFolder());
    ASSERT_TRUE(store->activeRecordingOutput().has_value());
    EXPECT_EQ(store->activeRecordingOutput()->width, kWidth);

    feed(0, 60);
    int stopped = 0;
    store->stopRecording([&] { ++stopped; });
    harness.settleRecording(*store);

    EXPECT_EQ(stopped, 1);
    EXPECT_FALSE(store->isRecording());
    EXPECT_FALSE(store->isRecordingActive());
    EXPECT_FALSE(store->activeRecordingOutput().has_value());
    ASSERT_EQ(store->lastRecordingURL(), std::optional<QString>(*started)) << store->lastError().toStdString();
    EXPECT_TRUE(store->lastError().isEmpty());
    EXPECT_EQ(store->recentRecordingURLs(), QStringList{*started});
    EXPECT_EQ(QDir(store->stagingRunDirectory().value_or(QString())).entryList(QDir::Files),
              QStringList{QStringLiteral("owner.lock")});
    EXPECT_EQ(paths->reports.filter(QStringLiteral("record_completed")).size(), 1);
    EXPECT_EQ(countLines(QStringLiteral("[4K Recording] writer finished ✓ raw-")), 1);

    const std::optional<MovieProbe> probe = MovieProbe::of(*started);
    ASSERT_TRUE(probe.has_value());
    ASSERT_TRUE(probe->readable);
    EXPECT_EQ(probe->videoCodec, QStringLiteral("hevc"));
    EXPECT_EQ(probe->width, kWidth);
    EXPECT_EQ(probe->height, kHeight);
    EXPECT_EQ(probe->videoFrames, 60);
    EXPECT_TRUE(probe->hasAudio);
    EXPECT_EQ(probe->audioSampleRate, kRate);
    EXPECT_NEAR(probe->videoStartTime, 0.0, 0.001);
}

TEST_F(RecordingEndToEndPeerTest, FragmentsOfAFailedWriterArePublishedAsAnInterruptedRecording) {
    const auto started = harness.startRecording(*store, card);
    ASSERT_TRUE(started.has_value()) << started.error().localizedDescription.toStdString();
    const std::uint64_t generation = *store->activeRecordingGeneration();
    feed(0, 300);  // several fragments of media (and past the encoder's delay)
    const QString runFolder = store->stagingRunDirectory().value_or(QString());
    const QStringList staged = QDir(runFolder).entryList({QStringLiteral("raw-*")}, QDir::Files);
    ASSERT_EQ(staged.size(), 1);
    const QString staging = runFolder + QLatin1Char('/') + staged.front();
    // What the file held when the writer failed: its fragments so far.
    const QString fragments = runFolder + QStringLiteral("/raw-fragments.mov");
    ASSERT_TRUE(QFile::copy(staging, fragments));
    ASSERT_GT(QFileInfo(fragments).size(), 1025);
    ASSERT_TRUE(MovieProbe::of(fragments)->readable) << QFileInfo(fragments).size();

    ASSERT_EQ(harness.failRecordingWriter(*store, fragments), generation);
    harness.settleUntil(*store, [this] { return !store->activeRecordingGeneration().has_value(); });

    ASSERT_EQ(store->lastRecordingURL(), std::optional<QString>(*started)) << store->lastError().toStdString();
    EXPECT_TRUE(store->lastError().contains(QStringLiteral("encoder stopped"))) << store->lastError().toStdString();
    EXPECT_NE(store->lastError(), QStringLiteral("encoder stopped"));  // the interruption text, not the bare error
    EXPECT_EQ(countLines(QStringLiteral("[4K Recording] writer failed; publishing raw-fragments.mov as interrupted")),
              1);
    const std::optional<MovieProbe> probe = MovieProbe::of(*started);
    ASSERT_TRUE(probe.has_value());
    EXPECT_TRUE(probe->readable);
    EXPECT_GT(probe->videoFrames, 0);

    // The writer's own (complete) file arrives late: it is published
    // beside, listed, and changes nothing else.
    const QString lastError = store->lastError();
    harness.releaseRecordingFinish(*store);
    harness.settleUntil(*store, [this] { return store->recentRecordingURLs().size() == 2; });
    EXPECT_EQ(countLines(QStringLiteral("[4K Recording] ignored stale writer completion generation=") +
                         QString::number(generation)),
              1);
    EXPECT_EQ(store->lastRecordingURL(), std::optional<QString>(*started));
    EXPECT_EQ(store->lastError(), lastError);
    const QString late = store->recentRecordingURLs().front();
    EXPECT_NE(late, *started);
    EXPECT_EQ(QFileInfo(late).absolutePath(), movFolder());
    const std::optional<MovieProbe> lateProbe = MovieProbe::of(late);
    ASSERT_TRUE(lateProbe.has_value());
    EXPECT_TRUE(lateProbe->readable);
    EXPECT_EQ(lateProbe->videoFrames, 300);
}

TEST_F(RecordingEndToEndPeerTest, LeftoverStagingFilesOfAnEarlierRunAreRecoveredWithANotice) {
    const auto started = harness.startRecording(*store, card);
    ASSERT_TRUE(started.has_value()) << started.error().localizedDescription.toStdString();
    feed(0, 30);
    store->stopRecording();
    harness.settleRecording(*store);
    ASSERT_TRUE(QFileInfo::exists(*started));

    // What a run that ended during a recording leaves behind in its run
    // folder: its raw movie, a file its writer had only begun (the file
    // type box alone) and an empty file whose writer never got going.
    QString run;
    {
        auto ended = platform::RunFolder::create(store->outputStagingDirectory());
        ASSERT_TRUE(ended.has_value());
        run = (*ended)->path();
    }
    const QString leftover = run + QStringLiteral("/raw-0A1B2C3D.mov");
    const QString begun = run + QStringLiteral("/raw-1B2C3D4E.mp4");
    const QString empty = run + QStringLiteral("/raw-5E6F7A8B.mov");
    ASSERT_TRUE(QFile::copy(*started, leftover));
    const QByteArray fileTypeBox = QByteArray::fromHex("0000001c667479706d703432000000006d70343269736f6d6d703431");
    for (const auto& [path, bytes] : {std::pair{begun, fileTypeBox}, std::pair{empty, QByteArray()}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    ASSERT_FALSE(store->stagingRecoveryNotice().has_value());

    store->recoverLeftoverStagingFiles();
    drain();

    const QString recovered = movFolder() + QStringLiteral("/Recovered/raw-0A1B2C3D.mov");
    EXPECT_FALSE(QFileInfo::exists(run));
    EXPECT_FALSE(QFileInfo::exists(movFolder() + QStringLiteral("/Recovered/raw-5E6F7A8B.mov")));
    // Not readable as a movie, yet kept byte for byte where the user finds it.
    QFile kept(movFolder() + QStringLiteral("/Recovered/raw-1B2C3D4E.mp4"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), fileTypeBox);
    const std::optional<MovieProbe> probe = MovieProbe::of(recovered);
    ASSERT_TRUE(probe.has_value());
    EXPECT_TRUE(probe->readable);
    EXPECT_EQ(probe->videoFrames, 30);
    ASSERT_TRUE(store->stagingRecoveryNotice().has_value());
    EXPECT_TRUE(store->stagingRecoveryNotice()->contains(QStringLiteral("Recovered")))
        << store->stagingRecoveryNotice()->toStdString();
    EXPECT_TRUE(store->stagingRecoveryNotice()->contains(QStringLiteral("damaged")))
        << store->stagingRecoveryNotice()->toStdString();
}

}  // namespace
}  // namespace framewell::test
