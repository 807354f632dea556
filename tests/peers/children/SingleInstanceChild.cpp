// One copy racing for the single-instance lock, run as a child process by
// SingleInstancePeerTest. Arguments: the lock folder, then the URLs this copy
// was opened with. Prints on standard output:
//   role=primary|duplicate
//   received=<urls joined by blanks>   (the copy that stays, once a duplicate handed over)
//   delivered=0|1                      (the copy that ends)
// Exits 0 when its part finished, 1 when it could not claim the lock or
// nothing came within the bound.
#include "ChildOutput.h"
#include "platform/QtScheduler.h"
#include "shell/SingleInstance.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

using namespace framewell;
using test::say;

namespace {

constexpr int boundMs = 20'000;

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty()) {
        say(QStringLiteral("error=no lock folder"));
        return 1;
    }
    platform::QtScheduler scheduler;
    SingleInstance instance(arguments.first(), scheduler);
    const auto role = instance.claim();
    if (!role) {
        say(QStringLiteral("error=") + role.error().describe());
        return 1;
    }
    // Nothing arriving within the bound is a failure, not a hang.
    QTimer::singleShot(boundMs, &app, [] { QCoreApplication::exit(1); });
    if (*role == SingleInstance::Role::primary) {
        say(QStringLiteral("role=primary"));
        QObject::connect(&instance, &SingleInstance::activationRequested, &app, [](const QStringList& urls) {
            say(QStringLiteral("received=") + urls.join(QLatin1Char(' ')));
            QCoreApplication::exit(0);
        });
    } else {
        say(QStringLiteral("role=duplicate"));
        instance.forwardToPrimary(arguments.mid(1), [](bool delivered) {
            say(QStringLiteral("delivered=") + (delivered ? QStringLiteral("1") : QStringLiteral("0")));
            QCoreApplication::exit(0);
        });
    }
    return QCoreApplication::exec();
}
