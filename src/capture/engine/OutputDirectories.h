#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>

namespace framewell {

class FileLogger;

// Where recordings, replays and screenshots go. Outputs are written below a
// storage root: the folder the user chose, else the default root in the
// user's videos folder. Folders can vanish or turn read-only (an unplugged
// disk, changed permissions), so an output probes its candidate folders and
// takes the first that really accepts a file, ending in a folder inside the
// application's data folder.
//
// Holds only the two roots; every call may run on any thread. The probe
// touches the disk and belongs to the start of an output, not to each frame.
class OutputDirectories {
public:
    static constexpr const char* recordingsFolderName = "MOV";
    static constexpr const char* replaysFolderName = "Replay";
    static constexpr const char* screenshotsFolderName = "PNG";
    static constexpr const char* organizeByDateKey = "media.organizeByDate.v1";
    static constexpr const char* writeProbePrefix = ".ravik-write-probe-";
    static constexpr const char* dateProbePrefix = ".ravik-date-probe-";

    struct Roots {
        QString defaultStorageRoot;   // used when the user chose no root
        QString fallbackStorageRoot;  // the last resort inside the application's data folder
        friend bool operator==(const Roots&, const Roots&) = default;
    };

    // `videosFolder` is the user's videos folder (absent or empty when there
    // is none); `applicationSupportFolder` the folder holding every
    // application's data folder.
    static Roots rootsFor(const std::optional<QString>& videosFolder, const QString& applicationSupportFolder,
                          const QString& folderName);
    // The roots of this process, computed on first use.
    static const Roots& systemRoots();
    // "RavikFramewell", or "RavikFramewell-V21Lab" for the lab build.
    static QString applicationSupportFolderName();

    explicit OutputDirectories(Roots roots, FileLogger& logger);
    // The process's roots and the shared log.
    OutputDirectories();

    const Roots& roots() const { return roots_; }
    // The chosen root when there is one, else the default root.
    QString storageRoot(const std::optional<QString>& chosenRoot) const;

    // The first candidate that can be created and written, cleaned to an
    // absolute path; each distinct folder is probed once. A failing candidate
    // is logged and skipped. Absent when none passes.
    std::optional<QString> writableOutputDirectory(const QStringList& candidates) const;

    // The screenshot folder: the custom folder, the root's "PNG" folder or the
    // fallback root's, whichever passes the probe first (the fallback's
    // unprobed when none does), in its day folder when `organizeByDate`.
    QString snapshotDirectory(const QString& customSnapshotDir, const std::optional<QString>& chosenRoot,
                              bool organizeByDate, const QDateTime& now) const;

    // The folders that may hold recorded video, in search order. Nothing is
    // probed or created.
    QStringList recordedVideoFolders(const QString& customRecordingDir,
                                     const std::optional<QString>& chosenRoot) const;

    // The folder for a new media file: `base` itself, or its "yyyy-MM-dd" day
    // folder for `now` in `timeZone` when organising by date and that folder
    // can be created and written (never through a symlink). Every failure
    // gives `base`; nothing is logged.
    static QString datedMediaDirectory(const QString& base, bool organizeByDate, const QDateTime& now,
                                       const QTimeZone& timeZone = QTimeZone::systemTimeZone());

    // The day folder name of `date` in `timeZone`: "yyyy-MM-dd", Gregorian,
    // ASCII digits whatever the locale. Empty for an invalid date.
    static QString dateFolderName(const QDateTime& date, const QTimeZone& timeZone);
    // Whether `name` is a day folder name of a real calendar day (year above 0).
    static bool isDateFolderName(const QString& name);

    struct MediaFile {
        QString path;
        QDateTime modified;  // last content modification
        friend bool operator==(const MediaFile&, const MediaFile&) = default;
    };
    // The regular files (never symlinks, never hidden) of `base` and of its
    // day folders one level down: the base's own files first, then each day
    // folder's, each folder in name order. An unreadable folder adds nothing.
    static QList<MediaFile> listMediaFiles(const QString& base);

private:
    Roots roots_;
    FileLogger& logger_;
};

}  // namespace framewell
