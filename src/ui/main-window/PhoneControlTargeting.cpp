#include "ui/main-window/PhoneControlTargeting.h"

#include "app/L10nManager.h"
#include "ui/main-window/MainWindowFacts.h"

namespace framewell {

namespace {

using Platform = StudioMacLinkControlTarget::Platform;

bool isControllableIOS(const std::optional<StudioMacLinkControlTarget>& target) {
    return target && target->isControllable() && target->platform == Platform::iOS;
}

}  // namespace

QUuid PhoneControlTargeting::primaryPhoneSourceKey() {
    static const QUuid key(QStringLiteral("9D6D759D-8A32-4FC4-96C9-68D4EFEEA83B"));
    return key;
}

bool PhoneControlTargeting::isControllableIOSLink(const QUuid& linkID) const {
    const StudioMacLinkControlTarget* target = facts_.studio.linkControlTarget(linkID);
    return target && target->isControllable() && target->platform == Platform::iOS;
}

bool PhoneControlTargeting::isIOSRemoteControlTarget() const {
    const std::optional<StudioMacLinkControlTarget>& target = facts_.studio.selectedLinkControlTarget;
    if (!isControllableIOS(target) || facts_.studio.mainMode != StudioMacMainMode::single) {
        return false;
    }
    if (target->sourceKey == primaryPhoneSourceKey()) {
        if (facts_.studio.singlePresentedLinkID || !facts_.phone.confirmedPrimarySourceIdentity ||
            facts_.phone.isPresentationSuspended) {
            return false;
        }
    } else if (facts_.studio.singlePresentedLinkID != target->sourceKey) {
        return false;
    }
    const PhoneControlFacts::Binding wanted{target->peer, target->sourceKey, target->connectionEpoch};
    return facts_.control.binding == wanted && facts_.control.isControlAvailable;
}

bool PhoneControlTargeting::isPhoneControlAvailable() const {
    return (isIOSRemoteControlTarget() && facts_.control.isManualControlAvailable) ||
           (!facts_.phone.isPresentationSuspended && facts_.phone.isUSBControlAvailable);
}

bool PhoneControlTargeting::isAndroidControlActive() const {
    return !facts_.phone.isPresentationSuspended && facts_.phone.hasReceivedFrame &&
           facts_.phone.androidControlOwner == PhoneSourceFacts::AndroidControlOwner::ai &&
           facts_.control.androidAIControlEnabled;
}

QString PhoneControlTargeting::iosControlModeText(const L10nManager& l10n) const {
    if (facts_.control.controlMode == PhoneControlFacts::IOSRemoteControlMode::ai) {
        return l10n.text(facts_.control.iosAIControlEnabled ? QStringLiteral("ios_ai_control.mode_active")
                                                            : QStringLiteral("ios_ai_control.mode_selected"));
    }
    return l10n.text(QStringLiteral("ios_remote_control.mode_active"));
}

QString PhoneControlTargeting::phoneControlModeText(const L10nManager& l10n) const {
    if (isIOSRemoteControlTarget()) {
        return iosControlModeText(l10n);
    }
    if (isAndroidControlActive()) {
        return l10n.text(QStringLiteral("ios_ai_control.mode_active"));
    }
    if (isPhoneControlAvailable()) {
        return l10n.text(QStringLiteral("ios_remote_control.mode_active"));
    }
    return l10n.text(QStringLiteral("android_source.view_only"));
}

QString PhoneControlTargeting::phoneControlModeIcon() const {
    // The automated-control symbol ships as "sparkles" in resources.
    return facts_.control.controlMode == PhoneControlFacts::IOSRemoteControlMode::ai ? QStringLiteral("sparkles")
                                                                                     : QStringLiteral("hand.tap.fill");
}

Platform PhoneControlTargeting::platformFromText(const std::optional<QString>& text) {
    if (!text) {
        return Platform::unknown;
    }
    const QString word = text->trimmed().toLower();
    if (word == QStringLiteral("ios") || word == QStringLiteral("ipados")) {
        return Platform::iOS;
    }
    return word == QStringLiteral("android") ? Platform::android : Platform::unknown;
}

std::optional<StudioMacLinkControlTarget> PhoneControlTargeting::primaryPhoneTarget() const {
    const PhoneSourceFacts& phone = facts_.phone;
    if (!phone.hasReceivedFrame || !phone.activeLinkHost || !phone.activeLinkDeviceID || !phone.hasCurrentSession ||
        phone.sessionSourceIdentity != MacPrimarySourceIdentity::ravikLink(*phone.activeLinkDeviceID)) {
        return std::nullopt;
    }
    StudioMacLinkControlTarget target;
    target.sourceKey = primaryPhoneSourceKey();
    target.deviceID = *phone.activeLinkDeviceID;
    target.platform = platformFromText(phone.sessionControlPlatformText);
    target.peer = *phone.activeLinkHost;
    target.connectionEpoch = phone.sessionGeneration;
    target.live = true;
    target.isRVL2Authenticated = phone.activeLinkUsesSecureInvitation;
    return target;
}

PhoneControlTargeting::Plan PhoneControlTargeting::plan(
    const std::optional<StudioMacLinkControlTarget>& selected) const {
    Plan plan;
    plan.presentationAvailable = isControllableIOS(selected);
    plan.remoteControlEnabled =
        facts_.iosRemoteControlEnabled && facts_.iosRemoteControlConsent && isControllableIOS(selected);
    if (selected) {
        if (plan.remoteControlEnabled) {
            plan.authenticatedMediaDeviceID = selected->deviceID;
        }
        plan.peer = selected->peer;
        plan.sourceKey = selected->sourceKey;
        plan.connectionEpoch = selected->connectionEpoch;
        plan.phoneDeviceID = selected->deviceID;
        plan.phoneIsAndroid = selected->platform != Platform::iOS;
    }
    plan.resumePreparedConnection = plan.remoteControlEnabled && plan.peer && !plan.peer->isEmpty();
    return plan;
}

}  // namespace framewell
