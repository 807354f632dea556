#include "support/PrivatePulseAudio.h"

#include "platform/audio/PulseAudioDevices.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

namespace framewell::test {

namespace {
constexpr int stopTimeoutMs = 5'000;
constexpr int retryWaitMs = 50;
}  // namespace

PrivatePulseAudio::PrivatePulseAudio(const QString& program, const TempDir& dir, const QStringList& modules)
    : socket_(dir.file(QStringLiteral("native"))) {
    QDir(dir.path()).mkpath(QStringLiteral("home"));
    QDir(dir.path()).mkpath(QStringLiteral("run"));
    QFile::setPermissions(dir.file(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), dir.file(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.file(QStringLiteral("run")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.file(QStringLiteral("home")));
    environment.insert(QStringLiteral("PULSE_SERVER"), serverAddress());
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // -n: no default script, so only the modules named here are loaded;
    // --system=no keeps it a per-user daemon even when run as root.
    QStringList arguments{QStringLiteral("-n"),
                          QStringLiteral("--daemonize=no"),
                          QStringLiteral("--system=no"),
                          QStringLiteral("--exit-idle-time=-1"),
                          QStringLiteral("--disallow-exit"),
                          QStringLiteral("--disable-shm=yes"),
                          QStringLiteral("--use-pid-file=no")};
    for (const QString& module : modules) arguments << QStringLiteral("-L") << module;
    arguments << QStringLiteral("-L")
              << QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket_;
    process_.start(program, arguments);

    server_ = std::make_unique<ScopedEnv>("PULSE_SERVER", serverAddress().toUtf8());
    noAutospawn_ = std::make_unique<ScopedEnv>("PULSE_NO_AUTOSPAWN", "1");
}

PrivatePulseAudio::~PrivatePulseAudio() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();  // SIGTERM to this daemon's process id only
    if (!process_.waitForFinished(stopTimeoutMs)) {
        process_.kill();
        process_.waitForFinished(stopTimeoutMs);
    }
}

std::expected<platform::AudioSourceList, platform::AudioDevicesError> PrivatePulseAudio::waitForSources() {
    const platform::PulseAudioDevices devices(std::chrono::seconds(3));
    std::expected<platform::AudioSourceList, platform::AudioDevicesError> listed =
        std::unexpected(platform::AudioDevicesError{QStringLiteral("not asked")});
    const QDeadlineTimer deadline(readyTimeoutMs);
    while (!deadline.hasExpired()) {
        listed = devices.sources();
        if (listed.has_value() || !running()) break;
        waitForExit(retryWaitMs);
    }
    return listed;
}

}  // namespace framewell::test
