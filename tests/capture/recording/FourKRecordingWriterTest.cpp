// The sample-buffer recording writer's life cycle without reading the files
// back: starts that fail, pause, finish and which samples belong to it.
#include "capture/recording/FourKRecordingWriter.h"

#include "app/FileLogger.h"
#include "capture/recording/ProcessedFrameBus.h"
#include "platform/SerialQueue.h"
#include "platform/codec/MovieWriter.h"
#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <memory>

using namespace framewell;
using platform::MediaTime;
using platform::SampleBuffer;

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 90;
constexpr std::int64_t kTicks = 90'000;
constexpr std::int64_t kHostStart = 500 * kTicks;  // the host clock is far from zero

SampleBuffer videoSample(int index) {
    SampleBuffer sample;
    sample.format = platform::FormatDescription::video(platform::PixelFormat::nv12, kWidth, kHeight);
    sample.presentationTime = MediaTime{kHostStart + index * (kTicks / 30), std::int32_t(kTicks)};
    sample.duration = MediaTime{kTicks / 30, std::int32_t(kTicks)};
    sample.pixelBuffer = platform::PixelBuffer::make(platform::PixelFormat::nv12, kWidth, kHeight);
    return sample;
}

FourKRecordingPlan smallPlan() {
    FourKRecordingPlanInputs in;
    in.sourceSize = QSize(kWidth, kHeight);
    in.codec = RecordingCodec::h264;
    in.container = ContainerFormat::mp4;
    in.measuredFPS = 30;
    return FourKRecordingPlan::make(in);
}

class FourKRecordingWriterTest : public ::testing::Test {
protected:
    FourKRecordingWriter::Services services() {
        FourKRecordingWriter::Services s;
        s.bus = &bus;
        s.logger = &logger;
        s.now = [this] { return now; };
        s.audioDSPSnapshot = [] {
            AudioDSPSnapshot neutral;
            neutral.limiterEnabled = false;
            return neutral;
        };
        s.finishQueue = finishQueue;
        return s;
    }

    // Starts the writer and waits until its file is open.
    bool startOpen(const QString& path, const FourKRecordingPlan& plan) {
        const bool started = writer.start(path, plan).has_value();
        finishQueue->sync([] {});
        return started && writer.isReadyForMoreMediaData(true);
    }

    // Finishes the writer and waits for its completion.
    FourKRecordingFinish finished() {
        std::optional<FourKRecordingFinish> result;
        EXPECT_TRUE(writer.finish([&result](FourKRecordingFinish finish) { result = std::move(finish); }));
        finishQueue->sync([] {});
        EXPECT_TRUE(result.has_value());
        return result.value_or(FourKRecordingFinish{});
    }

    test::TempDir dir;
    FileLogger logger{dir.file(QStringLiteral("log.txt"))};
    double now = 500;
    ProcessedFrameBus bus{[this] { return now; }, [](double, std::function<void()>) {}};
    std::shared_ptr<platform::SerialQueue> finishQueue =
        std::make_shared<platform::SerialQueue>(QStringLiteral("com.ravik.test.recording-finish"));
    FourKRecordingWriter writer{services()};
};

TEST_F(FourKRecordingWriterTest, WithoutAWriterNothingIsTakenAndFinishChangesNothing) {
    EXPECT_EQ(writer.append(videoSample(0), true, std::nullopt), FourKRecordingWriter::AppendResult::noWriter);
    // A sample of another source is not this recording's at all.
    EXPECT_EQ(writer.append(videoSample(0), true, 4), FourKRecordingWriter::AppendResult::handled);
    EXPECT_FALSE(writer.hasWriter());
    EXPECT_EQ(writer.url(), std::nullopt);
    EXPECT_EQ(writer.togglePause(), std::nullopt);
    bool called = false;
    EXPECT_FALSE(writer.finish([&called](FourKRecordingFinish) { called = true; }));
    finishQueue->sync([] {});
    EXPECT_FALSE(called);
}

TEST_F(FourKRecordingWriterTest, AnUnsupportedPlanIsRefusedAtOnceAndKeepsNothing) {
    struct Case {
        const char* name;
        QSize outputSize;
        int recordedFPS;
    };
    const Case cases[] = {{"no output size", QSize(0, 0), 30}, {"no frame rate", QSize(kWidth, kHeight), 0}};
    for (const Case& c : cases) {
        FourKRecordingPlan plan = smallPlan();
        plan.outputSize = c.outputSize;
        plan.recordedFPS = c.recordedFPS;
        const QString path = dir.file(QStringLiteral("raw-unsupported.mp4"));
        const auto started = writer.start(path, plan);
        ASSERT_FALSE(started.has_value()) << c.name;
        const RecordingWriterError unsupported{QStringLiteral("RavikFramewell"), 24,
                                               QStringLiteral("4K recording encoder configuration is unsupported")};
        EXPECT_EQ(started.error(), unsupported) << c.name;
        EXPECT_FALSE(writer.hasWriter()) << c.name;
        finishQueue->sync([] {});
        EXPECT_FALSE(QFile::exists(path)) << c.name;
    }
}

TEST_F(FourKRecordingWriterTest, AFileThatCannotBeOpenedEndsTheRecordingLaterAndKeepsNothing) {
    const QString path = dir.file(QStringLiteral("missing/raw-1.mp4"));
    std::optional<FourKRecordingFinish> failure;
    ASSERT_TRUE(writer.start(path, smallPlan(), [&failure](FourKRecordingFinish finish) { failure = finish; })
                    .has_value());
    finishQueue->sync([] {});
    ASSERT_TRUE(failure.has_value());
    EXPECT_FALSE(failure->completed);
    ASSERT_TRUE(failure->error.has_value());
    EXPECT_EQ(failure->error->domain, QStringLiteral("RavikFramewell.MovieWriter"));
    EXPECT_EQ(failure->error->code, int(platform::MovieWriterError::cannotCreateFile));
    EXPECT_FALSE(failure->error->description.isEmpty());
    EXPECT_EQ(failure->url, path);
    EXPECT_FALSE(writer.hasWriter());
    EXPECT_FALSE(QFile::exists(path));
    // Let go like a finished recording: a finish finds nothing, a start works.
    EXPECT_FALSE(writer.finish([](FourKRecordingFinish) {}));
    EXPECT_TRUE(startOpen(dir.file(QStringLiteral("raw-after.mp4")), smallPlan()));
    EXPECT_TRUE(finished().completed);
}

TEST_F(FourKRecordingWriterTest, SamplesBeforeTheFileIsOpenAreLeftOutUncounted) {
    // The finish queue is busy: the opening waits behind this step.
    std::promise<void> release;
    finishQueue->async([opened = release.get_future().share()] { opened.wait(); });
    ASSERT_TRUE(writer.start(dir.file(QStringLiteral("raw-opening.mp4")), smallPlan()).has_value());
    EXPECT_TRUE(writer.hasWriter());
    EXPECT_FALSE(writer.isReadyForMoreMediaData(true));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(writer.append(videoSample(i), true, std::nullopt), FourKRecordingWriter::AppendResult::handled);
    }
    release.set_value();
    finishQueue->sync([] {});
    writer.append(videoSample(3), true, std::nullopt);
    const FourKRecordingFinish result = finished();
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.videoAccepted, 1);
    EXPECT_EQ(result.videoBackpressureDrops, 0);
    EXPECT_EQ(result.nonMonotonicDrops, 0);
}

TEST_F(FourKRecordingWriterTest, AFinishWhileOpeningCompletesTheFileAfterTheOpening) {
    const QString path = dir.file(QStringLiteral("raw-quick.mp4"));
    bool failureReported = false;
    ASSERT_TRUE(
        writer.start(path, smallPlan(), [&failureReported](FourKRecordingFinish) { failureReported = true; })
            .has_value());
    const FourKRecordingFinish result = finished();
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.url, path);
    EXPECT_FALSE(failureReported);
}

TEST_F(FourKRecordingWriterTest, ASecondStartIsRefusedAndTheRunningRecordingGoesOn) {
    const QString first = dir.file(QStringLiteral("raw-first.mp4"));
    ASSERT_TRUE(startOpen(first, smallPlan()));
    const auto second = writer.start(dir.file(QStringLiteral("raw-second.mp4")), smallPlan());
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), (RecordingWriterError{QStringLiteral("RavikFramewell"), 25,
                                                    QStringLiteral("4K recording writer failed to start")}));
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("raw-second.mp4"))));
    EXPECT_EQ(writer.url(), first);

    EXPECT_EQ(writer.append(videoSample(0), true, std::nullopt), FourKRecordingWriter::AppendResult::handled);
    const FourKRecordingFinish result = finished();
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_EQ(result.url, first);
    EXPECT_EQ(result.videoAccepted, 1);
    EXPECT_FALSE(writer.hasWriter());
    EXPECT_EQ(writer.url(), std::nullopt);
}

TEST_F(FourKRecordingWriterTest, PauseTogglesAndPausedSamplesAreLeftOut) {
    ASSERT_TRUE(startOpen(dir.file(QStringLiteral("raw-pause.mp4")), smallPlan()));
    writer.append(videoSample(0), true, std::nullopt);
    EXPECT_EQ(writer.togglePause(), true);
    writer.append(videoSample(1), true, std::nullopt);
    writer.append(videoSample(2), true, std::nullopt);
    EXPECT_EQ(writer.togglePause(), false);
    writer.append(videoSample(3), true, std::nullopt);
    EXPECT_EQ(finished().videoAccepted, 2);
}

TEST_F(FourKRecordingWriterTest, OnlyTheRecordedSourcesSamplesAreWritten) {
    struct Case {
        const char* name;
        std::optional<std::uint64_t> recorded;
        std::optional<std::uint64_t> delivered;
        int expectedAccepted;
    };
    const Case cases[] = {
        {"capture", std::nullopt, std::nullopt, 3},
        {"capture while a phone records", 7, std::nullopt, 0},
        {"current phone", 7, 7, 3},
        {"old phone", 7, 6, 0},
        {"phone without a phone recording", std::nullopt, 7, 0},
    };
    int index = 0;
    for (const Case& c : cases) {
        writer.setExternalSourceGeneration(c.recorded);
        ASSERT_TRUE(startOpen(dir.file(QStringLiteral("raw-%1.mp4").arg(index++)), smallPlan()));
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(writer.append(videoSample(i), true, c.delivered), FourKRecordingWriter::AppendResult::handled)
                << c.name;
        }
        EXPECT_EQ(finished().videoAccepted, c.expectedAccepted) << c.name;
    }
    writer.setExternalSourceGeneration(std::nullopt);
}

TEST_F(FourKRecordingWriterTest, FinishCarriesTheCountersAndResetsThemForTheNextRecording) {
    ASSERT_TRUE(startOpen(dir.file(QStringLiteral("raw-a.mp4")), smallPlan()));
    writer.append(videoSample(0), true, std::nullopt);
    writer.append(videoSample(1), true, std::nullopt);
    writer.append(videoSample(1), true, std::nullopt);  // the same time again
    const FourKRecordingFinish first = finished();
    EXPECT_EQ(first.videoAccepted, 2);
    EXPECT_EQ(first.nonMonotonicDrops, 1);

    ASSERT_TRUE(startOpen(dir.file(QStringLiteral("raw-b.mp4")), smallPlan()));
    // Times of the last recording are no measure for this one.
    writer.append(videoSample(0), true, std::nullopt);
    const FourKRecordingFinish second = finished();
    EXPECT_EQ(second.videoAccepted, 1);
    EXPECT_EQ(second.nonMonotonicDrops, 0);
}

TEST_F(FourKRecordingWriterTest, ProcessedRecordingsHoldTheBusTapOnlyWhileTheyRun) {
    FourKRecordingPlanInputs in;
    in.sourceSize = QSize(kWidth, kHeight);
    in.codec = RecordingCodec::h264;
    in.measuredFPS = 30;
    in.processed = true;
    in.matchPreview = true;
    in.previewExtent = QSize(kWidth, kHeight);
    {
        FourKRecordingWriter unfinished{services()};
        ASSERT_TRUE(unfinished.start(dir.file(QStringLiteral("raw-unfinished.mov")), FourKRecordingPlan::make(in))
                        .has_value());
        EXPECT_EQ(bus.registeredTap(ProcessedFrameConsumer::recording),
                  (ProcessedFrameTap{ProcessedFrameConsumer::recording, kWidth, kHeight, 0, true}));
    }
    // Gone with its writer: the bus pushes to nobody.
    EXPECT_EQ(bus.registeredTap(ProcessedFrameConsumer::recording), std::nullopt);
    ProcessedFrame frame;
    frame.pixelBuffer = platform::PixelBuffer::make(platform::PixelFormat::bgra, kWidth, kHeight);
    frame.presentationTime = MediaTime{kHostStart, std::int32_t(kTicks)};
    frame.duration = MediaTime{kTicks / 30, std::int32_t(kTicks)};
    bus.publish(frame, ProcessedFrameConsumer::recording);

    ASSERT_TRUE(writer.start(dir.file(QStringLiteral("raw-finished.mov")), FourKRecordingPlan::make(in)).has_value());
    EXPECT_TRUE(bus.registeredTap(ProcessedFrameConsumer::recording).has_value());
    finished();
    EXPECT_EQ(bus.registeredTap(ProcessedFrameConsumer::recording), std::nullopt);
}

}  // namespace
