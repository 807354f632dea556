#include "shell/AppLifecycleDelegate.h"

#include "account/ExternalBrowserOAuthBroker.h"

namespace framewell {

void AppLifecycleDelegate::openURLs(const QList<QUrl>& urls) {
    ExternalBrowserOAuthBroker& broker = ExternalBrowserOAuthBroker::shared();
    bool handled = false;
    for (const QUrl& url : urls) {
        const bool waiting = broker.isAwaitingCallback() && !broker.hasSystemSession() &&
                             broker.requestCancelled() == std::optional<bool>(false) &&
                             broker.isContinuationPending() && broker.expectedState().has_value();
        if (!waiting) {
            continue;
        }
        const OAuthCallbackResult result = ExternalBrowserOAuthBroker::parseCallbackURL(url, *broker.expectedState());
        if (result.kind == OAuthCallbackResult::Kind::notCallback) {
            continue;
        }
        broker.complete(result, broker.activeRequestID());
        handled = true;
        break;
    }
    if (handled) {
        if (QWidget* window = resolveMainWindow()) {
            activateApplication(*window);
        }
    }
}

bool AppLifecycleDelegate::applicationShouldHandleReopen(bool /*hasVisibleWindows*/) {
    if (isDuplicateInstance_) {
        return false;
    }
    QPointer<AppLifecycleDelegate> self(this);
    env_.scheduler.post([self] {
        if (self) {
            self->ensureMainWindow(true);
        }
    });
    return false;
}

void AppLifecycleDelegate::applicationDidBecomeActive() {
    if (isDuplicateInstance_ || env_.runningUnderTestHost) {
        return;
    }
    if (env_.hooks.beginForegroundSession) {
        env_.hooks.beginForegroundSession();
    }
}

void AppLifecycleDelegate::applicationDidResignActive() {
    if (isDuplicateInstance_ || env_.runningUnderTestHost) {
        return;
    }
    if (env_.hooks.endForegroundSession) {
        env_.hooks.endForegroundSession();
    }
    if (env_.hooks.saveReviewProgress) {
        env_.hooks.saveReviewProgress();
    }
}

void AppLifecycleDelegate::handleActivationRequest(const QStringList& urls) {
    // Only the count: a sign-in callback carries a one-time code.
    env_.log.log(QStringLiteral("I"), QStringLiteral("App"),
                 QStringLiteral("[Single Instance] activation request urls=%1").arg(urls.size()));
    QList<QUrl> parsed;
    for (const QString& text : urls) {
        const QUrl url(text, QUrl::StrictMode);
        if (url.isValid()) {
            parsed.append(url);
        }
    }
    openURLs(parsed);
    applicationShouldHandleReopen(true);
}

}  // namespace framewell
