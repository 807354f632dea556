#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QString>
#include <QUrl>

#include <array>

namespace framewell {

// What the catalog client trusts and who it is: an immutable value built once
// from the application's resources.
struct LUTOnlineCatalogPolicy {
    // Trusted Ed25519 raw public keys (32 bytes) by key identifier.
    QMap<QString, QByteArray> publicKeys;
    // The catalog channel followed: "preview", "beta" or "stable".
    QString channel = QStringLiteral("preview");
    // The key of an asset's minimum client versions that applies here. The
    // catalog's schema knows only "android", "windows", "macos" and "ipados";
    // this desktop client is listed under "macos".
    QString platform = QStringLiteral("macos");
    // The application's version, three dot-separated numbers.
    QString clientVersion = QStringLiteral("0.0.0");
    // Where the signed envelope is fetched from.
    QUrl envelopeURL;

    // The compiled-in resource naming the trusted keys and the channel of
    // this build. It ships without keys: a deployment adds its own.
    static constexpr char trustedKeysResource[] = ":/catalog/trusted-public-keys.json";
    static constexpr qsizetype trustedKeysMaximumBytes = 4096;
    static constexpr qsizetype trustedKeysMaximumCount = 16;
    static constexpr qsizetype keyIdMaximumLength = 100;

    // This application's policy: keys and channel from the compiled-in
    // resource, the version this build was made with, this build's envelope
    // URL. Never fails: a missing or defective resource gives no keys (the
    // online catalog then stays unconfigured) and, unless only a key entry
    // is at fault, the channel "preview".
    static LUTOnlineCatalogPolicy fromBundle();
    // The same with the trusted-keys document read from `trustedKeysPath`
    // and `version` as the client version ("0.0.0" when empty).
    static LUTOnlineCatalogPolicy fromBundle(const QString& trustedKeysPath, const QString& version);
    // The same from the trusted-keys document itself.
    static LUTOnlineCatalogPolicy fromTrustedKeys(QByteArrayView document, const QString& version);

    // Whether the online catalog can run at all: some key is trusted, the
    // envelope URL is set and so are both download origins (this build's
    // unless given). Otherwise the catalog stays "unconfigured" and starts
    // no check; the built-in looks are unaffected.
    bool isConfigured() const;
    bool isConfigured(const std::array<QString, 2>& downloadOrigins) const;

    // The folder of this channel's cached catalog: the user's application
    // data base folder, the bundle identifier ("RavikFramewell" when it has
    // none), "LUTOnline", the channel. Nothing is created here.
    QString cacheFolder() const;
    QString cacheFolder(const QString& dataHome, const QString& bundleIdentifier) const;

    bool operator==(const LUTOnlineCatalogPolicy&) const = default;
};

}  // namespace framewell
