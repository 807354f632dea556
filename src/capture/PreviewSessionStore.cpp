#include "capture/PreviewSessionStore.h"

#include "platform/Clock.h"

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

}  // namespace framewell
