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
// all get the same id. For a store backed by a file, the id is shared with
// other processes through "install-id" beside that file (see below); an
// in-memory store serves its process only.
QString diagnosticsAppInstallID(platform::UserDefaults& defaults);
// The same for every process of the user: `idFilePath` holds the id and is
// read, and made when it holds none, under an exclusive file lock on
// "<idFilePath>.lock", so two processes starting at once agree on one id.
// A valid id in the file wins over the one in `defaults`, which is then set
// to it; an id only `defaults` holds moves into the file. When the file
// cannot be locked or written, the id still serves this process.
QString diagnosticsAppInstallID(platform::UserDefaults& defaults, const QString& idFilePath);
// The same with UserDefaults::standard().
QString diagnosticsAppInstallID();

// A new random id: installIDLength characters of installIDAlphabet drawn
// uniformly from the system's cryptographically secure random source.
QString makeInstallID();

}  // namespace framewell
