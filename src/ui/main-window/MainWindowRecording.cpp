#include "ui/main-window/MainWindowRecording.h"

#include "app/L10nManager.h"
#include "capture/controller/WindowReporter.h"
#include "platform/Clipboard.h"
#include "ui/main-window/MainWindowModel.h"
#include "ui/main-window/PortCall.h"

#include <QFileInfo>
#include <QLocale>
#include <QUrl>

namespace framewell {

MainWindowRecording::MainWindowRecording(MainWindowModel& model, const L10nManager& l10n,
                                         platform::Scheduler& scheduler, const CaptureOutcomeSnapshot& initial,
                                         Ports ports)
    : model_(model),
      l10n_(l10n),
      scheduler_(scheduler),
      ports_(std::move(ports)),
      outcomes_(l10n, initial),
      recordingInProgress_(initial.recordingInProgress),
      replayBuffering_(initial.isReplayBuffering) {}

MainWindowRecording::~MainWindowRecording() { *alive_ = false; }

void MainWindowRecording::update(const CaptureOutcomeSnapshot& now) {
    const bool started = now.recordingInProgress && !recordingInProgress_;
    const bool replayChanged = now.isReplayBuffering != replayBuffering_;
    recordingInProgress_ = now.recordingInProgress;
    replayBuffering_ = now.isReplayBuffering;
    CaptureOutcomeToasts::Outcomes outcomes = outcomes_.update(now);
    if (started) {
        applyRawOutputRule(true);
        log(QStringLiteral("Recording started"));
    } else if (replayChanged) {
        applyRawOutputRule(now.isReplayBuffering || now.recordingInProgress);
    }
    for (const CaptureOutcomeToast& outcome : outcomes.toasts) {
        toast(outcome.text, outcome.revealPath);
    }
    if (outcomes.recordingEnded) {
        applyRawOutputRule(now.isReplayBuffering);
        recordingEnded(*outcomes.recordingEnded);
    }
}

void MainWindowRecording::publicationFailed(const QString& raw, const QString& reason) {
    const CaptureOutcomeToast outcome = outcomes_.publicationFailed(raw, reason);
    toast(outcome.text, outcome.revealPath);
}

void MainWindowRecording::log(const QString& message) {
    if (WindowReporter* reporter = route_ ? route_() : nullptr) {
        reporter->appendLog(message);
        return;
    }
    model_.appendLog(message);
}

void MainWindowRecording::toast(const QString& text, const QString& revealPath) {
    if (WindowReporter* reporter = route_ ? route_() : nullptr) {
        reporter->showToast(text, revealPath.isEmpty() ? std::nullopt : std::optional<QString>(revealPath));
        return;
    }
    model_.showToast(text, revealPath.isEmpty() ? std::nullopt : std::optional<QUrl>(QUrl::fromLocalFile(revealPath)));
}

void MainWindowRecording::applyRawOutputRule(bool active) {
    if (rawOutputActive_ == active) {
        return;
    }
    rawOutputActive_ = active;
    callPort(ports_.updateOutputActivity, active);
}

void MainWindowRecording::recordingEnded(const RecordingEnd& end) {
    if (end.lastError.isEmpty() && end.url) {
        if (!ports_.fileSize) {
            reportFinishedFile(*end.url, std::nullopt);
            return;
        }
        // The size is read off the main thread; the report follows it.
        ports_.fileSize(*end.url, [this, alive = std::weak_ptr<bool>(alive_), path = *end.url](
                                      std::optional<qint64> size) {
            if (alive.lock()) {
                reportFinishedFile(path, size);
            }
        });
        return;
    }
    if (!end.lastError.isEmpty()) {
        // A publication failure already said where the file stays.
        if (!end.failureAlreadyTold) {
            toast(l10n_.localized(QStringLiteral("status.recording_failed"), {end.lastError}));
        }
        log(QStringLiteral("Recording failed: ") + end.lastError);
    }
    callPort(ports_.retryPermissionAudioReattach, audioReattachAttempts);
}

void MainWindowRecording::reportFinishedFile(const QString& path, std::optional<qint64> size) {
    if (!size || *size <= 0) {
        toast(l10n_.localized(QStringLiteral("status.recording_failed_empty")));
        log(QStringLiteral("Recording error: file size 0 or not found"));
        callPort(ports_.retryPermissionAudioReattach, audioReattachAttempts);
        return;
    }
    const QString sizeText = QLocale::system().formattedDataSize(*size, 1, QLocale::DataSizeSIFormat);
    toast(l10n_.localized(QStringLiteral("status.recording_done"), {QFileInfo(path).fileName(), sizeText}),
                     path);
    log(QStringLiteral("Recording completed: ") + path + QStringLiteral(" (") + QString::number(*size) +
                     QStringLiteral(" bytes)"));
    if (model_.settings().read(MainWindowSettings::openFolderAfterRecording)) {
        revealRecordingInFinder(path);
    }
    if (model_.settings().read(MainWindowSettings::autoCopyDiagnosticsAfterRecording)) {
        copyDiagnosticsToClipboard();
    }
    callPort(ports_.retryPermissionAudioReattach, audioReattachAttempts);
}

void MainWindowRecording::revealRecordingInFinder(const QString& path) {
    callPort(ports_.reveal, path);
    toast(l10n_.localized(QStringLiteral("status.revealed_in_finder")));
    log(QStringLiteral("Revealed recording in Finder: ") + path);
}

void MainWindowRecording::copyDiagnosticsToClipboard() {
    if (ports_.clipboard != nullptr) {
        ports_.clipboard->setText(ports_.diagnosticsText ? ports_.diagnosticsText() : model_.diagnosticsText());
    }
    toast(l10n_.localized(QStringLiteral("status.diag_copied")));
    log(QStringLiteral("Diagnostics copied to clipboard"));
}

void MainWindowRecording::recordingModeChanged(const QString& raw) {
    const bool silentReplay = raw == QLatin1String("silentReplay");
    if (silentReplay) {
        if (askPort(ports_.isRecording)) {
            callPort(ports_.stopRecording);
        }
        if (!askPort(ports_.isReplayEnabled)) {
            callPort(ports_.setReplayEnabled, true);
        }
    } else {
        if (askPort(ports_.isReplayBuffering)) {
            callPort(ports_.stopReplayBuffer);
        }
        callPort(ports_.setReplayEnabled, false);
    }
    QColor tint = silentReplay ? QColor(Qt::cyan) : QColor(Qt::red);
    tint.setAlphaF(flashOpacity);
    flash_ = tint;
    model_.requestSync();
    // Each switch clears the tint on its own; a quick second switch is cut
    // short by the first one's clearing.
    scheduler_.postAfter(flashDuration, [this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock()) {
            flash_.reset();
            model_.requestSync();
        }
    });
}

}  // namespace framewell
