#include "account/UserDataUIState.h"

#include "platform/LocaleDateFormat.h"

#include <QStringList>

namespace framewell {

namespace {

const QStringList themes{QStringLiteral("system"), QStringLiteral("light"), QStringLiteral("dark")};
const QStringList hudDensities{QStringLiteral("compact"), QStringLiteral("comfortable")};
const QStringList timeFormats{QStringLiteral("12h"), QStringLiteral("24h"), QStringLiteral("system")};
const QStringList syncedLanguages{
    QStringLiteral("zh-Hans"), QStringLiteral("zh-Hant"), QStringLiteral("en"), QStringLiteral("ja"),
    QStringLiteral("ko"),      QStringLiteral("es"),      QStringLiteral("fr"), QStringLiteral("de"),
    QStringLiteral("pt-BR"),   QStringLiteral("th"),      QStringLiteral("id"), QStringLiteral("it"),
    QStringLiteral("ar"),      QStringLiteral("system")};

// The account's entry while account-scoped, the local value otherwise; each
// only when allowed, else the scope's default.
QString effective(const UserDataUIState& state, const QString& key, const QString& local, const QStringList& allowed,
                  const QString& accountDefault, const QString& localDefault) {
    if (state.accountScoped) {
        const std::optional<QString> value = state.stringPreference(key);
        return value && allowed.contains(*value) ? *value : accountDefault;
    }
    return allowed.contains(local) ? local : localDefault;
}

std::optional<UserDataPreferenceIntent> intent(const UserDataUIState& state, QString value) {
    if (!state.accountScoped) {
        return UserDataPreferenceIntent{std::nullopt, std::move(value)};
    }
    if (!state.canWriteAccount()) {
        return std::nullopt;
    }
    return UserDataPreferenceIntent{state.context, std::move(value)};
}

}  // namespace

std::optional<QString> UserDataUIState::stringPreference(const QString& key) const {
    const auto found = preferences.constFind(key);
    if (found == preferences.constEnd()) {
        return std::nullopt;
    }
    if (const QString* text = std::get_if<QString>(&*found)) {
        return *text;
    }
    return std::nullopt;
}

QString UserDataUIState::effectiveTheme(const UserDataUIState& state, const QString& localTheme) {
    return effective(state, QStringLiteral("theme"), localTheme, themes, QStringLiteral("system"),
                     QStringLiteral("system"));
}

QString UserDataUIState::effectiveHudDensity(const UserDataUIState& state, const QString& localDensity) {
    return effective(state, QStringLiteral("hud_density"), localDensity, hudDensities, QStringLiteral("comfortable"),
                     QStringLiteral("comfortable"));
}

QString UserDataUIState::effectiveTimeFormat(const UserDataUIState& state, const QString& localFormat) {
    return effective(state, QStringLiteral("time_format"), localFormat, timeFormats, QStringLiteral("system"),
                     QStringLiteral("24h"));
}

bool UserDataUIState::isValidLanguage(const QString& code) { return syncedLanguages.contains(code); }

QString UserDataUIState::effectiveLanguage(const UserDataUIState& state, const QString& localLanguage) {
    if (state.accountScoped) {
        const std::optional<QString> value = state.stringPreference(QStringLiteral("language"));
        return value && isValidLanguage(*value) && *value != QLatin1String("system") ? *value : QString();
    }
    return isValidLanguage(localLanguage) ? localLanguage : QString();
}

std::optional<UserDataAppearanceIntent> UserDataUIState::makeAppearanceIntent(const UserDataUIState& state,
                                                                              const QString& theme) {
    if (!themes.contains(theme)) {
        return std::nullopt;
    }
    return intent(state, theme);
}

std::optional<UserDataLanguageIntent> UserDataUIState::makeLanguageIntent(const UserDataUIState& state,
                                                                          const QString& code) {
    const QString language = code.isEmpty() ? QStringLiteral("system") : code;
    if (!isValidLanguage(language)) {
        return std::nullopt;
    }
    if (!state.accountScoped) {
        return intent(state, language == QLatin1String("system") ? QString() : language);
    }
    return intent(state, language);
}

QString UserDataUIState::clockText(const QDateTime& date, const QString& format, const QString& localeName,
                                   const QByteArray& timeZoneId) {
    using platform::LocaleDateFormat;
    const QString posix = QStringLiteral("en_US_POSIX");
    if (format == QLatin1String("12h")) {
        return LocaleDateFormat::format(date, QStringLiteral("MM/dd hh:mm a"), posix, timeZoneId);
    }
    if (format == QLatin1String("24h")) {
        return LocaleDateFormat::format(date, QStringLiteral("MM/dd HH:mm"), posix, timeZoneId);
    }
    const QString pattern = LocaleDateFormat::bestPattern(QStringLiteral("MMddjmm"), localeName);
    return LocaleDateFormat::format(date, pattern, localeName, timeZoneId);
}

}  // namespace framewell
