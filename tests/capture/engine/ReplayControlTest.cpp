// Replay ring control, the play-time clock, health labels, the hourly
// highlight count and the replay and highlight setters of the capture engine.

#include "capture/engine/PreviewSessionStore.h"

#include "EngineTestFixture.h"
#include "ReplayControlTestAccess.h"
#include "capture/engine/StandInRecordingPaths.h"
#include "capture/engine/StandInReplayRingWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>

namespace framewell {
namespace {

using Access = ReplayControlTestAccess;
using namespace std::chrono_literals;

class ReplayControlTest : public test::EngineTestFixture {
protected:
    void SetUp() override {
        clock.advance(10s);  // media time 0 means "none"
        makeStore();
        writer = std::make_shared<StandInReplayRingWriter>(true);
        store->setReplayRingWriter(writer);
        Access::setPrivateTemp(*store, temp.path());
    }
    // A running capture with replay switched on.
    void armReplay() {
        Access::setRunning(*store, true);
        Access::setReplayEnabled(*store, true);
    }

    std::shared_ptr<StandInReplayRingWriter> writer;
};

// ---- Setters ----

TEST_F(ReplayControlTest, IntegerSettersClampAndPersistWhatARestoreReadsBack) {
    struct Case {
        const char* name;
        void (PreviewSessionStore::*set)(int);
        int CaptureEngineSettings::*field;
        const char* key;
        int given;
        int expected;
    };
    const Case cases[] = {
        {"replay seconds", &PreviewSessionStore::setReplaySeconds, &CaptureEngineSettings::replaySeconds,
         CaptureEngineSettings::replaySecondsKey, 30, 30},
        {"replay seconds zero", &PreviewSessionStore::setReplaySeconds, &CaptureEngineSettings::replaySeconds,
         CaptureEngineSettings::replaySecondsKey, 0, CaptureEngineSettings::minReplaySeconds},
        {"replay seconds huge", &PreviewSessionStore::setReplaySeconds, &CaptureEngineSettings::replaySeconds,
         CaptureEngineSettings::replaySecondsKey, 100000, CaptureEngineSettings::maxReplaySeconds},
        {"extend seconds", &PreviewSessionStore::setHighlightExtendSeconds, &CaptureEngineSettings::hlExtendSeconds,
         CaptureEngineSettings::highlightExtendSecondsKey, 7, 7},
        {"extend seconds negative", &PreviewSessionStore::setHighlightExtendSeconds,
         &CaptureEngineSettings::hlExtendSeconds, CaptureEngineSettings::highlightExtendSecondsKey, -4, 0},
        {"hourly count", &PreviewSessionStore::setHighlightHourlyLimitCount,
         &CaptureEngineSettings::hlHourlyLimitCount, CaptureEngineSettings::highlightHourlyLimitCountKey, 12, 12},
        {"hourly count zero", &PreviewSessionStore::setHighlightHourlyLimitCount,
         &CaptureEngineSettings::hlHourlyLimitCount, CaptureEngineSettings::highlightHourlyLimitCountKey, 0,
         CaptureEngineSettings::minHighlightHourlyLimitCount},
        {"random minutes", &PreviewSessionStore::setHighlightRandomMinutes, &CaptureEngineSettings::hlRandomMinutes,
         CaptureEngineSettings::highlightRandomMinutesKey, 10, 10},
        {"random minutes zero", &PreviewSessionStore::setHighlightRandomMinutes,
         &CaptureEngineSettings::hlRandomMinutes, CaptureEngineSettings::highlightRandomMinutesKey, 0, 1},
        {"random minutes above the stepper", &PreviewSessionStore::setHighlightRandomMinutes,
         &CaptureEngineSettings::hlRandomMinutes, CaptureEngineSettings::highlightRandomMinutesKey, 31, 30},
        {"cooldown", &PreviewSessionStore::setHighlightCooldownSeconds, &CaptureEngineSettings::hlCooldownSeconds,
         CaptureEngineSettings::highlightCooldownSecondsKey, 300, 300},
        {"cooldown zero", &PreviewSessionStore::setHighlightCooldownSeconds,
         &CaptureEngineSettings::hlCooldownSeconds, CaptureEngineSettings::highlightCooldownSecondsKey, 0, 30},
        {"cooldown above the picker", &PreviewSessionStore::setHighlightCooldownSeconds,
         &CaptureEngineSettings::hlCooldownSeconds, CaptureEngineSettings::highlightCooldownSecondsKey, 301, 300},
        {"save seconds", &PreviewSessionStore::setHighlightSaveSeconds, &CaptureEngineSettings::hlSaveSeconds,
         CaptureEngineSettings::highlightSaveSecondsKey, 20, 20},
        {"save seconds zero", &PreviewSessionStore::setHighlightSaveSeconds, &CaptureEngineSettings::hlSaveSeconds,
         CaptureEngineSettings::highlightSaveSecondsKey, 0, 5},
        {"save seconds huge", &PreviewSessionStore::setHighlightSaveSeconds, &CaptureEngineSettings::hlSaveSeconds,
         CaptureEngineSettings::highlightSaveSecondsKey, 100000, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        (store.get()->*c.set)(c.given);
        EXPECT_EQ(store->settings().*c.field, c.expected);
        EXPECT_EQ(defaults.integerValue(QString::fromLatin1(c.key)), c.expected);
        EXPECT_EQ(CaptureEngineSettings::restore(defaults).*c.field, c.expected);
    }
}

TEST_F(ReplayControlTest, FlagSettersWriteTheirKeysAndRestoreTheSameValue) {
    struct Case {
        void (PreviewSessionStore::*set)(bool);
        bool CaptureEngineSettings::*field;
        const char* key;
    };
    const Case cases[] = {
        {&PreviewSessionStore::setHighlightAutoSave, &CaptureEngineSettings::hlAutoSave, "hlAutoSave"},
        {&PreviewSessionStore::setHighlightAudioEnabled, &CaptureEngineSettings::hlAudioEnabled, "hlAudioEnabled"},
        {&PreviewSessionStore::setHighlightVisualEnabled, &CaptureEngineSettings::hlVisualEnabled, "hlVisualEnabled"},
        {&PreviewSessionStore::setHighlightHourlyLimitEnabled, &CaptureEngineSettings::hlHourlyLimitEnabled,
         "hlHourlyLimitEnabled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        for (const bool value : {false, true}) {
            (store.get()->*c.set)(value);
            EXPECT_EQ(store->settings().*c.field, value);
            EXPECT_EQ(defaults.boolValue(QString::fromLatin1(c.key)), value);
            EXPECT_EQ(CaptureEngineSettings::restore(defaults).*c.field, value);
        }
    }
}

TEST_F(ReplayControlTest, AudioBitrateIsStoredAsBitsPerSecond) {
    for (const auto& [bitrate, bitsPerSecond] : recordingAudioBitrateRawValues) {
        store->setRecordingAudioBitrate(bitrate);
        EXPECT_EQ(store->settings().recordingAudioBitrate, bitrate);
        EXPECT_EQ(defaults.integerValue(QStringLiteral("recording.audio_bitrate.v1")), bitsPerSecond);
        EXPECT_EQ(CaptureEngineSettings::restore(defaults).recordingAudioBitrate, bitrate);
    }
}

// ---- Replay ring ----

TEST_F(ReplayControlTest, BitRateAndQualityTextFollowTheSourceSize) {
    struct Case {
        std::optional<QSize> source;
        int bitRate;
        QString text;
    };
    const Case cases[] = {
        {QSize(3840, 2160), 32'000'000, QStringLiteral("3840\u00D72160 \u00B7 32Mbps")},
        {QSize(2560, 1440), 16'000'000, QStringLiteral("2560\u00D71440 \u00B7 16Mbps")},
        {QSize(1920, 1080), 8'000'000, QStringLiteral("1920\u00D71080 \u00B7 8Mbps")},
        {QSize(1280, 720), 3'000'000, QStringLiteral("1280\u00D7720 \u00B7 3Mbps")},
        {std::nullopt, 8'000'000, QStringLiteral("1920\u00D71080 \u00B7 8Mbps")},
        {QSize(0, 1080), 8'000'000, QStringLiteral("1920\u00D71080 \u00B7 8Mbps")},
    };
    armReplay();
    Access::setOutputFrameSource(*store, OutputFrameSource::raw);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        Access::setActualResolution(*store, c.source);
        EXPECT_EQ(store->replayQualityText(), c.text);
        store->startReplayBuffer();
        drain();
        ASSERT_FALSE(writer->starts().empty());
        EXPECT_EQ(writer->starts().back().bitRate, c.bitRate);
    }
}

TEST_F(ReplayControlTest, FrameChoiceFollowsOutputSourceExternalSourceAndEnhancedSize) {
    struct Case {
        const char* name;
        OutputFrameSource source;
        bool external;
        std::optional<QSize> enhanced;
        bool useProcessed;
        bool matchPreview;
        QSize target;
    };
    const Case cases[] = {
        {"raw", OutputFrameSource::raw, false, QSize(1280, 720), false, false, QSize(2560, 1440)},
        {"processed", OutputFrameSource::processed, false, QSize(1280, 720), true, false, QSize(2560, 1440)},
        {"external processed", OutputFrameSource::processed, true, std::nullopt, false, false, QSize(2560, 1440)},
        {"external match", OutputFrameSource::matchPreview, true, QSize(1280, 720), false, false, QSize(2560, 1440)},
        {"match 1280x720", OutputFrameSource::matchPreview, false, QSize(1280, 720), true, true, QSize(1280, 720)},
        {"match sliver", OutputFrameSource::matchPreview, false, QSize(12, 720), true, true, QSize(2560, 1440)},
        {"match unknown", OutputFrameSource::matchPreview, false, std::nullopt, true, true, QSize(2560, 1440)},
    };
    armReplay();
    Access::setActualResolution(*store, QSize(2560, 1440));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Access::setOutputFrameSource(*store, c.source);
        Access::setExternalVideoSourceActive(*store, c.external);
        Access::setEnhancedOutputSize(*store, c.enhanced);
        store->startReplayBuffer();
        drain();
        const auto choice = Access::frameChoice(*store);
        EXPECT_EQ(choice.useProcessed, c.useProcessed);
        EXPECT_EQ(choice.matchPreview, c.matchPreview);
        EXPECT_EQ(QSize(choice.width, choice.height), c.target);
        ASSERT_FALSE(writer->starts().empty());
        const ReplayWriterStart request = writer->starts().back();
        EXPECT_EQ(QSize(request.width, request.height), c.target);
        EXPECT_EQ(request.bitRate, 16'000'000);  // the source's size, never the target's
        EXPECT_EQ(request.codec, ReplayCodec::h264);
    }
}

TEST_F(ReplayControlTest, StartThatMayNotRunChangesNothing) {
    struct Case {
        const char* name;
        bool running;
        bool enabled;
        bool studioActive;
    };
    const Case cases[] = {
        {"not running", false, true, false},
        {"replay off", true, false, false},
        {"studio program", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Access::setRunning(*store, c.running);
        Access::setReplayEnabled(*store, c.enabled);
        Access::setStudioProgramActive(*store, c.studioActive);
        Access::rotationTimer(*store) = platform::WorkItem::create();
        const auto generation = Access::replayGeneration(*store);
        store->startReplayBuffer();
        drain();
        EXPECT_EQ(Access::replayGeneration(*store), generation);
        EXPECT_FALSE(Access::rotationTimer(*store).isCancelled());
        EXPECT_TRUE(writer->starts().empty());
        EXPECT_FALSE(store->isReplayBuffering());
    }
}

// A segment folder that could be redirected, or a disk too full for the
// ring, fails the start the way a writer that cannot start does: nothing is
// written and a retry is scheduled.
TEST_F(ReplayControlTest, UnsafeSegmentFolderOrLowDiskFailsTheStart) {
    struct Case {
        const char* name;
        bool linkReplayFolder;
        std::optional<std::int64_t> freeBytes;
        const char* logged;
    };
    const Case cases[] = {
        {"Replay folder is a symlink", true, std::nullopt, "[Replay] working folder unavailable"},
        {"disk almost full", false, std::int64_t{1} << 20, "[Replay] not started: too little free disk space"},
    };
    const QString elsewhere = temp.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.reset();
        makeStore();
        writer = std::make_shared<StandInReplayRingWriter>(true);
        store->setReplayRingWriter(writer);
        Access::setPrivateTemp(*store, temp.path());
        QDir(temp.path() + QStringLiteral("/cache")).removeRecursively();
        if (c.linkReplayFolder) {
            ASSERT_TRUE(QDir().mkpath(temp.path() + QStringLiteral("/cache")));
            ASSERT_TRUE(QFile::link(elsewhere, temp.path() + QStringLiteral("/cache/Replay")));
        }
        const std::optional<std::int64_t> free = c.freeBytes;
        store->setHomeVolumeFreeSpaceProbe([free] { return free; });
        armReplay();
        const int failuresBefore = countLines(QStringLiteral("writer start failed"));

        store->startReplayBuffer();
        drain();

        EXPECT_TRUE(writer->starts().empty());
        EXPECT_FALSE(store->isReplayBuffering());
        EXPECT_EQ(countLines(QString::fromLatin1(c.logged)), 1);
        EXPECT_EQ(countLines(QStringLiteral("writer start failed")), failuresBefore + 1) << "retried";
        EXPECT_TRUE(QDir(elsewhere).isEmpty()) << "nothing was made through the link";
        EXPECT_EQ(countLines(temp.path()), 0) << "no full path in the log";
    }
}

TEST_F(ReplayControlTest, RunningRingWritesAUniqueSegmentInThePrivateFolderAndStopClosesIt) {
    armReplay();
    store->startReplayBuffer();
    drain();
    EXPECT_TRUE(store->isReplayBuffering());
    EXPECT_FALSE(store->isReplayReady());
    ASSERT_EQ(writer->starts().size(), 1u);
    const ReplayWriterStart request = writer->starts().front();
    // This run's locked folder inside the cache's "Replay" folder, both private.
    EXPECT_EQ(QFileInfo(request.workingFolder).path(), temp.path() + QStringLiteral("/cache/Replay"));
    EXPECT_TRUE(QFileInfo(request.workingFolder).fileName().startsWith(QStringLiteral("run-")));
    EXPECT_TRUE(QFileInfo::exists(request.workingFolder + QStringLiteral("/owner.lock")));
    for (const QString& folder : {request.workingFolder, QFileInfo(request.workingFolder).path()}) {
        EXPECT_EQ(QFileInfo(folder).permissions() & 0x0077, QFileDevice::Permissions());
    }
    const QRegularExpression uuidName(
        QStringLiteral("/segment-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\.mov$"));
    EXPECT_TRUE(uuidName.match(request.segmentPath).hasMatch()) << request.segmentPath.toStdString();
    EXPECT_TRUE(request.segmentPath.startsWith(request.workingFolder + QLatin1Char('/')));

    store->startReplayBuffer();
    drain();
    ASSERT_EQ(writer->starts().size(), 2u);
    EXPECT_NE(writer->starts().back().segmentPath, request.segmentPath);

    const auto generation = Access::replayGeneration(*store);
    Access::stopReplayRing(*store);
    drain();
    EXPECT_FALSE(store->isReplayBuffering());
    EXPECT_EQ(Access::replayGeneration(*store), generation + 1);
    EXPECT_TRUE(writer->closes().contains(writer->starts().back().segmentPath));
}

TEST_F(ReplayControlTest, TheReplaySwitchIsStoredAndTheRingFollowsIt) {
    Access::setRunning(*store, true);
    store->setReplayEnabled(true);
    drain();
    EXPECT_TRUE(store->settings().isReplayEnabled);
    EXPECT_EQ(defaults.value(QStringLiteral("isReplayEnabled")), platform::DefaultsValue(true));
    EXPECT_TRUE(store->isReplayBuffering());
    ASSERT_EQ(writer->starts().size(), 1u);

    store->setReplayEnabled(false);
    drain();
    EXPECT_FALSE(store->settings().isReplayEnabled);
    EXPECT_EQ(defaults.value(QStringLiteral("isReplayEnabled")), platform::DefaultsValue(false));
    EXPECT_FALSE(store->isReplayBuffering());
    EXPECT_TRUE(writer->closes().contains(writer->starts().back().segmentPath));

    // Without a session the switch is only stored.
    Access::setRunning(*store, false);
    store->setReplayEnabled(true);
    drain();
    EXPECT_TRUE(store->settings().isReplayEnabled);
    EXPECT_EQ(writer->starts().size(), 1u);
}

TEST_F(ReplayControlTest, OnlyTheNewestOfTwoQuickStartsBuildsAWriter) {
    armReplay();
    std::promise<void> gate = Access::holdBackgroundQueue(*store);
    const auto before = Access::replayGeneration(*store);
    store->startReplayBuffer();
    store->startReplayBuffer();
    gate.set_value();
    drain();
    EXPECT_EQ(Access::replayGeneration(*store), before + 2);
    ASSERT_EQ(writer->starts().size(), 1u);
    EXPECT_EQ(writer->starts().front().generation, before + 2);
    EXPECT_TRUE(store->isReplayBuffering());
}

TEST_F(ReplayControlTest, StopBeforeTheWriterStartLeavesTheRingOff) {
    armReplay();
    std::promise<void> gate = Access::holdBackgroundQueue(*store);
    store->startReplayBuffer();
    Access::stopReplayRing(*store);
    gate.set_value();
    drain();
    EXPECT_TRUE(writer->starts().empty());
    EXPECT_FALSE(store->isReplayBuffering());
}

TEST_F(ReplayControlTest, StoppingARingThatNeverRanClearsTheFlagsAndMovesTheGeneration) {
    Access::setReplayBuffering(*store, true);
    const auto generation = Access::replayGeneration(*store);
    Access::stopReplayRing(*store);
    drain();
    EXPECT_FALSE(store->isReplayBuffering());
    EXPECT_FALSE(store->isReplayReady());
    EXPECT_EQ(Access::replayGeneration(*store), generation + 1);
    EXPECT_TRUE(writer->closes().isEmpty());
}

TEST_F(ReplayControlTest, FailedWriterStartLeavesTheRingOffAndIsLogged) {
    auto failing = std::make_shared<StandInReplayRingWriter>(false);
    store->setReplayRingWriter(failing);
    armReplay();
    store->startReplayBuffer();
    drain();
    EXPECT_EQ(failing->starts().size(), 1u);
    EXPECT_FALSE(store->isReplayBuffering());
    EXPECT_EQ(countLines(QStringLiteral("[Replay] writer start failed generation=")), 1);
}

// ---- Recording pause ----

TEST_F(ReplayControlTest, SampleBufferWriterPausesAndResumesWithThePublishedState) {
    auto paths = std::make_shared<StandInRecordingPaths>(QStringLiteral("no picture"));
    store->setRecordingPaths(paths);
    const auto card = harness.addDefaultCard();
    ASSERT_TRUE(harness.startRunning(*store, card));

    store->togglePause();  // no recording yet: nothing is asked
    EXPECT_FALSE(store->isPaused());
    EXPECT_TRUE(paths->calls.isEmpty());

    harness.startRecordingOrFail(*store, card);
    for (const bool expected : {true, false, true}) {
        store->togglePause();
        EXPECT_EQ(store->isPaused(), expected);
    }
    // The writer is the recording: the movie-file recorder is never asked.
    EXPECT_FALSE(paths->calls.contains(QStringLiteral("setMovieFileRecordingPaused")));
    harness.stopRecordingAndSettle(*store);
    EXPECT_FALSE(store->isPaused());  // a pause belongs to the recording that ended
}

TEST_F(ReplayControlTest, MovieOutputPausesOnlyTheRecordingOfTheCurrentGeneration) {
    struct Case {
        const char* name;
        bool hasOutput;
        MovieFileRecordingPhase phase;
        std::optional<std::uint64_t> outputRecords;  // what the movie output is recording
        bool pauses;
    };
    const Case cases[] = {
        {"recording", true, MovieFileRecordingPhase::recording(3), 3, true},
        {"still starting", true, MovieFileRecordingPhase::starting(3), 3, false},
        {"stop requested", true, MovieFileRecordingPhase::stopRequested(3), 3, false},
        {"no movie output", false, MovieFileRecordingPhase::recording(3), 3, false},
        {"output records an older generation", true, MovieFileRecordingPhase::recording(3), 2, false},
        {"output not recording", true, MovieFileRecordingPhase::recording(3), std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeStore();
        auto paths = std::make_shared<StandInRecordingPaths>(QStringLiteral("no picture"));
        paths->movieFileRecordingGeneration = c.outputRecords;
        store->setRecordingPaths(paths);
        Access::setRecordingFlags(*store, true, true, false);
        Access::setMovieFileRecording(*store, c.hasOutput ? platform::CaptureOutput::makeMovieFileOutput() : nullptr,
                                      c.phase);

        store->togglePause();
        EXPECT_EQ(store->isPaused(), c.pauses);
        EXPECT_EQ(paths->movieFilePaused, c.pauses);
        if (c.pauses) {
            store->togglePause();  // pausing twice resumes
            EXPECT_FALSE(store->isPaused());
            EXPECT_FALSE(paths->movieFilePaused);
        }
    }
}

// ---- Play time ----

TEST_F(ReplayControlTest, EndingThePlayTimeClockBanksTheVirtualSeconds) {
    defaults.set(QStringLiteral("totalPlayTime"), 3600.0);
    makeStore();
    Access::startPlayTimeClockNow(*store);
    advance(90s);
    Access::endPlayTimeClock(*store);
    EXPECT_DOUBLE_EQ(store->totalPlayTime(), 3690.0);
    EXPECT_EQ(defaults.doubleValue(QStringLiteral("totalPlayTime")), 3690.0);
    EXPECT_EQ(store->gameSessionDuration(), 0.0);

    // A second end without a running clock adds nothing.
    advance(30s);
    Access::endPlayTimeClock(*store);
    EXPECT_DOUBLE_EQ(store->totalPlayTime(), 3690.0);
    EXPECT_EQ(defaults.doubleValue(QStringLiteral("totalPlayTime")), 3690.0);
}

// ---- Health and highlights ----

TEST_F(ReplayControlTest, HealthLabelNamesTheLevelAndTreatsAnythingAboveAsPoor) {
    const std::pair<int, const char*> cases[] = {
        {0, "health.excellent"}, {1, "health.good"}, {2, "health.fair"}, {3, "health.poor"}, {5, "health.poor"},
    };
    for (const auto& [level, key] : cases) {
        Access::setSystemHealthLevel(*store, level);
        EXPECT_EQ(store->systemHealthLabel(), l10n.text(QString::fromLatin1(key))) << level;
        EXPECT_FALSE(store->systemHealthLabel().startsWith(QStringLiteral("health."))) << level;
    }
}

TEST_F(ReplayControlTest, HourlyCountIgnoresOldAndFutureDatedSaves) {
    const QDateTime now = clock.currentDateTimeUtc();
    Access::setHighlightSaves(*store, {now.addSecs(-10), now.addSecs(-3599), now.addSecs(-3601), now.addSecs(30),
                                       now.addDays(400)});
    EXPECT_EQ(store->highlightSavesInLastHour(), 2);

    // Recording a save drops what can no longer count, future dates included.
    store->noteHighlightSaved(now);
    EXPECT_EQ(Access::highlightSaves(*store).size(), 3u);
    EXPECT_EQ(store->highlightSavesInLastHour(), 3);
    advance(3600s);
    EXPECT_EQ(store->highlightSavesInLastHour(), 0);
}

// ---- Monitor hand-over ----

TEST_F(ReplayControlTest, MonitorHandOverSuspendsAndRestoresOnlyARunningCaptureMonitor) {
    // Monitor off: nothing to suspend, nothing comes back.
    store->setStudioPrimaryMonitoring(true);
    EXPECT_FALSE(Access::studioSuspendedCaptureMonitoring(*store));
    store->setStudioPrimaryMonitoring(false);
    EXPECT_EQ(harness.audioEngines.count(), 0u);

    // Monitor on: the studio takes it and gives it back.
    store->startAudioPassthrough();
    ASSERT_TRUE(store->isAudioPassthroughEnabled());
    store->setStudioPrimaryMonitoring(true);
    EXPECT_TRUE(Access::studioSuspendedCaptureMonitoring(*store));
    EXPECT_FALSE(store->isAudioPassthroughEnabled());
    store->setStudioPrimaryMonitoring(true);  // same value: nothing changes
    EXPECT_TRUE(Access::studioSuspendedCaptureMonitoring(*store));
    store->setStudioPrimaryMonitoring(false);
    EXPECT_FALSE(Access::studioSuspendedCaptureMonitoring(*store));
    EXPECT_EQ(harness.audioEngines.count(), 2u);
}

}  // namespace
}  // namespace framewell
