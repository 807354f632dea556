// The main window's toast action with the desktop's own file reveal, run as a
// child process by ToastRevealPeerTest inside a private session bus, so the
// process's session-bus connection is that bus from its first use.
// Arguments: the python3 program, the file-manager stand-in script, the file
// the stand-in records into, the file to reveal. Starts the stand-in, shows a
// toast whose action is the file, performs the action and waits until the
// stand-in has handled every call made before. Prints on standard output:
//   toast=<action URL shown>
//   handled=1            (the stand-in answered after the reveal)
// Exits 0 when its part finished, 1 otherwise (with "error=<why>").
#include "ChildOutput.h"
#include "platform/FileReveal.h"
#include "platform/QtScheduler.h"
#include "ui/main-window/MainWindowLogSink.h"
#include "ui/main-window/MainWindowReporter.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QProcess>
#include <QStringList>
#include <QUrl>

using namespace framewell;
using test::fail;
using test::say;

namespace {

constexpr int boundMs = 20'000;

// The toast's log lines are not what this run checks.
class DiscardingLogSink final : public MainWindowLogSink {
public:
    void systemLog(const QString&, const QString&) override {}
    void log(const QString&, const QString&, const QString&) override {}
    void appendRaw(const QString&) override {}
    void trimForSession() override {}
};

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.size() != 4) {
        return fail(QStringLiteral("expected: python3 stub-script record-file file"));
    }
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        return fail(QStringLiteral("no session bus; run under dbus-run-session"));
    }

    QProcess stub;
    stub.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    stub.start(arguments[0], {arguments[1], arguments[2]});
    if (!stub.waitForStarted(boundMs)) {
        return fail(QStringLiteral("stand-in did not start: ") + stub.errorString());
    }
    while (!stub.canReadLine()) {
        if (!stub.waitForReadyRead(boundMs)) {
            return fail(QStringLiteral("stand-in never owned its name"));
        }
    }
    if (stub.readLine().trimmed() != "ready") {
        return fail(QStringLiteral("stand-in said something else than ready"));
    }

    platform::QtScheduler scheduler;
    DiscardingLogSink sink;
    MainWindowReporter reporter(scheduler, sink, platform::FileReveal::system(), {});
    reporter.showToast(QStringLiteral("Saved"), QUrl::fromLocalFile(arguments[3]));
    if (!reporter.isToastShown() || !reporter.toastActionURL()) {
        return fail(QStringLiteral("the toast has no action"));
    }
    say(QStringLiteral("toast=") + reporter.toastActionURL()->toString());
    reporter.performToastAction();
    if (reporter.isToastShown()) {
        return fail(QStringLiteral("the action left the toast shown"));
    }

    // Calls on one connection reach the stand-in in order and it answers them
    // in order, so once this answer is back the reveal's call was handled.
    const QDBusMessage ping = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                       QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")),
        QDBus::Block, boundMs);
    if (ping.type() != QDBusMessage::ReplyMessage) {
        return fail(QStringLiteral("stand-in did not answer: ") + ping.errorMessage());
    }
    say(QStringLiteral("handled=1"));

    stub.closeWriteChannel();
    if (!stub.waitForFinished(boundMs)) {
        stub.kill();
        stub.waitForFinished(boundMs);
        return fail(QStringLiteral("stand-in did not end"));
    }
    return 0;
}
