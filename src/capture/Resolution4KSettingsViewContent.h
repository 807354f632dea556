#pragma once

#include "capture/Resolution4KCoordinator.h"

#include <QColor>
#include <QString>

#include <optional>

namespace framewell {

// What the 4K settings panel shows for a coordinator state and a device's
// advertised 4K support. Plain value, decided without widgets.
struct Resolution4KSettingsViewContent {
    struct Inputs {
        bool enabled = false;
        Resolution4KCoordinator::UpgradeState state = Resolution4KCoordinator::UpgradeState::idle();
        int verifiedFPS = 0;
        bool canTrySixtyFPS = false;
        // What the selected device advertises (both false without a device).
        bool supportsThirtyFPS = false;
        bool supportsSixtyFPS = false;
    };

    // Absent: no capability line.
    std::optional<QString> capabilityKey;
    bool showsUnsupportedWarning = false;
    bool showsSixtyFPSOffer = false;
    // Absent: no delivery-verified line.
    std::optional<QString> deliveryVerifiedKey;
    bool showsStatusRow = false;
    QString statusKey;
    // The status dot's colour; absent: the palette's secondary text colour.
    std::optional<QColor> statusColour;

    static Resolution4KSettingsViewContent make(const Inputs& inputs);

    static QColor green();
    static QColor amber();
    static QColor red();
    static QColor orange();

    friend bool operator==(const Resolution4KSettingsViewContent&, const Resolution4KSettingsViewContent&) = default;
};

}  // namespace framewell
