#include "shell/AppLifecycleDelegate.h"

#include "firmware/HubFirmwareModel.h"
#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcessEnvironment>
#include <QWindow>

#include <atomic>

namespace framewell {

namespace {
std::atomic<bool> applicationTerminating{false};
QPointer<PreviewSessionStore> activeCaptureStoreReference;
QPointer<UserDataCoordinator> activeUserDataCoordinatorReference;
}  // namespace

bool isApplicationTerminating() { return applicationTerminating.load(std::memory_order_acquire); }

void setApplicationTerminating(bool terminating) {
    applicationTerminating.store(terminating, std::memory_order_release);
}

PreviewSessionStore* activeCaptureStore() { return activeCaptureStoreReference.data(); }

void setActiveCaptureStore(PreviewSessionStore* store) {
    platform::assertMainThread();
    activeCaptureStoreReference = store;
}

UserDataCoordinator* activeUserDataCoordinator() { return activeUserDataCoordinatorReference.data(); }

void setActiveUserDataCoordinator(UserDataCoordinator* coordinator) {
    platform::assertMainThread();
    activeUserDataCoordinatorReference = coordinator;
}

AppLifecycleDelegate::AppLifecycleDelegate(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {}

AppLifecycleDelegate::~AppLifecycleDelegate() {
    if (focusWindowConnection_) {
        disconnect(focusWindowConnection_);
    }
}

bool AppLifecycleDelegate::isRunningUnderTestHost() {
    return QProcessEnvironment::systemEnvironment().contains(QStringLiteral("XCTestConfigurationFilePath"));
}

PreviewSessionStore& AppLifecycleDelegate::captureStore() const {
    PreviewSessionStore* active = activeCaptureStore();
    return active != nullptr ? *active : env_.sharedCaptureStore();
}

bool AppLifecycleDelegate::blockIfFirmwareWriting() const {
    if (env_.hooks.blockIfFirmwareWriting) {
        return env_.hooks.blockIfFirmwareWriting();
    }
    // Until the hub firmware window registers its own guard, the engine's
    // flag decides and the alert is shown here.
    if (!HubFirmwareModel::writeInProgress()) {
        return false;
    }
    env_.alerts.runModal({text("hub_firmware.keep_connected"), text("hub_firmware.close_blocked"),
                          {text("hub_firmware.continue_waiting")}});
    return true;
}

QString AppLifecycleDelegate::text(const char* key) const {
    return env_.l10n.text(QString::fromLatin1(key));  // a missing text shows its key
}

void AppLifecycleDelegate::logWarning(const char* category, const QString& message) const {
    env_.log.log(QStringLiteral("W"), QString::fromLatin1(category), message);
}

void AppLifecycleDelegate::activateApplication(QWidget& window) const {
    // A minimized window comes back as it was before, not just raised behind
    // its icon.
    if (window.isMinimized()) {
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    }
    window.show();
    window.raise();
    window.activateWindow();
}

}  // namespace framewell
