#include "ui/preferences/AppAppearance.h"

namespace framewell {

QString rawValue(AppAppearance appearance) {
    switch (appearance) {
    case AppAppearance::light: return QStringLiteral("light");
    case AppAppearance::dark: return QStringLiteral("dark");
    case AppAppearance::system: break;
    }
    return QStringLiteral("system");
}

std::optional<AppAppearance> appAppearanceFromRaw(const QString& raw) {
    for (const AppAppearance appearance : allAppAppearances) {
        if (rawValue(appearance) == raw) {
            return appearance;
        }
    }
    return std::nullopt;
}

}  // namespace framewell
