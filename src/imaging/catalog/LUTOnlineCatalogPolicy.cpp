#include "imaging/catalog/LUTOnlineCatalogPolicy.h"

#include "app/BuildInfo.h"
#include "imaging/catalog/LUTCatalogFieldReaders.h"
#include "imaging/catalog/LUTCatalogSettings.h"
#include "platform/AppFolders.h"
#include "platform/json/JsonArray.h"
#include "platform/json/JsonObject.h"
#include "platform/json/JsonReader.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <utility>

// A resource compiled into a static library is only linked in when someone
// references it, so register it explicitly. Q_INIT_RESOURCE must be used
// outside any namespace.
static void registerTrustedKeysResource() { Q_INIT_RESOURCE(trusted_public_keys); }

namespace framewell {

namespace {

constexpr std::array<QStringView, 3> channels{u"preview", u"beta", u"stable"};

// The whole file, or none when it cannot be read or is longer than the
// limit (one byte more is read to tell).
std::optional<QByteArray> readBounded(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QByteArray bytes = file.read(LUTOnlineCatalogPolicy::trustedKeysMaximumBytes + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > LUTOnlineCatalogPolicy::trustedKeysMaximumBytes) {
        return std::nullopt;
    }
    return bytes;
}

// One "keys" entry as key identifier and raw key, or none when any of its
// fields is missing or malformed.
std::optional<std::pair<QString, QByteArray>> trustedKey(const platform::JsonValue& entry) {
    const platform::JsonObject& fields = entry.toObject();
    if (fields.isEmpty()) {
        return std::nullopt;
    }
    const platform::JsonValue* keyId = fields.value(u"keyId");
    if (keyId == nullptr || !keyId->isString()) {
        return std::nullopt;
    }
    const qsizetype length = keyId->toString().toUcs4().size();
    if (length < 1 || length > LUTOnlineCatalogPolicy::keyIdMaximumLength) {
        return std::nullopt;
    }
    // Canonical Base64 only, so one key has one accepted spelling.
    auto raw = catalogBase64(fields.value(u"publicKeyRawBase64"), 32);
    if (!raw || raw->size() != 32) {
        return std::nullopt;
    }
    return std::pair{keyId->toString(), std::move(*raw)};
}

}  // namespace

LUTOnlineCatalogPolicy LUTOnlineCatalogPolicy::fromBundle() {
    static std::once_flag registered;
    std::call_once(registered, registerTrustedKeysResource);
    return fromBundle(QString::fromLatin1(trustedKeysResource), QString::fromUtf8(build::appVersion));
}

LUTOnlineCatalogPolicy LUTOnlineCatalogPolicy::fromBundle(const QString& trustedKeysPath, const QString& version) {
    if (const std::optional<QByteArray> document = readBounded(trustedKeysPath)) {
        return fromTrustedKeys(*document, version);
    }
    return fromTrustedKeys({}, version);
}

LUTOnlineCatalogPolicy LUTOnlineCatalogPolicy::fromTrustedKeys(QByteArrayView document, const QString& version) {
    LUTOnlineCatalogPolicy policy;
    policy.clientVersion = version.isEmpty() ? QStringLiteral("0.0.0") : version;
    policy.envelopeURL = catalogEnvelopeURL();
    if (document.size() > trustedKeysMaximumBytes) {
        return policy;
    }
    const auto parsed = platform::JsonReader::read(document, platform::JsonReader::Limits{});
    if (!parsed || !parsed->isObject()) {
        return policy;
    }
    const platform::JsonObject& top = parsed->toObject();
    const platform::JsonValue* schemaVersion = top.value(u"schemaVersion");
    if (schemaVersion == nullptr || !schemaVersion->isInteger() || schemaVersion->toInteger() != 1) {
        return policy;
    }
    const platform::JsonValue* channel = top.value(u"channel");
    if (channel == nullptr || !channel->isString() ||
        std::find(channels.begin(), channels.end(), QStringView(channel->toString())) == channels.end()) {
        return policy;
    }
    const platform::JsonValue* keys = top.value(u"keys");
    if (keys == nullptr || !keys->isArray() || keys->toArray().size() > trustedKeysMaximumCount ||
        !std::all_of(keys->toArray().begin(), keys->toArray().end(),
                     [](const platform::JsonValue& entry) { return entry.isObject(); })) {
        return policy;
    }
    policy.channel = channel->toString();
    // All entries or none: a defective entry leaves the catalog unconfigured
    // rather than trusting a set the deployment did not write.
    QMap<QString, QByteArray> trusted;
    for (const platform::JsonValue& entry : keys->toArray()) {
        auto key = trustedKey(entry);
        if (!key || trusted.contains(key->first)) {
            return policy;
        }
        trusted.insert(key->first, key->second);
    }
    policy.publicKeys = std::move(trusted);
    return policy;
}

bool LUTOnlineCatalogPolicy::isConfigured() const { return isConfigured(catalogDownloadOrigins()); }

bool LUTOnlineCatalogPolicy::isConfigured(const std::array<QString, 2>& downloadOrigins) const {
    return !publicKeys.isEmpty() && envelopeURL.isValid() && !envelopeURL.isEmpty() &&
           std::none_of(downloadOrigins.begin(), downloadOrigins.end(),
                        [](const QString& origin) { return origin.isEmpty(); });
}

QString LUTOnlineCatalogPolicy::cacheFolder() const {
    return cacheFolder(platform::AppFolders::current().dataHome(), platform::bundleIdentifier());
}

QString LUTOnlineCatalogPolicy::cacheFolder(const QString& dataHome, const QString& bundleIdentifier) const {
    const QString application = bundleIdentifier.isEmpty() ? QStringLiteral("RavikFramewell") : bundleIdentifier;
    return dataHome + QLatin1Char('/') + application + QStringLiteral("/LUTOnline/") + channel;
}

}  // namespace framewell
