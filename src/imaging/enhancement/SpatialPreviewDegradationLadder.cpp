#include "imaging/enhancement/SpatialPreviewDegradationLadder.h"

namespace framewell {

SpatialPreviewDegradationLadder::SpatialPreviewDegradationLadder(double cooldownSeconds, int maximumRecoveryAttempts)
    : cooldownSeconds_(cooldownSeconds), maximumRecoveryAttempts_(maximumRecoveryAttempts) {}

std::optional<SpatialPreviewDegradationLadder::Level> SpatialPreviewDegradationLadder::levelFromRawValue(
    std::int64_t raw) {
    if (raw < rawValue(Level::full) || raw > rawValue(Level::paused)) {
        return std::nullopt;
    }
    return static_cast<Level>(raw);
}

const char* SpatialPreviewDegradationLadder::logLabel(Level level) {
    switch (level) {
    case Level::full:
        return "full";
    case Level::singlePassSR:
        return "single_pass_sr";
    case Level::nativeResolution:
        return "native_resolution";
    case Level::frameGenOff:
        return "frame_gen_off";
    case Level::paused:
        return "paused";
    }
    return "";
}

void SpatialPreviewDegradationLadder::reset() {
    level_ = Level::full;
    trail_.clear();
    stepDownHistory_.clear();
    recoveryEligibleAt_ = 0.0;
    recoveryAttempts_ = 0;
}

SpatialPreviewDegradationLadder::Level SpatialPreviewDegradationLadder::stepDown(Allowed allowed, double now) {
    if (level_ == Level::paused) {
        return level_;
    }
    auto permitted = [&](Level candidate) {
        switch (candidate) {
        case Level::singlePassSR:
            return allowed.singlePassSR;
        case Level::nativeResolution:
            return allowed.nativeResolution;
        case Level::frameGenOff:
            return allowed.frameGenOff;
        case Level::full:
        case Level::paused:
            break;
        }
        return true;
    };
    auto candidate = static_cast<Level>(rawValue(level_) + 1);
    while (!permitted(candidate)) {
        candidate = static_cast<Level>(rawValue(candidate) + 1);
    }
    level_ = candidate;
    trail_.push_back(candidate);
    stepDownHistory_.push_back(candidate);
    recoveryEligibleAt_ = now + cooldownSeconds_;
    return level_;
}

bool SpatialPreviewDegradationLadder::tryRecover(double now) {
    // A time that is not a number never counts as past the cooldown.
    if (level_ == Level::full || !(now >= recoveryEligibleAt_)) {
        return false;
    }
    if (level_ != Level::paused) {
        if (recoveryAttempts_ >= maximumRecoveryAttempts_) {
            return false;
        }
        ++recoveryAttempts_;
    }
    if (!trail_.empty()) {
        trail_.pop_back();
    }
    level_ = trail_.empty() ? Level::full : trail_.back();
    recoveryEligibleAt_ = now + cooldownSeconds_;
    return true;
}

}  // namespace framewell
