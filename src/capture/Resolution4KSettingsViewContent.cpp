#include "capture/Resolution4KSettingsViewContent.h"

namespace framewell {

QColor Resolution4KSettingsViewContent::green() { return QColor::fromRgbF(0.2039f, 0.7804f, 0.349f); }
QColor Resolution4KSettingsViewContent::amber() { return QColor::fromRgbF(1.0f, 0.6235f, 0.0392f); }
QColor Resolution4KSettingsViewContent::red() { return QColor::fromRgbF(1.0f, 0.2314f, 0.1882f); }
QColor Resolution4KSettingsViewContent::orange() { return QColor::fromRgbF(1.0f, 0.4196f, 0.0f); }

Resolution4KSettingsViewContent Resolution4KSettingsViewContent::make(const Inputs& inputs) {
    using Kind = Resolution4KCoordinator::UpgradeState::Kind;
    Resolution4KSettingsViewContent content;
    if (inputs.supportsSixtyFPS) {
        content.capabilityKey = QStringLiteral("res4k.capability_available_60");
    } else if (inputs.supportsThirtyFPS) {
        content.capabilityKey = QStringLiteral("res4k.capability_available_30");
    }
    const Kind kind = inputs.state.kind();
    content.showsUnsupportedWarning = inputs.enabled && kind == Kind::unsupported;
    content.showsSixtyFPSOffer =
        inputs.enabled && kind == Kind::upgraded && inputs.verifiedFPS <= 51 && inputs.canTrySixtyFPS;
    if (inputs.enabled && kind == Kind::upgraded && inputs.verifiedFPS > 0) {
        content.deliveryVerifiedKey = inputs.verifiedFPS >= 52 ? QStringLiteral("res4k.delivery_verified_60")
                                                               : QStringLiteral("res4k.delivery_verified_30");
    }
    content.showsStatusRow = inputs.enabled;
    content.statusKey = inputs.state.statusTextKey();
    switch (kind) {
    case Kind::upgraded:
        content.statusColour = green();
        break;
    case Kind::rolledBack:
        content.statusColour = amber();
        break;
    case Kind::failed:
        content.statusColour = red();
        break;
    case Kind::probing:
        content.statusColour = orange();
        break;
    case Kind::idle:
    case Kind::unsupported:
        break;
    }
    return content;
}

}  // namespace framewell
