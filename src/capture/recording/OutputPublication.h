#pragma once

#include "capture/engine/LUTOutputFinalizationError.h"
#include "platform/FileError.h"

#include <QString>
#include <QStringList>

#include <expected>
#include <functional>

namespace framewell {

class FileLogger;

// Makes a finished movie visible at its destination so that it is either
// complete under its final name or not there at all, and never takes the
// place of another file: the movie is linked (or, across file systems,
// copied) to a hidden ".<name>.partial-<UUID>" file in the destination's
// folder, flushed, then renamed to the final name without replacing; when
// that name is taken it goes under the first free "<name> 2.<ext>",
// "<name> 3.<ext>", ... The private raw file is removed only once the
// published file and its folder are on disk. Finalising in place swaps the
// processed file in for the raw one, keeping the old content under a hidden
// ".<name>.raw-<UUID>" name until the swap is durable.
//
// Runs on a background thread; blocks on file work. Logs with category "LUT"
// and names files by their last path component only.
class OutputPublication {
public:
    using Result = std::expected<QString, LUTOutputFinalizationError>;
    using FileResult = std::expected<void, platform::FileError>;

    // The file operations publication is built on; tests replace single ones
    // to make a step fail.
    struct FileSystem {
        std::function<FileResult(const QString& folder)> makePath;
        std::function<FileResult(const QString& existing, const QString& link)> hardLink;
        std::function<FileResult(const QString& from, const QString& to)> copyExclusive;
        std::function<FileResult(const QString& from, const QString& to)> renameNoReplace;
        std::function<FileResult(const QString& from, const QString& to)> renameReplacing;
        std::function<FileResult(const QString& path)> removeFile;
        std::function<FileResult(const QString& path)> syncFile;
        std::function<FileResult(const QString& folder)> syncFolder;
        std::function<bool(const QString& path)> exists;  // anything at the path, also a dangling symlink

        static FileSystem real();
    };

    // What a sweep of the staging folder did: recovered movies and files
    // moved unchanged though they could not be read as a movie (their new
    // paths, in the recovered folder), removed debris (file names) and files
    // it could neither move nor remove (file names).
    struct SweepResult {
        QStringList recovered;
        QStringList unreadable;
        QStringList removed;
        QStringList failed;
    };

    // Names beyond the first that are tried when the destination's name is
    // taken (" 2" ... " 1000").
    static constexpr int maximumNumberedNames = 999;

    explicit OutputPublication(FileLogger& logger, FileSystem fileSystem = FileSystem::real());

    // Publishes `raw` unchanged at `destination` (a different file).
    // Success: the path published (the destination or a numbered name
    // beside it); the raw file is gone unless its removal failed ("W" line).
    // Failure: noVideoTrack (nothing touched) or replacementFailed (the raw
    // file kept, nothing left in the destination's folder).
    Result publishNeutralOutput(const QString& raw, const QString& destination) const;

    // Validates the re-exported `processed` file (a video track, and an audio
    // track when the raw file had audio) and publishes it: in place of `raw`
    // when the destination names the same file, else at the destination as
    // publishNeutralOutput does. Every failure removes the processed file and
    // keeps the raw file (moved back from its backup when needed).
    Result publishProcessedOutput(const QString& processed, const QString& raw, const QString& destination,
                                  bool hadAudio) const;

    // Cleans up after runs that ended without finishing their outputs. Every
    // run writes into its own run folder in `stagingDir` (platform::RunFolder);
    // only folders whose owner is gone are visited, and a live run's folder is
    // never touched, however old its files. In an ownerless folder, and for
    // the "raw-" files, hidden ".raw-" backups and debris that builds without
    // run folders left loose in `stagingDir`: a non-empty file moves, bytes
    // unchanged, into `recoveredDir` (created when needed; never over a file:
    // numbered names), counted as recovered when it reads as a movie and as
    // unreadable otherwise; empty files, symlinks and debris ("_processed-",
    // ".partial-", the exporter's hidden ".part", which are never the only
    // copy of anything) are removed; the emptied run folder is removed. Other
    // loose files are left alone. Blocks on file work and probing: call it off
    // the main thread, and only once this process owns the application's
    // folders.
    static SweepResult sweepLeftoverStagingFiles(const QString& stagingDir, const QString& recoveredDir,
                                                 FileLogger& logger);

    // The staging names: a fresh upper-case UUID each time.
    static QString processedStagingPath(const QString& raw);
    static QString partialStagingPath(const QString& destination);
    static QString rawBackupPath(const QString& raw);
    // `path` made absolute with "." and ".." components resolved (symlinks
    // are not followed): two paths name the same file when these are equal.
    static QString standardized(const QString& path);
    // True when the two paths name one file: equal standardized, or both
    // existing and resolving to the same path through symlinks.
    static bool sameFile(const QString& a, const QString& b);
    // `path` with " <number>" before its extension.
    static QString numberedName(const QString& path, int number);

    // Publishes a complete, flushed hidden `partial` file (see
    // partialStagingPath) under `destination`, or "<name> 2", "<name> 3"...
    // when that is taken, never replacing a file, and makes the name durable;
    // returns the path used. On failure the partial is removed.
    std::expected<QString, platform::FileError> publishPartial(const QString& partial,
                                                               const QString& destination) const;

private:
    // Puts `source` under the first free of destination, "<name> 2", ...
    // through a hidden partial file; returns the path used.
    std::expected<QString, platform::FileError> publishBeside(const QString& source,
                                                              const QString& destination) const;

    FileLogger& logger_;
    FileSystem fs_;
};

}  // namespace framewell
