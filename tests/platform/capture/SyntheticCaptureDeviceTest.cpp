#include "platform/ObjCExceptionCatcher.h"
#include "platform/capture/CaptureDeviceInput.h"
#include "platform/capture/SyntheticCaptureDevice.h"
#include "platform/capture/SyntheticCaptureDevices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>

using namespace framewell::platform;

namespace {

// Collects what a stream delivers; samples arrive on the emitting thread
// (manual mode) or the stream's thread (real time).
struct RecordingSink {
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<SampleBuffer> samples;
    std::vector<CaptureError> failures;

    CaptureStreamSink sink() {
        return {[this](const SampleBuffer& sample) {
                    std::lock_guard guard(lock);
                    samples.push_back(sample);
                    arrived.notify_all();
                },
                [this](const CaptureError& error) {
                    std::lock_guard guard(lock);
                    failures.push_back(error);
                }};
    }
    void waitFor(std::size_t count) {
        std::unique_lock guard(lock);
        arrived.wait(guard, [&] { return samples.size() >= count; });
    }
};

std::unique_ptr<CaptureDeviceStream> open(CaptureDevice& device, RecordingSink& recorder) {
    auto stream = device.openStream(recorder.sink());
    EXPECT_TRUE(stream.has_value());
    return stream ? std::move(*stream) : nullptr;
}

}  // namespace

TEST(SyntheticCaptureDevice, DeliversTheActiveFormatsPixelFormatAndSize) {
    struct Case {
        CaptureFormatDescription format;
        PixelFormat expected;
        std::uint8_t firstByte;  // of the first row: the white bar
    };
    const Case cases[] = {
        {SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("420v"), 64, 36, {30}), PixelFormat::nv12, 180},
        {SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("dmb1"), 64, 36, {60}), PixelFormat::nv12, 180},
        {SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("x420"), 64, 36, {30}), PixelFormat::p010, 0},
        {SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("yuvs"), 64, 36, {30}), PixelFormat::yuy2, 180},
        {SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("2vuy"), 64, 36, {30}), PixelFormat::uyvy, 128},
        {SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("BGRA"), 64, 36, {25}), PixelFormat::bgra, 191},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format.fourCC.toStdString());
        CaptureDeviceDescription description;
        description.uniqueID = QStringLiteral("cam");
        description.formats = {c.format};
        description.activeFormatIndex = 0;
        const auto device = SyntheticCaptureDevice::makeVideo(description);
        RecordingSink recorder;
        auto stream = open(*device, recorder);
        EXPECT_EQ(device->emitVideoFrames(2), 2);
        ASSERT_EQ(recorder.samples.size(), 2u);
        const auto& frame = recorder.samples[0];
        EXPECT_EQ(frame.format, FormatDescription::video(c.expected, 64, 36));
        EXPECT_EQ(frame.pixelBuffer->format(), c.expected);
        EXPECT_EQ(std::to_integer<int>(frame.pixelBuffer->plane(0).data[0]), c.firstByte);
        const auto& rate = c.format.frameRateRanges.front().minFrameDuration;
        EXPECT_EQ(frame.duration, (MediaTime{rate.numerator, std::int32_t(rate.denominator)}));
        EXPECT_EQ(recorder.samples[1].presentationTime - frame.presentationTime, frame.duration);
        // Rows are copies of the first, and the pattern moves between frames.
        const auto& plane = frame.pixelBuffer->plane(0);
        EXPECT_EQ(std::memcmp(plane.data, plane.data + plane.bytesPerRow * 35, plane.bytesPerRow), 0);
        EXPECT_NE(std::memcmp(plane.data, recorder.samples[1].pixelBuffer->plane(0).data, plane.bytesPerRow), 0);
        EXPECT_EQ(device->emitAudioBuffers(1), 0);  // no sound on a plain camera
    }
}

TEST(SyntheticCaptureDevice, ProducesATwelveDecibelDownTonePerTenMilliseconds) {
    const auto microphone = SyntheticCaptureDevice::makeAudio(QStringLiteral("mic"), QStringLiteral("Mic"));
    EXPECT_TRUE(microphone->hasMediaType(CaptureMediaType::audio));
    EXPECT_FALSE(microphone->hasMediaType(CaptureMediaType::video));
    RecordingSink recorder;
    auto stream = open(*microphone, recorder);
    EXPECT_EQ(microphone->emitAudioBuffers(2), 2);
    EXPECT_EQ(microphone->emitVideoFrames(1), 0);
    ASSERT_EQ(recorder.samples.size(), 2u);
    const auto& buffer = recorder.samples[0];
    EXPECT_EQ(buffer.format.audio, (AudioStreamDescription{48000, 2, AudioSampleFormat::float32, true}));
    ASSERT_EQ(buffer.audioFrameCount(), 480);
    EXPECT_EQ(recorder.samples[1].presentationTime - buffer.presentationTime, (MediaTime{480, 48000}));

    std::vector<float> pcm(960);
    std::memcpy(pcm.data(), buffer.audioData.constData(), pcm.size() * sizeof(float));
    float peak = 0;
    for (std::size_t i = 0; i < 480; ++i) {
        EXPECT_EQ(pcm[2 * i], pcm[2 * i + 1]);
        peak = std::max(peak, std::abs(pcm[2 * i]));
    }
    EXPECT_NEAR(20 * std::log10(peak), -12.0, 0.01);
    // 1 kHz at 48 kHz: the wave repeats every 48 frames.
    EXPECT_NEAR(pcm[2 * 5], pcm[2 * 53], 1e-6);
}

TEST(SyntheticCaptureDevice, ConfigurationFollowsTheFrameworkRulesAndScriptedFaults) {
    const auto camera = SyntheticCaptureDevice::makeVideo(SyntheticCaptureDevices::demoCamera());
    const auto formats = camera->formats();
    const auto& hd60 = formats[3];  // 420v 1280x720 at 60 or 30
    EXPECT_THROW(camera->setActiveFormat(hd60), FrameworkException);  // not locked

    const CaptureError busy{QStringLiteral("AVFoundationErrorDomain"), -11852, QStringLiteral("no access")};
    camera->setLockFailure(busy);
    EXPECT_EQ(camera->lockForConfiguration().error(), busy);
    camera->setLockFailure(std::nullopt);
    ASSERT_TRUE(camera->lockForConfiguration());

    camera->setActiveFormat(hd60);
    EXPECT_EQ(camera->activeFormat(), hd60);
    EXPECT_EQ(camera->activeVideoMinFrameDuration(), (CaptureFrameDuration{1, 60}));  // the format's default

    struct DurationCase {
        CaptureFrameDuration duration;
        bool accepted;
    };
    const DurationCase durations[] = {{{1, 30}, true}, {{1, 60}, true}, {{1, 25}, false}, {{1, 120}, false}};
    for (const auto& d : durations) {
        SCOPED_TRACE(d.duration.denominator);
        if (d.accepted) {
            camera->setActiveVideoMinFrameDuration(d.duration);
            EXPECT_EQ(camera->activeVideoMinFrameDuration(), d.duration);
        } else {
            EXPECT_THROW(camera->setActiveVideoMinFrameDuration(d.duration), FrameworkException);
        }
    }
    EXPECT_THROW(camera->setActiveFormat(SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("420v"), 3840, 2160, {30})),
                 FrameworkException);

    camera->setDriverOverridesFormatTo(formats[0]);
    camera->setActiveFormat(hd60);
    EXPECT_EQ(camera->activeFormat(), formats[0]);
    EXPECT_EQ(camera->description().activeFormatIndex, 0);
    camera->setDriverOverridesFormatTo(std::nullopt);

    camera->setSettersThrow(true);
    EXPECT_THROW(camera->setActiveFormat(hd60), FrameworkException);
    EXPECT_THROW(camera->setActiveVideoMaxFrameDuration({1, 30}), FrameworkException);
    camera->unlockForConfiguration();
}

TEST(SyntheticCaptureDevice, DisconnectFailsOpenStreamsOnceAndRefusesNewOnes) {
    const auto camera = SyntheticCaptureDevice::makeVideo(SyntheticCaptureDevices::demoCamera());
    RecordingSink recorder;
    auto stream = open(*camera, recorder);
    camera->disconnect();
    camera->disconnect();
    ASSERT_EQ(recorder.failures.size(), 1u);
    EXPECT_EQ(recorder.failures[0].domain, QStringLiteral("AVFoundationErrorDomain"));
    EXPECT_EQ(recorder.failures[0].code, -11808);
    EXPECT_FALSE(camera->isConnected());
    EXPECT_EQ(camera->emitVideoFrames(1), 0);

    RecordingSink later;
    EXPECT_FALSE(camera->openStream(later.sink()).has_value());
    EXPECT_FALSE(CaptureDeviceInput::make(camera).has_value());
    EXPECT_FALSE(CaptureDeviceInput::make(nullptr).has_value());

    camera->reconnect();
    EXPECT_TRUE(CaptureDeviceInput::make(camera).has_value());
    auto again = open(*camera, later);
    EXPECT_EQ(camera->emitVideoFrames(1), 1);
    stream->stop();
    stream->stop();  // idempotent
    EXPECT_EQ(camera->openStreamCount(), 1);
}

TEST(SyntheticCaptureDevice, ExhaustedPoolDropsFramesUntilConsumersLetGo) {
    const auto camera = SyntheticCaptureDevice::makeVideo(SyntheticCaptureDevices::demoCamera());
    RecordingSink recorder;
    auto stream = open(*camera, recorder);
    const int delivered = camera->emitVideoFrames(10);  // the recorder keeps every frame
    EXPECT_LT(delivered, 10);
    EXPECT_GT(delivered, 0);
    recorder.samples.clear();
    EXPECT_EQ(camera->emitVideoFrames(1), 1);
}

TEST(SyntheticCaptureDevice, RealTimeStreamsPaceThemselvesAndStopJoining) {
    CaptureDeviceDescription description;
    description.uniqueID = QStringLiteral("cam");
    description.formats = {SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("420v"), 32, 18, {100})};
    description.activeFormatIndex = 0;
    SyntheticDeviceOptions options;
    options.mode = SyntheticDeliveryMode::realTime;
    options.muxed = true;
    const auto card = SyntheticCaptureDevice::makeVideo(description, options);
    RecordingSink recorder;
    auto stream = open(*card, recorder);
    recorder.waitFor(6);
    stream->stop();
    EXPECT_EQ(card->openStreamCount(), 0);
    std::lock_guard guard(recorder.lock);
    const auto video = std::count_if(recorder.samples.begin(), recorder.samples.end(),
                                     [](const SampleBuffer& s) { return s.isVideo(); });
    EXPECT_GT(video, 0);
    EXPECT_GT(std::ptrdiff_t(recorder.samples.size()) - video, 0);  // and sound
}
