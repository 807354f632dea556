#include "firmware/HubFirmwareModel.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

namespace framewell {

namespace {

std::atomic<bool> writeFlag{false};

struct ProbeSlot {
    std::mutex mutex;
    std::shared_ptr<const HubFirmwareModel::UpdateInProgressProbe> probe;
};

ProbeSlot& probeSlot() {
    static ProbeSlot* const slot = new ProbeSlot();  // lives until the process ends
    return *slot;
}

std::shared_ptr<const HubFirmwareModel::UpdateInProgressProbe> currentProbe() {
    ProbeSlot& slot = probeSlot();
    std::lock_guard lock(slot.mutex);
    return slot.probe;
}

}  // namespace

bool HubFirmwareModel::writeInProgress() noexcept { return writeFlag.load(); }

bool HubFirmwareModel::beginWrite() {
    bool expected = false;
    if (!writeFlag.compare_exchange_strong(expected, true)) {
        return false;
    }
    // The flag is raised before the updater is asked, so an updater that
    // reads the flag after this point refuses, and one that is already
    // updating is seen here: at most one of the two goes ahead.
    const auto probe = currentProbe();
    if (probe && *probe && (*probe)()) {
        writeFlag.store(false);
        return false;
    }
    return true;
}

void HubFirmwareModel::endWrite() noexcept { writeFlag.store(false); }

void HubFirmwareModel::setUpdateInProgressProbe(UpdateInProgressProbe probe) {
    auto shared = probe ? std::make_shared<const UpdateInProgressProbe>(std::move(probe)) : nullptr;
    ProbeSlot& slot = probeSlot();
    std::lock_guard lock(slot.mutex);
    slot.probe = std::move(shared);
}

}  // namespace framewell
