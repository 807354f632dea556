// How recordings end: the movie-file output's start and finish reports, the
// sample-buffer writer's finish, the classification of the finished file,
// its hand-off to the finaliser and the publication of the result. Finished
// files are read (size, movie probe) on the utility queue, never here on the
// main thread.

#include "capture/engine/PreviewSessionStore.h"

#include "app/FileLogger.h"
#include "app/L10nManager.h"
#include "app/LogRedaction.h"
#include "capture/engine/PreviewSessionStoreRecordingState.h"
#include "capture/engine/RecordingOutcomeNotifications.h"
#include "capture/engine/RecordingPaths.h"
#include "platform/CrashReporter.h"
#include "platform/FileOps.h"
#include "platform/MainThread.h"
#include "platform/codec/MovieReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QVariantMap>

#include <algorithm>
#include <utility>

namespace framewell {

namespace {

const QString recordingCategory = QStringLiteral("Recording");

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

std::shared_ptr<PreviewSessionStore::RecordingPaths> PreviewSessionStore::recordingPathsForAnyThread() const {
    std::lock_guard guard(recordingPathsLock_);
    return recordingPaths_;
}

std::int64_t PreviewSessionStore::recordingDurationMs() const {
    if (!recordingStartedAt_) {
        return 0;
    }
    return std::max<std::int64_t>(0, recordingStartedAt_->msecsTo(mainScheduler_.clock().currentDateTimeUtc()));
}

std::optional<QString> PreviewSessionStore::recordingResolutionText() const {
    if (!actualResolution_) {
        return std::nullopt;
    }
    return QString::number(actualResolution_->width()) + QLatin1Char('x') +
           QString::number(actualResolution_->height());
}

void PreviewSessionStore::sendRecordLifecycle(const QString& event, std::int64_t durationMs,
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
    recordingPaths().reportRecordLifecycle(event, fields);
}

// ---- Movie-file output reports ----

void PreviewSessionStore::movieFileRecordingDidStart(const QString& url) {
    post([this, url] { handleMovieRecordingStarted(url); });
}

void PreviewSessionStore::movieFileRecordingDidFinish(const QString& url, std::optional<MovieFileRecordingError> error) {
    post([this, url, error = std::move(error)] { handleMovieRecordingFinished(url, error); });
}

void PreviewSessionStore::handleMovieRecordingStarted(const QString& url) {
    platform::assertMainThread();
    const auto mapped = recordingBook_->recordingGenerationByURL.find(standardizedPath(url));
    if (mapped == recordingBook_->recordingGenerationByURL.end() || activeRecordingGeneration_ != mapped->second) {
        logWarning(recordingCategory, QStringLiteral("[Recording] ignored stale didStart callback for ") + lastComponent(url));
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
    captureDiagnostics_->recordStage(QStringLiteral("movie_recording_start_confirmed"));
    isRecording_ = true;
    lastRecordingPath_ = publicationURLForGeneration(generation, url);
    refreshRecordingActivity();
    emit changed();
    if (pendingStop) {
        logInfo(recordingCategory, QStringLiteral("[Recording] pending stop applied after MovieFileOutput didStart generation=") +
                                       QString::number(generation));
        recordingPaths().stopMovieFileRecording();
        return;
    }
    setLastError(QString());
    sendRecordLifecycle(QStringLiteral("record_started"), 0, std::nullopt, recordingResolutionText());
}

void PreviewSessionStore::handleMovieRecordingFinished(const QString& url,
                                                       const std::optional<MovieFileRecordingError>& error) {
    platform::assertMainThread();
    const QString key = standardizedPath(url);
    const auto mapped = recordingBook_->recordingGenerationByURL.find(key);
    if (mapped == recordingBook_->recordingGenerationByURL.end() || activeRecordingGeneration_ != mapped->second) {
        logWarning(recordingCategory, QStringLiteral("[Recording] ignored stale didFinish callback for ") + lastComponent(url));
        if (const auto staged = recordingBook_->stagingFiles.find(key); staged != recordingBook_->stagingFiles.end()) {
            rescueStaleRecordingFile(staged->second.generation, url);
        }
        return;
    }
    const std::uint64_t generation = mapped->second;
    const QString publication = publicationURLForGeneration(generation, url);
    publish(lastRecordingPath_, publication);
    // The recording is finishing while its file is read: a stop meanwhile
    // waits for this completion instead of telling a recorder that is done.
    publish(isFinalizingRecording_, true);
    inspectRecordedFile(url, std::nullopt,
                        [this, generation, url, publication, error](const RecordedFileState& file) {
                            if (activeRecordingGeneration_ != generation) {
                                rescueStaleRecordingFile(generation, url);
                                return;
                            }
                            finishMovieRecording(generation, url, publication, error, file);
                        });
}

void PreviewSessionStore::finishMovieRecording(std::uint64_t generation, const QString& url,
                                               const QString& publication,
                                               const std::optional<MovieFileRecordingError>& error,
                                               const RecordedFileState& file) {
    platform::assertMainThread();
    const QString key = standardizedPath(url);
    const bool realError = error && !(error->domain == QLatin1String(movieFileErrorDomain) &&
                                      error->code == movieFileNormalStopCode);
    const std::int64_t size = file.size;
    if (realError) {
        const QString underlying = error->underlyingDomain.isEmpty()
                                       ? QStringLiteral("none/0")
                                       : error->underlyingDomain + QLatin1Char('/') +
                                             QString::number(error->underlyingCode);
        const double seconds = recordingStartedAt_ ? double(recordingDurationMs()) / 1000.0 : recordingDuration_;
        QString format = QStringLiteral("unknown");
        bool deviceConnected = false;
        if (currentVideoInput_ && currentVideoInput_->device()) {
            const std::shared_ptr<platform::CaptureDevice>& device = currentVideoInput_->device();
            if (const std::optional<platform::CaptureFormatDescription> active = device->activeFormat()) {
                format = QString::number(active->width) + QLatin1Char('x') + QString::number(active->height);
            }
            deviceConnected = device->isConnected();
        }
        const std::shared_ptr<platform::CaptureSession> current = session();
        const QString message = QStringLiteral("domain=") + error->domain + QStringLiteral(" code=") +
                                QString::number(error->code) + QStringLiteral(" underlying=") + underlying +
                                QStringLiteral(" duration=") + QString::number(seconds, 'f', 1) +
                                QStringLiteral("s fileSize=") + QString::number(size) + QStringLiteral(" format=") +
                                format + QStringLiteral(" sessionRunning=") +
                                QLatin1String(current && current->isRunning() ? "true" : "false") +
                                QStringLiteral(" deviceConnected=") + QLatin1String(deviceConnected ? "true" : "false");
        platform::CrashReporter::shared().log(QStringLiteral("macOS recording finished with error: ") + message);
        captureDiagnostics_->recordStage(QStringLiteral("movie_recording_finish_failed"));
        if (error->domain == QLatin1String(movieFileErrorDomain) && error->code == movieFileMediaServicesResetCode) {
            logWarning(recordingCategory, QStringLiteral("Recording -11814 diagnostic: ") + message +
                                              QStringLiteral("; preserving recoverable fragments, no speculative session reset"));
        }
        logError(recordingCategory,
                 QStringLiteral("Recording finished with error: ") + message + QStringLiteral(" | ") +
                     logText(error->description));
        sendRecordLifecycle(QStringLiteral("record_failed"), recordingDurationMs(),
                            error->domain + QLatin1Char('_') + QString::number(error->code), recordingResolutionText());
        if (size < interruptedRecordingMinimumBytes) {
            setLastError(l10n_.localized(QStringLiteral("error.recording_failed"), {error->description}));
            if (size == 0) {
                removeRecordedFile(url);
                recordingBook_->stagingFiles.erase(key);
            }
            completeRecordingGeneration(generation, url);
            return;
        }
        const QString interruption = l10n_.localized(
            QStringLiteral("error.recording_interrupted"),
            {QLocale::system().formattedDataSize(size, 1, QLocale::DataSizeSIFormat), error->description});
        finalizeRecordingFile(generation, url, publication, interruption);
        return;
    }
    if (file.isFile && size > 0) {
        finalizeRecordingFile(generation, url, publication, std::nullopt);
        return;
    }
    setLastError(text(QStringLiteral("error.recording_empty")));
    sendRecordLifecycle(QStringLiteral("record_failed"), recordingDurationMs(), QStringLiteral("empty_file"),
                        std::nullopt);
    removeRecordedFile(url);
    recordingBook_->stagingFiles.erase(key);
    completeRecordingGeneration(generation, url);
}

// ---- Sample-buffer writer report ----

void PreviewSessionStore::handleFourKWriterFinished(std::uint64_t generation, const FourKRecordingFinish& finish) {
    platform::assertMainThread();
    if (activeRecordingGeneration_ != generation) {
        logWarning(recordingCategory,
                   QStringLiteral("[4K Recording] ignored stale writer completion generation=") +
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
        logInfo(recordingCategory,
                QStringLiteral("[4K Recording] writer finished ✓ ") + lastComponent(*finish.url) +
                    QStringLiteral(" video=") + QString::number(finish.videoAccepted) + QStringLiteral(" accepted/") +
                    QString::number(finish.videoBackpressureDrops) +
                    QStringLiteral(" backpressure-dropped audio=") + QString::number(finish.audioAccepted) +
                    QStringLiteral(" accepted/") + QString::number(finish.audioBackpressureDrops) +
                    QStringLiteral(" backpressure-dropped"));
        return;
    }
    const QString description =
        finish.error ? finish.error->description : text(QStringLiteral("error.recording_terminated"));
    sendRecordLifecycle(QStringLiteral("record_failed"), recordingDurationMs(),
                        finish.error ? finish.error->domain + QLatin1Char('_') + QString::number(finish.error->code)
                                     : QStringLiteral("asset_writer_unknown"),
                        std::nullopt);
    if (!finish.url) {
        setLastError(description);
        completeRecordingGeneration(generation, std::nullopt);
        return;
    }
    // The writer wrote fragments as it went: a failed file that still holds
    // a readable movie is published as an interrupted recording rather than
    // left in the staging folder. Whether it does is read off the main
    // thread; a stop meanwhile waits for this completion.
    publish(isFinalizingRecording_, true);
    inspectRecordedFile(*finish.url, interruptedRecordingMinimumBytes,
                        [this, generation, url = *finish.url, description](const RecordedFileState& file) {
                            if (activeRecordingGeneration_ != generation) {
                                rescueStaleRecordingFile(generation, url);
                                return;
                            }
                            finishFailedFourKWriter(generation, url, description, file);
                        });
}

void PreviewSessionStore::finishFailedFourKWriter(std::uint64_t generation, const QString& url,
                                                  const QString& description, const RecordedFileState& file) {
    platform::assertMainThread();
    if (file.size >= interruptedRecordingMinimumBytes && file.readableMovie) {
        const QString publication = publicationURLForGeneration(generation, url);
        publish(lastRecordingPath_, publication);
        logWarning(recordingCategory, QStringLiteral("[4K Recording] writer failed; publishing ") + lastComponent(url) +
                                          QStringLiteral(" as interrupted"));
        finalizeRecordingFile(
            generation, url, publication,
            l10n_.localized(QStringLiteral("error.recording_interrupted"),
                            {QLocale::system().formattedDataSize(file.size, 1, QLocale::DataSizeSIFormat),
                             description}));
        return;
    }
    setLastError(description);
    completeRecordingGeneration(generation, url);
}

// ---- Reading finished files ----

void PreviewSessionStore::setRecordedMovieProbe(RecordedMovieProbe probe) {
    platform::assertMainThread();
    recordingBook_->recordedMovieProbe = std::move(probe);
}

void PreviewSessionStore::inspectRecordedFile(const QString& raw, std::optional<std::int64_t> probeFromBytes,
                                              std::function<void(const RecordedFileState&)> then) {
    platform::assertMainThread();
    RecordedMovieProbe probe;
    if (probeFromBytes) {
        probe = recordingBook_->recordedMovieProbe ? recordingBook_->recordedMovieProbe
                                                   : RecordedMovieProbe(isReadableMovie);
    }
    QPointer<PreviewSessionStore> weakSelf(this);
    platform::Scheduler* mainScheduler = &mainScheduler_;
    // The engine drains the utility queue before it goes; the answer checks
    // the engine again on the main queue.
    utilityQueue_->async([weakSelf, mainScheduler, raw, probeFromBytes, probe = std::move(probe),
                          then = std::move(then)]() mutable {
        RecordedFileState file;
        file.isFile = QFileInfo(raw).isFile();
        file.size = file.isFile ? existingFileSize(raw) : 0;
        file.readableMovie = probe && file.size > 0 && file.size >= *probeFromBytes && probe(raw);
        mainScheduler->post([weakSelf, file, then = std::move(then)] {
            if (weakSelf) {
                then(file);
            }
        });
    });
}

void PreviewSessionStore::removeRecordedFile(const QString& raw) {
    utilityQueue_->async([raw] { QFile::remove(raw); });
}

// ---- Finalising and publication ----

void PreviewSessionStore::finalizeRecordingFile(std::uint64_t generation, const QString& raw,
                                                const QString& publication, std::optional<QString> interruptionText) {
    const LUTOutputRecipe recipe = frozenOutputRecipe(generation);
    const std::int64_t durationMs = recordingDurationMs();
    const std::optional<QString> resolution = recordingResolutionText();
    recordingBook_->stagingFiles.erase(standardizedPath(raw));
    QPointer<PreviewSessionStore> weakSelf(this);
    platform::Scheduler* mainScheduler = &mainScheduler_;
    outputFinalizer_->finalizeOutput(
        raw, publication, recipe,
        [weakSelf, mainScheduler, generation, raw, durationMs, resolution,
         interruptionText = std::move(interruptionText)](OutputFinalizer::Result result) {
            mainScheduler->post([weakSelf, generation, raw, durationMs, resolution, interruptionText,
                                 result = std::move(result)] {
                PreviewSessionStore* store = weakSelf.data();
                if (!store) {
                    return;
                }
                if (interruptionText) {
                    store->publishInterruptedRecording(result, generation, raw, *interruptionText);
                } else {
                    store->publishRecordingOutput(result, durationMs, resolution, generation, raw);
                }
            });
        });
}

void PreviewSessionStore::publishRecordingOutput(const OutputFinalizer::Result& result, std::int64_t durationMs,
                                                 const std::optional<QString>& resolution, std::uint64_t generation,
                                                 const QString& raw) {
    if (!result) {
        setLastError(result.error().description());
        notifications_.post(recordingPublicationFailedNotification, std::any(raw));
        sendRecordLifecycle(QStringLiteral("record_failed"), durationMs, QStringLiteral("output_publication"),
                            resolution);
    } else {
        sendRecordLifecycle(QStringLiteral("record_completed"), durationMs, std::nullopt, resolution);
        pushRecentRecordingURL(*result, true);
        if (generation == recordingLifecycleGeneration_) {
            publish(lastRecordingURL_, std::optional<QString>(*result));
            setLastError(QString());
        }
    }
    completeRecordingGeneration(generation, raw);
}

void PreviewSessionStore::publishInterruptedRecording(const OutputFinalizer::Result& result, std::uint64_t generation,
                                                      const QString& raw, const QString& interruptionText) {
    if (!result) {
        setLastError(result.error().description());
        notifications_.post(recordingPublicationFailedNotification, std::any(raw));
    } else {
        pushRecentRecordingURL(*result, false);
        if (generation == recordingLifecycleGeneration_) {
            publish(lastRecordingURL_, std::optional<QString>(*result));
            setLastError(interruptionText);
        }
    }
    completeRecordingGeneration(generation, raw);
}

void PreviewSessionStore::rescueStaleRecordingFile(std::uint64_t generation, const QString& raw) {
    const QString key = standardizedPath(raw);
    // Only files this engine staged for that generation: a report naming
    // any other file never moves it.
    if (const auto staged = recordingBook_->stagingFiles.find(key);
        staged == recordingBook_->stagingFiles.end() || staged->second.generation != generation) {
        return;
    }
    inspectRecordedFile(raw, std::int64_t{1}, [this, generation, raw, key](const RecordedFileState& file) {
        RecordingBookkeeping& book = *recordingBook_;
        // Asked again: another report may have taken the file meanwhile.
        const auto staged = book.stagingFiles.find(key);
        if (staged == book.stagingFiles.end() || staged->second.generation != generation) {
            return;
        }
        if (!file.isFile || file.size <= 0 || !file.readableMovie) {
            return;
        }
        const RecordingBookkeeping::StagingFile staging = staged->second;
        book.stagingFiles.erase(staged);
        logWarning(recordingCategory, QStringLiteral("[Recording] publishing late file of generation=") +
                                          QString::number(generation) + QStringLiteral(" file=") + lastComponent(raw));
        QPointer<PreviewSessionStore> weakSelf(this);
        platform::Scheduler* mainScheduler = &mainScheduler_;
        outputFinalizer_->finalizeOutput(
            raw, staging.publicationURL, staging.recipe,
            [weakSelf, mainScheduler, generation](OutputFinalizer::Result result) {
                mainScheduler->post([weakSelf, generation, result = std::move(result)] {
                    PreviewSessionStore* store = weakSelf.data();
                    if (!store) {
                        return;
                    }
                    if (!result) {
                        store->logError(recordingCategory,
                                        QStringLiteral("[Recording] late file of generation=") +
                                            QString::number(generation) + QStringLiteral(" not published: ") +
                                            result.error().description());
                        return;
                    }
                    // Listed only: the newer recording keeps its own results.
                    store->pushRecentRecordingURL(*result, true);
                });
            });
    });
}

}  // namespace framewell
