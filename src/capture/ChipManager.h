#pragma once

#include "capture/FirmwareInfo.h"

#include <QObject>

#include <optional>

namespace framewell {

// The process-wide capture-chip state holder, read on the main thread.
// Stand-in until the capture-chip manager is built: it knows no chip, so
// `firmwareInfo` stays absent unless set (tests set it).
class ChipManager final : public QObject {
    Q_OBJECT
public:
    static ChipManager& shared();

    const std::optional<FirmwareInfo>& firmwareInfo() const { return firmwareInfo_; }
    void setFirmwareInfo(std::optional<FirmwareInfo> info);

signals:
    void changed();

private:
    std::optional<FirmwareInfo> firmwareInfo_;
};

}  // namespace framewell
