#include "capture/recording/OutputPublication.h"

#include "app/FileLogger.h"
#include "platform/FileOps.h"
#include "platform/RunFolder.h"
#include "platform/codec/MovieReader.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <utility>

namespace framewell {

namespace {

using FileResult = OutputPublication::FileResult;

const QString lutCategory = QStringLiteral("LUT");
const QString sweepCategory = QStringLiteral("Recording");

QString fileName(const QString& path) { return QFileInfo(path).fileName(); }

QString folderOf(const QString& path) { return QFileInfo(path).absolutePath(); }

QString freshUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// The error's account naming only the file, never a user's full path.
QString describe(const platform::FileError& error) {
    platform::FileError redacted = error;
    redacted.path = fileName(error.path);
    return redacted.describe();
}

bool isReadableMovie(const QString& path, bool needsAudio = false) {
    const auto reader = platform::MovieReader::open(path);
    return reader && (*reader)->description().hasVideo && (!needsAudio || (*reader)->description().hasAudio);
}

}  // namespace

OutputPublication::FileSystem OutputPublication::FileSystem::real() {
    FileSystem fs;
    fs.makePath = [](const QString& folder) { return platform::files::makePath(folder, 0700); };
    fs.hardLink = [](const QString& existing, const QString& link) { return platform::files::hardLink(existing, link); };
    fs.copyExclusive = [](const QString& from, const QString& to) {
        return platform::files::copyExclusive(from, to, 0644);
    };
    fs.renameNoReplace = [](const QString& from, const QString& to) {
        return platform::files::renameNoReplace(from, to);
    };
    fs.renameReplacing = [](const QString& from, const QString& to) {
        return platform::files::renameReplacing(from, to);
    };
    fs.removeFile = [](const QString& path) { return platform::files::removeFile(path); };
    fs.syncFile = [](const QString& path) { return platform::files::syncFile(path); };
    fs.syncFolder = [](const QString& folder) { return platform::files::syncFolder(folder); };
    fs.exists = [](const QString& path) { return QFileInfo(path).exists() || QFileInfo(path).isSymLink(); };
    return fs;
}

OutputPublication::OutputPublication(FileLogger& logger, FileSystem fileSystem)
    : logger_(logger), fs_(std::move(fileSystem)) {}

QString OutputPublication::processedStagingPath(const QString& raw) {
    const QFileInfo info(raw);
    const QString suffix = info.suffix();
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral("_processed-") +
           freshUuid() + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

QString OutputPublication::partialStagingPath(const QString& destination) {
    const QFileInfo info(destination);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".partial-") + freshUuid();
}

QString OutputPublication::rawBackupPath(const QString& raw) {
    const QFileInfo info(raw);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".raw-") + freshUuid();
}

QString OutputPublication::standardized(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool OutputPublication::sameFile(const QString& a, const QString& b) {
    if (standardized(a) == standardized(b)) {
        return true;
    }
    const QString resolvedA = QFileInfo(a).canonicalFilePath();
    return !resolvedA.isEmpty() && resolvedA == QFileInfo(b).canonicalFilePath();
}

QString OutputPublication::numberedName(const QString& path, int number) {
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    // A hidden name without an extension (".name") keeps its dot in front.
    const QString base = suffix.isEmpty() ? info.fileName() : info.completeBaseName();
    return info.absolutePath() + QLatin1Char('/') + base + QLatin1Char(' ') + QString::number(number) +
           (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

std::expected<QString, platform::FileError> OutputPublication::publishBeside(const QString& source,
                                                                             const QString& destination) const {
    const QString folder = folderOf(destination);
    if (auto made = fs_.makePath(folder); !made) {
        return std::unexpected(made.error());
    }
    const QString partial = partialStagingPath(destination);
    // A second name for the same data costs nothing on one file system; a
    // copy is made only across file systems.
    if (auto linked = fs_.hardLink(source, partial); !linked) {
        if (auto copied = fs_.copyExclusive(source, partial); !copied) {
            (void)fs_.removeFile(partial);
            return std::unexpected(copied.error());
        }
    }
    const auto abandon = [&](const platform::FileError& error) -> std::expected<QString, platform::FileError> {
        (void)fs_.removeFile(partial);
        return std::unexpected(error);
    };
    if (auto synced = fs_.syncFile(partial); !synced) {
        return abandon(synced.error());
    }
    return publishPartial(partial, destination);
}

std::expected<QString, platform::FileError> OutputPublication::publishPartial(const QString& partial,
                                                                              const QString& destination) const {
    const auto abandon = [&](const platform::FileError& error) -> std::expected<QString, platform::FileError> {
        (void)fs_.removeFile(partial);
        return std::unexpected(error);
    };
    QString published;
    for (int number = 1; number <= maximumNumberedNames + 1 && published.isEmpty(); ++number) {
        const QString target = number == 1 ? destination : numberedName(destination, number);
        auto moved = fs_.renameNoReplace(partial, target);
        if (moved) {
            published = target;
        } else if (moved.error().code != platform::FileError::Code::alreadyExists) {
            return abandon(moved.error());
        }
    }
    if (published.isEmpty()) {
        return abandon(platform::FileError{platform::FileError::Code::alreadyExists, destination, 0});
    }
    // Only a durable name counts as published; otherwise take it back so the
    // caller keeps its file and nothing half-known stays behind.
    if (auto synced = fs_.syncFolder(folderOf(published)); !synced) {
        (void)fs_.removeFile(published);
        return std::unexpected(synced.error());
    }
    return published;
}

OutputPublication::Result OutputPublication::publishNeutralOutput(const QString& raw,
                                                                  const QString& destination) const {
    if (!isReadableMovie(raw)) {
        logger_.log(QStringLiteral("E"), lutCategory, QStringLiteral("Output finalizer: neutral raw has no video track"));
        return std::unexpected(LUTOutputFinalizationError::noVideoTrack());
    }
    const auto published = publishBeside(raw, destination);
    if (!published) {
        const QString description = describe(published.error());
        logger_.log(QStringLiteral("E"), lutCategory,
                    QStringLiteral("Output finalizer: neutral atomic publication failed | ") + description);
        return std::unexpected(LUTOutputFinalizationError::replacementFailed(description));
    }
    if (auto removed = fs_.removeFile(raw); !removed) {
        logger_.log(QStringLiteral("W"), lutCategory,
                    QStringLiteral("Output finalizer: published neutral output but could not remove private raw "
                                   "staging file: ") +
                        describe(removed.error()));
    }
    logger_.log(QStringLiteral("I"), lutCategory,
                QStringLiteral("Output finalizer: neutral raw validated and published \u2713"));
    return *published;
}

OutputPublication::Result OutputPublication::publishProcessedOutput(const QString& processed, const QString& raw,
                                                                    const QString& destination,
                                                                    bool hadAudio) const {
    if (!isReadableMovie(processed, hadAudio)) {
        (void)fs_.removeFile(processed);
        return std::unexpected(LUTOutputFinalizationError::validationFailed());
    }
    const auto fail = [&](const platform::FileError& error) -> Result {
        const QString description = describe(error);
        logger_.log(QStringLiteral("E"), lutCategory,
                    QStringLiteral("Output finalizer: atomic publication failed | ") + description);
        (void)fs_.removeFile(processed);
        return std::unexpected(LUTOutputFinalizationError::replacementFailed(description));
    };
    const QString published = QStringLiteral("Output finalizer: export validated and published \u2713");

    if (!sameFile(raw, destination)) {
        const auto placed = publishBeside(processed, destination);
        if (!placed) {
            return fail(placed.error());
        }
        if (auto removed = fs_.removeFile(raw); !removed) {
            logger_.log(QStringLiteral("W"), lutCategory,
                        QStringLiteral("Output finalizer: published output but could not remove private raw staging "
                                       "file: ") +
                            describe(removed.error()));
        }
        (void)fs_.removeFile(processed);
        logger_.log(QStringLiteral("I"), lutCategory, published);
        return *placed;
    }

    // In place: the raw path always holds a whole file. The old content gets a
    // second name first (a hard link), then the processed file is renamed
    // over the raw one in one step. Where links are impossible the raw file
    // is moved aside instead, and the processed one moved into the free name.
    const QString backup = rawBackupPath(raw);
    if (auto synced = fs_.syncFile(processed); !synced) {
        return fail(synced.error());
    }
    bool movedAside = false;
    if (auto linked = fs_.hardLink(raw, backup); !linked) {
        if (auto moved = fs_.renameNoReplace(raw, backup); !moved) {
            return fail(moved.error());
        }
        movedAside = true;
    }
    bool replaced = false;
    FileResult step = movedAside ? fs_.renameNoReplace(processed, raw) : fs_.renameReplacing(processed, raw);
    if (step) {
        replaced = true;
        step = fs_.syncFolder(folderOf(raw));
    }
    if (!step) {
        const Result failure = fail(step.error());
        // Bring the old content back under the raw name.
        if (fs_.exists(backup)) {
            FileResult recovered;
            if (!fs_.exists(raw)) {
                recovered = fs_.renameNoReplace(backup, raw);
            } else if (replaced) {
                recovered = fs_.renameReplacing(backup, raw);
            } else {
                (void)fs_.removeFile(backup);  // the raw file still holds it: the backup is a second name
            }
            if (!recovered) {
                logger_.log(QStringLiteral("E"), lutCategory,
                            QStringLiteral("Output finalizer: raw backup recovery failed | ") +
                                describe(recovered.error()));
            }
        }
        return failure;
    }
    (void)fs_.removeFile(backup);
    logger_.log(QStringLiteral("I"), lutCategory, published);
    return destination;
}

OutputPublication::SweepResult OutputPublication::sweepLeftoverStagingFiles(const QString& stagingDir,
                                                                            const QString& recoveredDir,
                                                                            FileLogger& logger) {
    SweepResult result;
    if (stagingDir.isEmpty() || !QFileInfo(stagingDir).isDir()) {
        return result;
    }
    const FileSystem fs = FileSystem::real();

    const auto remove = [&](const QFileInfo& entry) {
        const QString name = entry.fileName();
        if (auto removed = fs.removeFile(entry.filePath()); removed) {
            result.removed.append(name);
            logger.log(QStringLiteral("I"), sweepCategory, QStringLiteral("Output staging sweep: removed ") + name);
        } else {
            result.failed.append(name);
            logger.log(QStringLiteral("W"), sweepCategory,
                       QStringLiteral("Output staging sweep: could not remove ") + name + QStringLiteral(" | ") +
                           describe(removed.error()));
        }
    };

    // Moves a leftover, bytes unchanged, into the recovered folder under the
    // first free name; across file systems by copy and removal.
    const auto recover = [&](const QFileInfo& entry, const QString& recoveredName, bool readable) -> bool {
        if (auto made = fs.makePath(recoveredDir); !made) {
            logger.log(QStringLiteral("W"), sweepCategory,
                       QStringLiteral("Output staging sweep: recovered folder unavailable | ") + describe(made.error()));
            return false;
        }
        const QString first = recoveredDir + QLatin1Char('/') + recoveredName;
        for (int number = 1; number <= maximumNumberedNames + 1; ++number) {
            const QString target = number == 1 ? first : numberedName(first, number);
            auto moved = fs.renameNoReplace(entry.filePath(), target);
            if (!moved && moved.error().code != platform::FileError::Code::alreadyExists) {
                moved = fs.copyExclusive(entry.filePath(), target);
                if (moved) {
                    (void)fs.removeFile(entry.filePath());
                }
            }
            if (moved) {
                (void)fs.syncFolder(recoveredDir);
                (readable ? result.recovered : result.unreadable).append(target);
                logger.log(QStringLiteral("I"), sweepCategory,
                           QStringLiteral("Output staging sweep: ") +
                               (readable ? QStringLiteral("recovered ") : QStringLiteral("moved unreadable ")) +
                               entry.fileName() + QStringLiteral(" as ") + QFileInfo(recoveredDir).fileName() +
                               QLatin1Char('/') + fileName(target) +
                               (readable ? QString() : QStringLiteral(" unchanged")));
                return true;
            }
            if (moved.error().code != platform::FileError::Code::alreadyExists) {
                logger.log(QStringLiteral("W"), sweepCategory,
                           QStringLiteral("Output staging sweep: could not recover ") + entry.fileName() +
                               QStringLiteral(" | ") + describe(moved.error()));
                return false;
            }
        }
        return false;
    };

    // `known`: only the names outputs write are touched (the shared staging
    // folder itself); inside an ownerless run folder every file was ours.
    const auto sweepFolder = [&](const QString& folder, bool onlyKnownNames) {
        const QFileInfoList entries = QDir(folder).entryInfoList(
            QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& entry : entries) {
            const QString name = entry.fileName();
            if (!onlyKnownNames && name == QLatin1String(platform::RunFolder::lockFileName)) {
                continue;
            }
            // Half-made derivatives (a re-export, a publication's hidden
            // copy, the exporter's part file) are recovered like the rest:
            // nothing with content is deleted on a guess about what else
            // survived.
            const bool derivative = name.contains(QLatin1String("_processed-")) ||
                                    name.contains(QLatin1String(".partial-")) ||
                                    (name.startsWith(QLatin1Char('.')) && name.endsWith(QLatin1String(".part")));
            const qsizetype backupMark = name.lastIndexOf(QLatin1String(".raw-"));
            const bool backup = name.startsWith(QLatin1Char('.')) && backupMark > 1;
            const bool raw = name.startsWith(QLatin1String("raw-"));
            if (onlyKnownNames && !derivative && !backup && !raw) {
                continue;
            }
            if (entry.isSymLink()) {
                remove(entry);  // the link only, never what it points at
                continue;
            }
            if (!entry.isFile()) {
                continue;  // a pipe or device: not ours to judge
            }
            if (entry.size() == 0) {
                remove(entry);
                continue;
            }
            // A backup ".<name>.raw-<UUID>" is recovered under its original
            // name, other hidden names without their dot (the user should see
            // them). What cannot be read as a movie moves too, unchanged: a
            // killed writer's file may still be repaired by hand.
            const QString recoveredName = backup                             ? name.mid(1, backupMark - 1)
                                          : name.startsWith(QLatin1Char('.')) ? name.mid(1)
                                                                              : name;
            if (!recover(entry, recoveredName, isReadableMovie(entry.filePath()))) {
                result.failed.append(name);
            }
        }
    };

    // Files loose in the staging folder come from builds without run folders.
    sweepFolder(stagingDir, true);
    for (const std::unique_ptr<platform::RunFolder>& run : platform::RunFolder::claimAbandoned(stagingDir)) {
        sweepFolder(run->path(), false);
        if (!run->removeIfEmpty()) {
            logger.log(QStringLiteral("W"), sweepCategory,
                       QStringLiteral("Output staging sweep: could not remove run folder ") + fileName(run->path()));
        }
    }
    if (!result.recovered.isEmpty() || !result.unreadable.isEmpty() || !result.removed.isEmpty() ||
        !result.failed.isEmpty()) {
        logger.log(QStringLiteral("I"), sweepCategory,
                   QStringLiteral("Output staging sweep: recovered %1, unreadable moved %2, removed %3, failed %4")
                       .arg(result.recovered.size())
                       .arg(result.unreadable.size())
                       .arg(result.removed.size())
                       .arg(result.failed.size()));
    }
    return result;
}

}  // namespace framewell
