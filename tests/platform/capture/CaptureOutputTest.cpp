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

TEST(CaptureOutput, TheConnectionsMinimumFrameDurationThinsFasterSources) {
    // A count that ends no case on a line of the pacing grid.
    constexpr std::size_t frames = 118;
    struct Case {
        const char* name;
        CaptureFrameDuration minimum;  // invalid: none set
        CaptureFrameDuration maximum;
        double sourceRate;
        std::int64_t jitterNanoseconds;  // added to every other frame's time
        std::size_t expected;            // of the frames sent
    };
    const Case cases[] = {
        {"no minimum passes everything", {}, {}, 60, 0, frames},
        {"60 fps thinned to 30", {1, 30}, {1, 30}, 60, 0, frames / 2},
        {"120 fps thinned to 30", {1, 30}, {}, 120, 0, (frames + 3) / 4},
        {"30 fps with capture jitter loses nothing", {1, 30}, {1, 30}, 30, 3'000'000, frames},
        {"29.97 fps at a 1/30 minimum loses nothing", {1, 30}, {}, 29.97, 0, frames},
        {"a slower source than the maximum loses nothing", {}, {1, 30}, 24, 0, frames},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto output = CaptureOutput::makeVideoDataOutput();
        if (c.minimum.isValid()) output->videoConnection()->setVideoMinFrameDuration(c.minimum);
        if (c.maximum.isValid()) output->videoConnection()->setVideoMaxFrameDuration(c.maximum);
        SampleCollector collector;
        collector.attach(*output);
        for (std::size_t i = 0; i < frames; ++i) {
            SampleBuffer sample = videoSample();
            const auto at = std::int64_t(double(i) * 1e9 / c.sourceRate) + (i % 2 ? c.jitterNanoseconds : 0);
            sample.presentationTime = {at, 1'000'000'000};
            output->deliver(sample);
        }
        EXPECT_EQ(collector.count(), c.expected);
        EXPECT_EQ(output->framesDroppedForFrameDuration(), frames - c.expected);
    }

    // A restarted stream whose clock starts over is paced afresh, not held
    // back until the old times come round again.
    const auto output = CaptureOutput::makeVideoDataOutput();
    output->videoConnection()->setVideoMinFrameDuration({1, 30});
    SampleCollector collector;
    collector.attach(*output);
    for (const std::int64_t at : {std::int64_t{90'000'000'000}, std::int64_t{90'033'400'000}, std::int64_t{1'000'000'000},
                                  std::int64_t{1'033'400'000}}) {
        SampleBuffer sample = videoSample();
        sample.presentationTime = {at, 1'000'000'000};
        output->deliver(sample);
    }
    EXPECT_EQ(collector.count(), 4u);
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
