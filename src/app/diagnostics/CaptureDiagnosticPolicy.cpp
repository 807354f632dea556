#include "app/diagnostics/CaptureDiagnosticPolicy.h"

#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <limits>

namespace framewell::CaptureDiagnosticPolicy {

namespace {

// A JSON number that is a whole value within 64 bits (JSON does not tell an
// integer 2 from 2.0).
std::optional<std::int64_t> wholeNumber(const QJsonValue& value) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    constexpr double bound = 9223372036854775808.0;  // 2^63
    if (!std::isfinite(number) || std::trunc(number) != number || number < -bound || number >= bound) {
        return std::nullopt;
    }
    return value.toInteger();
}

}  // namespace

Result evaluate(bool deviceEnumerated, bool captureOpen, bool frameFresh) {
    if (captureOpen && frameFresh) {
        return {QStringLiteral("streaming"), QStringLiteral("present"), QStringLiteral("device opened"),
                QStringLiteral("frames flowing"), std::nullopt};
    }
    // The texts speak of 5 s; the freshness window itself is the engine's.
    if (captureOpen) {
        return {QStringLiteral("open_no_frames"), QStringLiteral("unknown"), QStringLiteral("device opened"),
                QStringLiteral("no fresh frames in last 5s; signal cannot be confirmed"),
                QStringLiteral("UVC is open but no fresh frame was observed. Confirm HDMI output, close other USB "
                               "camera apps, then reconnect.")};
    }
    if (deviceEnumerated) {
        return {QStringLiteral("enumerated_not_open"), QStringLiteral("unknown"),
                QStringLiteral("device enumerated but UVC did not open (busy, reconnecting, or no signal)"),
                QStringLiteral("no frames in last 5s; signal cannot be evaluated before UVC opens"),
                QStringLiteral("Capture card is detected but not open. Close other USB camera apps, confirm HDMI "
                               "output, then reconnect the card.")};
    }
    return {QStringLiteral("not_detected"), QStringLiteral("not_detected"), QStringLiteral("no capture device on USB bus"),
            QStringLiteral("no frames in last 5s"),
            QStringLiteral("No capture card was detected. Check the cable, power, and USB connection, then reconnect.")};
}

CheckReport runChecks(bool deviceEnumerated, const QString& deviceName, bool captureOpen, bool frameFresh,
                      const Result& result, const QString& errorCategory, const QJsonObject& runtimeEvidence) {
    CheckReport report;
    // "hid_enumerate" names the check only; no HID enumeration takes place.
    report.diagnoseChecks = {
        {QStringLiteral("hid_enumerate"), deviceEnumerated,
         deviceEnumerated ? QStringLiteral("found device: ") + deviceName : QStringLiteral("no MS213x device on USB bus")},
        {QStringLiteral("uvc_open"), captureOpen, result.uvcDetail},
        {QStringLiteral("frame_test"), frameFresh, result.frameDetail},
    };
    if (errorCategory.trimmed().toLower() == u"no-audio") {
        const bool pass = captureOpen && hasFreshAudioInput(runtimeEvidence, freshAudioMaxAgeMilliseconds);
        report.diagnoseChecks.append(
            {QStringLiteral("audio_frame_test"), pass,
             pass ? QStringLiteral("fresh input PCM observed; speaker audibility unknown")
                  : QStringLiteral("no input audio callback in last 2s; inspect runtime_evidence.audio")});
    }

    const bool allPass = std::all_of(report.diagnoseChecks.cbegin(), report.diagnoseChecks.cend(),
                                     [](const CaptureDiagnosticCheck& check) { return check.pass; });
    if (allPass) {
        report.diagnoseVerdict = QStringLiteral("pass");
    } else {
        report.diagnoseVerdict = QStringLiteral("issue_detected");
        report.diagnoseSuggestion =
            QStringLiteral("Capture is not running normally; check USB connection and restart Ravik Studio.");
    }
    return report;
}

bool hasFreshAudioInput(const QJsonObject& runtimeEvidence, std::int64_t maxAgeMilliseconds) {
    const QJsonValue audioValue = runtimeEvidence.value(QStringLiteral("audio"));
    if (!audioValue.isObject()) {
        return false;
    }
    const QJsonObject audio = audioValue.toObject();

    const auto callbacks = wholeNumber(audio.value(QStringLiteral("callbacks_observed")));
    if (!callbacks || *callbacks <= 0) {
        return false;
    }
    const QJsonValue rate = audio.value(QStringLiteral("sample_rate_hz"));
    if (!rate.isDouble() || !std::isfinite(rate.toDouble()) || rate.toDouble() <= 0) {
        return false;
    }
    const auto channels = wholeNumber(audio.value(QStringLiteral("channels")));
    if (!channels || *channels <= 0 || *channels > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    const auto age = wholeNumber(audio.value(QStringLiteral("last_callback_age_ms")));
    return age && *age >= 0 && *age <= maxAgeMilliseconds;
}

}  // namespace framewell::CaptureDiagnosticPolicy
