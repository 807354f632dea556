#include "shell/AppLifecycleDelegate.h"

#include "app/LogRedaction.h"

#include "platform/InstanceLock.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QUrl>
#include <QWindow>

#include <chrono>

using namespace std::chrono_literals;

namespace framewell {

namespace {
constexpr auto recoveryWindowDelay = 800ms;
constexpr auto versionCheckDelay = 5s;
const QString quitKeepsWindowsKey = QStringLiteral("NSQuitAlwaysKeepsWindows");
}  // namespace

void AppLifecycleDelegate::applicationWillFinishLaunching(SingleInstance* singleInstance,
                                                          const QStringList& commandLineURLs) {
    // Windows are neither tabbed nor kept for restoration by this application.
    env_.defaults.set(quitKeepsWindowsKey, false);
    observeWindows();
    if (env_.runningUnderTestHost || singleInstance == nullptr || env_.bundleIdentifier.isEmpty()) {
        return;
    }
    const auto role = singleInstance->claim();
    if (!role) {
        // Without a usable private folder the rule cannot be applied; this
        // copy stays rather than leaving the user with no application.
        logWarning("App", QStringLiteral("[Single Instance] lock unavailable; continuing error=%1")
                              .arg(logText(role.error().describe())));
        return;
    }
    if (*role == SingleInstance::Role::primary) {
        connect(singleInstance, &SingleInstance::activationRequested, this,
                &AppLifecycleDelegate::handleActivationRequest);
        return;
    }
    isDuplicateInstance_ = true;
    const QString lockPath = QDir(singleInstance->folder()).filePath(QString::fromLatin1(SingleInstance::lockFileName));
    const std::optional<qint64> keeper = platform::InstanceLock::holderProcessID(lockPath);
    logWarning("App", QStringLiteral("[Single Instance] duplicate pid=%1; activating keeper pid=%2")
                          .arg(QCoreApplication::applicationPid())
                          .arg(keeper ? QString::number(*keeper) : QStringLiteral("unknown")));
    QPointer<AppLifecycleDelegate> self(this);
    singleInstance->forwardToPrimary(commandLineURLs, [self](bool /*delivered*/) {
        if (self) {
            self->requestQuit();
        }
    });
}

void AppLifecycleDelegate::applicationDidFinishLaunching() {
    if (env_.hooks.startHighlightAutoSlicer) {
        env_.hooks.startHighlightAutoSlicer();
    }
    if (isDuplicateInstance_) {
        return;
    }
    env_.defaults.set(quitKeepsWindowsKey, false);
    env_.l10n.applyLanguage();
    if (!env_.runningUnderTestHost && env_.hooks.offerMoveToApplications) {
        const QString language = env_.l10n.accountLanguageOverride().value_or(env_.l10n.preferredLanguage());
        const QString normalized = L10nManager::normalizedLanguageCode(language, L10nManager::systemPreferredLanguages());
        if (env_.hooks.offerMoveToApplications(normalized)) {
            return;
        }
    }
    const QString installDateKey = QStringLiteral("installDate");
    if (!env_.defaults.contains(installDateKey)) {
        env_.defaults.set(installDateKey, env_.scheduler.clock().currentDateTimeUtc());
    }
    const QString launchCountKey = QStringLiteral("launchCount");
    env_.defaults.set(launchCountKey, env_.defaults.integerValue(launchCountKey).value_or(0) + 1);

    QPointer<AppLifecycleDelegate> self(this);
    env_.scheduler.post([self] {
        if (self) {
            self->fitMainWindowToScreen();
        }
    });
    if (!env_.runningUnderTestHost) {
        env_.scheduler.postAfter(recoveryWindowDelay, [self] {
            if (AppLifecycleDelegate* delegate = self.data()) {
                delegate->ensureMainWindow(false);
            }
        });
    }
    if (env_.bundleIdentifier == QLatin1String(productionBundleIdentifier)) {
        env_.scheduler.postAfter(versionCheckDelay, [self] {
            AppLifecycleDelegate* delegate = self.data();
            if (delegate && delegate->env_.hooks.runAutomaticVersionCheck) {
                delegate->env_.hooks.runAutomaticVersionCheck();
            }
        });
    }
}

void AppLifecycleDelegate::observeWindows() {
    if (!mainWindowResolvedObservation_.isActive()) {
        mainWindowResolvedObservation_ = env_.notifications.addObserver(
            QString::fromLatin1(mainWindowResolvedNotification),
            [this](const platform::Notification& notification) { captureWindowIdentityResolved(notification); });
    }
    if (!focusWindowConnection_ && qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        focusWindowConnection_ = connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focus) {
            if (focus == nullptr) {
                return;
            }
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (widget->windowHandle() == focus) {
                    captureWindowDidBecomeMain(widget);
                    return;
                }
            }
        });
    }
}

void AppLifecycleDelegate::captureWindowDidBecomeMain(QWidget* window) {
    if (window != nullptr && isMainCaptureWindowIdentifier(window->objectName())) {
        installCloseGuard(*window);
    }
}

void AppLifecycleDelegate::captureWindowIdentityResolved(const platform::Notification& notification) {
    QWidget* const* window = std::any_cast<QWidget*>(&notification.object);
    if (window == nullptr || *window == nullptr || !isMainCaptureWindowIdentifier((*window)->objectName())) {
        return;
    }
    resolveMainWindow();
    if (!hubFirmwareRestorationConsidered_ && !isApplicationTerminating()) {
        hubFirmwareRestorationConsidered_ = true;
        if (env_.hooks.restoreHubFirmwareWindowIfRequested) {
            env_.hooks.restoreHubFirmwareWindowIfRequested();
        }
    }
}

}  // namespace framewell
