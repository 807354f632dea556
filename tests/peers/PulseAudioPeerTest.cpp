// Our sound-server listing against a real PulseAudio daemon that the test
// starts on a private socket: a null output, its monitor and a source
// remapped from that monitor must come back with their names, kinds and the
// server's default input.
#include "capture/CaptureCardAudioPairing.h"
#include "platform/audio/PulseAudioDevices.h"

#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>

using namespace framewell;
using framewell::test::TempDir;

namespace {

using framewell::test::ScopedEnv;

constexpr int kReadyTimeoutMs = 15'000;
constexpr int kStopTimeoutMs = 5'000;

// A pulseaudio daemon of this test alone, on a socket in a temporary folder,
// with its own home and runtime folders so no user session is touched.
class PrivatePulseAudio {
public:
    PrivatePulseAudio(const QString& program, const TempDir& dir) : socket_(dir.file(QStringLiteral("native"))) {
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
        process_.start(program, {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--system=no"),
                                 QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disallow-exit"),
                                 QStringLiteral("--disable-shm=yes"), QStringLiteral("--use-pid-file=no"),
                                 QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=ravik_null"),
                                 QStringLiteral("-L"),
                                 QStringLiteral("module-remap-source source_name=ravik_mic master=ravik_null.monitor"),
                                 QStringLiteral("-L"),
                                 QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket_});
    }

    ~PrivatePulseAudio() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();  // SIGTERM to this daemon's process id only
        if (!process_.waitForFinished(kStopTimeoutMs)) {
            process_.kill();
            process_.waitForFinished(kStopTimeoutMs);
        }
    }
    PrivatePulseAudio(const PrivatePulseAudio&) = delete;
    PrivatePulseAudio& operator=(const PrivatePulseAudio&) = delete;

    QByteArray serverAddressBytes() const { return serverAddress().toUtf8(); }
    bool started() { return process_.waitForStarted(kReadyTimeoutMs); }
    bool running() const { return process_.state() == QProcess::Running; }
    // Waits for the daemon to end, at most `ms`; true when it did.
    bool waitForExit(int ms) { return process_.waitForFinished(ms); }
    QString output() { return QString::fromLocal8Bit(process_.readAll()); }

private:
    QString serverAddress() const { return QStringLiteral("unix:") + socket_; }

    QString socket_;
    QProcess process_;
};

TEST(PulseAudioPeerTest, ListsTheInputsOfARealServer) {
    const std::optional<QString> program = test::findTool(QStringLiteral("pulseaudio"));
    if (!program) GTEST_SKIP() << "pulseaudio is not installed (Debian package pulseaudio)";

    TempDir dir;
    PrivatePulseAudio daemon(*program, dir);
    ASSERT_TRUE(daemon.started()) << daemon.output().toStdString();
    const ScopedEnv server("PULSE_SERVER", daemon.serverAddressBytes());
    const ScopedEnv noAutospawn("PULSE_NO_AUTOSPAWN", "1");

    // Ask until the daemon answers; a refused connection comes back at once,
    // so between tries wait on the daemon itself (which returns early should
    // it exit). Bounded overall.
    const platform::PulseAudioDevices devices(std::chrono::seconds(3));
    std::expected<platform::AudioSourceList, platform::AudioDevicesError> listed =
        std::unexpected(platform::AudioDevicesError{QStringLiteral("not asked")});
    const QDeadlineTimer deadline(kReadyTimeoutMs);
    while (!deadline.hasExpired()) {
        listed = devices.sources();
        if (listed.has_value() || !daemon.running()) break;
        daemon.waitForExit(50);
    }
    ASSERT_TRUE(listed.has_value()) << listed.error().message.toStdString() << "\n" << daemon.output().toStdString();

    const auto& sources = listed->sources;
    const auto find = [&](const char* name) {
        return std::find_if(sources.begin(), sources.end(),
                            [&](const platform::AudioSource& s) { return s.name == QLatin1String(name); });
    };
    const auto monitor = find("ravik_null.monitor");
    const auto remapped = find("ravik_mic");
    ASSERT_NE(monitor, sources.end());
    ASSERT_NE(remapped, sources.end());
    EXPECT_TRUE(monitor->isMonitor);
    EXPECT_FALSE(remapped->isMonitor);
    EXPECT_FALSE(monitor->description.isEmpty());
    EXPECT_FALSE(remapped->description.isEmpty());
    // Virtual devices sit on no bus, so they carry no USB location.
    EXPECT_EQ(remapped->usbLocationID, 0u);
    ASSERT_FALSE(listed->defaultSourceName.isEmpty());
    EXPECT_NE(find(listed->defaultSourceName.toUtf8().constData()), sources.end());

    // The capture area sees the remapped source as an input and leaves the
    // monitor out.
    const std::vector<RVAudioDeviceInfo> inputs = CaptureCardAudioPairing::audioDeviceInfos(*listed);
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs.front().id, QStringLiteral("ravik_mic"));
    EXPECT_EQ(inputs.front().name, remapped->description);
}

}  // namespace
