#include "platform/audio/AudioDevices.h"

#include "platform/usb/UsbDevices.h"

#include <QRegularExpression>
#include <QStringList>

namespace framewell::platform {

quint32 AudioDevices::usbLocationFromSysfsPath(const QString& sysfsPath) {
    // USB device folders are named "<bus>-<port>[.<port>...]"; interface
    // folders add ":<config>.<interface>" and are skipped by the pattern.
    static const QRegularExpression deviceFolder(QStringLiteral("^([0-9]+)-([0-9]+(?:\\.[0-9]+)*)$"));
    const QStringList parts = sysfsPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (auto it = parts.crbegin(); it != parts.crend(); ++it) {
        const QRegularExpressionMatch match = deviceFolder.match(*it);
        if (!match.hasMatch()) continue;
        bool ok = false;
        const int bus = match.captured(1).toInt(&ok);
        if (!ok) return 0;
        return UsbDevices::locationIdFor(bus, match.captured(2));
    }
    return 0;
}

}  // namespace framewell::platform
