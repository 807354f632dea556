#include "imaging/catalog/LUTCatalogSettings.h"

namespace framewell {

namespace {

// The signed bytes start with the label and its terminating zero byte.
static_assert(sizeof(RAVIK_LUT_CATALOG_SIGNING_LABEL) == 21, "the signing label has 20 characters");

QString originOrEmpty(const char* setting) {
    const QString text = QString::fromUtf8(setting);
    return isCatalogOrigin(text) ? text : QString();
}

}  // namespace

bool isCatalogOrigin(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1StringView("https") && !url.host().isEmpty() &&
           url.path().isEmpty() && url.port() == -1 && url.userInfo().isEmpty() && !url.hasQuery() &&
           !url.hasFragment() && url.toString(QUrl::FullyEncoded) == text;
}

const QUrl& catalogEnvelopeURL() {
    static const QUrl url = [] {
        const QString base = originOrEmpty(RAVIK_LUT_CATALOG_BASE_URL);
        return base.isEmpty() ? QUrl() : QUrl(base + QStringLiteral("/api/v1/lut/catalog/current"));
    }();
    return url;
}

const std::array<QString, 2>& catalogDownloadOrigins() {
    static const std::array<QString, 2> origins{originOrEmpty(RAVIK_LUT_DOWNLOAD_ORIGIN_1),
                                                originOrEmpty(RAVIK_LUT_DOWNLOAD_ORIGIN_2)};
    return origins;
}

QByteArrayView catalogSigningContext() {
    // The literal's own terminating zero is the context's last byte.
    static constexpr char context[] = RAVIK_LUT_CATALOG_SIGNING_LABEL;
    return QByteArrayView(context, sizeof(context));
}

const std::array<QString, 2>& catalogAccessTiers() {
    static const std::array<QString, 2> tiers{QStringLiteral(RAVIK_LUT_ACCESS_TIER_1),
                                              QStringLiteral(RAVIK_LUT_ACCESS_TIER_2)};
    return tiers;
}

}  // namespace framewell
