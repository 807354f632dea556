#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace framewell {

// Where the engine reports how a capture card's audio came up, once per
// capture session. The account's telemetry implements it; until it is
// registered the stand-in below only keeps the reports.
class CaptureAudioStateReporter {
public:
    virtual ~CaptureAudioStateReporter() = default;
    // `state`: "ready", "silent_input", "start_failed", "no_device",
    // "permission_denied" or "muted_by_user"; `sourceKind`: "capture_card".
    virtual void reportCaptureAudioState(const QString& state, std::int64_t elapsedMs, const QString& sourceKind) = 0;
};

class StandInCaptureAudioStateReporter : public CaptureAudioStateReporter {
public:
    struct Report {
        QString state;
        std::int64_t elapsedMs = 0;
        QString sourceKind;
    };
    std::vector<Report> reports;

    void reportCaptureAudioState(const QString& state, std::int64_t elapsedMs, const QString& sourceKind) override {
        reports.push_back({state, elapsedMs, sourceKind});
    }
};

}  // namespace framewell
