#pragma once

#include "capture/engine/OptionalFeatureSwitches.h"

#include <QStringList>

namespace framewell {

// Switches that only note what they were told ("highlight off", "ocr off",
// "replay off", ...), with a replay ring whose recording the test sets.
class RecordingFeatureSwitches : public OptionalFeatureSwitches {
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
