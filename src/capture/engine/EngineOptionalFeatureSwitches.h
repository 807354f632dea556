#pragma once

#include "capture/engine/OptionalFeatureSwitches.h"

namespace framewell {

class EngineReplayBuffer;

// The single-source engine's own switches. Replay is the engine's ring: the
// load and memory watch see whether it records and stop it. Highlight
// detection and its text recognition are read from the engine's published
// settings on every frame, so switching them needs nothing beyond the
// setting the engine has already changed. Main thread only.
class EngineOptionalFeatureSwitches final : public OptionalFeatureSwitches {
public:
    // `replay` is owned by the engine that owns these switches and outlives them.
    explicit EngineOptionalFeatureSwitches(EngineReplayBuffer& replay) : replay_(replay) {}

    bool isReplayBuffering() const override;
    void applyHighlightDetectionEnabled(bool) override {}
    void applyHighlightOCREnabled(bool) override {}
    // On: starts the ring if the engine's settings and state allow it.
    // Off: stops it and closes its segment.
    void applyReplayEnabled(bool enabled) override;

private:
    EngineReplayBuffer& replay_;
};

}  // namespace framewell
