#include "ApplicationChildProcess.h"

#include "platform/AppFolders.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace framewell::test {

namespace {
constexpr int startBoundMs = 10'000;
constexpr int killBoundMs = 10'000;
}  // namespace

IsolatedApplicationFolders::IsolatedApplicationFolders(const QString& root)
    : environment_(QProcessEnvironment::systemEnvironment()), videos_(root + QStringLiteral("/Videos")) {
    const QString home = root + QStringLiteral("/home");
    const QString config = root + QStringLiteral("/config");
    const struct {
        const char* variable;
        QString folder;
    } folders[] = {{"HOME", home},
                   {"XDG_CONFIG_HOME", config},
                   {"XDG_DATA_HOME", root + QStringLiteral("/data")},
                   {"XDG_CACHE_HOME", root + QStringLiteral("/cache")},
                   {"XDG_RUNTIME_DIR", root + QStringLiteral("/runtime")}};
    for (const auto& [variable, folder] : folders) {
        QDir().mkpath(folder);
        // The runtime folder must be private for the application to use it.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment_.insert(QString::fromLatin1(variable), folder);
    }
    QDir().mkpath(videos_);
    // The videos folder as the desktop names it (QStandardPaths reads this file).
    QFile userDirs(config + QStringLiteral("/user-dirs.dirs"));
    if (userDirs.open(QIODevice::WriteOnly)) {
        userDirs.write("XDG_VIDEOS_DIR=\"" + videos_.toUtf8() + "\"\n");
    }
    environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // No sound server of the user's: the sound the recording has is the
    // synthetic camera's own.
    environment_.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + root + QStringLiteral("/no-pulse"));
    environment_.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
}

void IsolatedApplicationFolders::setSetting(const QString& key, const platform::DefaultsValue& value) const {
    const platform::AppFolders folders(environment_, platform::bundleIdentifier());
    QDir().mkpath(folders.config());
    platform::UserDefaults settings(folders.config() + QStringLiteral("/defaults.json"));
    settings.set(key, value);
    settings.flush();
}

std::optional<QString> ApplicationChildProcess::program() {
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/peer_child_ApplicationChild");
    return QFileInfo(path).isExecutable() ? std::optional<QString>(path) : std::nullopt;
}

ApplicationChildProcess::ApplicationChildProcess(const QProcessEnvironment& environment, const QStringList& arguments)
    : process_(std::make_unique<QProcess>()) {
    const std::optional<QString> path = program();
    if (!path) {
        return;
    }
    process_->setProcessEnvironment(environment);
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    process_->start(*path, arguments);
    started_ = process_->waitForStarted(startBoundMs);
}

ApplicationChildProcess::~ApplicationChildProcess() {
    if (process_->state() != QProcess::NotRunning) {
        killNow();
    }
}

void ApplicationChildProcess::readAvailable() {
    partial_ += QString::fromUtf8(process_->readAllStandardOutput());
    errors_ += QString::fromUtf8(process_->readAllStandardError());
    qsizetype end = 0;
    while ((end = partial_.indexOf(QLatin1Char('\n'))) >= 0) {
        lines_.append(partial_.left(end));
        partial_.remove(0, end + 1);
    }
}

std::optional<QString> ApplicationChildProcess::waitForLine(const std::function<bool(const QString&)>& matches,
                                                           int boundMs) {
    const QDeadlineTimer deadline(boundMs);
    while (true) {
        readAvailable();
        for (const QString& line : std::as_const(lines_)) {
            if (matches(line)) {
                return line;
            }
        }
        if (deadline.hasExpired() || process_->state() == QProcess::NotRunning) {
            return std::nullopt;
        }
        process_->waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 200)));
    }
}

std::optional<QString> ApplicationChildProcess::waitFor(const QString& key, int boundMs) {
    const QString prefix = key + QLatin1Char('=');
    const std::optional<QString> line =
        waitForLine([&prefix](const QString& candidate) { return candidate.startsWith(prefix); }, boundMs);
    return line ? std::optional<QString>(line->mid(prefix.size())) : std::nullopt;
}

bool ApplicationChildProcess::waitFor(const QString& key, const QString& value, int boundMs) {
    const QString wanted = key + QLatin1Char('=') + value;
    return waitForLine([&wanted](const QString& candidate) { return candidate == wanted; }, boundMs).has_value();
}

bool ApplicationChildProcess::waitForCleanExit(int boundMs) {
    const bool finished = process_->state() == QProcess::NotRunning || process_->waitForFinished(boundMs);
    readAvailable();
    return finished && process_->exitStatus() == QProcess::NormalExit && process_->exitCode() == 0;
}

void ApplicationChildProcess::killNow() {
    if (process_->state() == QProcess::NotRunning) {
        return;
    }
    process_->kill();  // SIGKILL, to this child's pid
    process_->waitForFinished(killBoundMs);
    readAvailable();
}

QString ApplicationChildProcess::transcript() const {
    return lines_.join(QLatin1Char('\n')) + QLatin1Char('\n') + partial_ + QStringLiteral("\n--- stderr ---\n") +
           errors_.right(4000);
}

}  // namespace framewell::test
