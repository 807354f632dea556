#include "imaging/enhancement/EnhancementPresetDocument.h"

#include "imaging/enhancement/EnhancementPresetStore.h"
#include "platform/JsonWriter.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QTimeZone>

#include <array>
#include <cmath>
#include <limits>

namespace framewell {

namespace {

using ImportError = EnhancementPresetDocument::ImportError;

constexpr int recipeSchemaVersion = 2;

// The chain values of an export recipe that mean the same in a profile.
constexpr std::array<QLatin1StringView, 8> recipeChainKeys{
    QLatin1StringView("clean"),      QLatin1StringView("aaPlacement"), QLatin1StringView("detail"),
    QLatin1StringView("protection"), QLatin1StringView("picture"),     QLatin1StringView("cleanLayers"),
    QLatin1StringView("hdrMode"),    QLatin1StringView("hdrTuning")};

// Date, T, time of day in whole seconds, Z.
QString exportTimeText(const QDateTime& time) {
    // Qt's ISO form of a UTC time may end in "+00:00"; the suffix here is Z.
    return QDateTime::fromSecsSinceEpoch(time.toSecsSinceEpoch(), QTimeZone::utc())
        .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

// The overlay of a version-1 preset document; `format` is its "format" string.
std::expected<QJsonObject, ImportError> presetDocumentOverlay(const QJsonObject& document, const QString& format) {
    if (format != EnhancementPresetDocument::formatName) {
        return std::unexpected(ImportError::unsupportedFormat());
    }
    const QJsonValue versionValue = document.value(QLatin1StringView("version"));
    const double version = versionValue.toDouble();
    if (!versionValue.isDouble() || !std::isfinite(version) || std::trunc(version) != version || version <= 0) {
        return std::unexpected(ImportError::unsupportedFormat());
    }
    if (version != EnhancementPresetDocument::currentVersion) {
        // A version past what an int holds is still just "newer".
        constexpr int largest = std::numeric_limits<int>::max();
        return std::unexpected(
            ImportError::newerVersion(version >= double(largest) ? largest : static_cast<int>(version)));
    }
    const QJsonValue profile = document.value(QLatin1StringView("profile"));
    if (!profile.isObject()) {
        return std::unexpected(ImportError::invalidProfile());
    }
    return profile.toObject();
}

// The overlay of a still-frame export recipe.
std::expected<QJsonObject, ImportError> recipeOverlay(const QJsonObject& document) {
    const QJsonValue schemaVersion = document.value(QLatin1StringView("schemaVersion"));
    const QJsonValue chain = document.value(QLatin1StringView("chain"));
    if (!schemaVersion.isDouble() || schemaVersion.toDouble() != recipeSchemaVersion || !chain.isObject()) {
        return std::unexpected(ImportError::unsupportedFormat());
    }
    const QJsonValue enabled = document.value(QLatin1StringView("enabled"));
    const bool switchedOff = (enabled.isBool() && !enabled.toBool()) || (enabled.isDouble() && enabled.toDouble() == 0);
    if (switchedOff) {
        return std::unexpected(ImportError::invalidProfile());
    }
    return EnhancementPresetDocument::legacyProfileObject(chain.toObject());
}

}  // namespace

EnhancementProfile EnhancementPresetDocument::baseProfile() {
    EnhancementProfile base = EnhancementProfile::defaultProfile();
    base.enabled = true;
    base.preset = EnhancementPreset::custom;
    return base;
}

std::expected<QByteArray, EnhancementPresetDocument::EncodeError> EnhancementPresetDocument::encode(
    const EnhancementProfile& profile, const std::optional<QString>& name, const QDateTime& exportedAt) {
    const std::optional<EnhancementProfile> normalized = EnhancementPresetStore::normalize(profile, false);
    if (!normalized) {
        return std::unexpected(EncodeError::invalidProfile);
    }
    QJsonObject document{{QLatin1StringView("format"), QString(formatName)},
                         {QLatin1StringView("version"), currentVersion},
                         // The platform this copy was built for; reading ignores it.
                         {QLatin1StringView("platform"), QStringLiteral("linux")},
                         {QLatin1StringView("exportedAt"), exportTimeText(exportedAt)},
                         {QLatin1StringView("profile"), normalized->toJson()}};
    if (name && !name->isEmpty()) {
        document.insert(QLatin1StringView("name"), *name);
    }
    // QJsonObject keeps its keys sorted at every depth, so the text lists
    // them in order.
    const std::expected<QByteArray, platform::JsonWriter::Error> bytes =
        platform::JsonWriter::write(document, platform::JsonWriter::Format::indented);
    if (!bytes) {
        return std::unexpected(EncodeError::nonFiniteNumber);
    }
    return *bytes;
}

std::expected<EnhancementProfile, EnhancementPresetDocument::ImportError> EnhancementPresetDocument::decode(
    const QByteArray& bytes) {
    const QJsonDocument parsed = QJsonDocument::fromJson(bytes);
    if (!parsed.isObject()) {
        return std::unexpected(ImportError::unreadable());
    }
    const QJsonObject document = parsed.object();
    const QJsonValue format = document.value(QLatin1StringView("format"));
    // A "format" that is not a string marks no preset document: the recipe
    // has none.
    const std::expected<QJsonObject, ImportError> overlay =
        format.isString() ? presetDocumentOverlay(document, format.toString()) : recipeOverlay(document);
    if (!overlay) {
        return std::unexpected(overlay.error());
    }
    const QJsonObject merged = mergeProfileObject(baseProfile().toJson(), *overlay);
    const std::expected<EnhancementProfile, DecodeError> profile = EnhancementProfile::fromJson(merged);
    if (!profile) {
        return std::unexpected(ImportError::invalidProfile());
    }
    const std::optional<EnhancementProfile> normalized = EnhancementPresetStore::normalize(*profile, false);
    if (!normalized) {
        return std::unexpected(ImportError::invalidProfile());
    }
    return *normalized;
}

QJsonObject EnhancementPresetDocument::mergeProfileObject(const QJsonObject& base, const QJsonObject& overlay) {
    QJsonObject merged = base;
    for (auto it = overlay.begin(); it != overlay.end(); ++it) {
        const QJsonValue value = it.value();
        const auto existing = merged.constFind(it.key());
        if (value.isObject() && existing != merged.constEnd() && existing->isObject()) {
            // The JSON reader bounds nesting depth, so the recursion is bounded too.
            merged.insert(it.key(), mergeProfileObject(existing->toObject(), value.toObject()));
        } else if (!value.isNull()) {
            // A null never erases a setting.
            merged.insert(it.key(), value);
        }
    }
    return merged;
}

QJsonObject EnhancementPresetDocument::legacyProfileObject(const QJsonObject& chain) {
    QJsonObject overlay;
    for (const QLatin1StringView key : recipeChainKeys) {
        if (const auto found = chain.constFind(key); found != chain.constEnd()) {
            overlay.insert(key, *found);
        }
    }
    // The recipe keeps the second pass's detail values flat beside its switch.
    const QJsonValue secondPass = chain.value(QLatin1StringView("secondPassDetail"));
    if (secondPass.isObject()) {
        const QJsonObject flat = secondPass.toObject();
        QJsonObject detail;
        for (const QLatin1StringView key : {QLatin1StringView("sharpness"), QLatin1StringView("antiRinging")}) {
            if (const auto found = flat.constFind(key); found != flat.constEnd()) {
                detail.insert(key, *found);
            }
        }
        const auto enabled = flat.constFind(QLatin1StringView("enabled"));
        overlay.insert(QLatin1StringView("secondPassDetail"),
                       QJsonObject{{QLatin1StringView("enabled"), enabled != flat.constEnd() ? *enabled : QJsonValue(true)},
                                   {QLatin1StringView("detail"), detail}});
    }
    return overlay;
}

}  // namespace framewell
