#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>

namespace framewell::platform {

// Bytes from the operating system's cryptographic random source. Never
// returns weaker bytes: when the source fails (only possible on a system
// without an entropy source) the process aborts. Zero or a negative count
// gives an empty array.
QByteArray secureRandomBytes(qsizetype n);

// A version 4 (random) UUID built from secureRandomBytes.
QUuid randomUuid();

// The canonical 36-character text of `uuid` (hyphens, no braces) in upper
// case, the form the system writes ids in. QUuid::toString is lower case.
QString uuidStringUpper(const QUuid& uuid);

}  // namespace framewell::platform
