#pragma once

// Catalog manifests for tests and benchmarks, built as JSON: one look of
// dimension 33 that passes every rule, changed by the caller where a case
// needs it.

#include "imaging/catalog/LUTCatalogSettings.h"
#include "platform/JsonWriter.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace framewell::test {

inline QJsonObject catalogObjectJson(const QString& role, const QString& sha256, qint64 byteSize,
                                          const QString& extension) {
    return {{"sha256", sha256},
            {"byteSize", static_cast<double>(byteSize)},
            {"immutableObjectKey", QStringLiteral("lut/%1/%2/asset.%3").arg(role, sha256, extension)}};
}

inline QJsonObject catalogPreviewJson(const QString& sha256, const QString& scene) {
    QJsonObject preview = catalogObjectJson("preview", sha256, 2'000, "jpg");
    preview.insert("sceneId", scene);
    return preview;
}

inline QJsonObject catalogTexts(const QString& text) {
    return {{"en", text}, {"zh", text}, {"zh-Hant", text}, {"ja", text}};
}

// The digests of one look's objects.
struct CatalogAssetSample {
    QString assetId;
    QString canonicalSha256;
    QString sourceSha256;
    QString previewSha256;
    QString goal = QStringLiteral("Warmer skin tones");
};

inline QJsonObject catalogAssetJson(const CatalogAssetSample& sample) {
    QJsonObject canonical = catalogObjectJson("canonical", sample.canonicalSha256, 431'280, "rvlut");
    canonical.insert("format", "RVLUT1");
    return {
        {"assetId", sample.assetId},
        {"revision", 3},
        {"category", "creative"},
        {"accessTier", catalogAccessTiers()[0]},
        {"dimension", 33},
        {"localizedTitle", catalogTexts("Warm")},
        {"localizedGoal", catalogTexts(sample.goal)},
        {"inputColorSpace", "rec709-srgb-display-referred-sdr"},
        {"defaultStrength", 0.8},
        {"minimumClientVersions",
         QJsonObject{{"android", "1.0.0"}, {"windows", "1.0.0"}, {"macos", "1.4.0"}, {"ipados", "1.0.0"}}},
        {"source", catalogObjectJson("source", sample.sourceSha256, 1'000, "cube")},
        {"canonical", canonical},
        {"previews", QJsonArray{catalogPreviewJson(sample.previewSha256, "portrait")}},
        {"sourceOwner", "Studio"},
        {"license", "CC-BY-4.0"},
        {"redistributionApproval", QJsonObject{{"submittedBy", "Ana"},
                                               {"reviewedBy", "Ben"},
                                               {"reviewedAt", "2024-12-31T00:00:00Z"},
                                               {"sourceSha256", sample.sourceSha256}}},
    };
}

// A manifest of channel "stable" and revision 7.
inline QJsonObject catalogManifestJson(const QJsonArray& assets, const QJsonArray& revocations) {
    return {{"schemaVersion", 2},
            {"catalogId", "ravik.lut.online.v2"},
            {"channel", "stable"},
            {"catalogRevision", 7},
            {"assets", assets},
            {"revokedAssetRevisions", revocations}};
}

}  // namespace framewell::test
