#pragma once

#include <QString>

#include <array>
#include <optional>

namespace framewell {

// The appearance the user chose for the application, by its stored name.
enum class AppAppearance { system, light, dark };

inline constexpr std::array<AppAppearance, 3> allAppAppearances{AppAppearance::system, AppAppearance::light,
                                                                AppAppearance::dark};

QString rawValue(AppAppearance appearance);
// Exactly "system", "light" or "dark"; anything else is no appearance.
std::optional<AppAppearance> appAppearanceFromRaw(const QString& raw);

}  // namespace framewell
