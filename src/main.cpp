// ravik-framewell: the application. A probe switch runs one unattended check
// without any GUI object (so it needs no display) and ends the process;
// otherwise the application as ApplicationAssembly wires it (single
// instance, start-up chores, the main window with its menu bar, the
// lifecycle delegate that guards closing and quitting) runs until the event
// loop ends.
#include "app/ComputeDeviceStartup.h"
#include "app/FileLogger.h"
#include "platform/QtScheduler.h"
#include "shell/ApplicationAssembly.h"
#include "shell/ProbeModes.h"

#include <QApplication>
#include <QUrl>

#include <optional>

using namespace framewell;

namespace {

// Command-line arguments that are URLs (the desktop entry passes opened URLs).
QStringList commandLineURLs() {
    QStringList urls;
    for (const QString& argument : QCoreApplication::arguments().mid(1)) {
        const QUrl url(argument, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty() && !argument.startsWith(QLatin1String("--"))) {
            urls.append(argument);
        }
    }
    return urls;
}

// Runs `body` under an application object of type `Application`, named, with
// the main scheduler set and the log open before anything writes to it.
template <typename Application, typename Body>
int runUnder(int argc, char** argv, Body body) {
    Application app(argc, argv);
    ApplicationAssembly::configureApplication();
    platform::QtScheduler scheduler;
    platform::Scheduler::setMain(&scheduler);
    (void)FileLogger::shared();
    return body(scheduler);
}

}  // namespace

int main(int argc, char** argv) {
    QStringList arguments;
    for (int index = 0; index < argc; ++index) {
        arguments.append(QString::fromLocal8Bit(argv[index]));
    }
    if (requestedProbe(arguments)) {
        // A probe runs over SSH or from a script with no display: it gets a
        // QCoreApplication, and no GUI object is made before the switch is read.
        return runUnder<QCoreApplication>(argc, argv, [](platform::QtScheduler&) {
            return ApplicationAssembly::finishProcess(runProbeIfRequested(QCoreApplication::arguments()).value_or(1));
        });
    }
    return runUnder<QApplication>(argc, argv, [](platform::QtScheduler& scheduler) {
        return ApplicationAssembly::run(scheduler, commandLineURLs(), startComputeDevice(FileLogger::shared()));
    });
}
