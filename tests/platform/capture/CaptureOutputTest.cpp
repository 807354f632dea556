#include "CaptureTestSupport.h"

#include "platform/ObjCExceptionCatcher.h"

#include <gtest/gtest.h>

#include <latch>

using namespace framewell::platform;
using framewell::platform::testing::SampleCollector;

namespace {

SampleBuffer videoSample() {
    SampleBuffer sample;
    sample.format = FormatDescription::video(PixelFormat::nv12, 16, 16);
    sample.pixelBuffer = PixelBuffer::make(PixelFormat::nv12, 16, 16);
    return sample;
}

SampleBuffer audioSample() {
    SampleBuffer sample;
    sample.format = FormatDescription::audioPCM({48000, 2, AudioSampleFormat::float32, true});
    sample.audioData = QByteArray(3840, '\0');
    return sample;
}

}  // namespace

TEST(CaptureOutput, DropsLateVideoFramesOnlyWhenAskedTo) {
    struct Case {
        const char* name;
        bool discardsLate;
        bool video;
        std::size_t expected;  // of three samples sent while the delegate's queue is busy
    };
    const Case cases[] = {
        {"discarding video", true, true, 1},
        {"queueing video", false, true, 3},
        {"audio is never discarded", true, false, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto output = c.video ? CaptureOutput::makeVideoDataOutput() : CaptureOutput::makeAudioDataOutput();
        output->setAlwaysDiscardsLateVideoFrames(c.discardsLate);
        SampleCollector collector;
        collector.attach(*output);

        std::latch gate(1);
        collector.queue()->async([&] { gate.wait(); });  // the delegate's queue is busy
        for (int i = 0; i < 3; ++i) output->deliver(c.video ? videoSample() : audioSample());
        gate.count_down();
        EXPECT_EQ(collector.count(), c.expected);

        // Once the earlier frame is done, the next one goes through.
        output->deliver(c.video ? videoSample() : audioSample());
        EXPECT_EQ(collector.count(), c.expected + 1);
    }
}

TEST(CaptureOutput, ClearingTheDelegateStopsDelivery) {
    const auto output = CaptureOutput::makeVideoDataOutput();
    SampleCollector collector;
    collector.attach(*output);
    output->deliver(videoSample());
    EXPECT_TRUE(output->hasSampleBufferDelegate());

    output->setSampleBufferDelegate(nullptr, collector.queue());
    EXPECT_FALSE(output->hasSampleBufferDelegate());
    output->deliver(videoSample());
    collector.attach(*output);
    output->setSampleBufferDelegate([](CaptureOutput&, const SampleBuffer&) {}, nullptr);
    EXPECT_FALSE(output->hasSampleBufferDelegate());
    output->deliver(videoSample());
    EXPECT_EQ(collector.count(), 1u);
}

TEST(CaptureOutput, DelegateSeesTheOutputThatDelivered) {
    const auto output = CaptureOutput::makeVideoDataOutput();
    const auto queue = std::make_shared<SerialQueue>(QStringLiteral("com.ravik.test.identity"));
    std::uint64_t seen = 0;
    output->setSampleBufferDelegate([&](CaptureOutput& from, const SampleBuffer&) { seen = from.id(); }, queue);
    output->deliver(videoSample());
    queue->sync([] {});
    EXPECT_EQ(seen, output->id());
    EXPECT_NE(CaptureOutput::makeVideoDataOutput()->id(), output->id());
}

TEST(CaptureConnection, VideoOutputsCarryAConnectionThatRefusesUnsupportedDurations) {
    struct Case {
        std::shared_ptr<CaptureOutput> output;
        bool hasConnection;
    };
    const Case cases[] = {
        {CaptureOutput::makeVideoDataOutput(), true},
        {CaptureOutput::makeMovieFileOutput(), true},
        {CaptureOutput::makeAudioDataOutput(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.output->kind()));
        auto* connection = c.output->videoConnection();
        ASSERT_EQ(connection != nullptr, c.hasConnection);
        if (!connection) continue;
        ASSERT_TRUE(connection->isVideoMinFrameDurationSupported());
        ASSERT_TRUE(connection->isVideoMaxFrameDurationSupported());
        connection->setVideoMinFrameDuration({1, 60});
        connection->setVideoMaxFrameDuration({1, 30});
        EXPECT_EQ(connection->videoMinFrameDuration(), (CaptureFrameDuration{1, 60}));
        EXPECT_EQ(connection->videoMaxFrameDuration(), (CaptureFrameDuration{1, 30}));
    }
    CaptureConnection fixed(false, false);
    EXPECT_THROW(fixed.setVideoMinFrameDuration({1, 60}), FrameworkException);
    EXPECT_THROW(fixed.setVideoMaxFrameDuration({1, 30}), FrameworkException);
    EXPECT_FALSE(fixed.videoMinFrameDuration().isValid());
}
