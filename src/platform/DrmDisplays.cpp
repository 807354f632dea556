#include "platform/DrmDisplays.h"

#include "platform/Sysfs.h"

#include <QRegularExpression>

#include <algorithm>
#include <tuple>

namespace framewell::platform {

namespace {

int cardNumber(const QString& card) {
    return card.mid(4).toInt();  // "card12" -> 12
}

}  // namespace

bool DrmConnector::isConnected() const {
    return status == QLatin1String("connected");
}

bool DrmConnector::isActive() const {
    return isConnected() && enabled.value_or(true);
}

bool DrmConnector::isEmbeddedPanel() const {
    return type == QLatin1String("eDP") || type == QLatin1String("LVDS") || type == QLatin1String("DSI") ||
           type == QLatin1String("DPI");
}

std::optional<QSize> DrmConnector::firstModeSize() const {
    if (modes.isEmpty()) {
        return std::nullopt;
    }
    const QRegularExpression pattern(QStringLiteral("^(\\d+)x(\\d+)"));
    const auto match = pattern.match(modes.first());
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    bool widthOk = false;
    bool heightOk = false;
    const int width = match.captured(1).toInt(&widthOk);
    const int height = match.captured(2).toInt(&heightOk);
    if (!widthOk || !heightOk) {
        return std::nullopt;
    }
    return QSize(width, height);
}

bool DrmDisplays::splitConnectorName(const QString& name, QString& card, QString& type, int& typeIndex) {
    const QRegularExpression pattern(QStringLiteral("^(card\\d+)-(.+)-(\\d+)$"));
    const auto match = pattern.match(name);
    if (!match.hasMatch()) {
        return false;
    }
    bool indexOk = false;
    const int index = match.captured(3).toInt(&indexOk);
    if (!indexOk) {
        return false;
    }
    card = match.captured(1);
    type = match.captured(2);
    typeIndex = index;
    return true;
}

std::vector<DrmConnector> DrmDisplays::connectors(const QString& root) {
    const QString folder = sysfs::classFolder(root, "drm");

    std::vector<DrmConnector> result;
    for (const QString& name : sysfs::entries(folder)) {
        DrmConnector connector;
        if (!splitConnectorName(name, connector.card, connector.type, connector.typeIndex)) {
            continue;  // "card0" itself, render nodes, "version"
        }
        const QString path = folder + QLatin1Char('/') + name;
        if (!sysfs::isFolder(path)) {
            continue;  // a file that happens to have a connector's name
        }
        connector.name = name;
        connector.status = sysfs::readTextAttribute(path, "status");
        const QString enabled = sysfs::readTextAttribute(path, "enabled");
        if (enabled == QLatin1String("enabled")) {
            connector.enabled = true;
        } else if (enabled == QLatin1String("disabled")) {
            connector.enabled = false;
        }
        bool idOk = false;
        const quint32 id = sysfs::readTextAttribute(path, "connector_id").toUInt(&idOk);
        if (idOk) {
            connector.connectorId = id;
        }
        connector.edid = sysfs::readAttribute(path, "edid");
        for (const QString& line : QString::fromUtf8(sysfs::readAttribute(path, "modes")).split(QLatin1Char('\n'))) {
            const QString mode = line.trimmed();
            if (!mode.isEmpty()) {
                connector.modes.append(mode);
            }
        }
        result.push_back(std::move(connector));
    }

    std::sort(result.begin(), result.end(), [](const DrmConnector& a, const DrmConnector& b) {
        return std::tuple(cardNumber(a.card), a.type, a.typeIndex) <
               std::tuple(cardNumber(b.card), b.type, b.typeIndex);
    });
    return result;
}

}  // namespace framewell::platform
