#pragma once

#include <QHash>
#include <QSet>
#include <QUuid>

#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace framewell {

// The capture windows that are alive, one lease each. A window takes a lease
// when it opens and confirms it before a deferred action (a recording start,
// a rebuild after wake, an audio re-attach) takes effect; a lease that is no
// longer active cancels the action. A window may also bind the handler that
// reloads its capture when the HDMI signal relocks. Thread-safe; handlers are
// handed out as copies and never called under the lock.
class CaptureUILeaseRegistry {
public:
    using HDMIRelockHandler = std::function<void()>;

    CaptureUILeaseRegistry() = default;
    CaptureUILeaseRegistry(const CaptureUILeaseRegistry&) = delete;
    CaptureUILeaseRegistry& operator=(const CaptureUILeaseRegistry&) = delete;

    // A new lease for a window that opens.
    QUuid acquire();
    bool isActive(const QUuid& lease) const;
    // How many windows hold a lease now.
    int count() const;
    // A window that closes gives back its own lease and its handler; the
    // leases of other windows stay.
    void release(const QUuid& lease);
    // Forgets every lease and handler (application shutdown).
    void reset();

    // Stores `handler` under `lease` when the lease is active; false (and
    // nothing stored) otherwise.
    bool setHDMIRelockHandler(HDMIRelockHandler handler, const QUuid& lease);
    std::optional<HDMIRelockHandler> hdmiRelockHandler(const QUuid& lease) const;

private:
    mutable std::mutex lock_;
    QSet<QUuid> leases_;
    QHash<QUuid, HDMIRelockHandler> hdmiRelockHandlers_;
};

}  // namespace framewell
