#pragma once

#include "platform/audio/AudioDevices.h"

#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <expected>
#include <memory>

namespace framewell::test {

// A pulseaudio daemon of one test alone, on a socket in a temporary folder,
// with its own home and runtime folders so no user session is touched. While
// it lives, PULSE_SERVER names it (and autospawn is off), so the sound-server
// code under test and programs started by the test (pacat, pactl) talk to it.
// Stopped by its own process id.
class PrivatePulseAudio {
public:
    static constexpr int readyTimeoutMs = 15'000;

    // Loads only `modules` ("module-null-sink sink_name=x rate=48000", ...)
    // and the native protocol on the private socket.
    PrivatePulseAudio(const QString& program, const TempDir& dir, const QStringList& modules);
    ~PrivatePulseAudio();
    PrivatePulseAudio(const PrivatePulseAudio&) = delete;
    PrivatePulseAudio& operator=(const PrivatePulseAudio&) = delete;

    QString serverAddress() const { return QStringLiteral("unix:") + socket_; }
    bool started() { return process_.waitForStarted(readyTimeoutMs); }
    bool running() const { return process_.state() == QProcess::Running; }
    // Waits for the daemon to end, at most `ms`; true when it did.
    bool waitForExit(int ms) { return process_.waitForFinished(ms); }
    QString output() { return QString::fromLocal8Bit(process_.readAll()); }

    // Asks the daemon for its inputs until it answers, bounded by
    // readyTimeoutMs; a refused connection comes back at once, so between
    // tries it waits on the daemon itself (returning early should it exit).
    // The last answer.
    std::expected<platform::AudioSourceList, platform::AudioDevicesError> waitForSources();

private:
    QString socket_;
    QProcess process_;
    std::unique_ptr<ScopedEnv> server_;
    std::unique_ptr<ScopedEnv> noAutospawn_;
};

}  // namespace framewell::test
