#pragma once

#include "platform/FileError.h"

#include <QProcessEnvironment>
#include <QString>

#include <expected>

namespace framewell::platform {

// The application's folders, following the XDG base directories:
//   config  $XDG_CONFIG_HOME/<app>   (~/.config/<app>)
//   data    $XDG_DATA_HOME/<app>     (~/.local/share/<app>) — the application support folder
//   cache   $XDG_CACHE_HOME/<app>    (~/.cache/<app>)
//   logs    <data>/Logs
//   temp    $XDG_RUNTIME_DIR/<app>, else <cache>/tmp; private (0700), never a
//           fixed name in the shared /tmp
// <app> is "RavikFramewell", or "RavikFramewell-V21Lab" for the lab build.
class AppFolders {
public:
    static constexpr const char* labBundleIdentifier = "com.ravik.capture.macos.v21lab";

    AppFolders(const QProcessEnvironment& environment, const QString& bundleIdentifier);

    // The folders of the running process (real environment, build identifier).
    static const AppFolders& current();

    static QString applicationFolderName(const QString& bundleIdentifier);

    const QString& config() const { return config_; }
    // The user's data base folder that holds every application's data folder
    // ($XDG_DATA_HOME); the counterpart of the user's application support folder.
    const QString& dataHome() const { return dataHome_; }
    const QString& data() const { return data_; }
    const QString& cache() const { return cache_; }
    const QString& logs() const { return logs_; }

    // The private temporary folder, created 0700 and checked for owner and
    // symlinks on each call.
    std::expected<QString, FileError> privateTemp() const;

private:
    QString config_;
    QString dataHome_;
    QString data_;
    QString cache_;
    QString logs_;
    QString tempCandidate_;
    QString tempFallback_;
};

// The identifier this build was made with.
QString bundleIdentifier();

}  // namespace framewell::platform
