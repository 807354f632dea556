#pragma once

#include "account/ExternalBrowserOAuthBroker.h"
#include "account/UserDataCoordinator.h"
#include "app/FileLogger.h"
#include "app/L10nManager.h"
#include "capture/engine/PreviewSessionStore.h"
#include "platform/NotificationCenter.h"
#include "platform/Scheduler.h"
#include "platform/UserDefaults.h"
#include "shell/AlertPresenter.h"
#include "shell/CaptureMainWindowMarker.h"
#include "shell/CaptureWindowDelegateProxy.h"
#include "shell/SingleInstance.h"
#include "studio/StudioMacController.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace framewell {

// True while a quit sequence runs: the main window, the studio and the hub
// firmware window start no new work then. Readable from any thread.
bool isApplicationTerminating();
void setApplicationTerminating(bool terminating);

// The capture engine and the user-data coordinator of the shown main window
// (main thread only). The main window registers them when it is shown.
PreviewSessionStore* activeCaptureStore();
void setActiveCaptureStore(PreviewSessionStore* store);
UserDataCoordinator* activeUserDataCoordinator();
void setActiveUserDataCoordinator(UserDataCoordinator* coordinator);

// What the shell calls in services that other areas own. Every hook may be
// left empty: it then does nothing (or answers false).
struct AppLifecycleHooks {
    std::function<void()> startHighlightAutoSlicer;
    // Offered the normalised language; true when the application is already
    // quitting to reopen from its installed location.
    std::function<bool(const QString& languageCode)> offerMoveToApplications;
    // The automatic version check followed by the silent update check.
    std::function<void()> runAutomaticVersionCheck;
    // Shows the hub firmware window when the user left it open last time.
    std::function<void()> restoreHubFirmwareWindowIfRequested;
    // While a hub firmware write runs: shows the firmware window and its alert
    // and answers true. Empty: the firmware engine's write flag decides and
    // the shell shows the alert itself.
    std::function<bool()> blockIfFirmwareWriting;
    std::function<void()> closeUserDataPresentation;
    std::function<void()> beginForegroundSession;
    std::function<void()> endForegroundSession;
    std::function<void()> saveReviewProgress;
    std::function<void()> resetRemoteControl;
    std::function<void()> stopStorageAccess;
    // The content of a recovery main window (empty: a blank widget).
    std::function<QWidget*()> makeMainWindowContent;
    // Capture starts again after a cancelled quit stopped it while the main
    // window stays.
    std::function<void()> resumeCapture;
    // Ends the event loop; the application's default is QCoreApplication::exit.
    std::function<void()> terminate;
};

// The application's lifecycle: launch (single instance, start-up chores,
// one main capture window), quitting with its guard, URLs opened on the
// application, reopen and activation. One instance for the life of the
// process, on the main thread.
class AppLifecycleDelegate final : public QObject {
    Q_OBJECT
public:
    enum class TerminateReply { now, cancel, later };

    static constexpr const char* productionBundleIdentifier = "com.ravik.capture.macos";
    static constexpr const char* labBundleIdentifier = "com.ravik.capture.macos.v21lab";

    struct Environment {
        platform::Scheduler& scheduler;
        FileLogger& log;
        platform::UserDefaults& defaults;
        L10nManager& l10n;
        platform::NotificationCenter& notifications;
        AlertPresenter& alerts;
        StudioMacController& studio;
        // The capture engine used while no shown main window registered its
        // own. Asked only when a window or the quit needs it, so a copy that
        // hands over to the running one never creates an engine (and never
        // touches the output folders the running one writes).
        std::function<PreviewSessionStore&()> sharedCaptureStore;
        QString bundleIdentifier;
        bool runningUnderTestHost = false;
        AppLifecycleHooks hooks;
    };

    explicit AppLifecycleDelegate(Environment environment, QObject* parent = nullptr);
    ~AppLifecycleDelegate() override;

    // "XCTestConfigurationFilePath" in the environment marks a test host.
    static bool isRunningUnderTestHost();

    // --- Launch -----------------------------------------------------------
    // Before any window exists. `singleInstance` (may be null: no rule) is
    // claimed here; a duplicate copy hands `commandLineURLs` and an
    // activation request to the copy that stays and then quits.
    void applicationWillFinishLaunching(SingleInstance* singleInstance, const QStringList& commandLineURLs);
    // After the main window was created (a duplicate copy creates none).
    void applicationDidFinishLaunching();

    bool isDuplicateInstance() const { return isDuplicateInstance_; }

    // --- Main window --------------------------------------------------------
    QWidget* resolveMainWindow();
    void ensureMainWindow(bool forceActivate);
    void fitMainWindowToScreen();
    void installCloseGuard(QWidget& window);
    void removeCloseGuard(QWidget& window);
    void captureWindowWillClose(QWidget* window);
    QWidget* recoveredMainWindow() const { return recoveredMainWindow_; }
    CaptureWindowDelegateProxy* closeGuard(QWidget* window) const;

    // The frame a main window is given when it does not fit the visible
    // frame of its screen; none when it fits.
    static std::optional<QRect> fittedFrame(const QRect& frame, const QRect& visibleFrame);

    // --- Quitting -----------------------------------------------------------
    // A quit request (menu, signal, duplicate copy). Answers at once (now,
    // cancel) or later through `terminationReplied`.
    TerminateReply applicationShouldTerminate();
    // Closing the last main window quits the application, as Linux desktop
    // applications do: the close becomes a quit request, so the quit guard
    // (recording, hub firmware) asks first.
    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }
    // Whether closing `window` quits (it is the last main window shown); if
    // so, the quit request is on its way.
    bool closeQuitsApplication(QWidget* window);
    // Asks applicationShouldTerminate and terminates when it answers now.
    void requestQuit();
    // Once, after the event loop ended.
    void applicationWillTerminate();
    void cancelTermination();
    bool isTerminationPending() const { return isTerminationPending_; }

    // --- URLs, reopen, activation -------------------------------------------
    void openURLs(const QList<QUrl>& urls);
    // The one URL among `urls` that completes the browser sign-in waiting for
    // `expectedState` (none waiting: nothing): the first sign-in callback for
    // that state, at `index`. Every other URL opens nothing.
    struct SignInCallbackRoute {
        qsizetype index = 0;
        OAuthCallbackResult result;
    };
    static std::optional<SignInCallbackRoute> routeSignInCallback(const QList<QUrl>& urls,
                                                                  const std::optional<QString>& expectedState);
    // The texts a later copy handed over that are valid URLs, in order.
    static QList<QUrl> handedOverURLs(const QStringList& texts);
    // Answers whether the default reopen behaviour should apply (never).
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    void applicationDidBecomeActive();
    void applicationDidResignActive();
    // A later copy asked this one to come forward with its URLs.
    void handleActivationRequest(const QStringList& urls);

signals:
    // The deferred answer to a quit request that answered later: true ends
    // the application (the terminate hook has run), false keeps it.
    void terminationReplied(bool terminate);

private:
    void replyToTermination(bool terminate);
    void beginTerminationOperation(PreviewSessionStore& store);
    void continueAfterRecordingStopped(std::optional<UserDataActivityFinishIntent> intent);
    void startTerminationSequence(std::optional<UserDataActivityFinishIntent> intent);
    void drainCaptureGraph(std::optional<UserDataActivityFinishIntent> intent);
    void captureGraphDrainFinished(bool drained, const QUuid& operationID,
                                   std::optional<UserDataActivityFinishIntent> intent);
    void captureGraphDrainFailed(const QUuid& operationID, QPointer<PreviewSessionStore> store);
    void closeUserDataActivity(std::optional<UserDataActivityFinishIntent> intent);
    void userDataActivityCloseFinished(const QUuid& finishID, bool finished);
    void finishTermination();
    PreviewSessionStore& captureStore() const;
    bool blockIfFirmwareWriting() const;
    QString text(const char* key) const;
    void logWarning(const char* category, const QString& message) const;
    void activateApplication(QWidget& window) const;
    void observeWindows();
    void captureWindowDidBecomeMain(QWidget* window);
    void captureWindowIdentityResolved(const platform::Notification& notification);

    Environment env_;
    bool isDuplicateInstance_ = false;
    QPointer<QWidget> recoveredMainWindow_;
    std::map<QWidget*, std::unique_ptr<CaptureWindowDelegateProxy>> captureWindowDelegates_;
    bool isTerminationPending_ = false;
    std::optional<QUuid> terminationFinishID_;
    std::optional<QUuid> terminationGraphOperationID_;
    bool hubFirmwareRestorationConsidered_ = false;
    platform::NotificationCenter::Observation mainWindowResolvedObservation_;
    QMetaObject::Connection focusWindowConnection_;
};

}  // namespace framewell
