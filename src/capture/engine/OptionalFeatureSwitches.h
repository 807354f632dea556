#pragma once

namespace framewell {

// The optional work that the engine may switch off under load: highlight
// detection, its on-screen text recognition and the replay ring buffer. The
// engine keeps the published settings and calls here after changing them;
// EngineOptionalFeatureSwitches is the engine's own. Main thread only.
class OptionalFeatureSwitches {
public:
    virtual ~OptionalFeatureSwitches() = default;

    // The replay ring buffer is recording.
    virtual bool isReplayBuffering() const = 0;
    virtual void applyHighlightDetectionEnabled(bool enabled) = 0;
    virtual void applyHighlightOCREnabled(bool enabled) = 0;
    virtual void applyReplayEnabled(bool enabled) = 0;
};

}  // namespace framewell
