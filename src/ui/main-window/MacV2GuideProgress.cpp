#include "ui/main-window/MacV2GuideProgress.h"

#include "ui/main-window/MainWindowSettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace framewell {

namespace {

const QString release = QStringLiteral("2.0.0");
constexpr qsizetype maximumStoredBytes = 4096;

}  // namespace

bool MacV2GuideProgress::isFeature(const QString& name) {
    return std::any_of(features.begin(), features.end(),
                       [&name](const char* feature) { return name == QLatin1String(feature); });
}

MacV2GuideProgress MacV2GuideProgress::decodeStored(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() > maximumStoredBytes) {
        return {};
    }
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject()) {
        return {};
    }
    const QJsonObject stored = document.object();
    const QJsonValue storedRelease = stored.value(QStringLiteral("release"));
    const QJsonValue overview = stored.value(QStringLiteral("overviewSeen"));
    const QJsonValue learnedNames = stored.value(QStringLiteral("learned"));
    if (!storedRelease.isString() || !overview.isBool() || !learnedNames.isArray()) {
        return {};
    }
    const QJsonArray names = learnedNames.toArray();
    if (!std::all_of(names.begin(), names.end(), [](const QJsonValue& name) { return name.isString(); })) {
        return {};
    }
    if (storedRelease.toString() != release) {
        return {};
    }
    MacV2GuideProgress progress;
    progress.overviewSeen = overview.toBool();
    for (const QJsonValue& name : names) {
        if (isFeature(name.toString())) {
            progress.learned.insert(name.toString());
        }
    }
    return progress;
}

QString MacV2GuideProgress::encodeStored(bool overviewSeen, const std::set<QString>& learned) {
    QJsonArray names;
    for (const QString& name : learned) {  // a std::set of QString iterates in ascending order
        names.append(name);
    }
    const QJsonObject stored{
        {QStringLiteral("release"), release},
        {QStringLiteral("overviewSeen"), overviewSeen},
        {QStringLiteral("learned"), names},
    };
    return QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact));
}

void markGuideFeatureSeen(MainWindowSettings& settings, const QString& feature) {
    MacV2GuideProgress progress = MacV2GuideProgress::decodeStored(settings.read(MainWindowSettings::v2GuideProgressRaw));
    if (!progress.learned.insert(feature).second) {
        return;
    }
    settings.write(MainWindowSettings::v2GuideProgressRaw,
                   MacV2GuideProgress::encodeStored(progress.overviewSeen, progress.learned));
}

}  // namespace framewell
