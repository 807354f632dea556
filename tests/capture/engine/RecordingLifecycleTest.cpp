#include "EngineTestFixture.h"

#include "capture/engine/RecordingPaths.h"
#include "capture/engine/StandInRecordingPaths.h"
#include "imaging/looks/LUTOutputSnapshotStore.h"
#include "platform/capture/SyntheticCaptureDevice.h"
#include "platform/capture/SyntheticCaptureDevices.h"
#include "support/CanonicalLooks.h"
#include "support/FileFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace framewell::test {
namespace {

using namespace std::chrono_literals;
using Kind = MovieFileRecordingPhase::Kind;

const QString plainCardModel = QStringLiteral("UVC Camera VendorID_4660 ProductID_22136");
constexpr std::int64_t plentyOfSpace = std::int64_t{64} << 30;

// Recordings through a scripted movie-file recorder: the test reports what
// the recorder would (its start, its finish), so every phase of the state
// machine can be reached and held.
class RecordingLifecycleTest : public EngineTestFixture {
protected:
    void SetUp() override { clock.advance(100s); }
    void TearDown() override {
        if (card) {
            card->releaseHeldOpen();
        }
        drain();
    }

    void makeMovieFileStore() {
        defaults.set(QString::fromLatin1(outputFrameSourceKey), QStringLiteral("raw"));
        makeStore();
        paths = std::make_shared<StandInRecordingPaths>(QStringLiteral("no picture"));
        paths->movieFileRecorder = true;
        store->setRecordingPaths(paths);
        store->setHomeVolumeFreeSpaceProbe([] { return std::optional<std::int64_t>(plentyOfSpace); });
        card = harness.addCard(QStringLiteral("0x14200000abcd1234"),
                               {platform::SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("420v"), 1920, 1080,
                                                                                   {60.0, 30.0})},
                               false, QStringLiteral("USB Capture HDMI"), plainCardModel);
        ASSERT_TRUE(harness.startRunning(*store, card));
        harness.deliverFrames(*store, card, 1);
    }

    // Starts a recording; answers its staging file.
    QString startMovieFile() {
        const auto started =
            store->startRecording(std::nullopt, RecordingCodec::hevc, RecordingBitrate::medium, false,
                                  ContainerFormat::mov, card);
        EXPECT_TRUE(started.has_value());
        EXPECT_FALSE(paths->movieFileStarts.empty());
        return paths->movieFileStarts.empty() ? QString() : paths->movieFileStarts.back().stagingURL;
    }
    void reportStarted(const QString& staging) {
        paths->movieFileRecordingGeneration = store->activeRecordingGeneration();
        store->movieFileRecordingDidStart(staging);
        drain();
    }
    // The recorder closes its file; an empty file ends the recording at once.
    void reportFinished(const QString& staging, const QByteArray& bytes = {},
                        std::optional<PreviewSessionStore::MovieFileRecordingError> error = std::nullopt) {
        writeFile(staging, bytes);
        paths->movieFileRecordingGeneration.reset();
        store->movieFileRecordingDidFinish(staging, std::move(error));
        harness.settleUntil(*store, [this] { return !store->isRecordingActive(); });
    }
    // One whole recording that ends empty.
    void recordEmpty() {
        const QString staging = startMovieFile();
        reportStarted(staging);
        store->stopRecording();
        reportFinished(staging);
    }

    std::shared_ptr<StandInRecordingPaths> paths;
    std::shared_ptr<platform::SyntheticCaptureDevice> card;
};

// ---- Stops ----

TEST_F(RecordingLifecycleTest, StopWhileTheRecorderStartsIsHeldUntilTheStartIsReported) {
    makeMovieFileStore();
    const QString staging = startMovieFile();
    const std::uint64_t generation = *store->activeRecordingGeneration();
    ASSERT_EQ(store->movieFileRecordingPhase(), MovieFileRecordingPhase::starting(generation));
    int stopped = 0;

    store->stopRecording([&] { ++stopped; });

    EXPECT_EQ(store->movieFileRecordingPhase(), MovieFileRecordingPhase::stopRequested(generation));
    EXPECT_TRUE(store->isFinalizingRecording());
    EXPECT_TRUE(store->isRecording());
    EXPECT_FALSE(paths->calls.contains(QStringLiteral("stopMovieFileRecording")));  // not told yet
    EXPECT_EQ(countLines(QStringLiteral("[Recording] stop requested while MovieFileOutput is starting generation=") +
                         QString::number(generation)),
              1);

    reportStarted(staging);

    EXPECT_EQ(store->movieFileRecordingPhase(), MovieFileRecordingPhase::finalizing(generation));
    EXPECT_EQ(paths->calls.count(QStringLiteral("stopMovieFileRecording")), 1);
    EXPECT_EQ(countLines(QStringLiteral("[Recording] pending stop applied after MovieFileOutput didStart generation=") +
                         QString::number(generation)),
              1);
    EXPECT_EQ(stopped, 0);

    reportFinished(staging);

    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(store->movieFileRecordingPhase(), MovieFileRecordingPhase::idle());
    EXPECT_FALSE(store->isRecording());
    EXPECT_FALSE(store->isFinalizingRecording());
    EXPECT_FALSE(store->isRecordingActive());
    EXPECT_FALSE(store->activeRecordingGeneration().has_value());
    EXPECT_FALSE(store->recordingStartedAt().has_value());
}

TEST_F(RecordingLifecycleTest, TwoStopsCompleteOnceEachInOrderAndAStaleCompletionCallsNone) {
    makeMovieFileStore();
    const QString staging = startMovieFile();
    reportStarted(staging);
    const std::uint64_t generation = *store->activeRecordingGeneration();
    std::vector<int> calls;

    store->stopRecording([&] { calls.push_back(1); });
    store->stopRecording([&] { calls.push_back(2); });  // only queues its completion

    EXPECT_EQ(paths->calls.count(QStringLiteral("stopMovieFileRecording")), 1);
    EXPECT_TRUE(calls.empty());
    reportFinished(staging);
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));

    // A late completion of the same generation runs nobody again.
    store->completeRecordingGeneration(generation, std::nullopt);
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
}

TEST_F(RecordingLifecycleTest, StopWithNothingRecordingRunsItsCompletionAtOnceAndChangesNothing) {
    makeMovieFileStore();
    store->setLastError(QStringLiteral("earlier failure"));
    int stopped = 0;

    store->stopRecording([&] { ++stopped; });

    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(store->lastError(), QStringLiteral("earlier failure"));
    EXPECT_FALSE(store->isFinalizingRecording());
    EXPECT_TRUE(paths->calls.isEmpty());
}

TEST_F(RecordingLifecycleTest, StopFromAnotherThreadRunsOnTheMainQueue) {
    makeMovieFileStore();
    const QString staging = startMovieFile();
    reportStarted(staging);
    bool stopped = false;

    std::thread other([&] { store->stopRecording([&] { stopped = true; }); });
    other.join();
    EXPECT_FALSE(store->isFinalizingRecording());  // nothing happened off the main thread
    drain();

    EXPECT_TRUE(store->isFinalizingRecording());
    reportFinished(staging);
    EXPECT_TRUE(stopped);
}

TEST_F(RecordingLifecycleTest, StopWithNoRecorderToTellEndsTheRecordingAsTerminated) {
    makeMovieFileStore();
    startMovieFile();
    const std::uint64_t generation = *store->activeRecordingGeneration();
    paths->movieFileRecorder = false;  // the recorder went away meanwhile
    int stopped = 0;

    store->stopRecording([&] { ++stopped; });

    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(store->lastError(), l10n.text(QStringLiteral("error.recording_terminated")));
    EXPECT_FALSE(store->isRecording());
    EXPECT_FALSE(store->isRecordingActive());
    EXPECT_EQ(store->movieFileRecordingPhase(), MovieFileRecordingPhase::idle());

    // The recorder's late finish report only logs.
    store->movieFileRecordingDidFinish(paths->movieFileStarts.back().stagingURL, std::nullopt);
    drain();
    EXPECT_EQ(countLines(QStringLiteral("[Recording] ignored stale didFinish callback for ") +
                         QFileInfo(paths->movieFileStarts.back().stagingURL).fileName()),
              1);
    EXPECT_EQ(stopped, 1);
    EXPECT_FALSE(store->activeRecordingGeneration().has_value());
    EXPECT_EQ(store->recordingLifecycleGeneration(), generation);
}

// ---- Stale completions ----

TEST_F(RecordingLifecycleTest, StaleCompletionIsLoggedAndChangesNothing) {
    makeMovieFileStore();
    for (int i = 0; i < 5; ++i) {
        recordEmpty();
    }
    const QString staging = startMovieFile();
    ASSERT_EQ(store->activeRecordingGeneration(), std::optional<std::uint64_t>(6));
    int stopped = 0;
    store->stopRecording([&] { ++stopped; });

    store->completeRecordingGeneration(5, std::nullopt);

    EXPECT_EQ(countLines(QStringLiteral("[Recording] ignored stale completion generation=5 active=6")), 1);
    EXPECT_TRUE(store->isRecording());
    EXPECT_EQ(store->activeRecordingGeneration(), std::optional<std::uint64_t>(6));
    EXPECT_EQ(stopped, 0);

    reportStarted(staging);
    reportFinished(staging);
    store->completeRecordingGeneration(5, std::nullopt);
    EXPECT_EQ(countLines(QStringLiteral("[Recording] ignored stale completion generation=5 active=none")), 1);
    EXPECT_EQ(stopped, 1);
}

// ---- Disk space ----

TEST_F(RecordingLifecycleTest, DiskSpaceThresholdsRefuseWarnOrStaySilent) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> freeBytes;
        std::optional<QString> refusal;
        std::optional<QString> warningAfter;
    };
    const QString earlier = QStringLiteral("earlier warning");
    const auto warning = [this](int mebibytes) {
        return l10n.localized(QStringLiteral("device.disk_low_warning"), {mebibytes});
    };
    const std::vector<Case> cases{
        {"499 MiB", std::int64_t{499} << 20,
         l10n.localized(QStringLiteral("device.disk_low_cannot_record"), {499}), earlier},
        {"one byte under 500 MiB", (std::int64_t{500} << 20) - 1,
         l10n.localized(QStringLiteral("device.disk_low_cannot_record"), {499}), earlier},
        {"500 MiB", std::int64_t{500} << 20, std::nullopt, warning(500)},
        {"one byte under 1 GiB", (std::int64_t{1} << 30) - 1, std::nullopt, warning(1023)},
        {"1 GiB", std::int64_t{1} << 30, std::nullopt, earlier},
        {"unknown", std::nullopt, std::nullopt, earlier},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeStore();
        // An earlier warning: set by a check at 600 MiB, then overwritten
        // below only by a new warning.
        store->setHomeVolumeFreeSpaceProbe([] { return std::optional<std::int64_t>(std::int64_t{600} << 20); });
        store->checkRecordingDiskSpace();
        const std::optional<QString> before = store->diskSpaceWarning();
        const std::optional<std::int64_t> freeBytes = c.freeBytes;
        store->setHomeVolumeFreeSpaceProbe([freeBytes] { return freeBytes; });

        EXPECT_EQ(store->checkRecordingDiskSpace(), c.refusal);
        EXPECT_EQ(store->diskSpaceWarning(), c.warningAfter == earlier ? before : c.warningAfter);
    }
    EXPECT_FALSE(l10n.localized(QStringLiteral("device.disk_low_cannot_record"), {499}).startsWith("device."));
}

// ---- Folders ----

TEST_F(RecordingLifecycleTest, RecordingFolderFallsBackToTheFirstWritableCandidate) {
    const QString movies = temp.path() + QStringLiteral("/Movies/RavikFramewell/MOV");
    const QString captures = temp.path() + QStringLiteral("/Support/RavikFramewell/Captures/MOV");
    // A folder below a regular file can never be created.
    const QString blocked = temp.path() + QStringLiteral("/blocked");
    writeFile(blocked, QByteArray("file"));
    const auto blockMovies = [&] {
        QDir(movies).removeRecursively();
        writeFile(movies, QByteArray("file"));
    };
    struct Case {
        const char* name;
        QString custom;
        bool moviesBlocked;
        QString expected;
    };
    const QString custom = temp.path() + QStringLiteral("/My Recordings");
    const std::vector<Case> cases{
        {"custom folder", custom, false, custom},
        {"custom folder not writable", blocked + QStringLiteral("/sub"), false, movies},
        {"no custom folder", QString(), false, movies},
        {"neither writable", blocked + QStringLiteral("/sub"), true, captures},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeStore();
        if (c.moviesBlocked) {
            blockMovies();
        }
        store->setCustomRecordingDirectory(c.custom);

        EXPECT_EQ(store->recordingDirectory(), QDir::cleanPath(c.expected));
        EXPECT_TRUE(QFileInfo(c.expected).isDir());
    }
    EXPECT_EQ(store->storageRootPath(), temp.path() + QStringLiteral("/Movies/RavikFramewell"));
    // The log names folders relative to the home folder or by their last
    // components, never by the full path of the test's folder.
    for (const QString& line : logLines()) {
        if (line.contains(QStringLiteral("[Recording] dir="))) {
            EXPECT_FALSE(line.contains(temp.path())) << line.toStdString();
        }
    }
}

TEST_F(RecordingLifecycleTest, DisplayFolderIsTheVerifiedDayFolderWhileTheSettingsStayTheSame) {
    makeStore();
    defaults.set(QString::fromLatin1(OutputDirectories::organizeByDateKey), true);
    const QString day = OutputDirectories::dateFolderName(clock.currentDateTimeUtc(), QTimeZone::systemTimeZone());
    const QString movies = temp.path() + QStringLiteral("/Movies/RavikFramewell/MOV");
    EXPECT_EQ(store->preferredRecordingDirectory(), movies + QLatin1Char('/') + day);

    // The day folder cannot be made: the start verifies the base instead.
    ASSERT_TRUE(QDir().mkpath(movies));
    writeFile(movies + QLatin1Char('/') + day, QByteArray("file"));
    EXPECT_EQ(store->recordingDirectory(), movies);
    EXPECT_EQ(store->recordingDirectoryForDisplay(), movies);

    // After the user picks another folder the display shows the new
    // preferred folder until a start verifies it.
    const QString custom = temp.path() + QStringLiteral("/Elsewhere");
    store->setCustomRecordingDirectory(custom);
    EXPECT_EQ(store->recordingDirectoryForDisplay(), custom + QLatin1Char('/') + day);
    EXPECT_EQ(store->recordingDirectory(), custom + QLatin1Char('/') + day);
    EXPECT_EQ(store->recordingDirectoryForDisplay(), custom + QLatin1Char('/') + day);
}

// ---- Staging and recipes ----

TEST_F(RecordingLifecycleTest, StagingFileKeepsTheFinalExtensionInAPrivateFolder) {
    makeStore();
    for (const QString& extension : {QStringLiteral("mp4"), QStringLiteral("mov")}) {
        const auto staging = store->rawStagingURL(temp.path() + QStringLiteral("/out/clip.") + extension);
        ASSERT_TRUE(staging.has_value());
        const QFileInfo info(*staging);
        EXPECT_TRUE(info.fileName().startsWith(QStringLiteral("raw-")));
        EXPECT_EQ(info.suffix(), extension);
        // This run's own folder inside the shared staging folder.
        EXPECT_EQ(info.absolutePath(), store->stagingRunDirectory().value_or(QString()));
        EXPECT_EQ(QFileInfo(info.absolutePath()).path(), store->outputStagingDirectory());
        EXPECT_FALSE(info.exists());  // only named; the recorder creates it
        EXPECT_EQ(QFileInfo(info.absolutePath()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    }
    EXPECT_NE(*store->rawStagingURL(QStringLiteral("a.mov")), *store->rawStagingURL(QStringLiteral("a.mov")));
}

TEST_F(RecordingLifecycleTest, FrozenRecipeFollowsTheLookTimelineAndIsEmptyForAnUnknownGeneration) {
    makeMovieFileStore();
    const LUTOutputSelection look{liftedLook(0.1F), 0.5F};
    const LUTOutputSelection later{liftedLook(0.2F), 1.0F};
    // The committed look as the look controller hands it to the writers.
    struct ClearLook {
        ~ClearLook() { LUTOutputSnapshotStore::shared().setSelection(std::nullopt); }
    } clearLook;
    LUTOutputSnapshotStore::shared().setSelection(look);
    const QString staging = startMovieFile();
    const std::uint64_t generation = *store->activeRecordingGeneration();
    reportStarted(staging);

    // Video samples while the recorder records put look changes on the
    // timeline at the recorder's time.
    paths->movieFileTimeRuns = true;
    paths->movieFileSeconds = 2.5;
    LUTOutputSnapshotStore::shared().setSelection(later);
    const platform::SampleBuffer sample;
    store->appendFourKRecordingSample(sample, true, std::nullopt);
    store->appendFourKRecordingSample(sample, false, std::nullopt);  // audio records no look

    const LUTOutputRecipe recipe = store->frozenOutputRecipe(generation);
    EXPECT_EQ(recipe.selection, look);
    EXPECT_EQ(recipe.timeline, (std::vector<LUTOutputMoment>{{0.0, look}, {2.5, later}}));

    EXPECT_EQ(store->frozenOutputRecipe(generation + 7), LUTOutputRecipe{});
    EXPECT_EQ(countLines(QStringLiteral("[Recording] missing frozen output recipe generation=") +
                         QString::number(generation + 7)),
              1);
}

TEST_F(RecordingLifecycleTest, PreviewMatchingRecordingTakesWhatTheEnhancementPutsOut) {
    defaults.set(QString::fromLatin1(outputFrameSourceKey), QStringLiteral("match_preview"));
    makeStore();
    store->setHomeVolumeFreeSpaceProbe([] { return std::optional<std::int64_t>(plentyOfSpace); });
    card = harness.addCard(QStringLiteral("0x14200000abcd1234"),
                           {platform::SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("420v"), 1920, 1080,
                                                                               {60.0})},
                           false, QStringLiteral("USB Capture HDMI"), plainCardModel);
    ASSERT_TRUE(harness.startRunning(*store, card));
    // The enhancement takes the 1080p picture in and shows a 720p one with
    // blended in-between frames.
    store->setEnhancementOutputState({true, QSize(1920, 1080), QSize(1280, 720), true});

    harness.startRecordingOrFail(*store, card);
    ASSERT_TRUE(store->activeRecordingOutput().has_value());
    EXPECT_EQ(store->activeRecordingOutput()->width, 1280);
    EXPECT_EQ(store->activeRecordingOutput()->height, 720);
    EXPECT_TRUE(store->activeRecordingOutput()->includesGeneratedFrames);
    harness.stopRecordingAndSettle(*store);
    EXPECT_FALSE(store->activeRecordingOutput().has_value());
}

}  // namespace
}  // namespace framewell::test
