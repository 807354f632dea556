#pragma once

#include "platform/FileError.h"

#include <QString>

#include <expected>
#include <memory>
#include <optional>

namespace framewell::platform {

// An exclusive per-user lock on a file, held for as long as the object lives
// (and released by the kernel when the process ends, however it ends). The
// lock is taken atomically, so of two processes that try at once exactly one
// holds it.
class InstanceLock {
public:
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Opens (creating with mode 0600, never following a symlink) and locks
    // `path` without waiting. A null lock: another open of the file holds it
    // (another process, or another object of this one).
    static std::expected<std::unique_ptr<InstanceLock>, FileError> tryAcquire(const QString& path);
    // The same, but waits while another open of the file holds it; never
    // null. Meant for locks that holders keep for a moment only.
    static std::expected<std::unique_ptr<InstanceLock>, FileError> acquire(const QString& path);

    const QString& path() const { return path_; }

    // The holder writes its process id into the file once it holds the lock;
    // a later copy reads it to name the copy it yields to. None when unreadable.
    static std::optional<qint64> holderProcessID(const QString& path);

    // True when the process at the other end of the connected local socket
    // `descriptor` runs as the same user as this process.
    static bool socketPeerIsCurrentUser(qintptr descriptor);

private:
    InstanceLock(QString path, int descriptor);
    static std::expected<std::unique_ptr<InstanceLock>, FileError> lock(const QString& path, bool wait);
    QString path_;
    int descriptor_ = -1;
};

}  // namespace framewell::platform
