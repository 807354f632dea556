#include "shell/UserDataAccountRootView.h"

#include "account/AccountProfileStore.h"
#include "account/AccountTokenProvider.h"
#include "app/L10nManager.h"
#include "platform/MainThread.h"
#include "platform/Scheduler.h"
#include "shell/AppLifecycleDelegate.h"
#include "shell/UserDataMotionRoot.h"

#include <QGuiApplication>
#include <QHideEvent>
#include <QShowEvent>
#include <QVBoxLayout>

#include <chrono>
#include <limits>

namespace framewell {

bool isCaptureActivelyPlaying(const CapturePlayState& state) {
    return state.applicationActive && state.captureUILeaseCount > 0 && state.isRunning && !state.isPaused &&
           !state.isStopping && !state.isSourceSleeping && state.hasFreshVideoSignal;
}

AccountContextSwitch accountContextSwitch(const std::optional<AccountProfile>& profile, quint64 storedSessionRevision) {
    if (storedSessionRevision > static_cast<quint64>(std::numeric_limits<qint64>::max())) {
        return {true, std::nullopt, 0};
    }
    return {false, profile, static_cast<qint64>(storedSessionRevision)};
}

std::optional<QString> accountLanguageOverride(bool accountScoped, const UserDataAccountPreferences& preferences) {
    if (!accountScoped) {
        return std::nullopt;
    }
    return preferences.language;
}

UserDataAccountRootView::UserDataAccountRootView(QWidget* content, Services services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
    platform::assertMainThread();
    auto* const layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    motionRoot_ = new UserDataMotionRoot(content, services_.defaults, this);
    if (content != nullptr) {
        // The content finds the coordinator's owner through its ancestors; the
        // property makes the root easy to reach without knowing the tree.
        content->setProperty("userDataAccountRoot", QVariant::fromValue(static_cast<QObject*>(this)));
    }
    layout->addWidget(motionRoot_);

    // Each reaction runs one main-queue turn later, holding the view weakly.
    connect(&services_.profiles, &AccountProfileStore::changed, this, [this] {
        services_.scheduler.post([self = QPointer<UserDataAccountRootView>(this),
                                  profile = services_.profiles.profile()] {
            if (self) {
                self->switchAccountContext(profile);
            }
        });
    });
    // A published value is also delivered once when the view starts observing it.
    services_.scheduler.post([self = QPointer<UserDataAccountRootView>(this)] {
        if (UserDataAccountRootView* view = self.data()) {
            view->switchAccountContext(view->services_.profiles.profile());
        }
    });
    connect(&services_.coordinator, &UserDataCoordinator::changed, this,
            &UserDataAccountRootView::coordinatorStateChanged);
    coordinatorStateChanged();

    if (auto* const app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive) {
                recordActivity(ActivityMode::off);
            }
        });
    }
}

UserDataAccountRootView::~UserDataAccountRootView() {
    stopClock();
    if (activityOpen_) {
        finishActivity();
    }
}

void UserDataAccountRootView::coordinatorStateChanged() {
    const bool accountScoped = services_.coordinator.state().accountScoped;
    const UserDataAccountPreferences preferences =
        services_.accountPreferences ? services_.accountPreferences() : UserDataAccountPreferences{};
    motionRoot_->setAccountPreferences(accountScoped, preferences.reduceMotion);
    services_.scheduler.post([self = QPointer<UserDataAccountRootView>(this), accountScoped, preferences] {
        if (self) {
            self->applyAccountLanguage(accountScoped, preferences);
        }
    });
}

void UserDataAccountRootView::systemWillSleep() { recordActivity(ActivityMode::off); }

void UserDataAccountRootView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    setActiveUserDataCoordinator(&services_.coordinator);
    activityOpen_ = true;
    if (activityClock_.isCancelled()) {
        activityClock_ = services_.scheduler.repeat(std::chrono::seconds(1),
                                                    [self = QPointer<UserDataAccountRootView>(this)] {
                                                        if (self) {
                                                            self->recordActivity(ActivityMode::automatic);
                                                        }
                                                    });
    }
}

void UserDataAccountRootView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Minimising is not going away: only a hide the application asked for is.
    if (!event->spontaneous() && activityOpen_) {
        stopClock();
        finishActivity();
    }
}

void UserDataAccountRootView::stopClock() {
    activityClock_.cancel();
    activityClock_ = {};
}

void UserDataAccountRootView::switchAccountContext(const std::optional<AccountProfile>& profile) {
    const AccountContextSwitch change = accountContextSwitch(profile, services_.tokens.sessionRevision());
    if (change.close) {
        if (services_.closeContext) {
            services_.closeContext();
        }
        return;
    }
    if (services_.switchContext) {
        services_.switchContext(change.profile, change.epoch);
    }
}

void UserDataAccountRootView::applyAccountLanguage(bool accountScoped, const UserDataAccountPreferences& preferences) {
    services_.l10n.setAccountLanguageOverride(accountLanguageOverride(accountScoped, preferences));
}

void UserDataAccountRootView::recordActivity(ActivityMode mode) {
    const bool playing =
        mode == ActivityMode::automatic && services_.captureState && isCaptureActivelyPlaying(services_.captureState());
    const UserDataCoordinator& coordinator = services_.coordinator;
    std::optional<UserDataReplicaContext> context;
    const std::optional<UserDataReplicaContext>& stateContext = coordinator.state().context;
    if (stateContext && services_.isContextCurrent &&
        services_.isContextCurrent(*stateContext, coordinator.revision())) {
        context = stateContext;
    }
    if (services_.recordActivity) {
        services_.recordActivity(context, playing, services_.clock.currentDateTimeUtc(),
                                 services_.clock.monotonicNow().time_since_epoch());
    }
}

void UserDataAccountRootView::finishActivity() {
    activityOpen_ = false;
    recordActivity(ActivityMode::off);
    UserDataCoordinator& coordinator = services_.coordinator;
    UserDataActivityFinishIntent intent{coordinator.state().context, coordinator.revision()};
    // The answer is not needed here; the coordinator keeps the task's result alive.
    QCoro::connect(coordinator.finishActivity(std::move(intent), services_.clock.currentDateTimeUtc(),
                                              services_.clock.monotonicNow().time_since_epoch()),
                   &coordinator, [](bool) {});
}

}  // namespace framewell
