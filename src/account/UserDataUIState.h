#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>
#include <variant>

namespace framewell {

// The account whose user data a state or an activity belongs to.
struct UserDataReplicaContext {
    QString accountID;
    QString region;
    friend bool operator==(const UserDataReplicaContext&, const UserDataReplicaContext&) = default;
};

// One synced preference: a Boolean or a string.
using UserDataValue = std::variant<bool, QString>;

// Where a preference change goes: the device's store (no context) or the
// account's synced preferences under `account`.
struct UserDataPreferenceIntent {
    std::optional<UserDataReplicaContext> account;
    QString value;
    friend bool operator==(const UserDataPreferenceIntent&, const UserDataPreferenceIntent&) = default;
};
using UserDataAppearanceIntent = UserDataPreferenceIntent;
using UserDataLanguageIntent = UserDataPreferenceIntent;

// What the coordinator publishes for views, and the rules that read the
// window preferences from it: the account's synced value while the state is
// account-scoped, the device's own value otherwise, each with its default
// when the value is not one the preference allows.
struct UserDataUIState {
    bool accountScoped = false;
    std::optional<UserDataReplicaContext> context;
    // The account's synced entries of kind "preferences".
    QHash<QString, UserDataValue> preferences;
    // Whether the account's data has been pulled once since the context opened.
    bool initialPullComplete = false;

    // Whether an account-scoped write may go out: after the first pull, with a context.
    bool canWriteAccount() const { return initialPullComplete && context.has_value(); }

    // The account's string entry under `key`, if it holds a string.
    std::optional<QString> stringPreference(const QString& key) const;

    static QString effectiveTheme(const UserDataUIState& state, const QString& localTheme);
    static QString effectiveHudDensity(const UserDataUIState& state, const QString& localDensity);
    static QString effectiveTimeFormat(const UserDataUIState& state, const QString& localFormat);
    static QString effectiveLanguage(const UserDataUIState& state, const QString& localLanguage);
    // Whether the synced preferences accept a language code ("system" included).
    static bool isValidLanguage(const QString& code);

    static std::optional<UserDataAppearanceIntent> makeAppearanceIntent(const UserDataUIState& state,
                                                                        const QString& theme);
    // The empty code stands for "system"; a device intent stores "system" as
    // the empty string.
    static std::optional<UserDataLanguageIntent> makeLanguageIntent(const UserDataUIState& state, const QString& code);

    // `date` as the clock shows it in `format`: "system" in the locale's own
    // month, day, hour cycle and minutes; "12h" as "MM/dd hh:mm a" and "24h"
    // as "MM/dd HH:mm" with POSIX English symbols; anything else as "system".
    // `localeName` as in "de_DE", `timeZoneId` an IANA id.
    static QString clockText(const QDateTime& date, const QString& format, const QString& localeName,
                             const QByteArray& timeZoneId);
};

}  // namespace framewell
