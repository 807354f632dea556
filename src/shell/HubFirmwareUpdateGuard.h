#pragma once

#include "platform/SelfUpdater.h"

#include <QString>
#include <QUrl>

#include <expected>
#include <optional>

namespace framewell {

class L10nManager;
class VersionChecker;

// The self-updater's delegate. It points the updater at the China-region feed
// once the China-region version service has answered, and keeps an
// application update from interrupting a hub firmware write: no check and no
// relaunch while the firmware engine writes.
class HubFirmwareUpdateGuard final : public platform::SelfUpdaterDelegate {
public:
    static constexpr const char* errorDomain = "com.ravik.hub-firmware";
    static constexpr int firmwareWriteErrorCode = 1;
    static constexpr const char* firmwareWriteMessageKey = "hub_firmware.close_blocked";
    static constexpr const char* chinaFeedPath = "/releases/appcast.xml";

    // `chinaDownloadHost` serves the China-region feed; empty: none.
    HubFirmwareUpdateGuard(const VersionChecker& versionChecker, const L10nManager& l10n, QString chinaDownloadHost);

    // The China-region feed after the China-region version service gave the
    // last valid answer; otherwise none (the built-in feed applies).
    std::optional<QUrl> feedAddress() override;
    // Refused while a hub firmware write runs.
    std::expected<void, platform::SelfUpdaterError> mayCheck() override;
    // False while a hub firmware write runs.
    bool shouldRelaunch() override;

private:
    const VersionChecker& versionChecker_;
    const L10nManager& l10n_;
    QString chinaDownloadHost_;
};

}  // namespace framewell
