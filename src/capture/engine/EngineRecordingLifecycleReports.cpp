// How recordings end: the movie-file output's start and finish reports, the
// sample-buffer writer's finish, the classification of the finished file,
// its hand-off to the finaliser and the publication of the result. Finished
// files are read (size, movie probe) on the utility queue, never here on the
// main thread.

#include "capture/engine/EngineRecordingLifecycle.h"

#include "app/FileLogger.h"
#include "app/L10nManager.h"
#include "app/LogRedaction.h"
#include "capture/engine/RecordingOutcomeNotifications.h"
#include "capture/engine/RecordingPaths.h"
#include "platform/CrashReporter.h"
#include "platform/FileOps.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/codec/MovieReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QVariantMap>

#include <algorithm>
#include <utility>

namespace framewell {

namespace {

// A file of at least this many bytes holds more than a container header: a
// recording that ended with an error is kept and published when it is
// that large.
constexpr std::int64_t interruptedRecordingMinimumBytes = 1025;
// The movie-file output's code for a recording that ended because it hit
// its own limits: a normal finish.
constexpr int movieFileNormalStopCode = -11806;
constexpr int movieFileMediaServicesResetCode = -11814;

QString standardizedPath(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString lastComponent(const QString& path) {
    return QFileInfo(path).fileName();
}

std::int64_t existingFileSize(const QString& path) {
    return platform::files::fileSize(path).value_or(0);
}

// A movie the reader can open: the fragments written before the failure.
bool isReadableMovie(const QString& path) {
    return platform::MovieReader::open(path).has_value();
}

}  // namespace

// ---- Shared helpers ----

std::int64_t EngineRecordingLifecycle::durationMs() const {
    if (!startedAt_) {
        return 0;
    }
    return std::max<std::int64_t>(0, startedAt_->msecsTo(host_.mainScheduler->clock().currentDateTimeUtc()));
}

std::optional<QString> EngineRecordingLifecycle::resolutionText() const {
    const std::optional<QSize> resolution = host_.sourceResolution();
    if (!resolution) {
        return std::nullopt;
    }
    return QString::number(resolution->width()) + QLatin1Char('x') + QString::number(resolution->height());
}

void EngineRecordingLifecycle::sendRecordLifecycle(const QString& event, std::int64_t durationMs,
                                                   const std::optional<QString>& errorCode,
                                                   const std::optional<QString>& resolution) {
    QVariantMap fields;
    fields.insert(QStringLiteral("duration_ms"), QVariant::fromValue<qint64>(durationMs));
    if (errorCode) {
        fields.insert(QStringLiteral("error_code"), *errorCode);
    }
    if (resolution) {
        fields.insert(QStringLiteral("resolution"), *resolution);
    }
    host_.recordingPaths().reportRecordLifecycle(event, fields);
}

// ---- Movie-file output reports ----

void EngineRecordingLifecycle::handleMovieFileStarted(const QString& url) {
    platform::assertMainThread();
    const auto mapped = generationByURL_.find(standardizedPath(url));
    if (mapped == generationByURL_.end() || activeGeneration_ != mapped->second) {
        logWarning(QStringLiteral("[Recording] ignored stale didStart callback for ") + lastComponent(url));
        return;
    }
    const std::uint64_t generation = mapped->second;
    using Kind = MovieFileRecordingPhase::Kind;
    bool pendingStop = false;
    if (movieFileRecordingPhase_.generation() == generation) {
        if (movieFileRecordingPhase_.kind() == Kind::starting) {
            movieFileRecordingPhase_ = MovieFileRecordingPhase::recording(generation);
        } else if (movieFileRecordingPhase_.kind() == Kind::stopRequested) {
            movieFileRecordingPhase_ = MovieFileRecordingPhase::finalizing(generation);
            pendingStop = true;
        }
    }
    host_.recordStage(QStringLiteral("movie_recording_start_confirmed"));
    isRecording_ = true;
    lastRecordingPath_ = publicationURLForGeneration(generation, url);
    refreshActivity();
    host_.changed();
    if (pendingStop) {
        logInfo(QStringLiteral("[Recording] pending stop applied after MovieFileOutput didStart generation=") +
                QString::number(generation));
        host_.recordingPaths().stopMovieFileRecording();
        return;
    }
    host_.setLastError(QString());
    sendRecordLifecycle(QStringLiteral("record_started"), 0, std::nullopt, resolutionText());
}

void EngineRecordingLifecycle::handleMovieFileFinished(const QString& url,
                                                       const std::optional<MovieFileRecordingError>& error) {
    platform::assertMainThread();
    const QString key = standardizedPath(url);
    const auto mapped = generationByURL_.find(key);
    if (mapped == generationByURL_.end() || activeGeneration_ != mapped->second) {
        logWarning(QStringLiteral("[Recording] ignored stale didFinish callback for ") + lastComponent(url));
        if (const auto staged = stagingFiles_.find(key); staged != stagingFiles_.end()) {
            rescueStaleRecordingFile(staged->second.generation, url);
        }
        return;
    }
    const std::uint64_t generation = mapped->second;
    const QString publication = publicationURLForGeneration(generation, url);
    publish(lastRecordingPath_, publication);
    // The recording is finishing while its file is read: a stop meanwhile
    // waits for this completion instead of telling a recorder that is done.
    publish(isFinalizing_, true);
    inspectRecordedFile(url, std::nullopt, [this, generation, url, publication, error](const RecordedFileState& file) {
        if (activeGeneration_ != generation) {
            rescueStaleRecordingFile(generation, url);
            return;
        }
        finishMovieRecording(generation, url, publication, error, file);
    });
}

void EngineRecordingLifecycle::finishMovieRecording(std::uint64_t generation, const QString& url,
                                                    const QString& publication,
                                                    const std::optional<MovieFileRecordingError>& error,
                                                    const RecordedFileState& file) {
    platform::assertMainThread();
    const QString key = standardizedPath(url);
    const bool realError = error && !(error->domain == QLatin1String(PreviewSessionStore::movieFileErrorDomain) &&
                                      error->code == movieFileNormalStopCode);
    const std::int64_t size = file.size;
    if (realError) {
        const QString underlying = error->underlyingDomain.isEmpty()
                                       ? QStringLiteral("none/0")
                                       : error->underlyingDomain + QLatin1Char('/') +
                                             QString::number(error->underlyingCode);
        const double seconds = startedAt_ ? double(durationMs()) / 1000.0 : duration_;
        const CaptureState capture = host_.captureState();
        const QString message = QStringLiteral("domain=") + error->domain + QStringLiteral(" code=") +
                                QString::number(error->code) + QStringLiteral(" underlying=") + underlying +
                                QStringLiteral(" duration=") + QString::number(seconds, 'f', 1) +
                                QStringLiteral("s fileSize=") + QString::number(size) + QStringLiteral(" format=") +
                                capture.format + QStringLiteral(" sessionRunning=") +
                                QLatin1String(capture.sessionRunning ? "true" : "false") +
                                QStringLiteral(" deviceConnected=") +
                                QLatin1String(capture.deviceConnected ? "true" : "false");
        platform::CrashReporter::shared().log(QStringLiteral("macOS recording finished with error: ") + message);
        host_.recordStage(QStringLiteral("movie_recording_finish_failed"));
        if (error->domain == QLatin1String(PreviewSessionStore::movieFileErrorDomain) &&
            error->code == movieFileMediaServicesResetCode) {
            logWarning(QStringLiteral("Recording -11814 diagnostic: ") + message +
                       QStringLiteral("; preserving recoverable fragments, no speculative session reset"));
        }
        logError(QStringLiteral("Recording finished with error: ") + message + QStringLiteral(" | ") +
                 logText(error->description));
        sendRecordLifecycle(QStringLiteral("record_failed"), durationMs(),
                            error->domain + QLatin1Char('_') + QString::number(error->code), resolutionText());
        if (size < interruptedRecordingMinimumBytes) {
            host_.setLastError(host_.l10n->localized(QStringLiteral("error.recording_failed"), {error->description}));
            if (size == 0) {
                removeRecordedFile(url);
                stagingFiles_.erase(key);
            }
            completeGeneration(generation, url);
            return;
        }
        const QString interruption = host_.l10n->localized(
            QStringLiteral("error.recording_interrupted"),
            {QLocale::system().formattedDataSize(size, 1, QLocale::DataSizeSIFormat), error->description});
        finalizeRecordingFile(generation, url, publication, interruption);
        return;
    }
    if (file.isFile && size > 0) {
        finalizeRecordingFile(generation, url, publication, std::nullopt);
        return;
    }
    host_.setLastError(text(QStringLiteral("error.recording_empty")));
    sendRecordLifecycle(QStringLiteral("record_failed"), durationMs(), QStringLiteral("empty_file"), std::nullopt);
    removeRecordedFile(url);
    stagingFiles_.erase(key);
    completeGeneration(generation, url);
}

// ---- Sample-buffer writer report ----

void EngineRecordingLifecycle::handleWriterFinished(std::uint64_t generation, const FourKRecordingFinish& finish) {
    platform::assertMainThread();
    if (activeGeneration_ != generation) {
        logWarning(QStringLiteral("[4K Recording] ignored stale writer completion generation=") +
                   QString::number(generation));
        if (finish.url) {
            rescueStaleRecordingFile(generation, *finish.url);
        }
        return;
    }
    if (finish.completed && finish.url) {
        const QString publication = publicationURLForGeneration(generation, *finish.url);
        publish(lastRecordingPath_, publication);
        finalizeRecordingFile(generation, *finish.url, publication, std::nullopt);
        logInfo(QStringLiteral("[4K Recording] writer finished ✓ ") + lastComponent(*finish.url) +
                QStringLiteral(" video=") + QString::number(finish.videoAccepted) + QStringLiteral(" accepted/") +
                QString::number(finish.videoBackpressureDrops) + QStringLiteral(" backpressure-dropped audio=") +
                QString::number(finish.audioAccepted) + QStringLiteral(" accepted/") +
                QString::number(finish.audioBackpressureDrops) + QStringLiteral(" backpressure-dropped"));
        return;
    }
    const QString description =
        finish.error ? finish.error->description : text(QStringLiteral("error.recording_terminated"));
    sendRecordLifecycle(QStringLiteral("record_failed"), durationMs(),
                        finish.error ? finish.error->domain + QLatin1Char('_') + QString::number(finish.error->code)
                                     : QStringLiteral("asset_writer_unknown"),
                        std::nullopt);
    if (!finish.url) {
        host_.setLastError(description);
        completeGeneration(generation, std::nullopt);
        return;
    }
    // The writer wrote fragments as it went: a failed file that still holds
    // a readable movie is published as an interrupted recording rather than
    // left in the staging folder. Whether it does is read off the main
    // thread; a stop meanwhile waits for this completion.
    publish(isFinalizing_, true);
    inspectRecordedFile(*finish.url, interruptedRecordingMinimumBytes,
                        [this, generation, url = *finish.url, description](const RecordedFileState& file) {
                            if (activeGeneration_ != generation) {
                                rescueStaleRecordingFile(generation, url);
                                return;
                            }
                            finishFailedWriter(generation, url, description, file);
                        });
}

void EngineRecordingLifecycle::finishFailedWriter(std::uint64_t generation, const QString& url,
                                                  const QString& description, const RecordedFileState& file) {
    platform::assertMainThread();
    if (file.size >= interruptedRecordingMinimumBytes && file.readableMovie) {
        const QString publication = publicationURLForGeneration(generation, url);
        publish(lastRecordingPath_, publication);
        logWarning(QStringLiteral("[4K Recording] writer failed; publishing ") + lastComponent(url) +
                   QStringLiteral(" as interrupted"));
        finalizeRecordingFile(
            generation, url, publication,
            host_.l10n->localized(QStringLiteral("error.recording_interrupted"),
                                  {QLocale::system().formattedDataSize(file.size, 1, QLocale::DataSizeSIFormat),
                                   description}));
        return;
    }
    host_.setLastError(description);
    completeGeneration(generation, url);
}

// ---- Reading finished files ----

void EngineRecordingLifecycle::inspectRecordedFile(const QString& raw, std::optional<std::int64_t> probeFromBytes,
                                                   std::function<void(const RecordedFileState&)> then) {
    platform::assertMainThread();
    RecordedMovieProbe probe;
    if (probeFromBytes) {
        probe = recordedMovieProbe_ ? recordedMovieProbe_ : RecordedMovieProbe(isReadableMovie);
    }
    platform::Scheduler* mainScheduler = host_.mainScheduler;
    // The engine drains the utility queue before it goes; the answer checks
    // the engine again on the main queue.
    host_.utilityQueue->async([alive = host_.engineAlive, mainScheduler, raw, probeFromBytes,
                               probe = std::move(probe), then = std::move(then)]() mutable {
        RecordedFileState file;
        file.isFile = QFileInfo(raw).isFile();
        file.size = file.isFile ? existingFileSize(raw) : 0;
        file.readableMovie = probe && file.size > 0 && file.size >= *probeFromBytes && probe(raw);
        mainScheduler->post([alive, file, then = std::move(then)] {
            if (!alive.expired()) {
                then(file);
            }
        });
    });
}

void EngineRecordingLifecycle::removeRecordedFile(const QString& raw) {
    host_.utilityQueue->async([raw] { QFile::remove(raw); });
}

// ---- Finalising and publication ----

void EngineRecordingLifecycle::finalizeRecordingFile(std::uint64_t generation, const QString& raw,
                                                     const QString& publication,
                                                     std::optional<QString> interruptionText) {
    const LUTOutputRecipe recipe = frozenOutputRecipe(generation);
    const std::int64_t durationMs = this->durationMs();
    const std::optional<QString> resolution = resolutionText();
    stagingFiles_.erase(standardizedPath(raw));
    platform::Scheduler* mainScheduler = host_.mainScheduler;
    host_.finalizeOutput(
        raw, publication, recipe,
        [this, alive = host_.engineAlive, mainScheduler, generation, raw, durationMs, resolution,
         interruptionText = std::move(interruptionText)](OutputFinalizer::Result result) {
            mainScheduler->post([this, alive, generation, raw, durationMs, resolution, interruptionText,
                                 result = std::move(result)] {
                if (alive.expired()) {
                    return;
                }
                if (interruptionText) {
                    publishInterruptedRecording(result, generation, raw, *interruptionText);
                } else {
                    publishRecordingOutput(result, durationMs, resolution, generation, raw);
                }
            });
        });
}

void EngineRecordingLifecycle::publishRecordingOutput(const OutputFinalizer::Result& result, std::int64_t durationMs,
                                                      const std::optional<QString>& resolution,
                                                      std::uint64_t generation, const QString& raw) {
    if (!result) {
        host_.setLastError(result.error().description());
        host_.notifications->post(recordingPublicationFailedNotification, std::any(raw));
        sendRecordLifecycle(QStringLiteral("record_failed"), durationMs, QStringLiteral("output_publication"),
                            resolution);
    } else {
        sendRecordLifecycle(QStringLiteral("record_completed"), durationMs, std::nullopt, resolution);
        host_.listRecentOutput(*result, true);
        if (generation == lifecycleGeneration_) {
            host_.publishLatestOutput(*result);
            host_.setLastError(QString());
        }
    }
    completeGeneration(generation, raw);
}

void EngineRecordingLifecycle::publishInterruptedRecording(const OutputFinalizer::Result& result,
                                                           std::uint64_t generation, const QString& raw,
                                                           const QString& interruptionText) {
    if (!result) {
        host_.setLastError(result.error().description());
        host_.notifications->post(recordingPublicationFailedNotification, std::any(raw));
    } else {
        host_.listRecentOutput(*result, false);
        if (generation == lifecycleGeneration_) {
            host_.publishLatestOutput(*result);
            host_.setLastError(interruptionText);
        }
    }
    completeGeneration(generation, raw);
}

void EngineRecordingLifecycle::rescueStaleRecordingFile(std::uint64_t generation, const QString& raw) {
    const QString key = standardizedPath(raw);
    // Only files this engine staged for that generation: a report naming
    // any other file never moves it.
    if (const auto staged = stagingFiles_.find(key);
        staged == stagingFiles_.end() || staged->second.generation != generation) {
        return;
    }
    inspectRecordedFile(raw, std::int64_t{1}, [this, generation, raw, key](const RecordedFileState& file) {
        // Asked again: another report may have taken the file meanwhile.
        const auto staged = stagingFiles_.find(key);
        if (staged == stagingFiles_.end() || staged->second.generation != generation) {
            return;
        }
        if (!file.isFile || file.size <= 0 || !file.readableMovie) {
            return;
        }
        const StagingFile staging = staged->second;
        stagingFiles_.erase(staged);
        logWarning(QStringLiteral("[Recording] publishing late file of generation=") + QString::number(generation) +
                   QStringLiteral(" file=") + lastComponent(raw));
        platform::Scheduler* mainScheduler = host_.mainScheduler;
        host_.finalizeOutput(
            raw, staging.publicationURL, staging.recipe,
            [this, alive = host_.engineAlive, mainScheduler, generation](OutputFinalizer::Result result) {
                mainScheduler->post([this, alive, generation, result = std::move(result)] {
                    if (alive.expired()) {
                        return;
                    }
                    if (!result) {
                        logError(QStringLiteral("[Recording] late file of generation=") + QString::number(generation) +
                                 QStringLiteral(" not published: ") + result.error().description());
                        return;
                    }
                    // Listed only: the newer recording keeps its own results.
                    host_.listRecentOutput(*result, true);
                });
            });
    });
}

}  // namespace framewell
