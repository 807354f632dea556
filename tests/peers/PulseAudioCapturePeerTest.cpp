// Recording from a real PulseAudio daemon that the test starts on a private
// socket: a tone played into a null output must come back from the output's
// monitor as float samples in the layout the source dictates; a stopped
// stream must stay silent; a source that goes away must be reported once.
#include "platform/audio/PulseAudioCaptureDevice.h"

#include "support/PrivatePulseAudio.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <numbers>

using namespace framewell;
using framewell::test::PrivatePulseAudio;
using framewell::test::TempDir;

namespace {

constexpr int kToneRate = 48'000;
constexpr int kToneSeconds = 20;  // longer than any test waits; stopped early
constexpr float kToneAmplitude = 0.5F;
constexpr auto kEventTimeout = std::chrono::seconds(15);

// What one stream delivered, gathered on the stream's thread.
class Recording {
public:
    platform::CaptureStreamSink sink() {
        return {[this](const platform::SampleBuffer& sample) { add(sample); },
                [this](const platform::CaptureError& error) {
                    std::function<void()> hook;
                    {
                        const std::lock_guard guard(lock_);
                        failures.push_back(error);
                        hook = failureHook_;
                    }
                    if (hook) hook();
                    const std::lock_guard guard(lock_);
                    failureHandled_ = true;
                    changed_.notify_all();
                }};
    }

    // Runs on the stream's thread when the failure arrives, before the
    // failure counts as handled.
    void setFailureHook(std::function<void()> hook) {
        const std::lock_guard guard(lock_);
        failureHook_ = std::move(hook);
    }
    bool failureHandled() const { return failureHandled_; }

    // Waits (bounded) until `done` holds; true when it did.
    bool waitUntil(const std::function<bool(const Recording&)>& done) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, kEventTimeout, [&] { return done(*this); });
    }
    void markStopped() {
        const std::lock_guard guard(lock_);
        stopped_ = true;
    }
    template <typename F>
    auto read(F f) const {
        const std::lock_guard guard(lock_);
        return f(*this);
    }

    std::vector<platform::SampleBuffer> samples;
    std::vector<platform::CaptureError> failures;
    std::int64_t loudFrames = 0;
    int samplesAfterStop = 0;

private:
    void add(const platform::SampleBuffer& sample) {
        const std::lock_guard guard(lock_);
        if (stopped_) ++samplesAfterStop;
        samples.push_back(sample);
        const int channels = std::max(sample.format.audio.channels, 1);
        const auto count = std::size_t(sample.audioData.size()) / sizeof(float);
        for (std::size_t frame = 0; frame < count / std::size_t(channels); ++frame) {
            float value = 0;
            std::memcpy(&value, sample.audioData.constData() + frame * std::size_t(channels) * sizeof(float),
                        sizeof value);
            if (std::fabs(value) > kToneAmplitude / 4) ++loudFrames;
        }
        changed_.notify_all();
    }

    mutable std::mutex lock_;
    std::condition_variable changed_;
    bool stopped_ = false;
    std::function<void()> failureHook_;
    bool failureHandled_ = false;
};

// A 440 Hz stereo tone as raw 32-bit float, for pacat.
QString writeTone(const TempDir& dir) {
    const QString path = dir.file(QStringLiteral("tone.f32"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    std::vector<float> frames(std::size_t(kToneRate) * 2);
    for (int second = 0; second < kToneSeconds; ++second) {
        for (int i = 0; i < kToneRate; ++i) {
            const double t = double(second * kToneRate + i) / kToneRate;
            const auto value = float(kToneAmplitude * std::sin(2 * std::numbers::pi * 440.0 * t));
            frames[std::size_t(i) * 2] = frames[std::size_t(i) * 2 + 1] = value;
        }
        file.write(reinterpret_cast<const char*>(frames.data()), qint64(frames.size() * sizeof(float)));
    }
    return path;
}

// pacat playing the tone into a sink of the private daemon (PULSE_SERVER
// names it); stopped by its own process id.
class TonePlayer {
public:
    TonePlayer(const QString& pacat, const QString& tone, const QString& sink) {
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(pacat, {QStringLiteral("--playback"), QStringLiteral("--raw"),
                               QStringLiteral("--format=float32le"), QStringLiteral("--rate=%1").arg(kToneRate),
                               QStringLiteral("--channels=2"), QStringLiteral("--device=") + sink, tone});
    }
    ~TonePlayer() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(5'000)) {
            process_.kill();
            process_.waitForFinished(5'000);
        }
    }
    TonePlayer(const TonePlayer&) = delete;
    TonePlayer& operator=(const TonePlayer&) = delete;
    bool started() { return process_.waitForStarted(PrivatePulseAudio::readyTimeoutMs); }

private:
    QProcess process_;
};

struct Tools {
    QString pulseaudio;
    QString pacat;
    QString pactl;
};

std::optional<Tools> findTools() {
    const auto pulseaudio = test::findTool(QStringLiteral("pulseaudio"));
    const auto pacat = test::findTool(QStringLiteral("pacat"));
    const auto pactl = test::findTool(QStringLiteral("pactl"));
    if (!pulseaudio || !pacat || !pactl) return std::nullopt;
    return Tools{*pulseaudio, *pacat, *pactl};
}

std::optional<platform::AudioSource> findSource(const platform::AudioSourceList& list, const QString& name) {
    for (const auto& source : list.sources)
        if (source.name == name) return source;
    return std::nullopt;
}

struct LayoutCase {
    const char* sinkOptions;
    double expectedRate;
    int expectedChannels;
};

class PulseAudioCapturePeerTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(PulseAudioCapturePeerTest, RecordsTheToneInTheSourceLayoutAndNothingAfterStop) {
    const auto tools = findTools();
    if (!tools)
        GTEST_SKIP() << "pulseaudio, pacat or pactl is not installed (Debian packages pulseaudio, pulseaudio-utils)";
    const LayoutCase& c = GetParam();

    TempDir dir;
    PrivatePulseAudio daemon(tools->pulseaudio, dir,
                             {QStringLiteral("module-null-sink sink_name=ravik_null ") + QLatin1String(c.sinkOptions)});
    ASSERT_TRUE(daemon.started()) << daemon.output().toStdString();
    const auto listed = daemon.waitForSources();
    ASSERT_TRUE(listed.has_value()) << listed.error().message.toStdString() << "\n" << daemon.output().toStdString();
    const auto monitor = findSource(*listed, QStringLiteral("ravik_null.monitor"));
    ASSERT_TRUE(monitor.has_value());

    platform::PulseAudioCaptureDevice device(*monitor);
    EXPECT_EQ(device.uniqueID(), QStringLiteral("ravik_null.monitor"));
    EXPECT_EQ(device.localizedName(), monitor->description);

    // Record before the tone plays: an idle sink may switch to the tone's
    // rate when a stream arrives, while a sink whose monitor is recorded
    // keeps the rate it was made with.
    Recording recording;
    auto stream = device.openStream(recording.sink());
    ASSERT_TRUE(stream.has_value()) << stream.error().localizedDescription.toStdString();

    TonePlayer player(tools->pacat, writeTone(dir), QStringLiteral("ravik_null"));
    ASSERT_TRUE(player.started());
    // A quarter of a second of the tone.
    const auto quarterSecond = std::int64_t(c.expectedRate / 4);
    ASSERT_TRUE(recording.waitUntil([&](const Recording& r) { return r.loudFrames >= quarterSecond; }))
        << daemon.output().toStdString();
    (*stream)->stop();
    recording.markStopped();

    recording.read([&](const Recording& r) {
        EXPECT_TRUE(r.failures.empty());
        std::int64_t previousStamp = std::numeric_limits<std::int64_t>::min();
        float peak = 0;
        for (const platform::SampleBuffer& sample : r.samples) {
            ASSERT_TRUE(sample.isAudio());
            const auto& layout = sample.format.audio;
            EXPECT_EQ(layout.sampleRate, c.expectedRate);
            EXPECT_EQ(layout.channels, c.expectedChannels);
            EXPECT_EQ(layout.sampleFormat, platform::AudioSampleFormat::float32);
            EXPECT_TRUE(layout.interleaved);
            const int frames = sample.audioFrameCount();
            ASSERT_GT(frames, 0);
            EXPECT_EQ(sample.audioData.size(), qsizetype(frames) * c.expectedChannels * qsizetype(sizeof(float)));
            EXPECT_EQ(sample.duration, (platform::MediaTime{frames, std::int32_t(c.expectedRate)}));
            // Stamps move forward on the monotonic clock.
            const std::int64_t stamp = sample.presentationTime.convertedTo(1'000'000'000).value;
            EXPECT_GT(stamp, previousStamp);
            previousStamp = stamp;
            for (qsizetype i = 0; i + qsizetype(sizeof(float)) <= sample.audioData.size(); i += sizeof(float)) {
                float value = 0;
                std::memcpy(&value, sample.audioData.constData() + i, sizeof value);
                ASSERT_TRUE(std::isfinite(value));
                peak = std::max(peak, std::fabs(value));
            }
        }
        EXPECT_GT(peak, kToneAmplitude / 2);
        EXPECT_LE(peak, 1.0F);
    });

    // A second stream on the same source hears the tone; by the time it has,
    // the stopped one would have too had it not stopped.
    Recording second;
    auto secondStream = device.openStream(second.sink());
    ASSERT_TRUE(secondStream.has_value()) << secondStream.error().localizedDescription.toStdString();
    ASSERT_TRUE(second.waitUntil([&](const Recording& r) { return r.loudFrames >= quarterSecond; }));
    (*secondStream)->stop();
    (*secondStream)->stop();  // idempotent
    EXPECT_EQ(recording.read([](const Recording& r) { return r.samplesAfterStop; }), 0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, PulseAudioCapturePeerTest,
                         ::testing::Values(LayoutCase{"rate=48000 channels=2", 48'000, 2},
                                           LayoutCase{"rate=32000 channels=1", 32'000, 1},
                                           // More than two channels are mixed down to two.
                                           LayoutCase{"rate=44100 channels=4", 44'100, 2}),
                         [](const ::testing::TestParamInfo<LayoutCase>& param) {
                             return "Case" + std::to_string(param.index);
                         });

TEST(PulseAudioCaptureFailurePeerTest, ASourceThatGoesAwayIsReportedOnceAsDisconnected) {
    const auto tools = findTools();
    if (!tools)
        GTEST_SKIP() << "pulseaudio, pacat or pactl is not installed (Debian packages pulseaudio, pulseaudio-utils)";

    TempDir dir;
    PrivatePulseAudio daemon(tools->pulseaudio, dir, {QStringLiteral("module-null-sink sink_name=ravik_null")});
    ASSERT_TRUE(daemon.started()) << daemon.output().toStdString();
    const auto listed = daemon.waitForSources();
    ASSERT_TRUE(listed.has_value()) << listed.error().message.toStdString();
    const auto monitor = findSource(*listed, QStringLiteral("ravik_null.monitor"));
    ASSERT_TRUE(monitor.has_value());

    // A source the server does not have cannot be opened.
    platform::AudioSource missing = *monitor;
    missing.name = QStringLiteral("ravik_absent");
    platform::PulseAudioCaptureDevice absent(missing);
    Recording unused;
    const auto refused = absent.openStream(unused.sink());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().domain, QStringLiteral("AVFoundationErrorDomain"));
    EXPECT_EQ(refused.error().code, -11814);

    platform::PulseAudioCaptureDevice device(*monitor);
    Recording recording;
    auto stream = device.openStream(recording.sink());
    ASSERT_TRUE(stream.has_value()) << stream.error().localizedDescription.toStdString();
    ASSERT_TRUE(recording.waitUntil([](const Recording& r) { return !r.samples.empty(); }));
    EXPECT_TRUE(device.isConnected());

    // The owner may stop the stream from inside the failure callback, on the
    // stream's own thread; a later stop from elsewhere finishes the teardown.
    platform::CaptureDeviceStream* const running = stream->get();
    recording.setFailureHook([running] { running->stop(); });

    const test::ToolRun unload =
        test::runTool(tools->pactl, {QStringLiteral("unload-module"), QStringLiteral("module-null-sink")});
    ASSERT_TRUE(unload.finished && unload.exitCode == 0) << unload.err.toStdString();
    ASSERT_TRUE(recording.waitUntil([](const Recording& r) { return r.failureHandled(); }));
    (*stream)->stop();
    stream->reset();

    recording.read([](const Recording& r) {
        ASSERT_EQ(r.failures.size(), 1u);
        EXPECT_EQ(r.failures.front().domain, QStringLiteral("AVFoundationErrorDomain"));
        EXPECT_EQ(r.failures.front().code, -11808);
    });
    EXPECT_FALSE(device.isConnected());
}

}  // namespace
