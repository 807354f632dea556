#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace framewell {

// The quality level the live enhancement runs at. When the GPU budget trips
// the renderer steps down one permitted level at a time; after a cooldown it
// climbs back along the levels it came down, one step per cooldown. Climbs
// from levels other than `paused` are limited so that a chain that keeps
// tripping settles at the lower quality instead of oscillating.
class SpatialPreviewDegradationLadder {
public:
    // Ordered: a higher raw value drops more work.
    enum class Level : std::int8_t {
        full = 0,
        singlePassSR = 1,
        nativeResolution = 2,
        frameGenOff = 3,
        paused = 4,
    };

    // Which of the optional intermediate levels the caller can honour;
    // `paused` is always available.
    struct Allowed {
        bool singlePassSR = true;
        bool nativeResolution = true;
        bool frameGenOff = true;
    };

    static constexpr double defaultCooldownSeconds = 5.0;
    static constexpr int defaultMaximumRecoveryAttempts = 3;

    explicit SpatialPreviewDegradationLadder(double cooldownSeconds = defaultCooldownSeconds,
                                             int maximumRecoveryAttempts = defaultMaximumRecoveryAttempts);

    static int rawValue(Level level) { return static_cast<int>(level); }
    static std::optional<Level> levelFromRawValue(std::int64_t raw);
    // The label the renderer's log lines use ("full", "single_pass_sr", ...).
    static const char* logLabel(Level level);

    double cooldownSeconds() const { return cooldownSeconds_; }
    int maximumRecoveryAttempts() const { return maximumRecoveryAttempts_; }
    Level level() const { return level_; }
    const std::vector<Level>& trail() const { return trail_; }
    double recoveryEligibleAt() const { return recoveryEligibleAt_; }
    int recoveryAttempts() const { return recoveryAttempts_; }
    const std::vector<Level>& stepDownHistory() const { return stepDownHistory_; }

    bool isPaused() const { return level_ == Level::paused; }

    void reset();
    // Moves to the next lower level the caller allows and restarts the
    // cooldown; returns the level now in force.
    Level stepDown(Allowed allowed, double now);
    // Climbs back one step once the cooldown has passed; false when it may not.
    bool tryRecover(double now);

    friend bool operator==(const SpatialPreviewDegradationLadder&, const SpatialPreviewDegradationLadder&) = default;

private:
    double cooldownSeconds_;
    int maximumRecoveryAttempts_;
    Level level_ = Level::full;
    std::vector<Level> trail_;
    double recoveryEligibleAt_ = 0.0;
    int recoveryAttempts_ = 0;
    std::vector<Level> stepDownHistory_;
};

}  // namespace framewell
