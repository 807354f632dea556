#include "capture/PreviewSessionStore.h"

#include "platform/Clock.h"

#include <utility>

namespace framewell {

PreviewSessionStore::PreviewSessionStore(QObject* parent) : QObject(parent) {}

PreviewSessionStore& PreviewSessionStore::shared() {
    static PreviewSessionStore* const instance = new PreviewSessionStore;  // lives until the process ends
    return *instance;
}

QJsonObject PreviewSessionStore::makeCaptureDiagnosticSnapshot() const {
    const double now = CaptureDiagnosticRecorder::mediaSeconds(platform::Clock::system().monotonicNow());
    QJsonObject snapshot = captureDiagnostics_.snapshotJSON(
        QStringLiteral("macos"), isRunning_ ? QStringLiteral("running") : QStringLiteral("not_running"), std::nullopt,
        QStringLiteral("unknown"), now);
    QJsonObject audio = snapshot.value(QStringLiteral("audio")).toObject();
    audio.insert(QStringLiteral("passthrough_enabled"), isAudioPassthroughEnabled_);
    snapshot.insert(QStringLiteral("audio"), audio);
    return snapshot;
}

void PreviewSessionStore::setStandInState(bool isRunning, bool hasFreshVideoSignal, bool audioPassthroughEnabled) {
    isRunning_ = isRunning;
    hasFreshVideoSignal_ = hasFreshVideoSignal;
    isAudioPassthroughEnabled_ = audioPassthroughEnabled;
    emit changed();
}

void PreviewSessionStore::setLastError(std::optional<QString> error) {
    lastError_ = std::move(error);
    emit changed();
}

void PreviewSessionStore::stopRecording(std::function<void()> completion) {
    auto finish = [this, completion = std::move(completion)] {
        isRecording_ = false;
        isRecordingActive_ = false;
        emit changed();
        if (completion) {
            completion();
        }
    };
    if (holdRecordingStop_) {
        heldRecordingStop_ = std::move(finish);
        return;
    }
    finish();
}

void PreviewSessionStore::stopForTermination(const QUuid& operationID, std::function<void(bool)> completion) {
    terminationOperationID_ = operationID;
    isRunning_ = false;
    ++sessionStopCount_;
    emit changed();
    auto answer = [this, operationID, completion = std::move(completion)] {
        if (terminationOperationID_ != operationID || !completion) {
            return;
        }
        completion(!isRunning_);
    };
    if (holdTerminationStop_) {
        heldTerminationStop_ = std::move(answer);
        return;
    }
    answer();
}

void PreviewSessionStore::cancelTerminationOperation(const QUuid& operationID) {
    if (terminationOperationID_ == operationID) {
        terminationOperationID_.reset();
    }
}

void PreviewSessionStore::resetCaptureUILeases() {}

void PreviewSessionStore::stopAudioPassthrough(bool /*detachSampleDelegate*/, bool /*keepStudioMonitoringSuspended*/) {
    isAudioPassthroughEnabled_ = false;
    emit changed();
}

void PreviewSessionStore::stopReplayBuffer() {}

void PreviewSessionStore::endGameSession() {}

void PreviewSessionStore::stopSession(std::function<void()> completion) {
    isRunning_ = false;
    ++sessionStopCount_;
    emit changed();
    if (completion) {
        completion();
    }
}

void PreviewSessionStore::setStandInRecording(bool isRecording, bool isRecordingActive) {
    isRecording_ = isRecording;
    isRecordingActive_ = isRecordingActive;
    emit changed();
}

void PreviewSessionStore::setStandInHoldsStops(bool holdRecordingStop, bool holdTerminationStop) {
    holdRecordingStop_ = holdRecordingStop;
    holdTerminationStop_ = holdTerminationStop;
}

void PreviewSessionStore::releaseStandInRecordingStop() {
    if (auto held = std::exchange(heldRecordingStop_, {})) {
        held();
    }
}

void PreviewSessionStore::releaseStandInTerminationStop() {
    if (auto held = std::exchange(heldTerminationStop_, {})) {
        held();
    }
}

}  // namespace framewell
