// Output folders and results shared by recordings, saved replays and the
// finaliser.

#include "capture/engine/PreviewSessionStore.h"

#include "app/FileLogger.h"
#include "app/L10nManager.h"
#include "capture/recording/OutputPublication.h"
#include "platform/AppFolders.h"
#include "platform/FileOps.h"
#include "platform/MainThread.h"
#include "platform/RunFolder.h"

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

std::expected<QString, platform::FileError> PreviewSessionStore::stagingRunDirectory() const {
    return stagingRun_->path(outputStagingDirectory());
}

void PreviewSessionStore::recoverLeftoverStagingFiles() {
    platform::assertMainThread();
    const QString staging = outputStagingDirectory();
    const QString recovered = preferredRecordingDirectory() + QStringLiteral("/Recovered");
    const QString replayCache = replayCacheDirectory();
    const QString defaultRoot = outputDirectories_.roots().defaultStorageRoot;
    // The engine drains the utility queue before it goes, so the sweep may
    // post through it; the posted result checks the engine again.
    utilityQueue_->async([this, staging, recovered, replayCache, defaultRoot] {
        // The capture folders exist before the first output asks for them; a
        // folder that cannot be made is skipped here and reported when used.
        for (const char* name : {"MOV", "PNG", "Replay", "GIF", "Highlight"}) {
            QDir().mkpath(defaultRoot + QLatin1Char('/') + QLatin1String(name));
        }
        // Ring segments are scratch: an ended run's are of no use to anyone.
        qsizetype cleared = platform::RunFolder::clearAbandoned(replayCache).size();
        // Builds before the cache folder kept them in the RAM-backed runtime
        // folder; no such build runs once this one holds the instance lock.
        const auto temp = privateTempFolder_ ? privateTempFolder_() : platform::AppFolders::current().privateTemp();
        if (temp) {
            const QString legacy = *temp + QStringLiteral("/RavikReplay");
            for (const QFileInfo& segment :
                 QDir(legacy).entryInfoList({QStringLiteral("segment-*.mov")}, QDir::Files | QDir::System)) {
                cleared += platform::files::removeFile(segment.filePath()) ? 1 : 0;
            }
            QDir().rmdir(legacy);
        }
        if (cleared > 0) {
            logger_.log(QStringLiteral("I"), QStringLiteral("Replay"),
                        QStringLiteral("[Replay] removed %1 segment file(s) of earlier runs").arg(cleared));
        }
        const OutputPublication::SweepResult swept =
            OutputPublication::sweepLeftoverStagingFiles(staging, recovered, logger_);
        if (swept.recovered.isEmpty() && swept.unreadable.isEmpty()) {
            return;
        }
        const qsizetype readable = swept.recovered.size();
        const qsizetype unreadable = swept.unreadable.size();
        post([self = QPointer<PreviewSessionStore>(this), readable, unreadable, recovered] {
            if (PreviewSessionStore* engine = self.data()) {
                engine->publish(engine->stagingRecoveryNotice_,
                                std::optional<QString>(engine->stagingRecoveryText(
                                    readable, unreadable, QFileInfo(recovered).fileName())));
            }
        });
    });
}

QString PreviewSessionStore::stagingRecoveryText(qsizetype readable, qsizetype unreadable,
                                                 const QString& folderName) const {
    QStringList parts;
    if (readable > 0) {
        parts << l10n_.localized(QStringLiteral("recording.staging_recovered"),
                                 {QVariant(qlonglong(readable)), QVariant(folderName)});
    }
    if (unreadable > 0) {
        parts << l10n_.localized(QStringLiteral("recording.staging_recovered_unreadable"),
                                 {QVariant(qlonglong(unreadable)), QVariant(folderName)});
    }
    return parts.join(QLatin1Char(' '));
}

}  // namespace framewell
