// Replay saves: the current segment is taken out of the ring, the ring
// restarts at once, and the segment (or its last seconds, cut without
// re-encoding) goes through the output finaliser into the replay folder or,
// for a highlight dump, into a private temporary folder.

#include "capture/engine/EngineReplayBuffer.h"

#include "app/FileLogger.h"
#include "capture/engine/ReplayOutputTransaction.h"
#include "platform/FileOps.h"
#include "platform/MainThread.h"
#include "platform/codec/MovieExporter.h"
#include "platform/codec/MovieReader.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace framewell {

namespace {

const QString lutCategory = QStringLiteral("LUT");
const QString noDataKey = QStringLiteral("toast.replay.no.data");
const QString insufficientKey = QStringLiteral("toast.replay_save_failed_insufficient");
const QString saveFailedKey = QStringLiteral("toast.save_failed");

// A segment this short holds no usable clip.
constexpr double minimumReplaySeconds = 0.1;
// Below this much surplus the whole segment is published rather than cut.
constexpr double trimThresholdSeconds = 2.0;
constexpr std::int32_t exportTimescale = 600;

double usableSeconds(double seconds) {
    return std::isfinite(seconds) && seconds > 0 ? seconds : 0.0;
}

// A double as the log has always shown it: "10.0", "0.08".
QString decimalText(double value) {
    if (std::isfinite(value) && value == std::floor(value) && std::abs(value) < 1e15) {
        return QString::number(value, 'f', 1);
    }
    return QString::number(value, 'g', 15);
}

// A file error for the log: the file's name, never the user's full path.
QString fileErrorText(const platform::FileError& error) {
    QString text = QStringLiteral("file error %1").arg(static_cast<int>(error.code));
    if (!error.path.isEmpty()) {
        text += QStringLiteral(" on ") + QFileInfo(error.path).fileName();
    }
    if (error.systemError != 0) {
        text += QStringLiteral(" (errno ") + QString::number(error.systemError) + QLatin1Char(')');
    }
    return text;
}

QString exportErrorText(platform::MovieExportError error) {
    switch (error) {
    case platform::MovieExportError::invalidArgument:
        return QStringLiteral("invalid export settings");
    case platform::MovieExportError::cannotOpen:
        return QStringLiteral("the segment could not be opened");
    case platform::MovieExportError::invalidRange:
        return QStringLiteral("invalid time range");
    case platform::MovieExportError::noVideoTrack:
        return QStringLiteral("no video track");
    case platform::MovieExportError::decoderUnavailable:
        return QStringLiteral("no decoder for the segment");
    case platform::MovieExportError::encoderUnavailable:
        return QStringLiteral("no encoder");
    case platform::MovieExportError::decodeFailed:
        return QStringLiteral("the segment could not be decoded");
    case platform::MovieExportError::writeFailed:
        return QStringLiteral("the clip could not be written");
    case platform::MovieExportError::cancelled:
        return QStringLiteral("cancelled");
    }
    return QStringLiteral("unknown");
}

QString shortUUID() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toUpper();
}

}  // namespace

// One save: the request, then what the hand-over took from the ring.
struct EngineReplayBuffer::Save {
    URLCallback urlCallback;  // highlight dumps only
    std::function<void(bool)> completion;
    double seconds = 0;
    int targetSeconds = 0;    // the user's clip length, for the log
    QString replayFolder;     // a user save's folder, chosen on the main thread
    QString fileNameDate;     // "yyyyMMdd-HHmmss", local time of the request
    std::weak_ptr<int> alive;  // the engine's lifetime token

    // Taken at the hand-over.
    std::unique_ptr<ReplaySegmentWriter> writer;
    QString segmentFile;
    double handOverTime = 0;
    LUTOutputRecipe recipe;
    ReplayRing::Counters counters;
    double trackedDuration = 0;

    // Staging.
    ReplayOutputTransaction transaction;
    double excess = 0;
    double available = 0;

    bool isDump() const { return static_cast<bool>(urlCallback); }
    // The caller hears of a failure once: the URL callback without a file,
    // then the completion.
    void fail() {
        if (urlCallback) {
            urlCallback(std::nullopt, std::nullopt);
        }
        if (completion) {
            completion(false);
        }
    }
};

void EngineReplayBuffer::requestSave(URLCallback urlCallback, std::function<void(bool saved)> completion,
                                     double seconds) {
    auto save = std::make_shared<Save>();
    save->urlCallback = std::move(urlCallback);
    save->completion = std::move(completion);
    save->seconds = seconds;
    save->alive = host_.engineAlive;
    // The folder and the clip length setting belong to the main thread; the
    // save continues on its own queue from there.
    host_.mainScheduler->post([this, alive = std::weak_ptr<int>(alive_), save] {
        if (alive.expired()) {
            save->fail();
            return;
        }
        publish(saveFailureKey_, std::optional<QString>());
        save->targetSeconds = host_.settings().replaySeconds;
        save->fileNameDate = replayFileNameDate(host_.mainScheduler->clock().currentDateTimeUtc());
        if (!save->isDump()) {
            save->replayFolder = host_.replayDirectory();
        }
        saveQueue_->async([this, save] { saveSegment(save); });
    });
}

void EngineReplayBuffer::setSaveFailureKey(std::optional<QString> key) {
    host_.mainScheduler->post([this, alive = std::weak_ptr<int>(alive_), key = std::move(key)] {
        if (!alive.expired()) {
            publish(saveFailureKey_, key);
        }
    });
}

void EngineReplayBuffer::failSave(const std::shared_ptr<Save>& save, const std::optional<QString>& toastKey) {
    // Dumps run unseen: they never show a message.
    if (toastKey && !save->isDump()) {
        setSaveFailureKey(*toastKey);
    }
    save->fail();
}

void EngineReplayBuffer::saveSegment(std::shared_ptr<Save> save) {
    std::expected<ReplayRing::HandOver, ReplayRing::TakeRefusal> taken =
        std::unexpected(ReplayRing::TakeRefusal::noWriter);
    double handOverTime = 0;
    {
        std::lock_guard lock(lock_);
        taken = ring_->takeSegmentLocked();
        handOverTime = host_.now();
    }
    if (!taken) {
        if (taken.error() == ReplayRing::TakeRefusal::noVideoFrame) {
            logInfo(QStringLiteral("Replay save rejected: no video frame in buffer yet"));
        }
        // Without a written frame the ring keeps running as it is.
        failSave(save, noDataKey);
        return;
    }
    save->writer = std::move(taken->writer);
    save->segmentFile = taken->file;
    save->handOverTime = handOverTime;
    save->recipe = std::move(taken->recipe);
    save->counters = taken->counters;
    save->trackedDuration = taken->trackedDuration;

    // The ring starts its next segment while this one is finished here.
    host_.post([this] {
        publish(saveFailureKey_, std::optional<QString>());
        publish(isReady_, false);
        start();
    });
    logInfo(QStringLiteral("Replay save requested: target=") + QString::number(save->targetSeconds) + QLatin1Char('s'));
    const ReplaySegmentOutcome outcome = save->writer->finish();
    finalizeWriter(std::move(save), outcome);
}

void EngineReplayBuffer::finalizeWriter(std::shared_ptr<Save> save, const ReplaySegmentOutcome& outcome) {
    const ReplayRing::Counters& counters = save->counters;
    logInfo(QStringLiteral("Replay writer finalized status=%1 video=%2 accepted/%3 dropped audio=%4 accepted/%5 "
                           "dropped trackedDuration=%6s error=%7 details=%8")
                .arg(outcome.status)
                .arg(counters.videoAccepted)
                .arg(counters.videoDropped)
                .arg(counters.audioAccepted)
                .arg(counters.audioDropped)
                .arg(QString::number(save->trackedDuration, 'f', 2))
                .arg(outcome.errorDescription.isEmpty() ? QStringLiteral("none") : outcome.errorDescription)
                .arg(outcome.details.value_or(QStringLiteral("nil"))));
    save->writer.reset();
    if (!outcome.completed()) {
        QFile::remove(save->segmentFile);
        // The hand-over's cleared message stays cleared for a dump; the user
        // still hears that the save did not happen.
        failSave(save, saveFailedKey);
        return;
    }
    stageOutput(std::move(save));
}

void EngineReplayBuffer::stageOutput(std::shared_ptr<Save> save) {
    QString folder;
    QString name;
    if (save->isDump()) {
        // Private to the user like the ring's own folder: a fixed name in the
        // shared temporary folder could be taken over by another account.
        auto temp = host_.privateTempFolder();
        if (temp) {
            folder = *temp + QStringLiteral("/RavikHighlightDump");
            (void)platform::files::ensurePrivateFolder(folder);
        }
        name = QStringLiteral("HLDump-") + shortUUID() + QStringLiteral(".mov");
    } else {
        folder = save->replayFolder;
        (void)platform::files::makePath(folder, 0700);
        name = QStringLiteral("RV-Replay-") + save->fileNameDate + QLatin1Char('-') + shortUUID() +
               QStringLiteral(".mov");
    }
    const std::expected<QString, platform::FileError> runFolder = host_.stagingRunDirectory();
    std::expected<ReplayOutputTransaction, platform::FileError> transaction =
        folder.isEmpty() ? std::unexpected(platform::FileError{platform::FileError::Code::notFound, {}, 0})
        : !runFolder     ? std::unexpected(runFolder.error())
                         : ReplayOutputTransaction::prepare(*runFolder, folder + QLatin1Char('/') + name);
    if (!transaction) {
        logError(lutCategory, QStringLiteral("Replay staging allocation failed | ") + fileErrorText(transaction.error()));
        failSave(save, saveFailedKey);
        return;
    }
    save->transaction = *transaction;

    // Length decision: the file's own duration, or what the ring tracked
    // when the file cannot be read.
    double assetDuration = 0;
    if (auto reader = platform::MovieReader::open(save->segmentFile)) {
        assetDuration = (*reader)->description().duration.seconds();
    }
    save->available = std::max(usableSeconds(assetDuration), usableSeconds(save->trackedDuration));
    if (save->available <= minimumReplaySeconds) {
        QFile::remove(save->segmentFile);
        logInfo(QStringLiteral("Replay save rejected: insufficient buffer assetDuration=") +
                                    decimalText(assetDuration) + QStringLiteral("s trackedDuration=") +
                                    decimalText(save->trackedDuration) + QLatin1Char('s'));
        failSave(save, insufficientKey);
        return;
    }
    save->excess = std::max(0.0, save->available - save->seconds);

    if (save->excess < trimThresholdSeconds) {
        // The whole segment: moved, never copied, when the folders share a
        // file system.
        const QString staging = save->transaction.stagingURL;
        auto moved = platform::files::renameNoReplace(save->segmentFile, staging);
        if (!moved && QFile::copy(save->segmentFile, staging)) {
            QFile::remove(save->segmentFile);
            moved = {};
        }
        if (!moved) {
            logError(lutCategory, QStringLiteral("Replay staging move failed | ") + fileErrorText(moved.error()));
            failSave(save, saveFailedKey);
            return;
        }
        host_.finalizeOutput(staging, save->transaction.publicationURL, save->recipe,
                                         [this, save](const OutputFinalizer::Result& result) {
                                             finishPublication(save, result, false);
                                         });
        return;
    }

    // The last `seconds`, cut at key frames without re-encoding.
    platform::MovieExporter exporter;
    const auto exported =
        exporter.copyRange(save->segmentFile, save->transaction.stagingURL,
                           platform::MediaTime::fromSeconds(save->excess, exportTimescale),
                           platform::MediaTime::fromSeconds(save->available, exportTimescale));
    if (!exported) {
        save->transaction.discardStaging();
        logError(QStringLiteral("Replay export failed: ") + exportErrorText(exported.error()));
        failSave(save, saveFailedKey);
        return;
    }
    const LUTOutputRecipe trimmed = save->recipe.trimmed(save->excess, save->available - save->excess);
    host_.finalizeOutput(save->transaction.stagingURL, save->transaction.publicationURL, trimmed,
                                     [this, save](const OutputFinalizer::Result& result) {
                                         finishPublication(save, result, true);
                                     });
}

void EngineReplayBuffer::finishPublication(std::shared_ptr<Save> save,
                                                  const OutputFinalizer::Result& result, bool trimmed) {
    // May run on the finaliser's thread after the engine is gone: only the
    // lifetime token and the main scheduler (which outlives the engine) are
    // touched before the engine is known to exist.
    if (save->alive.expired()) {
        save->fail();
        return;
    }
    if (!result) {
        logError(lutCategory, QStringLiteral("Replay output processing failed | ") + result.error().description());
        failSave(save, saveFailedKey);
        return;
    }
    const QString url = *result;
    if (save->isDump()) {
        if (trimmed) {
            QFile::remove(save->segmentFile);
        }
        save->urlCallback(url, save->handOverTime);
        if (save->completion) {
            save->completion(true);
        }
        return;
    }
    host_.mainScheduler->post([this, alive = std::weak_ptr<int>(alive_), save, url, trimmed] {
        if (!alive.expired()) {
            announceSaved(save, url, trimmed);
        } else {
            save->fail();
        }
    });
}

void EngineReplayBuffer::clearJustSaved() {
    platform::assertMainThread();
    publish(justSaved_, false);
}

void EngineReplayBuffer::announceSaved(std::shared_ptr<Save> save, const QString& url,
                                              bool deleteSegment) {
    platform::assertMainThread();
    host_.announcePublished(url);
    publish(justSaved_, true);
    if (deleteSegment) {
        QFile::remove(save->segmentFile);
    }
    if (save->completion) {
        save->completion(true);
    }
}

}  // namespace framewell
