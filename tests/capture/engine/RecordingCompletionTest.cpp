#include "EngineTestFixture.h"

#include "../recording/FinalizerTestSupport.h"

#include "capture/engine/RecordingPaths.h"
#include "capture/engine/StandInRecordingPaths.h"
#include "platform/capture/SyntheticCaptureDevice.h"
#include "platform/capture/SyntheticCaptureDevices.h"
#include "support/FileFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace framewell::test {
namespace {

using namespace std::chrono_literals;
using RecorderError = PreviewSessionStore::MovieFileRecordingError;

const QString plainCardModel = QStringLiteral("UVC Camera VendorID_4660 ProductID_22136");
const QString avFoundation = QString::fromLatin1(PreviewSessionStore::movieFileErrorDomain);

RecorderError recorderError(int code, const QString& description = QStringLiteral("disk was removed")) {
    return RecorderError{avFoundation, code, description, QStringLiteral("NSOSStatusErrorDomain"), -12785};
}

// How a movie-file recording ends, through the recorder's reports.
class RecordingCompletionTest : public EngineTestFixture {
protected:
    void SetUp() override {
        clock.advance(100s);
        defaults.set(QString::fromLatin1(outputFrameSourceKey), QStringLiteral("raw"));
        makeStore();
        paths = std::make_shared<StandInRecordingPaths>(QStringLiteral("no picture"));
        paths->movieFileRecorder = true;
        store->setRecordingPaths(paths);
        store->setHomeVolumeFreeSpaceProbe([] { return std::optional<std::int64_t>(std::int64_t{64} << 30); });
        card = harness.addCard(QStringLiteral("0x14200000abcd1234"),
                               {platform::SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("420v"), 1920, 1080,
                                                                                   {60.0, 30.0})},
                               false, QStringLiteral("USB Capture HDMI"), plainCardModel);
        ASSERT_TRUE(harness.startRunning(*store, card));
        harness.deliverFrames(*store, card, 1);
    }
    void TearDown() override {
        card->releaseHeldOpen();
        drain();
    }

    struct Recording {
        QString staging;
        QString publication;
    };
    // Starts a recording and reports that the recorder's file started.
    Recording start() {
        const auto started = store->startRecording(std::nullopt, RecordingCodec::hevc, RecordingBitrate::medium,
                                                   false, ContainerFormat::mov, card);
        EXPECT_TRUE(started.has_value());
        const QString staging = paths->movieFileStarts.back().stagingURL;
        paths->movieFileRecordingGeneration = store->activeRecordingGeneration();
        store->movieFileRecordingDidStart(staging);
        drain();
        return {staging, started.value_or(QString())};
    }
    // The recorder's file ends by itself with `bytes` in it (a small real
    // movie when none are given).
    void finish(const Recording& recording, const std::optional<QByteArray>& bytes,
                std::optional<RecorderError> error) {
        if (bytes) {
            writeFile(recording.staging, *bytes);
        } else {
            QFile::remove(recording.staging);
            ASSERT_TRUE(writeTestMovie(recording.staging, TestMovie{}));
        }
        paths->movieFileRecordingGeneration.reset();
        store->movieFileRecordingDidFinish(recording.staging, std::move(error));
        harness.settleUntil(*store, [this] { return !store->isRecordingActive(); });
    }
    QStringList reportsOf(const QString& event) const { return paths->reports.filter(QStringLiteral(" ") + event + QStringLiteral(" ")); }

    std::shared_ptr<StandInRecordingPaths> paths;
    std::shared_ptr<platform::SyntheticCaptureDevice> card;
};

TEST_F(RecordingCompletionTest, StartReportConfirmsTheRecordingAndReportsItsStart) {
    const Recording recording = start();

    EXPECT_TRUE(store->isRecording());
    EXPECT_EQ(store->lastRecordingPath(), recording.publication);
    EXPECT_EQ(countLines(QStringLiteral("stage=movie_recording_start_confirmed")), 1);
    EXPECT_EQ(reportsOf(QStringLiteral("record_started")),
              QStringList{QStringLiteral("record_lifecycle record_started duration_ms=0 resolution=1920x1080")});
}

TEST_F(RecordingCompletionTest, NormalStopCodeWithAFileIsPublishedLikeACleanFinish) {
    store->setLastError(QStringLiteral("earlier failure"));
    const Recording recording = start();

    finish(recording, std::nullopt, recorderError(-11806));

    ASSERT_TRUE(store->lastRecordingURL().has_value()) << store->lastError().toStdString();
    EXPECT_EQ(*store->lastRecordingURL(), recording.publication);
    EXPECT_GT(QFileInfo(recording.publication).size(), 1025);
    EXPECT_FALSE(QFileInfo::exists(recording.staging));
    EXPECT_EQ(store->recentRecordingURLs(), QStringList{recording.publication});
    EXPECT_TRUE(store->lastError().isEmpty());
    EXPECT_EQ(reportsOf(QStringLiteral("record_completed")).size(), 1);
    EXPECT_TRUE(reportsOf(QStringLiteral("record_failed")).isEmpty());
    EXPECT_FALSE(store->isRecording());
    EXPECT_EQ(countLines(QStringLiteral("Recording finished with error")), 0);
}

TEST_F(RecordingCompletionTest, AnErrorKeepsOnlyFilesLargerThanAContainerHeader) {
    const QString description = QStringLiteral("disk was removed");
    const QString failedText = l10n.localized(QStringLiteral("error.recording_failed"), {description});
    enum class Outcome { failed, refusedByFinalizer, publishedInterrupted };
    struct Case {
        const char* name;
        std::optional<QByteArray> content;  // none: a real movie
        int code;
        Outcome outcome;
    };
    const std::vector<Case> cases{
        {"1024 bytes", QByteArray(1024, 'x'), -11800, Outcome::failed},
        {"1025 bytes of no movie", QByteArray(1025, 'x'), -11800, Outcome::refusedByFinalizer},
        {"fragments of a movie", std::nullopt, -11800, Outcome::publishedInterrupted},
        {"media services reset", std::nullopt, -11814, Outcome::publishedInterrupted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList recentBefore = store->recentRecordingURLs();
        const Recording recording = start();

        finish(recording, c.content, recorderError(c.code, description));

        EXPECT_FALSE(store->isRecording());
        EXPECT_TRUE(reportsOf(QStringLiteral("record_failed"))
                        .last()
                        .contains(QStringLiteral("error_code=AVFoundationErrorDomain_") + QString::number(c.code)));
        switch (c.outcome) {
        case Outcome::failed:
            EXPECT_EQ(store->lastError(), failedText);
            EXPECT_EQ(QFileInfo(recording.staging).size(), 1024);  // left in the staging folder
            EXPECT_EQ(store->recentRecordingURLs(), recentBefore);
            break;
        case Outcome::refusedByFinalizer:
            EXPECT_NE(store->lastError(), failedText);
            EXPECT_FALSE(store->lastError().isEmpty());
            EXPECT_EQ(store->recentRecordingURLs(), recentBefore);
            break;
        case Outcome::publishedInterrupted:
            ASSERT_FALSE(store->recentRecordingURLs().isEmpty());
            EXPECT_EQ(store->recentRecordingURLs().front(), recording.publication);
            EXPECT_EQ(store->lastRecordingURL(), std::optional<QString>(recording.publication));
            EXPECT_TRUE(store->lastError().contains(description)) << store->lastError().toStdString();
            EXPECT_NE(store->lastError(), failedText);
            EXPECT_TRUE(QFileInfo::exists(recording.publication));
            break;
        }
    }
    EXPECT_EQ(countLines(QStringLiteral("stage=movie_recording_finish_failed")), 4);
    EXPECT_EQ(countLines(QStringLiteral("Recording -11814 diagnostic: domain=AVFoundationErrorDomain code=-11814 "
                                        "underlying=NSOSStatusErrorDomain/-12785")),
              1);
    EXPECT_EQ(countLines(QStringLiteral("Recording finished with error: domain=AVFoundationErrorDomain")), 4);
}

TEST_F(RecordingCompletionTest, EmptyFileIsRemovedAndReportedAsEmpty) {
    const Recording recording = start();

    finish(recording, QByteArray(), std::nullopt);

    EXPECT_FALSE(QFileInfo::exists(recording.staging));
    EXPECT_FALSE(QFileInfo::exists(recording.publication));
    EXPECT_EQ(store->lastError(), l10n.text(QStringLiteral("error.recording_empty")));
    const QStringList failed = reportsOf(QStringLiteral("record_failed"));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(failed.front().contains(QStringLiteral("error_code=empty_file")));
    EXPECT_FALSE(failed.front().contains(QStringLiteral("resolution=")));
    EXPECT_FALSE(store->lastRecordingURL().has_value());
}

TEST_F(RecordingCompletionTest, RecentRecordingsAreNewestFirstAndAtMostEight) {
    QStringList published;
    for (int i = 0; i < 9; ++i) {
        const Recording recording = start();
        finish(recording, std::nullopt, std::nullopt);
        published.prepend(recording.publication);
        clock.advance(1s);  // distinct names
    }

    EXPECT_EQ(store->recentRecordingURLs(), published.mid(0, 8));
    EXPECT_EQ(store->lastRecordingURL(), std::optional<QString>(published.front()));
    EXPECT_EQ(reportsOf(QStringLiteral("record_completed")).size(), 9);
}

TEST_F(RecordingCompletionTest, ReportForAnotherFileChangesNothing) {
    const Recording recording = start();
    const QString stranger = temp.path() + QStringLiteral("/stranger.mov");
    writeFile(stranger, QByteArray(4096, 'x'));

    store->movieFileRecordingDidFinish(stranger, std::nullopt);
    store->movieFileRecordingDidStart(stranger);
    drain();

    EXPECT_TRUE(store->isRecording());
    EXPECT_TRUE(QFileInfo::exists(stranger));  // never moved
    EXPECT_EQ(countLines(QStringLiteral("[Recording] ignored stale didFinish callback for stranger.mov")), 1);
    EXPECT_EQ(countLines(QStringLiteral("[Recording] ignored stale didStart callback for stranger.mov")), 1);
    store->stopRecording();
    finish(recording, QByteArray(), std::nullopt);
}

TEST_F(RecordingCompletionTest, LateFileOfAnEndedRecordingIsPublishedWithoutTouchingTheNewerOne) {
    const Recording first = start();
    // The recorder went away without a word: the stop finds nothing to
    // tell and ends the recording at once.
    paths->movieFileRecorder = false;
    paths->movieFileRecordingGeneration.reset();
    store->stopRecording();
    paths->movieFileRecorder = true;
    ASSERT_FALSE(store->isRecording());
    const Recording second = start();
    store->setLastError(QStringLiteral("second runs"));

    // The first recorder's file arrives after all.
    ASSERT_TRUE(writeTestMovie(first.staging, TestMovie{}));
    store->movieFileRecordingDidFinish(first.staging, std::nullopt);
    harness.settleUntil(*store, [&] { return store->recentRecordingURLs().contains(first.publication); });

    EXPECT_TRUE(QFileInfo::exists(first.publication));
    EXPECT_FALSE(QFileInfo::exists(first.staging));
    EXPECT_EQ(countLines(QStringLiteral("[Recording] ignored stale didFinish callback for ") +
                         QFileInfo(first.staging).fileName()),
              1);
    EXPECT_TRUE(store->isRecording());
    EXPECT_EQ(store->lastError(), QStringLiteral("second runs"));
    EXPECT_FALSE(store->lastRecordingURL().has_value());

    store->stopRecording();
    finish(second, QByteArray(), std::nullopt);
}

// ---- Reading finished files ----

// A reader of finished files that notes the threads it ran on and answers
// as told; held, it keeps its answer until released.
struct RecordingMovieProbe {
    explicit RecordingMovieProbe(bool answers, bool holds = false) : answer(answers), held(holds) {}
    PreviewSessionStore::RecordedMovieProbe function() {
        return [this](const QString&) {
            {
                std::lock_guard guard(lock);
                threads.push_back(std::this_thread::get_id());
            }
            if (!hasEntered.exchange(true)) {
                entered.set_value();
            }
            if (held) {
                // Bounded: a reader wrongly run on the main thread fails the
                // test instead of hanging it.
                released.wait_for(10s);
            }
            return answer;
        };
    }
    std::vector<std::thread::id> seenThreads() {
        std::lock_guard guard(lock);
        return threads;
    }

    const bool answer;
    const bool held;
    std::mutex lock;
    std::vector<std::thread::id> threads;
    std::atomic<bool> hasEntered{false};
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
};

TEST_F(RecordingCompletionTest, LateFileIsReadOffTheMainThreadWhileTheMainQueueRuns) {
    for (const bool movie : {true, false}) {
        SCOPED_TRACE(movie ? "reads as a movie" : "does not read as a movie");
        RecordingMovieProbe probe(movie, true);
        store->setRecordedMovieProbe(probe.function());
        const Recording first = start();
        paths->movieFileRecorder = false;  // gone without a word: the stop ends the recording at once
        paths->movieFileRecordingGeneration.reset();
        store->stopRecording();
        paths->movieFileRecorder = true;
        const Recording second = start();
        ASSERT_TRUE(writeTestMovie(first.staging, TestMovie{}));

        store->movieFileRecordingDidFinish(first.staging, std::nullopt);
        scheduler.runPending();  // the main queue takes the report and goes on

        ASSERT_EQ(probe.entered.get_future().wait_for(10s), std::future_status::ready);
        EXPECT_NE(probe.seenThreads().front(), std::this_thread::get_id());
        scheduler.runPending();
        EXPECT_FALSE(store->recentRecordingURLs().contains(first.publication));  // waits for the reader
        EXPECT_TRUE(store->isRecording());

        probe.release.set_value();
        if (movie) {
            harness.settleUntil(*store, [&] { return store->recentRecordingURLs().contains(first.publication); });
        } else {
            drain();
        }
        EXPECT_EQ(probe.seenThreads().size(), 1u);
        EXPECT_EQ(QFileInfo::exists(first.publication), movie);
        EXPECT_EQ(QFileInfo::exists(first.staging), !movie);  // what is no movie stays where it was
        EXPECT_EQ(store->recentRecordingURLs().contains(first.publication), movie);
        EXPECT_TRUE(store->isRecording());

        store->stopRecording();
        finish(second, QByteArray(), std::nullopt);
    }
}

TEST_F(RecordingCompletionTest, FailedWriterFileIsReadOffTheMainThreadAndPublishedAsInterrupted) {
    paths->movieFileRecorder = false;  // the sample-buffer writer records
    RecordingMovieProbe probe(true);
    store->setRecordedMovieProbe(probe.function());
    const auto started = harness.startRecording(*store, card);
    ASSERT_TRUE(started.has_value()) << started.error().localizedDescription.toStdString();
    const QString fragments = *store->stagingRunDirectory() + QStringLiteral("/raw-fragments.mov");
    ASSERT_TRUE(writeTestMovie(fragments, TestMovie{.frames = 30}));
    ASSERT_GE(QFileInfo(fragments).size(), 1025);

    const std::uint64_t generation = harness.failRecordingWriter(*store, fragments);
    // The file is read elsewhere: the report waits for the answer.
    EXPECT_EQ(countLines(QStringLiteral("writer failed; publishing")), 0);
    EXPECT_TRUE(store->isFinalizingRecording());
    EXPECT_EQ(store->activeRecordingGeneration(), std::optional<std::uint64_t>(generation));
    harness.settleUntil(*store, [this] { return !store->activeRecordingGeneration().has_value(); });

    ASSERT_EQ(store->lastRecordingURL(), std::optional<QString>(*started)) << store->lastError().toStdString();
    EXPECT_TRUE(store->lastError().contains(QStringLiteral("encoder stopped")));
    EXPECT_EQ(countLines(QStringLiteral("[4K Recording] writer failed; publishing raw-fragments.mov as interrupted")),
              1);
    ASSERT_FALSE(probe.seenThreads().empty());
    for (const std::thread::id thread : probe.seenThreads()) {
        EXPECT_NE(thread, std::this_thread::get_id());
    }
    harness.releaseRecordingFinish(*store);
    drain();
}

}  // namespace
}  // namespace framewell::test
