// The application's recording against process ends it cannot plan for, each
// copy a child process of the whole application in the same private folders
// (synthetic 1080p30 camera with its tone as sound): a recording killed with
// SIGKILL is recovered by the next start, and a second copy started while the
// first records hands over without touching the first one's files.
#include "ApplicationChildProcess.h"

#include "capture/RecordingFrameRateLimit.h"
#include "support/MovieProbe.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QThread>

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace framewell::test {
namespace {

constexpr int launchBoundMs = 30'000;
constexpr int exitBoundMs = 20'000;
constexpr int aacSamplesPerFrame = 1024;

// What identifies a file on disk and how much it holds.
struct FileState {
    QString inode;
    qint64 size = 0;
};
using Listing = std::map<QString, FileState>;  // by path below the folder

// Every file below `folder` (hidden ones too), with its inode from stat(1).
Listing listing(const QString& folder, const QString& stat) {
    Listing files;
    QStringList paths;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        paths.append(it.next());
    }
    if (paths.isEmpty()) {
        return files;
    }
    const ToolRun run = runTool(stat, QStringList{QStringLiteral("--format=%i %s %n")} + paths);
    for (const QString& line : QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(QLatin1Char(' '));
        if (parts.size() >= 3) {
            const QString path = line.section(QLatin1Char(' '), 2);
            files[QDir(folder).relativeFilePath(path)] = FileState{parts[0], parts[1].toLongLong()};
        }
    }
    return files;
}

QString describe(const Listing& files) {
    QString text;
    for (const auto& [path, state] : files) {
        text += path + QStringLiteral(" inode=") + state.inode + QStringLiteral(" size=") +
                QString::number(state.size) + QLatin1Char('\n');
    }
    return text;
}

// The raw movie files in a listing.
Listing movies(const Listing& files) {
    Listing found;
    for (const auto& [path, state] : files) {
        if (path.endsWith(QStringLiteral(".mp4")) || path.endsWith(QStringLiteral(".mov"))) {
            found.emplace(path, state);
        }
    }
    return found;
}

// Waits (real time, bounded) until `done` answers true.
template <typename Done>
bool waitUntil(Done done, int boundMs) {
    const QDeadlineTimer deadline(boundMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(50);
    }
    return true;
}

// Seconds of a stream as decoded: video frames over the frame rate, audio
// frames (AAC, 1024 samples each) over the sample rate. A file whose writer
// never finished may carry no stream duration, so the decoded count decides.
double decodedSeconds(const MovieProbe& probe, const QString& type) {
    for (const QJsonValue& stream : probe.raw.value(QStringLiteral("streams")).toArray()) {
        if (stream[QStringLiteral("codec_type")].toString() != type) {
            continue;
        }
        const double frames = stream[QStringLiteral("nb_read_frames")].toString().toDouble();
        if (type == QLatin1String("video")) {
            const QStringList rate = stream[QStringLiteral("avg_frame_rate")].toString().split(QLatin1Char('/'));
            const double fps = rate.size() == 2 && rate[1].toDouble() > 0 ? rate[0].toDouble() / rate[1].toDouble() : 0;
            return fps > 0 ? frames / fps : 0;
        }
        EXPECT_EQ(stream[QStringLiteral("codec_name")].toString(), QStringLiteral("aac"));
        const double rate = stream[QStringLiteral("sample_rate")].toString().toDouble();
        return rate > 0 ? frames * aacSamplesPerFrame / rate : 0;
    }
    return 0;
}

class RecordingCrashPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ffprobe = findTool(QStringLiteral("ffprobe"));
        stat = findTool(QStringLiteral("stat"));
        RAVIK_REQUIRE_PEER_TOOLS(ffprobe && stat, "ffprobe or stat");
        ASSERT_TRUE(ApplicationChildProcess::program().has_value()) << "the application child is not built";
        // The synthetic camera connects at 1080p60; the user's recording
        // frame-rate setting makes its recordings 1080p30.
        folders.setSetting(QString::fromLatin1(recordingFrameRateLimitKey),
                           rawValue(RecordingFrameRateLimit::fps30));
    }

    // Starts the copy that stays, recording, and answers its staging and
    // recordings folders once the recording runs.
    void startRecording(ApplicationChildProcess& first) {
        ASSERT_TRUE(first.started());
        ASSERT_EQ(first.waitFor(QStringLiteral("duplicate"), launchBoundMs), QStringLiteral("0"))
            << first.transcript().toStdString();
        staging = first.waitFor(QStringLiteral("staging"), launchBoundMs).value_or(QString());
        recordings = first.waitFor(QStringLiteral("recordings"), launchBoundMs).value_or(QString());
        ASSERT_FALSE(staging.isEmpty());
        ASSERT_FALSE(recordings.isEmpty());
        ASSERT_TRUE(recordings.startsWith(folders.videos() + QLatin1Char('/'))) << recordings.toStdString();
        ASSERT_EQ(first.waitFor(QStringLiteral("recording"), launchBoundMs), QStringLiteral("1920x1080@30"))
            << first.transcript().toStdString();
        // The raw file exists in this run's part of the staging folder.
        ASSERT_TRUE(waitUntil([&] { return !movies(listing(staging, *stat)).empty(); }, launchBoundMs))
            << describe(listing(staging, *stat)).toStdString();
    }

    TempDir temp;
    IsolatedApplicationFolders folders{temp.path()};
    std::optional<QString> ffprobe;
    std::optional<QString> stat;
    QString staging;
    QString recordings;
};

TEST_F(RecordingCrashPeerTest, ARecordingKilledMidWayIsRecoveredByTheNextStartWithItsSoundAndPicture) {
    {
        ApplicationChildProcess first(folders.environment(), {QStringLiteral("--record")});
        ASSERT_NO_FATAL_FAILURE(startRecording(first));
        // Killed once the raw file on disk holds four seconds of picture and
        // sound, however fast this machine writes: the recovery must keep
        // them all.
        const auto fourSecondsOnDisk = [&] {
            const Listing raw = movies(listing(staging, *stat));
            const std::optional<MovieProbe> probe =
                raw.size() == 1 ? MovieProbe::of(staging + QLatin1Char('/') + raw.begin()->first) : std::nullopt;
            return probe && probe->readable && decodedSeconds(*probe, QStringLiteral("video")) >= 4.0 &&
                   decodedSeconds(*probe, QStringLiteral("audio")) >= 4.0;
        };
        ASSERT_TRUE(waitUntil(fourSecondsOnDisk, launchBoundMs)) << describe(listing(staging, *stat)).toStdString();
        first.killNow();
    }
    const Listing left = movies(listing(staging, *stat));
    ASSERT_EQ(left.size(), 1U) << describe(listing(staging, *stat)).toStdString();
    const QString rawName = QFileInfo(left.begin()->first).fileName();

    // The next start: it holds the single-instance lock the killed copy's
    // end released, then sweeps what that copy left.
    ApplicationChildProcess next(folders.environment(), {QStringLiteral("--watch-recovery-ms=20000")});
    ASSERT_TRUE(next.started());
    ASSERT_EQ(next.waitFor(QStringLiteral("duplicate"), launchBoundMs), QStringLiteral("0"))
        << next.transcript().toStdString();
    const std::optional<QString> notice = next.waitFor(QStringLiteral("notice"), launchBoundMs);
    ASSERT_TRUE(notice.has_value()) << next.transcript().toStdString();
    EXPECT_FALSE(notice->isEmpty());
    // The user sees it: the main window's status bar shows it.
    EXPECT_TRUE(next.waitFor(QStringLiteral("toast"), *notice, exitBoundMs)) << next.transcript().toStdString();
    EXPECT_TRUE(next.waitForCleanExit(exitBoundMs)) << next.transcript().toStdString();

    const QString recovered = recordings + QStringLiteral("/Recovered/") + rawName;
    ASSERT_TRUE(QFileInfo::exists(recovered)) << describe(listing(recordings, *stat)).toStdString();
    EXPECT_TRUE(movies(listing(staging, *stat)).empty()) << describe(listing(staging, *stat)).toStdString();
    const std::optional<MovieProbe> probe = MovieProbe::of(recovered);
    ASSERT_TRUE(probe.has_value());
    ASSERT_TRUE(probe->readable) << "size " << QFileInfo(recovered).size();
    ASSERT_TRUE(probe->hasVideo);
    ASSERT_TRUE(probe->hasAudio);
    EXPECT_EQ(probe->width, 1920);
    EXPECT_EQ(probe->height, 1080);
    // What was on disk when the copy died is all there.
    EXPECT_GE(decodedSeconds(*probe, QStringLiteral("video")), 4.0);
    EXPECT_GE(decodedSeconds(*probe, QStringLiteral("audio")), 4.0);
}

TEST_F(RecordingCrashPeerTest, ASecondCopyStartedWhileTheFirstRecordsHandsOverAndTouchesNoneOfItsFiles) {
    ApplicationChildProcess first(folders.environment(), {QStringLiteral("--record-for-ms=8000")});
    ASSERT_NO_FATAL_FAILURE(startRecording(first));
    QThread::msleep(1'000);
    const Listing before = listing(staging, *stat);
    const Listing recordingsBefore = listing(recordings, *stat);

    ApplicationChildProcess second(folders.environment(), {});
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.waitFor(QStringLiteral("duplicate"), launchBoundMs), QStringLiteral("1"))
        << second.transcript().toStdString();
    EXPECT_TRUE(second.waitForCleanExit(exitBoundMs)) << second.transcript().toStdString();

    // Same files, same inodes, none shorter; nothing new among the recordings.
    const Listing after = listing(staging, *stat);
    ASSERT_EQ(after.size(), before.size()) << "before:\n"
                                           << describe(before).toStdString() << "after:\n"
                                           << describe(after).toStdString();
    for (const auto& [path, state] : before) {
        SCOPED_TRACE(path.toStdString());
        const auto found = after.find(path);
        ASSERT_NE(found, after.end());
        EXPECT_EQ(found->second.inode, state.inode);
        EXPECT_GE(found->second.size, state.size);
    }
    EXPECT_EQ(describe(listing(recordings, *stat)), describe(recordingsBefore));

    // The first copy's recording goes on and is published.
    const std::optional<QString> published = first.waitFor(QStringLiteral("published"), launchBoundMs);
    ASSERT_TRUE(published.has_value()) << first.transcript().toStdString();
    ASSERT_FALSE(published->isEmpty()) << first.transcript().toStdString();
    EXPECT_TRUE(first.waitForCleanExit(exitBoundMs)) << first.transcript().toStdString();
    const std::optional<MovieProbe> probe = MovieProbe::of(*published);
    ASSERT_TRUE(probe.has_value());
    ASSERT_TRUE(probe->readable);
    EXPECT_TRUE(probe->hasVideo);
    EXPECT_TRUE(probe->hasAudio);
    EXPECT_GE(decodedSeconds(*probe, QStringLiteral("video")), 5.0);
}

}  // namespace
}  // namespace framewell::test
