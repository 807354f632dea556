#pragma once

#include <QObject>

namespace framewell {

// The published audio meter: overall level, per-channel levels with peak
// holds, and clipping. A hold above the level stays for `peakHoldSeconds`
// and then falls by 15 % per update until it meets the level again.
// Main thread only; every update that changes a published value emits
// changed() once.
class PreviewAudioMeterState final : public QObject {
    Q_OBJECT
public:
    static constexpr double peakHoldSeconds = 1.2;
    static constexpr double peakHoldDecay = 0.85;
    static constexpr double clippingThreshold = 0.985;

    explicit PreviewAudioMeterState(QObject* parent = nullptr);

    double level() const { return level_; }
    double leftLevel() const { return leftLevel_; }
    double rightLevel() const { return rightLevel_; }
    double leftPeakHold() const { return leftPeakHold_; }
    double rightPeakHold() const { return rightPeakHold_; }
    bool isClipping() const { return isClipping_; }
    // Monotonic seconds of the last hold reset per channel.
    double leftPeakAt() const { return leftPeakAt_; }
    double rightPeakAt() const { return rightPeakAt_; }

    // One measurement of the capture audio: channel levels and the sample
    // peak (0...1; out-of-range values are clamped), at monotonic time `now`
    // in seconds.
    void update(double left, double right, double peak, double nowMonotonicSeconds);
    // Sets the overall level alone (external sources and monitoring), clamped
    // to 0...1.
    void setLevel(double level);

signals:
    void changed();

private:
    struct Channel {
        double& level;
        double& hold;
        double& peakAt;
    };
    static bool updateChannel(Channel channel, double value, double now);

    double level_ = 0;
    double leftLevel_ = 0;
    double rightLevel_ = 0;
    double leftPeakHold_ = 0;
    double rightPeakHold_ = 0;
    bool isClipping_ = false;
    double leftPeakAt_ = 0;
    double rightPeakAt_ = 0;
};

}  // namespace framewell
