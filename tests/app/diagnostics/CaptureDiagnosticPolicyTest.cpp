#include "app/FileLogger.h"
#include "app/diagnostics/CaptureDiagnosticPolicy.h"
#include "app/diagnostics/CaptureDiagnosticRecorder.h"
#include "support/TempDir.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace framewell;
namespace Policy = framewell::CaptureDiagnosticPolicy;

namespace framewell {
static void PrintTo(const CaptureDiagnosticCheck& check, std::ostream* out) {
    *out << "{" << check.name.toStdString() << ", " << (check.pass ? "pass" : "fail") << ", \""
         << check.detail.toStdString() << "\"}";
}
}  // namespace framewell

namespace {

const Policy::Result kStreaming{"streaming", "present", "device opened", "frames flowing", std::nullopt};
const Policy::Result kOpenNoFrames{
    "open_no_frames", "unknown", "device opened", "no fresh frames in last 5s; signal cannot be confirmed",
    QStringLiteral("UVC is open but no fresh frame was observed. Confirm HDMI output, close other USB camera apps, "
                   "then reconnect.")};
const Policy::Result kEnumeratedNotOpen{
    "enumerated_not_open", "unknown", "device enumerated but UVC did not open (busy, reconnecting, or no signal)",
    "no frames in last 5s; signal cannot be evaluated before UVC opens",
    QStringLiteral("Capture card is detected but not open. Close other USB camera apps, confirm HDMI output, then "
                   "reconnect the card.")};
const Policy::Result kNotDetected{
    "not_detected", "not_detected", "no capture device on USB bus", "no frames in last 5s",
    QStringLiteral("No capture card was detected. Check the cable, power, and USB connection, then reconnect.")};

const QString kIssueSuggestion =
    QStringLiteral("Capture is not running normally; check USB connection and restart Ravik Studio.");

QJsonObject audioEvidence(qint64 ageMs) {
    return QJsonObject{{"audio", QJsonObject{{"callbacks_observed", 12},
                                            {"sample_rate_hz", 48000.0},
                                            {"channels", 2},
                                            {"last_callback_age_ms", ageMs}}}};
}

}  // namespace

TEST(CaptureDiagnosticPolicyTest, EvaluateClassifiesEveryCombinationOfFacts) {
    const struct {
        bool deviceEnumerated, captureOpen, frameFresh;
        const Policy::Result& expected;
    } cases[] = {
        {true, true, true, kStreaming},
        {false, true, true, kStreaming},  // an open capture wins over enumeration
        {true, true, false, kOpenNoFrames},
        {false, true, false, kOpenNoFrames},
        {true, false, true, kEnumeratedNotOpen},
        {true, false, false, kEnumeratedNotOpen},
        {false, false, true, kNotDetected},
        {false, false, false, kNotDetected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "device=" << c.deviceEnumerated << " open=" << c.captureOpen
                                        << " fresh=" << c.frameFresh);
        const Policy::Result result = Policy::evaluate(c.deviceEnumerated, c.captureOpen, c.frameFresh);
        EXPECT_EQ(result.captureState, c.expected.captureState);
        EXPECT_EQ(result.signalStatus, c.expected.signalStatus);
        EXPECT_EQ(result.uvcDetail, c.expected.uvcDetail);
        EXPECT_EQ(result.frameDetail, c.expected.frameDetail);
        EXPECT_EQ(result.suggestion, c.expected.suggestion);
    }
}

TEST(CaptureDiagnosticPolicyTest, RunChecksListsChecksAndVerdict) {
    const CaptureDiagnosticCheck noDevice{"hid_enumerate", false, "no MS213x device on USB bus"};
    const CaptureDiagnosticCheck found{"hid_enumerate", true, "found device: MS2130 Capture"};
    const CaptureDiagnosticCheck audioPass{"audio_frame_test", true, "fresh input PCM observed; speaker audibility unknown"};
    const CaptureDiagnosticCheck audioFail{"audio_frame_test", false,
                                           "no input audio callback in last 2s; inspect runtime_evidence.audio"};
    const auto uvc = [](const Policy::Result& r, bool pass) { return CaptureDiagnosticCheck{"uvc_open", pass, r.uvcDetail}; };
    const auto frame = [](const Policy::Result& r, bool pass) {
        return CaptureDiagnosticCheck{"frame_test", pass, r.frameDetail};
    };
    const QJsonObject fresh = audioEvidence(150);
    const QJsonObject stale = audioEvidence(2500);

    const struct {
        const char* what;
        bool deviceEnumerated, captureOpen, frameFresh;
        QString category;
        QJsonObject evidence;
        QList<CaptureDiagnosticCheck> checks;
    } cases[] = {
        {"no engine, no device", false, false, false, "black-screen", {},
         {noDevice, uvc(kNotDetected, false), frame(kNotDetected, false)}},
        {"running with a stale last frame", true, true, false, "black-screen", {},
         {found, uvc(kOpenNoFrames, true), frame(kOpenNoFrames, false)}},
        {"streaming without a device handed in", false, true, true, "", {},
         {noDevice, uvc(kStreaming, true), frame(kStreaming, true)}},
        {"all well, other category", true, true, true, "black-screen", fresh,
         {found, uvc(kStreaming, true), frame(kStreaming, true)}},
        {"no-audio with fresh input", true, true, true, "no-audio", fresh,
         {found, uvc(kStreaming, true), frame(kStreaming, true), audioPass}},
        {"no-audio in capitals among blanks", true, true, true, " \n NO-Audio\t\r\n", fresh,
         {found, uvc(kStreaming, true), frame(kStreaming, true), audioPass}},
        {"underscore is another category", true, true, true, "no_audio", stale,
         {found, uvc(kStreaming, true), frame(kStreaming, true)}},
        {"no-audio with stale input", true, true, true, "no-audio", stale,
         {found, uvc(kStreaming, true), frame(kStreaming, true), audioFail}},
        {"no-audio, fresh input but capture closed", true, false, false, "no-audio", fresh,
         {found, uvc(kEnumeratedNotOpen, false), frame(kEnumeratedNotOpen, false), audioFail}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Policy::Result result = Policy::evaluate(c.deviceEnumerated, c.captureOpen, c.frameFresh);
        const Policy::CheckReport report = Policy::runChecks(c.deviceEnumerated, QStringLiteral("MS2130 Capture"),
                                                             c.captureOpen, c.frameFresh, result, c.category, c.evidence);
        EXPECT_EQ(report.diagnoseChecks, c.checks);
        const bool allPass = std::all_of(c.checks.begin(), c.checks.end(), [](const auto& check) { return check.pass; });
        EXPECT_EQ(report.diagnoseVerdict, allPass ? QStringLiteral("pass") : QStringLiteral("issue_detected"));
        EXPECT_EQ(report.diagnoseSuggestion, allPass ? std::nullopt : std::optional<QString>(kIssueSuggestion));
    }
}

TEST(CaptureDiagnosticPolicyTest, FreshAudioNeedsEveryValueInRangeAndOfItsType) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const QJsonValue remove(QJsonValue::Undefined);
    const struct {
        const char* what;
        const char* key;  // in the "audio" section; "audio" itself replaces the section
        QJsonValue value;
        bool fresh;
    } cases[] = {
        {"all present", nullptr, {}, true},
        {"age at the limit", "last_callback_age_ms", 2000, true},
        {"age zero", "last_callback_age_ms", 0, true},
        {"age past the limit", "last_callback_age_ms", 2001, false},
        {"negative age", "last_callback_age_ms", -1, false},
        {"fractional age", "last_callback_age_ms", 1999.5, false},
        {"age unknown", "last_callback_age_ms", QJsonValue::Null, false},
        {"age as text", "last_callback_age_ms", "100", false},
        {"age missing", "last_callback_age_ms", remove, false},
        {"no callbacks", "callbacks_observed", 0, false},
        {"callbacks missing", "callbacks_observed", remove, false},
        {"callbacks as boolean", "callbacks_observed", true, false},
        {"rate as whole number", "sample_rate_hz", 44100, true},
        {"rate zero", "sample_rate_hz", 0.0, false},
        {"rate infinite", "sample_rate_hz", inf, false},
        {"rate not a number", "sample_rate_hz", nan, false},
        {"rate unknown", "sample_rate_hz", QJsonValue::Null, false},
        {"no channels", "channels", 0, false},
        {"negative channels", "channels", -2, false},
        {"largest 32-bit channel count", "channels", qint64{4294967295}, true},
        {"channels beyond 32 bits", "channels", qint64{4294967296}, false},
        {"fractional channels", "channels", 2.5, false},
        {"channels unknown", "channels", QJsonValue::Null, false},
        {"audio section missing", "audio", remove, false},
        {"audio section not an object", "audio", QJsonArray{1}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QJsonObject evidence = audioEvidence(1500);
        if (c.key != nullptr && QLatin1String(c.key) == QLatin1String("audio")) {
            c.value.isUndefined() ? evidence.remove("audio") : void(evidence.insert("audio", c.value));
        } else if (c.key != nullptr) {
            QJsonObject audio = evidence.value("audio").toObject();
            c.value.isUndefined() ? audio.remove(QLatin1String(c.key)) : void(audio.insert(QLatin1String(c.key), c.value));
            evidence.insert("audio", audio);
        }
        EXPECT_EQ(Policy::hasFreshAudioInput(evidence, 2000), c.fresh);
    }
    EXPECT_FALSE(Policy::hasFreshAudioInput(audioEvidence(1500), 1000));  // the limit is the caller's
}

TEST(CaptureDiagnosticPolicyTest, ReadsTheRecorderSnapshotAsEvidence) {
    test::TempDir dir;
    platform::VirtualClock clock;
    FileLogger logger(dir.file(QStringLiteral("log")), clock);
    CaptureDiagnosticRecorder recorder(logger, clock);
    const int audioOutput = 0;
    recorder.bindAudioSource(&audioOutput);
    const auto evidenceAt = [&](double now) {
        return recorder.snapshotJSON(QStringLiteral("macos"), QStringLiteral("running"), std::nullopt,
                                     QStringLiteral("unknown"), now);
    };
    EXPECT_FALSE(Policy::hasFreshAudioInput(evidenceAt(10.0), 2000));  // nothing observed yet

    recorder.observeAudioSample(&audioOutput, 10.0, CaptureDiagnosticRecorder::AudioFormat{48000, 2});
    EXPECT_TRUE(Policy::hasFreshAudioInput(evidenceAt(12.0), 2000));
    EXPECT_FALSE(Policy::hasFreshAudioInput(evidenceAt(12.5), 2000));
    // Evidence serialised and read back (as a report carries it) reads the same.
    const QJsonObject roundTripped = QJsonDocument::fromJson(QJsonDocument(evidenceAt(11.0)).toJson()).object();
    EXPECT_TRUE(Policy::hasFreshAudioInput(roundTripped, 2000));
}
