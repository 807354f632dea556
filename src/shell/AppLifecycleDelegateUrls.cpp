#include "shell/AppLifecycleDelegate.h"

#include "account/ExternalBrowserOAuthBroker.h"

namespace framewell {

void AppLifecycleDelegate::openURLs(const QList<QUrl>& urls) {
    ExternalBrowserOAuthBroker& broker = ExternalBrowserOAuthBroker::shared();
    const bool waiting = broker.isAwaitingCallback() && !broker.hasSystemSession() &&
                         broker.requestCancelled() == std::optional<bool>(false) && broker.isContinuationPending();
    const std::optional<SignInCallbackRoute> route =
        routeSignInCallback(urls, waiting ? broker.expectedState() : std::nullopt);
    if (!route) {
        return;
    }
    broker.complete(route->result, broker.activeRequestID());
    if (QWidget* window = resolveMainWindow()) {
        activateApplication(*window);
    }
}

std::optional<AppLifecycleDelegate::SignInCallbackRoute> AppLifecycleDelegate::routeSignInCallback(
    const QList<QUrl>& urls, const std::optional<QString>& expectedState) {
    if (!expectedState) {
        return std::nullopt;
    }
    for (qsizetype index = 0; index < urls.size(); ++index) {
        OAuthCallbackResult result = ExternalBrowserOAuthBroker::parseCallbackURL(urls[index], *expectedState);
        if (result.kind != OAuthCallbackResult::Kind::notCallback) {
            return SignInCallbackRoute{index, std::move(result)};
        }
    }
    return std::nullopt;
}

QList<QUrl> AppLifecycleDelegate::handedOverURLs(const QStringList& texts) {
    QList<QUrl> parsed;
    for (const QString& text : texts) {
        const QUrl url(text, QUrl::StrictMode);
        if (url.isValid()) {
            parsed.append(url);
        }
    }
    return parsed;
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
    openURLs(handedOverURLs(urls));
    applicationShouldHandleReopen(true);
}

}  // namespace framewell
