#pragma once

// Header-only fakes of the monitor's playback graph and PCM converter: the
// engine tests script the output route, refusals and failures, and play the
// scheduled buffers themselves.

#include "platform/ObjCExceptionCatcher.h"
#include "platform/audio/AudioPlaybackEngine.h"

#include <QByteArray>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <deque>
#include <expected>
#include <iterator>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace framewell::test {

// What every engine the factory makes starts from; changed between starts
// by the test.
struct FakeAudioPlaybackScript {
    // The route format of each engine made, in order; once used up, every
    // further engine reports `routeFormat`.
    std::deque<platform::AudioStreamDescription> routeFormatsPerEngine;
    platform::AudioStreamDescription routeFormat{48000, 2, platform::AudioSampleFormat::float32, false};
    // connect() throws for formats at these sample rates.
    std::vector<double> rejectedConnectRates;
    // The next this many start() calls (over all engines) fail.
    int startFailures = 0;
    bool playThrows = false;
    // setOutputDevice() answers this error (its code) when set.
    std::optional<int> outputDeviceFailure;
};

// One playback graph. Thread-safe: the store schedules from its delivery
// queue while the test looks from the main thread.
class FakeAudioPlaybackEngine : public platform::AudioPlaybackEngine {
public:
    struct Scheduled {
        platform::SampleBuffer buffer;
        std::function<void()> consumed;
    };

    FakeAudioPlaybackEngine(std::shared_ptr<FakeAudioPlaybackScript> script, platform::AudioStreamDescription route)
        : script_(std::move(script)), route_(route) {}

    std::expected<void, platform::AudioPlaybackError> setOutputDevice(const QString& deviceName) override {
        std::lock_guard lock(mutex_);
        if (script_->outputDeviceFailure) {
            return std::unexpected(platform::AudioPlaybackError{*script_->outputDeviceFailure, QStringLiteral("refused")});
        }
        outputDevice_ = deviceName;
        return {};
    }
    platform::AudioStreamDescription outputRouteFormat() override { return route_; }
    void setMainVolume(double volume) override {
        std::lock_guard lock(mutex_);
        volume_ = volume;
    }
    void setDelay(double seconds, double wetDryMix) override {
        std::lock_guard lock(mutex_);
        delaySeconds_ = seconds;
        wetDryMix_ = wetDryMix;
    }
    void connect(const platform::AudioStreamDescription& format) override {
        std::lock_guard lock(mutex_);
        connectAttempts_.push_back(format);
        for (double rate : script_->rejectedConnectRates) {
            if (rate == format.sampleRate) {
                throw platform::FrameworkException(QStringLiteral("com.apple.coreaudio.avfaudio"),
                                                   QStringLiteral("format not supported"));
            }
        }
        connected_ = format;
    }
    std::expected<void, platform::AudioPlaybackError> start() override {
        std::lock_guard lock(mutex_);
        if (script_->startFailures > 0) {
            --script_->startFailures;
            return std::unexpected(platform::AudioPlaybackError{-3, QStringLiteral("sink busy")});
        }
        running_ = connected_.has_value();
        return {};
    }
    bool isRunning() const override {
        std::lock_guard lock(mutex_);
        return running_;
    }
    void stop() override {
        std::vector<Scheduled> dropped;
        {
            std::lock_guard lock(mutex_);
            running_ = false;
            playing_ = false;
            ++stops_;
            dropped = takeQueueLocked();
        }
        finish(dropped);
    }
    platform::AudioStreamDescription playerOutputFormat() const override {
        std::lock_guard lock(mutex_);
        if (!connected_ || forgetsPlayerFormat_) {
            return {};
        }
        return *connected_;
    }
    void scheduleBuffer(const platform::SampleBuffer& buffer, std::function<void()> consumed) override {
        std::lock_guard lock(mutex_);
        queue_.push_back({buffer, std::move(consumed)});
        scheduledFrames_.push_back(buffer.audioFrameCount());
        allScheduled_.push_back(buffer);
    }
    void play() override {
        std::lock_guard lock(mutex_);
        ++playCalls_;
        if (script_->playThrows) {
            throw platform::FrameworkException(QStringLiteral("com.apple.coreaudio.avfaudio"),
                                               QStringLiteral("player started when engine not running"));
        }
        playing_ = true;
        renderSampleTime_ = renderSampleTime_.value_or(0);
    }
    void stopPlayer() override {
        std::lock_guard lock(mutex_);
        playing_ = false;
    }
    void resetPlayer() override {
        std::vector<Scheduled> dropped;
        {
            std::lock_guard lock(mutex_);
            ++resets_;
            dropped = takeQueueLocked();
        }
        finish(dropped);
    }
    bool isPlayerPlaying() const override {
        std::lock_guard lock(mutex_);
        return playing_;
    }
    std::optional<std::int64_t> playerRenderSampleTime() const override {
        std::lock_guard lock(mutex_);
        return renderSampleTime_;
    }

    // ---- The test's side ----
    // Plays the oldest `count` scheduled buffers (their completions run on
    // the calling thread, as on the engine's own) and moves the render clock.
    void consume(int count) {
        std::vector<Scheduled> played;
        {
            std::lock_guard lock(mutex_);
            while (count-- > 0 && !queue_.empty()) {
                renderSampleTime_ = renderSampleTime_.value_or(0) + queue_.front().buffer.audioFrameCount();
                played.push_back(std::move(queue_.front()));
                queue_.pop_front();
            }
        }
        finish(played);
    }
    // Frames of every buffer scheduled so far, in order.
    std::vector<int> scheduledFrames() const {
        std::lock_guard lock(mutex_);
        return scheduledFrames_;
    }
    std::vector<platform::SampleBuffer> scheduledBuffers() const {
        std::lock_guard lock(mutex_);
        return allScheduled_;
    }
    std::size_t pendingBuffers() const {
        std::lock_guard lock(mutex_);
        return queue_.size();
    }
    void setRunning(bool running) {
        std::lock_guard lock(mutex_);
        running_ = running;
    }
    void setForgetsPlayerFormat(bool forgets) {
        std::lock_guard lock(mutex_);
        forgetsPlayerFormat_ = forgets;
    }
    std::vector<platform::AudioStreamDescription> connectAttempts() const {
        std::lock_guard lock(mutex_);
        return connectAttempts_;
    }
    std::optional<platform::AudioStreamDescription> connectedFormat() const {
        std::lock_guard lock(mutex_);
        return connected_;
    }
    std::optional<double> volume() const {
        std::lock_guard lock(mutex_);
        return volume_;
    }
    std::optional<double> delaySeconds() const {
        std::lock_guard lock(mutex_);
        return delaySeconds_;
    }
    std::optional<double> wetDryMix() const {
        std::lock_guard lock(mutex_);
        return wetDryMix_;
    }
    QString outputDevice() const {
        std::lock_guard lock(mutex_);
        return outputDevice_;
    }
    int playCalls() const {
        std::lock_guard lock(mutex_);
        return playCalls_;
    }
    int resets() const {
        std::lock_guard lock(mutex_);
        return resets_;
    }
    int stops() const {
        std::lock_guard lock(mutex_);
        return stops_;
    }

private:
    std::vector<Scheduled> takeQueueLocked() {
        std::vector<Scheduled> taken(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
        queue_.clear();
        return taken;
    }
    static void finish(std::vector<Scheduled>& buffers) {
        for (Scheduled& scheduled : buffers) {
            if (scheduled.consumed) {
                scheduled.consumed();
            }
        }
    }

    std::shared_ptr<FakeAudioPlaybackScript> script_;
    const platform::AudioStreamDescription route_;
    mutable std::mutex mutex_;
    QString outputDevice_;
    std::optional<double> volume_;
    std::optional<double> delaySeconds_;
    std::optional<double> wetDryMix_;
    std::vector<platform::AudioStreamDescription> connectAttempts_;
    std::optional<platform::AudioStreamDescription> connected_;
    bool running_ = false;
    bool playing_ = false;
    bool forgetsPlayerFormat_ = false;
    int playCalls_ = 0;
    int resets_ = 0;
    int stops_ = 0;
    std::optional<std::int64_t> renderSampleTime_;
    std::deque<Scheduled> queue_;
    std::vector<int> scheduledFrames_;
    std::vector<platform::SampleBuffer> allScheduled_;
};

// The engine the store owns: forwards to a fake the test keeps.
class FakeAudioPlaybackEngineHandle final : public platform::AudioPlaybackEngine {
public:
    explicit FakeAudioPlaybackEngineHandle(std::shared_ptr<FakeAudioPlaybackEngine> fake) : fake_(std::move(fake)) {}
    std::expected<void, platform::AudioPlaybackError> setOutputDevice(const QString& name) override {
        return fake_->setOutputDevice(name);
    }
    platform::AudioStreamDescription outputRouteFormat() override { return fake_->outputRouteFormat(); }
    void setMainVolume(double volume) override { fake_->setMainVolume(volume); }
    void setDelay(double seconds, double wetDryMix) override { fake_->setDelay(seconds, wetDryMix); }
    void connect(const platform::AudioStreamDescription& format) override { fake_->connect(format); }
    std::expected<void, platform::AudioPlaybackError> start() override { return fake_->start(); }
    bool isRunning() const override { return fake_->isRunning(); }
    void stop() override { fake_->stop(); }
    platform::AudioStreamDescription playerOutputFormat() const override { return fake_->playerOutputFormat(); }
    void scheduleBuffer(const platform::SampleBuffer& buffer, std::function<void()> consumed) override {
        fake_->scheduleBuffer(buffer, std::move(consumed));
    }
    void play() override { fake_->play(); }
    void stopPlayer() override { fake_->stopPlayer(); }
    void resetPlayer() override { fake_->resetPlayer(); }
    bool isPlayerPlaying() const override { return fake_->isPlayerPlaying(); }
    std::optional<std::int64_t> playerRenderSampleTime() const override { return fake_->playerRenderSampleTime(); }

private:
    std::shared_ptr<FakeAudioPlaybackEngine> fake_;
};

// The factory side: every engine made is kept for the test to inspect. By
// default each engine starts at once on a 48 kHz planar stereo float route.
class FakeAudioPlaybackEngines {
public:
    platform::AudioPlaybackEngineFactory factory() {
        return [state = state_]() -> std::unique_ptr<platform::AudioPlaybackEngine> {
            std::lock_guard lock(state->mutex);
            if (state->unavailable) {
                return nullptr;
            }
            platform::AudioStreamDescription route = state->script->routeFormat;
            if (!state->script->routeFormatsPerEngine.empty()) {
                route = state->script->routeFormatsPerEngine.front();
                state->script->routeFormatsPerEngine.pop_front();
            }
            auto fake = std::make_shared<FakeAudioPlaybackEngine>(state->script, route);
            state->engines.push_back(fake);
            return std::make_unique<FakeAudioPlaybackEngineHandle>(fake);
        };
    }

    FakeAudioPlaybackScript& script() { return *state_->script; }
    // The factory answers no engine at all (no sound server).
    void setUnavailable(bool unavailable) {
        std::lock_guard lock(state_->mutex);
        state_->unavailable = unavailable;
    }
    std::size_t count() const {
        std::lock_guard lock(state_->mutex);
        return state_->engines.size();
    }
    std::shared_ptr<FakeAudioPlaybackEngine> last() const {
        std::lock_guard lock(state_->mutex);
        return state_->engines.empty() ? nullptr : state_->engines.back();
    }

private:
    struct State {
        std::mutex mutex;
        std::shared_ptr<FakeAudioPlaybackScript> script = std::make_shared<FakeAudioPlaybackScript>();
        std::vector<std::shared_ptr<FakeAudioPlaybackEngine>> engines;
        bool unavailable = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A converter between equal sample rates: any sample format and layout to
// any other, channels mapped one to one (mono copied to both sides).
class FakeAudioConverter final : public platform::AudioConverter {
public:
    FakeAudioConverter(platform::AudioStreamDescription input, platform::AudioStreamDescription output)
        : input_(input), output_(output) {}

    static std::unique_ptr<platform::AudioConverter> make(const platform::AudioStreamDescription& input,
                                                          const platform::AudioStreamDescription& output) {
        if (input.sampleRate <= 0 || output.sampleRate <= 0 || input.channels <= 0 || output.channels <= 0 ||
            input.sampleRate != output.sampleRate) {
            return nullptr;
        }
        return std::make_unique<FakeAudioConverter>(input, output);
    }

    const platform::AudioStreamDescription& inputFormat() const override { return input_; }
    const platform::AudioStreamDescription& outputFormat() const override { return output_; }
    std::expected<platform::SampleBuffer, QString> convert(const platform::SampleBuffer& input) override {
        const int frames = input.audioFrameCount();
        platform::SampleBuffer out = input;
        out.format = platform::FormatDescription::audioPCM(output_);
        out.audioData = QByteArray(qsizetype(frames) * output_.bytesPerFrame(), '\0');
        for (int frame = 0; frame < frames; ++frame) {
            for (int channel = 0; channel < output_.channels; ++channel) {
                const int from = std::min(channel, input_.channels - 1);
                write(out.audioData.data(), output_, frames, channel, frame, read(input, frames, from, frame));
            }
        }
        return out;
    }

private:
    static std::size_t index(const platform::AudioStreamDescription& format, int frames, int channel, int frame) {
        return format.interleaved ? std::size_t(frame) * std::size_t(format.channels) + std::size_t(channel)
                                  : std::size_t(channel) * std::size_t(frames) + std::size_t(frame);
    }
    double read(const platform::SampleBuffer& buffer, int frames, int channel, int frame) const {
        const char* bytes = buffer.audioData.constData();
        const std::size_t i = index(input_, frames, channel, frame);
        switch (input_.sampleFormat) {
        case platform::AudioSampleFormat::float32: {
            float v = 0;
            std::memcpy(&v, bytes + i * 4, 4);
            return v;
        }
        case platform::AudioSampleFormat::int16: {
            std::int16_t v = 0;
            std::memcpy(&v, bytes + i * 2, 2);
            return v / 32767.0;
        }
        case platform::AudioSampleFormat::int32: {
            std::int32_t v = 0;
            std::memcpy(&v, bytes + i * 4, 4);
            return v / 2147483648.0;
        }
        }
        return 0;
    }
    static void write(char* bytes, const platform::AudioStreamDescription& format, int frames, int channel, int frame,
                      double value) {
        const std::size_t i = index(format, frames, channel, frame);
        switch (format.sampleFormat) {
        case platform::AudioSampleFormat::float32: {
            const float v = float(value);
            std::memcpy(bytes + i * 4, &v, 4);
            return;
        }
        case platform::AudioSampleFormat::int16: {
            const std::int16_t v = std::int16_t(value * 32767.0);
            std::memcpy(bytes + i * 2, &v, 2);
            return;
        }
        case platform::AudioSampleFormat::int32: {
            const std::int32_t v = std::int32_t(value * 2147483647.0);
            std::memcpy(bytes + i * 4, &v, 4);
            return;
        }
        }
    }

    platform::AudioStreamDescription input_;
    platform::AudioStreamDescription output_;
};

}  // namespace framewell::test
