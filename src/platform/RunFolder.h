#pragma once

#include "platform/FileError.h"
#include "platform/InstanceLock.h"

#include <QString>
#include <QStringList>

#include <expected>
#include <memory>
#include <mutex>
#include <vector>

namespace framewell::platform {

// A folder that belongs to one running process inside a folder several
// processes share: "run-<UUID>" (0700) holding "owner.lock", which its owner
// keeps locked for as long as it lives. The kernel drops the lock when the
// process ends however it ends, so a run folder whose lock can be taken has
// no owner left, and what is in it may be recovered or cleared; one whose
// lock is held belongs to a live process and is left alone. The folder
// appears under its "run-" name only once its lock is held, so no one can
// take a folder for ownerless while it is being made.
//
// Thread safety: an object is used by one thread at a time.
class RunFolder {
public:
    static constexpr const char* namePrefix = "run-";
    static constexpr const char* lockFileName = "owner.lock";

    ~RunFolder();  // releases the lock; the folder stays
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    // Makes sure `parent` is a private folder of this user (see
    // files::ensurePrivateFolder: created 0700, no symlink, owned by the
    // user, closed to others) and makes a new run folder in it with its lock
    // held. Errors: those of ensurePrivateFolder for the parent, or of the
    // folder, lock file or rename; notFound when a sweep cleared the folder
    // while it was being made (try again: the next one gets a new name).
    static std::expected<std::unique_ptr<RunFolder>, FileError> create(const QString& parent);

    // The run folders in `parent` whose owner is gone, each returned holding
    // its lock (so no one else clears it meanwhile). Folders with a live
    // owner, symlinks and anything else are not returned; a missing parent
    // gives none.
    static std::vector<std::unique_ptr<RunFolder>> claimAbandoned(const QString& parent);

    // For folders of scratch files: removes every file in the run folders of
    // `parent` whose owner is gone, then those folders. Answers the file
    // names removed; folders with a live owner are left alone.
    static QStringList clearAbandoned(const QString& parent);

    const QString& path() const { return path_; }

    // Removes the lock file and the folder when nothing else is left in it;
    // true when the folder is gone. The lock stays held until destruction.
    bool removeIfEmpty();

private:
    RunFolder(QString path, std::unique_ptr<InstanceLock> lock);

    QString path_;
    std::unique_ptr<InstanceLock> lock_;
};

// This process's run folder in one parent folder, made on first use and kept
// (with its lock) for the object's lifetime. Any thread.
class LazyRunFolder {
public:
    // The run folder inside `parent`, made at the first call; later calls
    // answer the same folder. Errors: those of RunFolder::create (retried at
    // the next call).
    std::expected<QString, FileError> path(const QString& parent);

    // The folder when it has been made; empty otherwise.
    QString pathIfMade() const;

private:
    mutable std::mutex lock_;
    std::unique_ptr<RunFolder> folder_;  // guarded by lock_
};

}  // namespace framewell::platform
