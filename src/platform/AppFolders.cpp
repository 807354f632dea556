#include "platform/AppFolders.h"

#include "platform/FileOps.h"

#include <QDir>
#include <QFile>

#include <pwd.h>
#include <unistd.h>

#include <vector>

#ifndef RAVIK_BUNDLE_IDENTIFIER
#error "RAVIK_BUNDLE_IDENTIFIER must be defined by the build"
#endif

namespace framewell::platform {

namespace {

// The XDG base directory rules ignore a relative value.
QString absoluteOrEmpty(const QString& value) {
    if (value.isEmpty() || !QDir::isAbsolutePath(value)) {
        return {};
    }
    return QDir::cleanPath(value);
}

QString homeFolder(const QProcessEnvironment& environment) {
    if (QString home = absoluteOrEmpty(environment.value(QStringLiteral("HOME"))); !home.isEmpty()) {
        return home;
    }
    // No usable HOME: the account's home folder, as the shell would use.
    long bufferSize = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<size_t>(bufferSize > 0 ? bufferSize : 16384));
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        if (QString home = absoluteOrEmpty(QFile::decodeName(found->pw_dir)); !home.isEmpty()) {
            return home;
        }
    }
    return QStringLiteral("/");
}

QString baseFolder(const QProcessEnvironment& environment, const char* variable, const QString& home,
                   const char* fallback) {
    if (QString base = absoluteOrEmpty(environment.value(QString::fromLatin1(variable))); !base.isEmpty()) {
        return base;
    }
    return QDir::cleanPath(home + QLatin1Char('/') + QLatin1String(fallback));
}

}  // namespace

AppFolders::AppFolders(const QProcessEnvironment& environment, const QString& bundleIdentifier) {
    const QString app = QLatin1Char('/') + applicationFolderName(bundleIdentifier);
    const QString home = homeFolder(environment);
    config_ = baseFolder(environment, "XDG_CONFIG_HOME", home, ".config") + app;
    dataHome_ = baseFolder(environment, "XDG_DATA_HOME", home, ".local/share");
    data_ = dataHome_ + app;
    cache_ = baseFolder(environment, "XDG_CACHE_HOME", home, ".cache") + app;
    logs_ = data_ + QStringLiteral("/Logs");
    if (const QString runtime = absoluteOrEmpty(environment.value(QStringLiteral("XDG_RUNTIME_DIR")));
        !runtime.isEmpty()) {
        tempCandidate_ = runtime + app;
    }
    tempFallback_ = cache_ + QStringLiteral("/tmp");
}

const AppFolders& AppFolders::current() {
    static const AppFolders folders(QProcessEnvironment::systemEnvironment(), bundleIdentifier());
    return folders;
}

QString AppFolders::applicationFolderName(const QString& bundleIdentifier) {
    if (bundleIdentifier == QLatin1String(labBundleIdentifier)) {
        return QStringLiteral("RavikFramewell-V21Lab");
    }
    return QStringLiteral("RavikFramewell");
}

std::expected<QString, FileError> AppFolders::privateTemp() const {
    if (!tempCandidate_.isEmpty() && files::ensurePrivateFolder(tempCandidate_)) {
        return tempCandidate_;
    }
    if (auto ready = files::ensurePrivateFolder(tempFallback_); !ready) {
        return std::unexpected(ready.error());
    }
    return tempFallback_;
}

QString bundleIdentifier() { return QStringLiteral(RAVIK_BUNDLE_IDENTIFIER); }

}  // namespace framewell::platform
