#pragma once

#include "app/diagnostics/CaptureDiagnosticCheck.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// How healthy the capture path is, judged from three facts about the capture
// card and the capture engine. Pure functions: no state, no I/O, no failure.
namespace framewell::CaptureDiagnosticPolicy {

struct Result {
    QString captureState;   // "streaming", "open_no_frames", "enumerated_not_open", "not_detected"
    QString signalStatus;   // "present", "unknown", "not_detected"
    QString uvcDetail;
    QString frameDetail;
    std::optional<QString> suggestion;

    friend bool operator==(const Result&, const Result&) = default;
};

// The checks, verdict and suggested action a diagnostic report carries.
struct CheckReport {
    QList<CaptureDiagnosticCheck> diagnoseChecks;
    QString diagnoseVerdict;                  // "pass" or "issue_detected"
    std::optional<QString> diagnoseSuggestion;  // absent on "pass"

    friend bool operator==(const CheckReport&, const CheckReport&) = default;
};

// The audio check accepts an input callback at most this old.
inline constexpr std::int64_t freshAudioMaxAgeMilliseconds = 2000;

// deviceEnumerated: a capture device is selected. captureOpen: the engine is
// running (false without an engine). frameFresh: the engine's fresh-video
// test (false without an engine). An open capture wins over enumeration.
Result evaluate(bool deviceEnumerated, bool captureOpen, bool frameFresh);

// The ordered checks "hid_enumerate", "uvc_open", "frame_test" and, when the
// user's category is "no-audio" (ignoring case and surrounding white space),
// "audio_frame_test" judged from the runtime evidence (a capture diagnostic
// snapshot). `result` is evaluate() of the same facts; `deviceName` is read
// only when a device is enumerated.
CheckReport runChecks(bool deviceEnumerated, const QString& deviceName, bool captureOpen, bool frameFresh,
                      const Result& result, const QString& errorCategory, const QJsonObject& runtimeEvidence);

// True when the evidence's "audio" section shows at least one input callback
// with a known rate and channel count, at most `maxAgeMilliseconds` ago.
// A missing or mistyped value gives false.
bool hasFreshAudioInput(const QJsonObject& runtimeEvidence, std::int64_t maxAgeMilliseconds);

}  // namespace framewell::CaptureDiagnosticPolicy
