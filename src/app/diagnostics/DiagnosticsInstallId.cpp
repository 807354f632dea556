#include "app/diagnostics/DiagnosticsInstallId.h"

#include "platform/UserDefaults.h"

#include <QRandomGenerator>
#include <QTextBoundaryFinder>

#include <string>
#include <mutex>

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

}  // namespace

QString diagnosticsAppInstallID(platform::UserDefaults& defaults) {
    const QString key = QString::fromLatin1(diagnosticsAppInstallIDKey);
    std::lock_guard lock(installIDMutex());
    if (const auto stored = defaults.stringValue(key); stored && characterCount(*stored) == installIDLength) {
        return *stored;
    }
    // A failed write to disk goes unnoticed here: the id still serves this
    // run, and a later run makes another.
    QString id = makeInstallID();
    defaults.set(key, id);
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
