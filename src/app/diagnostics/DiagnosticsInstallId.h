#pragma once

#include <QString>

namespace framewell {

namespace platform {
class UserDefaults;
}

// The user-defaults key of the install id.
inline constexpr const char* diagnosticsAppInstallIDKey = "ovdk.app_install_id";
// Upper-case letters without I and O, digits 2 to 9: 32 characters that
// cannot be mistaken for one another when read out to support.
inline constexpr const char* installIDAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
inline constexpr qsizetype installIDLength = 16;

// This installation's id, told apart from other installations by support,
// telemetry and sign-in. The first call makes one and stores it in
// `defaults`; later calls return the stored one. A stored text of any 16
// characters is kept as it is; anything else (missing, another length,
// another type) is replaced by a new id. Calls from several threads at once
// all get the same id.
QString diagnosticsAppInstallID(platform::UserDefaults& defaults);
// The same with UserDefaults::standard().
QString diagnosticsAppInstallID();

// A new random id: installIDLength characters of installIDAlphabet drawn
// uniformly from the system's cryptographically secure random source.
QString makeInstallID();

}  // namespace framewell
