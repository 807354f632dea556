#include "capture/engine/PreviewAudioMeterState.h"

#include "platform/MainThread.h"

#include <algorithm>

namespace framewell {
namespace {

// 0...1; anything not above 0 (NaN included) reads as silence.
double clampLevel(double value) {
    if (!(value > 0.0)) {
        return 0.0;
    }
    return std::min(value, 1.0);
}

template <typename T>
bool assign(T& field, T value) {
    if (field == value) {
        return false;
    }
    field = value;
    return true;
}

}  // namespace

PreviewAudioMeterState::PreviewAudioMeterState(QObject* parent) : QObject(parent) {}

bool PreviewAudioMeterState::updateChannel(Channel channel, double value, double now) {
    bool dirty = assign(channel.level, value);
    const bool reached = channel.hold <= value;
    if (reached || now - channel.peakAt > peakHoldSeconds) {
        const double hold = reached ? value : std::max(value, channel.hold * peakHoldDecay);
        dirty = assign(channel.hold, hold) || dirty;
        if (hold <= value) {
            channel.peakAt = now;
        }
    }
    return dirty;
}

void PreviewAudioMeterState::update(double left, double right, double peak, double nowMonotonicSeconds) {
    platform::assertMainThread();
    left = clampLevel(left);
    right = clampLevel(right);
    bool dirty = assign(level_, std::max(left, right));
    dirty = updateChannel({leftLevel_, leftPeakHold_, leftPeakAt_}, left, nowMonotonicSeconds) || dirty;
    dirty = updateChannel({rightLevel_, rightPeakHold_, rightPeakAt_}, right, nowMonotonicSeconds) || dirty;
    dirty = assign(isClipping_, peak >= clippingThreshold) || dirty;
    if (dirty) {
        emit changed();
    }
}

void PreviewAudioMeterState::setLevel(double level) {
    platform::assertMainThread();
    if (assign(level_, clampLevel(level))) {
        emit changed();
    }
}

}  // namespace framewell
