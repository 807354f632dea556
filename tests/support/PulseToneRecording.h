#pragma once

// Recording what a PulseAudio output plays and measuring the tone in it:
// shared by the peer tests of the playback graph and of the audio monitor.

#include "platform/media/SampleBuffer.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <numbers>
#include <optional>
#include <vector>

namespace framewell::test {

inline constexpr int kToneRate = 48'000;
inline constexpr double kToneHz = 1'000;
inline constexpr int kRecordingEventTimeoutMs = 15'000;
inline constexpr int kRecordingStopTimeoutMs = 5'000;

// parec recording one output's monitor as interleaved stereo float; stopped
// by its own process id.
class MonitorRecording {
public:
    MonitorRecording(const QString& parec, const QString& sink, int rate) {
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(parec, {QStringLiteral("--raw"), QStringLiteral("--format=float32le"),
                               QStringLiteral("--rate=%1").arg(rate), QStringLiteral("--channels=2"),
                               QStringLiteral("--latency-msec=10"),
                               QStringLiteral("--device=") + sink + QStringLiteral(".monitor")});
    }
    ~MonitorRecording() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(kRecordingStopTimeoutMs)) {
            process_.kill();
            process_.waitForFinished(kRecordingStopTimeoutMs);
        }
    }
    MonitorRecording(const MonitorRecording&) = delete;
    MonitorRecording& operator=(const MonitorRecording&) = delete;

    // Waits (bounded) until `done` holds for what has been recorded so far.
    bool waitUntil(const std::function<bool(const std::vector<float>&)>& done) {
        const QDeadlineTimer deadline(kRecordingEventTimeoutMs);
        for (;;) {
            take();
            if (done(samples_)) return true;
            if (deadline.hasExpired() || process_.state() == QProcess::NotRunning) return false;
            process_.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        }
    }
    // Recording has begun once the monitor delivered its first frames.
    bool waitForStart() {
        return process_.waitForStarted(kRecordingEventTimeoutMs) &&
               waitUntil([](const std::vector<float>& s) { return s.size() >= 2 * 480; });
    }
    std::size_t frames() const { return samples_.size() / 2; }
    // One channel of what was recorded.
    std::vector<float> channel(int index) const {
        std::vector<float> out(frames());
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = samples_[2 * i + std::size_t(index)];
        return out;
    }
    QString errors() { return QString::fromLocal8Bit(process_.readAllStandardError()); }

private:
    void take() {
        pending_.append(process_.readAllStandardOutput());
        const qsizetype whole = pending_.size() / qsizetype(sizeof(float)) * qsizetype(sizeof(float));
        if (whole == 0) return;
        const std::size_t first = samples_.size();
        samples_.resize(first + std::size_t(whole) / sizeof(float));
        std::memcpy(samples_.data() + first, pending_.constData(), std::size_t(whole));
        pending_.remove(0, whole);
    }

    QProcess process_;
    QByteArray pending_;
    std::vector<float> samples_;
};

// `frames` frames of a 1 kHz tone as 32-bit float planar stereo, the phase
// running on from `startFrame`.
inline platform::SampleBuffer tone(int startFrame, int frames, double amplitude) {
    const platform::AudioStreamDescription format{kToneRate, 2, platform::AudioSampleFormat::float32, false};
    std::vector<float> planes(std::size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const auto v = float(amplitude * std::sin(2 * std::numbers::pi * kToneHz * double(startFrame + i) / kToneRate));
        planes[std::size_t(i)] = planes[std::size_t(frames + i)] = v;
    }
    platform::SampleBuffer buffer;
    buffer.format = platform::FormatDescription::audioPCM(format);
    buffer.presentationTime = platform::MediaTime{startFrame, kToneRate};
    buffer.duration = platform::MediaTime{frames, kToneRate};
    buffer.audioData =
        QByteArray(reinterpret_cast<const char*>(planes.data()), qsizetype(planes.size() * sizeof(float)));
    return buffer;
}

// Index of the first sample at or after `from` louder than `threshold`.
inline std::optional<std::size_t> firstAbove(const std::vector<float>& samples, float threshold, std::size_t from = 0) {
    for (std::size_t i = from; i < samples.size(); ++i)
        if (std::fabs(samples[i]) > threshold) return i;
    return std::nullopt;
}

struct ToneMeasure {
    double amplitude = 0;  // of the 1 kHz component
    double purity = 0;     // its share of the energy
};

// The tone over whole periods of [begin, end).
inline ToneMeasure measureTone(const std::vector<float>& samples, std::size_t begin, std::size_t end) {
    const std::size_t period = std::size_t(kToneRate / kToneHz);
    const std::size_t count = (end - begin) / period * period;
    std::complex<double> bin = 0;
    double energy = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double x = samples[begin + i];
        bin += x * std::polar(1.0, -2 * std::numbers::pi * kToneHz * double(i) / kToneRate);
        energy += x * x;
    }
    ToneMeasure m;
    if (count == 0 || energy <= 0) return m;
    m.amplitude = 2 * std::abs(bin) / double(count);
    m.purity = m.amplitude * m.amplitude / 2 / (energy / double(count));
    return m;
}

}  // namespace framewell::test
