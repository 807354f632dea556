// Output folders and results shared by recordings, saved replays and the
// finaliser.

#include "capture/engine/PreviewSessionStore.h"

#include "app/FileLogger.h"
#include "app/L10nManager.h"
#include "capture/recording/OutputPublication.h"
#include "platform/MainThread.h"

#include <QDir>
#include <QFileInfo>

namespace framewell {

QString PreviewSessionStore::outputStagingDirectory() const {
    // Beside the "Captures" fallback inside the application's data folder:
    // private to the user and on the volume the application owns.
    return QDir::cleanPath(QFileInfo(outputDirectories_.roots().fallbackStorageRoot).path() +
                           QStringLiteral("/OutputStaging"));
}

QString PreviewSessionStore::replayDirectory() {
    const OutputDirectories::Roots& roots = outputDirectories_.roots();
    const QString fallback = roots.fallbackStorageRoot + QStringLiteral("/Replay");
    QStringList candidates;
    candidates << outputDirectories_.storageRoot(std::nullopt) + QStringLiteral("/Replay") << fallback;
    const QString base = outputDirectories_.writableOutputDirectory(candidates).value_or(fallback);
    return OutputDirectories::datedMediaDirectory(
        base, defaults_.boolValue(QString::fromLatin1(OutputDirectories::organizeByDateKey)).value_or(false),
        mainScheduler_.clock().currentDateTimeUtc().toLocalTime());
}

void PreviewSessionStore::pushRecentRecordingURL(const QString& url, bool removeExisting) {
    platform::assertMainThread();
    QStringList urls = recentRecordingURLs_;
    if (removeExisting) {
        const QString path = QFileInfo(url).absoluteFilePath();
        urls.removeIf([&](const QString& entry) { return QFileInfo(entry).absoluteFilePath() == path; });
    }
    urls.prepend(url);
    while (urls.size() > maxRecentRecordingURLs) {
        urls.removeLast();
    }
    publish(recentRecordingURLs_, urls);
}

void PreviewSessionStore::recoverLeftoverStagingFiles() {
    platform::assertMainThread();
    const QString staging = outputStagingDirectory();
    const QString recovered = preferredRecordingDirectory() + QStringLiteral("/Recovered");
    // The engine drains the utility queue before it goes, so the sweep may
    // post through it; the posted result checks the engine again.
    utilityQueue_->async([this, staging, recovered] {
        const OutputPublication::SweepResult swept =
            OutputPublication::sweepLeftoverStagingFiles(staging, recovered, logger_);
        if (swept.recovered.isEmpty()) {
            return;
        }
        const qsizetype count = swept.recovered.size();
        post([self = QPointer<PreviewSessionStore>(this), count, recovered] {
            if (PreviewSessionStore* engine = self.data()) {
                engine->publish(engine->stagingRecoveryNotice_,
                                std::optional<QString>(engine->text(QStringLiteral("recording.staging_recovered"))
                                                           .arg(count)
                                                           .arg(QFileInfo(recovered).fileName())));
            }
        });
    });
}

}  // namespace framewell
