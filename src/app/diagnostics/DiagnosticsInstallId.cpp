#include "app/diagnostics/DiagnosticsInstallId.h"

#include "platform/FileOps.h"
#include "platform/InstanceLock.h"
#include "platform/UserDefaults.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QTextBoundaryFinder>

#include <mutex>
#include <optional>
#include <string>

namespace framewell {

namespace {

// Characters as people count them (grapheme clusters), not UTF-16 units.
qsizetype characterCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) {
        ++count;
    }
    return count;
}

// Makes reading, creating and storing the id one step for every caller.
// Recursive because storing emits UserDefaults::valueChanged under the lock,
// and a slot that asks for the id again on this thread must get it, not
// deadlock (the new value is stored before the signal goes out).
std::recursive_mutex& installIDMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

// `text` when it is an id this installation keeps: any 16 characters.
std::optional<QString> validID(const std::optional<QString>& text) {
    if (text && characterCount(*text) == installIDLength) {
        return text;
    }
    return std::nullopt;
}

}  // namespace

QString diagnosticsAppInstallID(platform::UserDefaults& defaults) {
    const QString& settingsFile = defaults.filePath();
    if (settingsFile.isEmpty()) {
        return diagnosticsAppInstallID(defaults, QString());
    }
    const QString folder = QFileInfo(settingsFile).absolutePath();
    (void)platform::files::makePath(folder, 0700);
    return diagnosticsAppInstallID(defaults, folder + QStringLiteral("/install-id"));
}

QString diagnosticsAppInstallID(platform::UserDefaults& defaults, const QString& idFilePath) {
    const QString key = QString::fromLatin1(diagnosticsAppInstallIDKey);
    std::lock_guard lock(installIDMutex());
    const std::optional<QString> stored = validID(defaults.stringValue(key));
    QString id;
    if (idFilePath.isEmpty()) {
        if (stored) {
            return *stored;
        }
        id = makeInstallID();
    } else {
        // Released before `defaults` announces the change below: a listener
        // that asks again on this thread must not wait on this very lock.
        const auto fileLock = platform::InstanceLock::acquire(idFilePath + QStringLiteral(".lock"));
        const auto fileBytes = platform::files::readRegularFile(idFilePath);
        const std::optional<QString> inFile =
            fileBytes ? validID(QString::fromUtf8(fileBytes->trimmed())) : std::nullopt;
        if (inFile) {
            id = *inFile;
        } else {
            id = stored ? *stored : makeInstallID();
            // A failed write goes unnoticed here: the id still serves this
            // run, and a later run writes the file again.
            (void)platform::files::atomicReplace(idFilePath, id.toUtf8() + '\n', 0600);
        }
    }
    if (stored != id) {
        // A failed write to disk goes unnoticed here too.
        defaults.set(key, id);
    }
    return id;
}

QString diagnosticsAppInstallID() { return diagnosticsAppInstallID(platform::UserDefaults::standard()); }

QString makeInstallID() {
    constexpr quint32 alphabetSize = 32;
    static_assert(std::char_traits<char>::length(installIDAlphabet) == alphabetSize);
    // Draws below the largest multiple of the alphabet size are uniform over
    // it; anything above is drawn again. (For 32 nothing is ever redrawn, but
    // the rule stays right if the alphabet changes.)
    constexpr quint64 range = quint64{1} << 32;
    constexpr quint64 acceptBelow = range - range % alphabetSize;
    QRandomGenerator* random = QRandomGenerator::system();
    QString id;
    id.reserve(installIDLength);
    while (id.size() < installIDLength) {
        const quint32 draw = random->generate();
        if (draw >= acceptBelow) {
            continue;
        }
        id.append(QLatin1Char(installIDAlphabet[draw % alphabetSize]));
    }
    return id;
}

}  // namespace framewell
