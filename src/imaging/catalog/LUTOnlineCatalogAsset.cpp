#include "imaging/catalog/LUTOnlineCatalogAsset.h"

#include "imaging/catalog/LUTOnlineCatalogPolicy.h"

#include <array>
#include <optional>

namespace framewell {

namespace {

// "1.10.0" as {1, 10, 0}: the pieces between points that read as decimal
// numbers (optionally signed); none unless exactly three remain.
std::optional<std::array<qint64, 3>> versionNumbers(const QString& version) {
    std::array<qint64, 3> numbers{};
    std::size_t count = 0;
    for (const QString& piece : version.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 number = piece.toLongLong(&ok, 10);
        if (!ok || piece.trimmed() != piece) {
            continue;
        }
        if (count == numbers.size()) {
            return std::nullopt;
        }
        numbers[count++] = number;
    }
    if (count != numbers.size()) {
        return std::nullopt;
    }
    return numbers;
}

}  // namespace

bool LUTOnlineCatalogAsset::isSupported(const LUTOnlineCatalogPolicy& policy) const {
    const auto required = minimumClientVersions.constFind(policy.platform);
    if (required == minimumClientVersions.cend()) {
        return false;
    }
    const auto requiredNumbers = versionNumbers(*required);
    const auto clientNumbers = versionNumbers(policy.clientVersion);
    if (!requiredNumbers || !clientNumbers) {
        return false;
    }
    return *clientNumbers >= *requiredNumbers;
}

QString LUTOnlineCatalogAsset::localizedText(const QMap<QString, QString>& texts) {
    return localizedText(texts, userCatalogLanguage());
}

QString LUTOnlineCatalogAsset::localizedText(const QMap<QString, QString>& texts, LUTOnlineCatalogLanguage language) {
    const QString key = catalogLanguageKey(language).toString();
    if (const auto found = texts.constFind(key); found != texts.cend()) {
        return *found;
    }
    return texts.value(QStringLiteral("en"));
}

}  // namespace framewell
