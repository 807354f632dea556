#pragma once

#include <QStringList>

namespace framewell {

// The optional work that the engine may switch off under load: highlight
// detection, its on-screen text recognition and the replay ring buffer. The
// recording subsystem owns these switches and registers the real ones; the
// engine keeps the published settings and calls here after changing them.
// Main thread only.
class OptionalFeatureSwitches {
public:
    virtual ~OptionalFeatureSwitches() = default;

    // The replay ring buffer is recording.
    virtual bool isReplayBuffering() const = 0;
    virtual void applyHighlightDetectionEnabled(bool enabled) = 0;
    virtual void applyHighlightOCREnabled(bool enabled) = 0;
    virtual void applyReplayEnabled(bool enabled) = 0;
};

// Until the recording subsystem exists: no ring buffer records, and each
// switch is only noted ("highlight off", "ocr off", "replay off", ...).
class StandInOptionalFeatureSwitches : public OptionalFeatureSwitches {
public:
    bool replayBuffering = false;
    QStringList calls;

    bool isReplayBuffering() const override { return replayBuffering; }
    void applyHighlightDetectionEnabled(bool enabled) override { note("highlight", enabled); }
    void applyHighlightOCREnabled(bool enabled) override { note("ocr", enabled); }
    void applyReplayEnabled(bool enabled) override {
        if (!enabled) {
            replayBuffering = false;
        }
        note("replay", enabled);
    }

private:
    void note(const char* what, bool enabled) {
        calls << QLatin1String(what) + (enabled ? QStringLiteral(" on") : QStringLiteral(" off"));
    }
};

}  // namespace framewell
