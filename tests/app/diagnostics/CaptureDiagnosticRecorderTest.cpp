#include "app/BuildInfo.h"
#include "app/FileLogger.h"
#include "app/diagnostics/CaptureDiagnosticRecorder.h"
#include "app/diagnostics/NormalizedBuildSHA.h"
#include "support/FileFixtures.h"
#include "support/TempDir.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <thread>

using namespace framewell;
using namespace std::chrono_literals;
using platform::VirtualClock;
using platform::WallTime;

static void PrintTo(const QJsonObject& object, std::ostream* out) {
    *out << QJsonDocument(object).toJson(QJsonDocument::Indented).toStdString();
}
static void PrintTo(const QJsonValue& value, std::ostream* out) {
    *out << QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).toStdString();
}

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint32_t k420v = 875704438;  // '420v'

// 2026-03-07 20:04:55.700 UTC
const WallTime kStart = WallTime{std::chrono::seconds{1772913895} + 700ms};
const QString kStartStamp = QStringLiteral("2026-03-07T20:04:55Z");

// Runs a hook the next time the wall clock is read. The recorder reads the
// clock while it holds its lock, so the hook sees the recorder busy.
class HookClock final : public platform::Clock {
public:
    explicit HookClock(WallTime start) : base_(start) {}
    WallTime wallNow() const override {
        if (auto hook = std::exchange(onNextWallRead, {})) {
            hook();
        }
        return base_.wallNow();
    }
    platform::MonotonicTime monotonicNow() const override { return base_.monotonicNow(); }

    mutable std::function<void()> onNextWallRead;

private:
    VirtualClock base_;
};

class CaptureDiagnosticRecorderTest : public ::testing::Test {
protected:
    QJsonObject snapshot(double now = 0, const QString& captureState = QStringLiteral("running")) const {
        return recorder.snapshotJSON(QStringLiteral("macos"), captureState, std::nullopt, QStringLiteral("unknown"), now);
    }
    QJsonObject section(const char* name, double now = 0) const { return snapshot(now).value(QLatin1String(name)).toObject(); }
    QStringList transitions() const {
        QStringList out;
        for (const QJsonValue& v : section("lifecycle").value(QStringLiteral("recent_transitions")).toArray()) {
            out.append(v.toString());
        }
        return out;
    }
    QStringList logLines() {
        logger.flush();
        return QString::fromUtf8(test::contentOf(logPath)).split(u'\n', Qt::SkipEmptyParts);
    }

    test::TempDir dir;
    QString logPath = dir.file(QStringLiteral("ravik_capture.log"));
    VirtualClock clock{kStart};
    FileLogger logger{logPath, clock};
    CaptureDiagnosticRecorder recorder{logger, clock};
    const int videoOutput = 0;  // stand-ins for capture outputs: only their addresses matter
    const int audioOutput = 0;
    const int otherOutput = 0;
};

}  // namespace

TEST_F(CaptureDiagnosticRecorderTest, NewRecorderSnapshotHasEveryKeyEmpty) {
    const QJsonObject expected{
        {"schema_version", "1"},
        {"snapshot_at", kStartStamp},
        {"platform", "macos"},
        {"build_sha", normalizedBuildSHA(QString::fromUtf8(build::buildCommitID))},
        {"capture_state", "unavailable"},
        {"callback_count_semantics", "observed_lower_bound"},
        {"video", QJsonObject{
                      {"scope", "samples_observed_from_bound_output_not_proof_of_render_or_new_graph"},
                      {"callbacks_observed", 0},
                      {"last_callback_age_ms", QJsonValue::Null},
                      {"requested_format", "unknown"},
                      {"sample_format", "unknown"},
                      {"rendered_frame_count", QJsonValue::Null},
                  }},
        {"audio", QJsonObject{
                      {"callbacks_observed", 0},
                      {"last_callback_age_ms", QJsonValue::Null},
                      {"sample_rate_hz", QJsonValue::Null},
                      {"channels", QJsonValue::Null},
                      {"last_setup_output_rate_hz", QJsonValue::Null},
                      {"last_setup_output_channels", QJsonValue::Null},
                      {"muted", QJsonValue::Null},
                      {"output_route_type", "unknown"},
                      {"audibility", "unknown"},
                  }},
        {"lifecycle", QJsonObject{
                          {"stage", "idle"},
                          {"stage_changed_at", kStartStamp},
                          {"recent_transitions", QJsonArray{}},
                      }},
    };
    EXPECT_EQ(snapshot(5.0, QStringLiteral("unavailable")), expected);
}

TEST_F(CaptureDiagnosticRecorderTest, SnapshotShowsWhatTheCapturePathDid) {
    clock.advance(30s);
    recorder.reset(QStringLiteral("1920x1080"));
    recorder.bindVideoSource(&videoOutput);
    for (double t : {100.0, 100.25, 100.5}) {
        recorder.observeVideoSample(&videoOutput, t, 1920, 1080, k420v);
    }
    recorder.bindAudioSource(&audioOutput);
    recorder.observeAudioSample(&audioOutput, 101.0, CaptureDiagnosticRecorder::AudioFormat{48000, 2});
    recorder.recordOutputSetup(44100, 2);
    clock.advance(90700ms);
    recorder.recordStage(QStringLiteral("session_startRunning_begin"));
    clock.advance(5s);

    const QJsonObject expected{
        {"schema_version", "1"},
        {"snapshot_at", "2026-03-07T20:07:01Z"},
        {"platform", "macos"},
        {"build_sha", normalizedBuildSHA(QString::fromUtf8(build::buildCommitID))},
        {"capture_state", "running"},
        {"callback_count_semantics", "observed_lower_bound"},
        {"video", QJsonObject{
                      {"scope", "samples_observed_from_bound_output_not_proof_of_render_or_new_graph"},
                      {"callbacks_observed", 3},
                      {"last_callback_age_ms", 1250},
                      {"requested_format", "1920x1080"},
                      {"sample_format", "1920x1080/875704438"},
                      {"rendered_frame_count", QJsonValue::Null},
                  }},
        {"audio", QJsonObject{
                      {"callbacks_observed", 1},
                      {"last_callback_age_ms", 750},
                      {"sample_rate_hz", 48000.0},
                      {"channels", 2},
                      {"last_setup_output_rate_hz", 44100.0},
                      {"last_setup_output_channels", 2},
                      {"muted", false},
                      {"output_route_type", "speaker"},
                      {"audibility", "unknown"},
                  }},
        {"lifecycle", QJsonObject{
                          {"stage", "session_startRunning_begin"},
                          {"stage_changed_at", "2026-03-07T20:06:56Z"},
                          {"recent_transitions", QJsonArray{"configuring", "session_startRunning_begin"}},
                      }},
    };
    EXPECT_EQ(recorder.snapshotJSON(QStringLiteral("macos"), QStringLiteral("running"), false, QStringLiteral("speaker"),
                                    101.75),
              expected);
    EXPECT_EQ(recorder.snapshotJSON(QStringLiteral("macos"), QStringLiteral("running"), true, QStringLiteral("speaker"),
                                    101.75)
                  .value("audio")
                  .toObject()
                  .value("muted"),
              QJsonValue(true));
}

TEST_F(CaptureDiagnosticRecorderTest, SerialisedSnapshotKeepsStringsIntegersAndNulls) {
    recorder.reset(QStringLiteral("automatic"));
    recorder.bindVideoSource(&videoOutput);
    recorder.observeVideoSample(&videoOutput, 0.0, 3840, 2160, k420v);
    const QByteArray json = QJsonDocument(snapshot(1e300)).toJson(QJsonDocument::Compact);
    for (const char* fragment : {R"("schema_version":"1")", R"("last_callback_age_ms":4611686018427387904)",
                                 R"("callbacks_observed":1)", R"("rendered_frame_count":null)",
                                 R"("sample_rate_hz":null)", R"("recent_transitions":["configuring"])"}) {
        EXPECT_TRUE(json.contains(fragment)) << fragment << " in " << json.toStdString();
    }
}

TEST_F(CaptureDiagnosticRecorderTest, StagesKeepTheLastEightAndEachIsLogged) {
    for (int i = 1; i <= 10; ++i) {
        recorder.recordStage(QStringLiteral("A%1").arg(i));
    }
    EXPECT_EQ(section("lifecycle").value("stage").toString(), QStringLiteral("A10"));
    EXPECT_EQ(transitions(), (QStringList{"A3", "A4", "A5", "A6", "A7", "A8", "A9", "A10"}));

    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 10);
    for (int i = 1; i <= 10; ++i) {
        EXPECT_EQ(lines[i - 1], logger.formatLine("I", "Diagnostics", QStringLiteral("Capture lifecycle stage=A%1").arg(i)).trimmed());
    }
}

TEST_F(CaptureDiagnosticRecorderTest, RepeatedStageIsANewTransitionAndResetStartsAFreshHistory) {
    recorder.recordStage(QStringLiteral("graph_commit_begin"));
    recorder.recordStage(QStringLiteral("graph_commit_begin"));
    EXPECT_EQ(transitions(), (QStringList{"graph_commit_begin", "graph_commit_begin"}));

    clock.advance(2min);
    recorder.reset(QStringLiteral("unknown"));
    const QJsonObject lifecycle = section("lifecycle");
    EXPECT_EQ(lifecycle.value("stage").toString(), QStringLiteral("configuring"));
    EXPECT_EQ(lifecycle.value("stage_changed_at").toString(), QStringLiteral("2026-03-07T20:06:55Z"));
    EXPECT_EQ(transitions(), QStringList{"configuring"});
    EXPECT_EQ(logLines().size(), 2);  // the two stages; a reset logs nothing
}

TEST_F(CaptureDiagnosticRecorderTest, LongStagesKeepTheirFirstEightyCharacters) {
    const QString decomposedE = QStringLiteral("e\u0301");  // one character, two code units
    const QString emoji = QStringLiteral("\U0001F600");     // one character, a surrogate pair
    const struct {
        const char* what;
        QString stage;
        QString stored;
    } cases[] = {
        {"short", QString(79, u'a'), QString(79, u'a')},
        {"exactly 80", QString(80, u'b'), QString(80, u'b')},
        {"100 letters", QString(20, u'x') + QString(80, u'y'), QString(20, u'x') + QString(60, u'y')},
        {"combining marks stay with their letter", decomposedE.repeated(90), decomposedE.repeated(80)},
        {"surrogate pairs are never split", emoji.repeated(85), emoji.repeated(80)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        recorder.recordStage(c.stage);
        EXPECT_EQ(section("lifecycle").value("stage").toString(), c.stored);
        EXPECT_EQ(transitions().last(), c.stored);
        EXPECT_TRUE(logLines().last().endsWith(QStringLiteral("] Capture lifecycle stage=") + c.stored));
    }
}

TEST_F(CaptureDiagnosticRecorderTest, OnlySamplesFromTheBoundOutputWithAFiniteTimeCount) {
    const void* const video = &videoOutput;
    const void* const other = &otherOutput;
    const struct {
        const char* what;
        const void* bound;
        const void* delivering;
        double time;
        bool counted;
    } cases[] = {
        {"bound output", video, video, 5.0, true},
        {"no output bound", nullptr, video, 5.0, false},
        {"nothing bound, nothing delivering", nullptr, nullptr, 5.0, false},
        {"another output", video, other, 5.0, false},
        {"not a number", video, video, kNaN, false},
        {"infinite", video, video, kInf, false},
        {"minus infinite", video, video, -kInf, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        recorder.reset(QStringLiteral("unknown"));
        recorder.bindVideoSource(c.bound);
        recorder.bindAudioSource(c.bound);
        recorder.observeVideoSample(c.delivering, c.time, 1280, 720, k420v);
        recorder.observeAudioSample(c.delivering, c.time, CaptureDiagnosticRecorder::AudioFormat{48000, 2});
        const QJsonObject now = snapshot(6.0);
        const QJsonObject videoSection = now.value("video").toObject();
        const QJsonObject audioSection = now.value("audio").toObject();
        EXPECT_EQ(videoSection.value("callbacks_observed").toInteger(), c.counted ? 1 : 0);
        EXPECT_EQ(videoSection.value("sample_format").toString(),
                  c.counted ? QStringLiteral("1280x720/875704438") : QStringLiteral("unknown"));
        EXPECT_EQ(videoSection.value("last_callback_age_ms"), c.counted ? QJsonValue(1000) : QJsonValue());
        EXPECT_EQ(audioSection.value("callbacks_observed").toInteger(), c.counted ? 1 : 0);
        EXPECT_EQ(audioSection.value("sample_rate_hz"), c.counted ? QJsonValue(48000.0) : QJsonValue());
    }
}

TEST(CaptureDiagnosticRecorderLockTest, SampleThatFindsTheLockBusyIsLostAndTheNextCounts) {
    test::TempDir dir;
    HookClock clock(kStart);
    FileLogger logger(dir.file(QStringLiteral("log")), clock);
    CaptureDiagnosticRecorder recorder(logger, clock);
    const int video = 0;
    const int audio = 0;
    recorder.bindVideoSource(&video);
    recorder.bindAudioSource(&audio);

    // While recordStage holds the lock, a capture thread delivers one sample of each kind.
    clock.onNextWallRead = [&] {
        std::thread([&] {
            recorder.observeVideoSample(&video, 1.0, 640, 480, 1);
            recorder.observeAudioSample(&audio, 1.0, CaptureDiagnosticRecorder::AudioFormat{32000, 1});
        }).join();
    };
    recorder.recordStage(QStringLiteral("session_startRunning_begin"));
    ASSERT_FALSE(clock.onNextWallRead);  // the hook ran

    recorder.observeVideoSample(&video, 2.0, 1920, 1080, k420v);
    recorder.observeAudioSample(&audio, 2.0, CaptureDiagnosticRecorder::AudioFormat{48000, 2});
    const QJsonObject snap =
        recorder.snapshotJSON(QStringLiteral("macos"), QStringLiteral("running"), std::nullopt, QStringLiteral("unknown"), 2.5);
    const QJsonObject videoSection = snap.value("video").toObject();
    const QJsonObject audioSection = snap.value("audio").toObject();
    EXPECT_EQ(videoSection.value("callbacks_observed").toInteger(), 1);
    EXPECT_EQ(videoSection.value("sample_format").toString(), QStringLiteral("1920x1080/875704438"));
    EXPECT_EQ(videoSection.value("last_callback_age_ms").toInteger(), 500);
    EXPECT_EQ(audioSection.value("callbacks_observed").toInteger(), 1);
    EXPECT_EQ(audioSection.value("channels").toInteger(), 2);
}

TEST_F(CaptureDiagnosticRecorderTest, AudioFormatOfTheLastSampleIsShownWhenUsable) {
    using Format = CaptureDiagnosticRecorder::AudioFormat;
    const struct {
        const char* what;
        std::optional<Format> format;
        QJsonValue rate;
        QJsonValue channels;
    } cases[] = {
        {"usable format", Format{48000, 2}, 48000.0, 2},
        {"no format", std::nullopt, QJsonValue::Null, QJsonValue::Null},
        {"rate 0", Format{0, 2}, QJsonValue::Null, 2},
        {"negative rate", Format{-44100, 2}, QJsonValue::Null, 2},
        {"infinite rate", Format{kInf, 2}, QJsonValue::Null, 2},
        {"rate not a number", Format{kNaN, 1}, QJsonValue::Null, 1},
        {"no channels", Format{44100, 0}, 44100.0, QJsonValue::Null},
    };
    recorder.bindAudioSource(&audioOutput);
    int counted = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each sample follows a usable one, so a stale value would show.
        recorder.observeAudioSample(&audioOutput, 1.0, Format{96000, 8});
        recorder.observeAudioSample(&audioOutput, 1.0, c.format);
        counted += 2;
        const QJsonObject audio = section("audio", 1.0);
        EXPECT_EQ(audio.value("callbacks_observed").toInteger(), counted);
        EXPECT_EQ(audio.value("sample_rate_hz"), c.rate);
        EXPECT_EQ(audio.value("channels"), c.channels);
    }
}

TEST_F(CaptureDiagnosticRecorderTest, CallbackAgeIsTruncatedCappedOrNull) {
    const struct {
        std::optional<double> last;
        double now;
        std::optional<std::int64_t> age;
    } cases[] = {
        {10.0, 11.5, 1500},
        {10.0, 10.0, 0},
        {0.0, 0.0019, 1},  // truncated, not rounded
        {std::nullopt, 5.0, std::nullopt},
        {11.5, 10.0, std::nullopt},  // now before the callback
        {10.0, kInf, std::nullopt},
        {10.0, kNaN, std::nullopt},
        {kNaN, 10.0, std::nullopt},
        {0.0, 1e300, CaptureDiagnosticRecorder::maxCallbackAgeMilliseconds},
        {-kInf, 0.0, CaptureDiagnosticRecorder::maxCallbackAgeMilliseconds},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.last ? *c.last : -1) << " -> " << c.now);
        EXPECT_EQ(CaptureDiagnosticRecorder::callbackAgeMilliseconds(c.last, c.now), c.age);
    }
    EXPECT_EQ(CaptureDiagnosticRecorder::maxCallbackAgeMilliseconds, 4'611'686'018'427'387'904);
}

TEST_F(CaptureDiagnosticRecorderTest, ClearAudioKeepsTheLastOutputSetUp) {
    recorder.bindAudioSource(&audioOutput);
    recorder.observeAudioSample(&audioOutput, 1.0, CaptureDiagnosticRecorder::AudioFormat{48000, 2});
    recorder.recordOutputSetup(kInf, 2);
    recorder.clearAudio();
    recorder.observeAudioSample(&audioOutput, 2.0, CaptureDiagnosticRecorder::AudioFormat{48000, 2});  // unbound now

    const QJsonObject audio = section("audio", 3.0);
    EXPECT_EQ(audio.value("callbacks_observed").toInteger(), 0);
    EXPECT_EQ(audio.value("last_callback_age_ms"), QJsonValue());
    EXPECT_EQ(audio.value("sample_rate_hz"), QJsonValue());
    EXPECT_EQ(audio.value("channels"), QJsonValue());
    EXPECT_EQ(audio.value("last_setup_output_rate_hz"), QJsonValue());  // infinite rate is unknown
    EXPECT_EQ(audio.value("last_setup_output_channels"), QJsonValue(2));

    recorder.recordOutputSetup(44100, 0);
    EXPECT_EQ(section("audio").value("last_setup_output_rate_hz"), QJsonValue(44100.0));
    EXPECT_EQ(section("audio").value("last_setup_output_channels"), QJsonValue(0));  // kept as passed
}

TEST_F(CaptureDiagnosticRecorderTest, ResetForgetsSourcesCountersAndFormats) {
    recorder.bindVideoSource(&videoOutput);
    recorder.bindAudioSource(&audioOutput);
    recorder.observeVideoSample(&videoOutput, 1.0, 1920, 1080, k420v);
    recorder.observeAudioSample(&audioOutput, 1.0, CaptureDiagnosticRecorder::AudioFormat{48000, 2});
    recorder.recordOutputSetup(48000, 2);
    recorder.recordStage(QStringLiteral("graph_commit_returned"));

    recorder.reset(QStringLiteral("automatic"));
    recorder.observeVideoSample(&videoOutput, 2.0, 1920, 1080, k420v);  // no source bound any more
    recorder.observeAudioSample(&audioOutput, 2.0, CaptureDiagnosticRecorder::AudioFormat{48000, 2});

    CaptureDiagnosticRecorder fresh(logger, clock);
    fresh.reset(QStringLiteral("automatic"));
    const auto now = [](const CaptureDiagnosticRecorder& r) {
        return r.snapshotJSON(QStringLiteral("macos"), QStringLiteral("running"), std::nullopt, QStringLiteral("unknown"), 3.0);
    };
    EXPECT_EQ(now(recorder), now(fresh));
}

TEST_F(CaptureDiagnosticRecorderTest, ConcurrentCallersKeepTheRecordConsistent) {
    constexpr int kSamples = 20000;
    recorder.bindVideoSource(&videoOutput);
    recorder.bindAudioSource(&audioOutput);
    std::thread videoThread([&] {
        for (int i = 0; i < kSamples; ++i) {
            recorder.observeVideoSample(&videoOutput, i * 0.001, 1920, 1080, k420v);
        }
    });
    std::thread audioThread([&] {
        for (int i = 0; i < kSamples; ++i) {
            recorder.observeAudioSample(&audioOutput, i * 0.001, CaptureDiagnosticRecorder::AudioFormat{48000, 2});
        }
    });
    std::thread stageThread([&] {
        for (int i = 0; i < 200; ++i) {
            recorder.recordStage(QStringLiteral("stage_%1").arg(i));
        }
    });
    for (int i = 0; i < 200; ++i) {
        const QJsonObject snap = snapshot(1000.0);
        EXPECT_LE(snap.value("video").toObject().value("callbacks_observed").toInteger(), kSamples);
        EXPECT_LE(snap.value("lifecycle").toObject().value("recent_transitions").toArray().size(), 8);
    }
    videoThread.join();
    audioThread.join();
    stageThread.join();
    const QJsonObject snap = snapshot(1000.0);
    EXPECT_LE(snap.value("video").toObject().value("callbacks_observed").toInteger(), kSamples);
    EXPECT_LE(snap.value("audio").toObject().value("callbacks_observed").toInteger(), kSamples);
    EXPECT_EQ(snap.value("lifecycle").toObject().value("stage").toString(), QStringLiteral("stage_199"));
    EXPECT_EQ(transitions().size(), 8);
}

TEST(NormalizedBuildSHATest, KeepsOnlyHexRevisionsOfSevenToFortyDigits) {
    const struct {
        QString revision;
        QString normalized;
    } cases[] = {
        {"8ECF6E4A", "8ecf6e4a"},
        {"abcdef1", "abcdef1"},
        {QString(40, u'F'), QString(40, u'f')},
        {"abcdef", "unknown"},
        {QString(41, u'a'), "unknown"},
        {"8ecf6g4a", "unknown"},
        {" 8ecf6e4a", "unknown"},
        {"", "unknown"},
        {"unknown", "unknown"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalizedBuildSHA(c.revision), c.normalized) << c.revision.toStdString();
    }
}
