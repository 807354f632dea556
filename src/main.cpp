// ravik-framewell: the application. Until the application shell is in place
// this starts the log and the language, shows one main window and quits on
// window close or on SIGTERM/SIGINT/SIGHUP.
#include "app/BuildInfo.h"
#include "app/FileLogger.h"
#include "app/L10nManager.h"
#include "platform/QtScheduler.h"
#include "platform/TerminationSignals.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

using namespace framewell;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("RavikFramewell"));
    QApplication::setApplicationVersion(QString::fromUtf8(build::appVersion));
    QApplication::setDesktopFileName(QStringLiteral("ravik-framewell"));

    platform::QtScheduler scheduler;
    platform::Scheduler::setMain(&scheduler);

    FileLogger& log = FileLogger::shared();
    log.log(QStringLiteral("I"), QStringLiteral("App"),
            QStringLiteral("[Launch] application started version=%1 build=%2")
                .arg(QString::fromUtf8(build::appVersion), QString::fromUtf8(build::buildCommitID)));

    L10nManager& l10n = L10nManager::shared();
    log.log(QStringLiteral("I"), QStringLiteral("App"),
            QStringLiteral("[Launch] language=%1").arg(l10n.currentLanguageCode()));

    platform::TerminationSignals signalWatcher([&](int signalNumber) {
        log.log(QStringLiteral("I"), QStringLiteral("App"),
                QStringLiteral("[Launch] termination signal=%1").arg(signalNumber));
        QApplication::quit();
    });

    QMainWindow window;
    window.setObjectName(QStringLiteral("main"));
    window.setWindowTitle(localized(QStringLiteral("app.name")));
    auto* placeholder = new QLabel(localized(QStringLiteral("app.name")), &window);
    placeholder->setTextFormat(Qt::PlainText);
    placeholder->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(placeholder);
    window.resize(1280, 800);
    window.show();
    l10n.setMainMenuBar(window.menuBar());
    l10n.applyLanguage();

    const int status = QApplication::exec();

    log.log(QStringLiteral("I"), QStringLiteral("App"), QStringLiteral("[Launch] application quitting status=%1").arg(status));
    log.flush();
    platform::UserDefaults::standard().flush();
    platform::Scheduler::setMain(nullptr);
    return status;
}
