#pragma once

#include "ui/main-window/StudioMacLinkControlTarget.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace framewell {

class L10nManager;
struct MainWindowFacts;

// Which phone control applies to what the main window shows, and the plan
// that re-points the iOS controls at the current target. Pure: the caller
// applies the plan to the controls.
class PhoneControlTargeting {
public:
    // The key under which the director keeps the single workspace's own phone.
    static QUuid primaryPhoneSourceKey();
    static constexpr int remoteControlPort = 8100;

    explicit PhoneControlTargeting(const MainWindowFacts& facts) : facts_(facts) {}

    bool isControllableIOSLink(const QUuid& linkID) const;
    bool isIOSRemoteControlTarget() const;
    bool isPhoneControlAvailable() const;
    bool isAndroidControlActive() const;
    QString phoneControlModeText(const L10nManager& l10n) const;
    QString iosControlModeText(const L10nManager& l10n) const;
    QString phoneControlModeIcon() const;

    // "ios"/"ipados" (trimmed, any case) give iOS, "android" Android,
    // anything else or nothing unknown.
    static StudioMacLinkControlTarget::Platform platformFromText(const std::optional<QString>& text);

    // The primary phone's control target: built only for a live link session
    // whose identity is that link device, after the first frame.
    std::optional<StudioMacLinkControlTarget> primaryPhoneTarget() const;

    // What the workspace change hands to the iOS controls, given the selected
    // target after the primary target was handed to the director.
    struct Plan {
        bool presentationAvailable = false;
        bool remoteControlEnabled = false;
        std::optional<QString> authenticatedMediaDeviceID;
        std::optional<QString> peer;
        std::optional<QUuid> sourceKey;
        std::optional<quint64> connectionEpoch;
        int port = remoteControlPort;
        std::optional<QString> phoneDeviceID;
        bool phoneIsAndroid = true;
        bool resumePreparedConnection = false;
        friend bool operator==(const Plan&, const Plan&) = default;
    };
    Plan plan(const std::optional<StudioMacLinkControlTarget>& selected) const;

private:
    const MainWindowFacts& facts_;
};

}  // namespace framewell
