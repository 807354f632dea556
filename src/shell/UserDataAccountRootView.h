#pragma once

#include "account/AccountProfile.h"
#include "account/UserDataCoordinator.h"
#include "platform/Clock.h"
#include "platform/WorkItem.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace framewell {

class AccountProfileStore;
class AccountTokenProvider;
class L10nManager;
class UserDataMotionRoot;

namespace platform {
class Scheduler;
class UserDefaults;
}  // namespace platform

// What the capture engine reports for the play-activity samples.
struct CapturePlayState {
    bool applicationActive = false;
    int captureUILeaseCount = 0;
    bool isRunning = false;
    bool isPaused = false;
    bool isStopping = false;
    bool isSourceSleeping = false;
    bool hasFreshVideoSignal = false;  // a frame of known positive size within the last 3.0 s
};
// Capture plays when the application is active, a capture view holds a lease,
// the session runs, is neither paused, stopping nor sleeping, and frames are fresh.
bool isCaptureActivelyPlaying(const CapturePlayState& state);

// The account preferences the root view applies: the account's language
// (`UserDataUIState.effectiveLanguage` with an empty local value: empty for
// "system" or an invalid value) and its "reduce_motion" value, if any.
struct UserDataAccountPreferences {
    QString language;
    std::optional<QVariant> reduceMotion;
};

// The context switch a signed-in profile asks for: close the context when the
// session revision does not fit a signed 64-bit epoch, otherwise switch to
// the profile with the revision as the epoch.
struct AccountContextSwitch {
    bool close = false;
    std::optional<AccountProfile> profile;
    qint64 epoch = 0;
};
AccountContextSwitch accountContextSwitch(const std::optional<AccountProfile>& profile, quint64 storedSessionRevision);

// The account language override a user-data state asks for: the account's
// language while the state is account-scoped, otherwise none.
std::optional<QString> accountLanguageOverride(bool accountScoped, const UserDataAccountPreferences& preferences);

// The root of every main capture window: wraps the window content in the
// motion root, keeps the coordinator's account context in step with the
// signed-in profile, applies the account's language and samples play
// activity every second.
class UserDataAccountRootView : public QWidget {
    Q_OBJECT
public:
    struct Services {
        UserDataCoordinator& coordinator;
        AccountProfileStore& profiles;
        const AccountTokenProvider& tokens;
        L10nManager& l10n;
        platform::UserDefaults& defaults;
        platform::Scheduler& scheduler;
        const platform::Clock& clock;
        std::function<CapturePlayState()> captureState;
        // Operations and state of the user-data sync that its coordinator
        // does not offer yet. Unset ones do nothing; an unset context check
        // treats no context as current, so no activity is tied to an account
        // it cannot be confirmed for.
        std::function<void(const std::optional<AccountProfile>& profile, qint64 epoch)> switchContext;
        std::function<void()> closeContext;
        std::function<void(const std::optional<UserDataReplicaContext>& context, bool active, const QDateTime& date,
                           platform::Duration uptime)>
            recordActivity;
        std::function<bool(const UserDataReplicaContext& context, qint64 revision)> isContextCurrent;
        std::function<UserDataAccountPreferences()> accountPreferences;
    };

    // Takes ownership of `content` (the main window's content view).
    UserDataAccountRootView(QWidget* content, Services services, QWidget* parent = nullptr);
    ~UserDataAccountRootView() override;

    UserDataMotionRoot* motionRoot() const { return motionRoot_; }

    enum class ActivityMode { automatic, off };
    void recordActivity(ActivityMode mode);
    void finishActivity();

    // The account preferences changed (the coordinator's own changes are observed).
    void coordinatorStateChanged();
    // The machine is about to sleep.
    void systemWillSleep();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void switchAccountContext(const std::optional<AccountProfile>& profile);
    void applyAccountLanguage(bool accountScoped, const UserDataAccountPreferences& preferences);
    void stopClock();

    Services services_;
    UserDataMotionRoot* motionRoot_ = nullptr;
    platform::WorkItem activityClock_;
    bool activityOpen_ = false;
};

}  // namespace framewell
