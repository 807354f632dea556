#include "shell/HubFirmwareUpdateGuard.h"

#include "app/L10nManager.h"
#include "firmware/HubFirmwareModel.h"
#include "shell/VersionChecker.h"

#include <utility>

namespace framewell {

HubFirmwareUpdateGuard::HubFirmwareUpdateGuard(const VersionChecker& versionChecker, const L10nManager& l10n,
                                               QString chinaDownloadHost)
    : versionChecker_(versionChecker), l10n_(l10n), chinaDownloadHost_(std::move(chinaDownloadHost)) {}

std::optional<QUrl> HubFirmwareUpdateGuard::feedAddress() {
    const std::optional<QString> answered = versionChecker_.lastAnsweringHost();
    const QString chinaHost = versionChecker_.config().chinaHost();
    if (!answered || chinaHost.isEmpty() || chinaDownloadHost_.isEmpty() ||
        answered->compare(chinaHost, Qt::CaseInsensitive) != 0) {
        return std::nullopt;
    }
    QUrl feed;
    feed.setScheme(QStringLiteral("https"));
    feed.setHost(chinaDownloadHost_);
    feed.setPath(QString::fromLatin1(chinaFeedPath));
    if (!feed.isValid() || feed.host().isEmpty()) {
        return std::nullopt;
    }
    return feed;
}

std::expected<void, platform::SelfUpdaterError> HubFirmwareUpdateGuard::mayCheck() {
    if (HubFirmwareModel::writeInProgress()) {
        return std::unexpected(platform::SelfUpdaterError{QString::fromLatin1(errorDomain), firmwareWriteErrorCode,
                                                          l10n_.text(QString::fromLatin1(firmwareWriteMessageKey))});
    }
    return {};
}

bool HubFirmwareUpdateGuard::shouldRelaunch() { return !HubFirmwareModel::writeInProgress(); }

}  // namespace framewell
