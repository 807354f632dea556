// The main window's recording reports: the finished file once, by name and
// size, an empty or failed one, the reveal and the diagnostics copy in their
// order, the raw-output rule and the recording-mode tint.
#include "MainWindowModelFixture.h"
#include "RecordingSnapshots.h"

#include "platform/FakeClipboard.h"
#include "support/FakeWindowReporter.h"
#include "ui/main-window/MainWindowRecording.h"

#include <QDir>
#include <QLocale>

namespace framewell::test {
namespace {

const QString movie = QDir::homePath() + QStringLiteral("/Videos/RavikFramewell/RV-Video-20260101-120000-ABCD1234.mp4");

class MainWindowRecordingTest : public MainWindowModelFixture {
protected:
    void SetUp() override { model = makeModel(); }

    std::unique_ptr<MainWindowRecording> makeRecording() {
        MainWindowRecording::Ports ports;
        ports.fileSize = [this](const QString& path, std::function<void(std::optional<qint64>)> done) {
            calls << QStringLiteral("size ") + path;
            pendingSize = [this, done = std::move(done)] { done(size); };
        };
        ports.reveal = [this](const QString& path) { calls << QStringLiteral("reveal ") + path; };
        ports.clipboard = &clipboard;
        ports.diagnosticsText = [] { return QStringLiteral("diagnostics"); };
        ports.retryPermissionAudioReattach = [this](int attempts) {
            calls << QStringLiteral("reattach ") + QString::number(attempts);
        };
        ports.updateOutputActivity = [this](bool active) {
            calls << QStringLiteral("raw output ") + (active ? QStringLiteral("on") : QStringLiteral("off"));
        };
        ports.isRecording = [this] { return recordingNow; };
        ports.stopRecording = [this] { calls << QStringLiteral("stopRecording"); };
        ports.isReplayBuffering = [this] { return replayNow; };
        ports.stopReplayBuffer = [this] { calls << QStringLiteral("stopReplayBuffer"); };
        ports.isReplayEnabled = [this] { return replayEnabled; };
        ports.setReplayEnabled = [this](bool on) {
            replayEnabled = on;
            calls << QStringLiteral("replay enabled ") + (on ? QStringLiteral("on") : QStringLiteral("off"));
        };
        return std::make_unique<MainWindowRecording>(*model, l10n.manager(), scheduler, CaptureOutcomeSnapshot{},
                                                     std::move(ports));
    }

    static CaptureOutcomeSnapshot recording(std::optional<QString> url = std::nullopt, QString error = {}) {
        return recordingSnapshot(movie, std::move(url), std::move(error));
    }
    static CaptureOutcomeSnapshot ended(CaptureOutcomeSnapshot state) { return endedSnapshot(std::move(state)); }
    // Every status-log message, oldest first.
    QStringList messages() const {
        QStringList lines;
        for (const QString& line : sink.systemLines) {
            lines << line.section(QLatin1Char('|'), 1);
        }
        return lines;
    }
    QString toast() const { return model->reporter().statusText(); }

    std::unique_ptr<MainWindowModel> model;
    platform::FakeClipboard clipboard;
    QStringList calls;
    std::optional<qint64> size = 2'500'000;
    std::function<void()> pendingSize;
    bool recordingNow = false;
    bool replayNow = false;
    bool replayEnabled = false;
};

TEST_F(MainWindowRecordingTest, AFinishedFileIsToldOnceByNameAndSizeAfterItsSizeIsRead) {
    const auto reports = makeRecording();
    reports->update(recording());
    reports->update(recording(movie));
    reports->update(ended(recording(movie)));
    EXPECT_EQ(calls, (QStringList{"raw output on", "raw output off", "size " + movie}));
    EXPECT_EQ(messages(), QStringList{"Recording started"});  // nothing until the size is known

    pendingSize();
    const QString sizeText = QLocale::system().formattedDataSize(2'500'000, 1, QLocale::DataSizeSIFormat);
    EXPECT_EQ(toast(), l10n.manager().localized(QStringLiteral("status.recording_done"),
                                                {QStringLiteral("RV-Video-20260101-120000-ABCD1234.mp4"), sizeText}));
    EXPECT_EQ(model->reporter().toastActionURL(), std::optional<QUrl>(QUrl::fromLocalFile(movie)));
    // The window's log shows the home folder as "~".
    EXPECT_TRUE(model->reporter().logs().first().endsWith(
        QStringLiteral("Recording completed: ~/Videos/RavikFramewell/RV-Video-20260101-120000-ABCD1234.mp4 "
                       "(2500000 bytes)")))
        << model->reporter().logs().first().toStdString();
    EXPECT_EQ(calls.last(), QStringLiteral("reattach 8"));
    reports->update(ended(recording(movie)));  // no second end
    EXPECT_EQ(calls.filter(QStringLiteral("size ")).size(), 1);
}

TEST_F(MainWindowRecordingTest, AnEmptyOrUnreadableFileIsToldAsAFailedRecording) {
    for (const std::optional<qint64> read : {std::optional<qint64>(0), std::optional<qint64>()}) {
        SetUp();
        calls.clear();
        sink.systemLines.clear();
        size = read;
        const auto reports = makeRecording();
        reports->update(recording(movie));
        reports->update(ended(recording(movie)));
        pendingSize();
        EXPECT_EQ(toast(), QStringLiteral("status.recording_failed_empty"));
        EXPECT_EQ(messages().last(), QStringLiteral("Recording error: file size 0 or not found"));
        EXPECT_EQ(calls.last(), QStringLiteral("reattach 8"));
    }
}

TEST_F(MainWindowRecordingTest, AnErrorIsToldUnlessThePublicationFailureSaidItAlready) {
    const auto reports = makeRecording();
    reports->update(recording());
    reports->update(ended(recording(std::nullopt, QStringLiteral("disk full"))));
    EXPECT_EQ(toast(), l10n.manager().localized(QStringLiteral("status.recording_failed"), {QStringLiteral("disk full")}));
    EXPECT_EQ(messages().last(), QStringLiteral("Recording failed: disk full"));

    reports->update(recording());
    reports->publicationFailed(QStringLiteral("/tmp/raw-1.mp4"), QStringLiteral("permission denied"));
    const QString told = toast();
    reports->update(ended(recording(std::nullopt, QStringLiteral("permission denied"))));
    EXPECT_EQ(toast(), told);
    EXPECT_EQ(messages().last(), QStringLiteral("Recording failed: permission denied"));
    // A stop with neither file nor error reports nothing but still retries the audio.
    calls.clear();
    reports->update(recording());
    reports->update(ended(recording()));
    EXPECT_EQ(calls.filter(QStringLiteral("reattach")), QStringList{"reattach 8"});
}

TEST_F(MainWindowRecordingTest, RevealAndDiagnosticsCopyFollowTheCompletionInOrder) {
    MainWindowSettings settings(defaults);
    settings.write(MainWindowSettings::openFolderAfterRecording, true);
    settings.write(MainWindowSettings::autoCopyDiagnosticsAfterRecording, true);
    const auto reports = makeRecording();
    reports->update(recording(movie));
    reports->update(ended(recording(movie)));
    pendingSize();
    const QStringList lines = messages();
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[lines.size() - 3].startsWith(QStringLiteral("Recording completed: ")));
    EXPECT_TRUE(lines[lines.size() - 2].startsWith(QStringLiteral("Revealed recording in Finder: ")));
    EXPECT_EQ(lines.last(), QStringLiteral("Diagnostics copied to clipboard"));
    EXPECT_EQ(toast(), QStringLiteral("status.diag_copied"));  // the user sees the last one
    EXPECT_EQ(clipboard.writes, QStringList{"diagnostics"});
    EXPECT_TRUE(calls.contains(QStringLiteral("reveal ") + movie));
}

TEST_F(MainWindowRecordingTest, ReportsGoWhereTheRouteNamesAndBackToTheModelWithoutOne) {
    FakeWindowReporter recovery;
    WindowReporter* route = &recovery;
    const auto reports = makeRecording();
    reports->reportThrough([&route] { return route; });
    reports->update(recording(movie));
    reports->update(ended(recording(movie)));
    pendingSize();
    // The whole recording is told in the routed window, the file as the
    // toast's action.
    ASSERT_EQ(recovery.toasts.size(), 1U);
    const QString sizeText = QLocale::system().formattedDataSize(2'500'000, 1, QLocale::DataSizeSIFormat);
    EXPECT_EQ(recovery.toasts[0].text,
              l10n.manager().localized(QStringLiteral("status.recording_done"),
                                       {QStringLiteral("RV-Video-20260101-120000-ABCD1234.mp4"), sizeText}));
    EXPECT_EQ(recovery.toasts[0].revealPath, std::optional<QString>(movie));
    ASSERT_EQ(recovery.lines.size(), 2);
    EXPECT_EQ(recovery.lines[0], QStringLiteral("Recording started"));
    EXPECT_TRUE(recovery.lines[1].startsWith(QStringLiteral("Recording completed: ")));
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_TRUE(toast().isEmpty());

    // The routed window went: the next outcome is the model's again.
    route = nullptr;
    reports->update(recording());
    reports->update(ended(recording(std::nullopt, QStringLiteral("disk full"))));
    EXPECT_EQ(toast(), l10n.manager().localized(QStringLiteral("status.recording_failed"), {QStringLiteral("disk full")}));
    EXPECT_EQ(messages(), (QStringList{"Recording started", "Recording failed: disk full"}));
    EXPECT_EQ(recovery.lines.size(), 2);
}

TEST_F(MainWindowRecordingTest, TheModeTintIsGoneAfterSevenTenthsOfASecond) {
    const auto reports = makeRecording();
    recordingNow = true;
    reports->recordingModeChanged(QStringLiteral("silentReplay"));
    EXPECT_EQ(calls, (QStringList{"stopRecording", "replay enabled on"}));
    ASSERT_TRUE(reports->modeSwitchFlashColor().has_value());
    EXPECT_EQ(reports->modeSwitchFlashColor()->rgb(), QColor(Qt::cyan).rgb());
    EXPECT_NEAR(reports->modeSwitchFlashColor()->alphaF(), 0.15, 0.001);
    scheduler.advance(std::chrono::milliseconds{699});
    EXPECT_TRUE(reports->modeSwitchFlashColor().has_value());
    scheduler.advance(std::chrono::milliseconds{1});
    EXPECT_FALSE(reports->modeSwitchFlashColor().has_value());

    calls.clear();
    replayNow = true;
    reports->recordingModeChanged(QStringLiteral("anything"));  // not a mode: full recording
    EXPECT_EQ(calls, (QStringList{"stopReplayBuffer", "replay enabled off"}));
    EXPECT_EQ(reports->modeSwitchFlashColor()->rgb(), QColor(Qt::red).rgb());
}

TEST_F(MainWindowRecordingTest, TheRawOutputIsToldOnlyWhenItChanges) {
    const auto reports = makeRecording();
    CaptureOutcomeSnapshot replay;
    replay.isReplayBuffering = true;
    reports->update(replay);
    CaptureOutcomeSnapshot both = recording();
    both.isReplayBuffering = true;
    reports->update(both);  // still on
    reports->update(ended(both));
    reports->update(CaptureOutcomeSnapshot{});
    EXPECT_EQ(calls.filter(QStringLiteral("raw output")), (QStringList{"raw output on", "raw output off"}));
}

}  // namespace
}  // namespace framewell::test
