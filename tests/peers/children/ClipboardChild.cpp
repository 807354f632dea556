// Puts a text on the X11 clipboard through the application's clipboard and,
// with its event loop running so the application can answer, lets xclip read
// it back. Run by ClipboardPeerTest on a private X server.
// Arguments: the xclip program, the text. Prints on standard output:
//   read=<what xclip printed, base64>
// Exits 0 when xclip finished, 1 otherwise (with "error=<why>").
#include "ChildOutput.h"
#include "platform/Clipboard.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>

using namespace framewell;
using test::fail;
using test::say;

namespace {

constexpr int boundMs = 20'000;

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.size() != 2) {
        return fail(QStringLiteral("expected: xclip text"));
    }
    platform::Clipboard::system().setText(arguments[1]);

    QProcess xclip;
    QEventLoop loop;
    QObject::connect(&xclip, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&xclip, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(boundMs, &loop, &QEventLoop::quit);
    xclip.start(arguments[0], {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    loop.exec();
    if (xclip.state() != QProcess::NotRunning) {
        xclip.kill();
        xclip.waitForFinished(boundMs);
        return fail(QStringLiteral("xclip did not finish"));
    }
    if (xclip.exitStatus() != QProcess::NormalExit || xclip.exitCode() != 0) {
        return fail(QStringLiteral("xclip failed: ") + QString::fromUtf8(xclip.readAllStandardError()));
    }
    say(QStringLiteral("read=") + QString::fromLatin1(xclip.readAllStandardOutput().toBase64()));
    return 0;
}
