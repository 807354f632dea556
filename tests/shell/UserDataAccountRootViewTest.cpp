#include "shell/UserDataAccountRootView.h"

#include "account/AccountProfileStore.h"
#include "app/L10nManager.h"
#include "platform/Clock.h"
#include "platform/ManualScheduler.h"
#include "platform/UserDefaults.h"
#include "shell/AppLifecycleDelegate.h"
#include "shell/UserDataMotionRoot.h"
#include "support/FakeAccountTokenProvider.h"
#include "support/ScopedMainScheduler.h"
#include "support/TempDir.h"

#include <QLabel>
#include <QStringList>

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace framewell {
namespace {

using namespace std::chrono_literals;

TEST(UserDataMotion, ReduceMotionDecision) {
    struct Case {
        bool system;
        bool device;
        bool accountScoped;
        std::optional<QVariant> account;
        bool expected;
    };
    const std::vector<Case> cases = {
        {false, false, false, std::nullopt, false},
        {false, true, false, std::nullopt, true},
        {false, true, false, QVariant(false), true},  // not account-scoped: account value unused
        {false, true, true, QVariant(false), false},  // the account overrides the device
        {false, false, true, QVariant(true), true},
        {false, true, true, std::nullopt, false},     // no account value: false, device ignored
        {false, true, true, QVariant(QStringLiteral("true")), false},  // not a boolean
        {false, false, true, QVariant(1), false},
        {true, false, true, QVariant(false), true},   // the system setting wins
        {true, false, false, std::nullopt, true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(resolveReduceMotion(c.system, c.device, c.accountScoped, c.account), c.expected) << "case " << i;
    }
}

TEST(UserDataMotion, RootPublishesTheDecisionOnItsContent) {
    platform::UserDefaults defaults;
    auto* content = new QLabel();
    UserDataMotionRoot root(content, defaults);
    EXPECT_FALSE(content->property(UserDataMotionRoot::reduceMotionProperty).toBool());

    defaults.set(QStringLiteral("preferredReduceMotion"), true);
    EXPECT_TRUE(root.reduceMotion());
    EXPECT_TRUE(content->property(UserDataMotionRoot::reduceMotionProperty).toBool());

    root.setAccountPreferences(true, QVariant(false));
    EXPECT_FALSE(content->property(UserDataMotionRoot::reduceMotionProperty).toBool());
    root.setSystemReduceMotion(true);
    EXPECT_TRUE(content->property(UserDataMotionRoot::reduceMotionProperty).toBool());
}

TEST(UserDataAccountRoot, PlayingNeedsEveryCondition) {
    const CapturePlayState playing{true, 1, true, false, false, false, true};
    EXPECT_TRUE(isCaptureActivelyPlaying(playing));
    const std::vector<std::pair<const char*, void (*)(CapturePlayState&)>> breakers = {
        {"inactive application", [](CapturePlayState& s) { s.applicationActive = false; }},
        {"no lease", [](CapturePlayState& s) { s.captureUILeaseCount = 0; }},
        {"not running", [](CapturePlayState& s) { s.isRunning = false; }},
        {"paused", [](CapturePlayState& s) { s.isPaused = true; }},
        {"stopping", [](CapturePlayState& s) { s.isStopping = true; }},
        {"sleeping source", [](CapturePlayState& s) { s.isSourceSleeping = true; }},
        {"stale frames", [](CapturePlayState& s) { s.hasFreshVideoSignal = false; }},
    };
    for (const auto& [name, breakIt] : breakers) {
        CapturePlayState state = playing;
        breakIt(state);
        EXPECT_FALSE(isCaptureActivelyPlaying(state)) << name;
    }
}

TEST(UserDataAccountRoot, ContextSwitchAndLanguageDecisions) {
    const AccountProfile profile{QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"), QStringLiteral("global")};
    const AccountContextSwitch signedIn = accountContextSwitch(profile, 7);
    EXPECT_FALSE(signedIn.close);
    EXPECT_EQ(signedIn.epoch, 7);
    ASSERT_TRUE(signedIn.profile);
    EXPECT_EQ(signedIn.profile->accountID, profile.accountID);

    const AccountContextSwitch signedOut = accountContextSwitch(std::nullopt, 3);
    EXPECT_FALSE(signedOut.close);
    EXPECT_FALSE(signedOut.profile);
    EXPECT_EQ(signedOut.epoch, 3);

    const quint64 largest = static_cast<quint64>(std::numeric_limits<qint64>::max());
    EXPECT_FALSE(accountContextSwitch(profile, largest).close);
    EXPECT_TRUE(accountContextSwitch(profile, largest + 1).close);

    const UserDataAccountPreferences japanese{QStringLiteral("ja"), std::nullopt};
    EXPECT_EQ(accountLanguageOverride(false, japanese), std::nullopt);
    EXPECT_EQ(accountLanguageOverride(true, japanese), std::optional<QString>(QStringLiteral("ja")));
    // "system" arrives as an empty language: an override that follows the system.
    EXPECT_EQ(accountLanguageOverride(true, {}), std::optional<QString>(QString()));
}

class RecordingCoordinator final : public UserDataCoordinator {
public:
    QCoro::Task<bool> finishActivity(UserDataActivityFinishIntent intent, QDateTime,
                                     std::chrono::nanoseconds) override {
        calls->append(QStringLiteral("finish %1 %2")
                          .arg(intent.context ? intent.context->accountID : QStringLiteral("none"))
                          .arg(intent.revision));
        co_return true;
    }
    QStringList* calls = nullptr;
};

class CountingL10n final : public L10nManager {
public:
    using L10nManager::L10nManager;
    void setAccountLanguageOverride(const std::optional<QString>& code) override {
        overrides.push_back(code);
        L10nManager::setAccountLanguageOverride(code);
    }
    std::vector<std::optional<QString>> overrides;
};

class UserDataAccountRootViewTest : public ::testing::Test {
protected:
    UserDataAccountRootViewTest() {
        coordinator.calls = &calls;
        UserDataUIState global;
        global.context = UserDataReplicaContext{QStringLiteral("acct-a"), QStringLiteral("global")};
        coordinator.setStandInState(global, 4);
        tokens.revision = 9;
    }

    std::unique_ptr<UserDataAccountRootView> makeView() {
        UserDataAccountRootView::Services services{coordinator, profiles, tokens, l10n, defaults, scheduler, clock,
                                                   [this] { return capture; }, {}, {}, {}, {}, {}};
        services.switchContext = [this](const std::optional<AccountProfile>& profile, qint64 epoch) {
            calls.append(
                QStringLiteral("switch %1 %2").arg(profile ? profile->accountID : QStringLiteral("none")).arg(epoch));
        };
        services.closeContext = [this] { calls.append(QStringLiteral("close")); };
        services.recordActivity = [this](const std::optional<UserDataReplicaContext>& context, bool active,
                                         const QDateTime&, platform::Duration) {
            calls.append(QStringLiteral("activity %1 %2")
                             .arg(context ? context->accountID : QStringLiteral("none"),
                                  active ? QStringLiteral("on") : QStringLiteral("off")));
        };
        services.isContextCurrent = [this](const UserDataReplicaContext& context, qint64 revision) {
            return context.accountID == QLatin1String("acct-a") && revision == currentRevision;
        };
        services.accountPreferences = [this] { return preferences; };
        return std::make_unique<UserDataAccountRootView>(new QLabel(), std::move(services));
    }

    void setScoped(bool scoped) {
        UserDataUIState state;
        state.accountScoped = scoped;
        state.context = coordinator.state().context;
        coordinator.setStandInState(state, coordinator.revision());
    }

    platform::VirtualClock clock;
    platform::ManualScheduler scheduler{clock};
    test::ScopedMainScheduler mainScheduler{scheduler};
    platform::UserDefaults defaults;
    test::TempDir folder;
    CountingL10n l10n{defaults, folder.path()};
    AccountProfileStore profiles;
    test::FakeAccountTokenProvider tokens;
    RecordingCoordinator coordinator;
    QStringList calls;
    qint64 currentRevision = 4;
    UserDataAccountPreferences preferences;
    CapturePlayState capture{true, 1, true, false, false, false, true};
};

TEST_F(UserDataAccountRootViewTest, FollowsTheProfileOneTurnLater) {
    auto view = makeView();
    EXPECT_TRUE(calls.isEmpty());
    scheduler.runPending();
    EXPECT_EQ(calls, QStringList{QStringLiteral("switch none 9")});  // signed out

    calls.clear();
    profiles.setProfile(AccountProfile{QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"),
                                       QStringLiteral("global")});
    EXPECT_TRUE(calls.isEmpty());
    scheduler.runPending();
    EXPECT_EQ(calls, QStringList{QStringLiteral("switch 0f8fad5b-d9cb-469f-a165-70867728950e 9")});

    calls.clear();
    tokens.revision = std::numeric_limits<quint64>::max();
    profiles.setProfile(std::nullopt);
    scheduler.runPending();
    EXPECT_EQ(calls, QStringList{QStringLiteral("close")});

    // Nothing runs for a view that went away before its turn.
    calls.clear();
    profiles.setProfile(std::nullopt);
    view.reset();
    calls.clear();
    scheduler.runPending();
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(UserDataAccountRootViewTest, AppliesTheAccountLanguageAndMotion) {
    preferences = {QStringLiteral("ja"), QVariant(true)};
    setScoped(true);
    auto view = makeView();
    scheduler.runPending();
    ASSERT_FALSE(l10n.overrides.empty());
    EXPECT_EQ(l10n.overrides.back(), std::optional<QString>(QStringLiteral("ja")));
    EXPECT_TRUE(view->motionRoot()->reduceMotion());

    setScoped(false);  // the view observes the coordinator itself
    scheduler.runPending();
    EXPECT_EQ(l10n.overrides.back(), std::nullopt);
    EXPECT_FALSE(view->motionRoot()->reduceMotion());
}

TEST_F(UserDataAccountRootViewTest, SamplesActivityEverySecondWhileShownAndFinishesWhenClosed) {
    auto view = makeView();
    scheduler.runPending();
    setActiveUserDataCoordinator(nullptr);
    view->show();
    EXPECT_EQ(activeUserDataCoordinator(), &coordinator);
    calls.clear();

    scheduler.advance(1s);
    EXPECT_EQ(calls, QStringList{QStringLiteral("activity acct-a on")});

    // A paused source, or a context that is no longer current, records off / no context.
    capture.isPaused = true;
    scheduler.advance(1s);
    capture.isPaused = false;
    currentRevision = 5;
    scheduler.advance(1s);
    view->systemWillSleep();
    EXPECT_EQ(calls,
              (QStringList{QStringLiteral("activity acct-a on"), QStringLiteral("activity acct-a off"),
                           QStringLiteral("activity none on"), QStringLiteral("activity none off")}));

    calls.clear();
    view->close();
    EXPECT_EQ(calls,
              (QStringList{QStringLiteral("activity none off"), QStringLiteral("finish acct-a 4")}));
    calls.clear();
    scheduler.advance(3s);
    view.reset();
    EXPECT_TRUE(calls.isEmpty());
}

}  // namespace
}  // namespace framewell
