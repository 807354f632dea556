#include "ui/preferences/WindowPreferences.h"

#include "account/UserDataCoordinator.h"
#include "app/L10nManager.h"
#include "platform/ApplicationStyle.h"
#include "platform/UserDefaults.h"
#include "ui/main-window/MainWindowSettings.h"
#include "ui/preferences/AccountPreferencePushes.h"

#include <QLocale>
#include <QStringList>
#include <QTimeZone>
#include <QUrlQuery>

namespace framewell {

namespace {

using Settings = MainWindowSettings;

bool allowed(const QString& value, std::initializer_list<QLatin1String> values) {
    return std::ranges::any_of(values, [&value](QLatin1String v) { return value == v; });
}

platform::ApplicationStyle::Scheme schemeFor(AppAppearance appearance) {
    using Scheme = platform::ApplicationStyle::Scheme;
    switch (appearance) {
    case AppAppearance::light: return Scheme::light;
    case AppAppearance::dark: return Scheme::dark;
    case AppAppearance::system: break;
    }
    return Scheme::system;
}

}  // namespace

WindowPreferences::WindowPreferences(Services services, QObject* parent) : QObject(parent), services_(services) {
    connect(&services_.userData, &UserDataCoordinator::changed, this, &WindowPreferences::applyEffectiveAppearance);
    connect(&services_.defaults, &platform::UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String(Settings::preferredAppearanceRaw.name)) {
            applyEffectiveAppearance();
        }
    });
}

UserDataUIState WindowPreferences::currentState() const { return services_.userData.state(); }

void WindowPreferences::writeToScope(const UserDataUIState& captured, const QString& accountKey,
                                     const UserDataValue& value, const std::function<void()>& writeDevice) {
    if (!captured.accountScoped) {
        writeDevice();
    } else if (captured.canWriteAccount()) {
        services_.pushes.push(*captured.context, accountKey, value);
    }
}

WindowPreferences::StringBinding WindowPreferences::appearanceBinding() {
    return {
        [this] {
            return UserDataUIState::effectiveTheme(currentState(),
                                                   Settings(services_.defaults).read(Settings::preferredAppearanceRaw));
        },
        [this](const QString& value) {
            const std::optional<UserDataAppearanceIntent> intent =
                UserDataUIState::makeAppearanceIntent(currentState(), value);
            if (!intent) {
                return;
            }
            if (intent->account) {
                services_.pushes.push(*intent->account, QStringLiteral("theme"), intent->value);
                return;
            }
            Settings(services_.defaults).write(Settings::preferredAppearanceRaw, intent->value);
        },
    };
}

WindowPreferences::StringBinding WindowPreferences::preferenceBinding(StateRead read, StateWrite write) {
    const UserDataUIState captured = currentState();
    return {[read = std::move(read), captured] { return read(captured); },
            [write = std::move(write), captured](const QString& value) { write(value, captured); }};
}

WindowPreferences::StringBinding WindowPreferences::hudDensityBinding() {
    return preferenceBinding([this](const UserDataUIState& s) { return readHudDensity(s); },
                             [this](const QString& v, const UserDataUIState& s) { writeHudDensity(v, s); });
}

WindowPreferences::StringBinding WindowPreferences::timeFormatBinding() {
    return preferenceBinding([this](const UserDataUIState& s) { return readTimeFormat(s); },
                             [this](const QString& v, const UserDataUIState& s) { writeTimeFormat(v, s); });
}

WindowPreferences::StringBinding WindowPreferences::languageBinding() {
    return preferenceBinding([this](const UserDataUIState& s) { return readLanguage(s); },
                             [this](const QString& v, const UserDataUIState& s) { writeLanguage(v, s); });
}

WindowPreferences::BoolBinding WindowPreferences::reduceMotionBinding() {
    const UserDataUIState captured = currentState();
    return {
        [this, captured] {
            if (captured.accountScoped) {
                const auto found = captured.preferences.constFind(QStringLiteral("reduce_motion"));
                const bool* on = found != captured.preferences.constEnd() ? std::get_if<bool>(&*found) : nullptr;
                return on != nullptr && *on;
            }
            return Settings(services_.defaults).read(Settings::deviceReduceMotion);
        },
        [this, captured](const bool& value) {
            writeToScope(captured, QStringLiteral("reduce_motion"), value,
                         [this, value] { Settings(services_.defaults).write(Settings::deviceReduceMotion, value); });
        },
    };
}

QString WindowPreferences::readHudDensity(const UserDataUIState& captured) const {
    return UserDataUIState::effectiveHudDensity(captured, Settings(services_.defaults).read(Settings::deviceHudDensity));
}

void WindowPreferences::writeHudDensity(const QString& value, const UserDataUIState& captured) {
    if (!allowed(value, {QLatin1String("compact"), QLatin1String("comfortable")})) {
        return;
    }
    writeToScope(captured, QStringLiteral("hud_density"), value, [this, value] {
        // Signed in since the section was drawn: the device value is no
        // longer the one shown, so it is left alone.
        if (!currentState().accountScoped) {
            Settings(services_.defaults).write(Settings::deviceHudDensity, value);
        }
    });
}

QString WindowPreferences::readTimeFormat(const UserDataUIState& captured) const {
    return UserDataUIState::effectiveTimeFormat(captured, Settings(services_.defaults).read(Settings::deviceTimeFormat));
}

void WindowPreferences::writeTimeFormat(const QString& value, const UserDataUIState& captured) {
    if (!allowed(value, {QLatin1String("12h"), QLatin1String("24h"), QLatin1String("system")})) {
        return;
    }
    writeToScope(captured, QStringLiteral("time_format"), value,
                 [this, value] { Settings(services_.defaults).write(Settings::deviceTimeFormat, value); });
}

QString WindowPreferences::readLanguage(const UserDataUIState& captured) const {
    const QString language = UserDataUIState::effectiveLanguage(captured, services_.l10n.preferredLanguage());
    // The synced preferences accept languages the interface has no table for.
    if (!language.isEmpty() && !allowed(language, {QLatin1String("zh-Hans"), QLatin1String("en"),
                                                   QLatin1String("ja"), QLatin1String("zh-Hant")})) {
        return QStringLiteral("en");
    }
    return language;
}

void WindowPreferences::writeLanguage(const QString& value, const UserDataUIState& captured) {
    const std::optional<UserDataLanguageIntent> intent = UserDataUIState::makeLanguageIntent(captured, value);
    if (!intent) {
        return;
    }
    if (intent->account) {
        services_.pushes.push(*intent->account, QStringLiteral("language"), intent->value);
        return;
    }
    // Stores, reloads the table, applies it and tells the views, in that order.
    services_.l10n.setPreferredLanguage(intent->value);
}

void WindowPreferences::applyAppearance(AppAppearance appearance) {
    services_.style.apply(schemeFor(appearance));
    applied_ = appearance;
}

void WindowPreferences::applyEffectiveAppearance() {
    const AppAppearance wanted = appAppearanceFromRaw(appearanceBinding().get()).value_or(AppAppearance::system);
    if (applied_ != wanted) {
        applyAppearance(wanted);
    }
}

QString WindowPreferences::clockText(const QDateTime& date) const {
    const QString format = readTimeFormat(currentState());
    return UserDataUIState::clockText(date, format, QLocale::system().name(), QTimeZone::systemTimeZoneId());
}

QUrl WindowPreferences::localizedWebURL(const QUrl& url, const QString& languageCode) {
    QString locale = QStringLiteral("en");
    if (languageCode.startsWith(QLatin1String("zh-Hant"))) {
        locale = QStringLiteral("zh-Hant");
    } else if (languageCode.startsWith(QLatin1String("zh"))) {
        locale = QStringLiteral("zh");
    } else if (languageCode.startsWith(QLatin1String("ja"))) {
        locale = QStringLiteral("ja");
    }
    if (!url.isValid()) {
        return url;
    }
    // The items as they are written, so the others keep their encoding.
    QList<std::pair<QString, QString>> items;
    for (const auto& item : QUrlQuery(url).queryItems(QUrl::FullyEncoded)) {
        if (QUrl::fromPercentEncoding(item.first.toUtf8()) != QLatin1String("locale")) {
            items.append(item);
        }
    }
    items.append({QStringLiteral("locale"), locale});
    QUrlQuery query;
    query.setQueryItems(items);
    QUrl localized(url);
    localized.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return localized.isValid() ? localized : url;
}

}  // namespace framewell
