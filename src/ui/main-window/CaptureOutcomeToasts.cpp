#include "ui/main-window/CaptureOutcomeToasts.h"

#include "app/L10nManager.h"
#include "capture/engine/PreviewSessionStore.h"

#include <QFileInfo>

namespace framewell {

CaptureOutcomeSnapshot CaptureOutcomeSnapshot::of(const PreviewSessionStore& store) {
    CaptureOutcomeSnapshot snapshot;
    snapshot.recordingInProgress =
        store.isRecording() || store.isFinalizingRecording() || store.activeRecordingGeneration().has_value();
    snapshot.isReplayBuffering = store.isReplayBuffering();
    snapshot.lastRecordingURL = store.lastRecordingURL();
    snapshot.lastRecordingPath = store.lastRecordingPath();
    snapshot.lastError = store.lastError();
    snapshot.replaySaveFailureKey = store.replaySaveFailureKey();
    snapshot.stagingRecoveryNotice = store.stagingRecoveryNotice();
    return snapshot;
}

CaptureOutcomeToasts::CaptureOutcomeToasts(const L10nManager& l10n, const CaptureOutcomeSnapshot& initial)
    : l10n_(l10n), last_(initial) {
    last_.stagingRecoveryNotice.reset();
    if (initial.recordingInProgress) {
        urlAtRecordingStart_ = initial.lastRecordingURL;
    }
}

// A recording is published under its planned name, or that name with a
// number added when the name was taken; a replay has a name of its own.
bool CaptureOutcomeToasts::isRecordingFile(const QString& url, const QString& publicationPath) const {
    if (publicationPath.isEmpty()) {
        return false;
    }
    return QFileInfo(url).completeBaseName().startsWith(QFileInfo(publicationPath).completeBaseName());
}

CaptureOutcomeToasts::Outcomes CaptureOutcomeToasts::update(const CaptureOutcomeSnapshot& now) {
    Outcomes outcomes;
    std::vector<CaptureOutcomeToast>& toasts = outcomes.toasts;
    if (now.recordingInProgress && !last_.recordingInProgress) {
        urlAtRecordingStart_ = last_.lastRecordingURL;
        recordingFailureShown_ = false;
    }
    if (!now.recordingInProgress && last_.recordingInProgress) {
        RecordingEnd end;
        if (now.lastRecordingURL && now.lastRecordingURL != urlAtRecordingStart_ &&
            isRecordingFile(*now.lastRecordingURL, now.lastRecordingPath)) {
            end.url = now.lastRecordingURL;
        }
        end.lastError = now.lastError;
        end.failureAlreadyTold = recordingFailureShown_;
        outcomes.recordingEnded = std::move(end);
        recordingFailureShown_ = false;
    }
    if (now.replaySaveFailureKey && now.replaySaveFailureKey != last_.replaySaveFailureKey) {
        toasts.push_back({saveFailureMessage(l10n_, now.replaySaveFailureKey), {}});
    }
    if (now.stagingRecoveryNotice && now.stagingRecoveryNotice != last_.stagingRecoveryNotice) {
        toasts.push_back({*now.stagingRecoveryNotice, {}});
    }
    last_ = now;
    return outcomes;
}

std::optional<ReplaySavedReport> CaptureOutcomeToasts::replaySaved(const L10nManager& l10n,
                                                                    const std::optional<QString>& url) {
    if (!url) {
        return std::nullopt;
    }
    return ReplaySavedReport{
        .toast = {l10n.localized(QStringLiteral("toast.replay_saved_short")) + QStringLiteral(" — ") +
                      QFileInfo(*url).fileName(),
                  *url},
        .logLine = QStringLiteral("Replay saved: ") + *url,
    };
}

QString CaptureOutcomeToasts::saveFailureMessage(const L10nManager& l10n,
                                                 const std::optional<QString>& replaySaveFailureKey) {
    return l10n.localized(replaySaveFailureKey.value_or(QStringLiteral("toast.save_failed")));
}

CaptureOutcomeToast CaptureOutcomeToasts::publicationFailed(const QString& raw, const QString& reason) {
    recordingFailureShown_ = last_.recordingInProgress;
    return {l10n_.localized(QStringLiteral("toast.recording_publication_failed"),
                            {reason, QFileInfo(raw).absolutePath()}),
            raw};
}

}  // namespace framewell
