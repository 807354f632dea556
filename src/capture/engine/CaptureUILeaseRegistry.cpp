#include "capture/engine/CaptureUILeaseRegistry.h"

namespace framewell {

QUuid CaptureUILeaseRegistry::acquire() {
    const QUuid lease = QUuid::createUuid();
    std::lock_guard guard(lock_);
    leases_.insert(lease);
    return lease;
}

bool CaptureUILeaseRegistry::isActive(const QUuid& lease) const {
    std::lock_guard guard(lock_);
    return leases_.contains(lease);
}

int CaptureUILeaseRegistry::count() const {
    std::lock_guard guard(lock_);
    return static_cast<int>(leases_.size());
}

void CaptureUILeaseRegistry::release(const QUuid& lease) {
    HDMIRelockHandler released;
    {
        std::lock_guard guard(lock_);
        leases_.remove(lease);
        released = hdmiRelockHandlers_.take(lease);
    }
    // `released` is destroyed here, outside the lock: its captures may own
    // objects whose destructors call back into the registry.
}

void CaptureUILeaseRegistry::reset() {
    QHash<QUuid, HDMIRelockHandler> released;
    {
        std::lock_guard guard(lock_);
        leases_.clear();
        released.swap(hdmiRelockHandlers_);
    }
}

bool CaptureUILeaseRegistry::setHDMIRelockHandler(HDMIRelockHandler handler, const QUuid& lease) {
    HDMIRelockHandler replaced;
    std::lock_guard guard(lock_);
    if (!leases_.contains(lease)) {
        return false;
    }
    HDMIRelockHandler& slot = hdmiRelockHandlers_[lease];
    replaced = std::exchange(slot, std::move(handler));
    return true;
}

std::optional<CaptureUILeaseRegistry::HDMIRelockHandler> CaptureUILeaseRegistry::hdmiRelockHandler(
    const QUuid& lease) const {
    std::lock_guard guard(lock_);
    const auto it = hdmiRelockHandlers_.constFind(lease);
    if (it == hdmiRelockHandlers_.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

}  // namespace framewell
