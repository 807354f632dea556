#include "imaging/catalog/LUTCatalogManifestVerification.h"

#include "imaging/catalog/LUTCatalogDigest.h"
#include "imaging/catalog/LUTCatalogEnvelopeVerification.h"
#include "imaging/catalog/LUTCatalogFieldReaders.h"
#include "imaging/catalog/LUTCatalogJSONScanner.h"
#include "imaging/catalog/LUTCatalogSettings.h"
#include "platform/json/JsonArray.h"

#include <QSet>

#include <array>
#include <cmath>

namespace framewell {

namespace {

using platform::JsonArray;
using platform::JsonObject;
using platform::JsonValue;

// The refusal of an asset entry that breaks a rule of the catalog's content
// (identifier, category, tier, dimension, colour space, strength).
constexpr const char* assetRuleReason = "asset policy";

constexpr qsizetype mostAssets = 1'024;
constexpr qsizetype mostRevocations = 4'096;
constexpr qsizetype mostPreviews = 16;

LUTOnlineCatalogError invalid(const char* reason) { return LUTOnlineCatalogError::invalid(QString::fromLatin1(reason)); }

// Characters of identifiers: [a-z0-9] first, then up to `restMaximum` of
// [a-z0-9] and `others`.
bool isIdentifier(const QString& text, qsizetype restMaximum, QStringView others) {
    const auto lowerOrDigit = [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'); };
    if (text.isEmpty() || text.size() > restMaximum + 1 || !lowerOrDigit(text.front())) {
        return false;
    }
    return std::all_of(text.begin() + 1, text.end(), [&](QChar c) { return lowerOrDigit(c) || others.contains(c); });
}

bool isAssetIdentifier(const QString& text) { return isIdentifier(text, 63, u"._-"); }
bool isSceneIdentifier(const QString& text) { return isIdentifier(text, 31, u"_-"); }

// Three decimal numbers of at most five digits without leading zeros,
// separated by points: "1.10.0".
bool isClientVersion(const QString& text) {
    const QStringList pieces = text.split(QLatin1Char('.'));
    return pieces.size() == 3 && std::all_of(pieces.begin(), pieces.end(), [](const QString& piece) {
               const bool digits = !piece.isEmpty() && piece.size() <= 5 &&
                                   std::all_of(piece.begin(), piece.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
               return digits && (piece.size() == 1 || piece.front() != u'0');
           });
}

bool isOneOf(const JsonValue* value, std::initializer_list<QStringView> allowed) {
    return value != nullptr && value->isString() &&
           std::any_of(allowed.begin(), allowed.end(), [&](QStringView text) { return value->toString() == text; });
}

struct RoleRules {
    QStringView name;
    QStringView extension;
};

RoleRules rulesOf(LUTCatalogObjectRole role) {
    switch (role) {
    case LUTCatalogObjectRole::source:
        return {u"source", u"cube"};
    case LUTCatalogObjectRole::canonical:
        return {u"canonical", u"rvlut"};
    case LUTCatalogObjectRole::preview:
        break;
    }
    return {u"preview", u"jpg"};
}

// What one manifest's assets share while they are read.
struct ManifestState {
    const LUTOnlineCatalogPayload& payload;
    QSet<QString> seenAssetIds;
    LUTCatalogObjectRegister objects;
};

std::expected<std::vector<LUTOnlineCatalogObject>, LUTOnlineCatalogError> readPreviews(const JsonValue* value,
                                                                                       ManifestState& state) {
    if (value == nullptr || !value->isArray() || value->toArray().isEmpty() || value->toArray().size() > mostPreviews) {
        return std::unexpected(invalid("previews"));
    }
    std::vector<LUTOnlineCatalogObject> previews;
    QSet<QString> scenes;
    for (const JsonValue& entry : value->toArray()) {
        const auto fields = catalogObjectFields(&entry, {u"sha256", u"byteSize", u"immutableObjectKey", u"sceneId"});
        if (!fields) {
            return std::unexpected(fields.error());
        }
        const auto scene = catalogLabel((*fields)->value(u"sceneId"), 32);
        if (!scene) {
            return std::unexpected(scene.error());
        }
        if (!isSceneIdentifier(*scene) || scenes.contains(*scene)) {
            return std::unexpected(invalid("scene"));
        }
        scenes.insert(*scene);
        auto preview = catalogObjectReference(&entry, LUTCatalogObjectRole::preview, catalogLargestPreview);
        if (!preview) {
            return std::unexpected(preview.error());
        }
        if (auto registered = registerCatalogObject(*preview, state.objects); !registered) {
            return std::unexpected(registered.error());
        }
        previews.push_back(std::move(*preview));
    }
    return previews;
}

std::expected<void, LUTOnlineCatalogError> checkApproval(const JsonValue* value, const LUTOnlineCatalogObject& source,
                                                         const LUTOnlineCatalogPayload& payload) {
    const auto fields = catalogObjectFields(value, {u"submittedBy", u"reviewedBy", u"reviewedAt", u"sourceSha256"});
    if (!fields) {
        return std::unexpected(fields.error());
    }
    const JsonObject& approval = **fields;
    for (const QStringView key : {QStringView(u"submittedBy"), QStringView(u"reviewedBy")}) {
        if (const auto name = catalogLabel(approval.value(key), 128); !name) {
            return std::unexpected(name.error());
        }
    }
    if (!isCatalogText(approval.value(u"sourceSha256"), source.sha256)) {
        return std::unexpected(invalid("review binding"));
    }
    const auto reviewedAt = catalogTimestamp(approval.value(u"reviewedAt"));
    if (!reviewedAt) {
        return std::unexpected(reviewedAt.error());
    }
    if (*reviewedAt > payload.publishedAt) {
        return std::unexpected(invalid("review binding"));
    }
    return {};
}

std::expected<LUTOnlineCatalogAsset, LUTOnlineCatalogError> readAsset(const JsonValue& entry, ManifestState& state) {
    const auto fields = catalogObjectFields(
        &entry, {u"assetId", u"revision", u"category", u"accessTier", u"dimension", u"localizedTitle", u"localizedGoal",
                 u"inputColorSpace", u"defaultStrength", u"minimumClientVersions", u"source", u"canonical",
                 u"previews", u"sourceOwner", u"license", u"redistributionApproval"});
    if (!fields) {
        return std::unexpected(fields.error());
    }
    const JsonObject& object = **fields;
    LUTOnlineCatalogAsset asset;

    auto assetId = catalogLabel(object.value(u"assetId"), 64);
    if (!assetId) {
        return std::unexpected(assetId.error());
    }
    asset.assetId = std::move(*assetId);
    const auto revision = catalogInteger(object.value(u"revision"), catalogMaximumInteger);
    if (!revision) {
        return std::unexpected(revision.error());
    }
    asset.revision = *revision;
    const auto dimension = catalogInteger(object.value(u"dimension"), 64);
    if (!dimension) {
        return std::unexpected(dimension.error());
    }
    asset.dimension = *dimension;

    if (!isAssetIdentifier(asset.assetId) || state.seenAssetIds.contains(asset.assetId)) {
        return std::unexpected(invalid(assetRuleReason));
    }
    state.seenAssetIds.insert(asset.assetId);
    const JsonValue* category = object.value(u"category");
    const JsonValue* accessTier = object.value(u"accessTier");
    const JsonValue* strength = object.value(u"defaultStrength");
    const auto& tiers = catalogAccessTiers();
    if (!LUTCanonical::isSupportedDimension(asset.dimension) ||
        !isOneOf(category, {u"starter", u"game", u"live_commerce", u"ecommerce", u"creative"}) ||
        !isOneOf(accessTier, {tiers[0], tiers[1]}) ||
        !isCatalogText(object.value(u"inputColorSpace"), u"rec709-srgb-display-referred-sdr") ||
        !strength->isNumber() || !std::isfinite(strength->toDouble()) || strength->toDouble() < 0.0 ||
        strength->toDouble() > 1.0) {
        return std::unexpected(invalid(assetRuleReason));
    }
    asset.category = category->toString();
    asset.accessTier = accessTier->toString();
    asset.inputColorSpace = QStringLiteral("rec709-srgb-display-referred-sdr");
    asset.defaultStrength = strength->toDouble();

    const auto versions =
        catalogObjectFields(object.value(u"minimumClientVersions"), {u"android", u"windows", u"macos", u"ipados"});
    if (!versions) {
        return std::unexpected(versions.error());
    }
    for (const auto& [platform, value] : **versions) {
        auto version = catalogLabel(&value, 20);
        if (!version) {
            return std::unexpected(version.error());
        }
        asset.minimumClientVersions.insert(platform, std::move(*version));
    }
    if (!std::all_of(asset.minimumClientVersions.cbegin(), asset.minimumClientVersions.cend(), isClientVersion)) {
        return std::unexpected(invalid("client version"));
    }

    auto source = catalogObjectReference(object.value(u"source"), LUTCatalogObjectRole::source, catalogLargestSource);
    if (!source) {
        return std::unexpected(source.error());
    }
    asset.source = std::move(*source);
    auto canonical =
        catalogObjectReference(object.value(u"canonical"), LUTCatalogObjectRole::canonical, catalogLargestCanonical);
    if (!canonical) {
        return std::unexpected(canonical.error());
    }
    asset.canonical = std::move(*canonical);
    if (asset.canonical.byteSize != LUTCanonical::encodedLength(asset.dimension)) {
        return std::unexpected(invalid("canonical dimension/size"));
    }
    for (const LUTOnlineCatalogObject* registered : {&asset.source, &asset.canonical}) {
        if (auto added = registerCatalogObject(*registered, state.objects); !added) {
            return std::unexpected(added.error());
        }
    }

    auto previews = readPreviews(object.value(u"previews"), state);
    if (!previews) {
        return std::unexpected(previews.error());
    }
    asset.previews = std::move(*previews);

    if (auto approved = checkApproval(object.value(u"redistributionApproval"), asset.source, state.payload);
        !approved) {
        return std::unexpected(approved.error());
    }

    auto title = catalogLocalizedText(object.value(u"localizedTitle"), 160);
    if (!title) {
        return std::unexpected(title.error());
    }
    asset.localizedTitle = std::move(*title);
    auto goal = catalogLocalizedText(object.value(u"localizedGoal"), 512);
    if (!goal) {
        return std::unexpected(goal.error());
    }
    asset.localizedGoal = std::move(*goal);

    auto owner = catalogLabel(object.value(u"sourceOwner"), 160);
    if (!owner) {
        return std::unexpected(owner.error());
    }
    asset.sourceOwner = std::move(*owner);
    auto license = catalogLabel(object.value(u"license"), 160);
    if (!license) {
        return std::unexpected(license.error());
    }
    asset.license = std::move(*license);
    return asset;
}

std::expected<void, LUTOnlineCatalogError> readRevocation(const JsonValue& entry,
                                                          const std::vector<LUTOnlineCatalogAsset>& assets,
                                                          QMap<QString, QSet<qint64>>& revoked) {
    const auto fields = catalogObjectFields(&entry, {u"assetId", u"revision"});
    if (!fields) {
        return std::unexpected(fields.error());
    }
    const auto assetId = catalogLabel((*fields)->value(u"assetId"), 64);
    if (!assetId) {
        return std::unexpected(assetId.error());
    }
    const auto revision = catalogInteger((*fields)->value(u"revision"), catalogMaximumInteger);
    if (!revision) {
        return std::unexpected(revision.error());
    }
    const bool offered = std::any_of(assets.begin(), assets.end(), [&](const LUTOnlineCatalogAsset& asset) {
        return asset.assetId == *assetId && asset.revision == *revision;
    });
    const auto listed = revoked.constFind(*assetId);
    if (!isAssetIdentifier(*assetId) || (listed != revoked.cend() && listed->contains(*revision)) || offered) {
        return std::unexpected(invalid("revoked identity"));
    }
    revoked[*assetId].insert(*revision);
    return {};
}

}  // namespace

std::expected<LUTOnlineCatalogSnapshot, LUTOnlineCatalogFailure> verifyCatalogManifest(
    QByteArrayView manifest, const LUTOnlineCatalogPayload& payload) {
    const auto refuse = [](LUTOnlineCatalogError error) {
        return std::unexpected(LUTOnlineCatalogFailure(std::move(error)));
    };
    if (manifest.size() != payload.manifestByteSize || sha256Hex(manifest) != payload.manifestSha256) {
        return refuse(invalid("manifest integrity"));
    }
    const auto document = LUTCatalogJSONScanner::parse(manifest, LUTCatalogJSONScanner::manifestMaximumBytes,
                                                       LUTCatalogJSONScanner::manifestMaximumValues);
    if (!document) {
        return std::unexpected(document.error());
    }
    const auto fields = catalogObjectFields(&*document, {u"schemaVersion", u"catalogId", u"channel", u"catalogRevision",
                                                         u"assets", u"revokedAssetRevisions"});
    if (!fields) {
        return refuse(fields.error());
    }
    const JsonObject& object = **fields;
    const auto schemaVersion = catalogInteger(object.value(u"schemaVersion"), catalogMaximumInteger);
    if (!schemaVersion) {
        return refuse(schemaVersion.error());
    }
    if (*schemaVersion != 2 || !isCatalogText(object.value(u"catalogId"), catalogIdentifier) ||
        !isCatalogText(object.value(u"channel"), payload.channel)) {
        return refuse(invalid("manifest identity/count"));
    }
    const auto revision = catalogInteger(object.value(u"catalogRevision"), catalogMaximumInteger);
    if (!revision) {
        return refuse(revision.error());
    }
    const JsonValue* assets = object.value(u"assets");
    const JsonValue* revocations = object.value(u"revokedAssetRevisions");
    if (*revision != payload.catalogRevision || !assets->isArray() || assets->toArray().size() > mostAssets ||
        !revocations->isArray() || revocations->toArray().size() > mostRevocations) {
        return refuse(invalid("manifest identity/count"));
    }

    LUTOnlineCatalogSnapshot snapshot{payload, {}, {}};
    ManifestState state{payload, {}, {}};
    snapshot.assets.reserve(static_cast<std::size_t>(assets->toArray().size()));
    for (const JsonValue& entry : assets->toArray()) {
        auto asset = readAsset(entry, state);
        if (!asset) {
            return refuse(asset.error());
        }
        snapshot.assets.push_back(std::move(*asset));
    }
    for (const JsonValue& entry : revocations->toArray()) {
        if (auto revoked = readRevocation(entry, snapshot.assets, snapshot.revokedAssetRevisions); !revoked) {
            return refuse(revoked.error());
        }
    }
    return snapshot;
}

std::expected<LUTOnlineCatalogObject, LUTOnlineCatalogError> catalogObjectReference(const JsonValue* value,
                                                                                    LUTCatalogObjectRole role,
                                                                                    qint64 maximumBytes) {
    const auto fields = [&] {
        switch (role) {
        case LUTCatalogObjectRole::canonical:
            return catalogObjectFields(value, {u"sha256", u"byteSize", u"immutableObjectKey", u"format"});
        case LUTCatalogObjectRole::preview:
            return catalogObjectFields(value, {u"sha256", u"byteSize", u"immutableObjectKey", u"sceneId"});
        case LUTCatalogObjectRole::source:
            break;
        }
        return catalogObjectFields(value, {u"sha256", u"byteSize", u"immutableObjectKey"});
    }();
    if (!fields) {
        return std::unexpected(fields.error());
    }
    const JsonObject& object = **fields;
    auto sha256 = catalogSHA256(object.value(u"sha256"));
    if (!sha256) {
        return std::unexpected(sha256.error());
    }
    const auto byteSize = catalogInteger(object.value(u"byteSize"), maximumBytes);
    if (!byteSize) {
        return std::unexpected(byteSize.error());
    }
    const RoleRules rules = rulesOf(role);
    const QString key = QStringLiteral("lut/%1/%2/asset.%3").arg(rules.name, *sha256, rules.extension);
    if (!isCatalogText(object.value(u"immutableObjectKey"), key) ||
        (role == LUTCatalogObjectRole::canonical && !isCatalogText(object.value(u"format"), u"RVLUT1"))) {
        return std::unexpected(invalid("object key or format"));
    }
    return LUTOnlineCatalogObject{std::move(*sha256), *byteSize, key};
}

std::expected<void, LUTOnlineCatalogError> registerCatalogObject(const LUTOnlineCatalogObject& object,
                                                                 LUTCatalogObjectRegister& objects) {
    const auto registered = objects.constFind(object.immutableObjectKey);
    if (registered != objects.cend() && *registered != object) {
        return std::unexpected(invalid("object equivocation"));
    }
    objects.insert(object.immutableObjectKey, object);
    return {};
}

std::expected<QMap<QString, QString>, LUTOnlineCatalogError> catalogLocalizedText(const JsonValue* value,
                                                                                  qsizetype maximumLength) {
    const auto fields = catalogObjectFields(value, {u"en", u"zh", u"zh-Hant", u"ja"});
    if (!fields) {
        return std::unexpected(fields.error());
    }
    QMap<QString, QString> texts;
    for (const auto& [language, text] : **fields) {
        auto label = catalogLabel(&text, maximumLength);
        if (!label) {
            return std::unexpected(label.error());
        }
        texts.insert(language, std::move(*label));
    }
    return texts;
}

std::expected<LUTCanonical, LUTOnlineCatalogFailure> verifyCanonicalObject(QByteArrayView bytes,
                                                                           const LUTOnlineCatalogAsset& asset) {
    if (bytes.size() != asset.canonical.byteSize || sha256Hex(bytes) != asset.canonical.sha256) {
        return std::unexpected(LUTOnlineCatalogFailure(invalid("canonical integrity")));
    }
    auto look = LUTCanonical::decode(bytes);
    if (!look) {
        return std::unexpected(LUTOnlineCatalogFailure(look.error()));
    }
    if (look->dimension() != asset.dimension) {
        return std::unexpected(LUTOnlineCatalogFailure(invalid("canonical dimension")));
    }
    return std::move(*look);
}

}  // namespace framewell
