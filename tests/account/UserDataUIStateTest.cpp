#include "account/UserDataUIState.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace framewell {
namespace {

const UserDataReplicaContext account{QStringLiteral("acct-1"), QStringLiteral("global")};

UserDataUIState deviceState() { return {}; }

UserDataUIState accountState(QHash<QString, UserDataValue> preferences, bool pulled = true, bool withContext = true) {
    UserDataUIState state;
    state.accountScoped = true;
    state.context = withContext ? std::optional(account) : std::nullopt;
    state.preferences = std::move(preferences);
    state.initialPullComplete = pulled;
    return state;
}

using Rule = QString (*)(const UserDataUIState&, const QString&);

struct EffectiveCase {
    std::string name;
    Rule rule;
    QString key;
    std::optional<UserDataValue> accountValue;  // account-scoped when set or when `scoped`
    bool scoped;
    QString local;
    QString expected;
    friend void PrintTo(const EffectiveCase& c, std::ostream* out) { *out << c.name; }
};

class EffectiveReads : public ::testing::TestWithParam<EffectiveCase> {};

TEST_P(EffectiveReads, FollowTheScopeWithItsDefault) {
    const EffectiveCase& c = GetParam();
    UserDataUIState state = deviceState();
    if (c.scoped) {
        QHash<QString, UserDataValue> preferences{{QStringLiteral("other"), QStringLiteral("light")}};
        if (c.accountValue) {
            preferences.insert(c.key, *c.accountValue);
        }
        state = accountState(preferences);
    }
    EXPECT_EQ(c.rule(state, c.local), c.expected);
}

const QString light = QStringLiteral("light");
const QString dark = QStringLiteral("dark");

INSTANTIATE_TEST_SUITE_P(
    Table, EffectiveReads,
    ::testing::Values(
        EffectiveCase{"ThemeDevice", &UserDataUIState::effectiveTheme, "theme", {}, false, "dark", "dark"},
        EffectiveCase{"ThemeDeviceSepia", &UserDataUIState::effectiveTheme, "theme", {}, false, "sepia", "system"},
        EffectiveCase{"ThemeAccount", &UserDataUIState::effectiveTheme, "theme", UserDataValue(light), true, "dark",
                      "light"},
        EffectiveCase{"ThemeAccountMissing", &UserDataUIState::effectiveTheme, "theme", {}, true, "dark", "system"},
        EffectiveCase{"ThemeAccountBoolean", &UserDataUIState::effectiveTheme, "theme", UserDataValue(true), true,
                      "dark", "system"},
        EffectiveCase{"DensityDeviceDense", &UserDataUIState::effectiveHudDensity, "hud_density", {}, false, "dense",
                      "comfortable"},
        EffectiveCase{"DensityDevice", &UserDataUIState::effectiveHudDensity, "hud_density", {}, false, "compact",
                      "compact"},
        EffectiveCase{"DensityAccount", &UserDataUIState::effectiveHudDensity, "hud_density",
                      UserDataValue(QStringLiteral("compact")), true, "comfortable", "compact"},
        EffectiveCase{"DensityAccountInvalid", &UserDataUIState::effectiveHudDensity, "hud_density",
                      UserDataValue(QStringLiteral("dense")), true, "compact", "comfortable"},
        EffectiveCase{"TimeDeviceInvalid", &UserDataUIState::effectiveTimeFormat, "time_format", {}, false, "12H",
                      "24h"},
        EffectiveCase{"TimeDevice", &UserDataUIState::effectiveTimeFormat, "time_format", {}, false, "12h", "12h"},
        EffectiveCase{"TimeAccountMissing", &UserDataUIState::effectiveTimeFormat, "time_format", {}, true, "12h",
                      "system"},
        EffectiveCase{"TimeAccount", &UserDataUIState::effectiveTimeFormat, "time_format",
                      UserDataValue(QStringLiteral("24h")), true, "12h", "24h"},
        EffectiveCase{"LanguageDevice", &UserDataUIState::effectiveLanguage, "language", {}, false, "ja", "ja"},
        EffectiveCase{"LanguageDeviceEmpty", &UserDataUIState::effectiveLanguage, "language", {}, false, "", ""},
        EffectiveCase{"LanguageDeviceUnknown", &UserDataUIState::effectiveLanguage, "language", {}, false, "xx", ""},
        EffectiveCase{"LanguageAccountFrench", &UserDataUIState::effectiveLanguage, "language",
                      UserDataValue(QStringLiteral("fr")), true, "ja", "fr"},
        EffectiveCase{"LanguageAccountSystem", &UserDataUIState::effectiveLanguage, "language",
                      UserDataValue(QStringLiteral("system")), true, "ja", ""},
        EffectiveCase{"LanguageAccountInvalid", &UserDataUIState::effectiveLanguage, "language",
                      UserDataValue(QStringLiteral("klingon")), true, "ja", ""}),
    [](const ::testing::TestParamInfo<EffectiveCase>& entry) { return entry.param.name; });

TEST(UserDataUIState, AppearanceIntentGoesWhereTheStateSays) {
    using Intent = UserDataAppearanceIntent;
    EXPECT_EQ(UserDataUIState::makeAppearanceIntent(deviceState(), dark), (Intent{std::nullopt, dark}));
    EXPECT_EQ(UserDataUIState::makeAppearanceIntent(accountState({}), dark), (Intent{account, dark}));
    EXPECT_EQ(UserDataUIState::makeAppearanceIntent(deviceState(), QStringLiteral("sepia")), std::nullopt);
    EXPECT_EQ(UserDataUIState::makeAppearanceIntent(accountState({}), QStringLiteral("Dark")), std::nullopt);
    // Before the first pull, or without a context, an account write has nowhere to go.
    EXPECT_EQ(UserDataUIState::makeAppearanceIntent(accountState({}, false), dark), std::nullopt);
    EXPECT_EQ(UserDataUIState::makeAppearanceIntent(accountState({}, true, false), dark), std::nullopt);
}

TEST(UserDataUIState, LanguageIntentStoresSystemAsEmptyOnTheDevice) {
    using Intent = UserDataLanguageIntent;
    EXPECT_EQ(UserDataUIState::makeLanguageIntent(deviceState(), QString()), (Intent{std::nullopt, QString()}));
    EXPECT_EQ(UserDataUIState::makeLanguageIntent(deviceState(), QStringLiteral("system")),
              (Intent{std::nullopt, QString()}));
    EXPECT_EQ(UserDataUIState::makeLanguageIntent(deviceState(), QStringLiteral("fr")),
              (Intent{std::nullopt, QStringLiteral("fr")}));
    EXPECT_EQ(UserDataUIState::makeLanguageIntent(accountState({}), QString()),
              (Intent{account, QStringLiteral("system")}));
    EXPECT_EQ(UserDataUIState::makeLanguageIntent(accountState({}), QStringLiteral("zh-Hant")),
              (Intent{account, QStringLiteral("zh-Hant")}));
    EXPECT_EQ(UserDataUIState::makeLanguageIntent(deviceState(), QStringLiteral("en-GB")), std::nullopt);
    EXPECT_EQ(UserDataUIState::makeLanguageIntent(accountState({}, false), QStringLiteral("en")), std::nullopt);
}

TEST(UserDataUIState, ClockTextByFormat) {
    const QDateTime date(QDate(2026, 3, 7), QTime(21, 5, 30), Qt::UTC);
    struct Case {
        QString format;
        QByteArray zone;
        QString expected;
    };
    for (const Case& c : {Case{"12h", "UTC", "03/07 09:05 PM"}, Case{"24h", "UTC", "03/07 21:05"},
                          Case{"24h", "Asia/Tokyo", "03/08 06:05"}, Case{"12h", "America/New_York", "03/07 04:05 PM"}}) {
        SCOPED_TRACE(c.format.toStdString() + " " + c.zone.toStdString());
        // The fixed formats ignore the user's locale.
        EXPECT_EQ(UserDataUIState::clockText(date, c.format, QStringLiteral("de_DE"), c.zone), c.expected);
    }
    // "system" follows the locale's hour cycle; an unknown format counts as "system".
    const QString us = UserDataUIState::clockText(date, QStringLiteral("system"), QStringLiteral("en_US"), "UTC");
    EXPECT_TRUE(us.contains(QStringLiteral("9:05"))) << us.toStdString();
    EXPECT_TRUE(us.contains(QStringLiteral("PM"))) << us.toStdString();
    const QString de = UserDataUIState::clockText(date, QStringLiteral("12H"), QStringLiteral("de_DE"), "UTC");
    EXPECT_TRUE(de.contains(QStringLiteral("21:05"))) << de.toStdString();
    EXPECT_TRUE(de.contains(QStringLiteral("07.03"))) << de.toStdString();
}

}  // namespace
}  // namespace framewell
