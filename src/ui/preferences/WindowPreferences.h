#pragma once

#include "account/UserDataUIState.h"
#include "ui/preferences/AppAppearance.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace framewell {

class AccountPreferencePushes;
class L10nManager;
class UserDataCoordinator;

namespace platform {
class ApplicationStyle;
class UserDefaults;
}  // namespace platform

// The window's interface preferences (appearance, HUD density, clock format,
// reduce motion, language) as the sidebar's controls read and write them:
// the account's synced value while the user data is account-scoped, the
// device's stored value otherwise. Account writes go out in the background
// only after the account's first pull, with a context; before that, and for
// a value a preference does not allow, a write changes nothing. Also applies
// the appearance to the application and formats the clock. Main thread.
class WindowPreferences : public QObject {
    Q_OBJECT
public:
    struct Services {
        platform::UserDefaults& defaults;
        UserDataCoordinator& userData;
        L10nManager& l10n;
        platform::ApplicationStyle& style;
        AccountPreferencePushes& pushes;
    };

    template <typename T>
    struct Binding {
        std::function<T()> get;
        std::function<void(const T&)> set;
    };
    using StringBinding = Binding<QString>;
    using BoolBinding = Binding<bool>;

    // A read and a write of one preference, given the user-data state the
    // binding captured.
    using StateRead = std::function<QString(const UserDataUIState& captured)>;
    using StateWrite = std::function<void(const QString& value, const UserDataUIState& captured)>;

    explicit WindowPreferences(Services services, QObject* parent = nullptr);

    // Reads and writes against the state at each call.
    StringBinding appearanceBinding();
    // Reads and writes against the user-data state of now (when the
    // preferences section is drawn).
    StringBinding preferenceBinding(StateRead read, StateWrite write);
    StringBinding hudDensityBinding();
    StringBinding timeFormatBinding();
    StringBinding languageBinding();
    BoolBinding reduceMotionBinding();

    QString readHudDensity(const UserDataUIState& captured) const;
    void writeHudDensity(const QString& value, const UserDataUIState& captured);
    QString readTimeFormat(const UserDataUIState& captured) const;
    void writeTimeFormat(const QString& value, const UserDataUIState& captured);
    QString readLanguage(const UserDataUIState& captured) const;
    void writeLanguage(const QString& value, const UserDataUIState& captured);

    // Sets the look of the application and every open window.
    void applyAppearance(AppAppearance appearance);
    // The effective theme, applied when it differs from the one applied
    // last: at start, after a device write and when the account's changes.
    void applyEffectiveAppearance();
    std::optional<AppAppearance> appliedAppearance() const { return applied_; }

    // The clock's text for `date` in the effective clock format, the user's
    // locale and the system's time zone, read at each call.
    QString clockText(const QDateTime& date) const;

    // `url` with one "locale" query item for the language (zh-Hant, zh, ja,
    // else en) after the others; unchanged when it cannot be split or rebuilt.
    static QUrl localizedWebURL(const QUrl& url, const QString& languageCode);

private:
    UserDataUIState currentState() const;
    // An account-scoped state's write goes to the account once it may (after
    // the first pull, with a context), else nowhere; a device state's to
    // `writeDevice`.
    void writeToScope(const UserDataUIState& captured, const QString& accountKey, const UserDataValue& value,
                      const std::function<void()>& writeDevice);

    Services services_;
    std::optional<AppAppearance> applied_;
};

}  // namespace framewell
