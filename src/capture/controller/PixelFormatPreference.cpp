#include "capture/controller/PixelFormatPreference.h"

namespace framewell {

QString effectivePixelFormatPreference(const QString& storedPreference, bool isExactDevice, bool isConnect) {
    QString preference = storedPreference.trimmed().toLower();
    if (isExactDevice && isConnect && (preference.isEmpty() || preference == QLatin1String("auto"))) {
        preference = QStringLiteral("v024");
    }
    return preference;
}

QSet<QString> acceptedFourCCs(const QString& normalisedPreference) {
    const QString& p = normalisedPreference;
    if (p.isEmpty()) {
        return {};
    }
    if (p == QLatin1String("svuy") || p == QLatin1String("yuvs") || p == QLatin1String("yuy2")) {
        return {QStringLiteral("yuvs"), QStringLiteral("svuy")};
    }
    if (p == QLatin1String("v024") || p == QLatin1String("420v") || p == QLatin1String("nv12")) {
        return {QStringLiteral("420v"), QStringLiteral("v024")};
    }
    if (p == QLatin1String("2vuy") || p == QLatin1String("uyvy")) {
        return {QStringLiteral("2vuy")};
    }
    return {p};
}

}  // namespace framewell
