#include "EngineTestFixture.h"

#include "capture/engine/RecordingPaths.h"
#include "capture/engine/StandInRecordingPaths.h"
#include "imaging/looks/LUTOutputSnapshotStore.h"
#include "platform/capture/SyntheticCaptureDevice.h"
#include "support/CanonicalLooks.h"
#include "support/FileFixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace framewell::test {
namespace {

using namespace std::chrono_literals;

// A card whose USB identity names no special chip, so only the user's
// settings decide the recording path.
const QString plainCardID = QStringLiteral("0x14200000abcd1234");
const QString plainCardModel = QStringLiteral("UVC Camera VendorID_4660 ProductID_22136");
const QString ms2131CardModel = QStringLiteral("UVC Camera VendorID_13407 ProductID_8497");

struct ScreenshotOutcome {
    int calls = 0;
    std::optional<std::expected<QString, CaptureEngineError>> result;
    PreviewSessionStore::ScreenshotCompletion callback() {
        return [this](std::expected<QString, CaptureEngineError> file) {
            ++calls;
            result = std::move(file);
        };
    }
};

class RecordingStartTest : public EngineTestFixture {
protected:
    void SetUp() override {
        // Media time 0 means "none" to the engine; a real clock is never there.
        clock.advance(100s);
    }

    void TearDown() override {
        if (card) {
            card->releaseHeldOpen();
        }
        drain();
    }

    // A store with the given stored settings and the recording outputs
    // replaced by a stand-in the test reads.
    PreviewSessionStore& makeRecordingStore(const std::vector<std::pair<QString, platform::DefaultsValue>>& settings = {}) {
        for (const auto& [key, value] : settings) {
            defaults.set(key, value);
        }
        makeStore();
        paths = std::make_shared<StandInRecordingPaths>(QStringLiteral("no picture"));
        store->setRecordingPaths(paths);
        store->setHomeVolumeFreeSpaceProbe([] { return std::optional<std::int64_t>(plentyOfSpace); });
        return *store;
    }

    // Configures and starts a card and, unless told otherwise, lets its first
    // frames publish the frame size.
    void runCard(const QString& modelID = plainCardModel, bool deliverFrames = true) {
        card = harness.addCard(plainCardID + QString::number(++cardCount),
                               {platform::SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("420v"), 1920, 1080,
                                                                                   {60.0, 30.0})},
                               false, QStringLiteral("USB Capture HDMI"), modelID);
        ASSERT_TRUE(harness.startRunning(*store, card));
        if (deliverFrames) {
            harness.deliverFrames(*store, card);
            ASSERT_EQ(store->actualResolution(), QSize(1920, 1080));
        }
    }

    std::expected<QString, CaptureEngineError> record(RecordingCodec codec = RecordingCodec::hevc,
                                                      RecordingBitrate bitrate = RecordingBitrate::medium,
                                                      bool pcm = false, ContainerFormat container = ContainerFormat::mov,
                                                      const std::optional<QString>& prefix = std::nullopt) {
        return store->startRecording(prefix, codec, bitrate, pcm, container, card);
    }

    // Settings under which the movie-file output is enough.
    static std::vector<std::pair<QString, platform::DefaultsValue>> standardSettings() {
        return {{QString::fromLatin1(outputFrameSourceKey), QStringLiteral("raw")}};
    }

    // The files in the staging folder and its run folders (their lock files
    // aside): a refused start leaves none behind.
    QStringList stagingFiles() const {
        QStringList files;
        QDirIterator it(store->outputStagingDirectory(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            if (const QString name = QFileInfo(it.next()).fileName(); name != QLatin1String("owner.lock")) {
                files.append(name);
            }
        }
        return files;
    }
    // Releases the previous case's card before a new store is made.
    void releaseCard() {
        if (card) {
            card->releaseHeldOpen();
            drain();
        }
    }

    static constexpr std::int64_t plentyOfSpace = std::int64_t{64} << 30;
    QString recordingFolder = temp.path() + QStringLiteral("/Movies/RavikFramewell/MOV");
    std::shared_ptr<StandInRecordingPaths> paths;
    std::shared_ptr<platform::SyntheticCaptureDevice> card;
    int cardCount = 0;
};

// ---- Refusals ----

TEST_F(RecordingStartTest, RefusalsComeInOrderAndPrepareNothing) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        int expectedCode;
        bool stageRecorded;
    };
    // A movie-file recording runs (the scripted recorder, still starting).
    const auto recordingRuns = [this] {
        paths->movieFileRecorder = true;
        runCard();
        const auto started = record();
        ASSERT_TRUE(started.has_value()) << started.error().localizedDescription.toStdString();
    };
    const auto lowDisk = [this] {
        store->setHomeVolumeFreeSpaceProbe([] { return std::optional<std::int64_t>(std::int64_t{400} << 20); });
    };
    // Each case also sets up every later refusal, so only the order can pick
    // the expected one.
    const std::vector<Case> cases{
        {"termination pending",
         [&] {
             recordingRuns();
             lowDisk();
             store->setTerminationOperationID(QUuid::createUuid());
         },
         CaptureEngineError::studioCaptureIsBusy, false},
        {"studio holds the outputs",
         [&] {
             lowDisk();
             ASSERT_TRUE(store->reserveStudioOutput(QUuid::createUuid()));
         },
         CaptureEngineError::studioCaptureIsBusy, false},
        {"recording runs",
         [&] {
             recordingRuns();
             lowDisk();
         },
         PreviewSessionStore::alreadyRecordingCode, true},
        {"previous recording still finalising",
         [&] {
             recordingRuns();
             store->stopRecording();  // waits for the recorder's start report
             ASSERT_TRUE(store->isFinalizingRecording());
             lowDisk();
         },
         PreviewSessionStore::alreadyRecordingCode, true},
        {"too little disk space", lowDisk, PreviewSessionStore::diskSpaceLowCode, true},
        {"no frame yet", [] {}, PreviewSessionStore::recordingNoFrameCode, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        releaseCard();
        makeRecordingStore(standardSettings());
        c.arrange();
        const QStringList stagedBefore = stagingFiles();
        const std::vector<PreviewSessionStore::RecordingPaths::MovieFileStart> startsBefore = paths->movieFileStarts;
        store->setLastError(QStringLiteral("earlier failure"));
        const int stagesBefore = countLines(QStringLiteral("stage=recording_start_requested"));

        const auto result = record();

        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code, c.expectedCode);
        EXPECT_EQ(result.error().errorDomain, QStringLiteral("RavikFramewell"));
        EXPECT_FALSE(result.error().localizedDescription.isEmpty());
        EXPECT_EQ(countLines(QStringLiteral("stage=recording_start_requested")) - stagesBefore,
                  c.stageRecorded ? 1 : 0);
        EXPECT_EQ(paths->movieFileStarts.size(), startsBefore.size());
        EXPECT_EQ(stagingFiles(), stagedBefore);
        EXPECT_EQ(store->lastError(), QStringLiteral("earlier failure"));  // refused before it is cleared
    }
}

TEST_F(RecordingStartTest, DiskSpaceRefusalCarriesTheRefusalTextAndIsReported) {
    makeRecordingStore();
    store->setHomeVolumeFreeSpaceProbe([] { return std::optional<std::int64_t>(std::int64_t{400} << 20); });

    const auto result = record();

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, 12);
    EXPECT_EQ(result.error().localizedDescription,
              l10n.localized(QStringLiteral("device.disk_low_cannot_record"), {400}));
    EXPECT_EQ(paths->reports, QStringList{QStringLiteral("record_lifecycle record_failed error_code=disk_space")});
}

TEST_F(RecordingStartTest, WithoutAFrameTheStartIsRefusedInsteadOfFallingBackToTheMovieOutput) {
    makeRecordingStore();  // match preview: only the writer honours it
    paths->movieFileRecorder = true;
    runCard(plainCardModel, /*deliverFrames=*/false);
    ASSERT_FALSE(store->actualResolution().has_value());
    ASSERT_NE(store->movieOutput(), nullptr);  // the fallback would have been possible

    const auto refused = record();

    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, PreviewSessionStore::recordingNoFrameCode);
    EXPECT_EQ(refused.error().localizedDescription, l10n.text(QStringLiteral("error.recording_no_frame")));
    EXPECT_FALSE(paths->calls.contains(QStringLiteral("startMovieFileRecording")));
    EXPECT_FALSE(store->isRecording());

    // Once the first frames are in, the same start goes through the writer.
    harness.deliverFrames(*store, card);
    const auto started = record();
    ASSERT_TRUE(started.has_value()) << started.error().localizedDescription.toStdString();
    EXPECT_TRUE(store->isRecording());
    EXPECT_EQ(countLines(QStringLiteral("[Recording] sample-buffer writer selected")), 1);
    EXPECT_FALSE(paths->calls.contains(QStringLiteral("startMovieFileRecording")));
    harness.stopRecordingAndSettle(*store);
}

TEST_F(RecordingStartTest, WithoutAMovieFileRecorderEveryStartNeedsAFrame) {
    // Linux: settings the movie-file output could honour still need the
    // writer, and so the frame size.
    makeRecordingStore(standardSettings());
    runCard(plainCardModel, /*deliverFrames=*/false);

    const auto refused = record();

    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, PreviewSessionStore::recordingNoFrameCode);
}

TEST_F(RecordingStartTest, WithoutAFrameSettingsTheMovieOutputCoversStillUseIt) {
    makeRecordingStore(standardSettings());
    paths->movieFileRecorder = true;
    runCard(plainCardModel, /*deliverFrames=*/false);

    const auto started = record();

    ASSERT_TRUE(started.has_value()) << started.error().localizedDescription.toStdString();
    EXPECT_EQ(paths->movieFileStarts.size(), 1U);
    EXPECT_EQ(countLines(QStringLiteral("[Recording] sample-buffer writer selected")), 0);
}

TEST_F(RecordingStartTest, MissingMovieOutputFailsWithCode11) {
    makeRecordingStore(standardSettings());  // no device configured: no movie output
    paths->movieFileRecorder = true;

    const auto result = record();

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, PreviewSessionStore::recordingOutputNotReadyCode);
    EXPECT_EQ(paths->reports,
              QStringList{QStringLiteral("record_lifecycle record_failed error_code=recording_output_not_ready")});
    EXPECT_FALSE(store->isRecording());
    EXPECT_FALSE(store->isRecordingActive());
}

// ---- Path choice ----

TEST_F(RecordingStartTest, MovieFileStartPublishesTheRecordingState) {
    makeRecordingStore(standardSettings());
    paths->movieFileRecorder = true;
    runCard();
    const LUTOutputSelection look{liftedLook(0.2F), 0.6F};
    struct ClearLook {
        ~ClearLook() { LUTOutputSnapshotStore::shared().setSelection(std::nullopt); }
    } clearLook;
    LUTOutputSnapshotStore::shared().setSelection(look);
    store->setLastError(QStringLiteral("earlier failure"));

    const auto started = record();
    drain();

    ASSERT_TRUE(started.has_value()) << started.error().localizedDescription.toStdString();
    EXPECT_EQ(paths->calls, QStringList{QStringLiteral("startMovieFileRecording")});
    EXPECT_TRUE(QFileInfo(recordingFolder).isDir());
    EXPECT_EQ(QFileInfo(*started).absolutePath(), QDir(recordingFolder).absolutePath());
    ASSERT_EQ(paths->movieFileStarts.size(), 1U);
    const PreviewSessionStore::RecordingPaths::MovieFileStart& movieStart = paths->movieFileStarts[0];
    EXPECT_EQ(movieStart.output, store->movieOutput());
    EXPECT_EQ(movieStart.codec, RecordingCodec::hevc);
    EXPECT_EQ(QFileInfo(movieStart.stagingURL).absolutePath(), store->stagingRunDirectory().value_or(QString()));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^raw-[0-9A-F-]{36}\\.mov$"))
                    .match(QFileInfo(movieStart.stagingURL).fileName())
                    .hasMatch())
        << movieStart.stagingURL.toStdString();
    ASSERT_EQ(store->activeRecordingGeneration(), movieStart.generation);
    EXPECT_EQ(store->movieFileRecordingPhase(), MovieFileRecordingPhase::starting(movieStart.generation));
    EXPECT_EQ(store->frozenOutputRecipe(movieStart.generation), LUTOutputRecipe::startingWith(look));
    EXPECT_TRUE(store->isRecording());
    EXPECT_TRUE(store->isRecordingActive());
    EXPECT_EQ(store->recordingDuration(), 0.0);
    EXPECT_TRUE(store->recordingStartedAt().has_value());
    EXPECT_TRUE(store->lastError().isEmpty());
    EXPECT_EQ(countLines(QStringLiteral("[Recording] Actual device format: 1920x1080 @ 60 FPS")), 1);

    // The running recording refuses the next start.
    const auto second = record();
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().code, PreviewSessionStore::alreadyRecordingCode);
}

TEST_F(RecordingStartTest, AnySettingTheMovieOutputCannotHonourSelectsTheWriter) {
    struct Case {
        const char* name;
        std::vector<std::pair<QString, platform::DefaultsValue>> settings;
        RecordingCodec codec = RecordingCodec::hevc;
        RecordingBitrate bitrate = RecordingBitrate::medium;
        bool pcm = false;
        ContainerFormat container = ContainerFormat::mov;
        QString modelID = plainCardModel;
        bool expectWriter = true;
        QString logFragment = QString();
    };
    const QString raw = QStringLiteral("raw");
    const QString frameSource = QString::fromLatin1(outputFrameSourceKey);
    const std::vector<Case> cases{
        {.name = "standard settings", .settings = {{frameSource, raw}}, .expectWriter = false},
        {.name = "processed frames",
         .settings = {{frameSource, QStringLiteral("processed")}},
         .logFragment = QStringLiteral("processed=true limits=source/source")},
        {.name = "resolution limit",
         .settings = {{frameSource, raw}, {QStringLiteral("recording.output_resolution.v1"), QStringLiteral("p720")}},
         .logFragment = QStringLiteral("limits=p720/source")},
        {.name = "frame-rate limit",
         .settings = {{frameSource, raw}, {QStringLiteral("recording.output_frame_rate.v1"), QStringLiteral("fps30")}},
         .logFragment = QStringLiteral("limits=source/fps30")},
        {.name = "H.264",
         .settings = {{frameSource, raw}},
         .codec = RecordingCodec::h264,
         .logFragment = QStringLiteral("codec=H.264 container=MOV bitrate=medium audio=192000")},
        {.name = "high bit rate",
         .settings = {{frameSource, raw}},
         .bitrate = RecordingBitrate::high,
         .logFragment = QStringLiteral("bitrate=high")},
        {.name = "PCM audio", .settings = {{frameSource, raw}}, .pcm = true},
        {.name = "MP4",
         .settings = {{frameSource, raw}},
         .container = ContainerFormat::mp4,
         .logFragment = QStringLiteral("container=MP4")},
        {.name = "audio bit rate",
         .settings = {{frameSource, raw}, {QStringLiteral("recording.audio_bitrate.v1"), 320000}},
         .logFragment = QStringLiteral("audio=320000")},
        {.name = "constant bit rate",
         .settings = {{frameSource, raw}, {QStringLiteral("recording.rate_control.v1"), QStringLiteral("cbr")}}},
        {.name = "software encoder", .settings = {{frameSource, raw}, {QStringLiteral("recording.hw_encoder.v1"), false}}},
        {.name = "sync offset applied",
         .settings = {{frameSource, raw}, {QStringLiteral("audio.sync_offset_record.v1"), true}}},
        {.name = "MS2131 card",
         .settings = {{frameSource, raw}},
         .modelID = ms2131CardModel,
         .logFragment = QStringLiteral("chip=ms2131")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (card) {
            card->releaseHeldOpen();
            drain();
        }
        defaults.remove(QStringLiteral("recording.output_resolution.v1"));
        defaults.remove(QStringLiteral("recording.output_frame_rate.v1"));
        defaults.remove(QStringLiteral("recording.audio_bitrate.v1"));
        defaults.remove(QStringLiteral("recording.rate_control.v1"));
        defaults.remove(QStringLiteral("recording.hw_encoder.v1"));
        defaults.remove(QStringLiteral("audio.sync_offset_record.v1"));
        makeRecordingStore(c.settings);
        paths->movieFileRecorder = true;  // a platform that has one
        runCard(c.modelID);
        const int selectedBefore = countLines(QStringLiteral("[Recording] sample-buffer writer selected"));

        const auto started = record(c.codec, c.bitrate, c.pcm, c.container);

        ASSERT_TRUE(started.has_value()) << started.error().localizedDescription.toStdString();
        EXPECT_TRUE(store->isRecording());
        EXPECT_EQ(paths->movieFileStarts.size(), c.expectWriter ? 0U : 1U);
        EXPECT_EQ(countLines(QStringLiteral("[Recording] sample-buffer writer selected")) - selectedBefore,
                  c.expectWriter ? 1 : 0);
        if (!c.logFragment.isEmpty()) {
            EXPECT_EQ(countLines(c.logFragment), 1) << c.logFragment.toStdString();
        }
        if (c.expectWriter) {
            EXPECT_EQ(paths->reports,
                      QStringList{QStringLiteral("record_lifecycle record_started resolution=1920x1080")});
            ASSERT_TRUE(store->activeRecordingOutput().has_value());
            harness.stopRecordingAndSettle(*store);
        }
    }
}

TEST_F(RecordingStartTest, StagingFailureIsPassedOnAndLeavesTheEngineIdle) {
    makeRecordingStore();
    runCard();
    // No staging file can be made: the staging folder is a file.
    QDir().rmdir(store->outputStagingDirectory());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(store->outputStagingDirectory()).path()));
    writeFile(store->outputStagingDirectory(), QByteArray("not a folder"));

    const auto result = record();

    ASSERT_FALSE(result.has_value());
    EXPECT_FALSE(store->isRecording());
    EXPECT_FALSE(store->isRecordingActive());
    EXPECT_EQ(store->recordingLifecycleGeneration(), 0U);
    EXPECT_TRUE(paths->reports.isEmpty());
}

// ---- Names ----

TEST(RecordingNameTest, PrefixIsCleanedOrReplacedByTheDefault) {
    const QString defaultBase = QStringLiteral("RV-Video");
    struct Case {
        std::optional<QString> prefix;
        QString base;
    };
    const std::vector<Case> cases{
        {std::nullopt, defaultBase},
        {QStringLiteral(""), defaultBase},
        {QStringLiteral(" \t\n "), defaultBase},
        {QStringLiteral("///"), defaultBase},
        {QStringLiteral("***"), defaultBase},
        {QStringLiteral("Boss Fight"), QStringLiteral("Boss-Fight")},
        {QStringLiteral("  Boss Fight \n"), QStringLiteral("Boss-Fight")},
        {QStringLiteral("Boss//Fight"), QStringLiteral("Boss-Fight")},
        {QStringLiteral("Boss////Fight"), QStringLiteral("Boss--Fight")},
        {QStringLiteral("a / b"), QStringLiteral("a--b")},  // one pass of the "--" rule
        {QStringLiteral("\u00C9cran final"), QStringLiteral("\u00C9cran-final")},
        {QStringLiteral("-_clip_-"), QStringLiteral("_clip_")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral("etc-passwd")},
        {QStringLiteral("clip.mp4"), QStringLiteral("clip-mp4")},
        {QStringLiteral("Überlauf 日本語 ٣"), QStringLiteral("Überlauf-日本語-٣")},
        {QStringLiteral("e\u0301te\u0301"), QStringLiteral("e\u0301te\u0301")},  // marks stay with their letters
        {QStringLiteral("game 🎮 night"), QStringLiteral("game--night")},  // three dashes, one pass
        {QString(300, QLatin1Char('a')), QString(96, QLatin1Char('a'))},
        {QString(100, QChar(0x65E5)), QString(32, QChar(0x65E5))},                       // 3 bytes each
        {QString(95, QLatin1Char('x')) + QChar(0x65E5), QString(95, QLatin1Char('x'))},   // no half scalar
        {QString(95, QLatin1Char('a')) + QStringLiteral(" tail"), QString(95, QLatin1Char('a'))},  // no dash at the cut
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix.value_or(QStringLiteral("<none>")).toStdString());
        const QString base = PreviewSessionStore::recordingNameBase(c.prefix);
        EXPECT_EQ(base, c.base);
        EXPECT_LE(base.toUtf8().size(), PreviewSessionStore::maxRecordingNameBaseBytes);
    }
}

TEST(RecordingNameTest, FileNameCarriesTimeIdAndContainer) {
    const QDateTime localTime(QDate(2024, 3, 5), QTime(7, 8, 9));
    const QUuid id(QStringLiteral("{abcdef12-3456-7890-abcd-ef1234567890}"));
    EXPECT_EQ(PreviewSessionStore::recordingFileName(QStringLiteral("My Clip"), ContainerFormat::mp4, localTime, id),
              QStringLiteral("My-Clip-20240305-070809-ABCDEF12.mp4"));
    EXPECT_EQ(PreviewSessionStore::recordingFileName(std::nullopt, ContainerFormat::mov, localTime, id),
              QStringLiteral("RV-Video-20240305-070809-ABCDEF12.mov"));
    // The longest base still leaves room for the staging prefix and the
    // hidden publication names within the 255-byte file-name limit.
    const QString longest =
        PreviewSessionStore::recordingFileName(QString(500, QChar(0x65E5)), ContainerFormat::mov, localTime, id);
    EXPECT_LE((QStringLiteral(".partial-raw-") + longest).toUtf8().size(), 255);
}

TEST_F(RecordingStartTest, ProResIsAlwaysWrittenAsMov) {
    makeRecordingStore();
    runCard();

    const auto started = record(RecordingCodec::prores422LT, RecordingBitrate::medium, false, ContainerFormat::mp4,
                                QStringLiteral("  final round  "));

    ASSERT_TRUE(started.has_value()) << started.error().localizedDescription.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^final-round-\\d{8}-\\d{6}-[0-9A-F]{8}\\.mov$"))
                    .match(QFileInfo(*started).fileName())
                    .hasMatch())
        << started->toStdString();
    EXPECT_EQ(countLines(QStringLiteral("codec=ProRes 422 LT container=MOV")), 1);
    harness.stopRecordingAndSettle(*store);
}

// ---- Screenshots ----

TEST_F(RecordingStartTest, ScreenshotOutsideGameModeIsTakenAtOnce) {
    makeRecordingStore();
    ScreenshotOutcome outcome;

    store->takeScreenshot(outcome.callback());

    EXPECT_EQ(paths->reports, QStringList{QStringLiteral("feature_action screenshot triggered")});
    EXPECT_EQ(paths->calls, QStringList{QStringLiteral("captureScreenshotFrame")});
    ASSERT_EQ(outcome.calls, 1);
    ASSERT_FALSE(outcome.result->has_value());
    EXPECT_EQ(outcome.result->error().code, PreviewSessionStore::noScreenshotFrameCode);
    EXPECT_FALSE(store->isGameMode());
    advance(1s);
    EXPECT_FALSE(store->isGameMode());
}

TEST_F(RecordingStartTest, ScreenshotInGameModeSuspendsItAndShootsAfterTheRefresh) {
    makeRecordingStore();
    telemetry.enabled = false;
    store->setGameMode(true);
    ScreenshotOutcome outcome;

    store->takeScreenshot(outcome.callback());

    EXPECT_TRUE(paths->reports.isEmpty());  // usage telemetry is off
    EXPECT_FALSE(store->isGameMode());
    advance(199ms);
    EXPECT_FALSE(store->isGameMode());
    EXPECT_EQ(outcome.calls, 0);
    advance(1ms);
    EXPECT_TRUE(store->isGameMode());
    EXPECT_EQ(outcome.calls, 0);
    advance(49ms);
    EXPECT_EQ(outcome.calls, 0);
    advance(1ms);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(paths->calls, QStringList{QStringLiteral("captureScreenshotFrame")});
}

TEST_F(RecordingStartTest, GameModeRestoreNeverOverwritesAChangeMadeMeanwhile) {
    makeRecordingStore();

    // Off when the screenshot came; the user turns game mode on meanwhile.
    store->setGameMode(false);
    store->suspendGameModeForScreenshot();
    advance(100ms);
    store->setGameMode(true);
    advance(200ms);
    EXPECT_TRUE(store->isGameMode());

    // Two screenshots overlap: the second one finds the flag already off,
    // but the restore puts back what the first one found.
    store->suspendGameModeForScreenshot();
    advance(100ms);
    store->suspendGameModeForScreenshot();
    advance(150ms);
    EXPECT_FALSE(store->isGameMode());  // the first restore was replaced, not run
    advance(50ms);
    EXPECT_TRUE(store->isGameMode());
}

TEST_F(RecordingStartTest, ScreenshotSourceFollowsFrameSourceEnhancementAndSize) {
    struct Case {
        const char* name;
        QString frameSource;
        QString sizeChoice;
        bool enhancementOn;
        std::optional<QSize> sourceExtent;
        bool expectStill;
        QSize stillSize;
    };
    const std::vector<Case> cases{
        {"processed with enhancement off", QStringLiteral("processed"), QStringLiteral("source"), false, QSize(1280, 720),
         false, {}},
        {"raw with enhancement on", QStringLiteral("raw"), QStringLiteral("source"), true, QSize(1280, 720), false, {}},
        {"source size from the enhancement input", QStringLiteral("processed"), QStringLiteral("source"), true,
         QSize(1280, 720), true, QSize(1280, 720)},
        {"tiny source size means the output size", QStringLiteral("match_preview"), QStringLiteral("source"), true,
         QSize(12, 8), true, QSize(0, 0)},
        {"no telemetry and no frame yet", QStringLiteral("processed"), QStringLiteral("source"), true, std::nullopt,
         true, QSize(0, 0)},
        {"enhanced size", QStringLiteral("match_preview"), QStringLiteral("enhanced"), true, QSize(1280, 720), true,
         QSize(0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeRecordingStore({{QString::fromLatin1(outputFrameSourceKey), c.frameSource},
                            {QStringLiteral("output.screenshot_size.v1"), c.sizeChoice},
                            {QStringLiteral("screenshot.format.v1"), QStringLiteral("jpeg")}});
        store->setEnhancementOutputState({c.enhancementOn, c.sourceExtent, std::nullopt, false});
        ScreenshotOutcome outcome;

        store->requestScreenshotFrame(outcome.callback());
        drain();

        EXPECT_EQ(outcome.calls, 1);
        if (c.expectStill) {
            ASSERT_EQ(paths->stillRequests.size(), 1U);
            EXPECT_EQ(paths->stillRequests[0], c.stillSize);
            EXPECT_DOUBLE_EQ(paths->lastStillTimeout, 0.3);
        } else {
            EXPECT_TRUE(paths->stillRequests.empty());
        }
        ASSERT_EQ(paths->screenshotRequests.size(), 1U);
        EXPECT_EQ(paths->screenshotRequests[0].source, *fromRawValue<OutputFrameSource>(c.frameSource));
        EXPECT_EQ(paths->screenshotRequests[0].format, ScreenshotImageFormat::jpeg);
    }
}

TEST_F(RecordingStartTest, ProcessedStillFromAnotherThreadReachesTheWriterOnTheMainQueue) {
    makeRecordingStore({{QString::fromLatin1(outputFrameSourceKey), QStringLiteral("processed")}});
    store->setEnhancementOutputState({true, QSize(1920, 1080), std::nullopt, false});
    paths->holdStillRequests = true;
    ScreenshotOutcome outcome;
    store->requestScreenshotFrame(outcome.callback());
    ASSERT_EQ(paths->pendingStills.size(), 1U);

    // The still arrives on the renderer's thread.
    std::thread renderer([&] {
        ProcessedFrame still;
        still.pixelBuffer = platform::PixelBuffer::make(platform::PixelFormat::bgra, 16, 16);
        paths->pendingStills[0](still);
    });
    renderer.join();
    EXPECT_TRUE(paths->screenshotRequests.empty());  // handed over only on the main queue
    drain();

    ASSERT_EQ(paths->screenshotRequests.size(), 1U);
    EXPECT_TRUE(paths->screenshotRequests[0].hasStill);
    EXPECT_EQ(outcome.calls, 1);
}

}  // namespace
}  // namespace framewell::test
