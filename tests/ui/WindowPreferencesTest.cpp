#include "account/UserDataCoordinator.h"
#include "app/L10nManager.h"
#include "platform/Clock.h"
#include "platform/FakeApplicationStyle.h"
#include "platform/ManualScheduler.h"
#include "platform/UserDefaults.h"
#include "support/ScopedMainScheduler.h"
#include "ui/preferences/AccountPreferencePushes.h"
#include "ui/preferences/WindowPreferences.h"

#include <gtest/gtest.h>

#include <coroutine>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace framewell::test {
namespace {

using Scheme = platform::ApplicationStyle::Scheme;

const UserDataReplicaContext account{QStringLiteral("acct-1"), QStringLiteral("global")};

// The stand-in coordinator, whose writes can be held until the test lets
// them finish, in any order.
class GatedCoordinator final : public UserDataCoordinator {
public:
    // Awaitables may be copied on their way in, so the held coroutine is
    // kept where every copy writes. The awaitable itself holds a plain
    // pointer: this compiler destroys a co_await operand's members twice.
    using Held = std::shared_ptr<std::coroutine_handle<>>;
    struct Gate {
        std::coroutine_handle<>* slot;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting) const noexcept { *slot = waiting; }
        void await_resume() const noexcept {}
    };

    QCoro::Task<std::expected<void, UserDataSyncError>> setValue(UserDataReplicaContext context, QString kind,
                                                                 QString key, UserDataValue value) override {
        calls.push_back({key, value});
        if (gated) {
            const Held slot = std::make_shared<std::coroutine_handle<>>();
            held.push_back(slot);
            co_await Gate{slot.get()};
        }
        co_return co_await UserDataCoordinator::setValue(std::move(context), std::move(kind), std::move(key),
                                                         std::move(value));
    }

    // Lets the held writes finish, the newest first, including those that
    // start meanwhile.
    void finishNewestFirst() {
        while (!held.empty()) {
            const Held slot = held.back();
            held.pop_back();
            slot->resume();
        }
    }

    void publish(bool accountScoped, QHash<QString, UserDataValue> preferences = {}, bool pulled = true,
                 bool withContext = true) {
        UserDataUIState state;
        state.accountScoped = accountScoped;
        state.context = accountScoped && withContext ? std::optional(account) : std::nullopt;
        state.preferences = std::move(preferences);
        state.initialPullComplete = pulled;
        setStandInState(std::move(state), revision() + 1);
    }

    bool gated = false;
    std::vector<std::pair<QString, UserDataValue>> calls;
    std::vector<Held> held;
};

class WindowPreferencesTest : public ::testing::Test {
protected:
    QString stored(const char* key) const { return defaults.stringValue(QString::fromLatin1(key)).value_or("<none>"); }

    platform::VirtualClock clock;
    platform::ManualScheduler scheduler{clock};
    ScopedMainScheduler mainScheduler{scheduler};
    platform::UserDefaults defaults;
    L10nManager l10n{defaults};
    GatedCoordinator coordinator;
    platform::FakeApplicationStyle style;
    AccountPreferencePushes pushes{coordinator};
    WindowPreferences preferences{{defaults, coordinator, l10n, style, pushes}};
};

// Which control a case drives.
enum class Control { theme, hudDensity, timeFormat, language };

WindowPreferences::StringBinding bindingFor(WindowPreferences& preferences, Control control) {
    switch (control) {
    case Control::theme: return preferences.appearanceBinding();
    case Control::hudDensity: return preferences.hudDensityBinding();
    case Control::timeFormat: return preferences.timeFormatBinding();
    case Control::language: break;
    }
    return preferences.languageBinding();
}

struct RefusedCase {
    std::string name;
    Control control;
    QString value;
    friend void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }
};

class RefusedValues : public WindowPreferencesTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedValues, ChangeNeitherStore) {
    for (const bool accountScoped : {false, true}) {
        SCOPED_TRACE(accountScoped ? "account" : "device");
        coordinator.publish(accountScoped);
        bindingFor(preferences, GetParam().control).set(GetParam().value);
        EXPECT_TRUE(coordinator.calls.empty());
        EXPECT_TRUE(coordinator.state().preferences.isEmpty());
        for (const char* key : {"preferredAppearance", "preferredHudDensity", "preferredTimeFormat", "preferredLanguage"}) {
            EXPECT_FALSE(defaults.contains(QString::fromLatin1(key))) << key;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedValues,
                         ::testing::Values(RefusedCase{"Sepia", Control::theme, "sepia"},
                                           RefusedCase{"DarkCapitalised", Control::theme, "Dark"},
                                           RefusedCase{"Dense", Control::hudDensity, "dense"},
                                           RefusedCase{"UpperCaseH", Control::timeFormat, "12H"},
                                           RefusedCase{"Klingon", Control::language, "tlh"}),
                         [](const ::testing::TestParamInfo<RefusedCase>& entry) { return entry.param.name; });

TEST_F(WindowPreferencesTest, DeviceWritesGoToTheWindowSettings) {
    coordinator.publish(false);
    int languageAnnouncements = 0;
    QObject::connect(&l10n, &L10nManager::changed, [&languageAnnouncements] { ++languageAnnouncements; });
    preferences.appearanceBinding().set(QStringLiteral("dark"));
    preferences.hudDensityBinding().set(QStringLiteral("compact"));
    preferences.timeFormatBinding().set(QStringLiteral("12h"));
    preferences.reduceMotionBinding().set(true);
    preferences.languageBinding().set(QStringLiteral("ja"));
    EXPECT_EQ(stored("preferredAppearance"), "dark");
    EXPECT_EQ(stored("preferredHudDensity"), "compact");
    EXPECT_EQ(stored("preferredTimeFormat"), "12h");
    EXPECT_EQ(defaults.boolValue(QStringLiteral("preferredReduceMotion")), true);
    EXPECT_EQ(l10n.preferredLanguage(), "ja");
    EXPECT_EQ(languageAnnouncements, 1);
    EXPECT_TRUE(coordinator.calls.empty());
    // Reads see the device values; "system" as a language is stored as empty.
    EXPECT_EQ(preferences.appearanceBinding().get(), "dark");
    EXPECT_EQ(preferences.hudDensityBinding().get(), "compact");
    EXPECT_EQ(preferences.timeFormatBinding().get(), "12h");
    EXPECT_TRUE(preferences.reduceMotionBinding().get());
    preferences.languageBinding().set(QStringLiteral("system"));
    EXPECT_EQ(l10n.preferredLanguage(), "");
    EXPECT_EQ(preferences.languageBinding().get(), "");
}

TEST_F(WindowPreferencesTest, AccountWritesBeforeTheFirstPullAreDroppedWhileReadsShowTheAccount) {
    for (const bool pulled : {false, true}) {
        // Without a pull, or pulled but without a context.
        coordinator.publish(true, {{QStringLiteral("theme"), QStringLiteral("dark")}}, pulled, !pulled);
        preferences.appearanceBinding().set(QStringLiteral("light"));
        preferences.hudDensityBinding().set(QStringLiteral("compact"));
        preferences.timeFormatBinding().set(QStringLiteral("12h"));
        preferences.reduceMotionBinding().set(true);
        preferences.languageBinding().set(QStringLiteral("ja"));
        EXPECT_TRUE(coordinator.calls.empty());
        EXPECT_EQ(coordinator.state().preferences.size(), 1);
        EXPECT_FALSE(defaults.contains(QStringLiteral("preferredAppearance")));
        EXPECT_FALSE(defaults.contains(QStringLiteral("preferredReduceMotion")));
        EXPECT_EQ(l10n.preferredLanguage(), "");
        EXPECT_EQ(preferences.appearanceBinding().get(), "dark");
        EXPECT_EQ(preferences.hudDensityBinding().get(), "comfortable");
        EXPECT_EQ(preferences.timeFormatBinding().get(), "system");
        EXPECT_FALSE(preferences.reduceMotionBinding().get());
    }
}

TEST_F(WindowPreferencesTest, AccountWritesArePushedAndReadBack) {
    coordinator.publish(true);
    preferences.appearanceBinding().set(QStringLiteral("light"));
    preferences.hudDensityBinding().set(QStringLiteral("compact"));
    preferences.timeFormatBinding().set(QStringLiteral("12h"));
    preferences.reduceMotionBinding().set(true);
    preferences.languageBinding().set(QString());
    const QHash<QString, UserDataValue> expected{{QStringLiteral("theme"), QStringLiteral("light")},
                                                 {QStringLiteral("hud_density"), QStringLiteral("compact")},
                                                 {QStringLiteral("time_format"), QStringLiteral("12h")},
                                                 {QStringLiteral("reduce_motion"), true},
                                                 {QStringLiteral("language"), QStringLiteral("system")}};
    EXPECT_EQ(coordinator.state().preferences, expected);
    EXPECT_EQ(preferences.appearanceBinding().get(), "light");
    EXPECT_EQ(preferences.hudDensityBinding().get(), "compact");
    EXPECT_EQ(preferences.timeFormatBinding().get(), "12h");
    EXPECT_TRUE(preferences.reduceMotionBinding().get());
    EXPECT_EQ(preferences.languageBinding().get(), "");
    // The device's own values stay as they were.
    for (const char* key : {"preferredAppearance", "preferredHudDensity", "preferredTimeFormat",
                            "preferredReduceMotion", "preferredLanguage"}) {
        EXPECT_FALSE(defaults.contains(QString::fromLatin1(key))) << key;
    }
}

TEST_F(WindowPreferencesTest, TheLastChoiceIsStoredWhenWritesFinishOutOfOrder) {
    coordinator.publish(true);
    coordinator.gated = true;
    const auto theme = preferences.appearanceBinding();
    theme.set(QStringLiteral("light"));
    theme.set(QStringLiteral("dark"));
    theme.set(QStringLiteral("system"));
    preferences.hudDensityBinding().set(QStringLiteral("compact"));
    // One write per key at a time; other keys do not wait.
    EXPECT_TRUE(pushes.isSending(QStringLiteral("theme")));
    EXPECT_TRUE(pushes.isSending(QStringLiteral("hud_density")));
    ASSERT_EQ(coordinator.held.size(), 2U);
    coordinator.finishNewestFirst();
    EXPECT_EQ(coordinator.state().preferences.value(QStringLiteral("theme")), UserDataValue(QStringLiteral("system")));
    EXPECT_EQ(coordinator.state().preferences.value(QStringLiteral("hud_density")),
              UserDataValue(QStringLiteral("compact")));
    EXPECT_FALSE(pushes.isSending(QStringLiteral("theme")));
    // The choice made while the first was in flight replaced the one between.
    std::vector<UserDataValue> themeWrites;
    for (const auto& [key, value] : coordinator.calls) {
        if (key == QLatin1String("theme")) {
            themeWrites.push_back(value);
        }
    }
    EXPECT_EQ(themeWrites, (std::vector<UserDataValue>{QStringLiteral("light"), QStringLiteral("system")}));
}

TEST_F(WindowPreferencesTest, ARefusedWriteReleasesItsKey) {
    coordinator.publish(true);
    coordinator.gated = true;
    preferences.timeFormatBinding().set(QStringLiteral("12h"));
    // The account signs out while the write is held: the coordinator refuses it.
    coordinator.publish(false);
    coordinator.finishNewestFirst();
    EXPECT_FALSE(pushes.isSending(QStringLiteral("time_format")));
    EXPECT_TRUE(coordinator.state().preferences.isEmpty());
    coordinator.gated = false;
    coordinator.publish(true);
    preferences.timeFormatBinding().set(QStringLiteral("24h"));
    EXPECT_EQ(coordinator.state().preferences.value(QStringLiteral("time_format")), UserDataValue(QStringLiteral("24h")));
}

TEST_F(WindowPreferencesTest, LanguageReadsOnlyOfferedLanguages) {
    struct Case {
        bool accountScoped;
        std::optional<QString> account;
        QString device;
        QString expected;
    };
    for (const Case& c : {Case{true, "fr", "ja", "en"}, Case{true, "zh-Hant", "ja", "zh-Hant"},
                          Case{true, std::nullopt, "ja", ""}, Case{false, std::nullopt, "", ""},
                          Case{false, std::nullopt, "fr", "en"}, Case{false, std::nullopt, "zh-Hans", "zh-Hans"}}) {
        SCOPED_TRACE(c.device.toStdString() + " " + c.account.value_or("-").toStdString());
        defaults.set(QString::fromLatin1(L10nManager::preferredLanguageKey), c.device);
        QHash<QString, UserDataValue> synced;
        if (c.account) {
            synced.insert(QStringLiteral("language"), *c.account);
        }
        coordinator.publish(c.accountScoped, synced);
        EXPECT_EQ(preferences.languageBinding().get(), c.expected);
    }
}

TEST_F(WindowPreferencesTest, BindingsKeepTheStateTheyWereMadeWith) {
    coordinator.publish(false);
    const auto density = preferences.hudDensityBinding();
    const auto timeFormat = preferences.timeFormatBinding();
    coordinator.publish(true, {{QStringLiteral("hud_density"), QStringLiteral("compact")}});
    // Read against the device state they captured.
    EXPECT_EQ(density.get(), "comfortable");
    // A density chosen in the old section is not stored once signed in
    // meanwhile; a clock format still is.
    density.set(QStringLiteral("compact"));
    timeFormat.set(QStringLiteral("12h"));
    EXPECT_FALSE(defaults.contains(QStringLiteral("preferredHudDensity")));
    EXPECT_EQ(stored("preferredTimeFormat"), "12h");
    EXPECT_TRUE(coordinator.calls.empty());
    // The theme reads the state of now.
    coordinator.publish(true, {{QStringLiteral("theme"), QStringLiteral("dark")}});
    EXPECT_EQ(preferences.appearanceBinding().get(), "dark");
}

TEST_F(WindowPreferencesTest, AppearanceFollowsTheEffectiveTheme) {
    preferences.applyEffectiveAppearance();
    preferences.appearanceBinding().set(QStringLiteral("dark"));
    coordinator.publish(true, {{QStringLiteral("theme"), QStringLiteral("light")}});
    coordinator.publish(true, {{QStringLiteral("theme"), QStringLiteral("light")}, {QStringLiteral("x"), true}});
    coordinator.publish(true, {{QStringLiteral("theme"), QStringLiteral("sepia")}});
    coordinator.publish(false);
    // Each change applied once; an unchanged theme is not applied again.
    EXPECT_EQ(style.applied,
              (std::vector<Scheme>{Scheme::system, Scheme::dark, Scheme::light, Scheme::system, Scheme::dark}));
    EXPECT_EQ(preferences.appliedAppearance(), AppAppearance::dark);
}

TEST_F(WindowPreferencesTest, ClockTextUsesTheEffectiveFormat) {
    const QDateTime date = QDateTime::currentDateTime();
    coordinator.publish(false);
    defaults.set(QStringLiteral("preferredTimeFormat"), QStringLiteral("24h"));
    const QString twentyFour = preferences.clockText(date);
    EXPECT_EQ(twentyFour, date.toString(QStringLiteral("MM/dd HH:mm")));
    coordinator.publish(true, {{QStringLiteral("time_format"), QStringLiteral("12h")}});
    const QString twelve = preferences.clockText(date);
    EXPECT_TRUE(twelve.endsWith(QLatin1String("AM")) || twelve.endsWith(QLatin1String("PM"))) << twelve.toStdString();
    EXPECT_EQ(twelve.left(5), date.toString(QStringLiteral("MM/dd")));
}

TEST(LocalizedWebURL, ReplacesTheLocaleItem) {
    struct Case {
        QString url;
        QString language;
        QString expected;
    };
    for (const Case& c : {
             Case{"https://account.ravik.com/profile?locale=de&x=1", "zh-Hant-TW",
                  "https://account.ravik.com/profile?x=1&locale=zh-Hant"},
             Case{"https://account.ravik.com/profile?locale=de&x=1", "zh-Hans", "https://account.ravik.com/profile?x=1&locale=zh"},
             Case{"https://account.ravik.com/profile?locale=de&x=1", "pt-BR", "https://account.ravik.com/profile?x=1&locale=en"},
             Case{"https://account.ravik.com/", "ja-JP", "https://account.ravik.com/?locale=ja"},
             Case{"https://ravik.com/help?a=1&locale=fr&locale=de&b=2#top", "", "https://ravik.com/help?a=1&b=2&locale=en#top"},
             Case{"https://ravik.com/s?q=a%20b&locale=x", "ja", "https://ravik.com/s?q=a%20b&locale=ja"},
         }) {
        SCOPED_TRACE(c.url.toStdString() + " " + c.language.toStdString());
        EXPECT_EQ(WindowPreferences::localizedWebURL(QUrl(c.url), c.language).toString(QUrl::FullyEncoded), c.expected);
    }
    // An address that cannot be split comes back as it was.
    const QUrl broken(QStringLiteral("http://[::1"));
    ASSERT_FALSE(broken.isValid());
    EXPECT_EQ(WindowPreferences::localizedWebURL(broken, QStringLiteral("ja")), broken);
}

}  // namespace
}  // namespace framewell::test
