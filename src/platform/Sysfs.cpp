#include "platform/Sysfs.h"

#include "platform/FileOps.h"

#include <QDir>
#include <QFileInfo>

namespace framewell::platform::sysfs {

QString classFolder(const QString& root, const char* className) {
    QString path = root;
    if (!path.endsWith(QLatin1Char('/'))) {
        path += QLatin1Char('/');
    }
    return path + QStringLiteral("sys/class/") + QLatin1String(className);
}

QByteArray readAttribute(const QString& folder, const char* name) {
    auto bytes = files::readAll(folder + QLatin1Char('/') + QLatin1String(name));
    return bytes ? *bytes : QByteArray();
}

QString readTextAttribute(const QString& folder, const char* name) {
    return QString::fromUtf8(readAttribute(folder, name)).trimmed();
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

bool isFolder(const QString& path) {
    return QFileInfo(path).isDir();
}

}  // namespace framewell::platform::sysfs
