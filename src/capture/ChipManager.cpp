#include "capture/ChipManager.h"

namespace framewell {

ChipManager& ChipManager::shared() {
    static ChipManager* const instance = new ChipManager;  // lives until the process ends
    return *instance;
}

void ChipManager::setFirmwareInfo(std::optional<FirmwareInfo> info) {
    firmwareInfo_ = std::move(info);
    emit changed();
}

}  // namespace framewell
