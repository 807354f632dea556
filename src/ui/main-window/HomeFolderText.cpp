#include "ui/main-window/HomeFolderText.h"

#include <QDir>

namespace framewell {

QString withHomeAsTilde(const QString& text) {
    const QString home = QDir::cleanPath(QDir::homePath());
    if (home.size() <= 1) {  // never the root folder
        return text;
    }
    QString result = text;
    return result.replace(home, QStringLiteral("~"));
}

}  // namespace framewell
