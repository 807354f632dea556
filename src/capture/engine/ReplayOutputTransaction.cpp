#include "capture/engine/ReplayOutputTransaction.h"

#include "platform/FileOps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QUuid>

namespace framewell {

std::expected<ReplayOutputTransaction, platform::FileError> ReplayOutputTransaction::prepare(
    const QString& folder, const QString& publicationURL) {
    if (auto made = platform::files::makePath(folder, 0700); !made) {
        return std::unexpected(made.error());
    }
    QString name = QStringLiteral("raw-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (const QString extension = QFileInfo(publicationURL).suffix(); !extension.isEmpty()) {
        name += QLatin1Char('.') + extension;
    }
    return ReplayOutputTransaction{publicationURL, QDir::cleanPath(folder + QLatin1Char('/') + name)};
}

void ReplayOutputTransaction::discardStaging() const {
    if (!stagingURL.isEmpty()) {
        QFile::remove(stagingURL);
    }
}

QString replayFileNameDate(const QDateTime& dateTime) {
    // The C locale keeps the digits ASCII; QLocale is safe to share between threads.
    static const QLocale posix = QLocale::c();
    return posix.toString(dateTime.toLocalTime(), QStringLiteral("yyyyMMdd-HHmmss"));
}

}  // namespace framewell
