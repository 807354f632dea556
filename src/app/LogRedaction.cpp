#include "app/LogRedaction.h"

#include "app/diagnostics/PiiRedactor.h"

#include <QDir>
#include <QStringList>

#include <algorithm>

namespace framewell {

namespace {

QString homeFolder() { return QDir::cleanPath(QDir::homePath()); }

}  // namespace

QString logFolder(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    const QString home = homeFolder();
    if (clean == home) {
        return QStringLiteral("~");
    }
    if (clean.startsWith(home + QLatin1Char('/'))) {
        return QStringLiteral("~/") + clean.mid(home.size() + 1);
    }
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return QStringLiteral(".../") + parts.mid(std::max<qsizetype>(0, parts.size() - 2)).join(QLatin1Char('/'));
}

QString logText(const QString& text) {
    QString result = text;
    const QString home = homeFolder();
    if (home.size() > 1) {  // never the root folder
        result.replace(home, QStringLiteral("~"));
    }
    return PiiRedactor::redactText(result);
}

}  // namespace framewell
