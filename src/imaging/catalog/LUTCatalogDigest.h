#pragma once

#include <QByteArrayView>
#include <QString>

namespace framewell {

// The SHA-256 of `bytes` as 64 lower-case hexadecimal digits: the form in
// which the catalog names, stores and compares every digest.
QString sha256Hex(QByteArrayView bytes);

}  // namespace framewell
