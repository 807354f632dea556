#include "capture/engine/CaptureEnvironmentProbes.h"

#include "app/L10nManager.h"
#include "capture/engine/PreviewSessionStore.h"
#include "platform/AppFolders.h"
#include "platform/SystemInfo.h"
#include "platform/UserDefaults.h"

namespace framewell {

namespace {

std::optional<CaptureEnvironmentProbes::AccountRegion> regionNamedBy(const std::optional<QString>& text) {
    if (!text) {
        return std::nullopt;
    }
    const QString lower = text->toLower();
    if (lower == QLatin1String("global")) {
        return CaptureEnvironmentProbes::AccountRegion::global;
    }
    if (lower == QLatin1String("cn")) {
        return CaptureEnvironmentProbes::AccountRegion::cn;
    }
    return std::nullopt;
}

constexpr const char* ms2130ConnectFormat = "v024";

}  // namespace

QString CaptureEnvironmentProbes::rawValue(AccountRegion region) {
    return region == AccountRegion::cn ? QStringLiteral("cn") : QStringLiteral("global");
}

CaptureEnvironmentProbes::AccountRegion CaptureEnvironmentProbes::resolveDefault(
    const std::optional<QString>& stored, const std::optional<QString>& configured,
    const std::optional<QString>& localeRegion) {
    if (const auto region = regionNamedBy(stored)) {
        return *region;
    }
    if (const auto region = regionNamedBy(configured)) {
        return *region;
    }
    if (localeRegion && localeRegion->toUpper() == QLatin1String("CN")) {
        return AccountRegion::cn;
    }
    return AccountRegion::global;
}

CaptureEnvironmentProbes::AccountRegion CaptureEnvironmentProbes::resolveAccountRegion() {
    return resolveAccountRegion(platform::UserDefaults::standard(), QProcessEnvironment::systemEnvironment(),
                                QLocale::system());
}

CaptureEnvironmentProbes::AccountRegion CaptureEnvironmentProbes::resolveAccountRegion(
    const platform::UserDefaults& defaults, const QProcessEnvironment& environment, const QLocale& locale) {
    const QString infoKey = QString::fromLatin1(accountRegionInfoKey);
    const QString configured =
        environment.contains(infoKey) ? environment.value(infoKey) : rawValue(AccountRegion::global);
    const QString territory = QLocale::territoryToCode(locale.territory());
    return resolveDefault(defaults.stringValue(QString::fromLatin1(regionPreferenceKey)), configured,
                          territory.isEmpty() ? std::nullopt : std::optional<QString>(territory));
}

QString CaptureEnvironmentProbes::applicationSupportFolderName() {
    return platform::AppFolders::applicationFolderName(platform::bundleIdentifier());
}

QString CaptureEnvironmentProbes::normalizedFormatPreference(const QString& stored, bool isMS2130Chip,
                                                             bool isConnectStart) {
    const QString normalized = stored.trimmed().toLower();
    if (isMS2130Chip && isConnectStart && (normalized.isEmpty() || normalized == QLatin1String("auto"))) {
        return QString::fromLatin1(ms2130ConnectFormat);
    }
    return normalized;
}

bool CaptureEnvironmentProbes::frameRatesDeviate(const std::vector<std::optional<double>>& rates, double target) {
    // One rule for the probe and the engine's frame-rate enforcement.
    return PreviewSessionStore::connectionRatesDeviate(rates, target);
}

std::optional<platform::CaughtExceptionError> CaptureEnvironmentProbes::runCatchingPlatformException(
    const std::function<void()>& body) {
    return platform::ObjCExceptionCatcher::catchExceptionIn(body);
}

QString CaptureEnvironmentProbes::processorDisplayName() {
    return processorDisplayName(platform::SystemInfo::read(), L10nManager::shared());
}

QString CaptureEnvironmentProbes::processorDisplayName(const platform::SystemInfo& info, const L10nManager& l10n) {
    return PreviewSessionStore::hostProcessorName(info, l10n.text(QStringLiteral("common.unknown")));
}

}  // namespace framewell
