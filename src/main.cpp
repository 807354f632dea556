// ravik-framewell: the application. A probe switch runs one unattended check
// and ends the process; otherwise the application as ApplicationAssembly
// wires it (single instance, start-up chores, the main window with its menu
// bar, the lifecycle delegate that guards closing and quitting) runs until
// the event loop ends.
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

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ApplicationAssembly::configureApplication();

    platform::QtScheduler scheduler;
    platform::Scheduler::setMain(&scheduler);
    (void)FileLogger::shared();  // the log opens before the probes and the launch write to it

    if (const std::optional<int> probeStatus = runProbeIfRequested(QCoreApplication::arguments())) {
        return ApplicationAssembly::finishProcess(*probeStatus);
    }

    return ApplicationAssembly::run(scheduler, commandLineURLs());
}
